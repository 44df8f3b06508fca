// Achievements: their definitions from the data, the round robin that
// evaluates one open achievement per iteration, the goals, the statistics the
// goals compare, and the game's start values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/achievements.hpp"
#include "hm/sim/base/passes.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

inline constexpr std::string_view kAchievementListKey = "Game/Achievement/AchievementList.rsc:resource";

// One achievement and the goals that load; none when the achievement itself
// cannot be read or parsed. Names are read with '/' for '\' but kept as
// given.
std::optional<AchievementDefinition> load_achievement_definition(const formats::ResourceIndex& resources,
                                                                 std::string_view name);
// The definitions that load, in name order.
std::vector<AchievementDefinition> load_achievement_definitions(const formats::ResourceIndex& resources,
                                                                std::span<const std::string> names);
// The definitions of the data's achievement list; none without a readable
// list.
std::vector<AchievementDefinition> achievement_list_load(const formats::ResourceIndex& resources);

// Loads the definitions into the state with a fresh tracker. `several_players`
// leaves achievements off: each player's own record of what is done would
// make the peers' towns differ.
void achievements_start(SimState& sim, const formats::ResourceIndex& resources, bool several_players);

// Evaluates one goal: 0 not met now, 1 met now, 2 failed for good.
std::uint8_t evaluate_goal(const formats::Goal& goal, const GoalState& state, const GoalContext& context,
                           const formats::ResourceIndex& resources);

// Advances the tracker by the simulated time and evaluates the goals of the
// next open achievement. Gives whether that one completed now, and its index.
std::pair<bool, std::uint64_t> achievement_tracker_step(AchievementTracker& tracker,
                                                        std::span<const AchievementDefinition> definitions,
                                                        std::uint64_t elapsed_us, const GoalContext& context,
                                                        const formats::ResourceIndex& resources);

// The driver's pass over the state's own tracker and definitions.
AchievementStep achievement_pass(SimState& sim, std::int64_t elapsed_us, const GoalContext& context,
                                 const formats::ResourceIndex& resources);

// One of the 30 town statistics that goals compare (0 for any other id).
std::int32_t stat_value(std::uint32_t id, std::string_view parameter, std::uint32_t flags, std::uint32_t years,
                        const GoalContext& context, const formats::ResourceIndex* resources);

// The select kind of a select record (the last of its root block's five
// fields); none for bytes that do not parse as one. The type id is not
// checked.
std::optional<std::uint32_t> parse_select_kind(std::span<const std::uint8_t> bytes);

// The select kind of a template's ":select" object; none when it is missing
// or does not parse.
std::optional<std::uint32_t> template_select_kind(const formats::ResourceIndex& resources,
                                                  std::string_view template_name);

// The object indices of an instance list's elements that hold an `instance`
// pointer, in order.
std::vector<std::uint32_t> instance_list(std::span<const formats::Fields> elements);
// One entry per element of a goal list: its `goal` pointer's object, or none.
std::vector<std::optional<std::uint32_t>> goal_list(std::span<const formats::Fields> elements);

// A game's feature flags: the saved game's when there is one, else 240 (0
// with the game flag, disasters on).
std::uint32_t game_start_flags(std::optional<std::uint32_t> saved_flags, bool game_flag);

// The game's start values handed to a town that was made or loaded: its
// feature flags (`option_word`, `game_start_flags`) and its river
// (`river_points`), the first start list, none without one. Nothing without
// a town.
void apply_game_start_values(SimState& sim, std::optional<std::uint32_t> saved_flags, bool game_flag,
                             std::span<const std::vector<std::pair<std::int32_t, std::int32_t>>> start_lists);

}  // namespace hm::sim
