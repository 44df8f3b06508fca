// The cell overlay's vertices and its texture.
#include "hm/app/tools/overlay/overlay.hpp"

#include <algorithm>
#include <cmath>

#include "hm/app/view/camera.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/texture/texture.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::app {

namespace {


}  // namespace

// The height comes from a ray cast straight down from z = 100 with a reach of 200, so ground
// between 100 and -100 is found: a hit after 92.5 means a height of 7.5.
std::optional<float> ground_below(const terrain::HeightField& heights, float x, float y) {
    // A grid of fewer than two points per side has no cell to stand on.
    if (heights.size < 2 || heights.heights.size() < std::size_t{heights.size} * heights.size) return std::nullopt;
    const auto g = static_cast<float>((std::int64_t{heights.size} - 1) / 2);
    // A cell needs the point after it, so the last one starts at size - 2. With 129 points, x = 64
    // leads to 128 and is clamped to 127, which lets a vertex on the map's far edge use the border
    // cell.
    const std::int64_t last = std::int64_t{heights.size} - 2;
    const std::int64_t cx = std::clamp<std::int64_t>(core::sat_f32_to_i32(x + g), 0, last);
    const std::int64_t cy = std::clamp<std::int64_t>(core::sat_f32_to_i32(y + g), 0, last);
    const terrain::RayHit hit =
        terrain::ray_hit_cell(heights, cx, cy, terrain::Vec3{0.0f, 0.0f, -1.0f}, terrain::Vec3{x, y, 100.0f}, 200.0f);
    if (!hit.hit) return std::nullopt;
    return 100.0f - hit.distance;
}

// Where no ground is found the vertex sits at the lift alone, as if the ground were at 0.
float overlay_ground_height(const terrain::HeightField& heights, float x, float y) {
    const std::optional<float> ground = ground_below(heights, x, y);
    return ground ? *ground + kOverlayLift : kOverlayLift;
}

// Each mark becomes six vertices, two triangles without an index list, and each vertex takes its
// own ground height so that the square follows the terrain.
std::vector<CellOverlayVertex> build_cell_overlay(std::span<const CellMark> marks, std::uint32_t map_width,
                                                  const terrain::HeightField& heights) {
    std::vector<CellOverlayVertex> out;
    out.reserve(marks.size() * 6);
    // The map is centred on the origin: with a width of 128, a mark at x = 0 spans -64 to -63.
    const std::int64_t half = map_width / 2;
    for (const CellMark& mark : marks) {
        const float angle = static_cast<float>(mark.angle) * kRadiansPerDegree;
        const float sn = std::sin(angle);
        const float cs = std::cos(angle);
        // The diagonal alternates like a chessboard. An even x + y splits the square from (1, 0)
        // to (0, 1), an odd one from (0, 0) to (1, 1). Both corner lists keep the same winding, so
        // a change to one triangle must preserve it.
        const std::int32_t c = ((std::int64_t{mark.x} + mark.y) & 1) != 0 ? 1 : 0;
        const std::int32_t v = 1 - c;
        const std::array<std::array<std::int32_t, 2>, 6> corners{{{0, 0}, {c, 1}, {1, 0}, {v, 0}, {0, 1}, {1, 1}}};
        // The colour's top byte goes last in the tint: 0x80FF4010 becomes FF, 40, 10, 80.
        const std::array<std::uint8_t, 4> tint{static_cast<std::uint8_t>((mark.colour >> 16) & 0xFF),
                                               static_cast<std::uint8_t>((mark.colour >> 8) & 0xFF),
                                               static_cast<std::uint8_t>(mark.colour & 0xFF),
                                               static_cast<std::uint8_t>(mark.colour >> 24)};
        for (const auto& [dx, dy] : corners) {
            const auto x = static_cast<float>(std::int64_t{mark.x} + dx - half);
            const auto y = static_cast<float>(std::int64_t{mark.y} + dy - half);
            // Measured from the cell's middle, so that the angle turns the picture about its
            // centre.
            const float ox = static_cast<float>(dx) - 0.5f;
            const float oy = static_cast<float>(dy) - 0.5f;
            CellOverlayVertex vertex;
            vertex.p = {x, y, overlay_ground_height(heights, x, y)};
            // The texture holds eight pictures side by side, each 0.125 wide, and the style picks
            // one: style 2 at angle 0 runs from 0.25 to 0.375. Quarter turns stay within the
            // picture, while other angles reach past its edges at the corners.
            vertex.uv = {(ox * cs + oy * sn + 0.5f + static_cast<float>(mark.style)) * 0.125f, oy * cs - ox * sn + 0.5f};
            vertex.tint = tint;
            out.push_back(vertex);
        }
    }
    return out;
}

// The chain goes from the material to its "diffuse" reference, from there to the image, and then
// to the pixels of the first level. A failure at any link gives no texture.
std::optional<DecodedImage> load_selection_texture(const formats::ResourceIndex& resources) {
    const auto material_bytes = formats::pkg_read_by_key(resources, kSelectionTexture);
    if (!material_bytes) return std::nullopt;
    const auto material = formats::parse_material_instance(*material_bytes);
    if (!material) return std::nullopt;
    // An entry named "diffuse" without a reference is passed over, so the dereference below has a
    // value.
    const auto diffuse = std::find_if(material->textures.begin(), material->textures.end(),
                                      [](const formats::NamedReference& t) { return t.name == "diffuse" && t.reference; });
    if (diffuse == material->textures.end()) return std::nullopt;
    const auto image_bytes = formats::pkg_read_by_key(resources, scene_resource_key(*diffuse->reference));
    if (!image_bytes) return std::nullopt;
    const auto image = formats::parse_image_buffer(*image_bytes);
    if (!image || image->levels.empty()) return std::nullopt;
    auto pixels = formats::texture_to_rgba(static_cast<std::uint8_t>(image->format), image->width, image->height,
                                           image->levels[0]);
    if (!pixels) return std::nullopt;
    // A stored width or height of 0 is reported as 1.
    return DecodedImage{std::move(*pixels), std::max(image->width, 1u), std::max(image->height, 1u)};
}

}  // namespace hm::app
