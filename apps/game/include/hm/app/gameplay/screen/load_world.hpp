// Loading a game's world: the map generated or read from the save, the
// terrain scene, the town, the camera, water, weather, the town's models,
// the music and the sound effects, and the simulation's environment. Runs
// once per game screen, before it is entered.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/sim/persist/map_regions.hpp"
#include "hm/sim/persist/new_town.hpp"

namespace hm::app {

struct LoopContext;

// The 30 steps of the load. A map or terrain that cannot be built leaves the
// screen without a world and without a town; the environment is set up
// either way.
void load_world(GameScreen& screen, LoopContext& ctx);
// The same with the threads the model, texture and sound loads may use.
void load_world(GameScreen& screen, LoopContext& ctx, JobThreads threads);

using sim::new_game_start_condition;

// Why a new game would open on no town, told before its world loads: the map
// does not generate, or its start condition settles no town on the map.
struct NewGameRefusal {
    std::string reason;
    // The map has no start area: the map of another seed may have one.
    bool another_seed_may_settle = false;
};

// The seeds tried, at most, for one whose map has room for a town when the
// chosen one has none.
inline constexpr int kSettlingSeedDraws = 16;

// A new game's map when its start condition settles a town on it (the
// assembly will find the same start cell on it), else the refusal.
std::expected<sim::MapData, NewGameRefusal> settle_new_game(const formats::ResourceIndex& resources,
                                                            const sim::NewGameParams& params);

// The first lighting key blended with itself; a climate without keys gives
// the neutral light with one warning naming the resource.
Lighting initial_lighting(std::span<const LightingKey> keys, std::string_view resource);

// The stored camera of a save: target x and y, heading, pitch and distance;
// none when the save holds none.
struct SavedCamera {
    float x = 0, y = 0, heading = 0, pitch = 0, distance = 0;
};
std::optional<SavedCamera> saved_camera(const sim::LoadedSave& save);

// The camera a game starts with: without a town at the origin; with one at
// its reference cell less ⌊N/4⌋ − 0.5 on both axes; pitch −40, distance 25;
// a stored camera replaces target, heading, pitch and distance unless a value
// is not finite or the distance is not above 0 (then a warning and the
// town's default). Zoom 0, tilt 0.75, mode 0.
OrbitCamera initial_camera(std::optional<std::pair<std::int32_t, std::int32_t>> reference_cell,
                           std::int32_t map_size, const std::optional<SavedCamera>& stored);

// The info line of a prepared terrain.
std::string terrain_ready_line(std::string_view terrain, const sim::NewGameParams& params);

// The map's regions, as every game of a town registers them.
using sim::kRegionKeyBase;
using sim::map_regions_per_side;
using sim::register_map_regions;
using sim::register_town_regions;
using sim::start_region_size;

// With a town: its feature flags from the save when there is one, else 240
// with disasters off and 0 with them on; the first river's points go to the
// town. Nothing without a town.
void apply_start_settings(sim::SimState& sim, const sim::LoadedSave* save, bool disasters,
                          std::span<const std::pair<std::int32_t, std::int32_t>> first_river);

// One layer per weather entry: the entry's first resource read and parsed,
// seeded with its index + 32423; an entry without a name or whose resource
// does not read gives an empty position.
std::vector<std::optional<WeatherLayer>> load_weather_layers(const formats::ResourceIndex& resources,
                                                             std::span<const formats::ReferencePair> entries);
// One weather view per loaded layer, scattered from the layer's seed; the
// entries name the weather in the view's warnings.
std::vector<std::optional<WeatherView>> make_weather_views(const std::vector<std::optional<WeatherLayer>>& layers,
                                                           std::span<const formats::ReferencePair> entries);

}  // namespace hm::app
