// Workplace jobs, a trading post's set-up, orchard tending and the copy of
// the per-profession job lists.
#include "hm/game/work/workplace_jobs/workplace.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/model/production.hpp"
#include "hm/path/pathfind/search.hpp"

namespace hm::game {

namespace {

// The placed entity, which must have a template.
const PlacedEntity& placed_with_template(const TownContext& ctx, EntityId id) {
    // The returned reference points into the town's placed list, so a caller must not keep it
    // across a change to that list.
    HM_ASSERT(id < ctx.town.placed.size(), "placed index outside the placed list");
    const PlacedEntity& p = ctx.town.placed[id];
    HM_ASSERT(p.template_index < ctx.town.templates.size(), "template index outside the template list");
    return p;
}

// Runs the orchard hook that the planting job depends on. Both the hook table and its orchard
// entry must be set, or the assertion stops the call.
void workplace_jobs_refresh_trees(TownContext& ctx, EntityId building) {
    HM_ASSERT(ctx.hooks.production_calls != nullptr && ctx.hooks.production_calls->orchard_tree_state != nullptr,
              "no orchard tree rule");
    ctx.hooks.production_calls->orchard_tree_state(ctx, building);
}

// Shared last step of the tend, harvest and planting jobs. Those callers differ in the kind they
// pass; cell, profession and entity all come from workplace_job.
JobId add_site_job(TownContext& ctx, JobRegistry& registry, EntityId building, JobKind kind) {
    return site_add_job(ctx, registry, building, workplace_job(ctx, building, std::move(kind)), 1, false);
}

}  // namespace

// Fills in a job for a building without touching the registry. The building must be a placed
// entity with a valid template, because the job's cell is worked out from its footprint.
Job workplace_job(const TownContext& ctx, EntityId building, JobKind kind) {
    const PlacedEntity& p = placed_with_template(ctx, building);
    Job job;
    job.kind = std::move(kind);
    job.entity = building;
    job.profession = ctx.town.profession_settings.laborer;
    const auto& workplaces = ctx.town.professions.workplaces;
    // The laborer set above stays when the building has no workplace entry, or has one with no
    // profession chosen.
    if (const auto it = workplaces.find(building); it != workplaces.end() && it->second.profession)
        job.profession = *it->second.profession;
    // The work host measures a citizen's travel cost to this cell when it sorts candidates by
    // distance.
    job.cell = footprint_centre_cell(p, ctx.width);
    // The job has no id of its own yet; a caller that wants it listed hands it to site_add_job.
    job.id = kNoJob;
    return job;
}

// Uses the same TendArea kind as the orchard job below, so code that handles the kind has to look
// at the site to tell a field from an orchard.
JobId add_crop_field_tend_job(TownContext& ctx, JobRegistry& registry, EntityId building) {
    return add_site_job(ctx, registry, building, job::TendArea{});
}

JobId add_orchard_tend_job(TownContext& ctx, JobRegistry& registry, EntityId building) {
    return add_site_job(ctx, registry, building, job::TendArea{});
}

JobId add_crop_field_harvest_job(TownContext& ctx, JobRegistry& registry, EntityId building) {
    job::HarvestArea harvest;
    // Marks every field cell with 1, so a field of 24 cells gives 24 ones. Without a crop field
    // the list stays empty and the job is still added.
    if (const Site* s = find_site(ctx, building); s != nullptr && s->crop_field)
        harvest.cells.assign(s->crop_field->cells.size(), 1);
    return add_site_job(ctx, registry, building, std::move(harvest));
}

JobId add_orchard_planting_job(TownContext& ctx, JobRegistry& registry, EntityId building) {
    // Must come before the site is read, so that the job is built from the orchard as the hook
    // leaves it.
    workplace_jobs_refresh_trees(ctx, building);
    job::PlantOrchard plant;
    if (const Site* s = find_site(ctx, building); s != nullptr && s->orchard) {
        plant.words = {0, s->orchard->word};
        // One zero per tree, in the order of the orchard's tree list, where the harvest job starts
        // its cells at 1.
        plant.cells.assign(s->orchard->trees.size(), 0);
        // The planting step finds the tree to plant by this key; without it
        // the orchard's workers would never plant.
        if (const auto tree = s->orchard->tree; tree && *tree < ctx.town.templates.size())
            plant.description = ctx.town.templates[*tree].key;
    }
    return add_site_job(ctx, registry, building, std::move(plant));
}

Job hunting_job(const TownContext& ctx, EntityId building) { return workplace_job(ctx, building, job::HuntWork{}); }

Job herbalist_job(const TownContext& ctx, EntityId building) {
    return workplace_job(ctx, building, job::HerbalistWork{});
}

Job market_job(const TownContext& ctx, EntityId building) { return workplace_job(ctx, building, job::MarketWork{}); }

// Unlike the other job builders here, this one can also change the site, which is why it takes a
// mutable context.
Job forester_job(TownContext& ctx, EntityId building) {
    Job job = workplace_job(ctx, building, job::ForesterWork{});
    if (Site* s = find_site(ctx, building)) {
        // A pending state of zero or more takes precedence over the current one: pending 14 with
        // state 3 counts as 14, while pending -1 with state 3 counts as 3.
        const std::int8_t state = s->machine.pending >= 0 ? s->machine.pending : s->machine.state;
        // Both settings must still be unset, so a choice already stored on the site is not
        // overwritten when the job is built again.
        if (state != 14 && s->forester_plant == 0 && !s->forester_cut) {
            s->forester_plant = 1;
            s->forester_cut = true;
        }
    }
    return job;
}

// Switches the post between two conditions. With a profession set, its site job is removed and
// hiring is updated with false; without one, a laborer's trade job is added and hiring is updated
// with true.
void trading_post_set_up(TownContext& ctx, JobRegistry& registry, EntityId building) {
    const auto& workplaces = ctx.town.professions.workplaces;
    const auto w = workplaces.find(building);
    const bool staffed = w != workplaces.end() && w->second.profession.has_value();
    if (Site* s = find_site(ctx, building); s != nullptr && s->trade) s->trade->flag_70 = staffed ? 0 : 1;
    if (staffed) {
        site_remove_job(ctx, registry, building);
        update_workplace_hiring(ctx, building, false);
        return;
    }
    Job job = workplace_job(ctx, building, job::TradeWork{});
    job.profession = ctx.town.profession_settings.laborer;
    site_add_job(ctx, registry, building, std::move(job), 1, false);
    update_workplace_hiring(ctx, building, true);
}

// Picks one random tree, finds a cell to work it from and sends the citizen there. The checks all
// come before the order, so a Skip or Exhausted result leaves the job and the citizen as they
// were.
JobStepResult orchard_tend_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    auto* tend = std::get_if<job::TendArea>(&job.kind);
    // Skip passes over the job for this citizen; in the work host it is Exhausted, not Skip, that
    // sets a job's pass mark.
    if (tend == nullptr) return JobStepResult::Skip;
    const EntityId host = job.entity;
    if (static_cast<std::int64_t>(max_workers_of(ctx, host)) < static_cast<std::int64_t>(tend->citizens.size()))
        return JobStepResult::Exhausted;
    const std::int32_t c = citizen_cell(ctx, citizen);
    const Site* site = find_site(ctx, host);
    const std::size_t n = site != nullptr && site->orchard ? site->orchard->trees.size() : 0;
    const std::uint32_t m = core::rand_below(ctx.rng, static_cast<std::uint32_t>(n));
    // Also covers a missing site or an orchard with no trees: n is 0 then, so the function leaves
    // before site or trees is used.
    if (m >= n) return JobStepResult::Skip;
    const std::int32_t t = site->orchard->trees[m].cell;
    const TownMap& map = ctx.town.town_map;
    // The tree's own cell may not be walkable, so the citizen stands on s and works towards t. The
    // order below takes both positions.
    const std::optional<std::int32_t> s =
        path::nearest_passable_cell(map.side(), path::CellTypes{map.cell_types}, t, c, kWalkableKindMask);
    if (!s) return JobStepResult::Skip;
    // A passable cell can still lie in a region the citizen cannot reach, and an order to go there
    // could not be carried out.
    if (!cells_in_same_region(map, ctx.town.agents.regions, c, *s)) return JobStepResult::Skip;
    // Carries the index of the chosen tree, so the message refers to one tree and not just to the
    // orchard as a whole.
    const ComponentMessage message{.entity_present = 1, .entity = host, .message = 2,
                                   .value_38 = static_cast<std::int32_t>(m), .value_3c = 0, .component_type = 14};
    order_tend(ctx, citizen, job, cell_world_position(ctx, *s), cell_world_position(ctx, t), message);
    citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
    tend->citizens.insert(citizen);
    return JobStepResult::Assigned;
}

// Returns a detached copy, so later changes to the registry do not show in it. Professions and ids
// keep the order in which the registry yields them.
std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> collect_jobs_by_profession(
    const JobRegistry& registry) {
    std::vector<std::pair<std::uint64_t, std::vector<std::int32_t>>> out;
    out.reserve(registry.by_profession.size());
    for (const auto& [profession, jobs] : registry.by_profession)
        out.emplace_back(profession, std::vector<std::int32_t>(jobs.begin(), jobs.end()));
    return out;
}

}  // namespace hm::game
