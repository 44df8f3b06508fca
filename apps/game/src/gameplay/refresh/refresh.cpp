// The view, sound and light refresh of the game frame.
#include "hm/app/gameplay/refresh/refresh.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/decals/decals.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/view/town_icons.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/profile.hpp"
#include "hm/core/unbuilt.hpp"
#include "hm/sim/frame/minimap.hpp"
#include "hm/terrain/mesh/mesh.hpp"

namespace hm::app {

namespace {

#define HM_REFRESH_STAND_IN(rule)              \
    do {                                       \
        static std::atomic<bool> seen_{false}; \
        core::note_unbuilt(seen_, rule);       \
    } while (false)

// stand-in until the particle view lands
void drive_particles(GameScreen&, const formats::ResourceIndex&) {
    HM_REFRESH_STAND_IN("the particle emitters of the town (drive_particles, collect_particle_sources)");
}
// stand-in until the particle view lands
void update_particle_instances(float) { HM_REFRESH_STAND_IN("moving the particles (update_particle_instances)"); }
// stand-in until the weather view lands
void update_weather_drops(const WeatherLayer&, float) {
    HM_REFRESH_STAND_IN("moving the weather drops (update_weather_drops, weather_draw_record)");
}
// stand-in until the model refresh lands
void refresh_town_models(GameScreen&, const formats::ResourceIndex&) {
    HM_REFRESH_STAND_IN("the model instances after a change (build_model_assets)");
}
// stand-in until the selection outline lands
void refresh_selection_marks(GameScreen&, const formats::ResourceIndex&) {
    HM_REFRESH_STAND_IN("the selection marks of the world view (build_selection_marks)");
}
// stand-in until the ambience lands
void refresh_ambience(GameScreen&, LoopContext&) {
    HM_REFRESH_STAND_IN("the map and entity ambience (ambience_new, move_entity_ambience, ambience_set_emitter)");
}

float unpack(std::uint32_t packed, int shift) { return static_cast<float>((packed >> shift) & 0xFFu) / 255.0f; }

gfx::Vec3 unpack_rgb(std::uint32_t packed) { return {unpack(packed, 16), unpack(packed, 8), unpack(packed, 0)}; }

float toward(float v, float w, float t) { return v * (1.0f - t) + w * t; }

gfx::Vec3 toward(gfx::Vec3 v, gfx::Vec3 w, float t) {
    return {toward(v.x, w.x, t), toward(v.y, w.y, t), toward(v.z, w.z, t)};
}

// The box of a weather layer: the side of the cube its drops start in.
float weather_box(const formats::Weather& w) { return w.volume[1]; }

void advance_weather_layer(const WeatherLayer& layer, float game_dt) {
    const float box = weather_box(layer.weather);
    if (!(box > 0.0f) || !std::isfinite(box)) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            const auto log = core::logger(kRefreshLog);
            if (log->should_log(spdlog::level::warn))
                log->warn("a weather layer with a box of {} is not moved", box);
        }
        return;
    }
    update_weather_drops(layer, game_dt);
}

std::optional<WeatherLight> town_weather_light(const GameScreen& screen) {
    if (!screen.sim.environment) return std::nullopt;
    const game::Environment& env = *screen.sim.environment;
    WeatherLight light;
    for (std::size_t i = 0; i < 2 && i < screen.weather_layers.size(); ++i) {
        if (!screen.weather_layers[i] || !env.effects[i]) continue;
        light.layers.push_back({weather_tint(screen.weather_layers[i]->weather), env.effects[i]->intensity});
    }
    light.values = env.season;
    return light;
}

}  // namespace

float refresh_game_dt(float dt, std::uint32_t steps_run) { return dt * static_cast<float>(steps_run); }

std::int32_t calendar_month(std::int64_t time_in_year_us) {
    // In single precision, as the HUD and the music count it.
    const auto seconds = static_cast<float>(static_cast<double>(time_in_year_us) / 1e6);
    const float month = std::floor(seconds / 3600.0f * 12.0f);
    if (!(month >= 0.0f)) return 0;
    return month >= 11.0f ? 11 : static_cast<std::int32_t>(month);
}

WeatherTint weather_tint(const formats::Weather& weather) {
    return WeatherTint{{weather.word_1, weather.word_2, weather.word_3},
                       {weather.values[0], weather.values[1], weather.values[2]}};
}

