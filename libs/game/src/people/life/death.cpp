// Death: recording it at once, and untying the citizen from the town later
// in the step.
#include "hm/game/people/life/death.hpp"

#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/game/people/life/households.hpp"
#include "hm/game/people/life/services.hpp"

namespace hm::game {

namespace {

// The cemetery's travel cost; an unknown cost becomes the map width plus the
// straight distance in cells.
std::int32_t cemetery_cost(LifeContext& ctx, std::int32_t from, std::int32_t to) {
    // A negative cost from the hook means unknown. The fallback splits cell indices into column
    // and row: with width 100, cell 205 is (5, 2) and cell 602 is (2, 6), so the offsets are 3 and
    // -4, the straight distance is 5 and the result is 105.
    const std::int32_t cost = ctx.hooks.cell_travel_cost(ctx, from, to);
    if (cost >= 0) return cost;
    const auto w = static_cast<std::int32_t>(ctx.town_ctx.width);
    const std::int32_t dx = from % w - to % w;
    const std::int32_t dy = from / w - to / w;
    const auto straight = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    return core::saturating_add(w, core::sat_f32_to_i32(straight));
}

// Relations are optional, and an index past the record list is skipped instead of being used to
// reach a record.
void set_relative_flag(LifeContext& ctx, std::optional<CitizenIndex> c, CitizenFlag flag) {
    if (c && *c < ctx.town().agents.citizen_records.size()) set_flag(ctx.record(*c).flags, flag);
}

}  // namespace

// Linear scan of the deaths recorded by die. It keeps die from recording a citizen twice and keeps
// find_spouse from choosing someone who is dead but still in the town's order.
bool on_dead_list(const Town& town, CitizenIndex c) {
    for (const DeadCitizen& d : town.dead)
        if (d.citizen == c) return true;
    return false;
}

// Starts at a random slot r and walks all n slots with wrap-around, so the first free grave after
// a random start wins: with n = 5 and r = 3 the order is 3, 4, 0, 1, 2. The sum is taken in 64
// bits so that it cannot overflow before the modulo.
GraveChoice find_free_grave(LifeContext& ctx, EntityId cemetery) {
    Town& town = ctx.town();
    const auto site = town.sites.find(cemetery);
    if (site == town.sites.end()) return {};
    const std::vector<std::int32_t>& graves = site->second.graves;
    const auto n = static_cast<std::uint32_t>(graves.size());
    const std::uint32_t r = core::rand_below(ctx.rng(), n);
    const TownMap& map = town.town_map;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t slot = static_cast<std::uint32_t>((std::uint64_t{i} + r) % n);
        const std::int32_t cell = graves[slot];
        // A grave outside the map can never take a tombstone.
        if (cell < 0 || static_cast<std::size_t>(cell) >= map.occupancy.size()) continue;
        const CellEntity& occupant = map.occupancy[static_cast<std::size_t>(cell)];
        if (occupant.set != 0 && town.cemetery_timers.contains(occupant.entity)) continue;
        // die queues a burial without touching the map, so a grave given to an earlier death may
        // still look free in the occupancy. Without this scan two dead could get the same cell.
        bool queued = false;
        for (const Burial& b : town.burials) queued = queued || b.cell == cell;
        if (queued) continue;
        return {true, slot};
    }
    return {};
}

