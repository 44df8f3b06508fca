// Scene assets and decals from the packages: the sky dome's mesh and cube,
// and decal materials classified once into their kinds and images.
#include "hm/app/view/scene_assets.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "hm/core/byte_reader.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/world/material.hpp"
#include "hm/formats/world/mesh.hpp"

namespace hm::app {
namespace {

// Turns package resources into data for drawing the sky dome and the scene's decals. Names go
// through scene_resource_key, then the bytes are read and parsed; a resource that cannot be read
// yields nothing silently, while a material or image that fails to parse is logged.
// load_scene_asset follows a mesh to its material and on to that material's image. Decals go from
// scene_decals_from_layout to build_scene_decals, which checks the geometry and then takes
// material and images from the caller's DecalCache, where failed loads are kept too. Indices are
// checked against their vertices before the data is handed on.
const std::shared_ptr<spdlog::logger>& scene_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::view::scene_assets")};
    return log.value;
}

template <class... Args>
void scene_warn(fmt::format_string<Args...> format, Args&&... args) {
    const auto& log = scene_log();
    HM_LOG(log, warn, format, std::forward<Args>(args)...);
}

// An absent image becomes a null pointer; a present one is moved into shared, read-only storage,
// so that decals can hold the same pixels.
SharedImage shared(std::optional<formats::ImageBuffer> image) {
    if (!image) return nullptr;
    return std::make_shared<const formats::ImageBuffer>(std::move(*image));
}

// The first parameter of that name wins if there are several.
std::optional<std::string> parameter_value(const SceneMaterial& m, std::string_view name) {
    for (const auto& p : m.parameters) {
        if (p.name == name) return p.reference;
    }
    return std::nullopt;
}

// Writes each index low byte first, then pads with zeros to a multiple of 4: three indices take 6
// bytes and become (6 + 3) / 4 * 4 = 8. The padding is at most 2 bytes, which the reserve allows
// for.
std::vector<std::uint8_t> padded_index_bytes(std::span<const std::uint16_t> indices) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() * 2 + 2);
    for (const std::uint16_t i : indices) {
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

// Kind and mask slot by the material's path, tested in this order.
std::pair<std::uint8_t, std::string_view> classify_decal(std::string_view path) {
    if (path.find("TiledDecal") != std::string_view::npos) return {DecalTiled, "tiles"};
    // Needs its own test, because "Snow" splits the word and the search for "TiledDecal" misses
    // it.
    if (path.find("TiledSnowDecal") != std::string_view::npos) return {DecalTiled, "tiles"};
    if (path.find("DecalBlend") != std::string_view::npos) return {DecalBlend, "blend"};
    return {DecalPlain, "tiles"};
}

SharedImage cached_decal_image(const formats::ResourceIndex& index, DecalCache& cache,
                               const std::optional<std::string>& name) {
    if (!name) return nullptr;
    if (auto it = cache.images.find(*name); it != cache.images.end()) return it->second;
    SharedImage image = shared(load_scene_image(index, name));
    // A null image is stored as well, so a name that failed to load is not read and logged again
    // for the next decal.
    cache.images.emplace(*name, image);
    return image;
}

// Keyed by the name as given, before scene_resource_key changes it, so two spellings of one
// resource make two entries.
const DecalMaterial& decal_material(const formats::ResourceIndex& index, std::string_view name, DecalCache& cache) {
    std::string key(name);
    if (auto it = cache.materials.find(key); it != cache.materials.end()) return it->second;
    DecalMaterial m;
    if (auto material = load_scene_material(index, name)) {
        const auto [kind, mask] = classify_decal(material->path);
        m.kind = kind;
        m.diffuse = cached_decal_image(index, cache, parameter_value(*material, "diffuse"));
        m.mask = cached_decal_image(index, cache, parameter_value(*material, mask));
        m.snow = cached_decal_image(index, cache, parameter_value(*material, "snow"));
    }
    // Reached after a failed load too: the entry then holds a DecalMaterial with its defaults, and
    // the material is not tried again.
    return cache.materials.emplace(std::move(key), std::move(m)).first->second;
}

}  // namespace

std::string scene_resource_key(std::string_view name) {
    std::string key = core::slashed_name(name);
    // A name that already carries a colon keeps its own suffix; otherwise "a/b" becomes
    // "a/b:resource".
    if (key.find(':') == std::string::npos) key += ":resource";
    return key;
}

std::optional<SceneMaterial> load_scene_material(const formats::ResourceIndex& index, std::string_view name) {
    auto bytes = formats::pkg_read_by_key(index, scene_resource_key(name));
    if (!bytes) return std::nullopt;
    auto material = formats::parse_material_instance(*bytes);
    if (!material) {
        scene_warn("{}: {}", name, material.error().to_string());
        return std::nullopt;
    }
    // A material without a path gets an empty one, which classify_decal takes as DecalPlain.
    return SceneMaterial{material->material.value_or(std::string()), std::move(material->textures)};
}

std::optional<formats::ImageBuffer> load_scene_image(const formats::ResourceIndex& index,
                                                     const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto bytes = formats::pkg_read_by_key(index, scene_resource_key(*name));
    if (!bytes) return std::nullopt;
    auto image = formats::parse_image_buffer(*bytes);
    if (!image) {
        scene_warn("{}: {}", *name, image.error().to_string());
        return std::nullopt;
    }
    return std::move(*image);
}

