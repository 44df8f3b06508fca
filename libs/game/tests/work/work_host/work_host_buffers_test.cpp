// The work search with its reused buffers against the search as it was first
// written (copies of the offered sets, a new map node for every job put back),
// kept here: the same offers in the same order, the same registry and the
// same generator, over many towns whose jobs change the lists while they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "../jobs/job_town.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/jobs/release.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

// --- The search as first written. ---
namespace reference {

// Builds the same random town twice from one seed, runs the reference search in one and find_work
// in the other, and compares what came out. Both searches reach churn_step through the step table;
// it logs the offer, changes the registry and may start a search of its own. The single Churn
// record chooses the search and collects the log, so each run must reset it before its town is
// built. Offers, changes and answers hang on shared draws, so one differing step shifts those that
// follow.
const std::array<OfferGroup, 9>& old_needs_groups() {
    // Each row pairs a material category, whose stock limit decides whether the row is on offer,
    // with the job categories to try in that order. Rows are picked by position, so their order is
    // part of the result.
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

std::optional<Job> old_take_job(JobRegistry& registry, JobId id) {
    // Takes the job out of the works map alone; the category and profession sets keep its id.
    // Until it is put back, lookups in the map miss it, and an id that has ended gives no value.
    auto node = registry.works.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void old_put_job(JobRegistry& registry, JobId id, Job job) { registry.works.insert_or_assign(id, std::move(job)); }

bool old_on_fire(const JobStepTable& table, const TownContext& ctx, const std::optional<EntityId>& building) {
    // Without a building the table's callback is not asked.
    if (!building) return false;
    return table.building_on_fire(ctx, *building);
}

std::vector<JobId> old_collect_job_candidates(const JobRegistry& registry, CitizenIndex citizen,
                                          const std::set<JobId>& jobs, std::optional<EntityId> host,
                                          bool by_distance, TownContext& ctx) {
    std::vector<std::pair<std::int32_t, JobId>> keyed;
    // Worked out once, and only when distance is the key.
    const std::int32_t from = by_distance ? citizen_cell(ctx, citizen) : 0;
    for (const JobId id : jobs) {
        const auto it = registry.works.find(id);
        // The lists may name a job that has ended or is taken out at the moment, as happens when a
        // step starts another search.
        if (it == registry.works.end()) continue;
        if (host && it->second.entity != *host) continue;
        const std::int32_t key = by_distance ? travel_cost_between_cells(ctx, from, it->second.cell).cost
                                             : it->second.priority;
        keyed.emplace_back(key, id);
    }
    // Lowest key first, and the lower id on equal keys: (3, 9), (3, 4), (1, 12) gives 12, 4, 9.
    // The order thus never depends on the order of the set.
    std::sort(keyed.begin(), keyed.end());
    keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
    std::vector<JobId> out;
    for (const auto& [key, id] : keyed) out.push_back(id);
    return out;
}

JobStepResult old_run_host_jobs(const JobStepTable& table, JobRegistry& registry, JobId id, Job job,
                            CitizenIndex citizen, TownContext& ctx) {
    // The job is out of the registry while its step runs, so the step changes this copy and cannot
    // find the job by its id.
    JobStepResult r = run_job_step(table, ctx, job, citizen, registry.clock);
    // Put back before the pending jobs run, because they may look it up, change it or remove it.
    old_put_job(registry, id, std::move(job));
    while (r == JobStepResult::RunPendingFirst) {
        // Flag and list are taken and cleared first: the nested runs below use the same two
        // context fields and would otherwise mix their requests with these.
        const bool flag = ctx.rerun_pending;
        ctx.rerun_pending = false;
        const std::vector<JobId> pending = std::exchange(ctx.rerun_jobs, {});
        for (const JobId u : pending) {
            std::optional<Job> other = old_take_job(registry, u);
            if (!other) continue;
            // Marked as exhausted in this pass already, so it goes back without being run.
            if (other->pass_mark == registry.pass) {
                old_put_job(registry, u, std::move(*other));
            } else {
                job_release_workers(ctx, *other);
                const JobStepResult s = old_run_host_jobs(table, registry, u, std::move(*other), citizen, ctx);
                if (s == JobStepResult::Exhausted) {
                    // With the flag set, the exhausted job gives up its workers a second time,
                    // since its own run may have added some.
                    if (flag) {
                        if (std::optional<Job> again = old_take_job(registry, u)) {
                            job_release_workers(ctx, *again);
                            old_put_job(registry, u, std::move(*again));
                        }
                    }
                    // Looked up again rather than kept from before: the job may have been removed
                    // while it ran.
                    const auto it = registry.works.find(u);
                    if (it != registry.works.end()) it->second.pass_mark = registry.pass;
                } else if (s == JobStepResult::Assigned) {
                    // The citizen has work now, so the rest of the pending list is dropped and the
                    // waiting job is not asked again. Queued changes are still applied before
                    // leaving.
                    apply_job_queue_changes(registry, ctx);
                    return JobStepResult::Assigned;
                }
            }
            apply_job_queue_changes(registry, ctx);
        }
        // A pending job may have removed the waiting one; that counts as exhausted.
        std::optional<Job> self = old_take_job(registry, id);
        if (!self) return JobStepResult::Exhausted;
        // The second question goes to the gatherer, not to the step. If it answers RunPendingFirst
        // again, the loop goes round once more.
        r = table.gatherer(ctx, *self, citizen);
        old_put_job(registry, id, std::move(*self));
    }
    return r;
}

bool old_try_job_candidates(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                        const std::vector<JobId>& ids, TownContext& ctx) {
    for (const JobId id : ids) {
        std::optional<Job> job = old_take_job(registry, id);
        // The ids were gathered before any job ran, so an earlier candidate may have ended this
        // one.
        if (!job) continue;
        if (job->pass_mark == registry.pass) {
            old_put_job(registry, id, std::move(*job));
        } else {
            job_release_workers(ctx, *job);
            const JobStepResult r = old_run_host_jobs(table, registry, id, std::move(*job), citizen, ctx);
            if (r == JobStepResult::Exhausted) {
                const auto it = registry.works.find(id);
                // The mark holds for the current pass only and keeps the job from being run for
                // other citizens too. A job that was merely skipped gets no mark and is offered
                // again.
                if (it != registry.works.end()) it->second.pass_mark = registry.pass;
            } else if (r == JobStepResult::Assigned) {
                apply_job_queue_changes(registry, ctx);
                return true;
            }
        }
        apply_job_queue_changes(registry, ctx);
    }
    return false;
}

bool old_offer_job_set(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen,
                   const std::set<JobId>& jobs, std::uint64_t list_key, bool by_distance, bool emergency,
                   TownContext& ctx) {
    if (!emergency) {
        const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
        // Jobs of the citizen's own workplace come first, but only on the list of their own
        // profession. A mason going through the laborers' list does not get this round.
        if (record.workplace && list_key == record.profession) {
            const std::vector<JobId> own =
                old_collect_job_candidates(registry, citizen, jobs, *record.workplace, by_distance, ctx);
            if (old_try_job_candidates(table, registry, citizen, own, ctx)) return true;
        }
        const auto& professions = ctx.town.profession_settings.professions;
        // Beyond the workplace, a list is open only if its profession hires by job order. A key
        // past the end of the professions counts as closed.
        if (list_key >= professions.size() || !professions[list_key].job_order_hiring) return false;
    }
    // Holds the workplace's jobs once more; those exhausted above are passed over by their mark,
    // those skipped are asked again.
    const std::vector<JobId> all = old_collect_job_candidates(registry, citizen, jobs, std::nullopt, by_distance, ctx);
    return old_try_job_candidates(table, registry, citizen, all, ctx);
}

bool old_find_offered_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx) {
    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    // A fire at home or at work replaces all other groups and also lifts the profession rules in
    // old_offer_job_set.
    const bool emergency = old_on_fire(table, ctx, record.home) || old_on_fire(table, ctx, record.workplace);
    const std::uint64_t profession = record.profession;
    std::vector<const std::vector<std::int32_t>*> groups;
    // Static because the groups are held as pointers and must outlive the choice below.
    static const std::vector<std::int32_t> kFire{kFireCategory};
    static const std::vector<std::int32_t> kBuilders{kBuildersCategory};
    if (emergency) {
        groups.push_back(&kFire);
    } else {
        if (profession == ctx.town.profession_settings.builder) groups.push_back(&kBuilders);
        for (const OfferGroup& g : old_needs_groups()) {
            const ProductionLimit& l = ctx.town.production_limits[static_cast<std::size_t>(g.material_category)];
            // Whole-number division: with a limit of 39 the row stays up to a stock of 3 and goes
            // at 4, and with a limit below 10 it stays only at 0.
            if (l.current > l.limit / 10) continue;
            groups.push_back(&g.categories);
        }
    }
    const std::uint32_t g = core::rand_below(ctx.rng, static_cast<std::uint32_t>(groups.size()));
    // Also ends the search when no group is left, since any number is at least 0. One group is
    // drawn; if it yields nothing, the others are not tried.
    if (g >= groups.size()) return false;
    for (const std::int32_t k : *groups[g]) {
        // Categories count from 1, slots from 0. The set is copied because the jobs that run may
        // add to it or remove from it.
        const std::set<JobId> jobs = registry.categories[static_cast<std::size_t>(k - 1)];
        if (jobs.empty()) continue;
        if (old_offer_job_set(table, registry, citizen, jobs, profession, true, emergency, ctx)) return true;
    }
    return false;
}

void old_find_work(const JobStepTable& table, JobRegistry& registry, CitizenIndex citizen, TownContext& ctx) {
    // Leaves before any draw, so an idle town does not move the generator.
    if (registry.works.empty()) return;
    const std::uint64_t profession = ctx.town.agents.citizen_records.at(citizen).profession;
    const std::uint64_t laborer = ctx.town.profession_settings.laborer;
    // Own profession first, by priority, then the drawn group by distance, then the laborers'
    // list. A laborer skips the first step, as it would be the same list as the last.
    if (profession != laborer) {
        const auto it = registry.by_profession.find(profession);
        if (it != registry.by_profession.end()) {
            const std::set<JobId> jobs = it->second;
            if (old_offer_job_set(table, registry, citizen, jobs, profession, false, false, ctx)) return;
        }
    }
    if (old_find_offered_work(table, registry, citizen, ctx)) return;
    const auto it = registry.by_profession.find(laborer);
    if (it == registry.by_profession.end()) return;
    const std::set<JobId> jobs = it->second;
    old_offer_job_set(table, registry, citizen, jobs, laborer, false, false, ctx);
}

}  // namespace reference

// --- Towns whose jobs change the lists while they are offered. ---

struct ChurnOffer {
    JobId job = 0;
    CitizenIndex citizen = 0;
    // 0 for a search started by the run, 1 for one started from within a step.
    int depth = 0;
    friend bool operator==(const ChurnOffer&, const ChurnOffer&) = default;
};

// What the churning step did, over every town of a run.
struct Churn {
    bool reference = false;
    int depth = 0;
    std::vector<ChurnOffer> offers{};
    std::vector<std::uint64_t> professions{};
    std::size_t citizens = 0;
    int removed = 0;
    int added = 0;
    int moved = 0;
    int nested = 0;
    int pending = 0;
};
Churn& churn() {
    // One record for the whole program, because the step callback has no parameter through which
    // to receive it.
    static Churn c;
    return c;
}

JobStepTable churn_table();

void search(const JobStepTable& table, JobRegistry& reg, CitizenIndex c, TownContext& ctx) {
    // Nested searches come through here too, so a run never mixes the two searches.
    if (churn().reference) {
        reference::old_find_work(table, reg, c, ctx);
    } else {
        find_work(table, reg, c, ctx);
    }
}

// Answers by the job's far count (0 skip, 1 exhausted, 2 assigned, 3 run the
// job named by its cell first). Before it answers, a draw from the town's
// generator (the same in both runs) picks what it does to the registry.
JobStepResult churn_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    Churn& k = churn();
    // Logged before anything changes, so the log keeps the order of the offers and not that of
    // their results.
    k.offers.push_back({job.id, citizen, k.depth});
    JobRegistry& reg = ctx.town.jobs;
    const std::uint32_t what = core::rand_below(ctx.rng, 8);
    // Drawn on every call, used or not, so each step takes the same two draws whatever it then
    // does.
    const std::uint32_t pick = core::rand_below(ctx.rng, 1000);
    switch (what) {
        case 0: {  // another job ends
            // May hit an id that has ended or was not given out yet; the test below filters those,
            // and also the running job.
            const JobId gone = static_cast<JobId>(pick % static_cast<std::uint32_t>(reg.next_id + 1));
            if (gone != job.id && reg.works.contains(gone)) {
                remove_job(reg, gone, ctx);
                ++k.removed;
            }
            break;
        }
        case 1: {  // a new job joins some lists
            Job j = test::make_job(job::LocationWork{}, k.professions[pick % k.professions.size()]);
            // Answers 0 to 2 only, so a job added on the way never asks for others to run first.
            j.far_count = static_cast<std::int32_t>(pick % 3);
            j.cell = static_cast<std::int32_t>(pick % 256);
            // The product wraps at 32 bits and the mask keeps bits 1 to 14, one for each category
            // number; bit 0 stays clear because categories start at 1.
            add_job(reg, j, (pick * 2654435761u) & 0x7ffeu, 0, 0, ctx);
            ++k.added;
            break;
        }
        case 2: {  // a job changes profession
            const JobId id = static_cast<JobId>(pick % static_cast<std::uint32_t>(reg.next_id + 1));
            const auto it = reg.works.find(id);
            if (id != job.id && it != reg.works.end()) {
                const std::uint64_t to = k.professions[pick % k.professions.size()];
                // The lists move first, while the job still holds its old profession to move from.
                // Both must change together, or the profession lists no longer agree with the
                // jobs.
                job_move_between_lists(reg, id, it->second.profession, to);
                it->second.profession = to;
                ++k.moved;
            }
            break;
        }
        case 3:  // the step looks for work for someone else meanwhile
            // One level deep at most; without this a nested search could start further ones
            // without end.
            if (k.depth == 0) {
                ++k.depth;
                ++k.nested;
                search(table, reg, static_cast<CitizenIndex>(pick % k.citizens), ctx);
                --k.depth;
            }
            break;
        default:
            break;
    }
    const auto r = static_cast<JobStepResult>(job.far_count);
    // Set after the switch, because a nested search uses the same context fields. Id 0 has no
    // lower ids and would be a division by zero. For id 12, cell 100 and pick 30, jobs 4 and 6 run
    // first.
    if (r == JobStepResult::RunPendingFirst && job.id > 0) {
        // Only jobs of lower ids run first, so that no two jobs wait on each
        // other for ever.
        ctx.rerun_jobs = {job.cell % job.id, static_cast<JobId>(pick % static_cast<std::uint32_t>(job.id))};
        // Odd picks set the flag, so the second release of workers runs in some cases and not in
        // others.
        ctx.rerun_pending = (pick & 1) != 0;
        ++k.pending;
    }
    return r;
}
JobStepResult churn_gatherer(TownContext& ctx, Job&, CitizenIndex) {
    // Draws 0 to 2, never RunPendingFirst, so the waiting loop ends after one round.
    return static_cast<JobStepResult>(core::rand_below(ctx.rng, 3));
}
// The value 7 in the first limit serves as the fire switch, as the callback sees only the town and
// the building. It affects the needs groups as well: 7 is above a tenth of any limit drawn here,
// so row 0 drops out for citizens without a fire.
bool home_on_fire(const TownContext& ctx, EntityId e) { return e == 1 && ctx.town.production_limits[0].current == 7; }

