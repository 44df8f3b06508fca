// Schools, churches and doctors from the citizen's side: enrolment, release
// and lessons.
#include "hm/game/people/life/services.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/citizen_flags.hpp"

namespace hm::game {

// Returns a reference into the record, so callers can both assign and reset the slot's field
// through it.
std::optional<EntityId>& service_field(CitizenRecord& r, ServiceSlot slot) {
    switch (slot) {
        case ServiceSlot::School: return r.school;
        case ServiceSlot::Church: return r.priest;
        case ServiceSlot::Doctor: return r.doctor;
    }
    HM_ASSERT(false, "service slot outside 0..2");
    return r.school;
}

// Enrols the citizen in the cheapest building of the slot's profession that has a free place, at
// least one worker and a cell in the citizen's region. The old value of the field isn't looked at,
// so the slot should be empty first; otherwise the citizen would stay in the former building's
// visitor list.
bool find_service(LifeContext& ctx, CitizenIndex c, ServiceSlot slot) {
    Town& town = ctx.town();
    const ProfessionLink link = town.agents.citizen_professions[static_cast<std::size_t>(slot)];
    if (!link.found) return false;
    std::optional<std::int32_t> home_cell;
    if (const auto home = ctx.record(c).home) {
        const std::int32_t cell = ctx.hooks.activity_pick_cell(ctx, *home);
        if (cell >= 0) home_cell = cell;
    }
    const std::int32_t own_cell = citizen_base_cell(ctx, c);

    std::optional<EntityId> best;
    std::int32_t best_cost = 0;
    for (const EntityId e : town.attendance_buildings) {
        const auto wp = town.professions.workplaces.find(e);
        if (wp == town.professions.workplaces.end() || wp->second.profession != link.index) continue;
        const auto att = town.attendances.find(e);
        if (att == town.attendances.end() ||
            !(static_cast<std::int64_t>(att->second.capacity) > static_cast<std::int64_t>(att->second.visitors.size())))
            continue;
        if (wp->second.workers.empty()) continue;
        const std::int32_t cell = ctx.hooks.activity_cell(ctx, e);
        if (cell < 0 || !cells_in_same_region(town.town_map, town.agents.regions, own_cell, cell)) continue;
        const std::int32_t pick = ctx.hooks.activity_pick_cell(ctx, e);
        // The cost is measured to the home. Without a home cell the candidates all cost 1, and
        // since a tie keeps the earlier one, the first suitable building in the list wins.
        const std::int32_t cost = home_cell && pick >= 0 ? ctx.hooks.cell_travel_cost(ctx, pick, *home_cell) : 1;
        if (!best || cost < best_cost) {
            best = e;
            best_cost = cost;
        }
    }
    if (!best) return false;
    // The visitor list and the citizen's field change together; release_service undoes both.
    town.attendances[*best].visitors.push_back(c);
    CitizenRecord& r = ctx.record(c);
    service_field(r, slot) = *best;
    // This flag outlasts the enrolment, and coming of age reads it to avoid a second one.
    if (slot == ServiceSlot::School) r.schooled = true;
    return true;
}

// Clears the field first, then takes the citizen off the building's list. The result is true only
// if a new school was found at once, which may be the same one, since its place has just become
// free.
bool release_service(LifeContext& ctx, CitizenIndex c, ServiceSlot slot, bool reenrol) {
    std::optional<EntityId>& field = service_field(ctx.record(c), slot);
    const std::optional<EntityId> building = field;
    field.reset();
    if (!building) return false;
    if (const auto att = ctx.town().attendances.find(*building); att != ctx.town().attendances.end())
        remove_citizen_from(att->second.visitors, c);
    if (slot == ServiceSlot::School && reenrol) return find_service(ctx, c, ServiceSlot::School);
    return false;
}

// Counts a lesson and ends schooling when enough have been taken or the longest time, given in
// hours, has passed. With 20 lessons needed and a limit of 2 hours, a pupil with 12 lessons leaves
// after 7200 seconds.
void school_lesson(LifeContext& ctx, CitizenIndex c) {
    CitizenBase& b = ctx.base(c);
    b.education = core::wrapping_add(b.education, 1);
    const std::int32_t needed = ctx.rule_i(RuleKey::LessonsNeeded);
    const auto schooled_s = static_cast<float>(static_cast<double>(ctx.record(c).school_time) * 0.000001);
    if (b.education < needed && schooled_s <= ctx.rule(RuleKey::LongestSchooling) * 3600.0f) return;
    CitizenRecord& r = ctx.record(c);
    set_flag(r.flags, CitizenFlag::Schooled);
    // Sets the full count even when time ran out, so both ways of finishing leave the same
    // education.
    b.education = needed;
    b.educated = true;
    release_service(ctx, c, ServiceSlot::School, false);
    push_life_notice(ctx, c, 9, 0);
}

}  // namespace hm::game
