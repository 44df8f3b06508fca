// Entering a game: between the load and the first update the game gets its
// dialog stack, toolbar, notification ribbon, autosave timer, HUD,
// achievements, rule hooks, scenario and tutorial, the multiplayer build
// panel, the tools carried over a resync and the command recording.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"

namespace hm::app {

struct LoopContext;

inline constexpr std::string_view kBuildPanelDialog = "Dialog/BuildId.rsc:resource";
// The town flags a tutorial sets: saving forbidden (0x400), disasters off (0xF0).
inline constexpr std::uint32_t kTutorialFlags = 0x5F0;

// Where the scenario step reads from: the scenario list, the goal lists
// its achievement names, the saved goal progress and the tutorials.
struct ScenarioSource {
    std::function<std::vector<ScenarioEntry>()> read_scenario_list;
    std::function<std::vector<ScenarioGoal>(const std::vector<std::string>& goal_lists)> read_scenario_goals;
    // The saved progress of the scenario's goals, and whether it was done.
    std::function<std::optional<std::pair<std::vector<sim::GoalState>, bool>>(const sim::LoadedSave&,
                                                                              const std::vector<ScenarioGoal>&)>
        read_goal_instances;
    std::function<std::optional<LoadedTutorial>(const std::string& resource)> load_tutorial;
};
ScenarioSource game_scenario_source(const formats::ResourceIndex& resources);

// The twelve steps of entering; the scenario's data from `scenarios`.
void enter_game_session_ui(GameScreen& screen, LoopContext& ctx);
void enter_game_session_ui(GameScreen& screen, LoopContext& ctx, const ScenarioSource& scenarios);

// Step 9: the scenario state of `start.scenario`, with its goals fresh or
// restored from a continued save, and the tutorial its goals name.
void enter_scenario(GameScreen& screen, const ScenarioSource& scenarios);

// Step 11: the tools a resync carried over, restarted and filed under their
// names. A peer's list is taken to at most one name per template, without
// repeats; a missing template or a game without a town stops the restarts.
void restart_tools(GameScreen& screen, const formats::ResourceIndex& resources);

// Step 12: the command line's recording, for a game from a save that is not
// a replay, unless the run is vanilla; a generated game is never recorded.
void start_recording_of(GameScreen& screen, bool vanilla);

}  // namespace hm::app