// Uses just the first range of the mesh's first part. The result is all or nothing: without a
// mesh, material or image there is no asset.
std::optional<SceneAsset> load_scene_asset(const formats::ResourceIndex& index, std::string_view name) {
    auto bytes = formats::pkg_read_by_key(index, scene_resource_key(name));
    if (!bytes) return std::nullopt;
    auto mesh = formats::parse_graphics_mesh(*bytes);
    if (!mesh) return std::nullopt;
    if (mesh->parts.empty() || mesh->parts[0].ranges.empty()) return std::nullopt;
    // Takes the first material set whose first entry is present, so the double dereference further
    // down has a value to read.
    const auto set = std::find_if(mesh->material_sets.begin(), mesh->material_sets.end(),
                                  [](const auto& s) { return !s.empty() && s[0].has_value(); });
    if (set == mesh->material_sets.end()) return std::nullopt;
    const formats::MeshPart& part = mesh->parts[0];
    const formats::MeshRange& range = part.ranges[0];

    const auto material = load_scene_material(index, *(*set)[0]);
    if (!material) return std::nullopt;
    auto image = load_scene_image(index, parameter_value(*material, "clear"));
    if (!image) return std::nullopt;

    // A negative selector means the range indexes the part's second pair of streams. Vertices,
    // indices and stride must be switched together, or the vertex count below comes out wrong.
    const bool skinned = range.set_selector < 0;
    const auto& vertices = skinned ? part.vertices_b : part.vertices_a;
    const auto& all_indices = skinned ? part.indices_b : part.indices_a;
    const std::size_t stride = skinned ? formats::kMeshVertexStrideB : formats::kMeshVertexStrideA;
    // The indices are drawn as they stand against the whole stream: a range
    // past the index data, or an index past the stream's vertices, would
    // have the draw read outside its buffers.
    const std::uint64_t first = range.index_start, end = std::uint64_t{range.index_start} + range.index_count;
    // Indices are two bytes wide: a start of 6 and a count of 12 end at 18 and need 36 bytes. The
    // sum is made in 64 bits so that it cannot wrap and slip past this test.
    if (end * 2 > all_indices.size()) {
        scene_warn("{}: its first range's indices {}..{} run past the mesh's {}", name, first, end, all_indices.size() / 2);
        return std::nullopt;
    }
    const std::span<const std::uint8_t> range_bytes(all_indices.data() + first * 2, range.index_count * 2u);
    // Whole vertices only; the division leaves out a partial one at the end of the stream.
    const std::size_t vertex_count = vertices.size() / stride;
    for (std::size_t i = 0; i < range.index_count; ++i) {
        if (core::load_u16le(range_bytes.data() + 2 * i) >= vertex_count) {
            scene_warn("{}: index {} names a vertex past the mesh's {}", name, core::load_u16le(range_bytes.data() + 2 * i), vertex_count);
            return std::nullopt;
        }
    }
    SceneAsset a;
    // The vertex stream is copied whole because the indices are not rebased to their range.
    a.vertex_bytes = vertices;
    a.index_bytes.assign(range_bytes.begin(), range_bytes.end());
    a.index_bytes.resize((a.index_bytes.size() + 3) / 4 * 4, 0);
    a.image = std::move(*image);
    // Counts the real indices, not the padding added to index_bytes above.
    a.index_count = range.index_count;
    return a;
}

// Checks the geometry before it asks for the material, so a decal that is turned away loads
// nothing. The bytes are taken by value and moved into the result.
std::optional<Decal> build_scene_decals(const formats::ResourceIndex& index, std::string_view material,
                                        std::vector<std::uint8_t> vertex_bytes, std::span<const std::uint16_t> indices,
                                        DecalCache& cache) {
    if (indices.empty() || vertex_bytes.empty()) return std::nullopt;
    // Such geometry would have its draw read past its vertex buffer.
    if (vertex_bytes.size() % kDecalVertexBytes != 0) {
        scene_warn("{}: a decal of {} vertex bytes is not whole {}-byte vertices; left out", material, vertex_bytes.size(),
             kDecalVertexBytes);
        return std::nullopt;
    }
    const std::size_t vertex_count = vertex_bytes.size() / kDecalVertexBytes;
    // Checking the largest index covers the rest. The early return for empty indices keeps
    // max_element from giving an end iterator to dereference.
    if (const auto most = *std::max_element(indices.begin(), indices.end()); most >= vertex_count) {
        scene_warn("{}: decal index {} names a vertex past its {}; left out", material, most, vertex_count);
        return std::nullopt;
    }
    const DecalMaterial& m = decal_material(index, material, cache);
    if (m.kind == kDecalFailed) return std::nullopt;
    Decal d;
    d.vertex_bytes = std::move(vertex_bytes);
    d.index_bytes = padded_index_bytes(indices);
    d.diffuse = m.diffuse;
    d.mask = m.mask;
    d.snow = m.snow;
    d.index_count = static_cast<std::uint32_t>(indices.size());
    d.kind = m.kind;
    return d;
}

std::optional<Decal> scene_decals_from_layout(const formats::ResourceIndex& index, DecalCache& cache,
                                              const formats::SceneDecal& geometry) {
    if (geometry.vertices.empty() || geometry.indices.empty() || !geometry.material) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(geometry.vertices.size() * kDecalVertexBytes);
    // Flattens the vertices into one byte run; build_scene_decals checks that it divides into
    // whole vertices.
    for (const auto& v : geometry.vertices) bytes.insert(bytes.end(), v.begin(), v.end());
    return build_scene_decals(index, *geometry.material, std::move(bytes), geometry.indices, cache);
}

}  // namespace hm::app
