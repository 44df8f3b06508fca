// The job dispatcher: steps by kind, the pending-job check, the distance test
// with its patience, and the construction steps on a small town.
#include <gtest/gtest.h>

#include <vector>

#include "../jobs/job_town.hpp"
#include "hm/game/dispatch/dispatch.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// What the stand-in steps of the kinds built apart saw, in call order.
struct Call {
    // Holds the job's variant index when a step ran, and 100 plus that index when a production
    // step ran, so 106 reads as "production step, on a job of kind 6".
    std::size_t kind = 0;
    CitizenIndex citizen = 0;
    friend bool operator==(const Call&, const Call&) = default;
};
// One list shared by all tests in the program, and neither the fakes nor recording_table empty it.
// A test must clear it before the calls it wants to compare.
std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
}

// Kind and R are template parameters so that each instantiation is a plain function that fits a
// table slot without captured state. The call is recorded before the kind is checked, so a step
// reached by the wrong kind shows up both in the list and as a failed expectation.
template <std::size_t Kind, JobStepResult R>
JobStepResult fake_step(const JobStepTable&, TownContext&, Job& job, CitizenIndex citizen, Micros) {
    calls().push_back({job.kind.index(), citizen});
    EXPECT_EQ(job.kind.index(), Kind);
    return R;
}
// Stands in for three table entries at once. The record therefore tells that a production step ran
// and for which kind of job, but not through which of the three entries it was reached.
JobStepResult fake_production(TownContext&, Job& job, CitizenIndex citizen) {
    calls().push_back({100 + job.kind.index(), citizen});
    return JobStepResult::Exhausted;
}

// The steps of the kinds built apart answer what their kinds' rules fix as
// a plain result; the table here records each call.
JobStepTable recording_table() {
    // Starts from the real table, so whatever is not replaced below keeps its real behaviour.
    // Kinds 6, 7, 8, 11, 13 and 14 get no fake step of their own: the tests expect them to end in
    // one of the three production entries.
    JobStepTable t = work_job_steps();
    t.steps[4] = fake_step<4, JobStepResult::Assigned>;
    t.steps[5] = fake_step<5, JobStepResult::Skip>;
    t.steps[9] = fake_step<9, JobStepResult::Exhausted>;
    t.steps[10] = fake_step<10, JobStepResult::Assigned>;
    t.steps[12] = fake_step<12, JobStepResult::Skip>;
    t.steps[16] = fake_step<16, JobStepResult::Exhausted>;
    t.steps[17] = fake_step<17, JobStepResult::Skip>;
    t.steps[19] = fake_step<19, JobStepResult::Skip>;
    t.steps[20] = fake_step<20, JobStepResult::Assigned>;
    t.gatherer = fake_production;
    t.harvest_area = fake_production;
    t.harvest_orchard = fake_production;
    return t;
}

// Builds the alternative by its position, without arguments, so it works only for kinds that can
// be default constructed. The numbers in the tests are these positions: inserting a kind in the
// middle of the variant shifts every later one.
template <std::size_t I>
JobKind kind_of() {
    return JobKind(std::in_place_index<I>);
}

