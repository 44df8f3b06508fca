// The simulation's top record: the town (when there is one), the terrain, the
// calendar, the environment, the one random generator, the notification log,
// the component scheduler, the rule hooks and what the driver hands between
// its passes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/formats/names/name_database.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/game/model/environment.hpp"
#include "hm/game/model/events.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/achievements.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/base/hooks.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/sim/base/save_link.hpp"
#include "hm/sim/base/tools.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::sim {

inline constexpr std::size_t kStockCategories = 21;
using StockArray = std::array<float, kStockCategories>;

// A sound that an entity's animation asked for during the growth pass.
struct AnimationSoundRequest {
    game::EntityId entity = 0;
    std::string sound;
    bool operator==(const AnimationSoundRequest&) const = default;
};

// A profession's texts as notices and the citizen window show them. Besides
// the real professions the list holds "student" and "child". (The game
// model's profession entries carry no texts.)
struct ProfessionRecord {
    std::string name;
    std::string text_key;
    std::optional<std::string> string_table;
    bool operator==(const ProfessionRecord&) const = default;
};

// Names of the passes that ran, in order, for tests and diagnostics; off
// (null) unless one is attached. Like the generator's draw trace it hangs on
// the simulation, never on a thread.
struct PassTrace {
    std::vector<std::string> passes;
};

// The scheduler bucket in which the living citizens' characters are visited.
inline constexpr std::size_t kCitizenBucket = 1;

struct SimState {
    // None: the simulation holds no town (its state word is 2).
    std::optional<game::Town> town;
    // None: no map is loaded.
    std::optional<terrain::HeightField> terrain;
    Calendar calendar;
    std::optional<game::Environment> environment;
    std::optional<std::string> tornado_template;
    // The month entries of the map's environment description, copied when a
    // town is set up.
    std::vector<formats::EnvironmentMonth> environment_entries;
    // The town-name list, read on first use by the random town name command.
    std::optional<formats::NameDatabase> town_names;
    // The drag tools started by StartTool, which later Drag commands name.
    ToolMap tools;
    std::vector<AnimationSoundRequest> animation_sounds;
    std::vector<game::StepEvent> character_sounds;
    // The town's stock statistics per category (counts, their production
    // limits and the capacity records) that the town frame, the history and
    // the rule hooks read; a new state has the default limits.
    game::StockTable stock{};
    // The town's history series; its timer is the countdown to the next
    // sample (`town.time_198`). The counters that the rules add to between
    // samples are the town's `production_counters`.
    game::TownHistory history;
    // The achievements of the data and the town's progress towards them;
    // empty where achievements are off (a game of several players, whose
    // peers' progress differs, or no achievement list).
    std::vector<AchievementDefinition> achievement_definitions;
    AchievementTracker achievement_tracker;
    game::EventLog event_log;
    std::vector<ProfessionRecord> profession_records;
    // One per simulation; the town model does not hold it yet.
    core::Scheduler scheduler;
    // One entry per citizen index: the scheduler id of its registration while
    // it lives (`sync_citizen_schedule`); never shrinks.
    std::vector<std::optional<std::uint64_t>> citizen_schedule;
    std::array<std::vector<core::DueItem>, core::kSchedulerBuckets> scheduler_batches;
    // The saved town this one was loaded from; none for a town never loaded.
    std::optional<SaveLink> save_link;
    std::unique_ptr<RuleHookSet> hooks;
    SimResources resources;
    core::Mt19937 rng = core::rand_seed(290);
    PassTrace* pass_trace = nullptr;
};

// Appends a pass's name to the attached trace, if any.
inline void trace_pass(SimState& sim, std::string_view name) {
    if (sim.pass_trace != nullptr) sim.pass_trace->passes.emplace_back(name);
}

inline bool has_town(const SimState& sim) { return sim.town.has_value(); }
inline bool has_map(const SimState& sim) { return sim.terrain.has_value(); }

// The first profession record named exactly `name`, or none.
std::optional<ProfessionRecord> profession_by_name(const SimState& sim, std::string_view name);

}  // namespace hm::sim
