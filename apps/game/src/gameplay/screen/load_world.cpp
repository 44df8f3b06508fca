// Loading a game's world.
#include "hm/app/gameplay/screen/load_world.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hm/app/audio/ambience.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/decals/decals.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/menu/terrain/terrain.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/citizen_animations.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app {

namespace {

constexpr std::size_t kSaveOptionWord = 5;

std::shared_ptr<spdlog::logger> loading_log() { return HM_LOGGER(kLoadingLog); }

constexpr std::string_view kSkyMesh = "Models/Sky/SkyMesh.rsc";

// A package without the dome leaves the world without a sky: the fog colour
// stays behind the scene.
void load_sky(WorldView& view, const formats::ResourceIndex& resources) {
    view.scene_geometry->sky = load_scene_asset(resources, kSkyMesh);
}

void put_water_into_view(WorldView& view, const std::optional<WaterScene>& water) {
    if (water) view.scene_geometry->water = scene_water(*water);
}

std::int32_t month_of(std::int64_t time_in_year) {
    const double seconds = static_cast<double>(time_in_year) / 1e6;
    const double month = std::floor(seconds / 3600.0 * 12.0);
    if (!(month >= 0.0)) return 0;
    return month >= 11.0 ? 11 : static_cast<std::int32_t>(month);
}

}  // namespace

Lighting initial_lighting(std::span<const LightingKey> keys, std::string_view resource) {
    if (keys.empty()) {
        const auto log = loading_log();
        HM_LOG(log, warn, "{} has no lighting keys; using a neutral light", resource);
        return Lighting{};
    }
    return blend_lighting(keys[0], keys[0], 0.0f);
}

std::optional<SavedCamera> saved_camera(const sim::LoadedSave& save) {
    if (!save.camera) return std::nullopt;
    const auto& c = *save.camera;
    return SavedCamera{c[7], c[8], c[10], c[11], c[12]};
}

OrbitCamera initial_camera(std::optional<std::pair<std::int32_t, std::int32_t>> reference_cell,
                           std::int32_t map_size, const std::optional<SavedCamera>& stored) {
    OrbitCamera camera;
    camera.heading = 0.0f;
    camera.pitch = -40.0f;
    camera.distance = 25.0f;
    if (reference_cell) {
        const float offset = static_cast<float>(map_size / 4) - 0.5f;
        camera.x = static_cast<float>(reference_cell->first) - offset;
        camera.y = static_cast<float>(reference_cell->second) - offset;
    }
    if (stored) {
        const SavedCamera& s = *stored;
        const bool usable = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.heading) &&
                            std::isfinite(s.pitch) && std::isfinite(s.distance) && s.distance > 0.0f;
        if (usable) {
            camera.x = s.x;
            camera.y = s.y;
            camera.heading = s.heading;
            camera.pitch = s.pitch;
            camera.distance = s.distance;
        } else {
            // A camera that starts at NaN stays NaN for the whole game.
            const auto log = loading_log();
            HM_LOG(log, warn, "the saved camera ({}, {}, {}, {}, {}) is unusable; using the town's view", s.x, s.y,
                          s.heading, s.pitch, s.distance);
        }
    }
    camera.zoom_goal = 0.0f;
    camera.tilt = 0.75f;
    camera.flag = 0;
    return camera;
}

std::string terrain_ready_line(std::string_view terrain, const sim::NewGameParams& params) {
    return fmt::format("{} terrain ready for {} ({}, {})", terrain, params.town_name, params.climate_name,
                       params.start_condition_name);
}

void apply_start_settings(sim::SimState& sim, const sim::LoadedSave* save, bool disasters,
                          std::span<const std::pair<std::int32_t, std::int32_t>> first_river) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> river[] = {{first_river.begin(), first_river.end()}};
    sim::apply_game_start_values(sim, save != nullptr ? std::optional(save->header[kSaveOptionWord]) : std::nullopt,
                                 disasters, river);
}

std::vector<std::optional<WeatherLayer>> load_weather_layers(const formats::ResourceIndex& resources,
                                                             std::span<const formats::ReferencePair> entries) {
    std::vector<std::optional<WeatherLayer>> layers(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].first) continue;
        auto bytes = formats::pkg_read_by_key(resources, sim::resource_path_default_suffix(*entries[i].first));
        if (!bytes) continue;
        auto weather = formats::parse_weather(*bytes);
        if (!weather) continue;
        layers[i] = WeatherLayer{std::move(*weather), static_cast<std::uint32_t>(i) + kWeatherSeedBase};
    }
    return layers;
}

