// Picking tables, box picking meshes, picking meshes that follow a model and
// the cell marks' strips.
#include "hm/formats/datagen/picking_builders.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/world/pose.hpp"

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

// Helpers of this file only, named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace picking_parts {

using P3 = std::array<float, 3>;

// The box from lo to hi, every face wound so that it is hit from outside.
formats::NodeMesh box_mesh(const P3& lo, const P3& hi) {
    formats::MeshNode part;
    part.name = "box";
    part.rotation = {0, 0, 0, 1};
    // Corner i has x from bit 0, y from bit 1 and z from bit 2.
    for (int i = 0; i < 8; ++i)
        part.vertices.push_back({(i & 1) != 0 ? hi[0] : lo[0], (i & 2) != 0 ? hi[1] : lo[1], (i & 4) != 0 ? hi[2] : lo[2]});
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

}  // namespace picking_parts

formats::NodeMesh box_picking_mesh(float hx, float hy, float height) {
    return picking_parts::box_mesh({-hx, -hy, 0.0f}, {hx, hy, height});
}

formats::NodeMesh model_box_picking_mesh(const formats::GraphicsMesh& model) {
    return picking_parts::box_mesh(model.vector_1, model.vector_2);
}

namespace picking_parts {

P3 minus(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 cross(const P3& a, const P3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A vertex of the model shader's layouts: the position in 1/512 units from
// byte 0, the normal as three unsigned bytes from byte 16.
struct StoredVertex {
    P3 position, normal;
};
StoredVertex stored_vertex(std::span<const std::uint8_t> v) {
    StoredVertex out;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(v[2 * k] | (v[2 * k + 1] << 8)));
        out.position[k] = static_cast<float>(raw) / 512.0f;
        out.normal[k] = static_cast<float>(v[16 + k]) / 127.5f - 1.0f;
    }
    return out;
}

}  // namespace picking_parts

formats::NodeMesh model_picking_mesh(const formats::GraphicsMesh& model) {
    using picking_parts::P3;
    // The bones' places at rest, for the rigid ranges that follow one.
    std::vector<formats::PoseTransform> locals;
    for (const formats::MeshBone& b : model.bones)
        locals.push_back(formats::pose_from_stored(b.local_rotation, b.local_translation));
    const std::vector<formats::PoseTransform> rest = formats::pose_bind_transforms(model.bones, locals);

    formats::MeshNode node;
    node.name = "model";
    node.rotation = {0, 0, 0, 1};
    std::map<P3, std::uint16_t> corner_of;
    const auto corner = [&](const P3& p) {
        const auto [at, added] = corner_of.try_emplace(p, static_cast<std::uint16_t>(node.vertices.size()));
        if (added) node.vertices.push_back(p);
        return at->second;
    };
    for (const formats::MeshPart& part : model.parts) {
        for (const formats::MeshRange& r : part.ranges) {
            const bool skinned = r.set_selector < 0;
            const std::vector<std::uint8_t>& vertices = skinned ? part.vertices_b : part.vertices_a;
            const std::vector<std::uint8_t>& indices = skinned ? part.indices_b : part.indices_a;
            const std::size_t stride = skinned ? formats::kMeshVertexStrideB : formats::kMeshVertexStrideA;
            const std::optional<formats::PoseTransform> rigid =
                !skinned && static_cast<std::size_t>(r.set_selector) < rest.size()
                    ? std::optional(rest[static_cast<std::size_t>(r.set_selector)])
                    : std::nullopt;
            const auto vertex = [&](std::size_t i) -> std::optional<picking_parts::StoredVertex> {
                if (i >= r.vertex_count) return std::nullopt;
                const std::size_t at = (std::size_t{r.vertex_start} + i) * stride;
                if (at + stride > vertices.size()) return std::nullopt;
                auto v = picking_parts::stored_vertex(std::span(vertices).subspan(at, stride));
                if (rigid) {
                    v.position = formats::pose_transform_point(*rigid, v.position);
                    v.normal = picking_parts::minus(formats::pose_transform_point(*rigid, v.normal),
                                                    formats::pose_transform_point(*rigid, {0, 0, 0}));
                }
                return v;
            };
            for (std::size_t t = 0; t + 3 <= r.index_count; t += 3) {
                std::array<picking_parts::StoredVertex, 3> c;
                bool usable = true;
                for (std::size_t k = 0; k < 3 && usable; ++k) {
                    const std::size_t at = (std::size_t{r.index_start} + t + k) * 2;
                    const auto v = at + 2 <= indices.size() ? vertex(indices[at] | (indices[at + 1] << 8)) : std::nullopt;
                    usable = v.has_value();
                    if (v) c[k] = *v;
                }
                // Corners are 16-bit: a model past them keeps what fits.
                if (!usable || node.vertices.size() + 3 > 0xFFFF) continue;
                const P3 turn = picking_parts::cross(picking_parts::minus(c[1].position, c[0].position),
                                                     picking_parts::minus(c[2].position, c[0].position));
                if (picking_parts::dot(turn, turn) == 0.0f) continue;
                const P3 facing{c[0].normal[0] + c[1].normal[0] + c[2].normal[0],
                                c[0].normal[1] + c[1].normal[1] + c[2].normal[1],
                                c[0].normal[2] + c[1].normal[2] + c[2].normal[2]};
                // The ray meets a triangle from the side its corners turn
                // counter-clockwise.
                if (picking_parts::dot(turn, facing) < 0.0f) std::swap(c[1], c[2]);
                formats::NodeTriangle triangle;
                triangle.corners = {corner(c[0].position), corner(c[1].position), corner(c[2].position)};
                node.triangles.push_back(triangle);
            }
        }
    }
    formats::NodeMesh mesh;
    mesh.nodes = {std::move(node)};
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
