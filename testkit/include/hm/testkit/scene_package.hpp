// A scene for the sky, water and decal tests: a package with the sky dome
// and its cube, two water materials with normal maps in their "water" slots
// (the first with a highlight cube in its "highlight" slot),
// and decal materials of the three kinds with their images; the vertex
// layouts of the water and decal meshes; and a small world's ground (heights,
// a lake and a river, three decals) as a scene content record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/mesh.hpp"

namespace hm::testkit {

inline constexpr std::string_view kSkyMesh = "Models/Sky/SkyMesh.rsc";
inline constexpr std::string_view kSkyMaterial = "Models/Sky/SkyMaterial.rsc";
inline constexpr std::string_view kSkyCube = "Textures/Sky/SkyCube.rsc";
inline constexpr std::string_view kRiverMaterial = "Materials/Water/River.rsc";
inline constexpr std::string_view kLakeMaterial = "Materials/Water/Lake.rsc";
inline constexpr std::string_view kRiverNormals = "Textures/Water/RiverNormals.rsc";
inline constexpr std::string_view kLakeNormals = "Textures/Water/LakeNormals.rsc";
inline constexpr std::string_view kWaterHighlight = "Textures/Water/Highlight.rsc";
// Decal materials: a tiled road, a snowy tiled road, a blended field and a
// plain mark, told apart by their base material's path.
inline constexpr std::string_view kRoadDecal = "Materials/Decals/Road.rsc";
inline constexpr std::string_view kSnowRoadDecal = "Materials/Decals/SnowRoad.rsc";
inline constexpr std::string_view kFieldDecal = "Materials/Decals/Field.rsc";
inline constexpr std::string_view kMarkDecal = "Materials/Decals/Mark.rsc";

// The colours of the sky cube: the upper half clear, the lower half overcast.
inline constexpr std::array<std::uint8_t, 3> kClearZenith{70, 130, 220};
inline constexpr std::array<std::uint8_t, 3> kClearHorizon{170, 200, 235};
inline constexpr std::array<std::uint8_t, 3> kOvercast{110, 112, 120};

// One material slot: a name and what it names, if anything.
using MaterialSlot = std::pair<std::string, std::optional<std::string>>;
std::vector<std::uint8_t> scene_material_resource(std::optional<std::string> base, const std::vector<MaterialSlot>& slots);
std::vector<std::uint8_t> scene_image_resource(const formats::ImageBuffer& image);

// An image of one level of BGRA texels from RGBA rows, top row first.
formats::ImageBuffer rgba_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// A cube of side × side texels per face, faces in the order +x, -x, +y, -y,
// +z, -z; each texel coloured by the unit direction it stands for.
using CubeColour = std::function<std::array<std::uint8_t, 3>(float x, float y, float z)>;
formats::ImageBuffer cube_image(std::uint32_t side, const CubeColour& colour);
// `upper` where the direction points up (z ≥ 0), `lower` below.
formats::ImageBuffer two_colour_cube(std::uint32_t side, std::array<std::uint8_t, 3> upper,
                                     std::array<std::uint8_t, 3> lower);

// The sky dome: a cube of ±512 around its centre, 8 rigid vertices and 36
// indices in one range of the given material.
formats::GraphicsMesh sky_dome_mesh(std::optional<std::string> material = std::string(kSkyMaterial));

// A water vertex: x and y in cells, the height, texture coordinates and
// the alpha (0..1).
struct WaterVertexDesc {
    float x = 0, y = 0, height = 0, u = 0, v = 0, alpha = 1;
};
std::vector<std::uint8_t> water_vertex_bytes(std::span<const WaterVertexDesc> vertices);

// A decal vertex: a grid point in cells, its height, alpha 0..255, the
// diffuse and atlas coordinates as stored, the normal.
struct DecalVertexDesc {
    std::int16_t x = 0, y = 0;
    float height = 0;
    std::int16_t alpha = 255;
    std::int16_t u = 0, v = 0, tile_u = 0, tile_v = 0;
    std::array<float, 3> normal{0, 0, 1};
};
std::vector<std::uint8_t> decal_vertex_bytes(std::span<const DecalVertexDesc> vertices);

// Quads over a grid of points, two triangles each.
struct GridMesh {
    std::vector<std::uint8_t> vertex_bytes;
    std::vector<std::uint16_t> indices;
    std::uint32_t vertex_count = 0;
};
// Water over the cells x0..x1, y0..y1 at one height, one texture repeat per
// `cells_per_repeat` cells.
GridMesh water_grid(int x0, int y0, int x1, int y1, float height, float cells_per_repeat = 8.0f);

// The package of all the resources named above, as written and as mounted.
std::vector<std::uint8_t> scene_package_bytes();
formats::ResourceIndex scene_package();

// The test world: `kSceneCells` cells a side of ground 1 unit high with a
// lake basin and a river channel under water at height 0, the water mesh
// (the river's segment in water_list_1, the lake's in water_list_2, their
// materials), and three decals: a tiled road, a blended field and a plain
// mark reaching into the lake.
inline constexpr std::uint32_t kSceneCells = 64;
inline constexpr float kSceneWaterHeight = 0.0f;
formats::SceneContent scene_world();

}  // namespace hm::testkit
