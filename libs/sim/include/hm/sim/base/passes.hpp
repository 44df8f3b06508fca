// The driver's table of passes: plain function pointers, one per pass that the
// step runs and that lives outside the driver, so that tests can run the step
// with fakes in place of the rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/production.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// One per present citizen, for the town history: the tracker's own sample
// (adult, enrolled at a school, educated, clothed), so that its series count
// workers, students and children as the town hall shows them.
using HistorySample = game::TrackerSample;

// What the achievement check hands to the goals.
struct GoalContext {
    const SimState& sim;
    const game::TownHistory& history;
    std::string terrain_path;  // "Game\Terrain\{}.rsc"
    std::string climate;       // the game's climate resource key
    std::int32_t year = 0;
    float time_in_year = 0;    // seconds
    std::uint64_t terrain_size = 0;
};

// The result of one achievement step: whether an entry completed, which one,
// and the string table and key of its title.
struct AchievementStep {
    bool completed = false;
    std::uint64_t entry = 0;
    std::optional<std::string> title_table;
    std::string title_key;
    bool operator==(const AchievementStep&) const = default;
};

using StockPairs = std::array<std::array<float, 2>, kStockCategories>;

struct SimPasses {
    // The town's pending changes, queued commands and queued new entities;
    // the resources build the site templates of new entities.
    void (*town_registry_sync)(SimState&, const formats::ResourceIndex&);
    void (*shared_animations_update)(SimState&, std::int64_t dt_us);
    void (*update_character_sounds)(SimState&);
    void (*update_animals)(SimState&, float temperature);
    // Also advances the component scheduler's clock by the step.
    bool (*update_growth)(SimState&, float dt);
    bool (*town_frame_update)(SimState&, const formats::ResourceIndex&, float dt, float temperature,
                              const StockPairs& stock);
    // The queued terrain works (levelling, terraforming, quarries); run only
    // while one of the town's two terrain queues holds work.
    bool (*update_bridge_construction)(SimState&);
    // Whether a tornado is due.
    bool (*update_environment)(SimState&, float time_in_year, float dt);
    void (*spawn_tornado)(SimState&, const formats::ResourceIndex&, const std::string& template_name);
    // The storages' item lists copied and the stock totals computed from them.
    void (*snapshot_town_statistics)(SimState&);
    // Path map and job assignment, with each citizen's shared character entry.
    void (*update_views)(SimState&, std::span<const std::optional<std::size_t>> characters, std::int64_t dt_us);
    void (*update_tracker)(SimState&, std::span<const HistorySample> samples, float health_scale,
                           float happiness_scale);
    // The notice kinds whose warning is due.
    std::vector<std::uint32_t> (*end_step_events)(SimState&, std::int64_t dt_us);
    bool (*smooth_ambient_levels)(SimState&);
    AchievementStep (*achievement_tracker_step)(SimState&, std::int64_t elapsed_us, const GoalContext&,
                                                const formats::ResourceIndex&);
};

}  // namespace hm::sim
