// Commute and job assignment: every 300 s families that live alone may move to
// an empty residence closer to their workplaces, then every worker is taken
// off its job and the places are handed out again, cheapest commute first.
// The travel costs between region pairs are computed a few per step.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/core/format_error.hpp"
#include "hm/game/model/agent_views.hpp"
#include "hm/game/model/context.hpp"

namespace hm::game {

// The cost of a pair that cannot be reached.
inline constexpr std::int32_t kCommuteUnreachable = 16777216;
// The length of one commute cycle.
inline constexpr Micros kCommutePeriod = 300'000'000;
// At most this many sector searches run in one step.
inline constexpr std::int32_t kCommutePairsPerStep = 7;

// The straight distance in whole cells, truncated.
std::int32_t straight_cell_distance(std::int32_t a, std::int32_t b, std::int32_t width);

// The cell of an entity's first activity position without a draw: the cell
// of its template's first use point, else the centre of its footprint; -1
// for an entity that is gone or not on the map.
std::int32_t commute_activity_cell(const TownContext& ctx, EntityId entity);

// The same cell after one `rand_below` draw over the positions when the
// entity has two or more; what the cycle picks with when the town's rule
// hooks carry no activity map.
std::int32_t commute_activity_pick_cell(TownContext& ctx, EntityId entity);

// The cost from cell a to cell b through the state's cache of region pairs.
std::int32_t commute_cost(TownContext& ctx, CommuteState& state, std::int32_t a, std::int32_t b);

// The summed travel cost from residence e to the workplaces of the working
// adults of residence r's first family (wrapping).
std::uint32_t family_commute_cost(TownContext& ctx, std::span<const std::uint8_t> adult, EntityId r, EntityId e);

// Moves the citizen and its dependants (its children) into the residence's
// first family.
void move_citizen_to_residence(Town& town, CitizenIndex citizen, EntityId residence);

// The cells of the town's residence list, through the activity map (draws).
std::vector<std::int32_t> residence_cells(TownContext& ctx);

// Once per step with the step's time: collects, computes and, when the last
// pair is done, moves families and hands out the places.
void assign_jobs_by_commute(TownContext& ctx, CommuteState& state, std::span<const std::uint8_t> adult, Micros dt);
// The same, with the adult flags filled by `fill_adult` only in the step
// whose round ends and reads them; the flags it gives are those of the
// step's start, since the cycle touches no citizen before that point.
using AdultFlagsFill = void (*)(const Town&, std::vector<std::uint8_t>&);
void assign_jobs_by_commute(TownContext& ctx, CommuteState& state, Micros dt, AdultFlagsFill fill_adult);

// The cycle's progress beside the saved timer: the pending pairs, the next
// pair and the cost cache, for the application's own record of a save.
// Restoring checks every count against the bytes that are left and every
// cell against the map's `cell_count`; on failure the state is unchanged.
std::vector<std::uint8_t> save_commute_progress(const CommuteState& state);
core::FormatResult<void> restore_commute_progress(CommuteState& state, std::span<const std::uint8_t> bytes,
                                                  std::size_t cell_count);

}  // namespace hm::game
