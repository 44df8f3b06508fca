// The scene assets of a load: models, textures, town view, water, sounds.
#include "hm/app/gameplay/assets/scene_assets.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/gfx/scene_asset_loading.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/economy/citizen.hpp"
#include "hm/formats/ui_assets/status_icon.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {

namespace {

// The names a loaded asset asks the cache for, in the order the resolution
// asks: the meshes' occlusion maps, then each part's diffuse, snow, damage.
void asset_texture_names(const ModelAsset& asset, std::vector<std::string>& out) {
    // Repeated names are kept here; collect_scene_asset_jobs removes them.
    for (const auto& name : asset.ao_names)
        if (name) out.push_back(*name);
    for (const PartTextureNames& part : asset.texture_names) {
        // The loop variable points to an optional: one star tests it, two reach the string.
        for (const auto* name : {&part.diffuse, &part.snow, &part.damage})
            if (*name) out.push_back(**name);
    }
}

// No name, a failed read and a failed parse look the same to the caller, which then goes without
// water.
std::optional<formats::MaterialInstance> load_material(const formats::ResourceIndex& resources,
                                                       const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto bytes = formats::pkg_read_by_key(resources, resource_key_of_name(*name));
    if (!bytes) return std::nullopt;
    auto material = formats::parse_material_instance(*bytes);
    if (!material) return std::nullopt;
    return std::move(*material);
}

// Returns a copy of the shared image, so the water scene owns its pixels.
std::optional<formats::ImageBuffer> load_slot_image(const formats::ResourceIndex& resources,
                                                    const formats::MaterialInstance& material, std::string_view slot) {
    const SharedImage image = load_image_by_name(resources, formats::find_named_reference(material.textures, slot));
    if (!image) return std::nullopt;
    return *image;
}

}  // namespace

// Works in three steps: load the models, load each texture they name once, then attach the
// textures from the cache. Textures already in the cache from an earlier call are not read again.
std::vector<std::optional<ModelAsset>> collect_scene_asset_jobs(const formats::ResourceIndex& resources,
                                                                std::span<const ModelJob> jobs, TextureCache& cache,
                                                                JobThreads threads) {
    auto assets = load_model_jobs(jobs, resources, threads);
    std::vector<std::string> pending;
    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    for (const auto& asset : assets) {
        // A model that failed to load keeps its empty place, so that results still match the jobs
        // by index.
        if (!asset) continue;
        names.clear();
        asset_texture_names(*asset, names);
        for (std::string& name : names) {
            // The cache knows the textures of earlier calls, seen those already queued in this
            // one. Two models that share a texture therefore queue it once.
            if (cache.contains(name) || seen.contains(name)) continue;
            // The set must copy the name before the next line moves it away.
            seen.insert(name);
            pending.push_back(std::move(name));
        }
    }
    // More workers than images would be idle: 3 images and 8 workers give 3. With one image or
    // none, the calling thread loads them itself.
    const std::size_t workers = std::min(pending.size(), threads.workers);
    std::vector<SharedImage> images = workers > 1
                                          ? collect_scene_assets(par_map_scene_assets(pending, resources, workers))
                                          : load_images_shared(pending, resources);
    // images[i] belongs to pending[i], so both ways of loading must return results in the order of
    // the names.
    for (std::size_t i = 0; i < pending.size(); ++i) cache.emplace(std::move(pending[i]), std::move(images[i]));
    // Every name is in the cache now, so the resolution reads nothing more.
    return attach_scene_asset_textures(std::move(assets), resources, cache);
}

TownScene load_town_scene(const formats::ResourceIndex& resources, std::span<const ModelRequest> entries,
                          JobThreads threads) {
    std::vector<ModelJob> jobs;
    jobs.reserve(entries.size());
    for (const ModelRequest& entry : entries) jobs.push_back(model_job_of(entry));
    TownScene scene;
    // The scene's own texture map serves as the cache, so the textures stay with the scene after
    // loading.
    auto assets = collect_scene_asset_jobs(resources, jobs, scene.textures, threads);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entry and asset share an index here, but models that cannot be made are left out, so
        // positions in scene.models need not match the entries.
        if (auto model = model_from_asset(entries[i], std::move(assets[i]))) scene.models.push_back(std::move(*model));
    }
    return scene;
}

// Swaps the object after the colon for another in the same resource file: "a/b.rsc:template" with
// "citizen" gives "a/b.rsc:citizen". Without a colon the whole key is taken as the file part.
std::string template_companion_key(std::string_view template_key, std::string_view object) {
    std::string key = core::slashed_name(template_key.substr(0, template_key.find(':')));
    key += ':';
    key += object;
    return key;
}

