// Finding work for a citizen and running the jobs offered to it.
#include "hm/game/work/work_host/work_host.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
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
    // Of each candidate ranked from a kept list, its place in that list.
    std::vector<std::uint32_t> kept_places{};
    // A kept list's priority order being built, and a distance ranking of
    // one: each job's order number (see `rank_order`) and place in the list.
    std::vector<std::pair<std::int64_t, std::uint32_t>> placed_orders{};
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
    ++registry.search_memo.filing;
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
    ++registry.search_memo.filing;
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
    // The kept list the candidates were ranked from, and their places in it:
    // a job found full is noted there for the searches after this one.
    RankedJobList* list = nullptr;
    std::uint64_t build = 0;
    std::span<const std::uint32_t> places{};
};

// A job full for this pass stays full while it exists; a later ranking from
// the same build of the list, in the same pass, may skip it.
void note_full(const JobRegistry& registry, const RankedMarks& marks, std::size_t i) {
    RankedJobList* l = marks.list;
    if (l == nullptr || i >= marks.places.size() || l->build != marks.build || l->full_pass != registry.pass) return;
    const std::uint32_t place = marks.places[i];
    if (l->full[place] != 0) return;
    l->full[place] = 1;
    l->full_in[place] = registry.pass;
    --l->open;
}

RankedMarks ranked_marks(const WorkScratch& s) { return {s.full_when_ranked, s.ranked_next_id}; }

// --- Kept rankings of the registry's named lists. ---

// A list of the registry by name: a category (its index) or a profession.
struct ListKey {
    bool category = false;
    std::uint64_t index = 0;
};

RankedJobList& kept_list_slot(JobRegistry& registry, ListKey key) {
    JobSearchMemo& memo = registry.search_memo;
    if (key.category) return memo.categories.at(static_cast<std::size_t>(key.index));
    return memo.professions[key.index];
}

// Passes a kept list lives at most: within them no pass number comes round
// again, so a pass a job was full in is never taken for a later one.
constexpr std::uint32_t kKeptListPasses = 0x4000'0000u;

// Whether the kept list still shows `jobs` as the registry holds them now:
// no job has been filed, taken out, put back, moved or re-prioritised since
// it was built.
bool kept_list_current(const JobRegistry& registry, const RankedJobList& l, const std::set<JobId>& jobs) {
    const auto age = static_cast<std::uint32_t>(registry.pass) - static_cast<std::uint32_t>(l.built_pass);
    return l.built && l.filing == registry.search_memo.filing && l.next_id == registry.next_id &&
           l.works == registry.works.size() && l.ids.size() == jobs.size() && age < kKeptListPasses;
}

// The jobs known full in this pass. A job's pass mark only ever becomes the
// pass under way, so one known full in this pass is full while it exists.
void refresh_full(const JobRegistry& registry, RankedJobList& l) {
    if (l.full_pass == registry.pass) return;
    l.open = 0;
    for (std::size_t i = 0; i < l.ids.size(); ++i) {
        l.full[i] = l.full_in[i] == registry.pass ? 1 : 0;
        if (l.full[i] == 0) ++l.open;
    }
    l.full_pass = registry.pass;
}

// Walks the set and the job map once, as a ranking does. A listed job that is
// not in the map (taken out by a search under way) leaves the list unbuilt.
bool build_kept_list(JobRegistry& registry, const std::set<JobId>& jobs, RankedJobList& l, WorkScratch& s) {
    l.built = false;
    l.open = 0;
    l.ids.clear();
    l.hosts.clear();
    l.cells.clear();
    l.full.clear();
    l.full_in.clear();
    l.by_priority.clear();
    auto& orders = s.placed_orders;
    orders.clear();
    const auto end = registry.works.end();
    auto next = registry.works.begin();
    for (const JobId id : jobs) {
        const auto it = next != end && next->first == id ? next : registry.works.find(id);
        if (it == end) return false;
        next = std::next(it);
        const Job& job = it->second;
        orders.emplace_back(rank_order(job.priority, id), static_cast<std::uint32_t>(l.ids.size()));
        l.ids.push_back(id);
        l.hosts.push_back(job.entity);
        l.cells.push_back(job.cell);
        // A job not full now is noted full in the pass before this one,
        // which cannot come round again while the list lives.
        const bool full = job.pass_mark == registry.pass;
        l.full_in.push_back(full ? registry.pass : core::wrapping_sub(registry.pass, 1));
        l.full.push_back(full ? 1 : 0);
        if (!full) ++l.open;
    }
    // Ids are unique in a set, so no two orders tie.
    std::ranges::sort(orders, {}, &std::pair<std::int64_t, std::uint32_t>::first);
    for (const auto& [order, place] : orders) l.by_priority.push_back(place);
    JobSearchMemo& memo = registry.search_memo;
    l.build = ++memo.builds;
    l.filing = memo.filing;
    l.next_id = registry.next_id;
    l.works = registry.works.size();
    l.built_pass = registry.pass;
    l.full_pass = registry.pass;
    l.built = true;
    return true;
}

RankedJobList* current_kept_list(JobRegistry& registry, std::optional<ListKey> key, const std::set<JobId>& jobs,
                                 WorkScratch& s) {
    if (!key) return nullptr;
    RankedJobList& l = kept_list_slot(registry, *key);
    if (kept_list_current(registry, l, jobs)) {
        refresh_full(registry, l);
        return &l;
    }
    return build_kept_list(registry, jobs, l, s) ? &l : nullptr;
}

