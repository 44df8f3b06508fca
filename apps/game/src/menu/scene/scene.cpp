// Building the main menu's scene from its resource.
#include "hm/app/menu/scene/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "hm/app/gameplay/assets/scene_assets.hpp"
#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/menu/terrain/terrain.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

// The models of the jobs, one result per job in order, loaded on the worker
// threads and joined before it returns. The session's
// collect_scene_asset_jobs takes this place once it lands.
std::vector<std::optional<ModelAsset>> load_scene_models(const formats::ResourceIndex& resources,
                                                         const std::vector<SceneModelJob>& jobs) {
    std::vector<ModelRequest> requests;
    requests.reserve(jobs.size());
    for (const SceneModelJob& job : jobs) {
        ModelRequest r;
        r.name = job.mesh;
        r.material_set = job.sub;
        requests.push_back(std::move(r));
    }
    // The caller pairs result and job by index, so a model that did not load must leave an empty
    // slot instead of moving the later ones up.
    return collect_model_assets(par_map_model_assets(requests, resources), requests.size());
}

// Rereads the stored bits as signed without changing them: 0xFFFF becomes -1 and 0x8000 becomes
// -32768.
std::vector<std::int16_t> signed_heights(const std::vector<std::uint16_t>& stored) {
    std::vector<std::int16_t> out;
    out.reserve(stored.size());
    for (const std::uint16_t h : stored) out.push_back(std::bit_cast<std::int16_t>(h));
    return out;
}

}  // namespace

std::string menu_scene_resource(std::uint32_t number) {
    return fmt::format("Game/MenuScene/Scene{}.rsc:resource", number);
}

// Scales first, then turns about the z axis, then moves; the columns are the images of the axes,
// with the position in the last. For 90 degrees and a scale_x of 2, s and c are both about 0.7071,
// so cos_t is about 0 and sin_t about 1, and the first column is (0, 2, 0, 0): x turns onto y.
gfx::Mat4 menu_placement_transform(const formats::PlacedMesh& p) {
    const float theta = p.angle * kRadiansPerDegree;
    const float s = std::sin(theta / 2.0f);
    const float c = std::cos(theta / 2.0f);
    // Double-angle formulas: the sine and cosine of theta come from those of its half.
    const float cos_t = 1.0f - 2.0f * s * s;
    const float sin_t = 2.0f * s * c;
    gfx::Mat4 m;
    m.set_col(0, gfx::Vec4{cos_t * p.scale_x, sin_t * p.scale_x, 0.0f, 0.0f});
    m.set_col(1, gfx::Vec4{-sin_t * p.scale_y, cos_t * p.scale_y, 0.0f, 0.0f});
    m.set_col(2, gfx::Vec4{0.0f, 0.0f, p.scale_z, 0.0f});
    m.set_col(3, gfx::Vec4{p.x, p.y, p.z, 1.0f});
    return m;
}

// Collects the placements that share mesh and variant, so that each pair becomes one group with a
// transform per placement. Groups come out in key order, not scene order; inside a group the
// scene's order holds.
std::vector<PlacementGroup> group_placements(const formats::MenuScene& scene) {
    std::map<MenuMeshKey, std::vector<gfx::Mat4>> groups;
    for (const formats::PlacedMesh& p : scene.placed_meshes) {
        // The mesh index is read as signed, so a stored 0xFFFF becomes -1, which
        // kept_placement_groups drops.
        const MenuMeshKey key{std::bit_cast<std::int16_t>(p.mesh), p.variant};
        groups[key].push_back(menu_placement_transform(p));
    }
    std::vector<PlacementGroup> out;
    out.reserve(groups.size());
    for (auto& [key, transforms] : groups) out.push_back(PlacementGroup{key, std::move(transforms)});
    return out;
}

// Pairs each group with the model it needs and leaves out groups that name none: a negative index,
// one past the name table, or an empty name slot. The rest of the scene is not affected.
std::vector<std::pair<PlacementGroup, SceneModelJob>> kept_placement_groups(const formats::MenuScene& scene) {
    std::vector<std::pair<PlacementGroup, SceneModelJob>> out;
    for (PlacementGroup& g : group_placements(scene)) {
        if (g.key.mesh < 0) continue;
        const auto index = static_cast<std::size_t>(g.key.mesh);
        if (index >= scene.mesh_names.size() || !scene.mesh_names[index]) continue;
        // A negative sub asks for set 0. The group keeps its own key, so sub -1 and sub 0 of one
        // mesh stay two groups that request the same model. The name is copied, as the scene is
        // only read.
        SceneModelJob job{*scene.mesh_names[index], static_cast<std::uint64_t>(std::max<std::int16_t>(g.key.sub, 0))};
        out.emplace_back(std::move(g), std::move(job));
    }
    return out;
}

// Keeps groups, jobs and loaded assets aligned by index: entry i of each belongs to the same
// group. Nothing may be removed from one of them before the loop has paired them.
std::vector<Model> menu_scene_build(const formats::ResourceIndex& resources, const formats::MenuScene& scene) {
    std::vector<std::pair<PlacementGroup, SceneModelJob>> kept = kept_placement_groups(scene);
    std::vector<SceneModelJob> jobs;
    jobs.reserve(kept.size());
    for (const auto& k : kept) jobs.push_back(k.second);
    std::vector<std::optional<ModelAsset>> assets = load_scene_models(resources, jobs);

    std::vector<Model> models;
    TextureCache textures;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // A model that failed to load takes all its placements with it, and the others are still
        // built.
        if (!assets[i]) continue;
        // Has to come before the asset is moved into the model below. One texture cache serves all
        // models of this build.
        resolve_model_textures(resources, textures, *assets[i]);
        Model m;
        m.key = ModelKey{kept[i].second.mesh, std::nullopt, kept[i].second.sub};
        m.asset = std::move(*assets[i]);
        std::vector<ModelInstance> instances;
        instances.reserve(kept[i].first.transforms.size());
        for (const gfx::Mat4& t : kept[i].first.transforms) instances.push_back(ModelInstance{std::nullopt, t});
        // Called once the model holds its asset, since the palettes are built from the model
        // together with its instances.
        build_skin_palettes(m, instances);
        models.push_back(std::move(m));
    }
    return models;
}

