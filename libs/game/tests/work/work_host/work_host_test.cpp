// The work host: the order of the job sources, the once-per-pass rule, the
// open offers with their draw, the pending jobs served first, and the
// pick-ups that are only marked full.
#include <gtest/gtest.h>

#include <vector>

#include "../jobs/job_town.hpp"
#include "../hiring/town_fakes.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

struct Offer {
    JobId job = 0;
    CitizenIndex citizen = 0;
    friend bool operator==(const Offer&, const Offer&) = default;
};
std::vector<Offer>& offers() {
    static std::vector<Offer> o;
    return o;
}
// Location jobs stand in for every kind: the job's far count says what the
// step answers (0 skip, 1 exhausted, 2 assigned, 3 run the pending list).
JobStepResult answering_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    offers().push_back({job.id, citizen});
    const auto r = static_cast<JobStepResult>(job.far_count);
    if (r == JobStepResult::RunPendingFirst) ctx.rerun_jobs = {job.cell};
    return r;
}
JobStepResult production(TownContext&, Job&, CitizenIndex) { return JobStepResult::Skip; }
bool no_fire(const TownContext&, EntityId) { return false; }
bool all_on_fire(const TownContext&, EntityId) { return true; }

JobStepTable answering_table() {
    JobStepTable t;
    t.steps[5] = answering_step;
    t.gatherer = production;
    t.building_on_fire = no_fire;
    return t;
}

struct HostTown {
    TownKit kit = TownKit::small();
    std::uint64_t laborer = kit.add_profession("t:laborer");
    std::uint64_t mason = kit.add_profession("t:mason");
    CitizenIndex worker = kit.add_citizen(2, 2, {30.0f, 0, mason, 10});
    JobRegistry& reg = kit.town().jobs;
    HostTown() {
        kit.town().profession_settings.laborer = laborer;
        // Every material category above a tenth of its limit: no open offer.
        for (ProductionLimit& l : kit.town().production_limits) l = {10, 10};
        offers().clear();
        // New jobs carry pass mark 0: the first pass of a town is pass 1.
        reg.pass = 1;
    }
    JobId add(std::uint64_t profession, JobStepResult answer, std::uint32_t categories = 1, std::int32_t cell = 0) {
        Job j = test::make_job(job::LocationWork{}, profession);
        j.far_count = static_cast<std::int32_t>(answer);
        j.cell = cell;
        TownContext ctx = kit.context();
        return add_job(reg, j, categories, 0, 0, ctx);
    }
};

TEST(FindWork, OwnTradeFirstByPriorityThenTheLaborersList) {
    HostTown t;
    const JobId a = t.add(t.mason, JobStepResult::Skip);
    const JobId b = t.add(t.mason, JobStepResult::Skip);
    const JobId l = t.add(t.laborer, JobStepResult::Assigned);
    // Only the mason's own workplace would be tried without job-order hiring.
    t.kit.town().profession_settings.professions[t.mason].job_order_hiring = true;
    t.kit.town().profession_settings.professions[t.laborer].job_order_hiring = true;
    TownContext ctx = t.kit.context();
    find_work(answering_table(), t.reg, t.worker, ctx);
    EXPECT_EQ(offers(), (std::vector<Offer>{{a, t.worker}, {b, t.worker}, {l, t.worker}}));
}

TEST(FindWork, WithoutJobOrderHiringOnlyTheOwnWorkplaceIsTried) {
    HostTown t;
    const EntityId shop = t.kit.place(t.kit.building("shop", 1, 1), 5, 5);
    t.kit.town().agents.citizen_records[t.worker].workplace = shop;
    t.add(t.mason, JobStepResult::Assigned);
    Job own = test::make_job(job::LocationWork{}, t.mason, shop);
    own.far_count = 0;
    TownContext ctx = t.kit.context();
    const JobId o = add_job(t.reg, own, 1, 0, 0, ctx);
    find_work(answering_table(), t.reg, t.worker, ctx);
    EXPECT_EQ(offers(), (std::vector<Offer>{{o, t.worker}}));
}

