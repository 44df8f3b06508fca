// Turning a loaded or generated world into one that can be drawn: its
// terrain scene built from its heights, surface and terrain material.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "hm/app/view/world.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::app {

// A world as its loader or generator hands it over: the terrain material
// reference, the size in cells, (size + 1)² signed 8.8 heights, the surface
// (four bytes per cell) and the climate's twelve monthly lighting keys.
struct World {
    std::string terrain_material;
    std::uint32_t size = 0;
    std::vector<std::int16_t> heights;
    std::vector<std::uint8_t> surface;
    std::vector<LightingKey> lighting_keys;
};

// The world without its name, heights and surface, and its terrain scene.
struct PreparedWorld {
    std::uint32_t size = 0;
    std::vector<LightingKey> lighting_keys;
    TerrainScene terrain;
};

// Builds the terrain scene (the scene builder's error is passed on unchanged);
// the world is consumed either way.
std::expected<PreparedWorld, std::string> prepare_world_scene(World world, const formats::ResourceIndex& resources);

}  // namespace hm::app
