// The selection outline's geometry in world units: the outline quads of a
// segment, and the silhouette mask and outline edges of a highlight mesh
// under a pose. Only the CPU is involved; the renderer draws the lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hm/formats/world/pose.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/gfx/math.hpp"

namespace hm::app {

// A mask vertex is three floats (a position); an edge vertex is eight: the
// segment end it sits at, the side it is pushed to (+1 or -1), the other
// end, and a zero word.
inline constexpr std::size_t kMaskVertexFloats = 3;
inline constexpr std::size_t kEdgeVertexFloats = 8;

// The most vertices one highlight mesh adds to either list. A real outline
// holds a few thousand; the bound keeps a crafted mesh, whose sub-meshes may
// all walk the same indices, from growing the lists without end.
inline constexpr std::size_t kHighlightVertexBudget = std::size_t{1} << 18;

// Appends the six edge vertices of segment a-b: two triangles of a quad that
// the shader widens to a band of fixed screen width.
void add_highlight_edge(std::vector<float>& edge, gfx::Vec3 a, gfx::Vec3 b);

// The object's posed skeleton and its world matrix.
struct HighlightPose {
    std::vector<formats::PoseTransform> bones;  // accumulated along the hierarchy: rigid sub-meshes
    std::vector<formats::PoseTransform> skin;   // skinning transforms: skinned vertices
    gfx::Mat4 world = gfx::Mat4::identity();
};

// A rigid point follows its sub-mesh's bone (the identity for a bone past the
// pose); a skinned one is the weighted sum (weights / 255) of its influences
// whose bone lies in the pose. Either then goes through the world matrix.
gfx::Vec3 highlight_rigid_to_world(const HighlightPose& pose, std::uint32_t bone, gfx::Vec3 point);
gfx::Vec3 highlight_skinned_to_world(const HighlightPose& pose, const std::array<std::uint8_t, 4>& bones,
                                     const std::array<std::uint8_t, 4>& weights, gfx::Vec3 point);

// Where a highlight reference keeps its geometry. Each sub-mesh list item
// is base vertex, first index, index count (signed) and the bone word (bit
// 31: the skinned store of its kind, else the bone of a rigid sub-mesh); its
// last two words are not used. Store k is the 16-bit index array buffers[2k]
// with its vertex bytes buffers[2k + 1].
enum class HighlightStore : std::uint8_t { RigidMask = 0, SkinnedMask = 1, RigidEdge = 2, SkinnedEdge = 3 };
inline constexpr std::uint32_t kHighlightSkinnedBit = 0x80000000u;
std::size_t highlight_vertex_stride(HighlightStore store);

// Appends the mask sub-meshes (ranges_1) to `mask` and the edge sub-meshes
// (ranges_2) to `edge`. A sub-mesh is left out whole when its index range
// or any of its vertex numbers falls outside its store, when it does not
// hold whole triangles (mask) or whole quads (edge), or when it would take
// the list past the budget.
void add_highlight_geometry(const formats::HighlightReference& reference, const HighlightPose& pose,
                            std::vector<float>& mask, std::vector<float>& edge);

}  // namespace hm::app