TEST(FindWork, AFullJobIsNotOfferedAgainInThePass) {
    HostTown t;
    t.kit.town().profession_settings.professions[t.laborer].job_order_hiring = true;
    const JobId full = t.add(t.laborer, JobStepResult::Exhausted);
    const CitizenIndex second = t.kit.add_citizen(3, 3, {30.0f, 0, t.laborer, 10});
    TownContext ctx = t.kit.context();
    find_work(answering_table(), t.reg, t.worker, ctx);
    EXPECT_EQ(t.reg.works.at(full).pass_mark, t.reg.pass);
    find_work(answering_table(), t.reg, second, ctx);
    EXPECT_EQ(offers(), (std::vector<Offer>{{full, t.worker}}));
    ++t.reg.pass;
    find_work(answering_table(), t.reg, second, ctx);
    EXPECT_EQ(offers().size(), 2u);
}

// A search keeps its ranking of a list for the searches after it. A first
// search finds every job full (it takes none out, so what it kept stands);
// each change of what the ranking read, made in the next pass, shows in the
// second search: its offers are those of a registry that kept nothing.
TEST(FindWork, AKeptRankingFollowsEveryChangeOfItsList) {
    struct Case {
        const char* name;
        void (*change)(HostTown&, JobId a, JobId b, JobId c);
        std::vector<int> expected;  // 0 a, 1 b, 2 c, 3 a job added by the change
    };
    const Case cases[] = {
        {"nothing changed", [](HostTown&, JobId, JobId, JobId) {}, {0, 1, 2}},
        {"last moved to the front", [](HostTown& t, JobId, JobId, JobId c) { job_move_to_front(t.reg, c); }, {2, 0, 1}},
        {"job added",
         [](HostTown& t, JobId, JobId, JobId) {
             TownContext ctx = t.kit.context();
             Job j = test::make_job(job::LocationWork{}, t.mason);
             add_job(t.reg, j, 1, kKeepPriority, -5, ctx);
         },
         {3, 0, 1, 2}},
        {"job removed",
         [](HostTown& t, JobId a, JobId, JobId) {
             TownContext ctx = t.kit.context();
             remove_job(t.reg, a, ctx);
         },
         {1, 2}},
        {"job moved to the laborers",
         [](HostTown& t, JobId, JobId b, JobId) { job_move_between_lists(t.reg, b, t.mason, t.laborer); },
         {0, 2, 1}},
        {"job full in this pass", [](HostTown& t, JobId, JobId b, JobId) { t.reg.works.at(b).pass_mark = t.reg.pass; },
         {0, 2}},
    };
    for (const Case& c : cases) {
        HostTown t;
        t.kit.town().profession_settings.professions[t.mason].job_order_hiring = true;
        t.kit.town().profession_settings.professions[t.laborer].job_order_hiring = true;
        const JobId a = t.add(t.mason, JobStepResult::Skip);
        const JobId b = t.add(t.mason, JobStepResult::Skip);
        const JobId cc = t.add(t.mason, JobStepResult::Skip);
        for (auto& [id, job] : t.reg.works) job.pass_mark = t.reg.pass;
        TownContext ctx = t.kit.context();
        find_work(answering_table(), t.reg, t.worker, ctx);
        ASSERT_TRUE(offers().empty()) << c.name;
        ++t.reg.pass;
        c.change(t, a, b, cc);
        const JobId added = t.reg.next_id;  // the id last handed out
        const JobRegistry unkept = t.reg;

        find_work(answering_table(), t.reg, t.worker, ctx);
        const std::vector<Offer> kept = offers();
        offers().clear();
        t.reg = unkept;
        find_work(answering_table(), t.reg, t.worker, ctx);
        EXPECT_EQ(kept, offers()) << c.name;
        std::vector<Offer> expected;
        for (const int k : c.expected) expected.push_back({k == 0 ? a : k == 1 ? b : k == 2 ? cc : added, t.worker});
        EXPECT_EQ(kept, expected) << c.name;
    }
}

