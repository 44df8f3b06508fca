// A new town made without a window, run in fixed steps and saved.
#include "hm/sim/persist/new_town.hpp"

#include <utility>

#include <fmt/format.h>

#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/citizen_animations.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/map_regions.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::sim {

// new_town_simulation builds the town from this name and also prints it when the assembly fails.
// An empty choice has to fall back to the same default that create_new_game_environment writes to
// the header, or the save would name another start condition than the one built.
std::string new_game_start_condition(const NewGameParams& params) {
    return params.start_condition.empty() ? std::string(kDefaultStartCondition) : params.start_condition;
}

// The ambience and the emitter keys are not filled in here; they stay at the defaults of
// NewGameSaveInput.
NewGameSaveInput as_new_game(const SimState& sim, const GeneratedMapRecord& map, const NewGameParams& params) {
    NewGameSaveInput input;
    input.map = map;
    input.params = params;
    input.achievements = achievement_records_of(sim);
    return input;
}

// Makes a running simulation from a map and the player's choices. The order counts: the terrain
// must be set before the town is assembled on it, the town before its regions are registered, and
// the random generator and the scheduler are shared by these steps, so reordering them can change
// the town that a seed gives. No town or no climate ends in an error.
std::expected<NewTown, std::string> new_town_simulation(const formats::ResourceIndex& resources,
                                                        const NewGameParams& params, MapData map) {
    SimState sim = new_sim_state(params.seed);
    // Must come before the assembly below, which dereferences sim.terrain.
    set_map(sim, map);
    const std::string start = new_game_start_condition(params);
    // The town map has half the side of the terrain: a map of 64 gives 32, in line with param_1 of
    // the saved map record.
    auto town = assemble_new_town(resources, start, map.size / 2, *sim.terrain, sim.rng, sim.scheduler);
    if (!town) return std::unexpected(fmt::format("the town: no town from {}", start));
    install_citizen_animations(*town);
    // Read now because the town is moved into the simulation on the next line.
    const std::int32_t width = town->town_map.side();
    set_town(sim, std::move(*town));
    const std::vector<std::pair<std::int32_t, std::int32_t>> river[] = {map_river_points(map)};
    // There is no saved option word for a new game, so an empty value is passed together with the
    // disasters choice.
    apply_game_start_values(sim, std::nullopt, params.disasters, river);
    // The game registers the map's regions once its town stands.
    std::vector<std::uint64_t> regions = register_town_regions(resources, sim.scheduler, width, params.start_condition);
    // A headless run is a town of one player, so its achievements count.
    achievements_start(sim, resources, false);
    std::vector<std::optional<std::string>> weathers;
    // Pairs without a weather are kept as empty entries, because simulation_state_load matches the
    // list to the transition times by position.
    for (const formats::ReferencePair& pair : map.environment.reference_pairs) weathers.push_back(pair.first);
    if (auto env = simulation_state_load(sim.environment, resources, params, weathers, nullptr); !env)
        return std::unexpected(fmt::format("the climate: {}", env.error().to_string()));
    return NewTown{std::move(sim), make_generated_map_record(map), std::move(regions)};
}

// Runs up to the given number of steps and returns how many were completed. Progress is reported
// at multiples of a tenth, rounded down: 25 steps give a tenth of 2 and so reports at 2, 4 and on
// to 24. Below 10 steps the tenth is 0 and nothing is reported, which also avoids a remainder by
// zero.
std::uint64_t run_steps(SimState& sim, const formats::ResourceIndex& resources, const NewGameParams& params,
                        std::uint64_t steps, const std::function<void(std::uint64_t)>& progress,
                        const std::function<bool(std::uint64_t)>& stop) {
    SimStringTables texts(resources);
    const std::uint64_t tenth = steps / 10;
    for (std::uint64_t i = 1; i <= steps; ++i) {
        // Asked before each step with the number of steps already done, so a stop at the first
        // question returns 0 with the simulation untouched.
        if (stop && stop(i - 1)) return i - 1;
        (void)simulation_iterate(sim, resources, texts, params, 1, kStepSeconds, false);
        if (progress && tenth != 0 && i % tenth == 0) progress(i);
    }
    return steps;
}

// The state and the objects must come from the same new_game_save_state call, since the continuity
// record is made from the objects and is stored beside that state. Without a town there is nothing
// to record and a plain container is written.
std::expected<std::vector<std::uint8_t>, std::string> town_save_file(const SimState& sim, const LoadedSave& state,
                                                                     const SavedTownObjects& objects,
                                                                     const formats::SaveSummary& summary,
                                                                     std::span<const std::uint64_t> regions) {
    auto bytes = formats::save_write_state(state);
    if (!bytes) return std::unexpected(bytes.error().to_string());
    if (!sim.town) {
        auto file = formats::save_write_container(summary, *bytes);
        if (!file) return std::unexpected(file.error().to_string());
        return std::move(*file);
    }
    return save_write_container_with_record(summary, *bytes, make_continuity_record(sim, objects, regions));
}

std::expected<std::vector<std::uint8_t>, std::string> new_town_save_file(const NewTown& game,
                                                                         const formats::ResourceIndex& resources,
                                                                         const NewGameParams& params,
                                                                         LoadedSave* state_out) {
    const SimState& sim = game.sim;
    SimStringTables texts(resources);
    SavedTownObjects objects;
    // Fills objects as well as the state, so it has to run before town_save_file reads them.
    LoadedSave state = new_game_save_state(sim, resources, texts, as_new_game(sim, game.map, params), &objects);
    formats::SaveSummary summary;
    summary.name = params.town_name;
    summary.summary_word = 2;
    auto file = town_save_file(sim, state, objects, summary, game.regions);
    // Moved out only after the file has been made from it. The caller gets the state even if
    // writing the file failed.
    if (state_out != nullptr) *state_out = std::move(state);
    return file;
}

}  // namespace hm::sim