TEST(RunJobStep, EachKindGoesToItsStep) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    const JobStepTable table = recording_table();
    struct Case {
        JobKind kind;
        JobStepResult want;
        std::size_t called;  // 100 + kind: the production step; 999: nothing
        // True for 6, 7, 8 and 14 only. Kinds 11 and 13 also reach a production step but must
        // leave the mark set, so the mark can't be tied to production as a whole.
        bool clears_pasture_mark;
    };
    const Case cases[] = {
        {kind_of<4>(), JobStepResult::Assigned, 4, false},   {kind_of<5>(), JobStepResult::Skip, 5, false},
        {kind_of<6>(), JobStepResult::Exhausted, 106, true}, {kind_of<7>(), JobStepResult::Exhausted, 107, true},
        {kind_of<8>(), JobStepResult::Exhausted, 108, true}, {kind_of<9>(), JobStepResult::Exhausted, 9, false},
        {kind_of<10>(), JobStepResult::Assigned, 10, false}, {kind_of<11>(), JobStepResult::Exhausted, 111, false},
        {kind_of<12>(), JobStepResult::Skip, 12, false},     {kind_of<13>(), JobStepResult::Exhausted, 113, false},
        {kind_of<14>(), JobStepResult::Exhausted, 114, true}, {kind_of<16>(), JobStepResult::Exhausted, 16, false},
        {kind_of<17>(), JobStepResult::Skip, 17, false},     {kind_of<19>(), JobStepResult::Skip, 19, false},
        {kind_of<20>(), JobStepResult::Assigned, 20, false}, {kind_of<21>(), JobStepResult::Skip, 999, false},
    };
    for (const Case& k : cases) {
        calls().clear();
        // The context is shared by all cases, and a case that clears the mark would otherwise hand
        // a false one to the next.
        ctx.pasture_reentry = true;
        Job job = test::make_job(k.kind);
        const Job before = job;
        EXPECT_EQ(run_job_step(table, ctx, job, c, 0), k.want) << k.kind.index();
        if (k.called == 999) {
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ(job, before);
        } else {
            // Comparing the whole list also proves that exactly one step ran, and with the right
            // citizen.
            EXPECT_EQ(calls(), (std::vector<Call>{{k.called, c}})) << k.kind.index();
        }
        EXPECT_EQ(ctx.pasture_reentry, !k.clears_pasture_mark) << k.kind.index();
    }
}

TEST(PendingJobCheck, HandsOverOnlyJobsThatPilesStillRecord) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    const EntityId host = kit.place(kit.building("lodge", 1, 1), 5, 5);
    const EntityId pile = kit.place_pile(kit.add_material("logs"), 1, 8, 8);
    kit.town().piles.at(pile).pickup_job = 7;
    Site& site = kit.town().sites[host];
    TownContext ctx = kit.context();
    const JobStepTable table = recording_table();

    // The entries in cells are matched against the piles' pickup_job. Only 7 is recorded by a
    // pile, so 9 and 8 must be dropped, 7 handed over through rerun_jobs, and the production step
    // held back. The trailing 1 makes the list active.
    site.pickup = PickupPart{{9, 7, 8}, 1};
    Job job = test::make_job(kind_of<6>(), 0, host);
    calls().clear();
    EXPECT_EQ(run_job_step(table, ctx, job, c, 0), JobStepResult::RunPendingFirst);
    EXPECT_EQ(ctx.rerun_jobs, (std::vector<JobId>{7}));
    EXPECT_TRUE(ctx.rerun_pending);
    EXPECT_EQ(site.pickup->cells, (std::vector<std::int32_t>{7}));
    EXPECT_TRUE(calls().empty());

    // A list that no pile records any more is emptied and the production step
    // runs in the same call.
    ctx.rerun_jobs.clear();
    ctx.rerun_pending = false;
    // The site's list still holds the 7 left by the first call, but the pile now names job 3, so
    // nothing in the list is backed by a pile.
    kit.town().piles.at(pile).pickup_job = 3;
    EXPECT_EQ(run_job_step(table, ctx, job, c, 0), JobStepResult::Exhausted);
    EXPECT_TRUE(site.pickup->cells.empty());
    EXPECT_TRUE(ctx.rerun_jobs.empty());
    EXPECT_FALSE(ctx.rerun_pending);
    EXPECT_EQ(calls(), (std::vector<Call>{{106, c}}));

    // An inactive list is left alone.
    site.pickup = PickupPart{{7}, 0};
    kit.town().piles.at(pile).pickup_job = 7;
    EXPECT_EQ(run_job_step(table, ctx, job, c, 0), JobStepResult::Exhausted);
    EXPECT_EQ(site.pickup->cells, (std::vector<std::int32_t>{7}));
}

