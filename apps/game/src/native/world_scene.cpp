// Preparing a world for drawing.
#include "hm/app/native/world_scene.hpp"

#include "hm/app/menu/terrain/terrain.hpp"

namespace hm::app {

// Builds the terrain from the heights and surface, which are moved out of the by-value world, and
// adds the world's size and lighting keys; if the build fails, its error is returned instead.
std::expected<PreparedWorld, std::string> prepare_world_scene(World world, const formats::ResourceIndex& resources) {
    auto scene = build_menu_terrain(resources, world.terrain_material, world.size, std::move(world.heights),
                                    std::move(world.surface));
    if (!scene) return std::unexpected(std::move(scene.error()));
    PreparedWorld prepared;
    prepared.size = world.size;
    prepared.lighting_keys = std::move(world.lighting_keys);
    prepared.terrain = std::move(*scene);
    return prepared;
}

}  // namespace hm::app
