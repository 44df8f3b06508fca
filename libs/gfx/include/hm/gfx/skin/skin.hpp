// Skinning for the model renderer: a skeleton's bind pose, the fixed-size
// bone palette that the skinned model shaders read, the one bone a rigid mesh
// follows, and the pipeline class of a model material. No GPU object is
// touched here, so model loads call these on worker threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/gfx/math.hpp"

namespace hm::gfx {

// The palette's length: the skin uniform holds exactly this many matrices.
inline constexpr std::size_t kMaxBones = 52;
inline constexpr std::size_t kBonePaletteBytes = kMaxBones * 64;  // 3,328
using BonePalette = std::array<Mat4, kMaxBones>;

// The pipeline class of a model material; the index into every model
// pipeline array.
enum class MaterialClass : std::uint8_t { Opaque = 0, Snow = 1, AlphaTest = 2, Foliage = 3, Billboard = 4, Character = 5 };
inline constexpr std::size_t kMaterialClassCount = 6;

// The rotation-and-translation matrix of a transform; the quaternion is taken
// as it stands (not normalised).
Mat4 pose_matrix(const formats::PoseTransform& t);

// The first 52 transforms as matrices, padded with identities; more than 52
// are cut with a warning.
BonePalette build_bone_palette(std::span<const formats::PoseTransform> transforms);

// Each bone's stored transform (rotation conjugated) accumulated along its
// parents: the bind pose in model space, one per bone.
std::vector<formats::PoseTransform> skeleton_bind_pose(std::span<const formats::MeshBone> bones);

// The bone that every range with indices names, when there is one such
// non-negative bone; none for a skinned or mixed mesh.
std::optional<std::int32_t> rigid_bone_of_mesh(std::span<const formats::MeshRange> ranges);

// The class a material's resource path asks for (either slash counts).
MaterialClass material_class_of_path(std::string_view path);

}  // namespace hm::gfx