TEST(FindOfferedWork, NoGroupNeededDrawsNothing) {
    HostTown t;
    t.add(t.laborer, JobStepResult::Assigned, 2);
    TownContext ctx = t.kit.context();
    const core::Mt19937 before = t.kit.rng();
    EXPECT_FALSE(find_offered_work(answering_table(), t.reg, t.worker, ctx));
    EXPECT_EQ(t.kit.rng(), before);
    EXPECT_TRUE(offers().empty());
}

TEST(FindOfferedWork, NearestOpenOfferFirstAndFireOnly) {
    HostTown t;
    // Only group 1 (category 1) is needed: one draw of rand_below(1).
    t.kit.town().production_limits[5] = {0, 10};
    t.kit.town().profession_settings.professions[t.mason].job_order_hiring = true;
    const JobId far = t.add(t.laborer, JobStepResult::Skip, 2, t.kit.cell(14, 14));
    const JobId near = t.add(t.laborer, JobStepResult::Skip, 2, t.kit.cell(3, 2));
    const JobId fire = t.add(t.laborer, JobStepResult::Assigned, 1u << 14, t.kit.cell(3, 3));
    TownContext ctx = t.kit.context();
    core::Mt19937 reference = t.kit.rng();
    EXPECT_FALSE(find_offered_work(answering_table(), t.reg, t.worker, ctx));
    core::rand_below(reference, 1);
    EXPECT_EQ(t.kit.rng(), reference);
    EXPECT_EQ(offers(), (std::vector<Offer>{{near, t.worker}, {far, t.worker}}));

    // With the home burning only the fire category is searched.
    offers().clear();
    t.kit.town().agents.citizen_records[t.worker].home = EntityId{1};
    JobStepTable table = answering_table();
    table.building_on_fire = all_on_fire;
    EXPECT_TRUE(find_offered_work(table, t.reg, t.worker, ctx));
    EXPECT_EQ(offers(), (std::vector<Offer>{{fire, t.worker}}));
}

TEST(RunHostJobs, PendingJobsRunFirstAndTheOneThatTakesTheCitizenEndsIt) {
    HostTown t;
    const JobId taker = t.add(t.laborer, JobStepResult::Assigned);
    const JobId asker = t.add(t.laborer, JobStepResult::RunPendingFirst, 1, taker);
    TownContext ctx = t.kit.context();
    Job job = *detach_job(t.reg, asker);
    t.reg.works.emplace(asker, job);
    t.reg.works.erase(asker);
    EXPECT_EQ(run_host_jobs(answering_table(), t.reg, asker, job, t.worker, ctx), JobStepResult::Assigned);
    EXPECT_EQ(offers(), (std::vector<Offer>{{asker, t.worker}, {taker, t.worker}}));
    EXPECT_TRUE(t.reg.works.contains(asker));
    EXPECT_TRUE(ctx.rerun_jobs.empty());
}

// --- A registry carried through a save. ---

// The job that took the worker in each pass that it found one.
struct Taken {
    std::int32_t pass = 0;
    JobId job = 0;
    friend bool operator==(const Taken&, const Taken&) = default;
};
std::vector<Taken>& taken_log() {
    static std::vector<Taken> t;
    return t;
}
// Every job stands in as a step that only asks the distance test: taken when
// near enough for the job's patience, else skipped.
JobStepResult distance_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros clock) {
    if (!job_accepts_distance(ctx, job, citizen, job.cell, citizen_cell(ctx, citizen), clock))
        return JobStepResult::Skip;
    taken_log().push_back({0, job.id});
    return JobStepResult::Assigned;
}

// What the saved town holds of the work registry: every job with its
// patience, patience base and far count, the lists, the counters and the
// pass. The pass marks are not saved (a save falls between two passes, and
// the next pass has a number of its own), and the priority map is rebuilt
// from the jobs. The work clock is not part of the saved town either: the
// application carries it beside the save.
JobRegistry loaded_copy(const JobRegistry& saved, Micros carried_clock) {
    JobRegistry r;
    r.categories = saved.categories;
    r.by_profession = saved.by_profession;
    r.next_id = saved.next_id;
    r.next_priority = saved.next_priority;
    r.pass = saved.pass;
    r.clock = carried_clock;
    for (const auto& [id, job] : saved.works) {
        Job j = job;
        j.pass_mark = 0;
        r.works.emplace(id, j);
        r.priorities.try_emplace(j.priority, id);
    }
    return r;
}

