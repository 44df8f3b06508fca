// The world view's models: what the scene view asks to have drawn (model
// requests with their instances) and the store of loaded models that the
// renderer's model batches follow.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "hm/formats/world/image.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/gfx/math.hpp"
#include "hm/gfx/skin/skin.hpp"

namespace hm::app {

// One placement of a model. Character models carry the outfit index 0..7 in
// the last column's fourth component instead of 1.
struct ModelInstance {
    std::optional<std::vector<formats::PoseTransform>> pose;  // one local transform per bone
    gfx::Mat4 placement = gfx::Mat4::identity();
};

// Which model and material choice: requests with equal keys address one model.
struct ModelKey {
    std::string name;
    std::optional<std::string> material_override;
    std::uint64_t material_set = 0;
    auto operator<=>(const ModelKey&) const = default;
    bool operator==(const ModelKey&) const = default;
};

struct ModelRequest {
    std::string name;  // a resource name or a full resource key
    std::vector<ModelInstance> instances;
    std::optional<std::string> material_override;  // replaces the first name of the chosen set
    std::uint64_t material_set = 0;                 // past the end: the first set
    std::optional<std::vector<formats::PoseTransform>> load_pose;
};

// An image shared by every part and model that names it; null: absent.
using SharedImage = std::shared_ptr<const formats::ImageBuffer>;

// One drawable range of one mesh, in the vertex layouts of the model shader.
struct ModelPart {
    std::vector<std::uint8_t> vertex_bytes;  // 24 bytes a vertex, 32 when skinned
    std::vector<std::uint8_t> index_bytes;   // 16-bit indices padded to whole words
    SharedImage diffuse, ambient_occlusion, snow, damage;
    gfx::Mat4 rigid = gfx::Mat4::identity();  // its bone's bind-pose transform
    std::uint64_t mesh_index = 0;             // the level of detail it belongs to
    std::uint32_t index_count = 0;
    bool skinned = false;
    gfx::MaterialClass material_class = gfx::MaterialClass::Opaque;
    bool operator==(const ModelPart&) const = default;
};

// The texture names a part's material gives, resolved on the window thread.
struct PartTextureNames {
    std::optional<std::string> diffuse, snow, damage;
    bool operator==(const PartTextureNames&) const = default;
};

// One loaded model as it comes off a loading thread.
struct ModelAsset {
    std::optional<std::int32_t> rigid_bone;
    std::vector<ModelPart> parts;
    std::vector<formats::MeshBone> skeleton;
    std::vector<formats::PoseTransform> rest;  // skinning transforms for instances without a usable pose
    std::string key;
    std::vector<float> lod_distances;                       // one per mesh
    std::vector<std::optional<std::string>> ao_names;      // one per mesh
    std::vector<PartTextureNames> texture_names;            // one per part
    std::array<float, 6> bounds{};                          // the mesh's box: min x, y, z, max x, y, z
    bool operator==(const ModelAsset&) const = default;
};

// The renderer's record of one model: the asset with its textures resolved,
// and this refresh's instance matrices and palettes.
struct Model {
    ModelKey key;
    ModelAsset asset;
    std::vector<gfx::Mat4> instance_matrices;
    std::vector<gfx::Mat4> skin_palettes;  // 52 per instance when a part is skinned
};

// Texture name to image; a name that failed to load is kept as null and not
// tried again while the cache lives.
using TextureCache = std::unordered_map<std::string, SharedImage>;

struct ModelStore {
    std::vector<Model> models;  // in first-load order; never removed
    TextureCache textures;
    std::uint64_t generation = 0;  // raised by every refresh
    // Keys whose load failed: not tried again while the store lives, so a
    // broken mesh is read and warned about once (a new store tries again).
    std::set<ModelKey> failed;
};

}  // namespace hm::app