void tint_lighting(Lighting& lighting, const WeatherTint& layer, float intensity) {
    const float t = std::isnan(intensity) ? 0.0f : std::clamp(intensity, 0.0f, 1.0f);
    lighting.ambient_colour = toward(lighting.ambient_colour, unpack_rgb(layer.colours[1]), t);
    lighting.light_colour = toward(lighting.light_colour, unpack_rgb(layer.colours[0]), t);
    lighting.fog_colour = toward(lighting.fog_colour, unpack_rgb(layer.colours[2]), t);
    lighting.fog_start = toward(lighting.fog_start, layer.fog[2], t);
    lighting.fog_end = toward(lighting.fog_end, layer.fog[0], t);
    lighting.fog_max = toward(lighting.fog_max, layer.fog[1], t);
}

std::optional<Lighting> month_lighting(std::span<const LightingKey> keys, std::int64_t time_in_year_us) {
    const std::int32_t month = calendar_month(time_in_year_us);
    if (keys.size() <= static_cast<std::size_t>(month)) return std::nullopt;
    const double seconds = static_cast<double>(time_in_year_us) / 1e6;
    const auto t = static_cast<float>((seconds - static_cast<double>(month) * 300.0) / 300.0);
    const std::size_t next = static_cast<std::size_t>(month) + 1 == keys.size() ? 0 : static_cast<std::size_t>(month) + 1;
    return blend_lighting(keys[static_cast<std::size_t>(month)], keys[next], t);
}

std::optional<Lighting> refresh_lighting_of(std::span<const LightingKey> keys, std::int64_t time_in_year_us,
                                            const std::optional<WeatherLight>& weather, bool show_weather) {
    auto lighting = month_lighting(keys, time_in_year_us);
    if (!lighting || !weather) return lighting;
    if (show_weather)
        for (const WeatherLight::Layer& layer : weather->layers) tint_lighting(*lighting, layer.tint, layer.intensity);
    lighting->season = weather->values;
    return lighting;
}

