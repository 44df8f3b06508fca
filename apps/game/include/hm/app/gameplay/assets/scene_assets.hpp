// The scene assets of a game or a menu scene, loaded once at load time: the
// town's models with their textures (two stages, each on the load jobs), the
// town view's descriptions, the water scene, the sound effects still to be
// decoded, and the decal rebuild overlapped with the sound decoding.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/gameplay/assets/jobs.hpp"
#include "hm/app/view/models.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/audio/effects.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

inline constexpr std::string_view kLoadingLog = "hollenmark::gameplay::loading";

// Loads the jobs' models, then every texture their materials name that the
// cache does not hold (each name once, in first-seen order), files the loaded
// textures in the cache (a failed one as null, not tried again) and resolves
// every asset's textures through it. One optional asset per job, in order.
std::vector<std::optional<ModelAsset>> collect_scene_asset_jobs(const formats::ResourceIndex& resources,
                                                                std::span<const ModelJob> jobs, TextureCache& cache,
                                                                JobThreads threads = default_job_threads());

// The town's models: one per model entry that loaded (an entry whose model
// failed gives none and the others keep their places), and the textures.
struct TownScene {
    std::vector<Model> models;
    TextureCache textures;
};
TownScene load_town_scene(const formats::ResourceIndex& resources, std::span<const ModelRequest> entries,
                          JobThreads threads = default_job_threads());

// The key of a companion resource of a template: the part before the first
// ':' (every '\' made '/') with the object name given.
std::string template_companion_key(std::string_view template_key, std::string_view object);

// The town view record: the citizen template's status icon (":statusicon")
// and citizen (":citizen") descriptions, the tool models of the citizen
// description's first list, the carried-thing bone of each citizen model
// variant, and an empty carried-goods map. Without a town: an empty record.
TownViewCache load_town_view(const formats::ResourceIndex& resources, const sim::SimState& sim);

// The water of a town or a scene as the renderer takes it.
struct WaterScene {
    formats::MaterialInstance first_material;
    formats::MaterialInstance second_material;
    formats::ImageBuffer first_water;   // the first material's "water" slot
    formats::ImageBuffer second_water;  // the second material's "water" slot
    formats::ImageBuffer highlight;     // the first material's "highlight" slot
    std::vector<formats::WaterVertex> vertices;
    std::vector<std::uint8_t> index_bytes;  // 16-bit indices, padded with zeros to a multiple of 4
    std::vector<std::array<std::uint32_t, 4>> list_1;
    std::vector<std::array<std::uint32_t, 4>> list_2;
    float mean_level = 0.0f;
    bool operator==(const WaterScene&) const = default;
};

// The mean of the points' heights (signed 8.8 at byte 4), in single
// precision in point order; 0 without points.
float mean_water_level(std::span<const formats::WaterVertex> points);

// The indices as little-endian bytes, padded with zero bytes to a multiple of 4.
std::vector<std::uint8_t> water_index_bytes(std::span<const std::uint16_t> indices);

// None without water points, when a material or one of the three images does
// not load, or (with a warning naming it) when an index lies at or beyond the
// number of points: such an index never reaches the renderer.
std::optional<WaterScene> load_town_scene_assets(const formats::ResourceIndex& resources,
                                                 const std::optional<std::string>& first_material,
                                                 const std::optional<std::string>& second_material,
                                                 std::span<const formats::WaterVertex> points,
                                                 std::span<const std::uint16_t> indices,
                                                 std::span<const std::array<std::uint32_t, 4>> list_1,
                                                 std::span<const std::array<std::uint32_t, 4>> list_2);

// The water as the renderer draws it: the points' bytes in order, the first
// list's segments as rivers and the second's as lakes (each four words: first
// index, first vertex, vertex count, index count), the two "water" images and
// the highlight, at the mean level.
SceneWater scene_water(const WaterScene& water);

// The names whose bank key ('/' made '\') the bank does not hold yet, in
// order and as given; duplicates stay.
std::vector<std::string> missing_effect_names(std::span<const std::string> names, const audio::EffectBank& bank);

// `main` on the calling thread while `side` runs on one scoped second thread;
// both are done when it returns. With fewer than two workers, or when the
// second thread cannot be started, `main` runs first and `side` after it, on
// this thread.
void run_beside(JobThreads threads, const std::function<void()>& main, const std::function<void()>& side);

// The decal rebuild on the calling thread while the effects of the names are
// decoded on one scoped second thread; both are done when it returns. With
// fewer than two workers, or when the second thread cannot be started, the
// decals are rebuilt first and the effects decoded after, on this thread.
audio::EffectBatch decals_and_sounds_in_parallel(const std::function<void()>& rebuild_decals,
                                                 const formats::ResourceIndex& resources,
                                                 std::span<const std::string> names,
                                                 JobThreads threads = default_job_threads());

}  // namespace hm::app
