// The built-in demo data set's resources, read as the headless tools read
// them: what the tests of the demo town look templates and saves up in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"

namespace hm::app::test_support {

inline formats::ResourceIndex demo_resources() {
    const std::span<const std::uint8_t> demo = demo_package();
    std::vector<BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto context = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(context) << context.error();
    return *context->resources;
}

}  // namespace hm::app::test_support
