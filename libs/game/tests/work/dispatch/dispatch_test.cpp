// The job dispatcher: steps by kind, the pending-job check, the distance test
// with its patience, and the construction steps on a small town.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../hiring/town_fakes.hpp"
#include "../jobs/job_town.hpp"
#include "hm/core/random.hpp"
#include "hm/core/sort.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// What the stand-in steps of the kinds built apart saw, in call order.
struct Call {
    // Index of the job kind within its variant, as the fake steps see it. The production fake adds
    // 100, so 6 would mean a fake in the table's steps list and 106 the production slot, both for
    // a job of kind 6.
    std::size_t kind = 0;
    CitizenIndex citizen = 0;
    friend bool operator==(const Call&, const Call&) = default;
};
// The list is a function-local static that lives as long as the test program, so records from one
// test would still be there in the next. Each use therefore clears it first and compares the whole
// list afterwards.
std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
}

// One function is instantiated for each slot, with the slot's number and answer fixed at compile
// time. The check against Kind catches a job routed to the wrong slot, which the returned result
// alone could miss because several slots share the same answer.
template <std::size_t Kind, JobStepResult R>
JobStepResult fake_step(const JobStepTable&, TownContext&, Job& job, CitizenIndex citizen, Micros) {
    calls().push_back({job.kind.index(), citizen});
    EXPECT_EQ(job.kind.index(), Kind);
    return R;
}
// Serves all three production slots, so a record tells which kind came in but not which of the
// three slots took it. The offset of 100 keeps these calls apart from those of fake_step: a job of
// kind 11 is recorded as 111.
JobStepResult fake_production(TownContext&, Job& job, CitizenIndex citizen) {
    calls().push_back({100 + job.kind.index(), citizen});
    return JobStepResult::Exhausted;
}

// The steps of the kinds built apart answer what their kinds' rules fix as
// a plain result; the table here records each call.
JobStepTable recording_table() {
    // Starting from the real table keeps every slot that is not replaced below at its real step.
    // The number in each fake_step must equal the index it is stored at, or the check inside the
    // fake fails on the first call.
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

template <std::size_t I>
JobKind kind_of() {
    // Builds the variant by position with its fields value-initialized, so a test can name a kind
    // by the same number the table uses. An index past the last alternative does not compile.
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
        bool clears_pasture_mark;
    };
    // Kinds 6, 7, 8 and 14 reach a production step and also clear the pasture mark. Kinds 11 and
    // 13 reach one as well but leave the mark set, so the two columns are independent. Kind 21
    // runs no fake, answers Skip and must leave the job as it was.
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
        // Set again for each case, because a kind that clears the mark would otherwise leave it
        // false for the next one, and a kind that must keep it could not be told apart.
        ctx.pasture_reentry = true;
        Job job = test::make_job(k.kind);
        const Job before = job;
        EXPECT_EQ(run_job_step(table, ctx, job, c, 0), k.want) << k.kind.index();
        if (k.called == 999) {
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ(job, before);
        } else {
            // Comparing with a list of one entry proves both that the expected step ran for this
            // citizen and that nothing ran before or after it.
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

    // Three job ids are listed but just one pile exists, and it records job 7. The check must drop
    // 9 and 8, keep 7 in the list and hand it over. The second value, 1, makes the list active;
    // the last part of this test sets it to 0.
    site.pickup = PickupPart{{9, 7, 8}, 1};
    Job job = test::make_job(kind_of<6>(), 0, host);
    calls().clear();
    EXPECT_EQ(run_job_step(table, ctx, job, c, 0), JobStepResult::RunPendingFirst);
    EXPECT_EQ(ctx.rerun_jobs, (std::vector<JobId>{7}));
    EXPECT_TRUE(ctx.rerun_pending);
    EXPECT_EQ(site.pickup->cells, (std::vector<std::int32_t>{7}));
    // The pending job goes first, so the production step of kind 6 must not have run in this call.
    EXPECT_TRUE(calls().empty());

    // A list that no pile records any more is emptied and the production step
    // runs in the same call.
    ctx.rerun_jobs.clear();
    ctx.rerun_pending = false;
    // The pile now records job 3, which is not in the list, so the 7 left over from the first call
    // is stale. Being active is not enough for an entry to count: a pile must still name it.
    kit.town().piles.at(pile).pickup_job = 3;
    EXPECT_EQ(run_job_step(table, ctx, job, c, 0), JobStepResult::Exhausted);
    EXPECT_TRUE(site.pickup->cells.empty());
    EXPECT_TRUE(ctx.rerun_jobs.empty());
    EXPECT_FALSE(ctx.rerun_pending);
    EXPECT_EQ(calls(), (std::vector<Call>{{106, c}}));

    // An inactive list is left alone.
    site.pickup = PickupPart{{7}, 0};
    // The pile records job 7 again, so the entry would be handed over if the list were active.
    // That leaves the 0 as the reason why production runs and the list keeps its entry.
    kit.town().piles.at(pile).pickup_job = 7;
    EXPECT_EQ(run_job_step(table, ctx, job, c, 0), JobStepResult::Exhausted);
    EXPECT_EQ(site.pickup->cells, (std::vector<std::int32_t>{7}));
}

// A construction site of one-cell parts with its build points and its
// workplace.
struct BuildSite {
    // The kit must stay the first member: members are initialized in the order of declaration, and
    // the builder's profession is added to the kit by the next initializer.
    TownKit kit = TownKit::small();
    std::uint64_t builder = kit.add_profession("t:builder");
    EntityId site;
    explicit BuildSite(std::int32_t x, std::int32_t y, std::vector<Vec3> points) {
        const std::uint64_t t = kit.building("hut", 1, 1);
        kit.town().templates[t].build_points = std::move(points);
        SiteTemplate st;
        st.entity_template = t;
        site = kit.place_site(kit.add_site_template(st), x, y);
        Workplace w;
        w.profession = builder;
        // Four places are more than the tests' one to three build points, so unless a test lowers
        // the limit it is the points that run out and not the workplace.
        w.default_limit = 4;
        kit.town().professions.workplaces[site] = w;
    }
};

// Coordinates of zero are a real place on the map, so the step must not take them for a missing
// position. The single build point also sits at the zero vector.
TEST(BuildStructureStep, ASiteInTheMapCornerIsBuilt) {
    BuildSite b(0, 0, {Vec3{}});
    const CitizenIndex c = b.kit.add_citizen(3, 3);
    TownContext ctx = b.kit.context();
    // The first list holds one occupied mark per build point and has to be as long as the
    // template's point list, here one. The id is set afterwards because the claim writes it into
    // the citizen's record, where the test looks for 4.
    Job job = test::make_job(job::BuildStructure{{0}, {}, 0, 0}, b.builder, b.site);
    job.id = 4;
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, c, 0), JobStepResult::Assigned);
    const auto& build = std::get<job::BuildStructure>(job.kind);
    EXPECT_EQ(build.occupied, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(build.citizens, (JobWorkerSet{c}));
    EXPECT_EQ(b.kit.town().agents.citizen_records[c].job, 4);
    // Its only point is taken now.
    const CitizenIndex d = b.kit.add_citizen(4, 4);
    // The workplace has room for four, so the second citizen is turned away because the one point
    // is occupied. Running out of points gives Exhausted and not Skip.
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, d, 0), JobStepResult::Exhausted);
}

