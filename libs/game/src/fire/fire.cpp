// The fire test over the town's burning cells.
#include "hm/game/fire/fire.hpp"

#include "hm/core/numeric.hpp"
#include "hm/game/town/geometry.hpp"

namespace hm::game {

namespace {

// The centre cell of a site's rectangle; none for an id without a site or
// without a placed entity, or a centre off the map.
std::optional<std::int32_t> site_centre_cell(const TownContext& ctx, EntityId building) {
    const Town& town = ctx.town;
    // Both tests are needed: the site lookup does not prove that the id lies inside the placed
    // list, which is indexed unchecked below.
    if (!town.sites.contains(building) || building >= town.placed.size()) return std::nullopt;
    const PlacedEntity& p = town.placed[building];
    const std::int64_t w = ctx.width;
    // Halves round down, so a site at 10 that is 3 wide has its centre at 11, and one 4 wide at
    // 12.
    const std::int64_t x = std::int64_t{p.x} + p.w / 2;
    const std::int64_t y = std::int64_t{p.y} + p.h / 2;
    // Tested per axis before the two are joined, because an x equal to the width would otherwise
    // name the first cell of the next row.
    if (x < 0 || y < 0 || x >= w || y >= w) return std::nullopt;
    return static_cast<std::int32_t>(x + y * w);
}

}  // namespace

bool cell_burns(const Town& town, std::int32_t cell) {
    const auto& counts = town.fire_fighting.burning_counts;
    return cell >= 0 && static_cast<std::size_t>(cell) < counts.size() && counts[static_cast<std::size_t>(cell)] > 0;
}

bool site_on_fire(const TownContext& ctx, EntityId building) {
    if (ctx.town.fire_fighting.fire_count < 1) return false;
    const std::optional<std::int32_t> cell = site_centre_cell(ctx, building);
    return cell && cell_burns(ctx.town, *cell);
}

// True if the centre of the home, the centre of the workplace or the cell under the position
// burns. A missing building is passed over, and the position is still tested.
bool building_on_fire(const TownContext& ctx, std::optional<EntityId> home, std::optional<EntityId> workplace,
                      Vec3 position) {
    if (ctx.town.fire_fighting.fire_count < 1) return false;
    for (const std::optional<EntityId> building : {home, workplace}) {
        if (!building) continue;
        const std::optional<std::int32_t> cell = site_centre_cell(ctx, *building);
        if (cell && cell_burns(ctx.town, *cell)) return true;
    }
    return cell_burns(ctx.town, world_to_cell_index(ctx.width, position.x, position.y));
}

void add_fire_goal_calls(GoalTable& table) { table.citizen_near_fire = &building_on_fire; }

void add_fire_job_steps(JobStepTable& table) { table.building_on_fire = &site_on_fire; }

}  // namespace hm::game
