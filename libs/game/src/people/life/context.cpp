// The life context, its default calls into the town's records, and the small
// helpers every life rule shares.
#include "hm/game/people/life/context.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/people/life/citizens.hpp"

namespace hm::game {

namespace {

// Sets up the context the life rules work in and supplies default hooks that answer from the
// town's own records. The defaults prefer a hook wired in the town context for picking cells and
// for travel cost, and otherwise work the answer out themselves. A context is built either for all
// citizens or for a single one, and both use the same test for who is available: no pending
// character actions. The remaining helpers convert times, check record access and file notices.
std::int32_t default_activity_cell(const LifeContext& ctx, EntityId entity) {
    const Town& town = ctx.town();
    if (entity >= town.placed.size() || town.placed[entity].alive == 0) return -1;
    const PlacedEntity& p = town.placed[entity];
    const auto width = static_cast<std::int32_t>(ctx.town_ctx.width);
    if (width < 1) return -1;
    const std::int32_t x = std::clamp(core::wrapping_add(p.x, p.w / 2), 0, width - 1);
    const std::int32_t y = std::clamp(core::wrapping_add(p.y, p.h / 2), 0, width - 1);
    return x + y * width;
}

// The wired hook wins. Otherwise the draw is made for its effect on the random sequence alone, and
// only with two or more use points; dropping it would shift all later draws.
std::int32_t default_activity_pick_cell(LifeContext& ctx, EntityId entity) {
    // The activity map of the town's own hooks when it is wired.
    if (ctx.town_ctx.hooks.activity_pick_cell != nullptr) return ctx.town_ctx.hooks.activity_pick_cell(ctx.town_ctx, entity);
    const Town& town = ctx.town();
    if (entity < town.placed.size()) {
        const std::uint64_t t = town.placed[entity].template_index;
        if (t < town.templates.size()) {
            const std::size_t positions = town.templates[t].use_points.size();
            // The drawn position is not used: the first one gives the cell.
            if (positions >= 2) (void)core::rand_below(ctx.rng(), static_cast<std::uint32_t>(positions));
        }
    }
    return default_activity_cell(ctx, entity);
}

std::int32_t default_travel_cost(LifeContext& ctx, std::int32_t from, std::int32_t to) {
    if (ctx.town_ctx.hooks.cell_travel_cost != nullptr) return ctx.town_ctx.hooks.cell_travel_cost(ctx.town_ctx, from, to);
    return travel_cost_between_cells(ctx.town_ctx, from, to).cost;
}

// Hits are added to out without clearing it, so a caller reusing the list must empty it first.
void default_citizens_near(const LifeContext& ctx, Vec3 point, float radius, std::vector<CitizenIndex>& out) {
    for (const std::uint64_t c : character_tree_citizens_in_radius(ctx.town().characters.tree, point, radius))
        out.push_back(c);
}

// Goes through the context's own hook, so a replaced cell picker is respected, and with the
// default one the question may use up a random draw. A negative cell on either side means
// unreachable and is caught before the region lookup.
bool default_can_reach(LifeContext& ctx, std::int32_t cell, EntityId workplace) {
    const std::int32_t target = ctx.hooks.activity_pick_cell(ctx, workplace);
    if (target < 0 || cell < 0) return false;
    return cells_in_same_region(ctx.town().town_map, ctx.town().agents.regions, cell, target);
}

std::int32_t default_site_job_key(const LifeContext& ctx, EntityId workplace) {
    return SiteJobKeyFn{ctx.town().sites}(workplace);
}

// A citizen template leads to the usual drawn newborn; the copy of the parent is the fallback and
// takes no draws.
CitizenBase default_make_citizen(LifeContext& ctx, const CitizenBase& parent, std::uint8_t sex) {
    if (ctx.citizen_template != nullptr) return new_citizen(ctx.rng(), *ctx.citizen_template, parent, sex);
    // Without a citizen template there is no name table or lifespan to draw
    // from: the child keeps the parent's name, looks and lifespan, but is a
    // newborn all the same, or it would be born grown up, married to its
    // father and at school.
    CitizenBase b = unattached_citizen(parent, sex);
    b.age = 0;
    b.alive = true;
    return b;
}

}  // namespace

// The set is returned by value, so a caller can replace single entries without affecting anyone
// else.
LifeHooks default_life_hooks() {
    LifeHooks h;
    h.activity_cell = &default_activity_cell;
    h.activity_pick_cell = &default_activity_pick_cell;
    h.cell_travel_cost = &default_travel_cost;
    h.citizens_near = &default_citizens_near;
    h.can_reach = &default_can_reach;
    h.site_job_key = &default_site_job_key;
    h.make_citizen = &default_make_citizen;
    return h;
}

float LifeContext::rule(RuleKey key) const { return rule_value(town().rules, key); }
std::int32_t LifeContext::rule_i(RuleKey key) const { return rule_int(town().rules, key); }

// The const covers the context, not the town behind it, so rules holding a const context can still
// change the record.
CitizenBase& LifeContext::base(CitizenIndex c) const {
    HM_ASSERT(c < town().citizens.size(), "citizen index outside the base records");
    return town().citizens[c];
}

// Uses the same index as base but a separate list, which is why its length is checked on its own.
CitizenRecord& LifeContext::record(CitizenIndex c) const {
    HM_ASSERT(c < town().agents.citizen_records.size(), "citizen index outside the citizen records");
    return town().agents.citizen_records[c];
}

// Builds the context for a pass over all citizens, working out availability once up front. It is a
// picture of that moment: actions started later do not change it.
LifeContext make_life_context(TownContext& ctx, const LifeHooks& hooks) {
    LifeContext life{ctx, hooks};
    const auto& characters = ctx.town.agents.character_records;
    // Everyone starts as available, so citizens beyond the end of the character records stay
    // available.
    life.available.assign(ctx.town.citizens.size(), 1);
    for (std::size_t i = 0; i < life.available.size() && i < characters.size(); ++i)
        life.available[i] = characters[i].actions.levels.empty() ? 1 : 0;
    life.warmth = ctx.temperature;
    life.visitor_risk = ctx.town.trade_peak.risk;
    return life;
}

// The variant for one citizen: it notes the index and a single flag instead of filling the list
// for the whole town.
LifeContext make_citizen_life_context(TownContext& ctx, const LifeHooks& hooks, CitizenIndex c) {
    LifeContext life{ctx, hooks};
    const auto& characters = ctx.town.agents.character_records;
    life.single = c;
    // The size test comes first and guards the indexing; a citizen without a character record is
    // available, as in make_life_context.
    if (c < ctx.town.citizens.size()) life.single_available = c >= characters.size() || characters[c].actions.levels.empty();
    life.warmth = ctx.temperature;
    life.visitor_risk = ctx.town.trade_peak.risk;
    return life;
}

// A month is 300 seconds, so 2 months are 600 seconds or about 600 million microseconds. Values
// too large for the result stop at its limit instead of overflowing.
Micros months_to_micros(float months) {
    return core::sat_f64_to_i64(static_cast<double>(months) * 300.0 / 0.000001);
}

Micros seconds_to_micros(float seconds) { return core::sat_f64_to_i64(static_cast<double>(seconds) / 0.000001); }

// Taken from the base record's position, not from the character record.
std::int32_t citizen_base_cell(const LifeContext& ctx, CitizenIndex c) {
    const Vec3 p = ctx.base(c).position;
    return world_to_cell_index(ctx.town_ctx.width, p.x, p.y);
}

// Removes every occurrence and keeps the order of the rest; an absent citizen changes nothing.
void remove_citizen_from(std::vector<CitizenIndex>& list, CitizenIndex c) { std::erase(list, c); }

// Without texts the notice keeps its default table and key. The group is what ends up in the
// severity field.
void push_life_notice(LifeContext& ctx, CitizenIndex c, std::uint32_t kind, std::uint32_t group,
                      std::optional<NoticeTexts> texts) {
    CitizenNotice n;
    if (texts) {
        n.table = texts->first;
        n.key = texts->second;
    }
    n.citizen = c;
    n.kind = static_cast<std::int32_t>(kind);
    n.severity = static_cast<std::int32_t>(group);
    ctx.town().notices.citizens.push_back(std::move(n));
}

// Only citizens listed in the order are considered, so a sick record outside it does not count.
// Indexes without a record are skipped, and the search ends at the first hit.
bool anyone_sick(const LifeContext& ctx) {
    const auto& records = ctx.town().agents.citizen_records;
    for (const CitizenIndex c : ctx.town().agents.order)
        if (c < records.size() && records[c].disease) return true;
    return false;
}

}  // namespace hm::game
