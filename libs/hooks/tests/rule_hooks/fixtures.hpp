// The rule-hook tests' fixtures: modules under data/, made by make_fixtures.sh
// with wabt's wat2wasm (and the C hook with clang's wasm32 target).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hm::hooks::test {

inline std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(HM_TEST_DATA_DIR) + "/" + name + ".wasm", std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace hm::hooks::test