// Covers two rules in one town: who may join a workplace that has reached its limit, and which
// build point a worker gets. The refused citizen is sent first, so the marks checked later also
// show that a refusal occupies no point.
TEST(BuildStructureStep, CursorTakesTheNextFreePointAndAFullWorkplaceKeepsItsOwn) {
    BuildSite b(6, 6, {Vec3{}, Vec3{}, Vec3{}});
    const CitizenIndex own = b.kit.add_citizen(3, 3);
    const CitizenIndex other = b.kit.add_citizen(4, 4);
    Workplace& w = b.kit.town().professions.workplaces[b.site];
    // One worker under a limit of one makes the workplace full. A citizen already on its list may
    // still take the job, while any other is refused even though points 0 and 2 are free.
    w.workers = {own};
    w.default_limit = 1;
    TownContext ctx = b.kit.context();
    Job job = test::make_job(job::BuildStructure{{0, 1, 0}, {}, 0, 0}, b.builder, b.site);
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, other, 0), JobStepResult::Exhausted);
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, own, 0), JobStepResult::Assigned);
    const auto& build = std::get<job::BuildStructure>(job.kind);
    EXPECT_EQ(build.occupied, (std::vector<std::uint8_t>{0, 1, 1}));
    // The cursor starts at 0 and the search begins behind it: point 1 is occupied, so point 2 is
    // taken and the cursor moves there. Point 0 stays free although it has the lowest index.
    EXPECT_EQ(build.cursor, 2);
    // A switched-off workplace takes nobody.
    w.enabled = false;
    // Point 0 is still free and the citizen is on the workplace's list, so neither a lack of
    // points nor membership explains this refusal.
    EXPECT_EQ(run_job_step(work_job_steps(), ctx, job, own, 0), JobStepResult::Exhausted);
}


// What the stand-in orders of the rules built apart were given.
struct Ordered {
    char what = 0;  // 'c' clearing, 'l' levelling, 's' storage
    CitizenIndex citizen = 0;
    std::uint64_t target = 0;  // the entity or the cell
    friend bool operator==(const Ordered&, const Ordered&) = default;
};
// Shared by all tests like the list of calls. The ClearTown and PileTown constructors clear it; a
// test that builds its TownKit directly has to do so itself before it runs a step.
std::vector<Ordered>& ordered() {
    static std::vector<Ordered> o;
    return o;
}
void fake_clearing(TownContext&, CitizenIndex c, Job&, EntityId e, Vec3) { ordered().push_back({'c', c, e}); }
// The cell index is widened so that entities and cells can share one field; the letter in front
// tells which of the two it is.
void fake_level(TownContext&, CitizenIndex c, Job&, Vec3, std::int32_t cell) {
    ordered().push_back({'l', c, static_cast<std::uint64_t>(cell)});
}
void fake_storage(TownContext&, CitizenIndex c) { ordered().push_back({'s', c, 0}); }

// The opposite of recording_table: the steps stay real and just the orders they give at the end
// are replaced. A test can thus check the choice of target without depending on the actions that
// follow from it.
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
    // The worker stands outside the area, which covers cells 4 to 7 both ways, beyond its (7, 7)
    // corner. Targets with higher coordinates are thus nearer, while a scan from the low corner
    // would meet them last, so the two orders give different answers.
    CitizenIndex worker = kit.add_citizen(9, 9);
    ClearTown() {
        // A template without a clearing description is never cleared, so trees placed from it
        // would be ignored by the step. The default description is enough for that.
        kit.town().templates[tree].clearing = ClearingDescription{};
        EntityTemplate t;
        t.key = "area";
        area = kit.place(kit.add_template(t), 4, 4, 4, 4);
        Workplace w;
        // Two places let the tests send two workers and then see a third one refused.
        w.default_limit = 2;
        kit.town().professions.workplaces[area] = w;
        ordered().clear();
    }
    // Each argument switches one stage of the clearing on with 1 or off with 0: natural resources,
    // levelling of cells, and the hand-over of piles. The claims and the filter start empty.
    // Inside this class job is also a function, but a name before :: is looked up among namespaces
    // and types, so job::ClearArea still works.
    Job job(std::uint8_t resources, std::uint8_t cells, std::uint8_t piles) {
        Job j = test::make_job(job::ClearArea{{}, {}, {}, resources, cells, piles}, 0, area);
        j.id = 3;
        return j;
    }
};

// A pile as the pile rules lay it: on the cell's upper layer, where the
// clearing and road steps look (the kit's piles stand on the lower one).
EntityId lay_pile(TownKit& kit, std::uint64_t material, std::int32_t x, std::int32_t y, JobId job) {
    const EntityId e = kit.place_pile(material, 1, x, y);
    kit.town().piles.at(e).pickup_job = job;
    const auto i = static_cast<std::size_t>(kit.cell(x, y));
    // The kit has put the pile on the lower layer. That entry is emptied before the pile is
    // written to the upper one, so that the pile stands on a single layer and a step that looked
    // at the wrong one would find nothing.
    kit.town().town_map.occupancy[i] = {};
    kit.town().town_map.ground_cells[i] = {1, e};
    return e;
}

// In squared cells the worker at (9, 9) is 18 from the tree at (6, 6) and 50 from the one at (4,
// 4). The farther tree is placed first, so an answer in order of placement would fail. The second
// worker is also nearer to (6, 6) but gets (4, 4), as the first tree is claimed.
TEST(ClearAreaStep, NearestTreeFirstThenCellsThenPiles) {
    ClearTown t;
    const EntityId far = t.kit.place(t.tree, 4, 4);
    const EntityId near = t.kit.place(t.tree, 6, 6);
    TownContext ctx = t.kit.context();
    Job job = t.job(1, 0, 0);
    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned);
    const CitizenIndex second = t.kit.add_citizen(9, 8);
    EXPECT_EQ(run_job_step(order_table(), ctx, job, second, 0), JobStepResult::Assigned);
    EXPECT_EQ(ordered(), (std::vector<Ordered>{{'c', t.worker, near}, {'c', second, far}}));
    const auto& clear = std::get<job::ClearArea>(job.kind);
    EXPECT_EQ(clear.assigned, (std::map<EntityId, CitizenIndex>{{far, second}, {near, t.worker}}));
    // Two claims fill a limit of two.
    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.kit.add_citizen(1, 1), 0), JobStepResult::Exhausted);
}

