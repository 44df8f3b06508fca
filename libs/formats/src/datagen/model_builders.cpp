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

// Appends v rounded to the nearest whole number as two bytes, low byte first. Scaling is the
// caller's job. A value outside the signed 16-bit range wraps instead of clamping, so the scales
// used below set how far a model may reach.
void put_i16(std::vector<std::uint8_t>& out, float v) {
    const auto s = static_cast<std::int16_t>(std::lround(v));
    const auto u = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

// Maps -1..1 onto a byte: -1 gives 0, 0 gives 128 (127.5 rounded up) and 1 gives 255. Components
// must lie within -1..1, so normals have to be of unit length before they get here.
std::uint8_t unorm(float v) { return static_cast<std::uint8_t>(std::lround((v + 1.0f) * 127.5f)); }

// Writes the first 20 bytes that both vertex layouts share: position and a zero (8), uv (4), ao
// (4), normal and 255 (4). Callers append their own tail, so any change of size here shifts every
// later field in both layouts.
void put_common(std::vector<std::uint8_t>& out, const std::array<float, 3>& p, const std::array<float, 2>& uv,
                const std::array<float, 2>& ao, const std::array<float, 3>& n) {
    // At 512 steps a unit, a signed 16-bit value covers -64 up to just under 64. A coordinate of
    // 1.5 is stored as 768, and one of 64 would wrap to -64. The uv pair has the same range, while
    // the ao pair at 8192 steps stays below 4.
    for (float c : p) put_i16(out, c * 512.0f);
    put_i16(out, 0);
    put_i16(out, uv[0] * 512.0f);
    put_i16(out, uv[1] * 512.0f);
    put_i16(out, ao[0] * 8192.0f);
    put_i16(out, ao[1] * 8192.0f);
    for (float c : n) out.push_back(unorm(c));
    out.push_back(255);
}

// Makes a bone without rotation. `at` is relative to the parent, `bind_at` is the same joint in
// model space, and its negative becomes the offset that takes a model-space vertex into the bone's
// own space. The two must agree: the `at` values summed up the parent chain have to give
// `bind_at`, or the mesh shifts even at rest.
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

// Wraps ready-made vertex and index bytes into one part with one range and one material. `skinned`
// selects both the stride and the buffer pair (B or A), so it must match the layout the bytes were
// written in. Bones and bounds are left for the caller to fill in.
formats::GraphicsMesh one_range_mesh(std::string name, bool skinned, std::vector<std::uint8_t> vertices,
                                     std::vector<std::uint16_t> indices, std::int32_t bone_index,
                                     std::optional<std::string> material) {
    formats::GraphicsMesh m;
    m.name = std::move(name);
    formats::MeshPart part;
    formats::MeshRange r;
    const std::uint32_t stride = skinned ? formats::kMeshVertexStrideB : formats::kMeshVertexStrideA;
    // The count has to be taken here, as the vertex bytes are moved into the part further down.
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


// Packs vertices into the rigid layout of 24 bytes each: the 20 common bytes, then the two `user`
// values.
std::vector<std::uint8_t> rigid_vertex_bytes(std::span<const RigidVertex> vertices) {
    std::vector<std::uint8_t> out;
    out.reserve(vertices.size() * 24);
    for (const auto& v : vertices) {
        model_parts::put_common(out, v.position, v.uv, v.ao_uv, v.normal);
        // The user values are written unscaled. Whole numbers of 16 bits pass through the float
        // parameter exactly, which the card corners of the billboard and the tree depend on.
        model_parts::put_i16(out, v.user[0]);
        model_parts::put_i16(out, v.user[1]);
    }
    return out;
}

// Packs vertices into the skinned layout of 32 bytes each: 20 common, 4 filler, 4 weights and 4
// bone indices. The weights are copied as they are, so the caller has to make them add up to 255.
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

// Writes indices as little-endian 16-bit values, the same byte order as the vertex fields.
std::vector<std::uint8_t> index_bytes(std::span<const std::uint16_t> indices) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() * 2);
    for (const auto i : indices) {
        out.push_back(static_cast<std::uint8_t>(i & 0xFF));
        out.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    return out;
}

// Builds a box standing on z = 0 and centred on the z axis, hx and hy being half widths and
// `height` the full height. Each face has four vertices of its own, since normals and uvs differ
// at a shared corner: 24 vertices and 36 indices in total. tree_model_mesh reuses it as the trunk.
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
            // For k = 0..3 the signs run (-1,-1), (1,-1), (1,1), (-1,1), which is
            // counter-clockwise seen from outside because u × v = n.
            const float su = (k == 1 || k == 2) ? 1.0f : -1.0f, sv = k >= 2 ? 1.0f : -1.0f;
            RigidVertex v;
            for (int a = 0; a < 3; ++a) {
                // n, u and v lie on three different axes, so each coordinate gets exactly one term
                // of ±1. On the top face with k = 1 the sum is (1, -1, 1), giving the corner (hx,
                // -hy, height).
                v.position[a] = centre[a] + (f.n[a] + f.u[a] * su + f.v[a] * sv) * half[a];
            }
            v.uv = {(su + 1) * 0.5f, (sv + 1) * 0.5f};
            v.normal = f.n;
            vertices.push_back(v);
        }
        // Goes against the corner order, so the triangles come out clockwise seen from outside,
        // the winding that `Pieces::face` produces too.
        for (std::uint16_t i : {0, 2, 1, 0, 3, 2}) indices.push_back(static_cast<std::uint16_t>(base + i));
    }
    auto m = model_parts::one_range_mesh("Models/Test/Box.rsc", false, rigid_vertex_bytes(vertices), indices, 0, std::move(material));
    m.bones = {model_parts::bone("root", -1, {0, 0, 0}, {0, 0, 0})};
    m.vector_1 = {-hx, -hy, 0};
    m.vector_2 = {hx, hy, height};
    m.parts[0].float_1 = 0.0f;
    return m;
}
namespace model_parts {

using P3 = std::array<float, 3>;
using UV = std::array<float, 2>;

// Faces gathered by material, in the skinned layout; a rigid mesh drops the
// bones when it is written.
struct Pieces {
    // The indices count from the start of this range's own vertices, not from the start of the
    // finished mesh.
    struct Range {
        std::vector<SkinnedVertex> vertices;
        std::vector<std::uint16_t> indices;
    };
    // The position in this list is the material's index in the finished mesh.
    std::vector<Range> by_material;

