// Model assets from the packages, their textures through the store's cache,
// the parallel load of a list of requests, and the refresh of the store.
#include "hm/app/gfx/model_assets.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "hm/app/gfx/stop.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/par.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"
#include "hm/gfx/skin/skin.hpp"

namespace hm::app {
namespace {

// The static sits inside the function, so the logger is fetched on the first call and not during
// static initialisation.
const std::shared_ptr<spdlog::logger>& assets_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::gfx::models::assets")};
    return log.value;
}

// The bytes [first × size, (first + count) × size) of a stream; none when
// they run past it. Reckoned in 64 bits, so no first and count can wrap
// around to a range that seems to fit.
std::optional<std::span<const std::uint8_t>> stream_slice(const std::vector<std::uint8_t>& stream, std::uint32_t first,
                                                   std::uint32_t count, std::uint64_t size) {
    const std::uint64_t begin = std::uint64_t{first} * size;
    const std::uint64_t end = (std::uint64_t{first} + count) * size;
    // Testing the end is enough, since begin can never lie past it. Ten vertices of 24 bytes to
    // skip and five to take give bytes 240 to 360, so the stream must hold at least 360.
    if (end > stream.size()) return std::nullopt;
    return std::span<const std::uint8_t>(stream).subspan(static_cast<std::size_t>(begin),
                                                        static_cast<std::size_t>(end - begin));
}

struct MaterialChoice {
    gfx::MaterialClass cls = gfx::MaterialClass::Opaque;
    PartTextureNames names;
};

// Gives the defaults, Opaque with no texture names, when the name is missing or the material
// cannot be read or parsed. A bad material therefore costs a range its look but does not stop the
// model from loading.
MaterialChoice read_material(const formats::ResourceIndex& index, const std::optional<std::string>& name) {
    MaterialChoice c;
    if (!name) return c;
    auto bytes = formats::pkg_read_by_key(index, resource_key_of_name(*name));
    if (!bytes) return c;
    auto material = formats::parse_material_instance(*bytes);
    if (!material) return c;
    if (material->material) c.cls = gfx::material_class_of_path(*material->material);
    c.names.diffuse = formats::find_named_reference(material->textures, "diffuse");
    c.names.snow = formats::find_named_reference(material->textures, "snow");
    c.names.damage = formats::find_named_reference(material->textures, "damage");
    return c;
}

// The root's motion is carried by the placement matrix.
std::vector<formats::PoseTransform> without_root(std::vector<formats::PoseTransform> pose) {
    if (!pose.empty()) pose[0] = formats::PoseTransform{};
    return pose;
}

}  // namespace

// Turns a name as models write it into the key the package index is asked for. The ending is added
// only when no colon is there yet: "a/b" becomes "a/b:resource", while "a/b:mesh" keeps its own
// ending.
std::string resource_key_of_name(std::string_view name) {
    std::string key = core::slashed_name(name);
    if (key.find(':') == std::string::npos) key += ":resource";
    return key;
}

// Null stands for a missing name, a failed read and a failed parse alike, and nothing is logged.
// The renderer's model_texture_cached answers null with its white texture.
SharedImage load_image_by_name(const formats::ResourceIndex& index, const std::optional<std::string>& name) {
    if (!name) return nullptr;
    auto bytes = formats::pkg_read_by_key(index, resource_key_of_name(*name));
    if (!bytes) return nullptr;
    auto image = formats::parse_image_buffer(*bytes);
    if (!image) return nullptr;
    return std::make_shared<const formats::ImageBuffer>(std::move(*image));
}

// Looks up by the name as given, not by the resource key, so two spellings of one resource are two
// entries. The cache is changed without a lock; callers on several threads must not share one.
SharedImage load_texture_cached(const formats::ResourceIndex& index, TextureCache& cache,
                                const std::optional<std::string>& name) {
    if (!name) return nullptr;
    if (auto it = cache.find(*name); it != cache.end()) return it->second;
    SharedImage image = load_image_by_name(index, name);
    // A null is stored too, so an image that failed is not read again while this cache lives.
    cache.emplace(*name, image);
    return image;
}

// Output i belongs to name i, with null where there is no image. resolve_model_textures relies on
// this when it indexes the result by mesh part.
std::vector<SharedImage> resolve_texture_names(const formats::ResourceIndex& index, TextureCache& cache,
                                               std::vector<std::optional<std::string>> names) {
    std::vector<SharedImage> out;
    out.reserve(names.size());
    for (auto& n : names) out.push_back(load_texture_cached(index, cache, n));
    return out;
}

