// What a game's world needs beside the demo data in tests of the game
// screen: the terrain material "Terrain\Terrain.rsc" with its four ground
// images, as a package file to mount after the demo data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hm::testkit {

// The package's file name and its bytes ("patch0.pkg", mounted before data0).
std::pair<std::string, std::vector<std::uint8_t>> game_ground_package();

}  // namespace hm::testkit