    // A flat polygon (3 or 4 corners in order around it) with its outward
    // normal, wound clockwise seen from outside whatever order it comes in.
    void face(std::size_t material, const std::vector<P3>& corners, const std::vector<UV>& uvs, P3 n,
              std::uint8_t bone = 0) {
        // Grows the list before the reference below is taken, as a resize would leave that
        // reference dangling. Material numbers that were skipped get empty ranges.
        if (by_material.size() <= material) by_material.resize(material + 1);
        Range& r = by_material[material];
        // Callers may pass a normal of any length other than zero, for example the roof's {0,
        // -roof_height, hy}.
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n) c /= len;
        const P3 a{corners[1][0] - corners[0][0], corners[1][1] - corners[0][1], corners[1][2] - corners[0][2]};
        const P3 b{corners[2][0] - corners[0][0], corners[2][1] - corners[0][1], corners[2][2] - corners[0][2]};
        // The cross product of two edges from the first corner points to the side from which the
        // corners run counter-clockwise. The first three corners must not lie on one line, or it
        // is zero and says nothing about the order.
        const P3 turn{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // For the front of a box the edges are (dx, 0, 0) and (dx, 0, dz), so the product is (0,
        // -dx·dz, 0). Against the normal (0, -1, 0) that is positive: the corners run
        // counter-clockwise and each triangle is flipped below.
        const bool counter = turn[0] * n[0] + turn[1] * n[1] + turn[2] * n[2] > 0;
        const auto base = static_cast<std::uint16_t>(r.vertices.size());
        for (std::size_t k = 0; k < corners.size(); ++k) {
            SkinnedVertex v;
            v.position = corners[k];
            v.uv = uvs[k];
            v.normal = n;
            v.bones = {bone, 0, 0, 0};
            r.vertices.push_back(v);
        }
        // A fan from the first corner: a triangle gives one, a quad gives (0, 1, 2) and (0, 2, 3)
        // before any flip. This fits convex outlines only.
        for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
            const auto p = static_cast<std::uint16_t>(base + k), q = static_cast<std::uint16_t>(base + k + 1);
            r.indices.insert(r.indices.end(), {base, counter ? q : p, counter ? p : q});
        }
    }

    // A quad seen from both sides: a wall of a building without its roof is
    // seen from within.
    void two_sided(std::size_t material, const std::vector<P3>& corners, const std::vector<UV>& uvs, P3 n) {
        // The two sides need separate vertices because their normals are opposite. Corners and uvs
        // are reversed together so that each corner keeps its own uv.
        face(material, corners, uvs, n);
        face(material, {corners.rbegin(), corners.rend()}, {uvs.rbegin(), uvs.rend()}, {-n[0], -n[1], -n[2]});
    }