TEST(ClearAreaStep, FilterTreesInClearingAndPiles) {
    ClearTown t;
    const EntityId tree = t.kit.place(t.tree, 5, 5);
    lay_pile(t.kit, t.kit.add_material("logs"), 6, 6, 12);
    TownContext ctx = t.kit.context();
    JobStepTable table = order_table();

    // A filter written with slashes and capitals matches the path.
    Job job = t.job(1, 0, 1);
    // The template's path is Trees\Oak, so both the kind of slash and the case of the letters have
    // to be folded before the two compare equal.
    std::get<job::ClearArea>(job.kind).filter = "TREES/oak";
    EXPECT_EQ(run_job_step(table, ctx, job, t.worker, 0), JobStepResult::Assigned);
    EXPECT_EQ(ordered(), (std::vector<Ordered>{{'c', t.worker, tree}}));

    // Another path filters the tree out; a tree another worker was sent to
    // is passed over; then the piles' jobs are handed over.
    for (const bool other_filter : {true, false}) {
        // A fresh job for each pass, because the one above already holds a claim on the tree. The
        // passes hide the tree in different ways: first by a filter that does not match, then by
        // the town's own set of entities being cleared, with no filter at all.
        Job j = t.job(1, 0, 1);
        if (other_filter) std::get<job::ClearArea>(j.kind).filter = "trees/pine";
        else t.kit.town().clearing.entities.insert(tree);
        // The context outlives the passes, so the id handed over in the first one would still be
        // listed in the second.
        ctx.rerun_jobs.clear();
        EXPECT_EQ(run_job_step(table, ctx, j, t.worker, 0), JobStepResult::RunPendingFirst);
        EXPECT_EQ(ctx.rerun_jobs, (std::vector<JobId>{12}));
        // The clearing step hands over the pile's job without setting this mark. That differs from
        // the pending-job check, which returns the same result and does set it.
        EXPECT_FALSE(ctx.rerun_pending);
    }
}

// A template path written with slashes is folded as the filter is, so the
// filter finds it (folding the filter alone would never match it).
TEST(ClearAreaStep, FilterMatchesAPathWrittenWithSlashes) {
    ClearTown t;
    const std::uint64_t elm = t.kit.natural("Trees/Elm");
    t.kit.town().templates[elm].clearing = ClearingDescription{};
    const EntityId tree = t.kit.place(elm, 5, 5);
    TownContext ctx = t.kit.context();
    for (const char* filter : {"trees/elm", "TREES\\ELM"}) {
        Job job = t.job(1, 0, 0);
        std::get<job::ClearArea>(job.kind).filter = filter;
        EXPECT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned) << filter;
        EXPECT_EQ(ordered(), (std::vector<Ordered>{{'c', t.worker, tree}})) << filter;
        ordered().clear();
    }
}

// A site placed over a tree stands on the cell's lower layer; the tree still
// grows on the upper one and is what the clearing takes away.
TEST(ClearAreaStep, ATreeUnderTheSiteIsCleared) {
    ClearTown t;
    const EntityId tree = t.kit.place(t.tree, 5, 5);
    // Gives the lower layer to the area's entity, as a site placed there would, and leaves the
    // tree on the upper one. A step that read the lower layer first would find the area itself and
    // miss the tree.
    t.kit.town().town_map.occupancy[static_cast<std::size_t>(t.kit.cell(5, 5))] = {1, t.area};
    TownContext ctx = t.kit.context();
    Job job = t.job(1, 0, 0);
    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned);
    EXPECT_EQ(ordered(), (std::vector<Ordered>{{'c', t.worker, tree}}));
}

TEST(BuildRoadStep, PileFirstThenTheBuilderAndOneBuilderOnly) {
    TownKit kit = TownKit::small();
    const CitizenIndex c = kit.add_citizen(2, 2);
    const std::int32_t cell = kit.cell(6, 6);
    lay_pile(kit, kit.add_material("logs"), 6, 6, 21);
    TownContext ctx = kit.context();
    // The first two empty values are the builder and the road material. With no material needed,
    // the step has to deal with just the cell and the builder.
    Job job = test::make_job(job::BuildRoad{std::nullopt, std::nullopt, cell, 12, kNoRoad, 0, 2});
    job.id = 9;
    EXPECT_EQ(run_job_step(order_table(), ctx, job, c, 0), JobStepResult::RunPendingFirst);
    EXPECT_EQ(ctx.rerun_jobs, (std::vector<JobId>{21}));

    // Empties both layers of the cell but leaves the pile's record in the town. The step goes on
    // to build, so it is what stands on the map that holds the road back and not the list of
    // piles.
    kit.town().town_map.ground_cells[static_cast<std::size_t>(cell)] = {};
    kit.town().town_map.occupancy[static_cast<std::size_t>(cell)] = {};
    EXPECT_EQ(run_job_step(order_table(), ctx, job, c, 0), JobStepResult::Assigned);
    EXPECT_EQ(std::get<job::BuildRoad>(job.kind).builder, c);
    EXPECT_EQ(kit.town().agents.citizen_records[c].job, 9);
    const auto& levels = kit.town().agents.character_records[c].actions.levels;
    ASSERT_FALSE(levels.empty());
    // The stack runs from the back, so its front holds what was pushed first and runs last. The
    // order must end by completing the task of job 9, the id given to the job above.
    EXPECT_EQ(std::get<action::CompleteTask>(levels.front().front().action), (action::CompleteTask{9, 1}));
    EXPECT_EQ(run_job_step(order_table(), ctx, job, kit.add_citizen(3, 3), 0), JobStepResult::Exhausted);
}

// --- Pick-up and storage clearing. ---

// The stack's actions in the order they run (the last pushed first).
std::vector<const CharacterAction*> run_order(const ActionStack& s) {
    // The pointers lead into the stack itself, so they are good only until an action is added or
    // removed. Call this after the step has run and do not keep the result over another step.
    std::vector<const CharacterAction*> out;
    for (auto it = s.levels.rbegin(); it != s.levels.rend(); ++it) out.push_back(&it->front().action);
    return out;
}