// Builds the model without its images: it collects their names and leaves the loading to
// resolve_model_textures, so this step needs no cache and can run in parallel. Gives none when the
// resource cannot be read or parsed or the mesh has no parts; a parse failure is also logged. Two
// pairings hold in the result: texture_names has one entry per kept range, like parts, while
// lod_distances and ao_names have one per mesh part.
std::optional<ModelAsset> load_model_asset(const formats::ResourceIndex& index, std::string_view name,
                                           const std::optional<std::string>& material_override,
                                           std::uint64_t material_set,
                                           const std::optional<std::vector<formats::PoseTransform>>& load_pose) {
    const std::string key = resource_key_of_name(name);
    auto bytes = formats::pkg_read_by_key(index, key);
    if (!bytes) return std::nullopt;
    auto parsed = formats::parse_graphics_mesh(*bytes);
    if (!parsed) {
        const auto& log = assets_log();
        HM_LOG(log, warn, "{}: {}", name, parsed.error().to_string());
        return std::nullopt;
    }
    const formats::GraphicsMesh& mesh = *parsed;
    if (mesh.parts.empty()) return std::nullopt;

    ModelAsset a;
    a.key = key;
    a.skeleton = mesh.bones;
    const auto bind = gfx::skeleton_bind_pose(mesh.bones);
    // Taken from the ranges of the first mesh part alone; build_skin_palettes uses it to let a
    // rigid model follow one posed bone.
    a.rigid_bone = gfx::rigid_bone_of_mesh(mesh.parts[0].ranges);

    std::vector<std::optional<std::string>> names;
    if (!mesh.material_sets.empty()) {
        // A set number past the end falls back to the first set: with three sets, a request for
        // set 5 gets set 0. The override then replaces the first slot and leaves the others. A
        // mesh without material sets keeps an empty list, so its ranges get the default material.
        names = mesh.material_sets[material_set < mesh.material_sets.size() ? material_set : 0];
        if (material_override && !names.empty()) names[0] = material_override;
    }
    // Each material is read once however many ranges name it.
    std::map<std::uint64_t, MaterialChoice> materials;

    // A load pose counts only when it has one transform for each bone; otherwise the rest
    // transforms come from the bones' bind pose.
    if (load_pose && load_pose->size() == mesh.bones.size()) {
        a.rest = formats::pose_skin_transforms(mesh.bones, *load_pose);
    } else {
        a.rest = formats::pose_bind_from_bones(mesh.bones);
    }

    for (std::size_t m = 0; m < mesh.parts.size(); ++m) {
        const auto& part = mesh.parts[m];
        for (const auto& r : part.ranges) {
            if (r.index_count == 0) continue;
            // The selector's sign picks the vertex format. A negative one means skinned vertices
            // from the B streams; zero or more names the single bone a rigid range hangs on, with
            // vertices from the A streams.
            const bool skinned = r.set_selector < 0;
            const auto vertices = stream_slice(skinned ? part.vertices_b : part.vertices_a, r.vertex_start, r.vertex_count,
                                        skinned ? formats::kMeshVertexStrideB : formats::kMeshVertexStrideA);
            const auto indices = stream_slice(skinned ? part.indices_b : part.indices_a, r.index_start, r.index_count, 2);
            // A range that runs past its stream is left out, and the other ranges of the model
            // still load.
            if (!vertices || !indices) continue;
            ModelPart p;
            p.vertex_bytes.assign(vertices->begin(), vertices->end());
            p.index_bytes.assign(indices->begin(), indices->end());
            // Rounds the bytes up to a multiple of four with zeros, which lets buffer_with fill
            // the index buffer while mapped. Three indices are 6 bytes, and (6 + 3) / 4 * 4 gives
            // 8. The padding is not drawn, since index_count keeps the range's own count.
            p.index_bytes.resize((p.index_bytes.size() + 3) / 4 * 4, 0);
            auto found = materials.find(r.material);
            if (found == materials.end()) {
                // A material number past the set's names gives no name, and so the default
                // material.
                const std::optional<std::string> material_name =
                    r.material < names.size() ? names[r.material] : std::nullopt;
                found = materials.emplace(r.material, read_material(index, material_name)).first;
            }
            p.material_class = found->second.cls;
            // Pushed in the same pass as the part below, with no skip in between, so
            // texture_names[i] stays the entry of parts[i].
            a.texture_names.push_back(found->second.names);
            // Places a rigid range at its bone's bind pose. A selector past the skeleton leaves
            // the matrix at its default.
            if (r.set_selector >= 0 && static_cast<std::size_t>(r.set_selector) < bind.size()) {
                p.rigid = gfx::pose_matrix(bind[static_cast<std::size_t>(r.set_selector)]);
            }
            // The number of the mesh part, not of the range: ranges of one mesh part share it. It
            // later picks the ambient occlusion image and serves as the level of detail.
            p.mesh_index = m;
            p.index_count = r.index_count;
            p.skinned = skinned;
            a.parts.push_back(std::move(p));
        }
        // Pushed for each mesh part, even one whose ranges were all skipped, so that the position
        // in these lists still equals mesh_index.
        a.lod_distances.push_back(part.float_1);
        a.ao_names.push_back(part.reference);
    }
    a.bounds = {mesh.vector_1[0], mesh.vector_1[1], mesh.vector_1[2], mesh.vector_2[0], mesh.vector_2[1], mesh.vector_2[2]};
    return a;
}

