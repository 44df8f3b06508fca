// What the player sees and hears after an update's steps: the decals,
// particles, weather, selection marks, status icons, minimap, sprite sheets,
// music, step sounds and the listener, and the month's light tinted by the
// weather. Presentation reads the town here and never writes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/gameplay/refresh/refresh_state.hpp"
#include "hm/app/view/camera.hpp"
#include "hm/app/view/highlight_cache.hpp"
#include "hm/app/view/markers.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/terrain/model/height_field.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::app {

struct GameScreen;
struct LoopContext;
struct AudioSystem;
struct StepSound;
struct WeatherView;
struct EntityKey;

inline constexpr std::string_view kRefreshLog = "hollenmark::gameplay::frame";
// The sound category of the steps' sounds.
inline constexpr std::uint8_t kStepSoundCategory = 4;

// Seconds of game time this update simulated: dt × the steps that ran (0
// when none ran, so paused particles and weather stand still).
float refresh_game_dt(float dt, std::uint32_t steps_run);

// The month of the calendar: min(11, ⌊seconds / 3600 × 12⌋), 0 before the year.
std::int32_t calendar_month(std::int64_t time_in_year_us);

// A weather layer's own light: three packed colours (0x00RRGGBB) and three
// fog values, in record order.
struct WeatherTint {
    std::array<std::uint32_t, 3> colours{};
    std::array<float, 3> fog{};
};
WeatherTint weather_tint(const formats::Weather& weather);

// Moves the light toward the layer's by the intensity (clamped to 0..1): the
// ambient colour toward the layer's second colour, the sunlight toward its
// first, the fog colour toward its third; fog start toward its third fog
// value, fog end toward its first, the largest fog toward its second.
void tint_lighting(Lighting& lighting, const WeatherTint& layer, float intensity);

// The light of the calendar's moment: this month's key blended toward the
// next (December toward January); none when the list is not longer than the month.
std::optional<Lighting> month_lighting(std::span<const LightingKey> keys, std::int64_t time_in_year_us);

// The weather as the light reads it: each shown layer's tint and intensity,
// and the four values that replace the light's first four.
struct WeatherLight {
    struct Layer {
        WeatherTint tint;
        float intensity = 0;
    };
    std::vector<Layer> layers;  // the enabled ones of the first two, in order
    std::array<float, 4> values{};
};
// The month's light, tinted by the layers when the weather is shown, with the
// weather's four values; none as month_lighting.
std::optional<Lighting> refresh_lighting_of(std::span<const LightingKey> keys, std::int64_t time_in_year_us,
                                            const std::optional<WeatherLight>& weather, bool show_weather);

// The sprite sheets the town's icons draw from: the town view's own, then
// each site template's that has one, sorted by bytes (stable), equal names once.
std::vector<std::string> town_sprite_names(const std::optional<std::string>& own, const sim::SimState& sim);

// One sheet by name as the status icons draw it; none when a step is missing.
using SpriteSheetLoader = std::function<std::optional<StatusIconSheet>(std::string_view name)>;
std::optional<StatusIconSheet> load_sprite_sheet_texture(const formats::ResourceIndex& resources,
                                                         std::string_view name);
// Loads the names the map does not hold yet. A name that fails stays out of
// the map and is tried again next time; its failure is logged once, in
// `failed`, which forgets a name once it loads.
void load_missing_sprite_sheets(std::map<std::string, StatusIconSheet>& sheets, std::span<const std::string> names,
                                const SpriteSheetLoader& load, std::set<std::string>& failed);

// The listener's two times in whole microseconds: the update's dt, and six
// updates of game time at the current speed (dt × steps per update × 6);
// toward zero, NaN as 0, saturating at the largest i64.
struct ListenerTimes {
    std::int64_t dt_us = 0;
    std::int64_t gap_us = 0;
};
ListenerTimes listener_times(float dt, std::uint32_t steps_per_update);

// Takes the steps' sounds (the list is left empty) and plays each found one
// at its position; names are looked up with '/' for '\'; missing ones are skipped.
using StepSoundPlayer = std::function<bool(std::string_view name, float x, float z)>;
void play_step_sounds(std::vector<StepSound>& sounds, const StepSoundPlayer& play);

// The terrain mesh built again from the view's heights (size + 1 vertices a
// side); the terrain's version goes up by one so the renderer uploads it.
void rebuild_terrain_mesh(WorldView& view);
// After a step that changed the ground: the view takes a copy of the town's
// heights and rebuilds its mesh.
void refresh_terrain_after_step(GameScreen& screen);