    // An upright box from `lo` to `hi`, its bottom left out when `floor` is
    // false (it stands on the ground or on another box).
    void box(std::size_t material, P3 lo, P3 hi, std::uint8_t bone = 0, bool floor = false) {
        // v is 1 along the bottom edge and 0 along the top, and every face is stretched over the
        // full image whatever its size.
        const std::vector<UV> uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
        face(material, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, uv, {0, -1, 0}, bone);
        face(material, {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, uv, {0, 1, 0}, bone);
        face(material, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, uv, {1, 0, 0}, bone);
        face(material, {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}}, uv, {-1, 0, 0}, bone);
        face(material, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, uv, {0, 0, 1}, bone);
        if (floor) face(material, {{x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}}, uv, {0, 0, -1}, bone);
    }

    // One part with a range a material, rigid (following bone 0) or skinned.
    formats::GraphicsMesh mesh(std::string name, bool skinned, std::vector<std::optional<std::string>> materials,
                               P3 lo, P3 hi) const {
        formats::GraphicsMesh m;
        m.name = std::move(name);
        formats::MeshPart part;
        std::vector<SkinnedVertex> vertices;
        std::vector<std::uint16_t> indices;
        // Empty ranges are written as well, so that range i always goes with material i.
        // `materials` should therefore have an entry for each element of `by_material`.
        for (std::size_t i = 0; i < by_material.size(); ++i) {
            formats::MeshRange r;
            r.vertex_start = static_cast<std::uint32_t>(vertices.size());
            r.vertex_count = static_cast<std::uint32_t>(by_material[i].vertices.size());
            r.index_start = static_cast<std::uint32_t>(indices.size());
            r.index_count = static_cast<std::uint32_t>(by_material[i].indices.size());
            r.material = static_cast<std::uint32_t>(i);
            // A rigid range names the bone it follows, here bone 0. A skinned range has -1, as its
            // vertices carry their own bones.
            r.set_selector = skinned ? -1 : 0;
            part.ranges.push_back(r);
            vertices.insert(vertices.end(), by_material[i].vertices.begin(), by_material[i].vertices.end());
            // The indices are joined without adding an offset: they stay relative to
            // `vertex_start`, as in the crown of tree_model_mesh. The 16-bit limit thus holds for
            // each range and not for the whole mesh.
            indices.insert(indices.end(), by_material[i].indices.begin(), by_material[i].indices.end());
        }
        if (skinned) {
            part.vertices_b = skinned_vertex_bytes(vertices);
            part.indices_b = index_bytes(indices);
        } else {
            std::vector<RigidVertex> rigid;
            rigid.reserve(vertices.size());
            for (const SkinnedVertex& v : vertices) {
                RigidVertex r;
                r.position = v.position;
                r.uv = v.uv;
                r.normal = v.normal;
                r.ao_uv = v.ao_uv;
                rigid.push_back(r);
            }
            part.vertices_a = rigid_vertex_bytes(rigid);
            part.indices_a = index_bytes(indices);
        }
        part.float_1 = 0.0f;
        m.parts.push_back(std::move(part));
        m.material_sets = {std::move(materials)};
        // Only a root bone is supplied. A skinned mesh whose vertices name other bones needs its
        // list replaced afterwards, as citizen_model_mesh does.
        m.bones = {bone("root", -1, {0, 0, 0}, {0, 0, 0})};
        // The bounds are taken from the caller and not measured from the vertices, so they must be
        // kept in step with the geometry by hand.
        m.vector_1 = lo;
        m.vector_2 = hi;
        return m;
    }
};

}  // namespace model_parts