// A storage for logs only and piles around (6, 6); the worker stands at
// (6, 10) with no workplace, so it is taken from anywhere.
struct PileTown {
    TownKit kit = TownKit::small();
    std::uint64_t logs = kit.add_material("logs", 0x20, 1);
    std::uint64_t stone = kit.add_material("stone", 0x40, 1);
    // The last argument is the set of categories the storage takes. It has the bit of the logs,
    // 0x20, and not that of the stone, 0x40, which is why stone piles have no place to go in these
    // tests.
    EntityId store = kit.place_storage(1, 1, 2, 2, 100, 0x20);
    CitizenIndex worker;
    // The worker is declared last and so is created after the materials and the storage. A
    // capacity of 10 holds the small piles used here with room to spare; tests about full hands
    // pass a smaller one.
    explicit PileTown(std::int32_t capacity = 10) : worker(kit.add_citizen(6, 10, {.capacity = capacity})) {
        test::install_fakes(kit);
        ordered().clear();
    }
    EntityId pile(std::uint64_t material, std::int32_t count, std::int32_t x, std::int32_t y, JobId job) {
        const EntityId e = kit.place_pile(material, count, x, y);
        kit.town().piles.at(e).pickup_job = job;
        return e;
    }
    // Takes the job's id from the pile's record, so that job and pile name each other as the step
    // expects. The pile has to exist at this moment: a test that removes it must build the job
    // first.
    Job job_of(EntityId pile, std::int32_t x, std::int32_t y) {
        Job j = test::make_job(job::Pickup{}, 0, pile);
        j.id = kit.town().piles.at(pile).pickup_job;
        j.cell = kit.cell(x, y);
        return j;
    }
    const Pile& at(EntityId e) { return kit.town().piles.at(e); }
};

// The hands hold 3 units and the three log piles in reach have 4 together, so one pile must stay
// behind. The test works out which by repeating the choice on its own list and then checks claims,
// order and tasks against it.
TEST(PickupStep, TakesNearbyPilesTheStorageTakesWhileHandsLast) {
    // Capacity 3: a pile of 2 and two equally near piles of 1 around it.
    PileTown t(3);
    const EntityId own = t.pile(t.logs, 2, 6, 6, 40);
    const EntityId west = t.pile(t.logs, 1, 5, 5, 41);
    const EntityId east = t.pile(t.logs, 1, 7, 5, 42);
    const EntityId stone = t.pile(t.stone, 1, 6, 7, 43);   // the storage takes no stone
    const EntityId beyond = t.pile(t.logs, 1, 0, 6, 44);   // 6 cells away
    TownContext ctx = t.kit.context();
    Job job = t.job_of(own, 6, 6);

    // Which of the two equally near piles comes first is the deterministic
    // quicksort's answer for the list in scan order (west before east).
    struct Key {
        std::int32_t cost;
        EntityId pile;
    };
    const std::int32_t from = t.kit.cell(6, 10);
    // The order of this list matters: the sort is not stable, so for equal costs the outcome
    // depends on where the entries start. It has to match the order in which the step finds the
    // piles.
    std::vector<Key> keys{{travel_cost_between_cells(ctx, from, t.kit.cell(6, 6)).cost, own},
                          {travel_cost_between_cells(ctx, from, t.kit.cell(5, 5)).cost, west},
                          {travel_cost_between_cells(ctx, from, t.kit.cell(7, 5)).cost, east}};
    // Cells (5, 5) and (7, 5) lie mirrored about the worker's column. If their costs ever
    // differed, the sort would have no tie to settle and this test would no longer cover that
    // case.
    ASSERT_EQ(keys[1].cost, keys[2].cost);
    // The project's own quicksort is used on purpose: std::sort may order equal keys differently
    // from one library to another, and the expected pile would then change with the platform.
    core::qsort(keys, [](const Key& a, const Key& b) { return core::qsort_compare_i32(a.cost, b.cost); });
    // Taken in that order while the hands last (3 units).
    std::int32_t free = 3;
    std::vector<EntityId> taken;
    for (const Key& k : keys) {
        const std::int32_t n = t.at(k.pile).count;
        // A pile that does not fit is passed over, but the search goes on, because a smaller one
        // behind it may still fit. With the pile of 2 first, 3 - 2 leaves 1, enough for one of the
        // two single piles and not for the other.
        if (n > free) continue;
        taken.push_back(k.pile);
        free -= n;
    }
    // Holds for every order of the three: 2 and 1 fill the hands, while 1 and 1 leave a single
    // place, too little for the pile of 2.
    ASSERT_EQ(taken.size(), 2u);

    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned);
    for (const EntityId p : {own, west, east}) {
        const bool claimed = std::find(taken.begin(), taken.end(), p) != taken.end();
        EXPECT_EQ(t.at(p).state, claimed ? 1u : 0u) << p;
        EXPECT_EQ(t.at(p).claimer, claimed ? std::optional<CitizenIndex>(t.worker) : std::nullopt) << p;
    }
    EXPECT_EQ(t.at(stone).state, 0u);
    EXPECT_EQ(t.at(beyond).state, 0u);
    // One trip serves two piles, but the citizen's record has room for one job. It keeps 40, the
    // job that was handed to the step, and not that of the pile added on the way.
    EXPECT_EQ(t.kit.town().agents.citizen_records[t.worker].job, 40);

    // The pile taken last runs first; each pile ends with its own job's task.
    std::vector<EntityId> picked;
    std::vector<JobId> tasks;
    for (const CharacterAction* a : run_order(t.kit.town().agents.character_records[t.worker].actions)) {
        if (const auto* p = std::get_if<action::PickupRawMaterial>(a)) picked.push_back(p->entity);
        if (const auto* c = std::get_if<action::CompleteTask>(a)) tasks.push_back(c->job);
    }
    // The actions for each pile are pushed on top of those before, so the pile chosen last is
    // visited first. Both lists are reversed together, which keeps each task with the pile it
    // belongs to.
    EXPECT_EQ(picked, (std::vector<EntityId>{taken[1], taken[0]}));
    EXPECT_EQ(tasks, (std::vector<JobId>{t.at(taken[1]).pickup_job, t.at(taken[0]).pickup_job}));

    // A claimed pile is not offered again.
    const PlacedEntity& first = t.kit.town().placed[taken[0]];
    Job again = t.job_of(taken[0], first.x, first.y);
    // The new citizen has free hands and stands nearby, so the claim on the pile is what turns it
    // away.
    EXPECT_EQ(run_job_step(order_table(), ctx, again, t.kit.add_citizen(7, 10), 0), JobStepResult::Exhausted);
}

