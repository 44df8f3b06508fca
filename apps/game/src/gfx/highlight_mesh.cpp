// The selection outline's geometry: segment quads and the walk over a
// highlight mesh's sub-meshes, every read checked against its store.
#include "hm/app/gfx/highlight_mesh.hpp"

#include <span>

namespace hm::app {
namespace highlight_mesh_impl {
namespace {

// Turns a reference's highlight sub-meshes into two flat float lists in world space, mask
// triangles and edge quads. add_highlight_geometry runs add_list once for each; add_list picks the
// rigid or skinned store by a bit in the bone word, has vertex_numbers resolve and check the
// indices, and appends the vertices moved by the pose. add_highlight_edge builds a quad of the
// same vertex layout straight from two points. No state is kept between calls, and the caller's
// vectors are appended to, not cleared.
formats::Vec3f to_f3(gfx::Vec3 v) { return {v.x, v.y, v.z}; }
gfx::Vec3 from_f3(const formats::Vec3f& v) { return {v[0], v[1], v[2]}; }

// The fourth coordinate is dropped without a divide, so the world matrix has to be one that leaves
// w at 1.
gfx::Vec3 mesh_point_to_world(const gfx::Mat4& world, gfx::Vec3 p) {
    const gfx::Vec4 w = world * gfx::Vec4{p.x, p.y, p.z, 1.0f};
    return {w.x, w.y, w.z};
}

// Eight floats a vertex: its own end, the corner sign, the other end, and a zero that fills the
// second group of four.
void push_edge_vertex(std::vector<float>& edge, gfx::Vec3 at, float corner, gfx::Vec3 other) {
    edge.insert(edge.end(), {at.x, at.y, at.z, corner, other.x, other.y, other.z, 0.0f});
}

// Low byte first. The detour through uint16 keeps the sign: bytes 00 FE give 0xFE00, which is
// -512. The range is not checked here; callers rely on vertex_numbers for that.
std::int16_t i16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

// Fixed point with 512 steps to the unit: a stored 256 is 0.5 and -512 is -1, so coordinates run
// from -64 to just under 64.
gfx::Vec3 point_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return {static_cast<float>(i16_at(bytes, at)) / 512.0f, static_cast<float>(i16_at(bytes, at + 2)) / 512.0f,
            static_cast<float>(i16_at(bytes, at + 4)) / 512.0f};
}

std::array<std::uint8_t, 4> four_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

struct SubMesh {
    std::int64_t base = 0;
    std::int64_t first = 0;
    std::int64_t count = 0;
    // Both a bone number for the rigid stores and the carrier of kHighlightSkinnedBit, which
    // add_list tests to pick the store.
    std::uint32_t bone = 0;
};

// The first three words are read as signed, so 0xFFFFFFFF becomes -1. A negative base is allowed;
// a negative first or count is refused later.
SubMesh sub_mesh_of(const std::array<std::uint32_t, 6>& words) {
    return {static_cast<std::int32_t>(words[0]), static_cast<std::int32_t>(words[1]),
            static_cast<std::int32_t>(words[2]), words[3]};
}

// The vertex numbers of a sub-mesh into `out`; false when its index range
// or one of them lies outside its store. Reckoned in 64 bits, so no index plus base can wrap into
// a number that seems to fit.
bool vertex_numbers(const SubMesh& s, std::span<const std::uint8_t> indices, std::size_t vertex_bytes,
                    std::size_t stride, std::vector<std::int64_t>& out) {
    // After a false return `out` may hold the numbers found before the bad one, so it must not be
    // used then.
    out.clear();
    const auto index_count = static_cast<std::int64_t>(indices.size() / 2);
    if (s.first < 0 || s.count < 0 || s.first + s.count > index_count) return false;
    // Rounds down, so a cut-off vertex at the end does not count. This is what keeps the unchecked
    // reads of a whole stride inside the store.
    const auto vertices = static_cast<std::int64_t>(vertex_bytes / stride);
    out.reserve(static_cast<std::size_t>(s.count));
    for (std::int64_t k = s.first; k < s.first + s.count; ++k) {
        // The test comes after the base is added: base -2 with index 5 is vertex 3, while index 1
        // gives -1 and is refused.
        const std::int64_t v = s.base + static_cast<std::uint16_t>(indices[static_cast<std::size_t>(2 * k)] |
                                                                  (indices[static_cast<std::size_t>(2 * k + 1)] << 8));
        if (v < 0 || v >= vertices) return false;
        out.push_back(v);
    }
    return true;
}

struct StoreView {
    std::span<const std::uint8_t> indices;
    std::span<const std::uint8_t> vertices;
    std::size_t stride = 0;
    bool skinned = false;
};

StoreView store_of(const formats::HighlightReference& r, HighlightStore store) {
    // The enum's numeric value picks the buffers: value 1 reads indices from buffer 2 and vertices
    // from buffer 3. Reordering HighlightStore would mix up the stores.
    const auto k = static_cast<std::size_t>(store);
    return {r.buffers[2 * k], r.buffers[2 * k + 1], highlight_vertex_stride(store),
            store == HighlightStore::SkinnedMask || store == HighlightStore::SkinnedEdge};
}

// The point fills bytes 0 to 5; skinned vertices add four bone numbers at 8 and four weights at
// 12.
void add_mask_vertex(const StoreView& s, std::size_t at, std::uint32_t bone, const HighlightPose& pose,
                     std::vector<float>& mask) {
    const gfx::Vec3 p = point_at(s.vertices, at);
    const gfx::Vec3 w = s.skinned ? highlight_skinned_to_world(pose, four_at(s.vertices, at + 8),
                                                               four_at(s.vertices, at + 12), p)
                                  : highlight_rigid_to_world(pose, bone, p);
    mask.insert(mask.end(), {w.x, w.y, w.z});
}

// Each end of a skinned edge has its own bones and weights, at 16 and 20 for the first and 24 and
// 28 for the second, since the ends may follow different bones.
void add_edge_vertex(const StoreView& s, std::size_t at, std::uint32_t bone, const HighlightPose& pose,
                     std::vector<float>& edge) {
    const gfx::Vec3 a = point_at(s.vertices, at);
    const float corner = static_cast<float>(i16_at(s.vertices, at + 6)) / 512.0f;
    const gfx::Vec3 b = point_at(s.vertices, at + 8);
    if (s.skinned) {
        push_edge_vertex(edge,
                         highlight_skinned_to_world(pose, four_at(s.vertices, at + 16), four_at(s.vertices, at + 20), a),
                         corner,
                         highlight_skinned_to_world(pose, four_at(s.vertices, at + 24), four_at(s.vertices, at + 28), b));
    } else {
        push_edge_vertex(edge, highlight_rigid_to_world(pose, bone, a), corner, highlight_rigid_to_world(pose, bone, b));
    }
}

// One list of sub-meshes into one output list; `group` is 3 for the mask's
// triangles, 6 for the edges' quads.
void add_list(const formats::HighlightReference& r, const std::vector<std::array<std::uint32_t, 6>>& list,
              HighlightStore rigid, HighlightStore skinned, std::size_t group, const HighlightPose& pose,
              std::vector<float>& out, std::size_t floats_per_vertex) {
    std::vector<std::int64_t> numbers;
    // Every index walked counts, also those of a sub-mesh that is then left
    // out, so the work stays within the budget however the list is made.
    std::int64_t walked = 0;
    for (const auto& words : list) {
        const SubMesh s = sub_mesh_of(words);
        // A partial triangle or quad would shift the grouping of every vertex appended after it,
        // so a count of 7 in the edge list drops the sub-mesh.
        if (s.count < 0 || s.count % static_cast<std::int64_t>(group) != 0) continue;
        // Skips instead of stopping, as a smaller sub-mesh further on may still fit. Mask and
        // edges each get a full budget, since `walked` starts anew per call.
        if (walked + s.count > static_cast<std::int64_t>(kHighlightVertexBudget)) continue;
        walked += s.count;
        const bool is_skinned = (s.bone & kHighlightSkinnedBit) != 0;
        const StoreView store = store_of(r, is_skinned ? skinned : rigid);
        // All numbers are checked before one vertex is appended, so a refused sub-mesh leaves
        // `out` as it was.
        if (!vertex_numbers(s, store.indices, store.vertices.size(), store.stride, numbers)) continue;
        out.reserve(out.size() + numbers.size() * floats_per_vertex);
        for (const std::int64_t v : numbers) {
            const auto at = static_cast<std::size_t>(v) * store.stride;
            if (floats_per_vertex == kMaskVertexFloats) {
                add_mask_vertex(store, at, s.bone, pose, out);
            } else {
                add_edge_vertex(store, at, s.bone, pose, out);
            }
        }
    }
}

}  // namespace
}  // namespace highlight_mesh_impl

