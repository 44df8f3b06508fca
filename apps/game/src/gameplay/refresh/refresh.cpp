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
#include "hm/app/gfx/highlight.hpp"
#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/app/view/particles.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/app/view/town_icons.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/app/view/weather.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/profile.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/texture/texture.hpp"
#include "hm/formats/ui_assets/sprite_sheet.hpp"
#include "hm/sim/frame/minimap.hpp"
#include "hm/terrain/mesh/mesh.hpp"

namespace hm::app {

namespace {

// The particle view advances from its own generator, which the refresh has seeded.
void advance_particle_view(ParticleView& view, core::Mt19937&, float dt) { update_particle_instances(view, dt); }

// Takes the byte that starts at bit `shift` and scales it so that 255 becomes 1.0; a byte of 0x80
// gives 128 / 255, about 0.502.
float unpack(std::uint32_t packed, int shift) { return static_cast<float>((packed >> shift) & 0xFFu) / 255.0f; }

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is ignored.
// 0x00FF8000 gives about {1.0, 0.502, 0.0}.
gfx::Vec3 unpack_rgb(std::uint32_t packed) { return {unpack(packed, 16), unpack(packed, 8), unpack(packed, 0)}; }

// A weighted sum of both ends: t = 0 gives v and t = 1 gives w. t is not limited here, so the
// caller keeps it within 0 to 1, as tint_lighting does.
float toward(float v, float w, float t) { return v * (1.0f - t) + w * t; }

gfx::Vec3 toward(gfx::Vec3 v, gfx::Vec3 w, float t) {
    return {toward(v.x, w.x, t), toward(v.y, w.y, t), toward(v.z, w.z, t)};
}

// The images of an ImageBuffer's first level as RGBA; none when it cannot be converted.
std::optional<DecodedImage> decoded_image(const std::optional<formats::ImageBuffer>& image) {
    // An image without levels is turned away here because the conversion reads levels[0].
    if (!image || image->levels.empty()) return std::nullopt;
    auto pixels = formats::texture_to_rgba(static_cast<std::uint8_t>(image->format), image->width, image->height,
                                           image->levels[0]);
    if (!pixels) return std::nullopt;
    // The conversion gets the stored size, but the result reports at least 1 by 1, so users of it
    // never meet a zero dimension.
    return DecodedImage{std::move(*pixels), std::max(image->width, 1u), std::max(image->height, 1u)};
}

// Gives the reference of the first parameter that has both this name and a reference. An entry of
// the right name without a reference is passed over and the search goes on.
std::optional<std::string> material_parameter(const SceneMaterial& material, std::string_view name) {
    for (const formats::NamedReference& p : material.parameters)
        if (p.name == name && p.reference) return p.reference;
    return std::nullopt;
}

// The town's heights as a grid of map size + 1 vertices a side; a flat one
// in `flat` when the town has none.
const terrain::HeightField& town_heights(const sim::SimState& sim, terrain::HeightField& flat) {
    // The result refers either to the simulation's own terrain or to `flat`, so the caller must
    // keep both alive while it uses the heights.
    if (sim.terrain) return *sim.terrain;
    const auto size = static_cast<std::uint32_t>(sim.town ? std::max(sim.town->town_map.side(), 0) : 0);
    // A map side of 4 gives 5 x 5 = 25 zero heights. A missing town or a negative side counts as 0
    // and still gives one vertex, so the grid is not empty.
    flat = terrain::HeightField{std::vector<std::int16_t>(static_cast<std::size_t>(size + 1) * (size + 1), 0), size + 1};
    return flat;
}

// Pairs each weather description on the screen with the environment effect of the same index, for
// the first two slots at most. A slot that lacks either half is skipped. Intensities are passed on
// as they are; tint_lighting limits them.
std::optional<WeatherLight> town_weather_light(const GameScreen& screen) {
    if (!screen.sim.environment) return std::nullopt;
    const game::Environment& env = *screen.sim.environment;
    WeatherLight light;
    for (std::size_t i = 0; i < 2 && i < screen.weather_layers.size(); ++i) {
        if (!screen.weather_layers[i] || !env.effects[i]) continue;
        light.layers.push_back({weather_tint(screen.weather_layers[i]->weather), env.effects[i]->intensity});
    }
    // Filled in even when no layer was added, because refresh_lighting_of writes these values to
    // the lighting whatever the layers are.
    light.values = env.season;
    return light;
}

}  // namespace

// The step length times the steps run in this update: 0.05 s and 3 steps give 0.15 s. With no
// steps the result is 0, which is how particles and weather drops stand still while they go on
// being drawn.
float refresh_game_dt(float dt, std::uint32_t steps_run) { return dt * static_cast<float>(steps_run); }

// A year lasts 3600 seconds and a month 300, and the result is an index from 0 to 11. 750 s gives
// 750 / 3600 * 12 = 2.5, so month 2.
std::int32_t calendar_month(std::int64_t time_in_year_us) {
    // In single precision, as the HUD and the music count it.
    const auto seconds = static_cast<float>(static_cast<double>(time_in_year_us) / 1e6);
    const float month = std::floor(seconds / 3600.0f * 12.0f);
    // A negative time counts as month 0.
    if (!(month >= 0.0f)) return 0;
    // A time at or past the end of the year stays in month 11 instead of giving a twelfth index.
    return month >= 11.0f ? 11 : static_cast<std::int32_t>(month);
}

// The order matters to tint_lighting: the colours are light, ambient and fog, and the fog values
// are end, maximum and start.
WeatherTint weather_tint(const formats::Weather& weather) {
    return WeatherTint{{weather.word_1, weather.word_2, weather.word_3},
                       {weather.values[0], weather.values[1], weather.values[2]}};
}

// Moves the colours and fog values of the lighting towards the layer's by the intensity. Zero
// leaves the lighting as it was and one replaces these values entirely; the season is not touched.
void tint_lighting(Lighting& lighting, const WeatherTint& layer, float intensity) {
    // NaN is caught first because std::clamp would let it through, and every blended value would
    // then become NaN.
    const float t = std::isnan(intensity) ? 0.0f : std::clamp(intensity, 0.0f, 1.0f);
    lighting.ambient_colour = toward(lighting.ambient_colour, unpack_rgb(layer.colours[1]), t);
    lighting.light_colour = toward(lighting.light_colour, unpack_rgb(layer.colours[0]), t);
    lighting.fog_colour = toward(lighting.fog_colour, unpack_rgb(layer.colours[2]), t);
    // The fog indices do not follow the order of the fields: start is 2, end is 0 and maximum is
    // 1.
    lighting.fog_start = toward(lighting.fog_start, layer.fog[2], t);
    lighting.fog_end = toward(lighting.fog_end, layer.fog[0], t);
    lighting.fog_max = toward(lighting.fog_max, layer.fog[1], t);
}

// Blends the key of the current month with the next one by how far the month has run. There is no
// result when the list has no key for the month, so a list of 12 covers the whole year.
std::optional<Lighting> month_lighting(std::span<const LightingKey> keys, std::int64_t time_in_year_us) {
    const std::int32_t month = calendar_month(time_in_year_us);
    if (keys.size() <= static_cast<std::size_t>(month)) return std::nullopt;
    const double seconds = static_cast<double>(time_in_year_us) / 1e6;
    // At 750 s in month 2 this is (750 - 600) / 300 = 0.5, halfway from key 2 to key 3.
    const auto t = static_cast<float>((seconds - static_cast<double>(month) * 300.0) / 300.0);
    // The last key blends into the first, so with 12 keys month 11 runs smoothly into month 0 of
    // the next year. A list of one key blends with itself.
    const std::size_t next = static_cast<std::size_t>(month) + 1 == keys.size() ? 0 : static_cast<std::size_t>(month) + 1;
    return blend_lighting(keys[static_cast<std::size_t>(month)], keys[next], t);
}

std::optional<Lighting> refresh_lighting_of(std::span<const LightingKey> keys, std::int64_t time_in_year_us,
                                            const std::optional<WeatherLight>& weather, bool show_weather) {
    auto lighting = month_lighting(keys, time_in_year_us);
    if (!lighting || !weather) return lighting;
    // The layers are applied in turn, each to the result of the one before, so their order counts:
    // if both have full intensity, the second one's colours are what remains.
    if (show_weather)
        for (const WeatherLight::Layer& layer : weather->layers) tint_lighting(*lighting, layer.tint, layer.intensity);
    // Set even while the weather is hidden, since show_weather only holds back the tints.
    lighting->season = weather->values;
    return lighting;
}

// Gathers the sheet names that the status icons need: the caller's own sheet, if any, and those of
// the town's site templates. Each name comes back once, in sorted order.
std::vector<std::string> town_sprite_names(const std::optional<std::string>& own, const sim::SimState& sim) {
    std::vector<std::string> names;
    if (own) names.push_back(*own);
    if (sim.town)
        for (const game::SiteTemplate& st : sim.town->site_templates)
            if (st.status_icon && st.status_icon->sheet) names.push_back(*st.status_icon->sheet);
    std::stable_sort(names.begin(), names.end());
    // std::unique removes only neighbouring repeats, so the names have to be sorted first: {b, a,
    // b} becomes {a, b, b} and then {a, b}.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Follows the chain from sheet to material to its "diffuse" parameter to the image, and decodes
// that to RGBA. Any broken link gives no result, which load_missing_sprite_sheets counts as a
// failed load.
std::optional<StatusIconSheet> load_sprite_sheet_texture(const formats::ResourceIndex& resources,
                                                         std::string_view name) {
    const auto sheet_bytes = formats::pkg_read_by_key(resources, scene_resource_key(name));
    if (!sheet_bytes) return std::nullopt;
    const auto sheet = formats::parse_sprite_sheet(*sheet_bytes);
    if (!sheet || !sheet->material) return std::nullopt;
    const auto material = load_scene_material(resources, *sheet->material);
    if (!material) return std::nullopt;
    const std::optional<std::string> diffuse = material_parameter(*material, "diffuse");
    if (!diffuse) return std::nullopt;
    auto image = decoded_image(load_scene_image(resources, diffuse));
    if (!image) return std::nullopt;
    StatusIconSheet out;
    out.pixels = std::move(image->pixels);
    out.width = image->width;
    out.height = image->height;
    out.icon_rects.reserve(sheet->sprites.size());
    // The rectangles keep the order of the sheet's sprites, so a sprite's index in the sheet also
    // finds its rectangle.
    for (const formats::Sprite& sprite : sheet->sprites)
        out.icon_rects.push_back({sprite.left, sprite.top, sprite.right, sprite.bottom});
    return out;
}

// Loads the names that `sheets` does not hold yet. `failed` remembers which names have been warned
// about; it does not stop another attempt, so a sheet that becomes available later is still picked
// up.
void load_missing_sprite_sheets(std::map<std::string, StatusIconSheet>& sheets, std::span<const std::string> names,
                                const SpriteSheetLoader& load, std::set<std::string>& failed) {
    for (const std::string& name : names) {
        if (sheets.contains(name)) continue;
        if (auto sheet = load(name)) {
            sheets.emplace(name, std::move(*sheet));
            // Forgetting the failure allows a new warning if the sheet is ever dropped from the
            // map and then fails again.
            failed.erase(name);
            continue;
        }
        // The insertion succeeds only for a name that is not yet in the set, which limits the log
        // to one warning although the load is tried on each call.
        if (failed.insert(name).second) {
            const auto& log = HM_LOGGER(kRefreshLog);
            HM_LOG(log, warn, "sprite sheet {} did not load; trying again each update", name);
        }
    }
}

// Gives the frame time and a second, longer span in microseconds. The second is six updates long
// at the given number of steps: 0.05 s and 2 steps give about 50,000 and 600,000.
ListenerTimes listener_times(float dt, std::uint32_t steps_per_update) {
    const auto micros = [](double seconds) -> std::int64_t {
        const double us = seconds / 1e-6;
        // NaN has no integer value, so it becomes 0 before the conversion.
        return std::isnan(us) ? 0 : core::sat_f64_to_i64(us);
    };
    // Both products are widened to double before multiplying, so that the longer span does not
    // lose precision in float.
    return ListenerTimes{micros(static_cast<double>(dt)),
                         micros(static_cast<double>(dt) * static_cast<double>(steps_per_update) * 6.0)};
}

// Plays and empties the list of step sounds. The player's answer is ignored, so a sound that
// cannot be found is dropped and not kept for the next update.
void play_step_sounds(std::vector<StepSound>& sounds, const StepSoundPlayer& play) {
    // The list is emptied before anything is played, so a sound added during playback waits for
    // the next call and does not disturb this loop.
    std::vector<StepSound> taken = std::exchange(sounds, {});
    for (StepSound& s : taken) {
        s.name = core::slashed_name(s.name);
        (void)play(s.name, s.x, s.z);
    }
}

// The table of functions that the refresh calls, built on first use and kept until the program
// ends. Entries are matched by position, so their order must follow that of RefreshServices. The
// lambdas adapt functions that need a town to callers that hold a SimState, and do nothing when
// there is no town.
const RefreshServices& refresh_stand_ins() {
    static const RefreshServices services{drive_particles,
                                          advance_particle_view,
                                          collect_particle_sources,
                                          update_weather_drops,
                                          weather_draw_record,
                                          [](AudioSystem& audio, const formats::ResourceIndex& resources,
                                             std::string_view terrain, const sim::SimState& sim,
                                             const RiverLines& rivers, float level) -> std::optional<Ambience> {
                                              if (!sim.town) return std::nullopt;
                                              return ambience_new(audio, resources, terrain, *sim.town, rivers, level);
                                          },
                                          [](Ambience& a, const sim::SimState& sim) {
                                              if (sim.town) ambience_update_environment(a, *sim.town);
                                          },
                                          [](Ambience& a, AudioSystem& audio, const formats::ResourceIndex& resources,
                                             const sim::SimState& sim) {
                                              if (sim.town) entity_ambience_sync(a, audio, resources, *sim.town);
                                          },
                                          [](Ambience& a, AudioSystem& audio, const sim::SimState& sim) {
                                              if (sim.town) entity_ambience_positions(a, audio, *sim.town);
                                          },
                                          ambience_set_level,
                                          [](Ambience& a, AudioSystem& audio, const formats::ResourceIndex& resources,
                                             std::size_t slot, const std::optional<std::string>& sound,
                                             std::uint32_t state, float intensity) {
                                              // The state arrives as a number and any value but 0
                                              // means on; refresh_ambience passes 1 or 0.
                                              ambience_set_emitter(a, audio, resources, slot, sound, state != 0,
                                                                   intensity);
                                          }};
    return services;
}

// Passes the view's own generator along with the time step. The function in refresh_stand_ins
// leaves that argument unused, but another table may draw from it.
void advance_particles(ParticleView& particles, float game_dt, const RefreshServices& services) {
    services.update_particle_instances(particles, particle_rng(particles), game_dt);
}

// Does not report failure: a missing material gives an empty pair, and either image can be absent
// by itself. refresh_particles stores the result even then.
ParticleImages load_particle_material(const formats::ResourceIndex& resources, std::string_view name) {
    ParticleImages images;
    const auto material = load_scene_material(resources, name);
    if (!material) return images;
    images.diffuse = decoded_image(load_scene_image(resources, material_parameter(*material, "diffuse")));
    images.normal = decoded_image(load_scene_image(resources, material_parameter(*material, "normal")));
    return images;
}

// Moves the drops of one layer, but only if its box has a usable size. Callers skip it when no
// game time has passed.
void advance_weather_layer(WeatherView& view, float game_dt, const RefreshServices& services) {
    const float box = weather_box_size(view.description);
    // The negated comparison turns away NaN along with zero and negative sizes; isfinite then
    // turns away infinity.
    if (!(box > 0.0f) || !std::isfinite(box)) {
        static std::atomic<bool> warned{false};
        // The flag is shared by all layers, so one warning is given per run of the program. The
        // atomic exchange lets just one caller see it unset, even across threads.
        if (!warned.exchange(true)) {
            const auto& log = HM_LOGGER(kRefreshLog);
            HM_LOG(log, warn, "a weather layer with a box of {} is not moved", box);
        }
        return;
    }
    services.update_weather_drops(view, game_dt);
}

// Gives the draw record of a layer, or none when it has no material reference or nothing to show.
// The negated test also stops a NaN intensity.
std::optional<WeatherDraw> weather_layer_emitter(const WeatherView& view, float intensity,
                                                 const RefreshServices& services) {
    const formats::Weather& weather = view.description;
    if (!weather.reference || weather.reference->empty() || !(intensity > 0.0f)) return std::nullopt;
    return services.weather_draw_record(view, intensity);
}

// Collects the highlight mask and edge of the selected entity. Kind 0 is an index into the placed
// entities and any other kind one into the citizens. An index out of range gives empty marks, so a
// stale selection simply shows nothing.
SelectionMarks build_selection_marks(HighlightCache& cache, const formats::ResourceIndex& resources,
                                     const sim::SimState& sim, const terrain::HeightField& heights,
                                     const std::optional<EntityKey>& selected) {
    SelectionMarks marks;
    if (!selected || !sim.town) return marks;
    const game::Town& town = *sim.town;
    if (selected->kind != 0) {
        if (selected->id < town.citizens.size())
            build_highlight(cache, resources, sim, heights, HighlightKind::Citizen, selected->id, marks.mask,
                            marks.edge);
        return marks;
    }
    // Both indices are checked, in this order, because the second test reads the placed entity
    // that the first one has proved to exist.
    if (selected->id >= town.placed.size() || town.placed[selected->id].template_index >= town.templates.size())
        return marks;
    // When the selected entity is a site, its living parts are marked as well, into the same mask
    // and edge. The selected entity is left out of this loop because it is added once afterwards.
    if (const auto site = town.sites.find(selected->id); site != town.sites.end())
        for (const game::EntityId member : site->second.parts)
            if (member < town.placed.size() && member != selected->id && town.placed[member].alive != 0 &&
                town.placed[member].template_index < town.templates.size())
                build_highlight(cache, resources, sim, heights, HighlightKind::Entity, member, marks.mask, marks.edge);
    build_highlight(cache, resources, sim, heights, HighlightKind::Entity, selected->id, marks.mask, marks.edge);
    return marks;
}

// Puts each entity's emitter where the entity now stands, and sets its gain from the particle
// source of the same index if there is one.
void move_entity_ambience(Ambience& ambience, AudioSystem& audio, const sim::SimState& sim,
                          const ParticleView& particles) {
    if (!sim.town) return;
    const std::vector<game::PlacedEntity>& placed = sim.town->placed;
    for (auto& [index, entry] : ambience.entity_emitters) {
        // An emitter whose entity index is past the end of the list stays where it was.
        if (index >= placed.size()) continue;
        AmbientEmitter& emitter = entry.second;
        const auto& at = placed[index].position;
        // Moving to the same place leaves the scene untouched.
        ambient_emitter_move_to(emitter, audio, at.x, at.y, at.z);
        const auto source = particles.source_levels.find(index);
        // Without a particle source the gain is left alone. The check for entries protects the
        // read of entries[0] below; only that first sound follows the source level.
        if (source == particles.source_levels.end() || emitter.entries.empty()) continue;
        ambience_set_emitter_gain(emitter, audio, 0, emitter.entries[0].sound, source->second);
    }
}

// The temperature is used directly as the ambience level, both when the ambience is made and on
// each later update; 50 stands in when there is no environment.
float town_ambient_level(const sim::SimState& sim) {
    if (!sim.environment) return 50.0f;
    return sim.environment->temperature;
}

// Builds the mesh again from the heights stored in the view. `size` counts cells a side while the
// heights are vertices, one more each way: 4 cells need 5 x 5 = 25 heights.
void rebuild_terrain_mesh(WorldView& view) {
    TerrainScene& t = view.terrain;
    const terrain::HeightField field{t.heights, t.size + 1};
    terrain::TerrainMesh mesh = terrain::build_terrain_mesh(field, t.size);
    t.vertices = std::move(mesh.vertices);
    t.indices = std::move(mesh.indices);
    t.chunk_grid = mesh.chunks;
    // The raised version marks the mesh as new; without it, anyone comparing versions would go on
    // using the old one.
    ++t.version;
}

// Copies the simulation's heights into the view and builds the mesh from them. Only the heights
// are copied, so the view's `size` must already match the simulation's terrain.
void refresh_terrain_after_step(GameScreen& screen) {
    if (!screen.world_view || !screen.sim.terrain) return;
    screen.world_view->terrain.heights = screen.sim.terrain->heights;
    rebuild_terrain_mesh(*screen.world_view);
}

// Runs in a fixed order: the sources are driven from the simulation, the particles are advanced,
// and the draw batches are then collected from the result. Collecting earlier would draw the state
// of the previous update.
void refresh_particles(GameScreen& screen, const formats::ResourceIndex& resources, float game_dt,
                       const RefreshServices& services) {
    if (!screen.sim.town || !screen.world_view) return;
    WorldView& view = *screen.world_view;
    terrain::HeightField flat;
    services.drive_particles(screen.particles, resources, screen.sim, town_heights(screen.sim, flat));
    // With no game time the particles stay put, but they are still driven and collected so that
    // the batches remain filled.
    if (game_dt > 0.0f) advance_particles(screen.particles, game_dt, services);
    // The old batches are handed back to the particle view before the new ones take their place.
    recycle_particle_batches(screen.particles, std::move(view.particle_draws));
    view.particle_draws = services.collect_particle_sources(screen.particles, resources);
    // Stored even when nothing loads, so a missing material is read once.
    for (const ParticleBatch& batch : view.particle_draws)
        if (!view.particle_textures.contains(batch.material))
            view.particle_textures.emplace(batch.material, load_particle_material(resources, batch.material));
}

// Rebuilds the weather draws from the screen's two layer views and the environment effects of the
// same index.
void refresh_weather(GameScreen& screen, const formats::ResourceIndex& resources, float game_dt, bool show_weather,
                     const RefreshServices& services) {
    if (!screen.world_view || !screen.sim.environment) return;
    WorldView& view = *screen.world_view;
    // Cleared before show_weather is tested, so hiding the weather also removes the draws left
    // from the last update.
    view.weather_draws.clear();
    if (!show_weather) return;  // the town's weather goes on; only its drawing stops
    const game::Environment& env = *screen.sim.environment;
    for (std::size_t i = 0; i < 2 && i < screen.weather_views.size(); ++i) {
        // A layer without a positive intensity is neither drawn nor moved, so its drops are found
        // where they stopped when it returns.
        if (!screen.weather_views[i] || !env.effects[i] || !(env.effects[i]->intensity > 0.0f)) continue;
        WeatherView& weather = *screen.weather_views[i];
        if (game_dt > 0.0f) advance_weather_layer(weather, game_dt, services);
        auto draw = weather_layer_emitter(weather, env.effects[i]->intensity, services);
        if (!draw) continue;
        // Stored even when the image is missing, so each material is read once. This must come
        // before the draw is moved into the list, since it reads the draw's material.
        if (!view.weather_textures.contains(draw->material))
            view.weather_textures.emplace(draw->material, load_particle_material(resources, draw->material).diffuse);
        view.weather_draws.push_back(std::move(*draw));
    }
}

// Creates the town's ambience on the first call that can, and keeps it in step with the simulation
// afterwards. The weather slots at the end are set in both cases.
void refresh_ambience(GameScreen& screen, AudioSystem& audio, const formats::ResourceIndex& resources,
                      bool show_weather, const RefreshServices& services) {
    if (!screen.sim.town) return;
    const float level = town_ambient_level(screen.sim);
    if (!screen.ambience) {
        // Made now; its per-update calls start at the next update.
        screen.ambience =
            services.ambience_new(audio, resources, screen.start.start_condition, screen.sim, screen.rivers, level);
    } else {
        Ambience& ambience = *screen.ambience;
        // The flag is cleared only here, so a change made before the ambience existed stays
        // pending until the next update handles it.
        if (screen.models_changed) {
            screen.models_changed = false;
            services.ambience_update_environment(ambience, screen.sim);
            services.entity_ambience_sync(ambience, audio, resources, screen.sim);
        }
        // Comes after the sync so that it runs over the emitters as the sync left them.
        move_entity_ambience(ambience, audio, screen.sim, screen.particles);
        services.entity_ambience_positions(ambience, audio, screen.sim);
        services.ambience_set_level(ambience, audio, level);
    }
    // Creation can fail; screen.ambience is then still empty and the next update tries again.
    if (!screen.ambience || !screen.sim.environment) return;
    const game::Environment& env = *screen.sim.environment;
    // Slot 0 is handled even when the list of sounds is empty, in which case it is given no sound;
    // slot 1 needs at least two entries.
    const std::size_t slots = screen.weather_sounds.size() >= 2 ? 2 : 1;
    for (std::size_t i = 0; i < slots; ++i) {
        const std::optional<std::string> sound =
            i < screen.weather_sounds.size() ? screen.weather_sounds[i].first : std::nullopt;
        // A hidden or missing effect is passed on as off and not skipped, so a slot that was on
        // before is told of the change.
        const bool on = show_weather && env.effects[i].has_value();
        const float intensity = env.effects[i] ? env.effects[i]->intensity : 0.0f;
        services.ambience_set_emitter(*screen.ambience, audio, resources, i, sound, on ? 1u : 0u, intensity);
    }
}

// Refreshes what is drawn in the town: decals, particles, weather and, when needed, the models.
// ctx.resources must be set, as it is dereferenced without a test.
void refresh_views(GameScreen& screen, LoopContext& ctx, float dt, std::uint32_t steps_run, bool changed, bool blocked) {
    const formats::ResourceIndex& resources = *ctx.resources;
    const RefreshServices& services = refresh_stand_ins();
    const float game_dt = refresh_game_dt(dt, steps_run);
    {
        core::ProfileScope span("refresh_decals");
        rebuild_decals(screen, resources);
    }
    {
        core::ProfileScope span("refresh_particles");
        refresh_particles(screen, resources, game_dt, services);
    }
    {
        core::ProfileScope span("refresh_weather");
        refresh_weather(screen, resources, game_dt, ctx.options.game.show_weather, services);
    }
    // The model instances are rebuilt only after a change, and not while `blocked` is set, whereas
    // the three parts above run on each call.
    if (!blocked && screen.world_view && screen.sim.town && changed && screen.world_view->models) {
        core::ProfileScope span("refresh_models");
        rebuild_town_model_instances(screen, ctx);
    }
}

// Refreshes the selection marks, the status icons with their sprite sheets, and the minimap image.
// The marks are built on each call, so clearing the selection also clears them.
void refresh_marks_and_sprites(GameScreen& screen, LoopContext& ctx, bool changed) {
    if (!screen.sim.town || !screen.world_view) return;
    WorldView& view = *screen.world_view;
    const formats::ResourceIndex& resources = *ctx.resources;
    {
        terrain::HeightField flat;
        SelectionMarks marks = build_selection_marks(screen.selection_marks, resources, screen.sim,
                                                     town_heights(screen.sim, flat), screen.selected_entity);
        view.selection_mask = std::move(marks.mask);
        view.selection_edge = std::move(marks.edge);
    }
    if (screen.town_view) view.status_icons = build_town_icons(*screen.town_view, screen.sim);
    // The minimap is rendered on the first call and then only after a change. Its version starts
    // at 1 and rises by one with each new image.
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
    // Runs on each call, but sheets already in the map are skipped, so in a settled town it costs
    // only the lookups.
    load_missing_sprite_sheets(
        view.status_icon_images, names, [&](std::string_view n) { return load_sprite_sheet_texture(resources, n); },
        screen.sprite_sheet_failures);
}

// Updates music, ambience and step sounds first and the audio scene last, so that the scene update
// already includes the sounds emitted and moved in this call.
void refresh_audio(GameScreen& screen, LoopContext& ctx, float dt) {
    const formats::ResourceIndex& resources = *ctx.resources;
    AudioSystem& audio = ctx.audio;
    const std::int32_t month = calendar_month(screen.sim.calendar.time);
    if (!screen.music) screen.music = load_music_tracks(resources);
    music_update(*screen.music, audio, resources, month, screen.mood);
    refresh_ambience(screen, audio, resources, ctx.options.game.show_weather, refresh_stand_ins());
    play_step_sounds(screen.step_sounds, [&](std::string_view name, float x, float z) {
        const audio::SoundRef sound = audio::audio_find_sound(audio.bank, resources, name);
        // An unknown sound is only reported as not played; play_step_sounds then goes on to the
        // next one.
        if (!sound) return false;
        (void)audio::audio_emit_at(audio.scene, sound, static_cast<audio::SoundCategory>(kStepSoundCategory), 0, x, z,
                                   0.0f);
        return true;
    });
    // Music, ambience and step sounds have been handled by now; only the scene update needs the
    // sink.
    if (!screen.world_view || audio.sink == nullptr) return;
    const auto* orbit = std::get_if<OrbitCamera>(&screen.world_view->camera);
    if (orbit == nullptr) return;  // the raised-target camera keeps the listener where it was
    // An index past the table uses its last entry. These are the steps that belong to the chosen
    // speed, not the number that ran in this update.
    const std::uint32_t steps = kStepsPerSpeed[std::min<std::size_t>(screen.speed_index, kStepsPerSpeed.size() - 1)];
    const ListenerTimes times = listener_times(dt, steps);
    audio::audio_scene_update(audio.scene, *audio.sink, times.dt_us, times.gap_us, audio.rng, orbit->x, orbit->y, 0.0f,
                              orbit->distance);
}

// Writes the lighting for the current time and weather to the view. When the town has no key for
// the month, the previous lighting stays.
void refresh_lighting(GameScreen& screen, LoopContext& ctx) {
    if (!screen.world_view) return;
    const std::optional<WeatherLight> weather = town_weather_light(screen);
    if (auto lighting = refresh_lighting_of(screen.sim.environment_entries, screen.sim.calendar.time, weather,
                                            ctx.options.game.show_weather))
        screen.world_view->lighting = *lighting;
}

}  // namespace hm::app