// The jobs as the work host sees them: a pass mark older than the pass is no
// mark at all.
std::map<JobId, Job> jobs_as_seen(const JobRegistry& r) {
    std::map<JobId, Job> out = r.works;
    for (auto& [id, job] : out)
        if (job.pass_mark != r.pass) job.pass_mark = 0;
    return out;
}

TEST(SavedWork, JobsCarriedWithTheirPatienceAndTheClockWaitOnAsBefore) {
    HostTown t;
    // A mason of a workshop is measured by the distance test: limits of 1 to
    // 20 cells over a patience period of one month (300 s).
    const EntityId shop = t.kit.place(t.kit.building("shop", 1, 1), 1, 1);
    t.kit.town().agents.citizen_records[t.worker].workplace = shop;
    t.kit.town().profession_settings.professions[t.mason].job_order_hiring = true;
    for (const auto& [i, v] : {std::pair{16, 1}, {17, 20}, {18, 1}, {19, 100}})
        t.kit.town().thresholds[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v);
    test::install_fakes(t.kit);
    TownContext ctx = t.kit.context();
    JobStepTable table = answering_table();
    table.steps[5] = distance_step;
    // Jobs 12, 9, 6 and 3 cells from the mason, the farthest first in
    // priority: once a job takes the mason, the jobs after it are not asked
    // and their patience waits on from their bases.
    JobRegistry straight;
    for (const std::int32_t away : {12, 9, 6, 3}) {
        Job j = test::make_job(job::LocationWork{}, t.mason);
        j.cell = t.kit.cell(2 + away, 2);
        add_job(straight, j, 1, 0, 0, ctx);
    }
    // Passes of 10 s, each with one search by the mason.
    const auto run = [&](JobRegistry& reg, int passes) {
        taken_log().clear();
        for (int p = 0; p < passes; ++p) {
            advance_job_pass(reg, 10.0);
            find_work(table, reg, t.worker, ctx);
            if (!taken_log().empty() && taken_log().back().pass == 0) taken_log().back().pass = reg.pass;
        }
        return taken_log();
    };
    const std::vector<Taken> before_save = run(straight, 8);
    // The nearest job took the mason first; the farthest, first in
    // priority, took him once it had waited long enough, and the two between
    // were last asked before that: their bases lie behind the clock.
    ASSERT_FALSE(before_save.empty());
    EXPECT_EQ(before_save.front().job, 4);
    EXPECT_EQ(before_save.back().job, 1);
    EXPECT_GT(straight.works.at(1).far_count, 0);
    for (const JobId waiting : {2, 3}) EXPECT_LT(straight.works.at(waiting).patience_base, straight.clock);
    JobRegistry loaded = loaded_copy(straight, straight.clock);
    const std::vector<Taken> on = run(straight, 30);
    const std::vector<Taken> after_load = run(loaded, 30);

    ASSERT_FALSE(on.empty());
    EXPECT_EQ(after_load, on);
    EXPECT_EQ(jobs_as_seen(loaded), jobs_as_seen(straight));
}

// The pick-up step under another name: the work host cannot tell that it is
// the pick-up step, so every job it is offered goes the whole way (out of
// the registry, its workers let go, the step, back in).
JobStepResult pickup_step_renamed(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                  Micros pass_time) {
    return pickup_step(table, ctx, job, citizen, pass_time);
}