std::vector<std::string> town_sprite_names(const std::optional<std::string>& own, const sim::SimState& sim) {
    std::vector<std::string> names;
    if (own) names.push_back(*own);
    if (sim.town)
        for (const game::SiteTemplate& st : sim.town->site_templates)
            if (st.status_icon && st.status_icon->sheet) names.push_back(*st.status_icon->sheet);
    std::stable_sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<StatusIconSheet> load_sprite_sheet_texture(const formats::ResourceIndex&, std::string_view) {
    HM_REFRESH_STAND_IN("the sprite sheets of the status icons (load_sprite_sheet_texture)");
    return std::nullopt;
}

void load_missing_sprite_sheets(std::map<std::string, StatusIconSheet>& sheets, std::span<const std::string> names,
                                const SpriteSheetLoader& load, std::set<std::string>& failed) {
    for (const std::string& name : names) {
        if (sheets.contains(name)) continue;
        if (auto sheet = load(name)) {
            sheets.emplace(name, std::move(*sheet));
            failed.erase(name);
            continue;
        }
        if (failed.insert(name).second) {
            const auto log = core::logger(kRefreshLog);
            if (log->should_log(spdlog::level::warn))
                log->warn("sprite sheet {} did not load; trying again each update", name);
        }
    }
}

ListenerTimes listener_times(float dt, std::uint32_t steps_per_update) {
    const auto micros = [](double seconds) -> std::int64_t {
        const double us = seconds / 1e-6;
        return std::isnan(us) ? 0 : core::sat_f64_to_i64(us);
    };
    return ListenerTimes{micros(static_cast<double>(dt)),
                         micros(static_cast<double>(dt) * static_cast<double>(steps_per_update) * 6.0)};
}

void play_step_sounds(std::vector<StepSound>& sounds, const StepSoundPlayer& play) {
    std::vector<StepSound> taken = std::exchange(sounds, {});
    for (StepSound& s : taken) {
        std::replace(s.name.begin(), s.name.end(), '\\', '/');
        (void)play(s.name, s.x, s.z);
    }
}

bool wrap_weather_coordinate(float& position, float& previous, float box) {
    if (!(box > 0.0f) || !std::isfinite(box)) return false;
    const float half = box * 0.5f;
    if (position >= -half && position <= half) return true;
    if (!std::isfinite(position)) {
        // A position that cannot be wrapped starts again at the centre.
        position = 0.0f;
        previous = 0.0f;
        return true;
    }
    // One step however far the particle went: its offset within the box,
    // shifted into [−box/2, box/2).
    float wrapped = std::fmod(position + half, box);
    if (wrapped < 0.0f) wrapped += box;
    wrapped -= half;
    previous += wrapped - position;
    position = wrapped;
    return true;
}

void rebuild_terrain_mesh(WorldView& view) {
    TerrainScene& t = view.terrain;
    const terrain::HeightField field{t.heights, t.size + 1};
    terrain::TerrainMesh mesh = terrain::build_terrain_mesh(field, t.size);
    t.vertices = std::move(mesh.vertices);
    t.indices = std::move(mesh.indices);
    t.chunk_grid = mesh.chunks;
    ++t.version;
}

void refresh_terrain_after_step(GameScreen& screen) {
    if (!screen.world_view || !screen.sim.terrain) return;
    screen.world_view->terrain.heights = screen.sim.terrain->heights;
    rebuild_terrain_mesh(*screen.world_view);
}

void refresh_views(GameScreen& screen, LoopContext& ctx, float dt, std::uint32_t steps_run, bool changed, bool blocked) {
    const formats::ResourceIndex& resources = *ctx.resources;
    const float game_dt = refresh_game_dt(dt, steps_run);
    {
        core::ProfileScope span("refresh_decals");
        rebuild_decals(screen, resources);
    }
    if (screen.sim.town && screen.world_view) {
        core::ProfileScope span("refresh_particles");
        drive_particles(screen, resources);
        if (game_dt > 0.0f) update_particle_instances(game_dt);
    }
    if (screen.world_view && screen.sim.environment) {
        core::ProfileScope span("refresh_weather");
        screen.world_view->weather_draws.clear();
        if (ctx.options.game.show_weather) {
            const game::Environment& env = *screen.sim.environment;
            for (std::size_t i = 0; i < 2 && i < screen.weather_layers.size(); ++i) {
                if (!screen.weather_layers[i] || !env.effects[i] || !(env.effects[i]->intensity > 0.0f)) continue;
                if (game_dt > 0.0f) advance_weather_layer(*screen.weather_layers[i], game_dt);
            }
        }
    }
    if (!blocked && screen.world_view && screen.sim.town && changed && screen.world_view->models) {
        core::ProfileScope span("refresh_models");
        refresh_town_models(screen, resources);
    }
}

void refresh_marks_and_sprites(GameScreen& screen, LoopContext& ctx, bool changed) {
    if (!screen.sim.town || !screen.world_view) return;
    WorldView& view = *screen.world_view;
    refresh_selection_marks(screen, *ctx.resources);
    if (screen.town_view) view.status_icons = build_town_icons(*screen.town_view, screen.sim);
    if (!view.minimap_source || changed) {
        MinimapSource m;
        m.version = view.minimap_source ? view.minimap_source->version + 1 : 1;
        m.size = static_cast<std::uint32_t>(screen.sim.town->town_map.width);
        m.pixels = sim::minimap_render(screen.sim);
        view.minimap_source = std::move(m);
    }
    std::optional<std::string> own;
    if (screen.town_view && screen.town_view->citizen_icons) own = screen.town_view->citizen_icons->sheet;
    const std::vector<std::string> names = town_sprite_names(own, screen.sim);
    const formats::ResourceIndex& resources = *ctx.resources;
    load_missing_sprite_sheets(
        view.status_icon_images, names, [&](std::string_view n) { return load_sprite_sheet_texture(resources, n); },
        screen.sprite_sheet_failures);
}

void refresh_audio(GameScreen& screen, LoopContext& ctx, float dt) {
    const formats::ResourceIndex& resources = *ctx.resources;
    AudioSystem& audio = ctx.audio;
    const std::int32_t month = calendar_month(screen.sim.calendar.time);
    if (!screen.music) screen.music = load_music_tracks(resources);
    music_update(*screen.music, audio, resources, month, screen.mood);
    if (screen.sim.town) refresh_ambience(screen, ctx);
    play_step_sounds(screen.step_sounds, [&](std::string_view name, float x, float z) {
        const audio::SoundRef sound = audio::audio_find_sound(audio.bank, resources, name);
        if (!sound) return false;
        (void)audio::audio_emit_at(audio.scene, sound, static_cast<audio::SoundCategory>(kStepSoundCategory), 0, x, z,
                                   0.0f);
        return true;
    });
    if (!screen.world_view || audio.sink == nullptr) return;
    const auto* orbit = std::get_if<OrbitCamera>(&screen.world_view->camera);
    if (orbit == nullptr) return;  // the raised-target camera keeps the listener where it was
    const std::uint32_t steps = kStepsPerSpeed[std::min<std::size_t>(screen.speed_index, kStepsPerSpeed.size() - 1)];
    const ListenerTimes times = listener_times(dt, steps);
    audio::audio_scene_update(audio.scene, *audio.sink, times.dt_us, times.gap_us, audio.rng, orbit->x, orbit->y, 0.0f,
                              orbit->distance);
}

void refresh_lighting(GameScreen& screen, LoopContext& ctx) {
    if (!screen.world_view) return;
    const std::optional<WeatherLight> weather = town_weather_light(screen);
    if (auto lighting = refresh_lighting_of(screen.sim.environment_entries, screen.sim.calendar.time, weather,
                                            ctx.options.game.show_weather))
        screen.world_view->lighting = *lighting;
}

}  // namespace hm::app
