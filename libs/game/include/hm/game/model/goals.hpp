// The citizens' goals: the sixteen goal kinds, what a goal choice reads of a
// citizen and of the town's thresholds, and the tables through which the
// thinking and the agent commands reach rules of other concepts: one handler
// slot per goal kind and the calls those handlers and commands make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/model/citizen.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

struct TownContext;
struct JobStepTable;

// `ai.current_activity` and the cooldown index (elsewhere `ActivityKind`).
enum class GoalKind : std::uint32_t {
    Eat = 0,
    WarmUp = 1,
    RespondToFire = 2,
    GetClothing = 3,
    GetMedicine = 4,
    Recover = 5,
    StockHomeFood = 6,
    StockHomeFuel = 7,
    GetTool = 8,
    Work = 9,
    AttendSchool = 10,
    Visit = 11,
    Loiter = 12,
    StoreGoods = 13,
    EatUrgently = 14,
    WarmUpUrgently = 15,
};

// One citizen's needs for one think step (elsewhere `NeedSnapshot`).
struct NeedsSnapshot {
    bool spouse_supplying = false;
    std::int32_t spouse_supply = 0;
    float hunger = 0;
    float cold = 0;
    float health = 0;
    float happiness = 0;
    float age = 0;
    std::int32_t clothing = 0;
    std::int32_t tool_uses = 0;
    std::int32_t carried_weight = 0;
    bool in_care = false;
    bool has_doctor = false;
    bool has_school = false;
    bool has_home = false;
    bool on_fire = false;
    bool home_food_ok = false;
    bool home_fuel_ok = false;
    friend bool operator==(const NeedsSnapshot&, const NeedsSnapshot&) = default;
};

// The typed reading of the town's 25 threshold values, in their order
// (elsewhere `NeedThresholds` names the first eight).
struct GoalThresholds {
    float child_age = 0;
    float health_low = 0;
    float happiness_low = 0;       // loiter priority after 300 s
    float happiness_very_low = 0;  // loiter priority after 75 s
    float hungry = 0;
    float starving = 0;
    float cold = 0;
    float freezing = 0;
    float starting_health = 0;
    float starting_happiness = 0;
    std::uint32_t loiter_range = 0;
    float clothing_lifetime = 0;
    float max_health = 0;
    float max_hunger = 0;
    float max_cold = 0;
    std::int32_t value_272 = 0;
    std::int32_t value_252 = 0;
    std::int32_t value_256 = 0;
    std::int32_t value_260 = 0;
    std::int32_t value_264 = 0;
    float value_268 = 0;
    float toolless_work_factor = 0;
    std::int32_t education_threshold = 0;
    std::int32_t value_248 = 0;
    std::uint8_t no_profession = 0;
    friend bool operator==(const GoalThresholds&, const GoalThresholds&) = default;
};

// A proposed goal and its priority; a larger priority is tried first.
struct GoalCandidate {
    std::uint32_t goal = 0;
    std::int32_t priority = 0;
    friend bool operator==(const GoalCandidate&, const GoalCandidate&) = default;
};

struct GoalTable;

// What a goal handler works with. The AI record is the one taken out of the
// town's list for the think step; the handler writes cooldowns into it.
struct GoalHandlerContext {
    TownContext& ctx;
    const GoalTable& table;
    CitizenAIComponent& ai;
    CitizenIndex citizen = 0;
    GoalThresholds thresholds{};
    float warmth = 0;
    std::int32_t min_delivery_load = 0;
    // The goal being tried; the home goals read their need class from it
    // (0 for goal 6, 1 for goal 7).
    std::uint32_t goal = 0;
    bool home_reachable = false;
    // Set by the school handler when the school has no reachable spot.
    bool school_unreachable = false;
};

using GoalHandlerFn = bool (*)(GoalHandlerContext& h);

// A loiter destination: the entity whose spot it is (none for open ground),
// the point and how long to stay.
struct LoiterSpot {
    std::optional<EntityId> entity{};
    Vec3 point{};
    float duration = 0;  // seconds
    friend bool operator==(const LoiterSpot&, const LoiterSpot&) = default;
};

// The handlers by goal kind and the calls into rules built apart. A slot that
// a rule reaches while empty is a broken invariant.
struct GoalTable {
    std::array<GoalHandlerFn, kGoalKinds> goals{};
    // The work goals run the job steps of this table.
    const JobStepTable* job_steps = nullptr;
    // Sends the citizen to a building to spend a while there.
    void (*plan_building_visit)(TownContext& ctx, CitizenIndex citizen, EntityId building) = nullptr;
    // Whether the citizen's home, workplace or position is near a fire.
    bool (*citizen_near_fire)(const TownContext& ctx, std::optional<EntityId> home, std::optional<EntityId> workplace,
                              Vec3 position) = nullptr;
    // A place to idle at, searched around the cell and then the home.
    std::optional<LoiterSpot> (*find_loiter_spot)(TownContext& ctx, std::int32_t cell, std::optional<EntityId> home,
                                                  std::uint32_t range) = nullptr;
    // The citizen leaves its school and looks for one anew.
    void (*reassign_school)(TownContext& ctx, CitizenIndex citizen) = nullptr;
};

// The calls that the agent commands make into the rules of the buildings
// they address. Messages and flags are handed through unchanged.
struct AgentCommandCalls {
    void (*update_workplace_hiring)(TownContext& ctx, EntityId site, bool flag) = nullptr;
    void (*workplace_state_callback)(TownContext& ctx, EntityId site, std::int32_t message) = nullptr;
    void (*site_event_callback)(TownContext& ctx, EntityId site, std::int32_t message) = nullptr;
    void (*toggle_production)(TownContext& ctx, EntityId site) = nullptr;
    void (*service_clear_visitors)(TownContext& ctx, EntityId site) = nullptr;
    bool (*pasture_animal_check)(TownContext& ctx, EntityId site, std::int32_t message) = nullptr;
    void (*pasture_handle_animal)(TownContext& ctx, EntityId site, std::int32_t message) = nullptr;
    void (*trade_control)(TownContext& ctx, EntityId site, std::int32_t message) = nullptr;
    // The town's citizen factory: a new base record from a template record
    // and a sex, making its own draws; it reads the town's own citizen
    // template (its name tables and lifespan values).
    CitizenBase (*make_citizen)(TownContext& ctx, const CitizenBase& tmpl, std::uint8_t sex) = nullptr;
};

}  // namespace hm::game