TEST(PickupStep, OnePilesActionsInTheOrderTheyRun) {
    for (const bool carrying : {false, true}) {
        PileTown t;
        const EntityId own = t.pile(t.logs, 2, 6, 6, 40);
        if (carrying) t.kit.town().agents.citizen_records[t.worker].carried = {{t.stone, 1, 0}};
        TownContext ctx = t.kit.context();
        Job job = t.job_of(own, 6, 6);
        // A copy of the generator from before the step lets the test repeat the draws. If the step
        // drew once more or once less, the two states would differ at the comparison below, and
        // everything random after it in the game would shift.
        const core::Mt19937 before = t.kit.rng();
        ASSERT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned);
        core::Mt19937 oracle = before;
        const float speed = 1.0f + 0.1f * core::rand_float_tol(oracle);
        EXPECT_TRUE(t.kit.rng() == oracle) << "one draw per pile";

        const CharacterRecord& ch = t.kit.town().agents.character_records[t.worker];
        const auto run = run_order(ch.actions);
        std::vector<std::size_t> kinds;
        for (const CharacterAction* a : run) kinds.push_back(a->index());
        // Walk (0), work clip 6 (2), task (8), pick up (11), tool -2 (7) when
        // empty-handed, work clip 7, put the tool away (7); a citizen that
        // carries something shows tool -2 before it walks.
        const std::vector<std::size_t> want = carrying ? std::vector<std::size_t>{7, 0, 2, 8, 11, 2, 7}
                                                       : std::vector<std::size_t>{0, 2, 8, 11, 7, 2, 7};
        ASSERT_EQ(kinds, want) << carrying;
        // A citizen with something in its hands begins with the tool action, which moves the walk
        // from position 0 to 1. The same shift of one applies to the work clip checked below.
        const auto& move = *std::get<std::unique_ptr<action::MoveTo>>(*run[carrying ? 1 : 0]);
        EXPECT_EQ(move.walk_clip, carrying ? 4 : 1);
        // The kind of the cell becomes a bit: 1 shifted by 2 is 4. The constant already contains
        // that bit, so the value compared here is 0xE1F itself.
        EXPECT_EQ(move.flags, 0xE1F | (1 << 2));  // the pile's cell is flat ground, kind 2
        EXPECT_EQ(move.speed_factor, speed);
        EXPECT_EQ(move.target, t.kit.centre_of(6, 6));
        EXPECT_EQ(std::get<action::ShowTool>(*run.back()).tool, -1);
        EXPECT_EQ(std::get<action::PerformWork>(*run[run.size() - 2]).clip, 7);
        EXPECT_EQ(std::get<action::PerformWork>(*run[carrying ? 2 : 1]).duration, 750'000);
        ASSERT_EQ(ch.actions.on_empty.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<action::SendComponentMessage>(ch.actions.on_empty[0].action));
    }
}

// An Assigned result does not always mean that the pile was claimed: a citizen sent to a storage
// first is also Assigned. The cases tell the two apart by the storage order and by the claim,
// which must be absent in all four.
TEST(PickupStep, FullHandsNoRoomAndNoPile) {
    struct Case {
        const char* name;
        std::int32_t capacity;
        std::int32_t carrying;  // stone in hand
        std::int32_t storage_capacity;
        bool pile_gone;
        JobStepResult want;
        bool storage_trip;
    };
    // In the first case 2 - 1 leaves one free place for a pile of 2, and the stone in hand can be
    // put away first. In the second there is nothing to put away, but a capacity of 0 cannot take
    // even a part. In the third a storage with room for 1 cannot take the 2 logs.
    const Case cases[] = {
        {"pile larger than the free hands", 2, 1, 100, false, JobStepResult::Assigned, true},
        {"empty hands that hold nothing", 0, 0, 100, false, JobStepResult::Assigned, true},
        {"no storage with room", 10, 0, 1, false, JobStepResult::Exhausted, false},
        {"pile gone", 10, 0, 100, true, JobStepResult::Exhausted, false},
    };
    for (const Case& k : cases) {
        PileTown t(k.capacity);
        if (k.carrying > 0) t.kit.town().agents.citizen_records[t.worker].carried = {{t.stone, k.carrying, 0}};
        t.kit.town().inventories[t.kit.town().sites.at(t.store).inventory].capacity = k.storage_capacity;
        const EntityId own = t.pile(t.logs, 2, 6, 6, 40);
        TownContext ctx = t.kit.context();
        Job job = t.job_of(own, 6, 6);
        // Removed after the job was made, because job_of reads the pile's record. This is the
        // state a job meets when its pile disappeared while it was waiting.
        if (k.pile_gone) t.kit.town().piles.erase(own);
        EXPECT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), k.want) << k.name;
        const std::vector<Ordered> trip =
            k.storage_trip ? std::vector<Ordered>{{'s', t.worker, 0}} : std::vector<Ordered>{};
        EXPECT_EQ(ordered(), trip) << k.name;
        // No claim either way.
        EXPECT_EQ(t.kit.town().agents.citizen_records[t.worker].job, kNoJob) << k.name;
        if (!k.pile_gone) {
            EXPECT_EQ(t.at(own).state, 0u) << k.name;
        }
    }
}

// Empty hands too small for the whole pile would come back no bigger: they
// take what they hold, and nothing else on the way. The claim says how much.
TEST(PickupStep, EmptyHandsTakeThePartOfAPileTheyHold) {
    // The counterpart to the storage trip for a pile that is too large: here the hands are empty,
    // so putting things away would gain nothing. Of the 8 logs the citizen claims min(8, 3) = 3,
    // and that leaves no room for the single log next to it.
    PileTown t(3);
    const EntityId own = t.pile(t.logs, 8, 6, 6, 40);
    const EntityId west = t.pile(t.logs, 1, 5, 5, 41);
    TownContext ctx = t.kit.context();
    Job job = t.job_of(own, 6, 6);
    ASSERT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned);
    EXPECT_TRUE(ordered().empty()) << "no trip to a storage first";
    EXPECT_EQ(t.at(own).state, 1u);
    EXPECT_EQ(t.at(own).claimer, t.worker);
    EXPECT_EQ(t.at(own).trip_count, 3);
    // The claim notes the 3 units in trip_count and leaves the pile's own count alone, so until
    // the pickup the goods still belong to the pile.
    EXPECT_EQ(t.at(own).count, 8) << "taken when the citizen gets there";
    EXPECT_EQ(t.at(west).state, 0u) << "the hands are full";
    EXPECT_NE(t.kit.town().agents.citizen_records[t.worker].job, kNoJob);
    const auto run = run_order(t.kit.town().agents.character_records[t.worker].actions);
    std::size_t pickups = 0;
    for (const CharacterAction* a : run) pickups += std::holds_alternative<action::PickupRawMaterial>(*a) ? 1 : 0;
    EXPECT_EQ(pickups, 1u);
}

