// The records of workshops, fishing docks, markets, fire stations and the
// production counters: what their templates describe, what the town counts,
// and the calls the work steps make into the farm, trade and fire rules that
// are built apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

struct TownContext;

// One recipe of a workshop: the inputs it uses per cycle, the template of the
// piles it makes and the production category whose town limit stops it.
struct ProduceRecipe {
    std::vector<MaterialAmount> inputs{};
    std::uint64_t output_template = 0;
    std::int32_t category = 0;
    friend bool operator==(const ProduceRecipe&, const ProduceRecipe&) = default;
};

// What a workshop's site template says about its production.
struct ConsumeProduceDescription {
    std::vector<ProduceRecipe> recipes{};
    std::int32_t input_per_cycle = 0;  // stocked input units one cycle uses
    std::int32_t tool = 0;             // tool shown and work animation
    float work_time = 0;               // seconds
    std::int32_t value = 0;
    std::int32_t target = -1;          // cycles to make; negative: no target
    friend bool operator==(const ConsumeProduceDescription&, const ConsumeProduceDescription&) = default;
};

// A fishing dock's template part (the template's `has_fishing` is its flag).
struct FishingDescription {
    std::optional<std::int32_t> radius{};  // cells; absent reads 0
    std::uint64_t fish_template = 0;       // the template of the piles a catch makes
    std::uint32_t water_kinds = 0;         // bit k: cell kind k can be fished
    std::int32_t category = 0;             // production limit category
    friend bool operator==(const FishingDescription&, const FishingDescription&) = default;
};

// A market's goods category: the material classes it holds and the share of
// the market's capacity it should fill.
struct MarketCategory {
    std::uint32_t class_mask = 0;
    float share = 0;
    friend bool operator==(const MarketCategory&, const MarketCategory&) = default;
};

struct MarketDescription {
    std::vector<MarketCategory> categories{};
    float fill_threshold = 0;  // share of capacity at which the market is full enough
    friend bool operator==(const MarketDescription&, const MarketDescription&) = default;
};

// A well's or fire station's template part.
struct FireFightingDescription {
    std::uint8_t flags = 0;  // bit 0: fights fires
    std::int32_t max_fighters = 0;
    friend bool operator==(const FireFightingDescription&, const FireFightingDescription&) = default;
};

// Town-wide goods made and used per material category since the last
// history sample.
struct ProductionCounters {
    std::array<std::int32_t, kMaterialCategories> category_usage{};
    std::array<std::int32_t, kMaterialCategories> category_production{};
    friend bool operator==(const ProductionCounters&, const ProductionCounters&) = default;
};

// A world position with a facing in degrees.
struct PointPose {
    Vec3 position{};
    float facing = 0;
    friend bool operator==(const PointPose&, const PointPose&) = default;
};

// The nearest burning thing found around a fire fighter: a pair of cells
// (where to stand, what to aim at) or a burning building.
struct FireTarget {
    enum class Kind : std::uint8_t { None = 0, Cells = 1, Entity = 2 };
    Kind kind = Kind::None;
    std::int32_t stand_cell = 0;
    std::int32_t aim_cell = 0;
    std::uint8_t entity_flag = 0;
    EntityId entity = 0;
    friend bool operator==(const FireTarget&, const FireTarget&) = default;
};

// Calls of the work steps into the farm, orchard, dock, market, fire and
// activity rules built apart. An empty slot that a step reaches is a broken
// invariant.
struct ProductionCalls {
    // The orchard's own tending step, for a tending job on an orchard.
    JobStepResult (*tend_orchard_step)(TownContext& ctx, Job& job, CitizenIndex citizen) = nullptr;
    // Refreshes the orchard's record and trees.
    void (*orchard_tree_state)(TownContext& ctx, EntityId orchard) = nullptr;
    // A field whose planting is over: its unplanted cells are given up.
    void (*mark_field_planted)(TownContext& ctx, EntityId field) = nullptr;
    // The pick-up jobs of the piles lying on the dock's points `first` ..
    // `first + count - 1`, in point order.
    std::vector<JobId> (*fishing_point_jobs)(TownContext& ctx, EntityId dock, std::uint64_t first,
                                             std::uint64_t count) = nullptr;
    // Where a market's goods are dropped off and taken from.
    PointPose (*market_drop_point)(TownContext& ctx, EntityId market) = nullptr;
    // Looks for burning things in one square of the fire grid; a find
    // nearer than `radius` becomes `best` and lowers `radius`.
    void (*scan_fire_square)(TownContext& ctx, std::int32_t square, std::int32_t dx, std::int32_t dy,
                             std::int32_t cell, std::int32_t& radius, FireTarget& best) = nullptr;
    // The spots of activity location `index`; none when the index is past
    // the town's locations.
    std::optional<std::vector<Vec3>> (*location_spots)(TownContext& ctx, std::uint64_t index) = nullptr;
    // Whether the entity's template has an activity location.
    bool (*has_activity_location)(TownContext& ctx, EntityId entity) = nullptr;
    // The fire-fighting order: fetch water at the water point, carry it to
    // the stand point and throw it at the target point, the burning
    // building when the fire is one.
    void (*order_fight_fire)(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, Vec3 target,
                             PointPose water, EntityId host, std::optional<EntityId> burning) = nullptr;
};

// One living citizen as the history sample counts it.
struct TrackerSample {
    float health = 0;
    float happiness = 0;
    bool adult = false;
    bool enrolled = false;
    bool educated = false;
    bool clothed = false;
    friend bool operator==(const TrackerSample&, const TrackerSample&) = default;
};

}  // namespace hm::game
