// The activity questions of the agents and the recovery and school goals.
#include "hm/game/agents/behaviour/activities.hpp"

#include "hm/core/assert.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/people/life/context.hpp"

namespace hm::game {

namespace {

// Spots at this cost or more are never chosen.
constexpr std::int32_t kSpotCostLimit = 65535;
constexpr std::int32_t kRecoverMessage = 5;  // medicine
constexpr std::int32_t kLessonMessage = 4;

}  // namespace

// Each call builds its own LifeContext around the town with the default hooks, so nothing is kept
// between calls. Callers must check the result for a negative cell before using it as an index.
std::int32_t agent_pick_cell(TownContext& ctx, EntityId entity) {
    // The life rules' activity map: the town's own when it is wired.
    LifeContext life{ctx, default_life_hooks()};
    return life.hooks.activity_pick_cell(life, entity);
}

std::int32_t agent_travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to) {
    LifeContext life{ctx, default_life_hooks()};
    return life.hooks.cell_travel_cost(life, from, to);
}

// Turns every use point of the location's template into a world position and keeps the cheapest
// one to travel to. Nothing is returned for an index past the placed entities, a template without
// use points, or points that are all out of reach.
std::optional<Vec3> nearest_reachable_spot(TownContext& ctx, EntityId location, std::int32_t from) {
    const Town& town = ctx.town;
    if (location >= town.placed.size()) return std::nullopt;
    const PlacedEntity& placed = town.placed[location];
    HM_ASSERT(placed.template_index < town.templates.size(), "template index outside the template list");
    const EntityTemplate& tmpl = town.templates[placed.template_index];
    std::optional<Vec3> best;
    std::int32_t best_cost = kSpotCostLimit;
    for (const Vec3& point : tmpl.use_points) {
        const Vec3 at = place_template_point(placed, tmpl, point);
        const std::int32_t cell = world_to_cell_index(ctx.width, at.x, at.y);
        // The region test comes first, so no travel cost is asked for a point in another region.
        if (!cells_in_same_region(town.town_map, town.agents.regions, from, cell)) continue;
        const std::int32_t cost = agent_travel_cost(ctx, from, cell);
        // The strict comparison keeps the earlier point on a tie: costs 40, 25, 25 choose the
        // second point.
        if (cost < best_cost) {
            best_cost = cost;
            best = at;
        }
    }
    return best;
}

// A citizen with only a home goes there if it can be reached; one with a doctor tries the doctor's
// spots first. True ends the choice of goals, false lets it go on.
bool think_recover(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    Town& town = ctx.town;
    const CitizenIndex c = h.citizen;
    HM_ASSERT(c < town.agents.citizen_records.size(), "citizen index outside the citizen records");
    const std::int32_t from = citizen_cell(ctx, c);
    const std::optional<EntityId> home = town.agents.citizen_records[c].home;
    const std::optional<EntityId> doctor = town.agents.citizen_records[c].doctor;

    // Dereferences the home unchecked, so call it only where `home` is known to be set.
    auto visit_home = [&] {
        HM_ASSERT(h.table.plan_building_visit != nullptr, "no building visit");
        h.table.plan_building_visit(ctx, c, *home);
    };
    if (home) {
        // The home's cell is picked, with its draw, whether or not a doctor
        // is assigned.
        const std::int32_t p = agent_pick_cell(ctx, *home);
        // A negative pick counts as unreachable and never gets to the region lookup.
        const bool reachable = p >= 0 && cells_in_same_region(town.town_map, town.agents.regions, from, p);
        if (!doctor) {
            if (!reachable) return false;
            visit_home();
            return true;
        }
    } else if (!doctor) {
        return false;
    }

    Vec3 target{};
    if (const std::optional<Vec3> spot = nearest_reachable_spot(ctx, *doctor, from)) {
        target = *spot;
    } else {
        // The link is held on both sides, so the citizen's record and the visitor list are cleared
        // together. `doctor` is a copy taken earlier and still names the entity after this reset.
        town.agents.citizen_records[c].doctor.reset();
        if (const auto it = town.attendances.find(*doctor); it != town.attendances.end()) {
            remove_citizen_from(it->second.visitors, c);
        }
        if (home) {
            visit_home();
            return true;
        }
    }
    plan_walk_and_wait(ctx, c, target, kRecoverMessage, rule_value(town.rules, RuleKey::RecoverWait));
    // The plan stands, but the choice goes on: a later goal that starts a
    // plan replaces it.
    return false;
}

// Unlike the recovery goal, a planned walk here returns true and settles the choice.
bool think_school(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    Town& town = ctx.town;
    const CitizenIndex c = h.citizen;
    HM_ASSERT(c < town.agents.citizen_records.size(), "citizen index outside the citizen records");
    const std::optional<EntityId> school = town.agents.citizen_records[c].school;
    if (!school) return false;
    const std::optional<Vec3> spot = nearest_reachable_spot(ctx, *school, citizen_cell(ctx, c));
    if (!spot) {
        // Tells an unreachable school apart from having none, which also returns false. The school
        // stays assigned.
        h.school_unreachable = true;
        return false;
    }
    plan_walk_and_wait(ctx, c, *spot, kLessonMessage, rule_value(town.rules, RuleKey::SchoolWait));
    return true;
}

}  // namespace hm::game