// The work points of a storage being emptied: one, at the storage's corner.
std::uint64_t one_point(const TownContext&, EntityId) { return 1; }
std::uint64_t no_point(const TownContext&, EntityId) { return 0; }
// Ignores the index of the point, which is enough as one_point offers a single one. The pose lies
// at the emptied storage itself, with a fixed angle.
PointPose corner_pose(const TownContext& ctx, EntityId site, std::uint64_t) {
    return {entity_position(ctx, site), 90.0f};
}

// The load is what is stored less what is reserved, and at most what the hands take: 5 - 2 = 3 in
// the first case, min(5, 4) = 4 in the second. If there is no load, no storage to bring it to or
// no work point, the step answers Exhausted and claims nothing.
TEST(ClearStorageStep, CarriesWhatIsFreeToAnotherStorage) {
    struct Case {
        const char* name;
        std::vector<InventoryItem> items;
        std::int32_t capacity;
        bool other_storage;
        bool has_point;
        JobStepResult want;
        std::int32_t carried;  // the delivery's count; 0 for none
    };
    const Case cases[] = {
        {"free goods", {{0, 5, 2}}, 10, true, true, JobStepResult::Assigned, 3},
        {"as much as the hands take", {{0, 5, 0}}, 4, true, true, JobStepResult::Assigned, 4},
        {"empty storage", {}, 10, true, true, JobStepResult::Exhausted, 0},
        {"all reserved", {{0, 5, 5}}, 10, true, true, JobStepResult::Exhausted, 0},
        {"no other storage takes it", {{0, 5, 0}}, 10, false, true, JobStepResult::Exhausted, 0},
        {"no work point", {{0, 5, 0}}, 10, true, false, JobStepResult::Exhausted, 0},
    };
    for (const Case& k : cases) {
        TownKit kit = TownKit::small();
        const std::uint64_t logs = kit.add_material("logs", 0x20, 1);
        const EntityId emptied = kit.place_site(kit.storehouse("old store", 2, 2), 3, 3);
        if (k.other_storage) kit.place_storage(10, 10, 2, 2);
        const std::uint64_t source = kit.town().sites.at(emptied).inventory;
        kit.town().inventories[source].items = k.items;
        // The cases are written before any material exists and use 0 in its place, so the real id
        // is filled in here.
        for (auto& item : kit.town().inventories[source].items) item.material = logs;
        const CitizenIndex c = kit.add_citizen(6, 6, {.capacity = k.capacity});
        test::install_fakes(kit);
        TownContext ctx = kit.context();
        JobStepTable table = order_table();
        table.site_work_point_count = k.has_point ? one_point : no_point;
        table.site_point_pose = corner_pose;
        Job job = test::make_job(job::ClearStorage{}, 0, emptied);
        job.id = 8;
        job.cell = kit.cell(4, 4);
        EXPECT_EQ(run_job_step(table, ctx, job, c, 0), k.want) << k.name;
        const auto& set = std::get<job::ClearStorage>(job.kind).citizens;
        EXPECT_EQ(set.contains(c), k.carried > 0) << k.name;
        // Past this line the case has at least one item, which the check on the first item's
        // reserved count relies on; the empty storage must not get there.
        if (k.carried == 0) continue;
        // The delivery reserved its load at the source and carries it away.
        std::int32_t reserved = 0;
        // Goods are reserved when the job is given and not when they are picked up, so a second
        // worker cannot be sent for the same units. In the first case the 2 reserved before and
        // the 3 of this load make 5.
        for (const auto& item : kit.town().inventories[source].items) reserved += item.reserved;
        EXPECT_EQ(reserved, k.items[0].reserved + k.carried) << k.name;
        EXPECT_EQ(kit.town().agents.citizen_records[c].job, 8) << k.name;
    }
}

// --- The construction materials step. ---

// What the stand-in construction delivery was given.
struct Gathered {
    CitizenIndex citizen = 0;
    std::uint64_t material = 0;
    std::int32_t amount = 0;
    std::int32_t packed = 0;
    friend bool operator==(const Gathered&, const Gathered&) = default;
};
std::vector<Gathered>& gathered() {
    static std::vector<Gathered> g;
    return g;
}
// Records the order and leaves job and town alone. The amounts in transit that the test finds
// afterwards were thus entered by the step.
void fake_gather(TownContext&, CitizenIndex c, Job&, EntityId, Vec3, std::uint64_t, EntityId, Vec3,
                 std::uint64_t material, std::int32_t amount, std::int32_t packed) {
    gathered().push_back({c, material, amount, packed});
}

