// The world's scene geometry besides its models: the sky dome, the rivers
// and lakes, and the ground decals, as the renderer takes them; and their
// loading from the packages (scene assets, decal materials and their images).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hm/app/view/models.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"
#include "hm/formats/world/image.hpp"

namespace hm::app {

// Bytes of one vertex of the sky, water and decal meshes.
inline constexpr std::size_t kSkyVertexBytes = 24;
inline constexpr std::size_t kWaterVertexBytes = 16;
inline constexpr std::size_t kDecalVertexBytes = 20;

// One mesh loaded once and drawn as it is (the sky dome): a whole vertex
// stream of the mesh's first level and its first range's indices.
struct SceneAsset {
    std::vector<std::uint8_t> vertex_bytes;
    std::vector<std::uint8_t> index_bytes;  // 16-bit, padded with zeros to whole words
    formats::ImageBuffer image;             // what the material's "clear" names (the sky cube)
    std::uint32_t index_count = 0;
    bool operator==(const SceneAsset&) const = default;
};

// One draw of the water mesh; its indices count from its own first vertex.
struct WaterSegment {
    std::int32_t first_index = 0;
    std::int32_t first_vertex = 0;
    std::int32_t vertex_count = 0;
    std::int32_t index_count = 0;
    bool operator==(const WaterSegment&) const = default;
};

struct SceneWater {
    std::vector<std::uint8_t> vertex_bytes;  // 16-byte water vertices
    std::vector<std::uint8_t> index_bytes;   // 16-bit
    std::vector<WaterSegment> rivers;
    std::vector<WaterSegment> lakes;
    SharedImage first_image;     // the rivers' normal map
    SharedImage second_image;    // the lakes'
    SharedImage highlight_cube;  // what the water's highlights reflect
    float height = 0.0f;         // world z of the water plane
};

// Decal kinds: the pipeline each is drawn with.
enum DecalKind : std::uint8_t { DecalTiled = 0, DecalBlend = 1, DecalPlain = 2 };
// The kind cached for a material that failed to load.
inline constexpr std::uint8_t kDecalFailed = 255;

// One ground decal.
struct Decal {
    std::vector<std::uint8_t> vertex_bytes;  // 20-byte decal vertices
    std::vector<std::uint8_t> index_bytes;   // 16-bit, padded with zeros to whole words
    SharedImage diffuse, mask, snow;
    std::uint32_t index_count = 0;
    std::uint8_t kind = DecalTiled;
};

// A decal material as classified once: its kind and its three images.
struct DecalMaterial {
    std::uint8_t kind = kDecalFailed;
    SharedImage diffuse, mask, snow;
};

// Kept by whoever builds decals across rebuilds, so that every material and
// image is read at most once; failures are kept too and never retried.
struct DecalCache {
    std::unordered_map<std::string, DecalMaterial> materials;
    std::unordered_map<std::string, SharedImage> images;
};

struct SceneGeometryView {
    std::vector<Decal> decals;  // in draw order
    std::optional<SceneAsset> sky;
    std::optional<SceneWater> water;
    std::string name;  // the save or scene it came from, for messages
};

// A material as the scene reads it: its path text and named texture slots.
struct SceneMaterial {
    std::string path;
    std::vector<formats::NamedReference> parameters;
    bool operator==(const SceneMaterial&) const = default;
};

// Back slashes become forward slashes; a name without a colon gets ":resource".
std::string scene_resource_key(std::string_view name);

// None when missing (silently) or unparsable ("{}: {}" warned about).
std::optional<SceneMaterial> load_scene_material(const formats::ResourceIndex& index, std::string_view name);
std::optional<formats::ImageBuffer> load_scene_image(const formats::ResourceIndex& index,
                                                     const std::optional<std::string>& name);

// A mesh's first range with the image its material's "clear" names; none
// when any piece is missing, or when the range or its indices do not fit the
// mesh's buffers.
std::optional<SceneAsset> load_scene_asset(const formats::ResourceIndex& index, std::string_view name);

// A decal of the material's kind and images (through the cache). None
// without vertices or indices, for a material that fails, and, with a
// warning, for vertex bytes that are not whole vertices or indices that
// name a vertex past them.
std::optional<Decal> build_scene_decals(const formats::ResourceIndex& index, std::string_view material,
                                        std::vector<std::uint8_t> vertex_bytes, std::span<const std::uint16_t> indices,
                                        DecalCache& cache);

// One decal geometry of a scene layout; none without vertices, indices or a
// material name.
std::optional<Decal> scene_decals_from_layout(const formats::ResourceIndex& index, DecalCache& cache,
                                              const formats::SceneDecal& geometry);

}  // namespace hm::app