// sin(x) in the basic operations only, so that the demo's clips are the same
// bytes from every build: reduced to [-pi, pi], then its Taylor series to
// x^13 (off by less than 3e-5 there).
float steady_sin(float x) {
    // One full turn is removed at a time, so x should be finite and not many turns away from zero.
    constexpr float kPi = std::numbers::pi_v<float>;
    while (x > kPi) x -= 2 * kPi;
    while (x < -kPi) x += 2 * kPi;
    const float x2 = x * x;
    float term = x, sum = x;
    for (int k = 1; k <= 6; ++k) {
        // Each term comes from the one before it: k = 1 gives -x³/(2·3), and k = 6 divides by
        // 12·13 to reach x^13.
        term = -term * x2 / static_cast<float>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// Builds a house for one of its stages, with material 0 for the walls, 1 for the roof and the
// floor, and 2 for posts, door, windows and chimney. A frame has floor and posts, the unfinished
// stage after it adds half-height walls, and a finished house has no posts but full walls, gables
// and a roof with its ridge along x.
formats::GraphicsMesh building_model_mesh(const BuildingShape& s, std::optional<std::string> walls,
                                          std::optional<std::string> roof, std::optional<std::string> trim) {
    using model_parts::P3;
    model_parts::Pieces pieces;
    // All three ranges must exist even when a stage leaves one empty. A frame has no walls, for
    // instance, yet the list of three materials is passed every time.
    pieces.by_material.resize(3);
    const std::vector<model_parts::UV> quad_uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const float hx = s.hx, hy = s.hy, top = s.wall_height + s.roof_height;
    // Every stage stands on a low floor of planks.
    constexpr float kFloor = 0.08f;
    pieces.box(1, {-hx - 0.06f, -hy - 0.06f, 0}, {hx + 0.06f, hy + 0.06f, kFloor});
    if (s.stage != BuildingStage::Finished) {
        // Corner posts to the eaves, and walls that reach a part of them.
        constexpr float kPost = 0.08f;
        // The posts stand inside the corners, their outer faces flush with ±hx and ±hy, and begin
        // on top of the planks, which is why their missing undersides don't show.
        for (const float x : {-hx, hx - kPost})
            for (const float y : {-hy, hy - kPost}) pieces.box(2, {x, y, kFloor}, {x + kPost, y + kPost, s.wall_height});
        if (s.stage == BuildingStage::Frame) return pieces.mesh("Models/Test/Building.rsc", false,
                                                                {std::move(walls), std::move(roof), std::move(trim)},
                                                                {-hx - 0.06f, -hy - 0.06f, 0}, {hx + 0.06f, hy + 0.06f, s.wall_height});
        const float h = s.wall_height * 0.5f;
        // Half a wall shows the lower half of the image, v from 1 to 0.5, so the pattern keeps the
        // scale it has on the full wall.
        const std::vector<model_parts::UV> low_uv = {{0, 1}, {1, 1}, {1, 0.5f}, {0, 0.5f}};
        pieces.two_sided(0, {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, -hy, h}, {-hx, -hy, h}}, low_uv, {0, -1, 0});
        pieces.two_sided(0, {{hx, hy, 0}, {-hx, hy, 0}, {-hx, hy, h}, {hx, hy, h}}, low_uv, {0, 1, 0});
        pieces.two_sided(0, {{hx, -hy, 0}, {hx, hy, 0}, {hx, hy, h}, {hx, -hy, h}}, low_uv, {1, 0, 0});
        pieces.two_sided(0, {{-hx, hy, 0}, {-hx, -hy, 0}, {-hx, -hy, h}, {-hx, hy, h}}, low_uv, {-1, 0, 0});
        return pieces.mesh("Models/Test/Building.rsc", false, {std::move(walls), std::move(roof), std::move(trim)},
                           {-hx - 0.06f, -hy - 0.06f, 0}, {hx + 0.06f, hy + 0.06f, s.wall_height});
    }
    const float h = s.wall_height;
    // Walls, each seen from outside left to right, bottom first, and gables.
    pieces.face(0, {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, -hy, h}, {-hx, -hy, h}}, quad_uv, {0, -1, 0});
    pieces.face(0, {{hx, hy, 0}, {-hx, hy, 0}, {-hx, hy, h}, {hx, hy, h}}, quad_uv, {0, 1, 0});
    pieces.face(0, {{hx, -hy, 0}, {hx, hy, 0}, {hx, hy, h}, {hx, -hy, h}}, quad_uv, {1, 0, 0});
    pieces.face(0, {{-hx, hy, 0}, {-hx, -hy, 0}, {-hx, -hy, h}, {-hx, hy, h}}, quad_uv, {-1, 0, 0});
    const std::vector<model_parts::UV> gable_uv = {{0, 0.6f}, {1, 0.6f}, {0.5f, 0}};
    // The gables close the ±x ends between the wall tops and the ridge, which lies at y = 0.
    pieces.face(0, {{hx, -hy, h}, {hx, hy, h}, {hx, 0, top}}, gable_uv, {1, 0, 0});
    pieces.face(0, {{-hx, hy, h}, {-hx, -hy, h}, {-hx, 0, top}}, gable_uv, {-1, 0, 0});
    // The roof's two slopes, past the walls by an overhang, and their
    // undersides, seen from below the eaves.
    const float o = 0.12f, ox = hx + o, oy = hy + o, eave = h - o * s.roof_height / hy;
    // The eaves continue the slope past the wall: the roof falls by roof_height over hy, so an
    // overhang o drops by o · roof_height / hy. With hy = 2 and roof_height = 1, 0.12 of overhang
    // puts the eaves 0.06 below the wall top. hy must not be zero. The normal (0, -roof_height,
    // hy) is at right angles to the slope's direction (0, hy, roof_height).
    pieces.face(1, {{-ox, -oy, eave}, {ox, -oy, eave}, {ox, 0, top}, {-ox, 0, top}}, quad_uv, {0, -s.roof_height, hy});
    pieces.face(1, {{ox, oy, eave}, {-ox, oy, eave}, {-ox, 0, top}, {ox, 0, top}}, quad_uv, {0, s.roof_height, hy});
    // The undersides use the corners of the slopes with the normals negated, and `face` derives
    // the opposite winding from that.
    pieces.face(1, {{-ox, 0, top}, {ox, 0, top}, {ox, -oy, eave}, {-ox, -oy, eave}}, quad_uv, {0, s.roof_height, -hy});
    pieces.face(1, {{ox, 0, top}, {-ox, 0, top}, {-ox, oy, eave}, {ox, oy, eave}}, quad_uv, {0, -s.roof_height, -hy});
    // The door and the windows, just before their walls so that they never
    // fight them.
    constexpr float kOut = 0.03f;
    // dw is half the door's width. Both sizes are capped by the building, so a small hut gets a
    // smaller door: hx = 0.5 gives dw = 0.15, and h = 1 gives a height of 0.7.
    const float dw = std::min(0.3f, hx * 0.3f), dh = std::min(1.0f, h * 0.7f), fy = -hy - kOut;
    pieces.face(2, {{-dw, fy, 0}, {dw, fy, 0}, {dw, fy, dh}, {-dw, fy, dh}}, quad_uv, {0, -1, 0});
    if (s.windows) {
        // Windows are centred at ±0.62 hx with a half width of at most 0.14 hx, so they span no
        // more than 0.48 to 0.76 hx and stay clear of the door, which ends by 0.3 hx. Their top is
        // held 0.12 below the eaves line: h = 2 gives 0.9 to 1.3, while h = 0.8 gives 0.36 to 0.68
        // instead of 0.76.
        const float ww = std::min(0.18f, hx * 0.14f), wz0 = h * 0.45f, wz1 = std::min(h * 0.45f + 0.4f, h - 0.12f);
        const std::vector<model_parts::UV> window_uv = {{0.15f, 0.6f}, {0.85f, 0.6f}, {0.85f, 0.15f}, {0.15f, 0.15f}};
        for (const float x : {-hx * 0.62f, hx * 0.62f}) {
            pieces.face(2, {{x - ww, fy, wz0}, {x + ww, fy, wz0}, {x + ww, fy, wz1}, {x - ww, fy, wz1}}, window_uv, {0, -1, 0});
            const float by = hy + kOut;
            pieces.face(2, {{x + ww, by, wz0}, {x - ww, by, wz0}, {x - ww, by, wz1}, {x + ww, by, wz1}}, window_uv, {0, 1, 0});
        }
    }
    if (s.chimney) {
        const auto [cx, cy, cz] = building_chimney_top(s);
        constexpr float c = 0.12f;
        // The chimney starts at wall height, under the roof slope, so its open bottom is hidden
        // inside the house.
        pieces.box(2, {cx - c, cy - c, h}, {cx + c, cy + c, cz});
    }
    // The 0.25 repeats the rise above the ridge in building_chimney_top, and the two must change
    // together.
    return pieces.mesh("Models/Test/Building.rsc", false, {std::move(walls), std::move(roof), std::move(trim)},
                       {-ox, -oy, 0}, {ox, oy, top + (s.chimney ? 0.25f : 0.0f)});
}