// A 32 by 32 town whose worker is a mason with a workplace, and so is subject to the distance
// limit; laborers and citizens without a workplace are not. The members are initialised in the
// order they are declared: kit must stay first, and mason and shop must come before what uses
// them.
struct DistanceTown {
    TownKit kit{32};
    std::uint64_t mason = kit.add_profession("t:mason");
    std::uint64_t laborer = kit.add_profession("t:laborer");
    EntityId shop = kit.place(kit.building("shop", 1, 1), 1, 1);
    CitizenIndex worker = kit.add_citizen(0, 0, {30.0f, 0, mason, 10});
    DistanceTown() {
        kit.town().profession_settings.laborer = laborer;
        kit.town().agents.citizen_records[worker].workplace = shop;
        // The first number is the minimum distance, which is the limit while a job has no patience
        // yet. Tests overwrite this struct when they need other limits.
        kit.town().work_distance = WorkDistance{4, 20, 1, 1000, 0, 0};
    }
};

TEST(JobAcceptsDistance, PatienceCountsTheWaitSinceTheLastAskOnce) {
    DistanceTown t;
    TownContext ctx = t.kit.context();
    Job job;
    // One cell from (0, 0) and so inside the minimum distance of 4: both asks are accepted
    // whatever the patience, which leaves the bookkeeping as the only thing under test.
    const std::int32_t near = t.kit.cell(1, 0);
    // Asked at 10 s and again at 12 s: the job waited 12 s, not 22 s.
    EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, near, t.kit.cell(0, 0), 10'000'000));
    EXPECT_EQ(job.patience, 10'000'000);
    EXPECT_EQ(job.patience_base, 10'000'000);
    EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, near, t.kit.cell(0, 0), 12'000'000));
    // Each ask adds the time since patience_base and then moves the base up to the clock: 10 s +
    // (12 s - 10 s) = 12 s. With the base left at 0 the second ask would add the full 12 s and
    // give 22 s.
    EXPECT_EQ(job.patience, 12'000'000);
    EXPECT_EQ(job.patience_base, 12'000'000);
}

TEST(JobAcceptsDistance, FarWorkersAreRefusedAndCounted) {
    DistanceTown t;
    TownContext ctx = t.kit.context();
    Job job;
    const std::int32_t far = t.kit.cell(30, 30);
    // No patience yet: the limit is the minimum distance.
    EXPECT_FALSE(job_accepts_distance(ctx, job, t.worker, far, t.kit.cell(0, 0), 1'000'000));
    EXPECT_EQ(job.far_count, 1);
    // A laborer, or a citizen without a workplace, is taken from anywhere.
    t.kit.town().agents.citizen_records[t.worker].profession = t.laborer;
    EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, far, t.kit.cell(0, 0), 2'000'000));
    // Still 1 from the refusal above: an accepted ask neither adds to the count nor resets it.
    EXPECT_EQ(job.far_count, 1);
}

TEST(JobAcceptsDistance, UnreachableIsTooFarAndPatienceDoesNotShrinkWithTheTownsAge) {
    DistanceTown t;
    // The wall spans all 32 rows, so there is no way round it, and x = 20 is cut off from the
    // worker's side while x = 12 is not.
    t.kit.paint(16, 0, 16, 31, 13);  // a wall no one walks through
    t.kit.town().work_distance = WorkDistance{1000, 1000, 1, 1000, 0, 0};
    TownContext ctx = t.kit.context();
    Job job;
    // Any reachable distance would pass the limit of 1000; across the wall is
    // never reachable, even at clock 0.
    EXPECT_FALSE(job_accepts_distance(ctx, job, t.worker, t.kit.cell(20, 0), t.kit.cell(0, 0), 0));
    EXPECT_EQ(job.far_count, 1);
    EXPECT_TRUE(job_accepts_distance(ctx, job, t.worker, t.kit.cell(12, 0), t.kit.cell(0, 0), 0));

    // The same wait gives the same limit on a young and an old job clock.
    t.kit.town().work_distance = WorkDistance{4, 20, 1, 1000, 0, 0};
    // Twelve cells is beyond the minimum of 4, so acceptance has to come from patience, and a
    // difference between the two clocks could change an answer.
    const std::int32_t mid = t.kit.cell(12, 0);
    Job young;
    Job old;
    old.patience_base = 1'000'000'000'000;
    for (Micros s = 1; s <= 30; ++s) {
        const bool a = job_accepts_distance(ctx, young, t.worker, mid, 0, s * 10'000'000);
        // The clock is offset by the same amount as old.patience_base. Both jobs have thus waited
        // s times 10 s, and only the absolute clock differs.
        const bool b = job_accepts_distance(ctx, old, t.worker, mid, 0, 1'000'000'000'000 + s * 10'000'000);
        EXPECT_EQ(a, b) << s;
    }
}