std::vector<std::optional<WeatherView>> make_weather_views(const std::vector<std::optional<WeatherLayer>>& layers,
                                                           std::span<const formats::ReferencePair> entries) {
    std::vector<std::optional<WeatherView>> views(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i]) continue;
        const std::string_view name = i < entries.size() && entries[i].first ? *entries[i].first : std::string_view();
        views[i] = weather_view_new(layers[i]->weather, layers[i]->seed, name);
    }
    return views;
}

std::expected<sim::MapData, NewGameRefusal> settle_new_game(const formats::ResourceIndex& resources,
                                                            const sim::NewGameParams& params) {
    auto map = sim::map_generate(resources, params);
    if (!map) return std::unexpected(NewGameRefusal{fmt::format("the map: {}", map.error().to_string()), false});
    if (map->size < 2) return std::unexpected(NewGameRefusal{fmt::format("a map of size {}", map->size), false});
    const std::string condition = new_game_start_condition(params);
    const auto start = sim::new_town_start(resources, condition, map->size / 2, sim::map_height_field(*map));
    if (start) return std::move(*map);
    using Why = sim::NoNewTownStart::Why;
    if (start.error().why == Why::Missing)
        return std::unexpected(NewGameRefusal{fmt::format("{} is missing", condition), false});
    // Only the want of a start area depends on the map, and so on the seed.
    return std::unexpected(NewGameRefusal{start.error().text, start.error().why == Why::NoStartArea});
}