// Centre of the chimney's top in model space, 0.25 above the ridge. It is computed from the shape
// alone, whether or not `s.chimney` is set, and building_model_mesh takes the chimney's place and
// height from here.
std::array<float, 3> building_chimney_top(const BuildingShape& s) {
    return {s.hx * 0.5f, s.hy * 0.45f, s.wall_height + s.roof_height + 0.25f};
}

// Builds the rock from a ring of eight points: an upright band up to 0.6 of the height, a band
// leaning in to a ring of 0.6 the size, and a flat top.
formats::GraphicsMesh rock_model_mesh(float half, float height, std::optional<std::string> material) {
    model_parts::Pieces pieces;
    // A block with its top edges cut off: eight sides and a top.
    const float in = half * 0.55f, z = height * 0.6f;
    const std::vector<model_parts::UV> uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const std::array<std::array<float, 2>, 8> ring = {
        {{-in, -half}, {in, -half}, {half, -in}, {half, in}, {in, half}, {-in, half}, {-half, in}, {-half, -in}}};
    std::vector<model_parts::P3> top;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto& a = ring[k];
        const auto& b = ring[(k + 1) % ring.size()];
        // The edge from a to b turned a quarter to the right. It points outwards only because the
        // ring runs counter-clockwise seen from above: the first edge (2·in, 0) gives (0, -2·in),
        // towards -y.
        const float nx = b[1] - a[1], ny = a[0] - b[0];
        // Lower side upright, upper side leaning in towards the top.
        pieces.face(0, {{a[0], a[1], 0}, {b[0], b[1], 0}, {b[0], b[1], z}, {a[0], a[1], z}}, uv, {nx, ny, 0});
        const model_parts::P3 ta{a[0] * 0.6f, a[1] * 0.6f, height}, tb{b[0] * 0.6f, b[1] * 0.6f, height};
        // The upward part is a fixed share of `half` and does not follow the height, so this is a
        // shading normal near the true one, not exactly at right angles to the face.
        pieces.face(0, {{a[0], a[1], z}, {b[0], b[1], z}, tb, ta}, uv, {nx, ny, half * 0.8f});
        top.push_back(ta);
    }
    // Fans the eight top corners into six triangles. Each call to `face` adds three vertices of
    // its own.
    for (std::size_t k = 1; k + 1 < top.size(); ++k)
        pieces.face(0, {top[0], top[k], top[k + 1]}, {{0.5f, 0.5f}, {1, 0}, {1, 1}}, {0, 0, 1});
    return pieces.mesh("Models/Test/Rock.rsc", false, {std::move(material)}, {-half, -half, 0}, {half, half, height});
}