// A storage for logs, a pile of logs at (6, 6) with its pick-up job, a
// searcher at (6, 10) and two citizens who may hold the pile's claim, one of
// them still carrying out its task.
struct ClaimedPileTown {
    TownKit kit = TownKit::small();
    std::uint64_t logs = kit.add_material("logs", 0x20, 1);
    EntityId store = kit.place_storage(1, 1, 2, 2, 100, 0x20);
    EntityId pile = kit.place_pile(logs, 2, 6, 6);
    CitizenIndex searcher = kit.add_citizen(6, 10, {.capacity = 10});
    CitizenIndex carrier = kit.add_citizen(8, 8);
    CitizenIndex other = kit.add_citizen(9, 9);
    JobId job = 0;
    ClaimedPileTown() {
        test::install_fakes(kit);
        TownContext ctx = kit.context();
        job = add_job(kit.town().jobs, test::make_job(job::Pickup{}, 0, pile), 1, 0, 0, ctx);
        kit.town().jobs.works.at(job).cell = kit.cell(6, 6);
        kit.town().piles.at(pile).pickup_job = job;
        kit.town().jobs.pass = 1;
        test::give_order(kit, carrier, test::task(job, 0));
        test::give_order(kit, other, test::task(job + 1, 0));
    }
};

TEST(TryJobCandidates, PickUpsOnlyMarkedFullEndAsTheWholeWayEnds) {
    struct Case {
        const char* name;
        bool pile_gone;
        std::uint32_t state;
        std::optional<int> claimer;  // 0 the carrier, 1 the other citizen
    };
    const Case cases[] = {
        {"free pile", false, 0, std::nullopt},
        {"claimed by its carrier", false, 1, 0},
        {"claim of a citizen on another task", false, 1, 1},
        {"claimed without a claimer", false, 1, std::nullopt},
        {"pile on its way", false, 2, 0},
        {"pile gone", true, 0, std::nullopt},
    };
    std::size_t assigned = 0;
    for (const Case& c : cases) {
        struct Outcome {
            bool taken = false;
            JobRegistry registry{};
            std::map<EntityId, Pile> piles{};
            // Per citizen, each action of its order: its kind and, for a
            // task, its job.
            std::vector<std::vector<std::pair<std::size_t, JobId>>> orders{};
            std::vector<CitizenRecord> records{};
            core::Mt19937 rng{};
        };
        const auto run = [&c](bool renamed) {
            ClaimedPileTown t;
            if (c.pile_gone) {
                t.kit.town().piles.erase(t.pile);
            } else {
                Pile& p = t.kit.town().piles.at(t.pile);
                p.state = c.state;
                if (c.claimer) p.claimer = *c.claimer == 0 ? t.carrier : t.other;
            }
            JobStepTable table = work_job_steps();
            table.order_to_storage = [](TownContext&, CitizenIndex) {};
            if (renamed) table.steps[3] = &pickup_step_renamed;
            TownContext ctx = t.kit.context();
            Outcome o;
            o.taken = try_job_candidates(table, t.kit.town().jobs, t.searcher, {t.job}, ctx);
            o.registry = t.kit.town().jobs;
            o.piles = t.kit.town().piles;
            for (const CharacterRecord& ch : t.kit.town().agents.character_records) {
                auto& order = o.orders.emplace_back();
                for (const auto& level : ch.actions.levels)
                    for (const ActionEntry& e : level) {
                        const auto* task = std::get_if<action::CompleteTask>(&e.action);
                        order.emplace_back(e.action.index(), task != nullptr ? task->job : kNoJob);
                    }
            }
            o.records = t.kit.town().agents.citizen_records;
            o.rng = t.kit.rng();
            return o;
        };
        const Outcome whole = run(true);
        const Outcome got = run(false);
        EXPECT_EQ(got.taken, whole.taken) << c.name;
        EXPECT_EQ(got.registry, whole.registry) << c.name;
        EXPECT_EQ(got.piles, whole.piles) << c.name;
        EXPECT_EQ(got.orders, whole.orders) << c.name;
        EXPECT_EQ(got.records, whole.records) << c.name;
        EXPECT_EQ(got.rng, whole.rng) << c.name;
        assigned += whole.taken ? 1 : 0;
    }
    // The free pile and the claims let go were taken by the searcher; the
    // others were only found full.
    EXPECT_EQ(assigned, 3u);
}

}  // namespace
}  // namespace hm::game