// The pointers lead into the scene, which must outlive the list. Layouts without vertices, indices
// or a material are left out, and those of the first list come before those of the second.
std::vector<const formats::SceneDecal*> menu_decal_layouts(const formats::MenuScene& scene) {
    std::vector<const formats::SceneDecal*> out;
    for (const auto* list : {&scene.content.decals, &scene.content.decals_2})
        for (const formats::SceneDecal& d : *list)
            if (!d.vertices.empty() && !d.indices.empty() && d.material) out.push_back(&d);
    return out;
}

// Sky, water and decals are each optional: one that is not named or does not load is left empty,
// and no error is returned.
SceneGeometryView load_menu_scene_assets(const formats::ResourceIndex& resources, const formats::MenuScene& scene,
                                         const std::optional<std::string>& extra_asset) {
    SceneGeometryView geometry;
    if (extra_asset) geometry.sky = load_scene_asset(resources, *extra_asset);
    const formats::SceneContent& c = scene.content;
    if (auto water = load_town_scene_assets(resources, c.water_material_1, c.water_material_2, c.water_vertices,
                                            c.water_indices, c.water_list_1, c.water_list_2))
        geometry.water = scene_water(*water);
    // The scene is built once, so its cache lives only as long as this build.
    DecalCache cache;
    for (const formats::SceneDecal* layout : menu_decal_layouts(scene))
        if (auto decal = scene_decals_from_layout(resources, cache, *layout)) geometry.decals.push_back(std::move(*decal));
    return geometry;
}

LightingKey menu_lighting_key(const formats::MenuScene& scene) {
    LightingKey k;
    k.word_1 = scene.light_colour_1;
    k.word_2 = scene.light_colour_2;
    k.word_3 = scene.light_colour_3;
    k.value_1 = scene.light_value_1;
    k.value_2 = scene.light_value_2;
    k.value_3 = scene.light_value_3;
    k.value_4 = scene.sun_azimuth;
    k.value_5 = scene.sun_elevation;
    return k;
}

Lighting menu_scene_lighting(const formats::MenuScene& scene) {
    const LightingKey key = menu_lighting_key(scene);
    // Blending a key with itself at weight 0 gives the light of that one key, with no second light
    // mixed in.
    Lighting lighting = blend_lighting(key, key, 0.0f);
    // The scene keeps its season in the four words in front of its light, so
    // a scene can stand in snow or rain without a climate.
    for (std::size_t i = 0; i < lighting.season.size(); ++i)
        lighting.season[i] = std::bit_cast<float>(scene.lighting_head[i]);
    return lighting;
}

FollowCamera menu_scene_camera(const formats::MenuScene& scene) {
    return FollowCamera{scene.camera_target.x,     scene.camera_target.y,   scene.camera_target.z,
                        scene.camera_orbit.heading, scene.camera_orbit.pitch, scene.camera_orbit.distance,
                        0.0f};
}

// Fails if the scene cannot be read or parsed, if its size is negative, or if the terrain cannot
// be built. Models, sky, water and decals that do not load only leave gaps in the view.
std::expected<WorldView, std::string> load_menu_scene(const formats::ResourceIndex& resources, std::uint32_t number) {
    auto bytes = formats::pkg_read_by_key(resources, menu_scene_resource(number));
    if (!bytes) return std::unexpected(bytes.error().to_string());
    auto parsed = formats::parse_menu_scene(*bytes);
    if (!parsed) return std::unexpected(parsed.error().to_string());
    // Refers into the parsed result, which therefore has to stay in place until the view is
    // complete.
    const formats::MenuScene& scene = *parsed;
    // A negative size names no grid; as a cell count it would wrap.
    if (scene.content.size < 0) return std::unexpected(fmt::format("terrain size {} is negative", scene.content.size));

    std::vector<Model> models = menu_scene_build(resources, scene);
    SceneGeometryView assets = load_menu_scene_assets(resources, scene, scene.scene_asset);
    const std::string material = scene.content.terrain.value_or(std::string(kDefaultTerrainMaterial));
    auto terrain = build_menu_terrain(resources, material, static_cast<std::uint32_t>(scene.content.size),
                                      signed_heights(scene.content.heights), scene.content.cells);
    if (!terrain) return std::unexpected(terrain.error());

    const Lighting lighting = menu_scene_lighting(scene);
    const auto& log = HM_LOGGER(kMenuSceneLog);
    // Logged before the models are moved into the store. The first count takes in every placement,
    // the second only groups whose model loaded, so dropped meshes show as a difference in the
    // groups alone.
    HM_LOG(log, info, "menu scene {}: {} placed meshes in {} groups", number, scene.placed_meshes.size(), models.size());

    WorldView view = world_view_new(std::move(*terrain), menu_scene_camera(scene), lighting);
    ModelStore store;
    store.models = std::move(models);
    store.generation = 1;
    view.models = std::move(store);
    view.model_version = 1;
    view.scene_geometry = std::move(assets);
    return view;
}

}  // namespace hm::app