// Builds a figure from boxes, each bound wholly to one bone, so that limbs turn as stiff pieces.
// `materials` follows the order of the constants below: skin, clothes, legs, hair, shoes.
formats::GraphicsMesh citizen_model_mesh(const CitizenLook& look, const std::vector<std::optional<std::string>>& materials) {
    using model_parts::P3;
    model_parts::Pieces pieces;
    pieces.by_material.resize(5);
    constexpr std::size_t kSkin = 0, kClothes = 1, kLegs = 2, kHair = 3, kShoes = 4;
    // Laid out at a grown person's size, then scaled to the figure's.
    constexpr float S = kCitizenScale;
    const auto box = [&](std::size_t material, P3 lo, P3 hi, std::uint8_t bone, bool floor = false) {
        pieces.box(material, {lo[0] * S, lo[1] * S, lo[2] * S}, {hi[0] * S, hi[1] * S, hi[2] * S}, bone, floor);
    };
    // The shared joint constants are already at the figure's size. Dividing by S cancels the
    // multiplication in `box`, so the geometry meets the joints of citizen_bones exactly.
    const float hip = kCitizenHipHeight / S, shoulder = kCitizenShoulderHeight / S;
    const float hip_side = kCitizenHipSide / S, shoulder_side = kCitizenShoulderSide / S;
    // Legs from the hip joints down, shoes below them.
    for (const auto& [x, bone] : {std::pair{-hip_side, kCitizenLeftLeg}, std::pair{hip_side, kCitizenRightLeg}}) {
        box(kLegs, {x - 0.07f, -0.07f, 0.08f}, {x + 0.07f, 0.07f, hip}, bone);
        // The shoe reaches 0.11 towards +y but only 0.09 towards -y, so the figure faces +y. The
        // long hair further down lies on the -y side to match.
        box(kShoes, {x - 0.075f, -0.09f, 0}, {x + 0.075f, 0.11f, 0.08f}, bone);
    }
    // The body: a tunic, or a dress that flares over the legs.
    if (look.dress) {
        // The skirt belongs to the body bone and does not follow the legs. Its underside is closed
        // because it hangs free above the ground.
        box(kClothes, {-0.2f, -0.14f, 0.3f}, {0.2f, 0.14f, hip}, kCitizenBody, true);
        box(kClothes, {-0.16f, -0.1f, hip}, {0.16f, 0.1f, shoulder + 0.05f}, kCitizenBody);
    } else {
        box(kClothes, {-0.18f, -0.11f, hip - 0.15f}, {0.18f, 0.11f, shoulder + 0.05f}, kCitizenBody, true);
    }
    // Head, hair (long and down the back for a woman, a cap for a man).
    const float head = shoulder + 0.08f;
    box(kSkin, {-0.1f, -0.1f, shoulder + 0.05f}, {0.1f, 0.1f, head + 0.22f}, kCitizenBody);
    if (look.dress) {
        box(kHair, {-0.11f, -0.12f, head + 0.16f}, {0.11f, 0.08f, head + 0.26f}, kCitizenBody);
        box(kHair, {-0.11f, -0.13f, shoulder - 0.12f}, {0.11f, -0.1f, head + 0.2f}, kCitizenBody);
    } else {
        box(kHair, {-0.12f, -0.12f, head + 0.18f}, {0.12f, 0.12f, head + 0.27f}, kCitizenBody);
    }
    // Arms from the shoulder joints down, hands below the sleeves.
    for (const auto& [x, bone] : {std::pair{-shoulder_side, kCitizenLeftArm}, std::pair{shoulder_side, kCitizenRightArm}}) {
        const float x0 = x - 0.06f, x1 = x + 0.06f;
        box(kClothes, {x0, -0.06f, shoulder - 0.42f}, {x1, 0.06f, shoulder + 0.04f}, bone, true);
        box(kSkin, {x0 + 0.01f, -0.05f, shoulder - 0.55f}, {x1 - 0.01f, 0.05f, shoulder - 0.42f}, bone, true);
    }
    // `face` fills in only the bone indices. Full weight on the first one is needed for each
    // vertex to move with its bone.
    for (auto& range : pieces.by_material)
        for (SkinnedVertex& v : range.vertices) v.weights = {255, 0, 0, 0};
    // Top of the cap, the highest point of either look: the long hair ends 0.01 lower before
    // scaling.
    const float top = (head + 0.27f) * S;
    formats::GraphicsMesh m = pieces.mesh("Models/Test/Citizen.rsc", true, materials, {-0.3f * S, -0.2f * S, 0}, {0.3f * S, 0.2f * S, top});
    // Replaces the single root bone that `Pieces::mesh` put in, since the vertices refer to body,
    // leg and arm bones.
    m.bones = citizen_bones();
    return m;
}