TEST(JobAcceptsDistance, SameAnswersAfterTheClockIsCarriedThroughASave) {
    // The registry's clock must travel with the save beside the jobs'
    // patience bases: the distance limit reads it.
    DistanceTown t;
    TownContext ctx = t.kit.context();
    const std::int32_t mid = t.kit.cell(12, 0);
    Job straight;
    std::vector<bool> a;
    for (Micros s = 1; s <= 40; ++s) a.push_back(job_accepts_distance(ctx, straight, t.worker, mid, 0, s * 10'000'000));
    Job first;
    for (Micros s = 1; s <= 20; ++s) job_accepts_distance(ctx, first, t.worker, mid, 0, s * 10'000'000);
    Job loaded = first;
    loaded.pass_mark = 0;  // not saved
    // The first 20 answers are taken over from the uninterrupted run, so comparing a with b bears
    // on asks 21 to 40, those made after the copy.
    std::vector<bool> b(a.begin(), a.begin() + 20);
    for (Micros s = 21; s <= 40; ++s) b.push_back(job_accepts_distance(ctx, loaded, t.worker, mid, 0, s * 10'000'000));
    EXPECT_EQ(a, b);
    // Compares the jobs themselves too, so a difference in the state they carry is caught even
    // where the answers happen to agree.
    EXPECT_EQ(straight, loaded);
}

// A construction site of one-cell parts with its build points and its
// workplace.
struct BuildSite {
    TownKit kit = TownKit::small();
    std::uint64_t builder = kit.add_profession("t:builder");
    EntityId site;
    explicit BuildSite(std::int32_t x, std::int32_t y, std::vector<Vec3> points) {
        const std::uint64_t t = kit.building("hut", 1, 1);
        // A job for this site needs one occupied flag per point given here; the tests pass a list
        // of matching length to BuildStructure.
        kit.town().templates[t].build_points = std::move(points);
        SiteTemplate st;
        st.entity_template = t;
        site = kit.place_site(kit.add_site_template(st), x, y);
        Workplace w;
        w.profession = builder;
        // Room for four workers, so with fewer of them a refusal comes from the points and not
        // from the limit. A test that wants a full workplace lowers it.
        w.default_limit = 4;
        kit.town().professions.workplaces[site] = w;
    }
};

TEST(BuildStructureStep, ASiteInTheMapCornerIsBuilt) {
    // The site covers cell index 0, which must count as a real cell and not as "no cell".
    BuildSite b(0, 0, {Vec3{}});
    const CitizenIndex c = b.kit.add_citizen(3, 3);
    TownContext ctx = b.kit.context();
    Job job = test::make_job(job::BuildStructure{{0}, {}, 0, 0}, b.builder, b.site);
    job.id = 4;
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, c, 0), JobStepResult::Assigned);
    const auto& build = std::get<job::BuildStructure>(job.kind);
    EXPECT_EQ(build.occupied, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(build.citizens, (JobWorkerSet{c}));
    EXPECT_EQ(b.kit.town().agents.citizen_records[c].job, 4);
    // Its only point is taken now.
    const CitizenIndex d = b.kit.add_citizen(4, 4);
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, d, 0), JobStepResult::Exhausted);
}