// The calls of the refresh into the particle view, the weather view and the
// ambience, which land with their own work. refresh_stand_ins() gives the
// product's: the built views' own calls, and for each view not built yet one
// that does nothing and says once that it is not built.
struct RefreshServices {
    std::function<void(ParticleView&, const formats::ResourceIndex&, const sim::SimState&, const terrain::HeightField&)>
        drive_particles;
    std::function<void(ParticleView&, core::Mt19937&, float dt)> update_particle_instances;
    std::function<std::vector<ParticleBatch>(ParticleView&, const formats::ResourceIndex&)> collect_particle_sources;
    std::function<void(WeatherView&, float game_dt)> update_weather_drops;
    // The layer's draw record; none when it has no drops.
    std::function<std::optional<WeatherDraw>(const WeatherView&, float intensity)> weather_draw_record;

    std::function<std::optional<Ambience>(AudioSystem&, const formats::ResourceIndex&, std::string_view start_condition,
                                          const sim::SimState&, const std::vector<std::vector<terrain::MapPoint>>& rivers,
                                          float level)>
        ambience_new;
    std::function<void(Ambience&, const sim::SimState&)> ambience_update_environment;
    std::function<void(Ambience&, AudioSystem&, const formats::ResourceIndex&, const sim::SimState&)>
        entity_ambience_sync;
    std::function<void(Ambience&, AudioSystem&, const sim::SimState&)> entity_ambience_positions;
    std::function<void(Ambience&, AudioSystem&, float level)> ambience_set_level;
    // State 0 silences the slot.
    std::function<void(Ambience&, AudioSystem&, const formats::ResourceIndex&, std::size_t slot,
                       const std::optional<std::string>& sound, std::uint32_t state, float intensity)>
        ambience_set_emitter;
};
const RefreshServices& refresh_stand_ins();

// Seeds the view's generator with kParticleSeed on its first use, then
// advances every emitter and its particles by game_dt seconds.
void advance_particles(ParticleView& particles, float game_dt, const RefreshServices& services);

// A material's "diffuse" and "normal" images as RGBA; a missing material,
// parameter or image leaves that image absent.
ParticleImages load_particle_material(const formats::ResourceIndex& resources, std::string_view name);

// Moves the layer's drops by game_dt (the weather view moves them, and wraps
// them with wrap_weather_coordinate). A layer whose box is not a positive
// finite number stays where it is, with one warning.
void advance_weather_layer(WeatherView& view, float game_dt, const RefreshServices& services);
// The layer's draw record: none without a material name or at an intensity
// of 0 or less, or when the weather view has no drops for it.
std::optional<WeatherDraw> weather_layer_emitter(const WeatherView& view, float intensity,
                                                 const RefreshServices& services);

// The outline of the selection: nothing without one; for a placed entity,
// first every live member of its site, then the entity; a citizen alone.
struct SelectionMarks {
    std::vector<float> mask;
    std::vector<float> edge;
};
SelectionMarks build_selection_marks(HighlightCache& cache, const formats::ResourceIndex& resources,
                                     const sim::SimState& sim, const terrain::HeightField& heights,
                                     const std::optional<EntityKey>& selected);

// For every entity emitter of the ambience whose entity stands elsewhere now,
// its playing voices move with it; an entity whose particle source has a
// level gives that level as the gain of its emitter's first entry.
void move_entity_ambience(Ambience& ambience, AudioSystem& audio, const sim::SimState& sim,
                          const ParticleView& particles);

// The level the ambience crossfades by: 50 without weather.
float town_ambient_level(const sim::SimState& sim);

// The frame's refresh stages. The stage functions taking services are the
// frame's with the calls into later views passed in.
void refresh_particles(GameScreen& screen, const formats::ResourceIndex& resources, float game_dt,
                       const RefreshServices& services);
void refresh_weather(GameScreen& screen, const formats::ResourceIndex& resources, float game_dt, bool show_weather,
                     const RefreshServices& services);
void refresh_ambience(GameScreen& screen, AudioSystem& audio, const formats::ResourceIndex& resources,
                      bool show_weather, const RefreshServices& services);
void refresh_views(GameScreen& screen, LoopContext& ctx, float dt, std::uint32_t steps_run, bool changed, bool blocked);
void refresh_marks_and_sprites(GameScreen& screen, LoopContext& ctx, bool changed);
void refresh_audio(GameScreen& screen, LoopContext& ctx, float dt);
void refresh_lighting(GameScreen& screen, LoopContext& ctx);

}  // namespace hm::app
