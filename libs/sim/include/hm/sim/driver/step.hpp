// The clock of the town simulation: one fixed step with its passes in their
// fixed order, and the iteration that runs several steps and then the four
// after-step operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/events.hpp"
#include "hm/game/model/requests.hpp"
#include "hm/game/model/site.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/passes.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/text.hpp"

namespace hm::sim {

inline constexpr std::int64_t kHistoryInterval = game::kTrackerPeriod;

// What the scene view redraws: the rules' model and display messages, the
// cells whose road look changed and the entities shown or hidden, in the
// order the rules queued them.
struct ViewChanges {
    std::vector<game::ViewUpdate> updates;
    std::vector<game::CellRect> road_cells;
    std::vector<game::EntityToggle> toggles;
    bool operator==(const ViewChanges&) const = default;
};

struct StepResult {
    std::vector<game::StepEvent> events;  // the step's sounds
    ViewChanges view;
    bool changed = false;                 // something the views show changed
    bool terrain_changed = false;         // the heights changed
    bool operator==(const StepResult&) const = default;
};

struct IterateResult {
    std::vector<game::StepEvent> events;
    ViewChanges view;  // of every step, in step order
    bool changed = false;
    bool terrain_changed = false;
    bool alert = false;  // an alerting notice was posted since the previous call
    bool operator==(const IterateResult&) const = default;
};

// The production table: every pass of the step.
const SimPasses& production_passes();

StepResult simulation_step(SimState& sim, const formats::ResourceIndex& resources, float dt,
                           const SimPasses& passes = production_passes());

IterateResult simulation_iterate(SimState& sim, const formats::ResourceIndex& resources, TextLookup& text,
                                 const NewGameParams& game, std::uint32_t count, float dt, bool take_alert,
                                 const SimPasses& passes = production_passes());

// The first after-step operation: advances the achievements of an unmodded
// game with a town; gives (unlocked, entry).
std::pair<bool, std::uint64_t> simulation_achievements_update(SimState& sim, const formats::ResourceIndex& resources,
                                                              TextLookup& text, const NewGameParams& game,
                                                              std::int64_t elapsed_us,
                                                              const SimPasses& passes = production_passes());

// The driver's own passes, run by simulation_step.
bool sim_town_pass(SimState& sim, const SimPasses& passes, float dt, float temperature);
void collect_scheduler_batches(SimState& sim);
void commute_pass(SimState& sim, const SimPasses& passes, std::int64_t dt_us);
std::vector<HistorySample> history_samples(const SimState& sim);

// Mods mounted or asked for: achievements then stay where they are.
bool mods_enabled(const formats::ResourceIndex& resources);

}  // namespace hm::sim