// The amount ordered is the least of three numbers: what the site still needs of its 4 wood, what
// the storage has, and what the hands take. Every case changes one limit or switch from a default
// that gives 4, so a failure points at a single rule.
TEST(GatherMaterialsStep, ResultsByCase) {
    struct Case {
        const char* name;
        bool workplace = true;
        bool enabled = true;
        std::int32_t in_stock = 9;
        std::int32_t already_stored = 0;
        std::uint32_t unit = 1;
        std::int32_t capacity = 10;
        bool has_workplace_of_own = false;  // the distance test then measures
        JobStepResult want = JobStepResult::Assigned;
        char order = 0;          // 'g' the delivery, 's' a storage trip first
        std::int32_t amount = 0;  // the delivery's amount
    };
    // Hands are measured in space and not in pieces: with a unit of 2, a capacity of 5 takes 5 / 2
    // = 2 pieces, rounded down. A unit of 0 is treated as 1, which also avoids a division by zero.
    const Case cases[] = {
        {.name = "carries what is still needed", .order = 'g', .amount = 4},
        {.name = "as much as the stock holds", .in_stock = 3, .order = 'g', .amount = 3},
        {.name = "the rest of what is needed", .already_stored = 3, .order = 'g', .amount = 1},
        {.name = "a unit of 2 halves what the hands take", .unit = 2, .capacity = 5, .order = 'g', .amount = 2},
        {.name = "a unit of 0 counts one a piece", .unit = 0, .capacity = 3, .order = 'g', .amount = 3},
        {.name = "hands too full: to a storage first", .capacity = 0, .want = JobStepResult::Assigned, .order = 's'},
        {.name = "all delivered", .already_stored = 4, .want = JobStepResult::Exhausted},
        {.name = "nothing in stock", .in_stock = 0, .want = JobStepResult::Exhausted},
        {.name = "no workplace", .workplace = false, .want = JobStepResult::Exhausted},
        {.name = "workplace switched off", .enabled = false, .want = JobStepResult::Exhausted},
        {.name = "too far for a worker of a workplace", .has_workplace_of_own = true, .want = JobStepResult::Skip},
    };
    for (const Case& k : cases) {
        TownKit kit = TownKit::small();
        const std::uint64_t wood = kit.add_material("wood", 0x20, k.unit);
        kit.add_profession("t:laborer");  // taken from anywhere; the builder is not
        const std::uint64_t builder = kit.add_profession("t:builder");
        const EntityId store = kit.place_storage(1, 1, 2, 2);
        if (k.in_stock > 0) kit.stock(kit.town().sites.at(store).inventory, wood, k.in_stock);
        const std::uint64_t hut = kit.building("hut", 2, 2);
        kit.town().templates[hut].build_points = {Vec3{-1.6f, 0.0f, 0.0f}, Vec3{1.6f, 0.0f, 0.0f}};
        SiteTemplate st;
        st.entity_template = hut;
        st.material_needs = {{{4, wood}}};
        const EntityId site = kit.place_site(kit.add_site_template(st), 10, 10);
        if (k.workplace) {
            Workplace w;
            w.profession = builder;
            w.default_limit = 2;
            w.enabled = k.enabled;
            kit.town().professions.workplaces[site] = w;
        }
        const CitizenIndex c = kit.add_citizen(6, 6, {.profession = builder, .capacity = k.capacity});
        // The citizen has no workplace in the other cases and is taken from any distance. With one
        // set the way is measured, and the result is Skip, which unlike Exhausted also counts the
        // refusal in the job.
        if (k.has_workplace_of_own) kit.town().agents.citizen_records[c].workplace = site;
        test::install_fakes(kit);
        TownContext ctx = kit.context();
        JobStepTable table = order_table();
        table.order_gather_for_site = fake_gather;
        ordered().clear();
        gathered().clear();
        // One number per needed material in each list: what was already delivered and what is on
        // its way. The third part is the set of citizens on the job, which starts empty.
        Job job = test::make_job(job::GatherRawMaterials{{k.already_stored}, {0}, {}}, builder, site);
        job.id = 6;

        EXPECT_EQ(run_job_step(table, ctx, job, c, 0), k.want) << k.name;
        const auto& gather = std::get<job::GatherRawMaterials>(job.kind);
        // Taken from the order and not from the result, because the trip to a storage is Assigned
        // too but must leave the job unclaimed for others.
        const bool claimed = k.order == 'g';
        EXPECT_EQ(gather.citizens.contains(c), claimed) << k.name;
        EXPECT_EQ(kit.town().agents.citizen_records[c].job, claimed ? 6 : kNoJob) << k.name;
        // What was ordered is counted as on its way at once, so the next worker sees a smaller
        // need. Where nothing was ordered the amount is 0 and the entry must stay untouched.
        EXPECT_EQ(gather.transit, (std::vector<std::int32_t>{k.amount})) << k.name;
        std::vector<Gathered> want_gathered;
        // The last argument of the delivery is the amount times 256, so a load of 4 is passed as
        // 1024.
        if (claimed) want_gathered.push_back({c, wood, k.amount, k.amount * 256});
        EXPECT_EQ(gathered(), want_gathered) << k.name;
        std::vector<Ordered> want_trip;
        if (k.order == 's') want_trip.push_back({'s', c, 0});
        EXPECT_EQ(ordered(), want_trip) << k.name;
        EXPECT_EQ(job.far_count, k.want == JobStepResult::Skip ? 1 : 0) << k.name;
    }
}

// --- The clearing step: switched off, levelling and the distance test. ---

TEST(ClearAreaStep, LevelsTheCellsThatAreNotPlainGround) {
    ClearTown t;
    // In the area: a low cell, a planned road and a cell with a road job;
    // the other cells are plain ground (kind 2) and left alone.
    set_cell_type(t.kit.town().town_map, t.kit.cell(7, 7), 1);
    t.kit.town().town_map.road_types[static_cast<std::size_t>(t.kit.cell(4, 7))] = 3;
    t.kit.town().reserved_cells[t.kit.cell(5, 4)] = 30;
    TownContext ctx = t.kit.context();
    Job job = t.job(0, 1, 0);
    const CitizenIndex second = t.kit.add_citizen(9, 8);
    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.worker, 0), JobStepResult::Assigned);
    EXPECT_EQ(run_job_step(order_table(), ctx, job, second, 0), JobStepResult::Assigned);
    // Nearest first: (7, 7) is nearest to (9, 9); the claimed cell is passed
    // over for the second worker.
    const auto level = [&](CitizenIndex c, std::int32_t x, std::int32_t y) {
        return Ordered{'l', c, static_cast<std::uint64_t>(t.kit.cell(x, y))};
    };
    const auto d = [](std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy);
    };
    // Guards the layout: from (9, 8) the planned road is 25 + 1 = 26 away in squared cells and the
    // reserved cell 16 + 16 = 32. The cell at (7, 7) would be nearest with 5 but is claimed by the
    // first worker.
    ASSERT_LT(d(4, 7, 9, 8), d(5, 4, 9, 8));
    EXPECT_EQ(ordered(), (std::vector<Ordered>{level(t.worker, 7, 7), level(second, 4, 7)}));
    EXPECT_EQ(std::get<job::ClearArea>(job.kind).keyed,
              (std::map<std::int32_t, CitizenIndex>{{t.kit.cell(7, 7), t.worker}, {t.kit.cell(4, 7), second}}));
    // Two claims fill the limit; with plain ground only, nothing is left.
    EXPECT_EQ(run_job_step(order_table(), ctx, job, t.kit.add_citizen(1, 1), 0), JobStepResult::Exhausted);
    // A new job without claims, so that the limit of two cannot be what stops the worker. All
    // three cells are then made plain again; the road type goes back to kNoRoad.
    Job plain = t.job(0, 1, 0);
    set_cell_type(t.kit.town().town_map, t.kit.cell(7, 7), 2);
    t.kit.town().town_map.road_types[static_cast<std::size_t>(t.kit.cell(4, 7))] = kNoRoad;
    t.kit.town().reserved_cells.clear();
    ordered().clear();
    EXPECT_EQ(run_job_step(order_table(), ctx, plain, t.worker, 0), JobStepResult::Exhausted);
    EXPECT_TRUE(ordered().empty());
}