// Returns the rest skeleton. Its order has to match the kCitizen bone indices used by
// citizen_model_mesh and citizen_pose, and parents come before their children.
std::vector<formats::MeshBone> citizen_bones() {
    using model_parts::bone;
    const float hip = kCitizenHipHeight, shoulder = kCitizenShoulderHeight;
    // Legs hang from the root and arms from the body, so a leaning body takes the arms along and
    // leaves the legs. Arms are therefore placed relative to the hip: with a hip at 0.9 and a
    // shoulder at 1.4, the local height is 0.5 and the bind height 1.4.
    return {bone("root", -1, {0, 0, 0}, {0, 0, 0}),
            bone("body", 0, {0, 0, hip}, {0, 0, hip}),
            bone("leg_left", 0, {-kCitizenHipSide, 0, hip}, {-kCitizenHipSide, 0, hip}),
            bone("leg_right", 0, {kCitizenHipSide, 0, hip}, {kCitizenHipSide, 0, hip}),
            bone("arm_left", 1, {-kCitizenShoulderSide, 0, shoulder - hip}, {-kCitizenShoulderSide, 0, shoulder}),
            bone("arm_right", 1, {kCitizenShoulderSide, 0, shoulder - hip}, {kCitizenShoulderSide, 0, shoulder})};
}

// Turns a set of joint angles in degrees into one local transform per bone. The translations
// repeat those in citizen_bones, so with all angles at zero and the root at the origin the figure
// is at rest.
std::vector<formats::PoseTransform> citizen_pose(const CitizenMotion& m) {
    const auto turn_x = [](float degrees, std::array<float, 3> at) {
        // Half the angle, as a quaternion needs: 90 degrees gives 45, and so (0.707, 0, 0, 0.707).
        const float a = degrees * std::numbers::pi_v<float> / 180.0f * 0.5f;
        formats::PoseTransform t;
        // The cosine is taken as the sine a quarter turn on, which keeps this on steady_sin and
        // its repeatable results.
        t.rotation = {steady_sin(a), 0, 0, steady_sin(a + std::numbers::pi_v<float> / 2)};
        t.translation = at;
        return t;
    };
    const float hip = kCitizenHipHeight, shoulder = kCitizenShoulderHeight;
    std::vector<formats::PoseTransform> pose(kCitizenBones);
    // Only the root's position comes from the motion; its rotation stays as PoseTransform sets it
    // up.
    pose[0].translation = m.root;
    pose[kCitizenBody] = turn_x(m.body, {0, 0, hip});
    pose[kCitizenLeftLeg] = turn_x(m.left_leg, {-kCitizenHipSide, 0, hip});
    pose[kCitizenRightLeg] = turn_x(m.right_leg, {kCitizenHipSide, 0, hip});
    pose[kCitizenLeftArm] = turn_x(m.left_arm, {-kCitizenShoulderSide, 0, shoulder - hip});
    pose[kCitizenRightArm] = turn_x(m.right_arm, {kCitizenShoulderSide, 0, shoulder - hip});
    return pose;
}