namespace {

// The map: the save's, the one the new-game dialog settled on, or one
// generated now from the start parameters.
std::expected<sim::MapData, std::string> world_map(GameScreen& screen, const formats::ResourceIndex& resources,
                                                   const sim::LoadedSave* save) {
    if (save != nullptr) {
        auto loaded = sim::map_load(resources, *save);
        if (!loaded) return std::unexpected(loaded.error().to_string());
        return std::move(*loaded);
    }
    if (screen.settled_map) return std::move(*std::exchange(screen.settled_map, std::nullopt));
    auto generated = sim::map_generate(resources, screen.start);
    if (!generated) return std::unexpected(generated.error().to_string());
    return std::move(*generated);
}

std::expected<TerrainScene, std::string> map_terrain(const formats::ResourceIndex& resources, const sim::MapData& map) {
    const std::uint64_t side = static_cast<std::uint64_t>(std::max(map.size, 0)) + 1;
    if (map.size <= 0 || map.heights.size() != side * side)
        return std::unexpected(fmt::format("the map holds {} heights for a size of {}", map.heights.size(), map.size));
    const std::string material = map.terrain_generator.string_2.empty() ? std::string(kDefaultTerrainMaterial)
                                                                         : map.terrain_generator.string_2;
    return build_menu_terrain(resources, material, static_cast<std::uint32_t>(map.size), map.heights, map.surface);
}

Lighting first_month_lighting(const sim::MapData& m) {
    const std::vector<LightingKey> keys(m.environment.months.begin(), m.environment.months.end());
    return initial_lighting(keys, "Environment/Environment.rsc:resource");
}

// The weather layers, their views and sounds, and the rivers; gives the
// weather resources the environment is set up with.
std::vector<std::optional<std::string>> take_weather_and_rivers(GameScreen& screen,
                                                                const formats::ResourceIndex& resources,
                                                                const sim::MapData& m) {
    screen.weather_sounds = m.environment.reference_pairs;
    screen.weather_layers = load_weather_layers(resources, screen.weather_sounds);
    screen.weather_views = make_weather_views(screen.weather_layers, screen.weather_sounds);
    std::vector<std::optional<std::string>> weathers;
    for (const formats::ReferencePair& pair : m.environment.reference_pairs) weathers.push_back(pair.first);
    screen.rivers = sim::map_river_lines(m);
    return weathers;
}

// The save's town, with the save's own generator, calendar, records and
// scheduler, which replace the screen's simulation.
std::optional<game::Town> town_from_save(GameScreen& screen, LoopContext& ctx) {
    auto loaded = sim::simulation_from_save(*ctx.resources, *screen.loaded_save, ctx.registry);
    if (!loaded) {
        const auto log = loading_log();
        HM_LOG(log, err, "{}: {}", screen.start.climate, loaded.error().to_string());
        return std::nullopt;
    }
    screen.sim = std::move(*loaded);
    if (!screen.sim.town) return std::nullopt;
    return std::move(screen.sim.town);
}

std::optional<game::Town> new_town(GameScreen& screen, LoopContext& ctx, const sim::MapData& m) {
    return sim::assemble_new_town(*ctx.resources, new_game_start_condition(screen.start), m.size / 2,
                                  *screen.sim.terrain, screen.sim.rng, screen.sim.scheduler,
                                  sim::production_new_town_rules(), ctx.registry);
}

std::optional<WaterScene> load_water(const formats::ResourceIndex& resources, const sim::MapData& m) {
    const sim::GeneratedMapRecord record = m.saved ? *m.saved : sim::make_generated_map_record(m);
    return load_town_scene_assets(resources, record.water_material_1, record.water_material_2, record.water_vertices,
                                  record.water_indices, record.water_list_1, record.water_list_2);
}

WorldView game_world_view(const formats::ResourceIndex& resources, TerrainScene terrain, const CameraState& camera,
                          const Lighting& lighting, const std::optional<WaterScene>& water) {
    WorldView view = world_view_new(std::move(terrain), camera, lighting);
    // A game's view keeps a decal list (empty until the rebuild fills it).
    view.scene_geometry.emplace();
    load_sky(view, resources);
    put_water_into_view(view, water);
    return view;
}

// The town into the simulation, and its models into the view.
void put_town_into_view(GameScreen& screen, const formats::ResourceIndex& resources, game::Town town, bool loaded,
                        WorldView& view, JobThreads threads) {
    // A new town is set as the tools' new town is: with the texts of its
    // professions (the probes, notices and scripts name a citizen's
    // profession by them) and its citizens' scheduler slots taken before
    // the regions'. A loaded town was set so when the save was read.
    if (!loaded)
        sim::set_town(screen.sim, std::move(town));
    else
        screen.sim.town = std::move(town);
    TownViewCache town_view = load_town_view(resources, screen.sim);
    load_model_resources(town_view, screen.sim, resources);
    const std::vector<ModelRequest> requests =
        town_models_shown() ? build_town_models(town_view, screen.sim, std::nullopt) : std::vector<ModelRequest>{};
    TownScene scene = load_town_scene(resources, requests, threads);
    ModelStore store;
    store.models = std::move(scene.models);
    store.textures = std::move(scene.textures);
    view.models = std::move(store);
    screen.town_view = std::move(town_view);
}

// A save keeps no slots for the map's regions, so a loaded town registers
// them again, and puts them where its record says they stood among the
// members of their bucket (after its own members when the record does not
// say): without them, or elsewhere, the bucket they share would be visited
// at another pace than in the game that was saved.
void register_map_regions(GameScreen& screen, const formats::ResourceIndex& resources, const sim::MapData& m,
                          bool loaded) {
    if (!screen.sim.town || !screen.map_regions.empty()) return;
    screen.map_regions =
        register_town_regions(resources, screen.sim.scheduler, m.size / 2, screen.start.start_condition);
    if (loaded && screen.loaded_save->continuity)
        sim::place_map_regions(screen.sim.scheduler, screen.map_regions, *screen.loaded_save->continuity);
}

// The town's ambience, the mood and the first music track; gives the sound
// effects they play.
std::vector<std::string> start_ambience_and_music(GameScreen& screen, LoopContext& ctx) {
    std::vector<std::string> sounds;
    if (screen.sim.town) sounds = ambience_effect_names(*ctx.resources, *screen.sim.town);
    screen.mood = hud_mood(hud_update(screen));
    const std::int32_t month = month_of(screen.sim.calendar.time);
    if (!screen.music) screen.music = load_music_tracks(*ctx.resources);
    if (auto track = music_first_track(*screen.music, ctx.audio, month, screen.mood)) sounds.push_back(*track);
    return sounds;
}

// The effects the bank does not hold yet, decoded beside the decal rebuild.
void rebuild_decals_and_load_effects(GameScreen& screen, LoopContext& ctx, std::span<const std::string> sounds,
                                     JobThreads threads) {
    const formats::ResourceIndex& resources = *ctx.resources;
    const std::vector<std::string> missing = missing_effect_names(sounds, ctx.audio.bank);
    audio::EffectBatch batch =
        decals_and_sounds_in_parallel([&] { rebuild_decals(screen, resources); }, resources, missing, threads);
    audio::audio_add_effects(ctx.audio.bank, std::move(batch));
}

// Everything that stands on the map: the light, weather, town, camera, water,
// view, regions, sounds and decals. Gives the weather resources.
std::vector<std::optional<std::string>> load_world_on_map(GameScreen& screen, LoopContext& ctx, const sim::MapData& m,
                                                          TerrainScene terrain, const sim::LoadedSave* save,
                                                          JobThreads threads) {
    const formats::ResourceIndex& resources = *ctx.resources;
    const Lighting lighting = first_month_lighting(m);
    std::vector<std::optional<std::string>> weathers = take_weather_and_rivers(screen, resources, m);
    // A new game's saves keep the generated map.
    if (save == nullptr) screen.generated_map = sim::make_generated_map_record(m);
    sim::set_map(screen.sim, m);
    const auto log = loading_log();
    HM_LOG(log, info, "{}", terrain_ready_line(m.terrain_generator.name, screen.start));

    std::optional<game::Town> town = save != nullptr ? town_from_save(screen, ctx) : new_town(screen, ctx, m);
    // A new town's citizens get their animation sets here (a loaded one
    // got them with its town): a citizen without a set takes no step.
    if (town && town->shared_characters.empty()) sim::install_citizen_animations(*town);
    const std::optional<std::pair<std::int32_t, std::int32_t>> reference =
        town ? std::optional(town->start_cell) : std::nullopt;
    const CameraState camera =
        initial_camera(reference, m.size, save != nullptr ? saved_camera(*save) : std::nullopt);
    WorldView view = game_world_view(resources, std::move(terrain), camera, lighting, load_water(resources, m));
    screen.road_decals = read_road_decals(resources);
    screen.decal_cache.clear();
    if (town) put_town_into_view(screen, resources, std::move(*town), save != nullptr, view, threads);
    register_map_regions(screen, resources, m, save != nullptr);
    apply_start_settings(screen.sim, save, screen.start.disasters, sim::map_river_points(m));
    const std::vector<std::string> sounds = start_ambience_and_music(screen, ctx);
    // The heights went into the simulation with the map.
    screen.world_view = std::move(view);
    rebuild_decals_and_load_effects(screen, ctx, sounds, threads);
    return weathers;
}

// The environment, also without a world. A loaded save's was set up with its town.
void load_environment(GameScreen& screen, const formats::ResourceIndex& resources,
                      const std::vector<std::optional<std::string>>& weathers, const sim::LoadedSave* save) {
    if (save != nullptr && screen.sim.environment) return;
    if (auto env = sim::simulation_state_load(screen.sim.environment, resources, screen.start, weathers, save); !env) {
        const auto log = loading_log();
        HM_LOG(log, err, "{}: {}", screen.start.climate, env.error().to_string());
    }
}

}  // namespace

void load_world(GameScreen& screen, LoopContext& ctx) { load_world(screen, ctx, default_job_threads()); }

void load_world(GameScreen& screen, LoopContext& ctx, JobThreads threads) {
    const formats::ResourceIndex& resources = *ctx.resources;
    const sim::LoadedSave* save = screen.loaded_save ? &screen.loaded_save->state : nullptr;
    screen.sim.resources = ctx.registry;
    const std::expected<sim::MapData, std::string> map = world_map(screen, resources, save);
    std::expected<TerrainScene, std::string> terrain =
        map ? map_terrain(resources, *map) : std::unexpected(std::string());
    std::vector<std::optional<std::string>> weathers;
    if (map && terrain) {
        weathers = load_world_on_map(screen, ctx, *map, std::move(*terrain), save, threads);
    } else {
        const auto log = loading_log();
        HM_LOG(log, err, "world generation failed: {}", map ? terrain.error() : map.error());
    }
    load_environment(screen, resources, weathers, save);
}

}  // namespace hm::app
