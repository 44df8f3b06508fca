// The job dispatcher and the pieces the kinds' steps share.
#include "hm/game/work/dispatch/dispatch.hpp"

#include <set>
#include <variant>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/path/pathfind/search.hpp"

namespace hm::game {

namespace {

// Routes a job to the step for its kind and holds the helpers those steps share. run_job_step
// picks the step by the job's variant index, either from the table or, for production kinds,
// through pending_job_check, which lets outstanding pickups go first. The steps then use the
// occupant, region and capacity helpers to choose a target and claim_job to book the citizen. Town
// state is reached through the context passed along, and requests to run other jobs first go back
// the same way.
JobWorkerSet* worker_set(Job& job) {
    return std::visit(
        [](auto& k) -> JobWorkerSet* {
            if constexpr (requires { k.citizens; }) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(k.citizens)>, JobWorkerSet>)
                    return &k.citizens;
            }
            return nullptr;
        },
        job.kind);
}

// The clearing order of a job step never asks for the removal flag.
void order_clearing_for_job(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId entity, Vec3 stand) {
    // Fits order_clearing to the five arguments of the table's clearing slot by fixing the last
    // one at 0.
    order_clearing(ctx, citizen, job, entity, stand, 0);
}

}  // namespace

JobStepResult run_job_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                           Micros pass_time) {
    HM_ASSERT(citizen < ctx.town.agents.character_records.size() &&
                  citizen < ctx.town.agents.citizen_records.size(),
              "citizen index outside the citizen records");
    // The kind is the position of the alternative in the job variant. The case numbers here and
    // the slots in work_job_steps depend on that order, so moving an alternative means changing
    // both.
    const std::size_t kind = job.kind.index();
    switch (kind) {
    case 21:
        return JobStepResult::Skip;
    case 6:
    case 7:
    case 8:
    case 14:
        // These four kinds share the gatherer step and reset the pasture flag first; the two
        // harvest kinds below leave the flag alone.
        return pending_job_check(ctx, job, citizen, table.gatherer, true);
    case 11:
        return pending_job_check(ctx, job, citizen, table.harvest_area, false);
    case 13:
        return pending_job_check(ctx, job, citizen, table.harvest_orchard, false);
    default:
        break;
    }
    const JobStepFn step = table.steps[kind];
    HM_ASSERT(step != nullptr, "no step for this job kind");
    return step(table, ctx, job, citizen, pass_time);
}

JobStepResult pending_job_check(TownContext& ctx, Job& job, CitizenIndex citizen, ProductionStepFn production,
                                bool clears_pasture_flag) {
    // Reset before anything else, so it is cleared even when the production step is not reached.
    if (clears_pasture_flag) ctx.pasture_reentry = false;
    std::set<JobId> recorded;
    // Collects the pickup jobs that piles still refer to; an id missing from this set is out of
    // date.
    for (const auto& [entity, pile] : ctx.town.piles) recorded.insert(pile.pickup_job);
    const auto site = ctx.town.sites.find(job.entity);
    if (site != ctx.town.sites.end() && site->second.pickup && site->second.pickup->on == 1) {
        std::vector<std::int32_t>& list = site->second.pickup->cells;
        // This edits the site's own list, not a copy, so dropped ids stay gone. With 4, 7 and 9
        // listed and piles naming only 7 and 9, the 4 is erased and the other two are run first.
        std::erase_if(list, [&](std::int32_t id) { return !recorded.contains(id); });
        if (!list.empty()) {
            ctx.rerun_jobs.assign(list.begin(), list.end());
            ctx.rerun_pending = true;
            return JobStepResult::RunPendingFirst;
        }
    }
    HM_ASSERT(production != nullptr, "no production step");
    // Production starts only when no listed pickup is left, or when the site has no active pickup
    // at all.
    return production(ctx, job, citizen);
}