// Each part is filled on its own, so a missing icon, citizen description or mesh leaves that part
// at its default and the rest still loads. Without a town the result is empty.
TownViewCache load_town_view(const formats::ResourceIndex& resources, const sim::SimState& sim) {
    TownViewCache view;
    if (!sim.town) return view;
    const game::Town& town = *sim.town;
    if (auto bytes = formats::pkg_read_by_key(resources, template_companion_key(town.citizen_template, "statusicon"))) {
        if (auto icon = formats::parse_status_icon_description(*bytes)) {
            view.citizen_icons = CitizenIconDescription{icon->sheet.value_or(""), icon->size,
                                                        icon->fixed_screen_size ? 1 : 0};
        }
    }
    // The status icon records of these packages name no meshes, so the two
    // icon heights keep their 0.0 (what a missing mesh gives).
    if (auto bytes = formats::pkg_read_by_key(resources, template_companion_key(town.citizen_template, "citizen"))) {
        if (auto citizen = formats::parse_citizen_description(*bytes)) view.tool_models = citizen->reference_list;
    }
    if (town.citizen_model) {
        for (const auto& variant : town.citizen_model->variants) {
            // The attachment is added before the checks, so attachments[i] stays matched to
            // variants[i] even when the variant has no usable mesh. Only the first model of a
            // variant is looked at.
            Attachment& a = view.attachments.emplace_back();
            if (variant.models.empty() || !variant.models[0]) continue;
            auto bytes = formats::pkg_read_by_key(resources, resource_key_of_name(*variant.models[0]));
            if (!bytes) continue;
            auto mesh = formats::parse_graphics_mesh(*bytes);
            if (mesh) a = attachment_of_mesh(*mesh);
        }
    }
    return view;
}

// Averages the height of the points, in world units after the division by 256.
float mean_water_level(std::span<const formats::WaterVertex> points) {
    if (points.empty()) return 0.0f;
    float sum = 0.0f;
    for (const auto& p : points) {
        // Bytes 4 and 5 hold the height as a signed 16-bit number, low byte first. The bytes 0x80
        // and 0x01 make 384, which is 1.5; 0x00 and 0xFF make -256, which is -1.0. Without the
        // signed cast, levels below zero would come out as large positive ones.
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[4] | (p[5] << 8)));
        sum += static_cast<float>(raw) / 256.0f;
    }
    return sum / static_cast<float>(points.size());
}