// Records the death but leaves home, family links and services in place; citizen_death unties
// those. A second call for the same citizen returns at once, so grief, burial and notice are not
// repeated.
void die(LifeContext& ctx, CitizenIndex c, DeathCause cause, std::optional<NoticeTexts> texts) {
    Town& town = ctx.town();
    if (on_dead_list(town, c)) return;

    std::int32_t cell = -1;
    if (const auto home = ctx.record(c).home) cell = ctx.hooks.activity_cell(ctx, *home);
    // A home without a place on the map counts as the citizen's own cell.
    if (cell < 0) cell = citizen_base_cell(ctx, c);

    std::optional<EntityId> best;
    std::int32_t best_cost = 0;
    for (const EntityId cemetery : std::vector<EntityId>(town.cemeteries)) {
        const std::int32_t to = ctx.hooks.activity_cell(ctx, cemetery);
        if (to < 0) continue;
        const std::int32_t cost = cemetery_cost(ctx, cell, to);
        // A tie keeps the earlier cemetery. The region test and the grave search run just for a
        // cheaper candidate; the search draws a random number, so reordering these tests would
        // change the random sequence.
        if (best && !(cost < best_cost)) continue;
        if (!cells_in_same_region(town.town_map, town.agents.regions, cell, to)) continue;
        if (!find_free_grave(ctx, cemetery).found) continue;
        best = cemetery;
        best_cost = cost;
    }

    CitizenFlag grief = cause == DeathCause::OldAge ? CitizenFlag::GriefOldAge : CitizenFlag::GriefUnburied;
    if (best) {
        // This search draws a new start, so the grave may differ from the one seen while comparing
        // cemeteries.
        const GraveChoice grave = find_free_grave(ctx, *best);
        if (grave.found) {
            const Site& site = town.sites.at(*best);
            // The time stays 0 when the site has no valid template or its template has no
            // tombstone.
            Micros time = 0;
            if (site.template_index < town.site_templates.size()) {
                if (const auto& stone = town.site_templates[site.template_index].tombstone) {
                    const float extra = stone->lifetime_extra * core::rand_float(ctx.rng());
                    time = months_to_micros(stone->lifetime_base + extra);
                }
            }
            town.burials.push_back({*best, site.graves[grave.slot], time});
            grief = CitizenFlag::GriefBuried;
        }
    }

    const CitizenBase& b = ctx.base(c);
    set_relative_flag(ctx, b.guardian, grief);
    set_relative_flag(ctx, b.spouse, grief);
    // The spouse's children grieve too, even when they are not in the dead citizen's own list. A
    // child in both lists just gets the same flag twice.
    if (b.spouse && *b.spouse < town.agents.citizen_records.size())
        for (const CitizenIndex k : std::vector<CitizenIndex>(ctx.record(*b.spouse).children))
            set_relative_flag(ctx, k, grief);
    for (const CitizenIndex k : std::vector<CitizenIndex>(ctx.record(c).children)) set_relative_flag(ctx, k, grief);

    push_life_notice(ctx, c, static_cast<std::uint32_t>(cause), 1, std::move(texts));
    town.dead.push_back({c, static_cast<std::uint32_t>(cause)});
}

// Unties the citizen in an order that matters: services and home first, then the guardian, then
// the children, whose fate depends on the spouse link, and the spouse link last.
void citizen_death(LifeContext& ctx, CitizenIndex c) {
    release_service(ctx, c, ServiceSlot::School, false);
    release_service(ctx, c, ServiceSlot::Doctor, false);
    release_service(ctx, c, ServiceSlot::Church, false);
    set_home(ctx, c, false, 0, -1);
    if (const auto g = ctx.base(c).guardian) {
        if (*g < ctx.town().agents.citizen_records.size()) remove_citizen_from(ctx.record(*g).children, c);
        set_home(ctx, c, false, 0, -1);
        ctx.base(c).guardian.reset();
    }
    const std::optional<CitizenIndex> spouse = ctx.base(c).spouse;
    const float adult_age = ctx.rule(RuleKey::AdultAge);
    // Iterates over a copy because leave_guardian removes the child from this very list. A
    // surviving spouse takes over each child; without one, a child up to the adult age dies as an
    // orphan and an older one is set free, homeless and out of school.
    for (const CitizenIndex k : std::vector<CitizenIndex>(ctx.record(c).children)) {
        if (spouse) {
            leave_guardian(ctx, k, true, *spouse);
        } else if (ctx.base(k).age <= adult_age) {
            die(ctx, k, DeathCause::Orphan);
        } else {
            leave_guardian(ctx, k, false, 0);
            set_home(ctx, k, false, 0, -1);
            release_service(ctx, k, ServiceSlot::School, false);
        }
    }
    ctx.base(c).spouse.reset();
    if (spouse) ctx.base(*spouse).spouse.reset();
    // Just the order entry goes. The record keeps its place, so the indices of other citizens stay
    // valid.
    remove_citizen_from(ctx.town().agents.order, c);
}

}  // namespace hm::game