// `rank_jobs_for_citizen_into` over a current kept list: the same jobs in the
// same order, the same travel costs asked in the same order.
void rank_kept_list(const JobRegistry& registry, const RankedJobList& l, CitizenIndex citizen,
                    std::optional<EntityId> host, bool by_distance, TownContext& ctx, WorkScratch& s) {
    s.candidates.clear();
    s.full_when_ranked.clear();
    s.kept_places.clear();
    const auto take = [&](std::uint32_t place) {
        s.candidates.push_back(l.ids[place]);
        s.full_when_ranked.push_back(l.full[place]);
        s.kept_places.push_back(place);
    };
    if (by_distance) {
        auto& orders = s.placed_orders;
        orders.clear();
        const std::int32_t from = citizen_cell(ctx, citizen);
        for (std::uint32_t place = 0; place < l.ids.size(); ++place) {
            if (host && l.hosts[place] != *host) continue;
            const std::int32_t key = travel_cost_between_cells(ctx, from, l.cells[place]).cost;
            orders.emplace_back(rank_order(key, l.ids[place]), place);
        }
        std::ranges::sort(orders, {}, &std::pair<std::int64_t, std::uint32_t>::first);
        for (const auto& [order, place] : orders) take(place);
    } else {
        for (const std::uint32_t place : l.by_priority)
            if (!host || l.hosts[place] == *host) take(place);
    }
    s.ranked_next_id = registry.next_id;
}

// A ranking by priority of a kept list whose every job is known full, while
// no change waits, offers nothing: each candidate would be passed over
// untouched, so none is ranked. A ranking by distance still asks its travel
// costs, which the path cache remembers.
bool kept_list_passes_over(const RankedJobList* l, bool by_distance, const TownContext& ctx) {
    return l != nullptr && !by_distance && l->open == 0 && ctx.job_changes.empty();
}

RankedMarks kept_marks(const WorkScratch& s, RankedJobList* l) {
    RankedMarks m = ranked_marks(s);
    if (l == nullptr) return m;
    m.list = l;
    m.build = l->build;
    m.places = s.kept_places;
    return m;
}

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
            note_full(registry, marks, i);
            apply_job_queue_changes(registry, ctx);
            continue;
        }
        if (at != registry.works.end() && idle_pickup(table, ctx, at->second)) {
            at->second.pass_mark = registry.pass;
            note_full(registry, marks, i);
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
//
// `key` names the registry's list that `jobs` is, when it is one: its ranking
// is then kept from search to search while nothing it read has changed.
bool offer_job_list(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                    const std::set<JobId>& jobs, std::optional<ListKey> key, std::uint64_t list_key,
                    bool by_distance, bool emergency, TownContext& ctx, WorkScratch& s) {
    if (!emergency) {
        const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
        if (record.workplace && list_key == record.profession) {
            RankedJobList* kept = current_kept_list(registry, key, jobs, s);
            if (kept_list_passes_over(kept, by_distance, ctx)) return false;
            if (kept != nullptr) {
                s.listed.assign(kept->ids.begin(), kept->ids.end());
                rank_kept_list(registry, *kept, citizen, *record.workplace, by_distance, ctx, s);
            } else {
                s.listed.assign(jobs.begin(), jobs.end());
                rank_jobs_for_citizen_into(registry, citizen, s.listed, *record.workplace, by_distance, ctx, s);
            }
            if (try_job_candidates_with(table, registry, citizen, s.candidates, ctx, s, kept_marks(s, kept)))
                return true;
            const auto& professions = ctx.town.profession_settings.professions;
            if (list_key >= professions.size() || !professions[list_key].job_order_hiring) return false;
            // Still current, the kept list holds the jobs listed when offered.
            if (kept != nullptr && kept_list_current(registry, *kept, jobs)) {
                rank_kept_list(registry, *kept, citizen, std::nullopt, by_distance, ctx, s);
            } else {
                kept = nullptr;
                rank_jobs_for_citizen_into(registry, citizen, s.listed, std::nullopt, by_distance, ctx, s);
            }
            return try_job_candidates_with(table, registry, citizen, s.candidates, ctx, s, kept_marks(s, kept));
        }
        const auto& professions = ctx.town.profession_settings.professions;
        if (list_key >= professions.size() || !professions[list_key].job_order_hiring) return false;
    }
    RankedJobList* kept = current_kept_list(registry, key, jobs, s);
    if (kept_list_passes_over(kept, by_distance, ctx)) return false;
    if (kept != nullptr) {
        rank_kept_list(registry, *kept, citizen, std::nullopt, by_distance, ctx, s);
    } else {
        rank_jobs_for_citizen_into(registry, citizen, jobs, std::nullopt, by_distance, ctx, s);
    }
    return try_job_candidates_with(table, registry, citizen, s.candidates, ctx, s, kept_marks(s, kept));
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
        const ListKey key{.category = true, .index = static_cast<std::uint64_t>(k - 1)};
        if (offer_job_list(table, registry, citizen, jobs, key, profession, true, emergency, ctx, s)) {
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
    return offer_job_list(table, registry, citizen, jobs, std::nullopt, list_key, by_distance, emergency, ctx, s);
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
            const ListKey key{.category = false, .index = profession};
            if (offer_job_list(table, registry, citizen, it->second, key, profession, false, false, ctx, s)) {
                return;
            }
        }
    }
    if (find_offered_work_with(table, registry, citizen, ctx, s)) return;
    const auto it = registry.by_profession.find(laborer);
    if (it == registry.by_profession.end()) return;
    offer_job_list(table, registry, citizen, it->second, ListKey{.category = false, .index = laborer}, laborer, false,
                   false, ctx, s);
}

}  // namespace hm::game