TEST(ClearAreaStep, SwitchedOffOrTooFar) {
    ClearTown t;
    t.kit.place(t.tree, 6, 6);
    t.kit.place(t.tree, 4, 4);
    TownContext ctx = t.kit.context();
    // A switched-off workplace takes nobody.
    t.kit.town().professions.workplaces[t.area].enabled = false;
    Job off = t.job(1, 0, 0);
    EXPECT_EQ(run_job_step(order_table(), ctx, off, t.worker, 0), JobStepResult::Exhausted);
    t.kit.town().professions.workplaces[t.area].enabled = true;
    // A worker of another workplace is refused for the nearest tree, and the
    // step ends there: no farther tree is tried.
    t.kit.add_profession("t:laborer");
    const std::uint64_t mason = t.kit.add_profession("t:mason");
    CitizenRecord& r = t.kit.town().agents.citizen_records[t.worker];
    r.profession = mason;
    r.workplace = t.area;
    // Starts from a job that nobody has been refused for, so the count below belongs to this one
    // call.
    Job far = t.job(1, 0, 0);
    EXPECT_EQ(run_job_step(order_table(), ctx, far, t.worker, 0), JobStepResult::Skip);
    // Two trees stand in the area, yet the count rises by one: the step gave up after the nearest
    // and did not measure the way to the second.
    EXPECT_EQ(far.far_count, 1);
    EXPECT_TRUE(ordered().empty());
    EXPECT_TRUE(std::get<job::ClearArea>(far.kind).assigned.empty());
}

// --- The road step: what stands on the cell, and the road material. ---

TEST(BuildRoadStep, ResultsByCase) {
    // The cases follow the order in which the step decides: first what stands on the cell, then
    // whether the road material is in the hands, in a storage or nowhere. Fields that are not
    // named keep the defaults for a bare cell and no material.
    struct Case {
        const char* name;
        char on_cell = 0;       // 't' a tree, 'f' a tree that is never cleared, 'c' a tree being cleared
        bool material = false;  // the road needs stone
        std::int32_t in_stock = 0;
        std::int32_t carried = 0;  // stone in the builder's hands
        std::int32_t capacity = 10;
        JobStepResult want = JobStepResult::Assigned;
        char order = 0;  // 'c' clearing, 's' storage trip, 'b' build, 'f' fetch and build
    };
    const Case cases[] = {
        {.name = "a bare cell without material", .order = 'b'},
        {.name = "a tree is cleared first", .on_cell = 't', .order = 'c'},
        {.name = "a tree that is never cleared", .on_cell = 'f', .want = JobStepResult::Exhausted},
        {.name = "a tree another worker clears", .on_cell = 'c', .want = JobStepResult::Exhausted},
        {.name = "stone fetched from the storage", .material = true, .in_stock = 5, .order = 'f'},
        {.name = "stone in the hands", .material = true, .carried = 1, .order = 'b'},
        {.name = "no stone anywhere", .material = true, .want = JobStepResult::Exhausted},
        {.name = "hands too full for a stone", .material = true, .in_stock = 5, .capacity = 1, .order = 's'},
    };
    for (const Case& k : cases) {
        TownKit kit = TownKit::small();
        // Each stone takes 2 of the hands' capacity. The case with capacity 1 therefore cannot
        // hold a single one, although the storage has 5.
        const std::uint64_t stone = kit.add_material("stone", 0x20, 2);
        const EntityId store = kit.place_storage(10, 10, 2, 2);
        if (k.in_stock > 0) kit.stock(kit.town().sites.at(store).inventory, stone, k.in_stock);
        const std::uint64_t tree = kit.natural("Trees\\Oak");
        if (k.on_cell != 'f') kit.town().templates[tree].clearing = ClearingDescription{};
        const std::int32_t cell = kit.cell(6, 6);
        EntityId on_cell = 0;
        if (k.on_cell != 0) on_cell = kit.place(tree, 6, 6);
        // The town's set names trees that somebody is already sent to. The road step must neither
        // order a second clearing nor build over the tree, so it ends with Exhausted.
        if (k.on_cell == 'c') kit.town().clearing.entities.insert(on_cell);
        const CitizenIndex c = kit.add_citizen(2, 2, {.capacity = k.capacity});
        if (k.carried > 0) kit.town().agents.citizen_records[c].carried = {{stone, k.carried, 0}};
        test::install_fakes(kit);
        TownContext ctx = kit.context();
        ordered().clear();
        const std::optional<std::uint64_t> material = k.material ? std::optional(stone) : std::nullopt;
        Job job = test::make_job(job::BuildRoad{std::nullopt, material, cell, 10, kNoRoad, 0, 2});
        job.id = 9;

        EXPECT_EQ(run_job_step(order_table(), ctx, job, c, 0), k.want) << k.name;
        // Clearing the tree counts as work on the road: the builder is entered in the job even
        // though the road is not completed by this order. The storage trip claims nothing, so
        // another builder can still take the job.
        const bool claimed = k.order == 'c' || k.order == 'b' || k.order == 'f';
        EXPECT_EQ(std::get<job::BuildRoad>(job.kind).builder, claimed ? std::optional(c) : std::nullopt) << k.name;
        EXPECT_EQ(kit.town().agents.citizen_records[c].job, claimed ? 9 : kNoJob) << k.name;
        std::vector<Ordered> want_orders;
        if (k.order == 'c') want_orders = {{'c', c, on_cell}};
        if (k.order == 's') want_orders = {{'s', c, 0}};
        EXPECT_EQ(ordered(), want_orders) << k.name;
        // The builder's own order: the road completed at the cell, with the
        // stone fetched first when it has none in hand.
        bool completes = false, fetches = false, consumes = false;
        // Looks for the actions anywhere in the order, since their places differ between the
        // cases. What matters is which ones are there: stone is used up whenever the road needs
        // it, but fetched only when none is in hand.
        for (const CharacterAction* a : run_order(kit.town().agents.character_records[c].actions)) {
            completes = completes || std::holds_alternative<action::CompleteRoad>(*a);
            fetches = fetches || std::holds_alternative<action::PickupStoredRawMaterial>(*a);
            consumes = consumes || std::holds_alternative<action::ConsumeRawMaterial>(*a);
        }
        EXPECT_EQ(completes, k.order == 'b' || k.order == 'f') << k.name;
        EXPECT_EQ(fetches, k.order == 'f') << k.name;
        EXPECT_EQ(consumes, k.material && (k.order == 'b' || k.order == 'f')) << k.name;
    }
}

}  // namespace
}  // namespace hm::game
