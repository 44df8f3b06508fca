// Small models in the model shader's vertex layouts, and their images and
// materials.
#include "hm/formats/datagen/model_builders.hpp"

#include <cmath>
#include <numbers>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/world_builders.hpp"

namespace hm::datagen {
// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace model_parts {

void put_i16(std::vector<std::uint8_t>& out, float v) {
    const auto s = static_cast<std::int16_t>(std::lround(v));
    const auto u = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

std::uint8_t unorm(float v) { return static_cast<std::uint8_t>(std::lround((v + 1.0f) * 127.5f)); }

void put_common(std::vector<std::uint8_t>& out, const std::array<float, 3>& p, const std::array<float, 2>& uv,
                const std::array<float, 2>& ao, const std::array<float, 3>& n) {
    for (float c : p) put_i16(out, c * 512.0f);
    put_i16(out, 0);
    put_i16(out, uv[0] * 512.0f);
    put_i16(out, uv[1] * 512.0f);
    put_i16(out, ao[0] * 8192.0f);
    put_i16(out, ao[1] * 8192.0f);
    for (float c : n) out.push_back(unorm(c));
    out.push_back(255);
}

formats::MeshBone bone(std::string name, std::int32_t parent, std::array<float, 3> at, std::array<float, 3> bind_at) {
    formats::MeshBone b;
    b.name = std::move(name);
    b.parent = parent;
    b.local_rotation = {0, 0, 0, 1};
    b.local_translation = at;
    b.offset_rotation = {0, 0, 0, 1};
    b.offset_translation = {-bind_at[0], -bind_at[1], -bind_at[2]};
    return b;
}

formats::GraphicsMesh one_range_mesh(std::string name, bool skinned, std::vector<std::uint8_t> vertices,
                                     std::vector<std::uint16_t> indices, std::int32_t bone_index,
                                     std::optional<std::string> material) {
    formats::GraphicsMesh m;
    m.name = std::move(name);
    formats::MeshPart part;
    formats::MeshRange r;
    const std::uint32_t stride = skinned ? formats::kMeshVertexStrideB : formats::kMeshVertexStrideA;
    r.vertex_count = static_cast<std::uint32_t>(vertices.size() / stride);
    r.index_count = static_cast<std::uint32_t>(indices.size());
    r.set_selector = bone_index;
    part.ranges.push_back(r);
    (skinned ? part.vertices_b : part.vertices_a) = std::move(vertices);
    (skinned ? part.indices_b : part.indices_a) = index_bytes(indices);
    m.parts.push_back(std::move(part));
    m.material_sets = {{std::move(material)}};
    return m;
}

}  // namespace model_parts


std::vector<std::uint8_t> rigid_vertex_bytes(std::span<const RigidVertex> vertices) {
    std::vector<std::uint8_t> out;
    out.reserve(vertices.size() * 24);
    for (const auto& v : vertices) {
        model_parts::put_common(out, v.position, v.uv, v.ao_uv, v.normal);
        model_parts::put_i16(out, v.user[0]);
        model_parts::put_i16(out, v.user[1]);
    }
    return out;
}

std::vector<std::uint8_t> skinned_vertex_bytes(std::span<const SkinnedVertex> vertices) {
    std::vector<std::uint8_t> out;
    out.reserve(vertices.size() * 32);
    for (const auto& v : vertices) {
        model_parts::put_common(out, v.position, v.uv, v.ao_uv, v.normal);
        out.insert(out.end(), 4, 0);  // the skinned layout leaves bytes 20-23 unused
        out.insert(out.end(), v.weights.begin(), v.weights.end());
        out.insert(out.end(), v.bones.begin(), v.bones.end());
    }
    return out;
}

std::vector<std::uint8_t> index_bytes(std::span<const std::uint16_t> indices) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() * 2);
    for (const auto i : indices) {
        out.push_back(static_cast<std::uint8_t>(i & 0xFF));
        out.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    return out;
}