// Builds one card whose four vertices all sit at the same point (0, 0, height). The corner offsets
// travel in `user`, so the quad has no area until they are applied.
formats::GraphicsMesh billboard_model_mesh(float height, float half, std::optional<std::string> material) {
    std::vector<RigidVertex> vertices;
    // Offsets have 8192 steps a unit, so `half` must stay below 4 to fit 16 bits. With half = 0.5
    // the step is 4096, and the upper left corner carries (-4096, 4096).
    const auto corner = static_cast<std::int16_t>(std::lround(half * 8192.0f));
    const std::array<std::array<float, 2>, 4> signs = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    for (const auto& s : signs) {
        RigidVertex v;
        v.position = {0, 0, height};
        v.uv = {(s[0] + 1) * 0.5f, (1 - s[1]) * 0.5f};
        const float l = std::sqrt(3.0f);
        // Tilts each corner's normal away from the card's middle, so that shading varies across
        // it. Dividing by √3 gives unit length, which the byte encoding needs.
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

// Takes a box as the trunk and appends the crown to the same part as a second range, so bark is
// material 0 and leaves material 1.
formats::GraphicsMesh tree_model_mesh(float height, std::optional<std::string> bark, std::optional<std::string> leaves) {
    auto tree = box_model_mesh(0.12f, 0.12f, height, std::move(bark));
    auto& part = tree.parts[0];
    const std::uint32_t trunk_vertices = part.ranges[0].vertex_count;
    const std::uint32_t trunk_indices = part.ranges[0].index_count;
    // Four cards around the crown, each a quad of corner vertices.
    std::vector<RigidVertex> cards;
    std::vector<std::uint16_t> indices;
    const float half = height * 0.3f;
    // With `half` at 0.3 of the height, the tree must stay under about 13.3 units for the offset
    // to fit. A height of 4 gives half = 1.2 and an offset of 9830.
    const auto corner = static_cast<std::int16_t>(std::lround(half * 8192.0f));
    const std::array<std::array<float, 3>, 4> centres = {{{0.3f, 0, 0}, {-0.3f, 0, 0}, {0, 0.3f, 0.2f}, {0, -0.3f, -0.2f}}};
    const std::array<std::array<float, 2>, 4> signs = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    for (const auto& c : centres) {
        const auto base = static_cast<std::uint16_t>(cards.size());
        for (const auto& s : signs) {
            RigidVertex v;
            v.position = {c[0], c[1], height + c[2]};
            v.uv = {(s[0] + 1) * 0.5f, (1 - s[1]) * 0.5f};
            // The length of (c.x, c.y, 0.5), so the normal points out from the trunk and up. For
            // the first card it is √0.34 ≈ 0.583, giving about (0.51, 0, 0.86) at all four
            // corners.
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
    // The starts count vertices and indices, not bytes: the trunk's 24 and 36. The crown's own
    // indices begin at 0 again, relative to this start.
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

// Builds an upright square tube, open at both ends, with rows of vertices at z = 0, 1 and 2. The
// bottom follows the root, the top follows the tip bone, and the middle row is shared so that the
// tube bends there.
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
                    // The weights have to add up to 255, so the even split is 128 and 127.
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
            // Within a step 0 and 1 are the lower left and right corners, 2 and 3 the upper ones.
            // Both triangles run clockwise seen from outside, as on the box.
            for (std::uint16_t i : {0, 3, 1, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(a + i));
        }
    }
    auto m = model_parts::one_range_mesh("Models/Test/Strip.rsc", true, skinned_vertex_bytes(vertices), indices, -1, std::move(material));
    // The tip joint sits at the middle row. Its parent is at the origin, so the local and the bind
    // position are the same.
    m.bones = {model_parts::bone("root", -1, {0, 0, 0}, {0, 0, 0}), model_parts::bone("tip", 0, {0, 0, 1}, {0, 0, 1})};
    // These bounds describe the unbent strip; a bent pose reaches outside them.
    m.vector_1 = {-half, -half, 0};
    m.vector_2 = {half, half, 2};
    return m;
}

// Pose for skinned_strip_mesh with the tip turned about the x axis. At 90 degrees the centre of
// the top row, 1 above the joint, moves from (0, 0, 2) to (0, -1, 1).
std::vector<formats::PoseTransform> strip_bent_pose(float degrees) {
    const float a = degrees * std::numbers::pi_v<float> / 180.0f * 0.5f;
    std::vector<formats::PoseTransform> pose(2);
    pose[1].rotation = {std::sin(a), 0, 0, std::cos(a)};
    // Repeats the tip's rest position from skinned_strip_mesh, so that the turn happens about the
    // middle row.
    pose[1].translation = {0, 0, 1};
    return pose;
}



// Writes an image resource from finished level data. The levels are stored in the order given, and
// their sizes are not compared with width, height or format, so the caller has to make them fit.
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
        // Each level is preceded by its length in bytes.
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

// Makes a one-colour square image with a full chain of levels, halving down to a single pixel. A
// side of 4 gives levels of 64, 16 and 4 bytes; a side of 0 gives none.
std::vector<std::uint8_t> solid_image_resource(std::array<std::uint8_t, 4> rgba, std::uint32_t side) {
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        std::vector<std::uint8_t> level;
        // The colour arrives as red, green, blue, alpha and is stored blue first, as the Bgra8
        // format passed below requires.
        for (std::uint32_t i = 0; i < s * s; ++i) level.insert(level.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
        levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return image_buffer_resource(side, side, formats::ImageFormat::Bgra8, levels);
}

// Writes a material as an optional base reference followed by counted pairs of slot name and
// optional reference. A missing reference is written explicitly with `no_ref`, so each slot keeps
// its place. Slots go out in the given order, and repeated names are not merged.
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
