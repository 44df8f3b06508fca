// The job dispatcher and the pieces the kinds' steps share.
#include "hm/game/dispatch/dispatch.hpp"

#include <set>
#include <variant>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/orders/orders.hpp"
#include "hm/game/town/geometry.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/path/sectors/search.hpp"
#include "hm/path/sectors/sector_map.hpp"

namespace hm::game {

namespace {

// Decides what a citizen does for a job, whether a job is near enough to take, and how it is
// claimed. A step is chosen by the index of the job's kind; the gathering and harvesting kinds go
// through a check that lets outstanding pile pickups run before production. The distance test
// relaxes its limit the longer a job waits, keeping patience and refusals on the job itself
// between asks. Claiming records the work with the citizen and, for kinds that hold a worker set,
// in the job as well.
constexpr Micros kMonthMicros = 300'000'000;

// Finds the job's worker set whatever its kind, or null for a kind that has none. A citizens
// member of another type counts as none.
JobWorkerSet* worker_set(Job& job) {
    return std::visit(
        [](auto& k) -> JobWorkerSet* {
            // The two tests stay nested because the inner one names k.citizens, which would not
            // compile for a kind without that member.
            if constexpr (requires { k.citizens; }) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(k.citizens)>, JobWorkerSet>)
                    return &k.citizens;
            }
            return nullptr;
        },
        job.kind);
}

}  // namespace

// The case numbers and the table slots are positions in the kind variant, so reordering its
// alternatives would send jobs to the wrong step. Kinds not handled by the switch need a step in
// the table, or the assertion below stops them.
JobStepResult run_job_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                           Micros pass_time) {
    HM_ASSERT(citizen < ctx.town.agents.character_records.size() &&
                  citizen < ctx.town.agents.citizen_records.size(),
              "citizen index outside the citizen records");
    const std::size_t kind = job.kind.index();
    switch (kind) {
    case 21:
        return JobStepResult::Skip;
    case 6:
    case 7:
    case 8:
    case 14:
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

// Runs production only when the site has no outstanding pickup. Otherwise the pickup jobs are put
// in the context for a rerun and the caller is told to run those first.
JobStepResult pending_job_check(TownContext& ctx, Job& job, CitizenIndex citizen, ProductionStepFn production,
                                bool clears_pasture_flag) {
    if (clears_pasture_flag) ctx.pasture_reentry = false;
    std::set<JobId> recorded;
    for (const auto& [entity, pile] : ctx.town.piles) recorded.insert(pile.pickup_job);
    const auto site = ctx.town.sites.find(job.entity);
    if (site != ctx.town.sites.end() && site->second.pickup && site->second.pickup->on == 1) {
        std::vector<std::int32_t>& list = site->second.pickup->cells;
        // Ids that no pile records any more are removed from the site's own list, so they cannot
        // hold production up again: {4, 9, 12} with only 9 recorded becomes {9}.
        std::erase_if(list, [&](std::int32_t id) { return !recorded.contains(id); });
        if (!list.empty()) {
            ctx.rerun_jobs.assign(list.begin(), list.end());
            ctx.rerun_pending = true;
            return JobStepResult::RunPendingFirst;
        }
    }
    HM_ASSERT(production != nullptr, "no production step");
    return production(ctx, job, citizen);
}

// Updates the job's patience, then compares the sector distance with a limit that grows with it. A
// refusal for distance raises the far count, which later speeds patience up.
bool job_accepts_distance(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t job_cell,
                          std::int32_t worker_cell, Micros pass_time) {
    // The base moves with every ask, so the patience counts the work time the
    // job waited since it was last offered, once.
    job.patience = core::saturating_add(job.patience, core::saturating_sub(pass_time, job.patience_base));
    job.patience_base = pass_time;

    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    // Laborers and citizens without a workplace take a job at any distance. The waiting time has
    // been added by then, but it is neither doubled nor clamped on this path.
    if (record.profession == ctx.town.profession_settings.laborer || !record.workplace) return true;

    TownMap& map = ctx.town.town_map;
    Agents& agents = ctx.town.agents;
    const bool reachable = cells_in_same_region(map, agents.regions, job_cell, worker_cell);
    const path::CellTypes types{map.cell_types};
    // The sector map is rebuilt before it is measured, since cell changes only mark sectors dirty.
    path::rebuild_sectors(agents.sector_map, types);
    const std::int32_t d = path::sector_distance(agents.sector_map, job_cell, worker_cell, reachable, true, types);

    const WorkDistance& w = ctx.town.work_distance;
    const Micros limit_time = core::saturating_mul<Micros>(w.month_length, kMonthMicros);
    Micros patience = job.patience;
    const auto citizens = static_cast<std::int64_t>(ctx.town.citizens.size());
    // Once refusals outnumber half the citizens, patience doubles. The result is stored back, so
    // it doubles again on later asks until it reaches the limit. With 5 citizens the half is 2, so
    // the third refusal is enough.
    if (job.far_count > citizens / 2 && patience < limit_time) patience = core::saturating_mul<Micros>(patience, 2);
    if (patience < 0) patience = 0;
    if (patience > limit_time) patience = limit_time;
    job.patience = patience;

    // The share of its patience period that the job has waited: a new job
    // takes the minimum distance, one that waited the whole period the
    // maximum. Measured against the period alone (not the job clock), so
    // patience does not shrink as the town ages and is defined at clock 0;
    // no period at all is no waiting. Same rule as the delivery patience.
    const float patience_s = static_cast<float>(patience) / 1000000.0f;
    const float months = static_cast<float>(w.month_length) * 300.0f;
    const float waited = months > 0.0f ? patience_s / months : 1.0f;
    const float span = static_cast<float>(core::saturating_sub(w.max_distance, w.min_distance));
    // With a minimum of 10, a maximum of 50 and a month length of 2, the period is 600 seconds; a
    // job that waited 150 has a share of 0.25 and a limit of 10 + 10 = 20.
    const std::int32_t limit = core::saturating_add(w.min_distance, core::sat_f32_to_i32(span * waited));
    // A pair of cells that cannot reach each other is always too far.
    if (d == path::kSectorUnreachable || d > limit) {
        job.far_count = core::saturating_add(job.far_count, 1);
        return false;
    }
    // Within the limit but past the far threshold, the job is taken only while the current figure
    // meets the required one. A refusal here does not raise the far count.
    if (d > w.far_threshold) return w.current >= w.required;
    return true;
}

void claim_job(TownContext& ctx, Job& job, CitizenIndex citizen) {
    citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
    if (JobWorkerSet* set = worker_set(job)) set->insert(citizen);
}

std::optional<std::int32_t> nearest_work_cell(const TownContext& ctx, std::int32_t centre, std::int32_t target,
                                              std::uint32_t mask) {
    const TownMap& map = ctx.town.town_map;
    return path::nearest_passable_cell(map.side(), path::CellTypes{map.cell_types}, centre, target, mask);
}

bool same_region(const TownContext& ctx, std::int32_t a, std::int32_t b) {
    return cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, a, b);
}

JobStepTable work_job_steps() {
    JobStepTable t;
    t.steps[0] = gather_materials_step;
    t.steps[1] = build_structure_step;
    t.steps[2] = clear_area_step;
    t.steps[18] = build_road_step;
    return t;
}

}  // namespace hm::game
