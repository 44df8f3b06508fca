// Production: the job steps of workshops, activity locations, fields and
// orchards, fire stations, trading posts, markets and fishing docks; the
// workshop's production cycle with its output piles; and the production
// tracker with the town's history samples.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/production.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

// Fills the steps of kinds 4, 5, 9, 10, 12, 16, 17, 19 and 20. The calls
// into rules built apart come from `ctx.hooks.production_calls`.
void add_production_job_steps(JobStepTable& table);

// --- The steps. ---
JobStepResult consume_produce_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                   Micros pass_time);
JobStepResult location_work_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                 Micros pass_time);
JobStepResult plant_area_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                              Micros pass_time);
JobStepResult tend_area_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                             Micros pass_time);
JobStepResult plant_orchard_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                 Micros pass_time);
JobStepResult fire_work_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                             Micros pass_time);
JobStepResult trade_work_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                              Micros pass_time);
JobStepResult market_work_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                               Micros pass_time);
JobStepResult fishing_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                           Micros pass_time);

// The production calls that this module answers itself: the market's drop
// point.
void add_production_calls(ProductionCalls& calls);

// Where a market's stall keepers drop off and take goods (the market's drop
// point): one of its work points at random, with its facing.
PointPose market_drop_point(TownContext& ctx, EntityId market);

// --- Templates whose points do not fit the packed slot words. ---

// Task parameters pack a fishing slot and dock point into 4 bits each, a
// workshop's worker slot and work point into 7 bits each, and a material
// requirement's index into 8 bits.
inline constexpr std::uint64_t kMaxFishingPoints = 16;
inline constexpr std::uint64_t kMaxWorkshopPoints = 128;
inline constexpr std::uint64_t kMaxRequirements = 256;

enum class PackedSlotError : std::uint8_t {
    FishingPoints = 1,   // a dock with more than 16 work points
    WorkshopPoints = 2,  // a workshop with more than 128 work points or output slots
    Requirements = 3,    // a building stage with more than 256 material requirements
};

// Refuses a site template whose points or requirements would be cut short
// by the packed words of its tasks. A template index past the list is a
// broken invariant.
std::expected<void, PackedSlotError> check_packed_slots(const Town& town, std::uint64_t site_template);

// --- The production cycle. ---

// A cycle the dispatcher decided on: the free production point (which is
// also the output slot), its cell, the recipe, the worker slot and whether
// every input is at hand.
struct ProduceRequest {
    bool found = false;
    std::uint64_t point = 0;
    std::int32_t cell = 0;
    std::uint64_t recipe = 0;
    std::uint64_t slot = 0;
    std::uint8_t ready = 0;
    friend bool operator==(const ProduceRequest&, const ProduceRequest&) = default;
};
// The request in the pass's deferred produce slot and back.
PendingProduce park_produce_request(EntityId host, JobId job, const ProduceRequest& request);
ProduceRequest parked_produce_request(const PendingProduce& pending);

// A workshop's job: a worker slot per work point and a production point per
// output slot of its own template, the profession of its workplace (else the
// laborers'), the centre cell of its footprint and job id -1.
Job new_consume_produce_job(const TownContext& ctx, EntityId workplace);

// Work points and output slots over the site's members, in member order.
std::uint64_t site_work_point_count(const TownContext& ctx, EntityId site);
std::uint64_t site_output_slot_count(const TownContext& ctx, EntityId site);
// The index-th work point turned and placed by its member, with its facing;
// past the last, the site's own position and yaw.
PointPose site_point_pose(const TownContext& ctx, EntityId site, std::uint64_t index);
// Makes every output cell of the site flat ground free for piles.
void prepare_output_cells(TownContext& ctx, EntityId site);

// The recipe a workshop makes now: its selector when set, else one weighted
// draw when the selector is -1, else 0.
std::int32_t choose_recipe(core::Mt19937& rng, const std::map<EntityId, Site>& sites, EntityId workplace);
// The selector of a production part (the byte read as signed: -1 chooses by
// weight).
std::int32_t recipe_selector(const ProductionPart& part);

// Starts one production cycle: the worker walks to the work point, takes
// the recipe's inputs, works and leaves the recipe's output.
JobStepResult run_produce_cycle(TownContext& ctx, Job& job, CitizenIndex citizen, const ProduceRequest& request);
// Gives back the stocked input units that a started cycle deducted, when its
// worker gave up before the output was made (task parameter bit 0x8000 set).
void release_produce_cycle(TownContext& ctx, Job& job, std::int32_t parameter);

// The output of a finished cycle (or catch): `output_amounts[educated]`
// times the factor, in piles of at most one carrying load, on the cell or
// the nearest free output cells; then the piles' pick-up jobs.
void run_produce_sequence(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, std::uint64_t template_index,
                          std::int32_t cell, bool educated, float factor, std::optional<EntityId> workplace);
// A citizen drops `count` of the material on the nearest flat free cell.
// False, and nothing dropped, when no cell or no pile template was found.
bool spawn_produced_piles(TownContext& ctx, CitizenIndex citizen, std::uint64_t material, std::int32_t count);
// The square search around a cell: radius 0 to 6, rows then columns
// ascending; the first accepted cell.
template <class Accept>
std::optional<std::int32_t> pile_square_search(std::int64_t width, std::int32_t cell, Accept&& accept) {
    if (width <= 0) return std::nullopt;
    const std::int64_t row = cell / width;
    const std::int64_t col = cell % width;
    for (std::int64_t i = 0; i <= 6; ++i)
        for (std::int64_t j = row - i; j <= row + i; ++j)
            for (std::int64_t k = col - i; k <= col + i; ++k) {
                if (j != row - i && j != row + i && k != col - i && k != col + i) continue;
                if (j < 0 || k < 0 || j >= width || k >= width) continue;
                const auto c = static_cast<std::int32_t>(k + j * width);
                if (accept(c)) return c;
            }
    return std::nullopt;
}

// The production switch of a producing building: posts 13 or 14 to its
// machine and steps it.
void toggle_production(TownContext& ctx, JobRegistry& registry, EntityId site);

// --- The tracker. ---

// The hook for `RuleHooks::track_production`: counts the output for the
// building's tracker entry (rolling the years over) and for the town's
// category counters.
void track_production(TownContext& ctx, std::optional<EntityId> workplace, bool tracking, std::uint64_t material,
                      std::int32_t amount);

// Appends one sample of the population, stock, use and production figures
// to the history and starts the counters afresh.
void update_tracker(TownHistory& history, std::span<const TrackerSample> samples, float health_scale,
                    float happiness_scale, const std::array<std::int32_t, kMaterialCategories>& stock_totals,
                    ProductionCounters& counters);
// The simulation step's part: counts the step down and samples when due.
inline constexpr Micros kTrackerPeriod = 75'000'000;
bool tracker_due(TownHistory& history, Micros step);

}  // namespace hm::game