// Fills in the images that load_model_asset left as names. It writes to the shared cache, so it
// belongs after a parallel load, one asset at a time.
void resolve_model_textures(const formats::ResourceIndex& index, TextureCache& cache, ModelAsset& asset) {
    const auto ao = resolve_texture_names(index, cache, asset.ao_names);
    for (std::size_t i = 0; i < asset.parts.size(); ++i) {
        ModelPart& p = asset.parts[i];
        const PartTextureNames& n = asset.texture_names[i];
        p.diffuse = load_texture_cached(index, cache, n.diffuse);
        p.snow = load_texture_cached(index, cache, n.snow);
        p.damage = load_texture_cached(index, cache, n.damage);
        p.ambient_occlusion = p.mesh_index < ao.size() ? ao[p.mesh_index] : nullptr;
    }
}

std::optional<ModelAsset> load_model_with_textures(const formats::ResourceIndex& index, std::string_view name,
                                                   const std::optional<std::string>& material_override,
                                                   std::uint64_t material_set, TextureCache& cache,
                                                   const std::optional<std::vector<formats::PoseTransform>>& load_pose) {
    // The two steps in one go, for a caller on a single thread that holds the cache.
    auto asset = load_model_asset(index, name, material_override, material_set, load_pose);
    if (asset) resolve_model_textures(index, cache, *asset);
    return asset;
}

