// A new town made without a window: its simulation on the generated map, run
// in fixed steps, and its save file. The headless runs of the executable and
// the build's writer of the demo's packed town share it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::sim {

// The fixed step of the headless runs, as the player's loop steps at 60 Hz.
inline constexpr float kStepSeconds = 1.0f / 60.0f;
// A game month of those steps.
inline constexpr std::uint64_t kNewTownSteps = 18'000;

// The start condition a new game's town starts from: the default when the
// parameters name none.
std::string new_game_start_condition(const NewGameParams& params);

// What a town's new game's save is made of besides the town: the map as its
// saves keep it, the game's parameters and the town's achievement progress.
NewGameSaveInput as_new_game(const SimState& sim, const GeneratedMapRecord& map, const NewGameParams& params);

// A new game: the simulation with the generated map, the town of the start
// condition and the climate, and the map as its saves keep it.
struct NewTown {
    SimState sim;
    GeneratedMapRecord map;
    std::vector<std::uint64_t> regions;  // the scheduler slots of the map's regions
};

// The town on a map where its start condition settles; the error names the
// step that failed.
std::expected<NewTown, std::string> new_town_simulation(const formats::ResourceIndex& resources,
                                                        const NewGameParams& params, MapData settled_map);

// Runs `steps` steps of 1/60 s as the player's loop does, one at a time; after
// every tenth of them `progress(done)` is called. `stop(done)`, asked before
// each step, ends the run early when it says so. Gives the steps run.
std::uint64_t run_steps(SimState& sim, const formats::ResourceIndex& resources, const NewGameParams& params,
                        std::uint64_t steps, const std::function<void(std::uint64_t)>& progress = {},
                        const std::function<bool(std::uint64_t)>& stop = {});

// A town's save file from its state tree and the objects its save wrote,
// with the continuity record when there is a town.
std::expected<std::vector<std::uint8_t>, std::string> town_save_file(const SimState& sim, const LoadedSave& state,
                                                                     const SavedTownObjects& objects,
                                                                     const formats::SaveSummary& summary,
                                                                     std::span<const std::uint64_t> regions);

// The new-game save file of a running new town, with the record that lets a
// loaded copy run on as the town would have.
// `state_out`, when given, receives the saved state tree.
std::expected<std::vector<std::uint8_t>, std::string> new_town_save_file(const NewTown& game,
                                                                         const formats::ResourceIndex& resources,
                                                                         const NewGameParams& params,
                                                                         LoadedSave* state_out = nullptr);

}  // namespace hm::sim
