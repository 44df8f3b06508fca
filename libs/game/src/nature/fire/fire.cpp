// The fire tests over the town's burning cells, and the fire rules in the
// tables that reach them.
#include "hm/game/nature/fire/fire.hpp"

#include "hm/core/numeric.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/passes/citizens.hpp"

namespace hm::game {

namespace {


bool act_well_on(TownContext& ctx, JobRegistry& registry, EntityId well, std::uint8_t) {
    set_well_active(ctx, registry, well, true);
    return kPassed;
}
bool act_well_off(TownContext& ctx, JobRegistry& registry, EntityId well, std::uint8_t) {
    set_well_active(ctx, registry, well, false);
    return kPassed;
}

// The fighter fetches water at the well's point, facing the well, and throws
// it from the stand at the burning building, whose fire message is a dose.
// A fire that is no building has no one to take the dose: the well takes it
// and nothing happens.
void fight_fire(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, Vec3, PointPose water, EntityId host,
                std::optional<EntityId> burning) {
    const Vec3 well = host < ctx.town.placed.size() ? ctx.town.placed[host].position : water.position;
    order_fight_fire(ctx, citizen, job, water.position, well, stand, burning.value_or(host));
}

// Message 5: a dose of water reaches the building.
void dose_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& m) {
    extinguish_step(pass.ctx, pass.registry, m.entity, false);
}

// The centre cell of a site's rectangle; none for an id without a site or
// without a placed entity, or a centre off the map.
std::optional<std::int32_t> site_centre_cell(const TownContext& ctx, EntityId building) {
    const Town& town = ctx.town;
    if (!town.sites.contains(building) || building >= town.placed.size()) return std::nullopt;
    const PlacedEntity& p = town.placed[building];
    const std::int64_t w = ctx.width;
    const std::int64_t x = std::int64_t{p.x} + p.w / 2;
    const std::int64_t y = std::int64_t{p.y} + p.h / 2;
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

void add_fire_site_actions(SiteActionTable& table) {
    table.set(SiteAction::WellOn, &act_well_on);
    table.set(SiteAction::WellOff, &act_well_off);
}

void add_fire_production_calls(ProductionCalls& calls) {
    calls.scan_fire_square = &scan_fire_square;
    calls.order_fight_fire = &fight_fire;
}

void add_fire_messages(MessageTable& table) { table.handlers[component::kFire] = &dose_message; }

}  // namespace hm::game