formats::GraphicsMesh box_model_mesh(float hx, float hy, float height, std::optional<std::string> material) {
    struct Face {
        std::array<float, 3> n, u, v;  // outward normal and the face's two in-plane axes (u × v = n)
    };
    const Face faces[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    const std::array<float, 3> half{hx, hy, height * 0.5f};
    const std::array<float, 3> centre{0, 0, height * 0.5f};
    std::vector<RigidVertex> vertices;
    std::vector<std::uint16_t> indices;
    for (const auto& f : faces) {
        const auto base = static_cast<std::uint16_t>(vertices.size());
        for (int k = 0; k < 4; ++k) {
            const float su = (k == 1 || k == 2) ? 1.0f : -1.0f, sv = k >= 2 ? 1.0f : -1.0f;
            RigidVertex v;
            for (int a = 0; a < 3; ++a) {
                v.position[a] = centre[a] + (f.n[a] + f.u[a] * su + f.v[a] * sv) * half[a];
            }
            v.uv = {(su + 1) * 0.5f, (sv + 1) * 0.5f};
            v.normal = f.n;
            vertices.push_back(v);
        }
        for (std::uint16_t i : {0, 2, 1, 0, 3, 2}) indices.push_back(static_cast<std::uint16_t>(base + i));
    }
    auto m = model_parts::one_range_mesh("Models/Test/Box.rsc", false, rigid_vertex_bytes(vertices), indices, 0, std::move(material));
    m.bones = {model_parts::bone("root", -1, {0, 0, 0}, {0, 0, 0})};
    m.vector_1 = {-hx, -hy, 0};
    m.vector_2 = {hx, hy, height};
    m.parts[0].float_1 = 0.0f;
    return m;
}

formats::GraphicsMesh billboard_model_mesh(float height, float half, std::optional<std::string> material) {
    std::vector<RigidVertex> vertices;
    const auto corner = static_cast<std::int16_t>(std::lround(half * 8192.0f));
    const std::array<std::array<float, 2>, 4> signs = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    for (const auto& s : signs) {
        RigidVertex v;
        v.position = {0, 0, height};
        v.uv = {(s[0] + 1) * 0.5f, (1 - s[1]) * 0.5f};
        const float l = std::sqrt(3.0f);
        v.normal = {s[0] / l, -1.0f / l, s[1] / l};
        v.user = {static_cast<std::int16_t>(s[0] * corner), static_cast<std::int16_t>(s[1] * corner)};
        vertices.push_back(v);
    }
    auto m = model_parts::one_range_mesh("Models/Test/Leaves.rsc", false, rigid_vertex_bytes(vertices), {0, 1, 2, 0, 2, 3}, 0,
                            std::move(material));
    m.bones = {model_parts::bone("root", -1, {0, 0, 0}, {0, 0, 0})};
    m.vector_1 = {-half, -half, height - half};
    m.vector_2 = {half, half, height + half};
    return m;
}

formats::GraphicsMesh tree_model_mesh(float height, std::optional<std::string> bark, std::optional<std::string> leaves) {
    auto tree = box_model_mesh(0.12f, 0.12f, height, std::move(bark));
    auto& part = tree.parts[0];
    const std::uint32_t trunk_vertices = part.ranges[0].vertex_count;
    const std::uint32_t trunk_indices = part.ranges[0].index_count;
    // Four cards around the crown, each a quad of corner vertices.
    std::vector<RigidVertex> cards;
    std::vector<std::uint16_t> indices;
    const float half = height * 0.3f;
    const auto corner = static_cast<std::int16_t>(std::lround(half * 8192.0f));
    const std::array<std::array<float, 3>, 4> centres = {{{0.3f, 0, 0}, {-0.3f, 0, 0}, {0, 0.3f, 0.2f}, {0, -0.3f, -0.2f}}};
    const std::array<std::array<float, 2>, 4> signs = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    for (const auto& c : centres) {
        const auto base = static_cast<std::uint16_t>(cards.size());
        for (const auto& s : signs) {
            RigidVertex v;
            v.position = {c[0], c[1], height + c[2]};
            v.uv = {(s[0] + 1) * 0.5f, (1 - s[1]) * 0.5f};
            const float l = std::sqrt(c[0] * c[0] + c[1] * c[1] + 0.25f);
            v.normal = {c[0] / l, c[1] / l, 0.5f / l};
            v.user = {static_cast<std::int16_t>(s[0] * corner), static_cast<std::int16_t>(s[1] * corner)};
            cards.push_back(v);
        }
        for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
    }
    const auto bytes = rigid_vertex_bytes(cards);
    const auto index_data = index_bytes(indices);
    part.vertices_a.insert(part.vertices_a.end(), bytes.begin(), bytes.end());
    part.indices_a.insert(part.indices_a.end(), index_data.begin(), index_data.end());
    formats::MeshRange crown;
    crown.vertex_start = trunk_vertices;
    crown.vertex_count = static_cast<std::uint32_t>(cards.size());
    crown.index_start = trunk_indices;
    crown.index_count = static_cast<std::uint32_t>(indices.size());
    crown.material = 1;
    part.ranges.push_back(crown);
    tree.material_sets[0].push_back(std::move(leaves));
    tree.vector_1 = {-half - 0.3f, -half - 0.3f, 0};
    tree.vector_2 = {half + 0.3f, half + 0.3f, height + half};
    tree.name = "Models/Test/Tree.rsc";
    return tree;
}

formats::GraphicsMesh skinned_strip_mesh(float half, std::optional<std::string> material) {
    struct Side {
        std::array<float, 3> n, u;  // outward normal and the horizontal axis (u × z = n)
    };
    const Side sides[] = {{{0, -1, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {-1, 0, 0}}, {{-1, 0, 0}, {0, -1, 0}}};
    std::vector<SkinnedVertex> vertices;
    std::vector<std::uint16_t> indices;
    for (const auto& s : sides) {
        const auto base = static_cast<std::uint16_t>(vertices.size());
        for (int row = 0; row < 3; ++row) {
            for (int k = 0; k < 2; ++k) {
                const float su = k == 0 ? -1.0f : 1.0f;
                SkinnedVertex v;
                for (int a = 0; a < 2; ++a) v.position[a] = (s.n[a] + s.u[a] * su) * half;
                v.position[2] = static_cast<float>(row);
                v.uv = {k * 1.0f, 1.0f - row * 0.5f};
                v.normal = s.n;
                if (row == 0) {
                    v.weights = {255, 0, 0, 0};
                    v.bones = {0, 0, 0, 0};
                } else if (row == 1) {
                    v.weights = {128, 127, 0, 0};
                    v.bones = {0, 1, 0, 0};
                } else {
                    v.weights = {255, 0, 0, 0};
                    v.bones = {1, 0, 0, 0};
                }
                vertices.push_back(v);
            }
        }
        for (std::uint16_t row = 0; row < 2; ++row) {
            const auto a = static_cast<std::uint16_t>(base + row * 2);
            for (std::uint16_t i : {0, 3, 1, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(a + i));
        }
    }
    auto m = model_parts::one_range_mesh("Models/Test/Strip.rsc", true, skinned_vertex_bytes(vertices), indices, -1, std::move(material));
    m.bones = {model_parts::bone("root", -1, {0, 0, 0}, {0, 0, 0}), model_parts::bone("tip", 0, {0, 0, 1}, {0, 0, 1})};
    m.vector_1 = {-half, -half, 0};
    m.vector_2 = {half, half, 2};
    return m;
}

std::vector<formats::PoseTransform> strip_bent_pose(float degrees) {
    const float a = degrees * std::numbers::pi_v<float> / 180.0f * 0.5f;
    std::vector<formats::PoseTransform> pose(2);
    pose[1].rotation = {std::sin(a), 0, 0, std::cos(a)};
    pose[1].translation = {0, 0, 1};
    return pose;
}



std::vector<std::uint8_t> image_buffer_resource(std::uint32_t width, std::uint32_t height, formats::ImageFormat format,
                                                const std::vector<std::vector<std::uint8_t>>& levels,
                                                std::string_view name) {
    // The file's format codes: 1 and 2 are both the alpha block format.
    std::uint32_t stored = 0;
    switch (format) {
    case formats::ImageFormat::Blocks: stored = 0; break;
    case formats::ImageFormat::BlocksAlpha: stored = 1; break;
    case formats::ImageFormat::Alpha8: stored = 3; break;
    case formats::ImageFormat::Luminance8: stored = 4; break;
    case formats::ImageFormat::Bgra8: stored = 5; break;
    case formats::ImageFormat::Format6: stored = 6; break;
    case formats::ImageFormat::Format7: stored = 7; break;
    }
    return make_resource("ImageBuffer", 0, [&](CrsBuilder& b) {
        // width, height, cube, kind, format, flag and four words, name
        b.u32(width).u32(height).u32(0).u32(0).u32(stored).u32(0).u32(0).u32(0).u32(0).u32(0).str(name);
        b.i32(static_cast<std::int32_t>(levels.size()));
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

std::vector<std::uint8_t> solid_image_resource(std::array<std::uint8_t, 4> rgba, std::uint32_t side) {
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        std::vector<std::uint8_t> level;
        for (std::uint32_t i = 0; i < s * s; ++i) level.insert(level.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
        levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return image_buffer_resource(side, side, formats::ImageFormat::Bgra8, levels);
}

std::vector<std::uint8_t> material_resource(std::optional<std::string> base,
                                            const std::vector<std::pair<std::string, std::optional<std::string>>>& slots) {
    return make_resource("MaterialInstance", 0, [&](CrsBuilder& b) {
        if (base) {
            b.ref(*base);
        } else {
            b.no_ref();
        }
        b.i32(static_cast<std::int32_t>(slots.size()));
        for (const auto& [name, ref] : slots) {
            b.str(name);
            if (ref) {
                b.ref(*ref);
            } else {
                b.no_ref();
            }
        }
        b.i32(0);
    });
}

}  // namespace hm::datagen
