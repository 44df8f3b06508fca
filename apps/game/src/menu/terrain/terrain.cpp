// Building a scene's terrain from its heights and its terrain material.
#include "hm/app/menu/terrain/terrain.hpp"

#include <fmt/format.h>

#include "hm/terrain/model/height_field.hpp"

namespace hm::app {
namespace {

// Turns a square grid of heights and a reference to a material into a terrain with its mesh,
// ground textures and height data. References are normalised before they are read, so a material
// may write them with backslashes or without a part after the colon. The grid's size is checked
// before the mesh is built, and the first resource that cannot be read or parsed ends the build
// with its error.
std::expected<std::vector<std::uint8_t>, std::string> read_reference(const formats::ResourceIndex& resources,
                                                                     std::string_view reference) {
    auto bytes = formats::pkg_read_by_key(resources, resource_path_default_suffix(reference));
    if (!bytes) return std::unexpected(bytes.error().to_string());
    return std::move(*bytes);
}

}  // namespace

// "Terrain\Grass.rsc" becomes "Terrain/Grass.rsc:resource", while a reference that already has a
// colon keeps its own ending.
std::string resource_path_default_suffix(std::string_view reference) {
    std::string s(reference);
    for (auto& c : s) {
        if (c == '\\') c = '/';
    }
    if (s.find(':') == std::string::npos) s += ":resource";
    return s;
}

// Goes through the material: the name is looked up among its texture references, and the reference
// found is what gets read. A name the material lacks has an error text of its own.
std::expected<formats::ImageBuffer, std::string> load_terrain_texture(const formats::MaterialInstance& material,
                                                                      const formats::ResourceIndex& resources,
                                                                      std::string_view name) {
    const auto reference = formats::find_named_reference(material.textures, name);
    if (!reference) return std::unexpected(fmt::format("terrain material has no {}", name));
    auto bytes = read_reference(resources, *reference);
    if (!bytes) return std::unexpected(bytes.error());
    auto image = formats::parse_image_buffer(*bytes);
    if (!image) return std::unexpected(image.error().to_string());
    return std::move(*image);
}

std::expected<TerrainScene, std::string> build_menu_terrain(const formats::ResourceIndex& resources,
                                                            std::string_view material_reference, std::uint32_t size,
                                                            std::vector<std::int16_t> heights,
                                                            std::vector<std::uint8_t> second_grid) {
    // Heights sit on the corners of the cells, one more per side than there are cells: a size of 4
    // needs 5 * 5 = 25 values.
    const std::uint64_t side = std::uint64_t{size} + 1;
    if (heights.size() != side * side) {
        return std::unexpected(
            fmt::format("a height grid of {} values does not fit a terrain of {} cells", heights.size(), size));
    }
    TerrainScene scene;
    // Takes the heights over, so they may be moved only after the check above; they go on to the
    // scene once the mesh is built.
    terrain::HeightField field{std::move(heights), static_cast<std::uint32_t>(side)};
    auto mesh = terrain::build_terrain_mesh(field, size);

    auto bytes = read_reference(resources, material_reference);
    if (!bytes) return std::unexpected(bytes.error());
    auto material = formats::parse_material_instance(*bytes);
    if (!material) return std::unexpected(material.error().to_string());
    // Paired by index with the names below, so both arrays must keep the same order.
    formats::ImageBuffer* images[4] = {&scene.grass, &scene.dirt, &scene.snow, &scene.rock};
    const char* names[4] = {"grass", "dirt", "snow", "rock"};
    for (int i = 0; i < 4; ++i) {
        auto image = load_terrain_texture(*material, resources, names[i]);
        if (!image) return std::unexpected(image.error());
        *images[i] = std::move(*image);
    }
    scene.vertices = std::move(mesh.vertices);
    scene.indices = std::move(mesh.indices);
    scene.chunk_grid = mesh.chunks;
    scene.transition_size = size;
    scene.transition_texels = std::move(second_grid);
    scene.material = std::move(*material);
    scene.heights = std::move(field.heights);
    scene.size = size;
    return scene;
}

}  // namespace hm::app
