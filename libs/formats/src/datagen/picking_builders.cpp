// Picking tables, box picking meshes and the cell marks' strips.
#include "hm/formats/datagen/picking_builders.hpp"

#include <algorithm>
#include <array>

#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::datagen {

std::vector<std::uint8_t> make_picking_table(const std::vector<std::vector<std::optional<std::string>>>& rows) {
    // Picking tables are read without a type check: type id 0, as the data has it.
    return make_resource_with_type_id(0, [&](CrsBuilder& b) {
        b.block(0, [&](CrsBuilder& c) {
            c.i32(static_cast<std::int32_t>(rows.size()));
            for (const auto& row : rows) c.refs(row);
            c.no_ref().boolean(false);
        });
    });
}

formats::NodeMesh box_picking_mesh(float hx, float hy, float height) {
    formats::MeshNode part;
    part.name = "box";
    part.rotation = {0, 0, 0, 1};
    // Corner i has x from bit 0, y from bit 1 and z from bit 2.
    for (int i = 0; i < 8; ++i)
        part.vertices.push_back({(i & 1) != 0 ? hx : -hx, (i & 2) != 0 ? hy : -hy, (i & 4) != 0 ? height : 0.0f});
    // Two triangles a face, counter-clockwise seen from outside (the picking
    // ray meets a triangle from the side its corners turn counter-clockwise).
    const std::array<std::array<std::uint16_t, 4>, 6> faces{{
        {0, 2, 3, 1},  // bottom, seen from below
        {4, 5, 7, 6},  // top
        {0, 1, 5, 4},  // −y
        {2, 6, 7, 3},  // +y
        {0, 4, 6, 2},  // −x
        {1, 3, 7, 5},  // +x
    }};
    for (const auto& f : faces) {
        part.triangles.push_back({{f[0], f[1], f[2]}, {}});
        part.triangles.push_back({{f[0], f[2], f[3]}, {}});
    }
    formats::NodeMesh mesh;
    mesh.nodes = {std::move(part)};
    return mesh;
}

std::vector<std::uint8_t> selection_strips_image(std::uint32_t side) {
    side = std::max<std::uint32_t>(side, 4);
    const std::uint32_t width = 8 * side;
    std::vector<std::uint8_t> texels;
    texels.reserve(std::size_t{width} * side * 4);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t strip = x / side, u = x % side;
            const std::uint32_t edge = std::min({u, y, side - 1 - u, side - 1 - y});
            const std::uint8_t alpha = edge <= strip ? 255 : 96;
            texels.insert(texels.end(), {255, 255, 255, alpha});  // B, G, R, A
        }
    }
    return make_resource("ImageBuffer", 0, [&](CrsBuilder& b) {
        // width, height, cube, kind, format (5: BGRA), flag and four words, name
        b.u32(width).u32(side).u32(0).u32(0).u32(5).u32(0).u32(0).u32(0).u32(0).u32(0).str("selection");
        b.i32(1).i32(static_cast<std::int32_t>(texels.size())).bytes(texels);
    });
}

}  // namespace hm::datagen