using namespace highlight_mesh_impl;

// Two triangles sharing the diagonal from a's +1 corner to b's +1 corner. Each vertex names the
// opposite end, so the direction turns round between a and b, and +1 at b lies on the side of -1
// at a.
void add_highlight_edge(std::vector<float>& edge, gfx::Vec3 a, gfx::Vec3 b) {
    push_edge_vertex(edge, a, 1.0f, b);
    push_edge_vertex(edge, a, -1.0f, b);
    push_edge_vertex(edge, b, 1.0f, a);
    push_edge_vertex(edge, a, 1.0f, b);
    push_edge_vertex(edge, b, 1.0f, a);
    push_edge_vertex(edge, b, -1.0f, a);
}

// A bone number past the pose's list leaves the point unmoved by any bone; the world matrix still
// applies.
gfx::Vec3 highlight_rigid_to_world(const HighlightPose& pose, std::uint32_t bone, gfx::Vec3 point) {
    const gfx::Vec3 p = bone < pose.bones.size() ? from_f3(formats::pose_transform_point(pose.bones[bone], to_f3(point)))
                                                 : point;
    return mesh_point_to_world(pose.world, p);
}

// Weights are parts of 255, so 128 and 127 together make a full share. A bone outside pose.skin is
// skipped and the others are not scaled up to replace it.
gfx::Vec3 highlight_skinned_to_world(const HighlightPose& pose, const std::array<std::uint8_t, 4>& bones,
                                     const std::array<std::uint8_t, 4>& weights, gfx::Vec3 point) {
    gfx::Vec3 sum;
    for (std::size_t i = 0; i < 4; ++i) {
        if (bones[i] >= pose.skin.size()) continue;
        const gfx::Vec3 moved = from_f3(formats::pose_transform_point(pose.skin[bones[i]], to_f3(point)));
        sum = sum + moved * (static_cast<float>(weights[i]) / 255.0f);
    }
    return mesh_point_to_world(pose.world, sum);
}

// These sizes have to cover the offsets read by add_mask_vertex and add_edge_vertex: a skinned
// edge is read up to byte 31, hence 32.
std::size_t highlight_vertex_stride(HighlightStore store) {
    switch (store) {
        case HighlightStore::RigidMask: return 8;
        case HighlightStore::SkinnedMask: return 16;
        case HighlightStore::RigidEdge: return 16;
        case HighlightStore::SkinnedEdge: return 32;
    }
    return 32;
}

void add_highlight_geometry(const formats::HighlightReference& reference, const HighlightPose& pose,
                            std::vector<float>& mask, std::vector<float>& edge) {
    add_list(reference, reference.ranges_1, HighlightStore::RigidMask, HighlightStore::SkinnedMask, 3, pose, mask,
             kMaskVertexFloats);
    add_list(reference, reference.ranges_2, HighlightStore::RigidEdge, HighlightStore::SkinnedEdge, 6, pose, edge,
             kEdgeVertexFloats);
}

}  // namespace hm::app
