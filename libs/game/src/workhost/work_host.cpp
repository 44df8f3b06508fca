// Finding work for a citizen and running the jobs offered to it.
#include "hm/game/workhost/work_host.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/random.hpp"
#include "hm/game/jobs/queue.hpp"
#include "hm/game/town/geometry.hpp"
#include "hm/game/work/release.hpp"

namespace hm::game {

namespace {

// The nine groups of the town's needs, in the order they are listed.
const std::array<OfferGroup, 9>& needs_groups() {
    // Each entry pairs an index into the production limits with the job categories to try, in that
    // order. Categories may recur: 4 stands in three groups, so it can be reached through any of
    // them. The array is static because find_offered_work keeps pointers to its lists.
    static const std::array<OfferGroup, 9> groups{{
        {5, {1}},
        {3, {2, 4, 10}},
        {4, {3, 6, 4, 10, 12}},
        {0, {4, 10}},
        {2, {6, 12}},
        {1, {5, 11}},
        {10, {9}},
        {7, {7, 9}},
        {6, {8}},
    }};
    return groups;
}

// Takes the job out of the registry, so the id cannot be found there until put_job returns it.
// Each path that takes a job must put it back, or the job is lost. An unknown id gives nullopt.
std::optional<Job> take_job(JobRegistry& registry, JobId id) {
    auto node = registry.works.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void put_job(JobRegistry& registry, JobId id, Job job) { registry.works.insert_or_assign(id, std::move(job)); }

bool on_fire(const JobStepTable& table, const TownContext& ctx, const std::optional<EntityId>& building) {
    // A citizen without a home or workplace is answered here, before the fire lookup is needed.
    if (!building) return false;
    HM_ASSERT(table.building_on_fire != nullptr, "no fire lookup");
    return table.building_on_fire(ctx, *building);
}

}  // namespace

// Turns a set of ids into an ordered list, lowest key first. The key is travel cost or priority,
// and equal keys fall back to the lower id: costs 12, 5 and 12 for ids 3, 8 and 9 give 8, 3, 9.
std::vector<JobId> collect_job_candidates(const JobRegistry& registry, CitizenIndex citizen,
                                          const std::set<JobId>& jobs, std::optional<EntityId> host,
                                          bool by_distance, TownContext& ctx) {
    std::vector<std::pair<std::int32_t, JobId>> keyed;
    const std::int32_t from = by_distance ? citizen_cell(ctx, citizen) : 0;
    for (const JobId id : jobs) {
        const auto it = registry.works.find(id);
        // A set can name a job that is gone from the registry or taken out while it runs; such an
        // id is left out.
        if (it == registry.works.end()) continue;
        if (host && it->second.entity != *host) continue;
        const std::int32_t key = by_distance ? travel_cost_between_cells(ctx, from, it->second.cell).cost
                                             : it->second.priority;
        keyed.emplace_back(key, id);
    }
    // Ids are unique in a set, so no two pairs tie.
    std::sort(keyed.begin(), keyed.end());
    keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
    std::vector<JobId> out;
    out.reserve(keyed.size());
    for (const auto& [key, id] : keyed) out.push_back(id);
    return out;
}

// Runs one job that the caller has taken out of the registry and puts it back under its id. When
// the step asks for other jobs first, those are run through this same function, and then the job's
// own production step is tried again.
JobStepResult run_host_jobs(const JobStepTable& table, JobRegistry& registry, JobId id, Job job,
                            CitizenIndex citizen, TownContext& ctx) {
    JobStepResult r = run_job_step(table, ctx, job, citizen, registry.clock);
    // The job goes back before any pending job runs, so that lookups and queue changes made
    // meanwhile can find it.
    put_job(registry, id, std::move(job));
    while (r == JobStepResult::RunPendingFirst) {
        const bool flag = ctx.rerun_pending;
        ctx.rerun_pending = false;
        // The flag and the list are moved out and cleared, so a nested run that asks for pending
        // jobs fills a fresh list and does not mix with this one.
        const std::vector<JobId> pending = std::exchange(ctx.rerun_jobs, {});
        for (const JobId u : pending) {
            std::optional<Job> other = take_job(registry, u);
            if (!other) continue;
            // This job was already exhausted in the current pass, so it goes back unrun.
            if (other->pass_mark == registry.pass) {
                put_job(registry, u, std::move(*other));
            } else {
                job_release_workers(ctx, *other);
                const JobStepResult s = run_host_jobs(table, registry, u, std::move(*other), citizen, ctx);
                if (s == JobStepResult::Exhausted) {
                    if (flag) {
                        if (std::optional<Job> again = take_job(registry, u)) {
                            job_release_workers(ctx, *again);
                            put_job(registry, u, std::move(*again));
                        }
                    }
                    // Looked up afresh, because the nested run put the job back itself and the job
                    // may have been removed since. The mark keeps it from being run again until
                    // the pass number changes.
                    const auto it = registry.works.find(u);
                    if (it != registry.works.end()) it->second.pass_mark = registry.pass;
                } else if (s == JobStepResult::Assigned) {
                    apply_job_queue_changes(registry, ctx);
                    // The citizen now has work, so the remaining pending jobs are dropped and the
                    // job that asked for them is not retried.
                    return JobStepResult::Assigned;
                }
            }
            apply_job_queue_changes(registry, ctx);
        }
        std::optional<Job> self = take_job(registry, id);
        // The queue changes applied above may have removed the job that was waiting; with nothing
        // left to retry, it counts as exhausted.
        if (!self) return JobStepResult::Exhausted;
        HM_ASSERT(table.gatherer != nullptr, "no production step");
        // The retry calls the production step directly. It may ask for pending jobs once more,
        // which sends the loop round again.
        r = table.gatherer(ctx, *self, citizen);
        put_job(registry, id, std::move(*self));
    }
    return r;
}

// Offers the ids in order until one job takes the citizen, and returns whether that happened.
// Exhausted jobs are marked for this pass, while skipped ones stay open to the next citizen.
bool try_job_candidates(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                        const std::vector<JobId>& ids, TownContext& ctx) {
    for (const JobId id : ids) {
        std::optional<Job> job = take_job(registry, id);
        if (!job) continue;
        if (job->pass_mark == registry.pass) {
            put_job(registry, id, std::move(*job));
        } else {
            job_release_workers(ctx, *job);
            const JobStepResult r = run_host_jobs(table, registry, id, std::move(*job), citizen, ctx);
            if (r == JobStepResult::Exhausted) {
                const auto it = registry.works.find(id);
                if (it != registry.works.end()) it->second.pass_mark = registry.pass;
            } else if (r == JobStepResult::Assigned) {
                apply_job_queue_changes(registry, ctx);
                return true;
            }
        }
        // Queue changes are applied between candidates, while no job is held outside the registry
        // here, so a later id may be gone by its turn.
        apply_job_queue_changes(registry, ctx);
    }
    return false;
}

// Tries jobs at the citizen's own workplace first, then the whole set. An emergency goes straight
// to the whole set and ignores both workplace and hiring rules.
bool offer_job_set(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                   const std::set<JobId>& jobs, std::uint64_t list_key, bool by_distance, bool emergency,
                   TownContext& ctx) {
    if (!emergency) {
        const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
        // The workplace comes first only when the list belongs to the citizen's own profession; a
        // builder offered the laborers' list gets no such preference.
        if (record.workplace && list_key == record.profession) {
            const std::vector<JobId> own =
                collect_job_candidates(registry, citizen, jobs, *record.workplace, by_distance, ctx);
            if (try_job_candidates(table, registry, citizen, own, ctx)) return true;
        }
        const auto& professions = ctx.town.profession_settings.professions;
        // Professions without job-order hiring stop after their own workplace. A key outside the
        // profession table is treated the same way.
        if (list_key >= professions.size() || !professions[list_key].job_order_hiring) return false;
    }
    // The set may change while jobs run; the candidates are a copy of ids.
    const std::vector<JobId> all = collect_job_candidates(registry, citizen, jobs, std::nullopt, by_distance, ctx);
    return try_job_candidates(table, registry, citizen, all, ctx);
}

// Draws one group of categories at random and works through it. If that group yields nothing, the
// others are not tried in this call.
bool find_offered_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx) {
    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    const bool emergency = on_fire(table, ctx, record.home) || on_fire(table, ctx, record.workplace);
    const std::uint64_t profession = record.profession;

    std::vector<const std::vector<std::int32_t>*> groups;
    static const std::vector<std::int32_t> kFire{kFireCategory};
    static const std::vector<std::int32_t> kBuilders{kBuildersCategory};
    // A fire at the citizen's home or workplace makes the fire category the sole group, so the
    // draw below cannot pick anything else.
    if (emergency) {
        groups.push_back(&kFire);
    } else {
        if (profession == ctx.town.profession_settings.builder) groups.push_back(&kBuilders);
        for (const OfferGroup& g : needs_groups()) {
            const ProductionLimit& l = ctx.town.production_limits[static_cast<std::size_t>(g.material_category)];
            // A need counts while stock is at or below a tenth of its limit: with a limit of 200,
            // a stock of 20 keeps the group in and 21 leaves it out.
            if (l.current > l.limit / 10) continue;
            groups.push_back(&g.categories);
        }
    }
    const std::uint32_t g = core::rand_below(ctx.rng, static_cast<std::uint32_t>(groups.size()));
    // With no group in need the list is empty, and this check leaves before it is indexed.
    if (g >= groups.size()) return false;
    for (const std::int32_t k : *groups[g]) {
        // Copied: the category set may change while its jobs run.
        const std::set<JobId> jobs = registry.categories[static_cast<std::size_t>(k - 1)];
        if (jobs.empty()) continue;
        if (offer_job_set(table, registry, citizen, jobs, profession, true, emergency, ctx)) return true;
    }
    return false;
}

// Looks for work in three stages: the citizen's own profession by priority, then the town's needs
// by distance, then the laborers' list by priority. The first stage that assigns a job ends the
// search.
void find_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx) {
    if (registry.works.empty()) return;
    const std::uint64_t profession = ctx.town.agents.citizen_records.at(citizen).profession;
    const std::uint64_t laborer = ctx.town.profession_settings.laborer;
    // A laborer skips this stage, since the laborers' list is offered at the end anyway.
    if (profession != laborer) {
        const auto it = registry.by_profession.find(profession);
        if (it != registry.by_profession.end()) {
            const std::set<JobId> jobs = it->second;
            if (offer_job_set(table, registry, citizen, jobs, profession, false, false, ctx)) return;
        }
    }
    if (find_offered_work(table, registry, citizen, ctx)) return;
    const auto it = registry.by_profession.find(laborer);
    if (it == registry.by_profession.end()) return;
    // Copied for the same reason as the lists above: running jobs can change the registry's set
    // while it is being offered.
    const std::set<JobId> jobs = it->second;
    offer_job_set(table, registry, citizen, jobs, laborer, false, false, ctx);
}

}  // namespace hm::game