// Writes each index low byte first, whatever the machine's byte order, and pads with zeros to a
// multiple of four bytes. Three indices take 6 bytes and become 8, so the byte length must not be
// used to count indices.
std::vector<std::uint8_t> water_index_bytes(std::span<const std::uint16_t> indices) {
    std::vector<std::uint8_t> out;
    // The two extra bytes are the most the padding can need, since the data length is even.
    out.reserve(indices.size() * 2 + 2);
    for (const std::uint16_t i : indices) {
        out.push_back(static_cast<std::uint8_t>(i & 0xFF));
        out.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

// Either everything needed is there or no water is returned; there is no partly filled scene.
std::optional<WaterScene> load_town_scene_assets(const formats::ResourceIndex& resources,
                                                 const std::optional<std::string>& first_material,
                                                 const std::optional<std::string>& second_material,
                                                 std::span<const formats::WaterVertex> points,
                                                 std::span<const std::uint16_t> indices,
                                                 std::span<const std::array<std::uint32_t, 4>> list_1,
                                                 std::span<const std::array<std::uint32_t, 4>> list_2) {
    if (points.empty()) return std::nullopt;
    // Indices come from a save or a map: one past the points would make the
    // renderer read beyond its vertex buffer.
    const auto bad = std::find_if(indices.begin(), indices.end(), [&](std::uint16_t i) { return i >= points.size(); });
    // A single bad index rejects all the water. With 4 points the valid indices are 0 to 3, so a 4
    // is already refused. The log names the first one found and its position.
    if (bad != indices.end()) {
        const auto& log = HM_LOGGER(kLoadingLog);
        HM_LOG(log, warn, "water index {} at position {} lies beyond the {} water points; no water is drawn", *bad,
                      bad - indices.begin(), points.size());
        return std::nullopt;
    }
    auto first = load_material(resources, first_material);
    if (!first) return std::nullopt;
    auto second = load_material(resources, second_material);
    if (!second) return std::nullopt;
    auto first_water = load_slot_image(resources, *first, "water");
    if (!first_water) return std::nullopt;
    auto second_water = load_slot_image(resources, *second, "water");
    if (!second_water) return std::nullopt;
    // The highlight is looked up in the first material only; the second supplies just its water
    // image.
    auto highlight = load_slot_image(resources, *first, "highlight");
    if (!highlight) return std::nullopt;
    // Filled only after the last check, because the materials and images are moved in and were
    // still needed above.
    WaterScene scene;
    scene.mean_level = mean_water_level(points);
    scene.index_bytes = water_index_bytes(indices);
    scene.vertices.assign(points.begin(), points.end());
    scene.list_1.assign(list_1.begin(), list_1.end());
    scene.list_2.assign(list_2.begin(), list_2.end());
    scene.first_material = std::move(*first);
    scene.second_material = std::move(*second);
    scene.first_water = std::move(*first_water);
    scene.second_water = std::move(*second_water);
    scene.highlight = std::move(*highlight);
    return scene;
}

// Converts the loaded water to the form for drawing. It copies, so the WaterScene stays usable
// afterwards.
SceneWater scene_water(const WaterScene& water) {
    SceneWater out;
    out.vertex_bytes.reserve(water.vertices.size() * kWaterVertexBytes);
    for (const formats::WaterVertex& v : water.vertices) out.vertex_bytes.insert(out.vertex_bytes.end(), v.begin(), v.end());
    out.index_bytes = water.index_bytes;
    // The four numbers of a segment are stored unsigned but read as signed with the same bits, so
    // 0xFFFFFFFF becomes -1.
    const auto segments = [](const std::vector<std::array<std::uint32_t, 4>>& list) {
        std::vector<WaterSegment> segments;
        segments.reserve(list.size());
        for (const auto& s : list)
            segments.push_back({std::bit_cast<std::int32_t>(s[0]), std::bit_cast<std::int32_t>(s[1]),
                                std::bit_cast<std::int32_t>(s[2]), std::bit_cast<std::int32_t>(s[3])});
        return segments;
    };
    // This is where the neutral names end: list_1 holds the rivers and list_2 the lakes, and
    // swapping them would not be caught by the types.
    out.rivers = segments(water.list_1);
    out.lakes = segments(water.list_2);
    // The images go into shared, constant buffers, separate from those of the WaterScene.
    out.first_image = std::make_shared<const formats::ImageBuffer>(water.first_water);
    out.second_image = std::make_shared<const formats::ImageBuffer>(water.second_water);
    out.highlight_cube = std::make_shared<const formats::ImageBuffer>(water.highlight);
    out.height = water.mean_level;
    return out;
}

// Keeps the order of the names, and a name given twice is reported twice.
std::vector<std::string> missing_effect_names(std::span<const std::string> names, const audio::EffectBank& bank) {
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (audio::audio_sound_missing(bank, name)) out.push_back(name);
    return out;
}

// Runs both functions and returns when both are done, with main on the calling thread. They may
// overlap, so they must not write to the same data. An exception that escapes side on its own
// thread ends the program, so side has to handle its own errors.
void run_beside(JobThreads threads, const std::function<void()>& main, const std::function<void()>& side) {
    std::optional<std::jthread> second;
    if (threads.workers >= 2 && threads.startable >= 1) {
        try {
            // If the system refuses a new thread, the constructor throws and second stays empty,
            // which sends side down the serial path below.
            second.emplace(side);
        } catch (const std::system_error&) {
            // Refused: both run here, `main` first.
        }
    }
    // If this throws while the second thread runs, the jthread's destructor still joins it, so
    // what side refers to outlives it.
    main();
    if (second) {
        // The wait must come before returning: the caller reads what side wrote, and the join
        // makes those writes visible.
        second.reset();  // joins
        return;
    }
    // Reached only when no thread was started, so side does not run twice.
    side();
}

// The decal rebuild stays on the calling thread while the sounds are decoded beside it. The
// rebuild must therefore not touch the resources in a way that disturbs reading them.
audio::EffectBatch decals_and_sounds_in_parallel(const std::function<void()>& rebuild_decals,
                                                 const formats::ResourceIndex& resources,
                                                 std::span<const std::string> names, JobThreads threads) {
    // The views point into the caller's strings, which stay valid because this function does not
    // return before the decoding ends.
    const std::vector<std::string_view> views(names.begin(), names.end());
    audio::EffectBatch batch;
    // The sound thread decodes with the workers that the calling thread's
    // decal rebuild leaves free.
    const std::size_t sound_threads = threads.workers >= 2 ? threads.workers - 1 : 1;
    // An empty rebuild_decals is allowed and skipped. The batch is written by the second function
    // only and read after run_beside returns, so it needs no lock.
    run_beside(
        threads, [&] { if (rebuild_decals) rebuild_decals(); },
        [&] { batch = audio::audio_build_effect_bank(resources, views, sound_threads); });
    return batch;
}

}  // namespace hm::app
