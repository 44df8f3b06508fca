// Finding work for a citizen and running the jobs offered to it.
#include "hm/game/work/work_host/work_host.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/random.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/release.hpp"

namespace hm::game {

namespace {

// The nine groups of the town's needs, in the order they are listed.
const std::array<OfferGroup, 9>& needs_groups() {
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

using JobNode = std::map<JobId, Job>::node_type;

// The buffers of the work search, kept from citizen to citizen and from step
// to step so that a steady town's search allocates nothing. Its lists are only
// ever scratch: results never depend on what a buffer held before.
struct WorkScratch {
    std::vector<JobId> listed{};      // an offered set as it stood when offered
    std::vector<JobId> candidates{};  // the ids in the order they are tried
    // Each candidate's key and id as one number (see `rank_order`) and
    // whether it was full for this pass when ranked.
    std::vector<std::pair<std::int64_t, bool>> keyed{};
    // Of each candidate, whether it was full for this pass when ranked, and
    // the registry's id counter then.
    std::vector<std::uint8_t> full_when_ranked{};
    JobId ranked_next_id = 0;
    // Map nodes of jobs taken out and not yet put back: their room is reused
    // when a job goes back into the registry.
    std::vector<JobNode> spare_nodes{};
};

// The spare nodes kept at most; a deeper chain of pending jobs frees the
// nodes past them as before.
constexpr std::size_t kSpareNodes = 8;

// The thread's scratch, or a fresh one when a search runs while another is
// under way on the same thread (a job step that finds work itself).
using ScratchClaim = core::ThreadScratch<WorkScratch>;

// Takes the job at `at` (the map's end: none) out of the registry.
std::optional<Job> take_job(JobRegistry& registry, std::map<JobId, Job>::iterator at, WorkScratch& s) {
    if (at == registry.works.end()) return std::nullopt;
    JobNode node = registry.works.extract(at);
    std::optional<Job> job{std::move(node.mapped())};
    if (s.spare_nodes.size() < kSpareNodes) s.spare_nodes.push_back(std::move(node));
    return job;
}

std::optional<Job> take_job(JobRegistry& registry, JobId id, WorkScratch& s) {
    return take_job(registry, registry.works.find(id), s);
}

// As `insert_or_assign`, in a node taken out earlier when there is one.
void put_job(JobRegistry& registry, JobId id, Job job, WorkScratch& s) {
    const auto at = registry.works.lower_bound(id);
    if (at != registry.works.end() && at->first == id) {
        at->second = std::move(job);
        return;
    }
    if (s.spare_nodes.empty()) {
        registry.works.emplace_hint(at, id, std::move(job));
        return;
    }
    JobNode& node = s.spare_nodes.back();
    node.key() = id;
    node.mapped() = std::move(job);
    registry.works.insert(at, std::move(node));
    s.spare_nodes.pop_back();
}

// A job already found full in this pass stays in the registry untouched.
bool full_this_pass(const JobRegistry& registry, JobId id) {
    const auto it = registry.works.find(id);
    return it != registry.works.end() && it->second.pass_mark == registry.pass;
}

// A pick-up whose pile is gone, no longer free or claimed by a citizen who
// still carries the job out: letting its workers go leaves the pile as it is,
// and the pick-up step then finds the job exhausted without touching the
// town. Such a job needs no trip out of the registry and back in; it is only
// marked full for the pass. Another step for the kind runs the whole way.
bool idle_pickup(const JobStepTable& table, const TownContext& ctx, const Job& job) {
    if (!std::holds_alternative<job::Pickup>(job.kind) || table.steps[job.kind.index()] != &pickup_step) return false;
    const auto it = ctx.town.piles.find(job.entity);
    if (it == ctx.town.piles.end()) return true;
    const Pile& pile = it->second;
    if (pile.state == 0) return false;
    if (pile.state != 1) return true;
    return pile.claimer && citizen_works_on(ctx, *pile.claimer, job.id);
}

bool on_fire(const JobStepTable& table, const TownContext& ctx, const std::optional<EntityId>& building) {
    if (!building) return false;
    HM_ASSERT(table.building_on_fire != nullptr, "no fire lookup");
    return table.building_on_fire(ctx, *building);
}

// The ranking's key and a job's id in one number that orders as the pair
// (key, id) does: the key in the high half, the id below it with its sign bit
// flipped, so that it counts up from the smallest id.
std::int64_t rank_order(std::int32_t key, JobId id) {
    return static_cast<std::int64_t>(key) * (std::int64_t{1} << 32) +
           static_cast<std::int64_t>(static_cast<std::uint32_t>(id) ^ 0x8000'0000u);
}

JobId ranked_id(std::int64_t order) {
    return static_cast<JobId>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(order)) ^ 0x8000'0000u);
}

}  // namespace

namespace {

// `jobs` ascends, as the registry's map does: the entry after the last one
// found is tried before a search of the map, and in a list of jobs made one
// after another it is most often the one.
template <class JobIds>
void rank_jobs_for_citizen_into(const JobRegistry& registry, CitizenIndex citizen, const JobIds& jobs,
                                 std::optional<EntityId> host, bool by_distance, TownContext& ctx,
                                 WorkScratch& s) {
    auto& keyed = s.keyed;
    keyed.clear();
    const std::int32_t from = by_distance ? citizen_cell(ctx, citizen) : 0;
    const auto end = registry.works.end();
    auto next = registry.works.begin();
    for (const JobId id : jobs) {
        const auto it = next != end && next->first == id ? next : registry.works.find(id);
        if (it == end) continue;
        next = std::next(it);
        if (host && it->second.entity != *host) continue;
        const std::int32_t key = by_distance ? travel_cost_between_cells(ctx, from, it->second.cell).cost
                                             : it->second.priority;
        keyed.emplace_back(rank_order(key, id), it->second.pass_mark == registry.pass);
    }
    // Ids are unique in a set, so no two orders tie.
    std::ranges::sort(keyed, {}, &std::pair<std::int64_t, bool>::first);
    keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
    s.candidates.clear();
    s.full_when_ranked.clear();
    for (const auto& [order, full] : keyed) {
        s.candidates.push_back(ranked_id(order));
        s.full_when_ranked.push_back(full ? 1 : 0);
    }
    s.ranked_next_id = registry.next_id;
}

// What the ranking saw of the candidates it made. A job's pass mark moves
// with it, so a job full for this pass when ranked is full while it exists,
// and its id names no other job while no job has been added since.
struct RankedMarks {
    std::span<const std::uint8_t> full{};
    JobId next_id = 0;
};

RankedMarks ranked_marks(const WorkScratch& s) { return {s.full_when_ranked, s.ranked_next_id}; }

JobStepResult run_host_jobs_with(const JobStepTable& table, JobRegistry& registry, JobId id, Job job,
                                 CitizenIndex citizen, TownContext& ctx, WorkScratch& s) {
    JobStepResult r = run_job_step(table, ctx, job, citizen, registry.clock);
    put_job(registry, id, std::move(job), s);
    while (r == JobStepResult::RunPendingFirst) {
        const bool flag = ctx.rerun_pending;
        ctx.rerun_pending = false;
        const std::vector<JobId> pending = std::exchange(ctx.rerun_jobs, {});
        for (const JobId u : pending) {
            if (full_this_pass(registry, u)) {
                apply_job_queue_changes(registry, ctx);
                continue;
            }
            std::optional<Job> other = take_job(registry, u, s);
            if (!other) continue;
            job_release_workers(ctx, *other);
            const JobStepResult t = run_host_jobs_with(table, registry, u, std::move(*other), citizen, ctx, s);
            if (t == JobStepResult::Exhausted) {
                if (flag) {
                    if (std::optional<Job> again = take_job(registry, u, s)) {
                        job_release_workers(ctx, *again);
                        put_job(registry, u, std::move(*again), s);
                    }
                }
                const auto it = registry.works.find(u);
                if (it != registry.works.end()) it->second.pass_mark = registry.pass;
            } else if (t == JobStepResult::Assigned) {
                apply_job_queue_changes(registry, ctx);
                return JobStepResult::Assigned;
            }
            apply_job_queue_changes(registry, ctx);
        }
        std::optional<Job> self = take_job(registry, id, s);
        if (!self) return JobStepResult::Exhausted;
        HM_ASSERT(table.gatherer != nullptr, "no production step");
        r = table.gatherer(ctx, *self, citizen);
        put_job(registry, id, std::move(*self), s);
    }
    return r;
}

bool try_job_candidates_with(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                             std::span<const JobId> ids, TownContext& ctx, WorkScratch& s,
                             RankedMarks marks = {}) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const JobId id = ids[i];
        // Such a job, whether still full or gone, is passed over with nothing
        // to do while no change waits: it needs no search.
        if (i < marks.full.size() && marks.full[i] != 0 && registry.next_id == marks.next_id &&
            ctx.job_changes.empty())
            continue;
        // One search serves the pass mark and the taking.
        const auto at = registry.works.find(id);
        if (at != registry.works.end() && at->second.pass_mark == registry.pass) {
            apply_job_queue_changes(registry, ctx);
            continue;
        }
        if (at != registry.works.end() && idle_pickup(table, ctx, at->second)) {
            at->second.pass_mark = registry.pass;
            apply_job_queue_changes(registry, ctx);
            continue;
        }
        std::optional<Job> job = take_job(registry, at, s);
        if (!job) continue;
        job_release_workers(ctx, *job);
        const JobStepResult r = run_host_jobs_with(table, registry, id, std::move(*job), citizen, ctx, s);
        if (r == JobStepResult::Exhausted) {
            const auto it = registry.works.find(id);
            if (it != registry.works.end()) it->second.pass_mark = registry.pass;
        } else if (r == JobStepResult::Assigned) {
            apply_job_queue_changes(registry, ctx);
            return true;
        }
        apply_job_queue_changes(registry, ctx);
    }
    return false;
}

// `jobs` is the offered set. The ranking without a host reads it as it stood
// when offered: the jobs tried for the citizen's own workplace may change the
// set, so it is copied first when they run.
bool offer_job_list(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                    const std::set<JobId>& jobs, std::uint64_t list_key, bool by_distance, bool emergency,
                    TownContext& ctx, WorkScratch& s) {
    if (!emergency) {
        const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
        if (record.workplace && list_key == record.profession) {
            s.listed.assign(jobs.begin(), jobs.end());
            rank_jobs_for_citizen_into(registry, citizen, s.listed, *record.workplace, by_distance, ctx, s);
            if (try_job_candidates_with(table, registry, citizen, s.candidates, ctx, s, ranked_marks(s))) return true;
            const auto& professions = ctx.town.profession_settings.professions;
            if (list_key >= professions.size() || !professions[list_key].job_order_hiring) return false;
            rank_jobs_for_citizen_into(registry, citizen, s.listed, std::nullopt, by_distance, ctx, s);
            return try_job_candidates_with(table, registry, citizen, s.candidates, ctx, s, ranked_marks(s));
        }
        const auto& professions = ctx.town.profession_settings.professions;
        if (list_key >= professions.size() || !professions[list_key].job_order_hiring) return false;
    }
    rank_jobs_for_citizen_into(registry, citizen, jobs, std::nullopt, by_distance, ctx, s);
    return try_job_candidates_with(table, registry, citizen, s.candidates, ctx, s, ranked_marks(s));
}

bool find_offered_work_with(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                            TownContext& ctx, WorkScratch& s) {
    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    const bool emergency = on_fire(table, ctx, record.home) || on_fire(table, ctx, record.workplace);
    const std::uint64_t profession = record.profession;

    // At most the builders' group and the nine needs groups.
    std::array<const std::vector<std::int32_t>*, 10> groups{};
    std::size_t count = 0;
    static const std::vector<std::int32_t> kFire{kFireCategory};
    static const std::vector<std::int32_t> kBuilders{kBuildersCategory};
    if (emergency) {
        groups[count++] = &kFire;
    } else {
        if (profession == ctx.town.profession_settings.builder) groups[count++] = &kBuilders;
        for (const OfferGroup& g : needs_groups()) {
            const ProductionLimit& l = ctx.town.production_limits[static_cast<std::size_t>(g.material_category)];
            if (l.current > l.limit / 10) continue;
            groups[count++] = &g.categories;
        }
    }
    const std::uint32_t g = core::rand_below(ctx.rng, static_cast<std::uint32_t>(count));
    if (g >= count) return false;
    for (const std::int32_t k : *groups[g]) {
        const std::set<JobId>& jobs = registry.categories[static_cast<std::size_t>(k - 1)];
        if (jobs.empty()) continue;
        if (offer_job_list(table, registry, citizen, jobs, profession, true, emergency, ctx, s)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<JobId> rank_jobs_for_citizen(const JobRegistry& registry, CitizenIndex citizen,
                                          const std::set<JobId>& jobs, std::optional<EntityId> host,
                                          bool by_distance, TownContext& ctx) {
    ScratchClaim claim;
    WorkScratch& s = claim.get();
    rank_jobs_for_citizen_into(registry, citizen, jobs, host, by_distance, ctx, s);
    return s.candidates;
}

JobStepResult run_host_jobs(const JobStepTable& table, JobRegistry& registry, JobId id, Job job,
                            CitizenIndex citizen, TownContext& ctx) {
    ScratchClaim claim;
    return run_host_jobs_with(table, registry, id, std::move(job), citizen, ctx, claim.get());
}

bool try_job_candidates(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                        const std::vector<JobId>& ids, TownContext& ctx) {
    ScratchClaim claim;
    return try_job_candidates_with(table, registry, citizen, ids, ctx, claim.get());
}

bool offer_job_set(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                   const std::set<JobId>& jobs, std::uint64_t list_key, bool by_distance, bool emergency,
                   TownContext& ctx) {
    ScratchClaim claim;
    WorkScratch& s = claim.get();
    return offer_job_list(table, registry, citizen, jobs, list_key, by_distance, emergency, ctx, s);
}

bool find_offered_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx) {
    ScratchClaim claim;
    return find_offered_work_with(table, registry, citizen, ctx, claim.get());
}

void find_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx) {
    if (registry.works.empty()) return;
    ScratchClaim claim;
    WorkScratch& s = claim.get();
    const std::uint64_t profession = ctx.town.agents.citizen_records.at(citizen).profession;
    const std::uint64_t laborer = ctx.town.profession_settings.laborer;
    if (profession != laborer) {
        const auto it = registry.by_profession.find(profession);
        if (it != registry.by_profession.end()) {
            if (offer_job_list(table, registry, citizen, it->second, profession, false, false, ctx, s)) {
                return;
            }
        }
    }
    if (find_offered_work_with(table, registry, citizen, ctx, s)) return;
    const auto it = registry.by_profession.find(laborer);
    if (it == registry.by_profession.end()) return;
    offer_job_list(table, registry, citizen, it->second, laborer, false, false, ctx, s);
}

}  // namespace hm::game