void claim_job(TownContext& ctx, Job& job, CitizenIndex citizen) {
    citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
    // Kinds without a JobWorkerSet called citizens get only the entry in the citizen's record.
    // Steps that keep other bookings, such as a builder or an occupied point, must write them
    // themselves.
    if (JobWorkerSet* set = worker_set(job)) set->insert(citizen);
}

std::int32_t citizen_free_capacity(const TownContext& ctx, CitizenIndex citizen) {
    const CitizenRecord& r = ctx.town.agents.citizen_records.at(citizen);
    const auto& materials = ctx.town.raw_materials;
    std::int32_t carried = 0;
    for (const InventoryItem& item : r.carried) {
        const std::int32_t unit = item.material < materials.size() ? materials[item.material].unit_size : 1;
        // Weighs each stack by its unit size, with 1 for an unknown material: at capacity 20, 3
        // units of size 4 and 2 of size 1 leave 6. The result can be negative when the load
        // exceeds the capacity, so callers should compare rather than test for zero.
        carried = core::saturating_add(carried, core::saturating_mul(unit, item.count));
    }
    return core::saturating_sub(r.capacity, carried);
}

std::optional<EntityId> cell_occupant(const TownMap& map, std::int32_t cell) {
    if (cell < 0) return std::nullopt;
    const auto i = static_cast<std::size_t>(cell);
    // The occupancy layer wins over ground_cells here; upper_then_lower_occupant asks them in the
    // opposite order.
    if (i < map.occupancy.size() && map.occupancy[i].set != 0) return map.occupancy[i].entity;
    if (i < map.ground_cells.size() && map.ground_cells[i].set != 0) return map.ground_cells[i].entity;
    return std::nullopt;
}

std::optional<EntityId> upper_occupant(const TownMap& map, std::int32_t cell) {
    if (cell < 0) return std::nullopt;
    const auto i = static_cast<std::size_t>(cell);
    // Reads ground_cells alone, so something present only in occupancy is not reported. The
    // clearing and road steps see just this layer.
    if (i < map.ground_cells.size() && map.ground_cells[i].set != 0) return map.ground_cells[i].entity;
    return std::nullopt;
}

std::optional<EntityId> upper_then_lower_occupant(const TownMap& map, std::int32_t cell) {
    // If both layers are set, the ground_cells entity is returned, and the occupancy layer serves
    // as the fallback.
    if (const auto upper = upper_occupant(map, cell)) return upper;
    if (cell < 0) return std::nullopt;
    const auto i = static_cast<std::size_t>(cell);
    if (i < map.occupancy.size() && map.occupancy[i].set != 0) return map.occupancy[i].entity;
    return std::nullopt;
}

std::optional<std::int32_t> nearest_work_cell(const TownContext& ctx, std::int32_t centre, std::int32_t target,
                                              std::uint32_t mask) {
    const TownMap& map = ctx.town.town_map;
    // Callers in the clearing steps pass the cell to be worked on as centre and the citizen's cell
    // as target. The result may be empty, so it must be tested before use.
    return path::nearest_passable_cell(map.side(), path::CellTypes{map.cell_types}, centre, target, mask);
}

bool same_region(const TownContext& ctx, std::int32_t a, std::int32_t b) {
    return cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, a, b);
}

JobStepTable work_job_steps() {
    JobStepTable t;
    // The indices must match the variant order used by run_job_step. Slots not set here, the
    // production steps among them, keep the defaults of JobStepTable.
    t.steps[0] = gather_materials_step;
    t.steps[1] = build_structure_step;
    t.steps[2] = clear_area_step;
    t.steps[3] = pickup_step;
    t.steps[15] = clear_storage_step;
    t.steps[18] = build_road_step;
    t.order_to_storage = order_to_storage;
    t.order_gather_for_site = order_gather_for_site;
    t.order_clearing = order_clearing_for_job;
    t.order_level_cell = order_level_cell;
    t.order_material_delivery = order_material_delivery;
    return t;
}

}  // namespace hm::game
