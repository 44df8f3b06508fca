// The per-site pass. Each due site runs its single-site rules in a fixed
// order, so that what blight or fire does to a site is what its construction
// step sees in the same visit.
#include "hm/game/nature/site_pass/site_pass.hpp"

#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/nature/blight/blight.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/people/life/households.hpp"
#include "hm/game/people/services/services.hpp"
#include "hm/game/work/jobs/queue.hpp"

namespace hm::game {

std::vector<SitePassItem> ids_below(std::span<const core::DueItem> due, std::uint64_t bound) {
    std::vector<SitePassItem> items;
    ids_below(due, bound, items);
    return items;
}

void ids_below(std::span<const core::DueItem> due, std::uint64_t bound, std::vector<SitePassItem>& out) {
    out.clear();
    out.reserve(due.size());
    for (const core::DueItem& d : due)
        if (d.value < bound) out.emplace_back(static_cast<EntityId>(d.value), d.elapsed);
}

void update_site_pass(TownContext& ctx, std::span<const SitePassItem> items, Micros dt_us) {
    Town& town = ctx.town;
    for (const auto& [id, elapsed] : items) {
        // Every step looks up what it acts on: a due entity need not be a
        // site (a pile is aged by the last step), and a step may remove it.
        const std::pair<EntityId, Micros> one[] = {{id, elapsed}};
        blight_pass(ctx, id, elapsed);
        update_fire(ctx, town.jobs, id, elapsed);
        // The model keeps no halted flag (no machine action sets one), so
        // every site's machine steps unless the site is on its way out.
        if (const auto s = town.sites.find(id); s != town.sites.end() && !s->second.remove_pending) {
            ctx.elapsed = elapsed;
            construction_machine_step(ctx, town.jobs, id, true, true);
        }
        // The storage step sees the frame's step time, not the visit's.
        ctx.elapsed = dt_us;
        refresh_home_clear_job(ctx, town.jobs, one);
        apply_job_queue_changes(town.jobs, ctx);
        if (const auto home = town.building_records.find(id); home != town.building_records.end())
            burn_fuel(home->second, town.inventories, town.raw_materials, ctx.temperature, elapsed,
                      town.production_counters.category_usage);
        advance_site_work_time(ctx, one);
        clear_unstaffed_service_visitors(ctx, std::span(&id, 1));
        remove_piles_of(ctx, town.jobs, one);
        apply_job_queue_changes(town.jobs, ctx);
    }
}

}  // namespace hm::game
