// The town's activity map: the activity location of every placed entity read
// from the town's own records (its template's use points, its footprint, the
// wander radius of a happiness place), the region view over the town's cells,
// and the map's questions as the rule hooks and the goal table ask them:
// a cell of an entity, the travel cost between cells, a random or the nearest
// reachable spot of an entity, and the loiter spot search.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/agents/character/activity.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/goals.hpp"

namespace hm::game {

// The margin round a happiness place that loiterers spread over when its
// template names no area radius; the destination search's own default.
inline constexpr std::int32_t kDefaultWanderRadius = 6;

// The activity location of a placed entity: the template's use points, turned
// and placed like the entity, as spots with their values (the nearest spot is
// searched among them), its footprint as rectangle (the ring round it is
// searched when it has no use points), and for a happiness place (a site in
// `happiness_places`) its area radius as wander radius. An id past the placed
// list or an entity that is gone has an empty location (no cell).
ActivityLocation town_activity_location(const Town& town, EntityId entity);

// The region view of the town's cells, its sector map for travel costs and
// its floors and terrain for the heights of chosen cells. Owns a zeroed
// region list when the path maps have not been laid over the map yet, so
// that every cell has a region entry.
struct TownRegionView {
    std::vector<std::uint16_t> blank_regions{};
    RegionMap map{};
};
void make_town_region_view(TownContext& ctx, TownRegionView& view);

// The rule hooks' activity map over the town's own data. A cell is -1 for an
// entity without a place; spots are found only within the start cell's
// region; the spot's cell is the cell under its position.
std::int32_t town_activity_pick_cell(TownContext& ctx, EntityId entity);
std::int32_t town_cell_travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to);
ActivitySpot town_activity_random_spot(TownContext& ctx, EntityId entity, std::int32_t cell);
ActivitySpot town_activity_nearest_spot(TownContext& ctx, EntityId entity, std::int32_t cell);

// A place to idle at (elsewhere `choose_activity_destination` over the
// town's map): the happiness places within twice the loiter range of the
// cell, else of the home's cell, else a location standing within six cells
// of the citizen; then a free cell round it and a stay of 10 to 15 s. The
// first overlay of a cell is the structure on it, the second the entity
// whose ground holds it. Draws as the destination search draws.
std::optional<LoiterSpot> find_loiter_spot(TownContext& ctx, std::int32_t cell, std::optional<EntityId> home,
                                           std::uint32_t range);

// Fills the rule hooks' four activity-map slots.
void add_agents_activity_map(RuleHooks& hooks);

// The production calls' view of the same map, whose locations are indexed by
// entity id: the spots of a location (none past the placed list), and
// whether an entity's template gives it spots of its own (use points).
std::optional<std::vector<Vec3>> town_location_spots(TownContext& ctx, std::uint64_t index);
bool town_has_activity_location(TownContext& ctx, EntityId entity);
void add_agents_production_calls(ProductionCalls& calls);

}  // namespace hm::game
