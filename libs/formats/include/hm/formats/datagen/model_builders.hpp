// Small models for the demo data and tests: a box with one material, a
// billboard quad of leaf cards and a two-bone skinned column, as GraphicsMesh
// records in the vertex layouts that the model shader reads. Closed shapes
// wind clockwise seen from outside: the sun's shadow pass culls
// counter-clockwise back faces, so it draws the faces turned away from the
// sun and lit faces do not shadow themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/world/image.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/pose.hpp"

namespace hm::datagen {

struct RigidVertex {
    std::array<float, 3> position{};  // model units
    std::array<float, 2> uv{};        // diffuse coordinates
    std::array<float, 3> normal{0, 0, 1};
    std::array<std::int16_t, 2> user{};  // billboard corner × 8192, or wind weight
    std::array<float, 2> ao_uv{0.5f, 0.5f};
};

struct SkinnedVertex {
    std::array<float, 3> position{};
    std::array<float, 2> uv{};
    std::array<float, 3> normal{0, 0, 1};
    std::array<std::uint8_t, 4> weights{255, 0, 0, 0};
    std::array<std::uint8_t, 4> bones{};
    std::array<float, 2> ao_uv{0.5f, 0.5f};
};

// 24 and 32 bytes a vertex.
std::vector<std::uint8_t> rigid_vertex_bytes(std::span<const RigidVertex> vertices);
std::vector<std::uint8_t> skinned_vertex_bytes(std::span<const SkinnedVertex> vertices);
std::vector<std::uint8_t> index_bytes(std::span<const std::uint16_t> indices);

// A box standing on z = 0, from (-hx, -hy, 0) to (hx, hy, height): one mesh,
// one range of material 0, following a root bone at the origin. Each face
// maps the whole texture.
formats::GraphicsMesh box_model_mesh(float hx, float hy, float height,
                                     std::optional<std::string> material = "Materials/Test/Box.rsc");

// One leaf card: a quad of four corner vertices at `height`, each pushed out
// by `half` units in the camera's plane, normals pointing away from the
// crown's centre. One range of material 0.
formats::GraphicsMesh billboard_model_mesh(float height, float half,
                                           std::optional<std::string> material = "Materials/Trees/Billboard/Leaves.rsc");

// A tree: a trunk box (material 0) and a crown of leaf cards (material 1)
// in one mesh.
formats::GraphicsMesh tree_model_mesh(float height, std::optional<std::string> bark, std::optional<std::string> leaves);

// How far a building stands: its floor and corner posts, its walls half
// up, or all of it.
enum class BuildingStage : std::uint8_t { Frame, Walls, Finished };

// A building standing on z = 0 with walls over (-hx, -hy) to (hx, hy).
struct BuildingShape {
    float hx = 1.0f, hy = 1.0f;
    float wall_height = 2.0f;
    float roof_height = 1.0f;  // of the ridge above the walls
    bool windows = false;      // two on each long wall
    bool chimney = false;
    BuildingStage stage = BuildingStage::Finished;
};

// A building on a floor of planks: walls and gables (material 0), a roof
// pitched along x that overhangs the walls (material 1; the floor takes it
// too), and a door on the -y wall, windows, chimney and corner posts
// (material 2). Each wall and slope maps the whole texture. A few dozen
// triangles.
formats::GraphicsMesh building_model_mesh(const BuildingShape& shape, std::optional<std::string> walls,
                                          std::optional<std::string> roof, std::optional<std::string> trim);
// The middle of the chimney's top, where its smoke leaves it.
std::array<float, 3> building_chimney_top(const BuildingShape& shape);

// A rock of `half` a side and `height`: eight sides leaning in to a flat
// top, one material.
formats::GraphicsMesh rock_model_mesh(float half, float height, std::optional<std::string> material);

// A citizen's skeleton: the root on the ground, the body from the hips, a
// leg at each hip joint and an arm at each shoulder, the arms children of
// the body. Forward is +y.
inline constexpr std::uint8_t kCitizenBody = 1, kCitizenLeftLeg = 2, kCitizenRightLeg = 3, kCitizenLeftArm = 4,
                              kCitizenRightArm = 5;
inline constexpr std::size_t kCitizenBones = 6;
// A grown citizen stands 1.2 units tall (a cell is a unit).
inline constexpr float kCitizenScale = 0.68f;
inline constexpr float kCitizenHipHeight = 0.85f * kCitizenScale, kCitizenShoulderHeight = 1.42f * kCitizenScale;
inline constexpr float kCitizenHipSide = 0.09f * kCitizenScale, kCitizenShoulderSide = 0.24f * kCitizenScale;
std::vector<formats::MeshBone> citizen_bones();

struct CitizenLook {
    bool dress = false;  // a dress and long hair, or a tunic, trousers and a cap
};

// A skinned figure on the citizen skeleton, each box following one bone.
// Materials: skin, clothes, legs, hair, shoes.
formats::GraphicsMesh citizen_model_mesh(const CitizenLook& look,
                                         const std::vector<std::optional<std::string>>& materials);

// A pose of the citizen skeleton (local transforms): the root moved by
// `root`, each limb and the body turned about x by its angle in degrees
// (a leg or arm turned by a positive angle swings forward; the body leans
// forward at a negative one).
// sin(x) in the basic operations only, so that what it makes is the same
// bytes from every build.
float steady_sin(float x);

struct CitizenMotion {
    std::array<float, 3> root{};
    float body = 0, left_leg = 0, right_leg = 0, left_arm = 0, right_arm = 0;
};
std::vector<formats::PoseTransform> citizen_pose(const CitizenMotion& motion);

// A square column of side 2 × `half`, 2 units tall, skinned to two bones:
// bone 0 ("root") at the origin, bone 1 ("tip") at height 1, child of 0.
// The bottom ring follows bone 0, the middle ring both halves, the top ring
// bone 1.
formats::GraphicsMesh skinned_strip_mesh(float half = 0.25f,
                                         std::optional<std::string> material = "Materials/Test/Strip.rsc");

// A pose of the strip (local transforms): bone 1 turned by `degrees` about x.
std::vector<formats::PoseTransform> strip_bent_pose(float degrees);


// An ImageBuffer resource of the given levels (level 0 first, each in the
// format's own layout: 4 bytes a texel for Bgra8, 1 for Alpha8 and
// Luminance8), stored under the format's code in the file.
std::vector<std::uint8_t> image_buffer_resource(std::uint32_t width, std::uint32_t height, formats::ImageFormat format,
                                                const std::vector<std::vector<std::uint8_t>>& levels,
                                                std::string_view name = "texture");

// An ImageBuffer resource of side × side BGRA texels of one colour, with its
// full chain of levels.
std::vector<std::uint8_t> solid_image_resource(std::array<std::uint8_t, 4> rgba, std::uint32_t side = 1);

// A MaterialInstance resource: its base material path (which decides the
// pipeline class) and named texture slots.
std::vector<std::uint8_t> material_resource(std::optional<std::string> base,
                                            const std::vector<std::pair<std::string, std::optional<std::string>>>& slots);

}  // namespace hm::datagen