JobStepTable churn_table() {
    JobStepTable t;
    // The slot that answers for the LocationWork jobs, the one kind these towns contain.
    t.steps[5] = churn_step;
    t.gatherer = churn_gatherer;
    t.building_on_fire = home_on_fire;
    return t;
}

struct ChurnTown {
    testkit::TownKit kit = testkit::TownKit::small();
    std::vector<CitizenIndex> citizens{};

    explicit ChurnTown(std::uint32_t seed) {
        // A generator of its own lays out the town, so the same seed gives both runs the same
        // people, limits and jobs.
        core::Mt19937 g = core::rand_seed(seed);
        const auto draw = [&](std::uint32_t n) { return core::rand_below(g, n); };
        const std::uint64_t laborer = kit.add_profession("t:laborer");
        const std::uint64_t builder = kit.add_profession("t:builder");
        const std::uint64_t mason = kit.add_profession("t:mason");
        const std::uint64_t smith = kit.add_profession("t:smith");
        const std::vector<std::uint64_t> professions{laborer, builder, mason, smith};
        // The step picks professions from this list, so it must be filled before the first search
        // and after the reset in run_town.
        churn().professions = professions;
        for (const std::uint64_t p : professions) {
            // Lists of professions that do not hire this way are open only to workers of the job's
            // own building.
            kit.town().profession_settings.professions[p].job_order_hiring = draw(2) == 0;
        }
        const EntityId shop = kit.place(kit.building("shop", 1, 1), 5, 5);
        const EntityId mill = kit.place(kit.building("mill", 1, 1), 9, 9);
        for (ProductionLimit& l : kit.town().production_limits) {
            l = {static_cast<std::int32_t>(draw(12)), static_cast<std::int32_t>(draw(40))};
        }
        const std::uint32_t people = 3 + draw(5);
        for (std::uint32_t i = 0; i < people; ++i) {
            const CitizenIndex c = kit.add_citizen(static_cast<std::int32_t>(draw(16)), static_cast<std::int32_t>(draw(16)),
                                                   {30.0f, 0, professions[draw(4)], 10});
            CitizenRecord& r = kit.town().agents.citizen_records[c];
            const std::uint32_t w = draw(3);
            // Roughly a third work in the shop, a third in the mill and the rest nowhere.
            if (w == 1) r.workplace = shop;
            if (w == 2) r.workplace = mill;
            if (draw(4) == 0) r.home = EntityId{1};
            citizens.push_back(c);
        }
        // The divisor for picking the citizen of a nested search; at least 3 people keep it above
        // zero.
        churn().citizens = citizens.size();
        JobRegistry& reg = kit.town().jobs;
        TownContext ctx = kit.context();
        const std::uint32_t jobs = 4 + draw(24);
        for (std::uint32_t i = 0; i < jobs; ++i) {
            // Half of the jobs belong to no building, so the workplace filter has something to
            // leave out.
            const std::uint32_t host = draw(4);
            Job j = test::make_job(job::LocationWork{}, professions[draw(4)],
                                   host == 0 ? shop : host == 1 ? mill : kNoIndex);
            const std::uint32_t answer = draw(20);
            // Of 20 equal draws, 8 skip, 6 are exhausted, 3 assign and 3 ask for other jobs first.
            j.far_count = answer < 8 ? 0 : answer < 14 ? 1 : answer < 17 ? 2 : 3;
            j.cell = static_cast<std::int32_t>(draw(256));
            std::uint32_t categories = 0;
            for (std::uint32_t c = 1; c <= 14; ++c) {
                // Bit c stands for category c. A job may end up in several categories, or in none
                // and be reachable through its profession alone.
                if (draw(4) == 0) categories |= 1u << c;
            }
            add_job(reg, j, categories, 0, 0, ctx);
        }
    }
};

