// Scenarios: a game started from an entry of the scenario list (its packed
// save, or the new-game parameters it names), the follow-up scenario that a
// finished tutorial asks for, and the goals of the running scenario, which
// end it with one notice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hm/app/loops/screens.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/passes.hpp"

namespace hm::ui {
struct UiContext;
}

namespace hm::app {

struct GameScreen;
struct GlobalGameData;
struct LoopContext;
struct ScenarioState;

inline constexpr std::string_view kScenariosLog = "hollenmark::gameplay::tutorial::scenarios";
// The notices that end a scenario: all of its goals met, or one failed.
inline constexpr std::uint32_t kScenarioWonEvent = 26;
inline constexpr std::uint32_t kScenarioFailedEvent = 27;
inline constexpr std::int32_t kScenarioEventSeverity = 4;

// The two references name one file: the text before the first ':' of each,
// equal in length and equal ignoring ASCII case.
bool same_resource_file(std::string_view a, std::string_view b);

// The text before the first ':', then its last path component ('\' or '/'),
// then the text before the first ".rsc"; none gives "".
std::string resource_stem(const std::optional<std::string>& reference);

// The parameters of a game made from the entry's own fields, with its
// climate and start condition taken from the new-game lists when they hold
// the same file (their display names and resources), else from the entry's
// references. The entry's seed keeps its 32 bits.
sim::NewGameParams scenario_new_game_params(ui::UiContext& ui, const GlobalGameData* lists,
                                            const formats::Scenario& scenario, std::uint64_t index);

// What a scenario start reads: the packages (for its packed save and texts),
// the new-game lists (none when not loaded) and the mods a save is checked
// against.
struct ScenarioStart {
    const formats::ResourceIndex& resources;
    ui::UiContext& ui;
    const GlobalGameData* lists = nullptr;
    const mods::ModList& mods;
};

// The game of the entry at `index`: from its packed save when that reads and
// parses (the save's game, the scenario's goals fresh), else from its
// parameters after one error line naming the save.
std::unique_ptr<GameScreen> start_scenario(const ScenarioStart& from, const formats::Scenario& scenario,
                                           std::uint64_t index);

// One visit of the scenario's goals in list order after `elapsed_us` of
// simulated time: time goals count while every other goal holds, failed
// goals stay failed, a tutorial goal holds once the tutorial is finished.
// Gives the notice kind when the visit ends the scenario (and marks it done).
std::optional<std::uint32_t> visit_scenario_goals(ScenarioState& scenario, bool tutorial_finished,
                                                  std::int64_t elapsed_us, const sim::GoalContext& context,
                                                  const formats::ResourceIndex& resources);

// The running scenario's goals after `elapsed_us` of this update's steps;
// the notice that ends it goes into the town's log.
void evaluate_scenario_goals(GameScreen& screen, LoopContext& ctx, std::int64_t elapsed_us);

// The entry `next_scenario_index` names, behind a game-loading dialog; none
// when the list has no usable entry there.
std::optional<Transition> start_next_scenario(GameScreen& screen, LoopContext& ctx);

}  // namespace hm::app