// Loads the assets on several threads. Each result carries the index of its request, so
// collect_model_assets can put them back in place whatever order they come in. The images are
// still missing afterwards: no cache is touched here, and resolve_model_textures has to follow.
std::vector<LoadedAsset> par_map_model_assets(std::span<const ModelRequest> requests,
                                              const formats::ResourceIndex& index, std::size_t threads) {
    std::vector<std::size_t> order(requests.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto loaded = core::par_map_items_with(threads, std::span<const std::size_t>(order), [&](std::size_t i) {
        const ModelRequest& r = requests[i];
        return LoadedAsset{i, load_model_asset(index, r.name, r.material_override, r.material_set, r.load_pose)};
    });
    // This is a failure of the parallel run itself; a model that does not load is an empty asset
    // inside its result. The line below reads the value, so stop_program must not return.
    if (!loaded) stop_program("model loading", loaded.error().message);
    return std::move(*loaded);
}

std::vector<LoadedAsset> par_map_model_assets(std::span<const ModelRequest> requests,
                                              const formats::ResourceIndex& index) {
    return par_map_model_assets(requests, index, core::par_thread_count());
}

// Puts each asset at the index of its request and insists on exactly one result per request.
std::vector<std::optional<ModelAsset>> collect_model_assets(std::vector<LoadedAsset> loaded, std::size_t count) {
    std::vector<std::optional<ModelAsset>> out(count);
    std::vector<bool> seen(count, false);
    for (auto& [i, asset] : loaded) {
        // An empty asset is a valid answer, so out[i] cannot tell whether a result has arrived;
        // the seen flags do.
        if (i >= count || seen[i]) stop_program("model loading", "a request index came back twice or out of range");
        seen[i] = true;
        out[i] = std::move(asset);
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end()) stop_program("model loading", "a request came back without a result");
    return out;
}

// An empty asset passes through as no model. Otherwise the key is taken from the request, in the
// same three fields build_model_assets looks up, and the instance matrices are ready on return.
std::optional<Model> model_from_asset(const ModelRequest& request, std::optional<ModelAsset> asset) {
    if (!asset) return std::nullopt;
    Model m;
    m.key = {request.name, request.material_override, request.material_set};
    m.asset = std::move(*asset);
    build_skin_palettes(m, request.instances);
    return m;
}

// Rebuilds both per-instance lists from nothing, so it can be called again whenever the instances
// change. A skinned model gets its plain placements plus one palette per instance, in the same
// order; a rigid model gets matrices only, with the bone's motion already multiplied in. With no
// instances both lists end up empty.
void build_skin_palettes(Model& model, std::span<const ModelInstance> instances) {
    const ModelAsset& a = model.asset;
    model.skin_palettes.clear();
    model.instance_matrices.clear();
    model.instance_matrices.reserve(instances.size());
    // One skinned part is enough to send the whole model down this path.
    const bool skinned = std::any_of(a.parts.begin(), a.parts.end(), [](const ModelPart& p) { return p.skinned; });
    if (skinned) {
        model.skin_palettes.reserve(instances.size() * gfx::kMaxBones);
        for (const auto& inst : instances) {
            // A pose whose length differs from the skeleton's is ignored, and the instance stands
            // in the asset's rest transforms.
            const bool posed = inst.pose && inst.pose->size() == a.skeleton.size();
            const auto palette =
                gfx::build_bone_palette(posed ? formats::pose_skin_transforms(a.skeleton, without_root(*inst.pose)) : a.rest);
            model.skin_palettes.insert(model.skin_palettes.end(), palette.begin(), palette.end());
            model.instance_matrices.push_back(inst.placement);
        }
        return;
    }
    for (const auto& inst : instances) {
        // Following needs a known bone inside the skeleton and a pose of full length; failing any
        // of these, the instance stands at its placement.
        const bool follows = a.rigid_bone && static_cast<std::size_t>(*a.rigid_bone) < a.skeleton.size() && inst.pose &&
                             inst.pose->size() == a.skeleton.size();
        if (!follows) {
            model.instance_matrices.push_back(inst.placement);
            continue;
        }
        // The bone's posed transform after its inverse bind: the range's own
        // rigid matrix puts the part back at its bone.
        const auto b = static_cast<std::size_t>(*a.rigid_bone);
        const auto moved = formats::pose_skin_transforms(a.skeleton, without_root(*inst.pose));
        // The matrices apply from right to left: first the bone's motion, then the placement.
        model.instance_matrices.push_back(inst.placement * gfx::pose_matrix(moved[b]));
    }
}

// Brings the store in line with the requests. Models are never removed or reordered here, only
// given new instances or appended, because update_model_batches pairs batches with models by
// position. The key leaves out the load pose, so a model already in the store keeps the rest
// transforms it was first loaded with.
void build_model_assets(ModelStore& store, const formats::ResourceIndex& index, std::span<const ModelRequest> requests) {
    std::map<ModelKey, std::size_t> position;
    for (std::size_t i = 0; i < store.models.size(); ++i) position.emplace(store.models[i].key, i);
    std::vector<bool> used(store.models.size(), false);
    for (const auto& r : requests) {
        if (auto it = position.find(ModelKey{r.name, r.material_override, r.material_set}); it != position.end()) {
            used[it->second] = true;
        }
    }
    for (std::size_t i = 0; i < store.models.size(); ++i) {
        // A model no longer asked for stays loaded with no instances, so asking for it again needs
        // no reading.
        if (!used[i]) build_skin_palettes(store.models[i], {});
    }
    for (const auto& r : requests) {
        ModelKey key{r.name, r.material_override, r.material_set};
        if (auto it = position.find(key); it != position.end()) {
            // A key is expected once per list: a second request with the same key replaces the
            // instances of the first.
            build_skin_palettes(store.models[it->second], r.instances);
            continue;
        }
        // A key that failed before is skipped, so a broken model is not read again at each
        // refresh.
        if (store.failed.contains(key)) continue;
        auto asset = load_model_with_textures(index, r.name, r.material_override, r.material_set, store.textures, r.load_pose);
        if (!asset) {
            store.failed.insert(std::move(key));
            continue;
        }
        auto model = model_from_asset(r, std::move(asset));
        // The size is read before the push, so it is the index the new model is about to get.
        // Later requests in this same list can then find it.
        position.emplace(std::move(key), store.models.size());
        store.models.push_back(std::move(*model));
    }
    // Raised on each call, even when no model was added, since instances may have moved.
    ++store.generation;
}

}  // namespace hm::app