struct RunResult {
    std::vector<ChurnOffer> offers{};
    JobRegistry registry{};
    core::Mt19937 rng{};
};

RunResult run_town(std::uint32_t seed, bool use_reference) {
    // Must come before the town is built, since the constructor writes professions and citizens
    // into this record.
    churn() = Churn{};
    churn().reference = use_reference;
    ChurnTown t(seed);
    const JobStepTable table = churn_table();
    JobRegistry& reg = t.kit.town().jobs;
    for (std::int32_t pass = 1; pass <= 4; ++pass) {
        // A new pass number makes the old marks stale, so exhausted jobs are offered again.
        reg.pass = pass;
        // Passes 2 and 4 burn the first home: the fire group alone is offered.
        t.kit.town().production_limits[0].current = pass % 2 == 0 ? 7 : 0;
        TownContext ctx = t.kit.context();
        for (const CitizenIndex c : t.citizens) search(table, reg, c, ctx);
    }
    // Returned as copies: the town ends here and the next run clears the log.
    return {churn().offers, reg, t.kit.rng()};
}

TEST(WorkSearchBuffers, OffersRegistryAndDrawsEqualTheCopyingSearch) {
    int removed = 0;
    int added = 0;
    int moved = 0;
    int nested = 0;
    int pending = 0;
    std::size_t offers = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const RunResult expected = run_town(seed, true);
        // Runs second on purpose of the sums below: they read the shared record, which now holds
        // this run's counts.
        const RunResult got = run_town(seed, false);
        removed += churn().removed;
        added += churn().added;
        moved += churn().moved;
        nested += churn().nested;
        pending += churn().pending;
        offers += got.offers.size();
        // Compared first, as the list of offers shows where two runs part; the registry and the
        // generator show only the end state.
        ASSERT_EQ(got.offers, expected.offers) << "town " << seed;
        ASSERT_EQ(got.registry, expected.registry) << "town " << seed;
        // Catches an extra or missing draw even where offers and registry agree.
        ASSERT_EQ(got.rng, expected.rng) << "town " << seed;
        test::expect_indices_consistent(got.registry);
    }
    // The towns did change their lists in every way while jobs ran.
    EXPECT_GT(offers, 3000u);
    EXPECT_GT(removed, 100);
    EXPECT_GT(added, 100);
    EXPECT_GT(moved, 100);
    EXPECT_GT(nested, 100);
    EXPECT_GT(pending, 100);
}

}  // namespace
}  // namespace hm::game
