// The terrain of a scene that shows a world: its mesh from the height grid,
// the terrain material and its four ground images.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/view/world.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"

namespace hm::app {

// The material used when a scene names none.
inline constexpr std::string_view kDefaultTerrainMaterial = "Terrain\\Terrain.rsc:resource";

// Back slashes turned into slashes, ":resource" appended when no object is named.
std::string resource_path_default_suffix(std::string_view reference);

// The image named by the material's parameter `name`; "terrain material has
// no {name}" when it names none, else the reader's error.
std::expected<formats::ImageBuffer, std::string> load_terrain_texture(const formats::MaterialInstance& material,
                                                                      const formats::ResourceIndex& resources,
                                                                      std::string_view name);

// The terrain scene of a map `size` cells wide: the mesh of its (size + 1)²
// heights, the material and the grass, dirt, snow and rock images; the
// second grid (one 4-byte value per cell) becomes the transition map.
std::expected<TerrainScene, std::string> build_menu_terrain(const formats::ResourceIndex& resources,
                                                            std::string_view material_reference, std::uint32_t size,
                                                            std::vector<std::int16_t> heights,
                                                            std::vector<std::uint8_t> second_grid);

}  // namespace hm::app