TEST(BuildStructureStep, CursorTakesTheNextFreePointAndAFullWorkplaceKeepsItsOwn) {
    BuildSite b(6, 6, {Vec3{}, Vec3{}, Vec3{}});
    const CitizenIndex own = b.kit.add_citizen(3, 3);
    const CitizenIndex other = b.kit.add_citizen(4, 4);
    // A reference into the town, so the changes below, including switching the workplace off after
    // the context is built, are what the step sees.
    Workplace& w = b.kit.town().professions.workplaces[b.site];
    w.workers = {own};
    w.default_limit = 1;
    TownContext ctx = b.kit.context();
    // Point 1 starts out taken and the cursor is at 0. The search begins after the cursor, skips 1
    // and takes 2, which gives the flags 0, 1, 1 and cursor 2; a search from the start would have
    // taken point 0.
    Job job = test::make_job(job::BuildStructure{{0, 1, 0}, {}, 0, 0}, b.builder, b.site);
    // The workplace is full with own as its one worker, so other is refused although two points
    // are free. The next line shows that a full workplace doesn't shut out the worker it already
    // has.
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, other, 0), JobStepResult::Exhausted);
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, own, 0), JobStepResult::Assigned);
    const auto& build = std::get<job::BuildStructure>(job.kind);
    EXPECT_EQ(build.occupied, (std::vector<std::uint8_t>{0, 1, 1}));
    EXPECT_EQ(build.cursor, 2);
    // A switched-off workplace takes nobody.
    w.enabled = false;
    // Point 0 is still free here, so the refusal isn't for want of a point.
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, own, 0), JobStepResult::Exhausted);
}


// What the stand-in orders of the rules built apart were given.
struct Ordered {
    char what = 0;  // 'c' clearing, 'l' levelling, 's' storage
    CitizenIndex citizen = 0;
    std::uint64_t target = 0;  // the entity or the cell
    friend bool operator==(const Ordered&, const Ordered&) = default;
};
std::vector<Ordered>& ordered() {
    static std::vector<Ordered> o;
    return o;
}
// Only notes the order and leaves the job and the town alone. Claims and job ids that the tests
// find afterwards were therefore written by the step itself, not by the order.
void fake_clearing(TownContext&, CitizenIndex c, Job&, EntityId e, Vec3) { ordered().push_back({'c', c, e}); }
void fake_level(TownContext&, CitizenIndex c, Job&, Vec3, std::int32_t cell) {
    ordered().push_back({'l', c, static_cast<std::uint64_t>(cell)});
}
void fake_storage(TownContext&, CitizenIndex c) { ordered().push_back({'s', c, 0}); }

// Replaces just the three orders a step gives to a citizen; the steps that choose the tree, cell
// or pile are the real ones.
JobStepTable order_table() {
    JobStepTable t = work_job_steps();
    t.order_clearing = fake_clearing;
    t.order_level_cell = fake_level;
    t.order_to_storage = fake_storage;
    return t;
}

// An area of 4 × 4 cells from (4, 4) with trees, and its workplace.
struct ClearTown {
    TownKit kit = TownKit::small();
    std::uint64_t tree = kit.natural("Trees\\Oak");
    EntityId area;
    CitizenIndex worker = kit.add_citizen(9, 9);
    ClearTown() {
        kit.town().templates[tree].clearing = ClearingDescription{};
        EntityTemplate t;
        t.key = "area";
        area = kit.place(kit.add_template(t), 4, 4, 4, 4);
        Workplace w;
        w.default_limit = 2;
        kit.town().professions.workplaces[area] = w;
        // The list of orders outlives each test, so it is emptied here and every test built on
        // this town starts with none.
        ordered().clear();
    }
    // The three flags switch on the trees, the cells and the piles as work for this job. The
    // filter stays as default built, which lets any tree through; a test that wants one sets it on
    // the returned job.
    Job job(std::uint8_t resources, std::uint8_t cells, std::uint8_t piles) {
        Job j = test::make_job(job::ClearArea{{}, {}, {}, resources, cells, piles}, 0, area);
        j.id = 3;
        return j;
    }
};

TEST(ClearAreaStep, NearestTreeFirstThenCellsThenPiles) {
    ClearTown t;
    // Placed before the nearer tree, so taking trees in the order they were placed would pick the
    // wrong one. From the worker at (9, 9) this one is 5 cells off on each axis, the other 3.
    const EntityId far = t.kit.place(t.tree, 4, 4);
    const EntityId near = t.kit.place(t.tree, 6, 6);
    TownContext ctx = t.kit.context();
    Job job = t.job(1, 0, 0);
    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned);
    const CitizenIndex second = t.kit.add_citizen(9, 8);
    EXPECT_EQ(run_job_step(order_table(), ctx, job, second, 0), JobStepResult::Assigned);
    // The second worker also stands closer to the tree at (6, 6), but that one is claimed in the
    // job, so the far one is left for it.
    EXPECT_EQ(ordered(), (std::vector<Ordered>{{'c', t.worker, near}, {'c', second, far}}));
    const auto& clear = std::get<job::ClearArea>(job.kind);
    EXPECT_EQ(clear.assigned, (std::map<EntityId, CitizenIndex>{{far, second}, {near, t.worker}}));
    // Two claims fill a limit of two.
    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.kit.add_citizen(1, 1), 0), JobStepResult::Exhausted);
}

