// The per-site pass with the steps whose rules exist: blight, fire and
// construction, for every site at every frame.
#include "hm/game/blight/blight.hpp"
#include "hm/game/fire/fire.hpp"
#include "hm/game/jobs/queue.hpp"
#include "hm/game/sites/machine.hpp"
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {
std::atomic<bool> site_pass_seen{false};
}  // namespace

void update_site_pass(TownContext& ctx, Micros dt_us) {
    note_unbuilt(site_pass_seen, "the per-site pass beyond blight, fire and construction (the scheduler's visits, "
                                 "storage, households, work time, services, piles)");
    // Ids first: a step may add or remove sites.
    std::vector<EntityId> ids;
    ids.reserve(ctx.town.sites.size());
    for (const auto& [id, site] : ctx.town.sites) ids.push_back(id);
    for (const EntityId id : ids) {
        const auto it = ctx.town.sites.find(id);
        if (it == ctx.town.sites.end() || it->second.remove_pending) continue;
        blight_pass(ctx, id, dt_us);
        update_fire(ctx, ctx.town.jobs, id, dt_us);
        if (!ctx.town.sites.contains(id)) continue;
        ctx.elapsed = dt_us;
        construction_machine_step(ctx, ctx.town.jobs, id, true, true);
        apply_job_queue_changes(ctx.town.jobs, ctx);
    }
}

}  // namespace hm::game
