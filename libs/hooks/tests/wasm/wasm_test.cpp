#include <gtest/gtest.h>

#include "hm/hooks/wasm/module.hpp"

namespace hm::hooks::wasm {
namespace {

TEST(Smoke, Empty) {
    const std::uint8_t bytes[] = {0, 0x61, 0x73, 0x6d, 1, 0, 0, 0};
    auto m = read_module(bytes);
    ASSERT_TRUE(m.has_value()) << m.error();
}

}  // namespace
}  // namespace hm::hooks::wasm
