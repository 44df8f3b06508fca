// The need trips that the goal thinking tries: eating, warming up, stocking
// the home with food or fuel, fetching medicine for a healer, a child's visit
// to its family, and a walk to a building. Each handler either replaces the
// citizen's plan and answers true, or leaves the plan alone, sets its
// cooldowns and answers false.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/game/model/context.hpp"
#include "hm/game/model/goals.hpp"

namespace hm::game {

// The component that a citizen's messages about itself go to.
inline constexpr std::uint8_t kComponentCitizen = 1;

// The goal kinds whose cooldowns the need handlers set.
namespace need_goal {
inline constexpr std::size_t kEat = 0;
inline constexpr std::size_t kWarmUp = 1;
inline constexpr std::size_t kGetMedicine = 4;
inline constexpr std::size_t kStockHomeFood = 6;
inline constexpr std::size_t kStockHomeFuel = 7;
inline constexpr std::size_t kEatUrgently = 14;
inline constexpr std::size_t kWarmUpUrgently = 15;
}  // namespace need_goal

// How long a need pair rests after nothing could be done for it.
inline constexpr Micros kNeedCooldown = 3'750'000;
// The medicine trip rests this long at once, and stays so on every failure.
inline constexpr Micros kMedicineCooldown = 75'000'000;

// A storage that holds the need, with the spot to fetch it from.
struct NeedSupply {
    EntityId storage = 0;
    std::uint64_t inventory = 0;
    Vec3 position{};  // of the fetch cell
    std::int32_t cell = -1;
    std::int32_t cost = 0;
    friend bool operator==(const NeedSupply&, const NeedSupply&) = default;
};

// The cheapest storage holding goods of the need class, searched from the
// cell over the town's storages, with the storages near home first when the
// citizen has one.
std::optional<NeedSupply> find_need_supply_from(TownContext& ctx, std::uint32_t need, std::int32_t cell,
                                                bool has_home, EntityId home);

// The point visitors of a building walk to.
Vec3 building_access_point(const TownContext& ctx, EntityId building);

// The handlers take the citizen, the town's warmth and minimum load from the
// goal context and write their cooldowns into its AI record.
// Goal kinds 0 and 14.
bool think_food(GoalHandlerContext& h);
// Goal kinds 1 and 15.
bool think_warmth(GoalHandlerContext& h);
// Goal kinds 6 (need class 0) and 7 (need class 1); `home_reachable` tells
// that the citizen has a home whose picked cell lies in its region.
bool think_home(GoalHandlerContext& h, std::uint32_t need, bool home_reachable);
// Goal kind 4.
bool think_supply_run(GoalHandlerContext& h);
// Goal kind 11 and the goals routed nowhere else: a child walks next to its
// guardian's family.
bool think_visit(GoalHandlerContext& h);
// Walk to the building, warm up there and rest.
void plan_building_visit(TownContext& ctx, CitizenIndex citizen, EntityId building);

// Fills the need goals' handler slots (0, 1, 4, 6, 7, 11, 14, 15; the home
// goals read their class from the goal tried) and the building visit.
void add_needs_goal_handlers(GoalTable& table);

}  // namespace hm::game
