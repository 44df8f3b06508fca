// The per-site pass with the one step whose rule exists: construction.
#include "hm/game/jobs/queue.hpp"
#include "hm/game/sites/machine.hpp"
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {
std::atomic<bool> site_pass_seen{false};
}  // namespace

void update_site_pass(TownContext& ctx, Micros dt_us) {
    note_unbuilt(site_pass_seen, "the per-site pass beyond construction (blight, fire, storage, households, "
                                 "work time, services, piles)");
    // Ids first: a step may add or remove sites.
    std::vector<EntityId> ids;
    ids.reserve(ctx.town.sites.size());
    for (const auto& [id, site] : ctx.town.sites) ids.push_back(id);
    for (const EntityId id : ids) {
        const auto it = ctx.town.sites.find(id);
        if (it == ctx.town.sites.end() || it->second.remove_pending) continue;
        ctx.elapsed = dt_us;
        construction_machine_step(ctx, ctx.town.jobs, id, true, true);
        apply_job_queue_changes(ctx.town.jobs, ctx);
    }
}

}  // namespace hm::game
