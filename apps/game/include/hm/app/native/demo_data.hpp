// What the executable carries from the build: the demo data set (a
// "data0.pkg" with what a default new game and the boot read, written at
// build time by tools/demo_data) and the development checkout's data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace hm::app {

std::span<const std::uint8_t> demo_package();

// The game-data folder of a development checkout, fixed at build time; it may
// not exist.
std::filesystem::path development_windata();

}  // namespace hm::app
