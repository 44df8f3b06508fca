// The demo data set built into the executable: a "data0.pkg" with what a
// default new game reads, written at build time by tools/demo_data.
#pragma once

#include <cstdint>
#include <span>

namespace hm::app {

std::span<const std::uint8_t> demo_package();

}  // namespace hm::app