TEST(ClearAreaStep, FilterTreesInClearingAndPiles) {
    ClearTown t;
    const EntityId tree = t.kit.place(t.tree, 5, 5);
    const EntityId pile = t.kit.place_pile(t.kit.add_material("logs"), 1, 6, 6);
    t.kit.town().piles.at(pile).pickup_job = 12;
    TownContext ctx = t.kit.context();
    JobStepTable table = order_table();

    // A filter written with slashes and capitals matches the path.
    Job job = t.job(1, 0, 1);
    // The template's path is "Trees\Oak": the filter differs from it in the separator and in the
    // case of both words.
    std::get<job::ClearArea>(job.kind).filter = "TREES/oak";
    EXPECT_EQ(run_job_step(table, ctx, job, t.worker, 0), JobStepResult::Assigned);
    EXPECT_EQ(ordered(), (std::vector<Ordered>{{'c', t.worker, tree}}));

    // Another path filters the tree out; a tree another worker was sent to
    // is passed over; then the piles' jobs are handed over.
    for (const bool other_filter : {true, false}) {
        Job j = t.job(1, 0, 1);
        if (other_filter) std::get<job::ClearArea>(j.kind).filter = "trees/pine";
        else t.kit.town().clearing.entities.insert(tree);
        ctx.rerun_jobs.clear();
        EXPECT_EQ(run_job_step(table, ctx, j, t.worker, 0), JobStepResult::RunPendingFirst);
        EXPECT_EQ(ctx.rerun_jobs, (std::vector<JobId>{12}));
        // Unlike the pending-job check for production, which sets this flag, clearing hands over
        // the piles' jobs without it.
        EXPECT_FALSE(ctx.rerun_pending);
    }
}

TEST(BuildRoadStep, PileFirstThenTheBuilderAndOneBuilderOnly) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    const std::int32_t cell = kit.cell(6, 6);
    const EntityId pile = kit.place_pile(kit.add_material("logs"), 1, 6, 6);
    kit.town().piles.at(pile).pickup_job = 21;
    TownContext ctx = kit.context();
    Job job = test::make_job(job::BuildRoad{std::nullopt, std::nullopt, cell, 12, kNoRoad, 0, 2});
    job.id = 9;
    EXPECT_EQ(run_job_step(order_table(), ctx, job, c, 0), JobStepResult::RunPendingFirst);
    EXPECT_EQ(ctx.rerun_jobs, (std::vector<JobId>{21}));

    // Clears the cell's ground and occupancy records, so the step no longer finds a pile in the
    // way, though the pile's own record stays in the town.
    kit.town().town_map.ground_cells[static_cast<std::size_t>(cell)] = {};
    kit.town().town_map.occupancy[static_cast<std::size_t>(cell)] = {};
    EXPECT_EQ(run_job_step(order_table(), ctx, job, c, 0), JobStepResult::Assigned);
    EXPECT_EQ(std::get<job::BuildRoad>(job.kind).builder, c);
    EXPECT_EQ(kit.town().agents.citizen_records[c].job, 9);
    const auto& levels = kit.town().agents.character_records[c].actions.levels;
    // Must stop the test here, since front() on an empty list below is undefined.
    ASSERT_FALSE(levels.empty());
    // The 9 is the id given to the job above, which ties the citizen's queued action back to this
    // job.
    EXPECT_EQ(std::get<action::CompleteTask>(levels.front().front().action), (action::CompleteTask{9, 1}));
    EXPECT_EQ(run_job_step(order_table(), ctx, job, kit.add_citizen(3, 3), 0), JobStepResult::Exhausted);
}

}  // namespace
}  // namespace hm::game
