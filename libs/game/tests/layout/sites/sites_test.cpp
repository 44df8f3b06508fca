// Site machines, site actions, site records and workplace modes on a test
// town, with stand-ins for the actions of rules built apart.
#include <gtest/gtest.h>

#include <sstream>

#include "../../work/hiring/town_fakes.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "site_fakes.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// A town whose machines run the built actions and the stand-ins, recording
// every action they run.
struct SiteTown {
    // The map is 24 by 24 cells; the removal test sizes its floor_counts as 24 * 24 to match it,
    // so the two must change together.
    TownKit kit{24};
    std::uint64_t laborer = kit.add_profession("p:laborer");
    std::uint64_t builder = kit.add_profession("p:builder");
    std::uint64_t smith = kit.add_profession("p:smith");
    SiteActionTable fakes = test::fake_site_actions();
    // The wrapper fixes which slots are filled when it is built, but each recorded call looks its
    // action up again through the inner pointer. A test may therefore assign a new table to fakes
    // later and the machines run it, as long as the slots in use stay the same.
    SiteActionTable traced = test::ActionTrace::wrap(fakes);
    std::vector<test::TraceRow> rows;

    // The kit keeps the address of traced, and the recorder's static pointers keep those of fakes
    // and rows, so a SiteTown must stay where it was built. The pointers are shared by the whole
    // program: a second SiteTown alive at the same time would take over the recording of the
    // first.
    SiteTown() {
        test::install_fakes(kit);
        kit.hooks().site_actions = &traced;
        test::ActionTrace::inner = &fakes;
        test::ActionTrace::rows = &rows;
    }
    // Without this reset, a later recorded call would push into a vector that has gone with this
    // town; with null, the recorder still runs the action but notes nothing.
    ~SiteTown() { test::ActionTrace::rows = nullptr; }

    // The building's name carries the number of templates in the town, so several calls in one
    // test get different names as the templates grow. The order of kinds matters: it is the order
    // of the machine's layers.
    std::uint64_t site_template(std::vector<MachineKind> kinds, std::int32_t w = 2, std::int32_t h = 2) {
        SiteTemplate st;
        st.entity_template = kit.building("b" + std::to_string(kit.town().templates.size()), w, h);
        st.machine_kinds = std::move(kinds);
        return kit.add_site_template(std::move(st));
    }
    // Returns a reference to the stored template, so tests can set its fields after the building
    // is registered, and in the progress test even after a site is placed.
    SiteTemplate& st(std::uint64_t t) { return kit.town().site_templates[t]; }
    Site& site(EntityId e) { return kit.town().sites.at(e); }
};

// One entry per action run: "state:code" and h (handled) or p (passed on).
std::string format_trace(const std::vector<test::TraceRow>& rows) {
    std::ostringstream out;
    for (const auto& r : rows) {
        // The write position is 0 only before the first entry, so spaces stand between entries,
        // and no rows give an empty string.
        if (out.tellp() > 0) out << ' ';
        // State and code are 8-bit integers, which a stream would print as characters; the casts
        // make state 8 with code 12 appear as 8:12.
        out << int(r.state) << ':' << int(r.code) << (r.handled ? 'h' : 'p');
    }
    return out.str();
}

// Steps a freshly placed site until it rests in a working state: once to
// enter its first state, then with updates.
void run_to_work(SiteTown& t, TownContext& ctx, EntityId e, std::int8_t working) {
    construction_machine_step(ctx, t.kit.town().jobs, e, false, true);
    // The bound of eight updates keeps a machine that never reaches the wanted state from hanging
    // the test; the caller's check of the state then fails instead.
    for (int i = 0; i < 8 && t.site(e).machine.state != working; ++i)
        construction_machine_step(ctx, t.kit.town().jobs, e, true, true);
}

// Runs five combinations of kinds from placement to work and compares the whole list of actions,
// so a missing, extra or reordered action shows up. The checks after the trace look at what the
// built actions left in the town.
TEST(SiteMachine, PlacementToWorkingSiteTraceByKind) {
    struct Case {
        const char* name;
        std::vector<MachineKind> kinds;
        std::int8_t final_state;
        const char* trace;
    };
    // The producer goes one state further than the others: in state 2 its code 18 asks for 13, the
    // lower layers' 8 and 6 still run, then 19 runs while the state is still 2, and 20 runs in 13.
    const Case cases[] = {
        // Placed in state 0: clearing (1) finds the ground clear and asks
        // for state 1; leaving 0 ends the clearing job (3); construction
        // (10) finds the materials in and asks for 8; building starts (12);
        // the first update sees the work done (13) and asks for 2; leaving 8
        // ends the building (14), the transition completes it (15); state 2
        // starts each layer's work from the top until one handles it.
        {"residence", {MachineKind::ClearArea, MachineKind::Build, MachineKind::Residence}, 2,
         "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:16p 2:6h"},
        {"workplace", {MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Build}, 2,
         "0:7p 0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:8p 2:6h"},
        {"producer", {MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Build, MachineKind::Production}, 13,
         "0:7p 0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:18p 2:8p 2:6h 2:19p 13:20p"},
        {"storage", {MachineKind::ClearArea, MachineKind::Build, MachineKind::StorageLocation}, 2,
         "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:46p 2:6h"},
        {"happiness source", {MachineKind::ClearArea, MachineKind::Build, MachineKind::Happiness}, 2,
         "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:29p 2:6h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteTown t;
        const std::uint64_t tmpl = t.site_template(c.kinds);
        // All cases get the same trade, worker count, residence settings and workplace record, so
        // differences in the outcome come from the machine kinds alone.
        t.st(tmpl).profession = t.smith;
        t.st(tmpl).workers = 2;
        t.st(tmpl).residence = ResidenceSettings{2, {2}};
        const EntityId e = t.kit.place_site(tmpl, 4, 4);
        test::add_workplace(t.kit, e);
        TownContext ctx = t.kit.context();
        run_to_work(t, ctx, e, c.final_state);
        EXPECT_EQ(format_trace(t.rows), c.trace);
        const StateMachine& m = t.site(e).machine;
        EXPECT_EQ(m.state, c.final_state);
        // A pending value of -1 means that no further transition is asked for, so the machine
        // rests in the final state and was not just caught passing through it.
        EXPECT_EQ(m.pending, -1);
        // Working: the workplace serves its own profession again, the lists
        // hold the building, the ground is marked.
        const Town& town = t.kit.town();
        const Workplace& w = town.professions.workplaces.at(e);
        // The checks below tell the cases apart by position: a Workplace kind must stand second in
        // the list, and the kind that gives the case its special record must stand last. A new
        // case has to keep to that order.
        const bool employs = c.kinds[1] == MachineKind::Workplace;
        EXPECT_EQ(w.profession, employs ? std::optional<std::uint64_t>(t.smith) : t.smith);
        // Only a machine with the Workplace layer runs codes 7 and 8, which set the limit; the
        // template's 2 workers arrive that way. For the other kinds the record keeps the 0 it was
        // added with.
        EXPECT_EQ(w.limit, employs ? 2 : 0);
        EXPECT_EQ(town.marks.at(e), 1);
        EXPECT_EQ(town.building_records.contains(e), c.kinds.back() == MachineKind::Residence);
        EXPECT_EQ(town.professions.residences.size(), c.kinds.back() == MachineKind::Residence ? 1u : 0u);
        EXPECT_EQ(town.entity_toggles.size(), c.kinds.back() == MachineKind::StorageLocation ? 1u : 0u);
        EXPECT_EQ(t.site(e).happiness_registered, c.kinds.back() == MachineKind::Happiness);
    }
}

}  // namespace
}  // namespace hm::game

namespace hm::game {
namespace {

// Checks the rules of posting and stepping by hand: which requests are accepted, which of several
// wins, which layer handles a state, and what happens when no layer knows it.
TEST(SiteMachine, EventsAndStepsFollowTheTables) {
    SiteTown t;
    const EntityId e =
        t.kit.place_site(t.site_template({MachineKind::ClearArea, MachineKind::Build, MachineKind::Residence}), 4, 4);
    TownContext ctx = t.kit.context();
    JobRegistry& reg = t.kit.town().jobs;
    StateMachine& m = t.site(e).machine;
    // Not yet in a state: requests are dropped.
    machine_post_event(m, SiteState::OutOfService);
    // A freshly placed site already has state 0 pending, which its first step enters. The dropped
    // request must leave that value alone, or the machine would begin in the wrong state.
    EXPECT_EQ(m.pending, 0);
    // Entering state 0 asks for state 1 at once; hold it back to post by hand.
    t.fakes = test::fake_site_actions(site_action_table(),
                                      {SiteAction::ClearingEnter,
                                       [](TownContext&, JobRegistry&, EntityId, std::uint8_t) { return true; }});
    // With both flags false the step still carries out the pending transition. The replaced
    // ClearingEnter posts nothing, so the machine stays in state 0 and the posts below start from
    // a known position.
    construction_machine_step(ctx, reg, e, false, false);
    EXPECT_EQ(m.state, 0);
    EXPECT_EQ(m.index, 0u);
    // Posting twice: the second accepted target wins; an unlisted one is
    // dropped.
    machine_post_event(m, SiteState::Preparing);
    machine_post_event(m, SiteState::OutOfService);
    machine_post_event(m, SiteState::Building);
    // OutOfService is state 3. Building is not among the transitions of state 0, so its later post
    // leaves both pending and transition as the accepted one set them.
    EXPECT_EQ(m.pending, 3);
    EXPECT_EQ(m.transition, 1);
    t.rows.clear();
    construction_machine_step(ctx, reg, e, false, false);
    // Exit 3, no transition action, then state 3 in the highest layer that
    // knows it (the residence's 65).
    EXPECT_EQ(test::format_trace_for(t.rows), "0:3h 3:65p");
    // The index is the layer's place in the list of kinds, here 2 for the residence, and
    // state_index is the position of state 3 within that layer's own table.
    EXPECT_EQ(m.index, 2u);
    EXPECT_EQ(m.state_index, 1);

    // Run flag set, update clear, nothing pending: nothing runs.
    t.rows.clear();
    construction_machine_step(ctx, reg, e, false, true);
    EXPECT_TRUE(t.rows.empty());

    // A kind with one state and no transitions accepts no event.
    const EntityId absorb = t.kit.place_site(t.site_template({MachineKind::AbsorbResource}), 10, 10);
    // The first step enters the kind's only state. It has to come first, because a request to a
    // machine that is in no state is dropped for that reason alone and would prove nothing about
    // transitions.
    construction_machine_step(ctx, reg, absorb, false, false);
    machine_post_event(t.site(absorb).machine, SiteState::Clearing);
    EXPECT_EQ(t.site(absorb).machine.pending, -1);
    // A state no layer knows leaves the machine without a position.
    t.site(absorb).machine.pending = 9;
    // Writing pending directly goes round the check that machine_post_event makes. The step takes
    // the value as it is: the state becomes 9, while a state_index of -1 records that no table
    // entry belongs to it.
    construction_machine_step(ctx, reg, absorb, false, false);
    EXPECT_EQ(t.site(absorb).machine.state, 9);
    EXPECT_EQ(t.site(absorb).machine.state_index, -1);
}

// The machine tables are looked up by a kind's name, never by a bare number.
template <class T>
constexpr bool kTablesTake = requires(T kind) { machine_table(kind); };
// The requires expression turns a call that would not compile into false. If an overload taking an
// integer were added, or the kind became convertible from one, this assertion would stop the
// build.
static_assert(kTablesTake<MachineKind> && !kTablesTake<std::uint8_t> && !kTablesTake<int>);

TEST(SiteMachine, StateCountsPerKind) {
    // Entries stand in the numeric order of MachineKind, one for each kind. The loop reads up to
    // kMachineKinds, so a new kind needs its count at the matching position.
    const std::size_t counts[] = {4, 3, 3, 2, 1, 3, 2, 2, 3, 4, 6, 2, 1, 2, 2, 2, 5, 2, 4, 3, 1};
    for (std::size_t k = 0; k < kMachineKinds; ++k)
        EXPECT_EQ(machine_table(static_cast<MachineKind>(k)).size(), counts[k]) << k;
}

TEST(SiteMachine, BuildingProgressNeverShowsTheLastStageEarly) {
    SiteTown t;
    const std::uint64_t tmpl = t.site_template({MachineKind::Build});
    t.st(tmpl).stage_counts = {4};
    t.st(tmpl).work_per_stage = 10;
    const EntityId e = t.kit.place_site(tmpl, 4, 4);
    TownContext ctx = t.kit.context();
    // Set by hand because the test runs code 13 alone and skips the action that starts building.
    // Two build stages of 10 work each make 20 the full amount.
    t.site(e).build_stages = 2;
    std::vector<std::uint64_t> shown;
    for (std::int32_t w : {0, 5, 10, 15, 19, 20}) {
        t.site(e).build_progress = w;
        run_site_action(ctx, t.kit.town().jobs, e, 13);
        shown.push_back(t.kit.town().placed[e].stage);
    }
    // Four shown stages are numbered 0 to 3. Work of 5 shows stage 1 and 10 shows stage 2; 15 and
    // 19 stay at 2, and stage 3 appears only when all 20 are done.
    EXPECT_EQ(shown, (std::vector<std::uint64_t>{0, 1, 2, 2, 2, 3}));
}

TEST(SiteActions, ResidenceIsListedOnceAndOnlyWithADescription) {
    SiteTown t;
    const std::uint64_t home = t.site_template({MachineKind::Residence});
    t.st(home).residence = ResidenceSettings{2, {2}};
    const std::uint64_t shed = t.site_template({MachineKind::Residence});
    const EntityId h = t.kit.place_site(home, 2, 2);
    const EntityId s = t.kit.place_site(shed, 8, 8);
    TownContext ctx = t.kit.context();
    JobRegistry& reg = t.kit.town().jobs;
    Town& town = t.kit.town();
    // The shed's template has no residence settings. It gets a record here so that the test can
    // see code 16 throw it away and not put it into service.
    t.site(s).residence = ResidenceRecord{};
    EXPECT_FALSE(run_site_action(ctx, reg, s, 16));
    EXPECT_TRUE(town.professions.residences.empty());
    EXPECT_FALSE(t.site(s).residence);  // dropped
    EXPECT_FALSE(town.building_records.contains(s));
    // Without a record in service, code 65 changes nothing.
    run_site_action(ctx, reg, s, 65);
    EXPECT_TRUE(town.professions.residences.empty());

    run_site_action(ctx, reg, h, 16);
    // The second run must find the home already in service: neither a second list entry nor a
    // fresh record may result.
    run_site_action(ctx, reg, h, 16);
    EXPECT_EQ(town.professions.residences, std::vector<EntityId>{h});
    ASSERT_TRUE(town.building_records.contains(h));
    EXPECT_EQ(town.building_records.at(h).families.size(), 2u);
    // Out of service: families evicted, list left, record kept in the site
    // and taken again when the residence comes back.
    const CitizenIndex c = t.kit.add_citizen(1, 1);
    town.building_records.at(h).families[0].push_back(c);
    town.agents.citizen_records[c].home = h;
    // The fuel value marks this very record. Reading 7 again after code 65 and another code 16
    // shows that the kept record came back, since a new one would have lost it.
    town.building_records.at(h).fuel = 7;
    run_site_action(ctx, reg, h, 65);
    EXPECT_TRUE(town.professions.residences.empty());
    EXPECT_FALSE(town.agents.citizen_records[c].home);
    ASSERT_TRUE(t.site(h).residence);
    run_site_action(ctx, reg, h, 16);
    EXPECT_EQ(town.building_records.at(h).fuel, 7);
    EXPECT_EQ(town.professions.residences, std::vector<EntityId>{h});
}

TEST(SiteActions, ProductionStateAndServiceAndHappinessActions) {
    SiteTown t;
    const EntityId p = t.kit.place_site(t.site_template({MachineKind::Production}), 2, 2);
    TownContext ctx = t.kit.context();
    JobRegistry& reg = t.kit.town().jobs;
    Town& town = t.kit.town();
    StateMachine& m = t.site(p).machine;
    // The machine is put into state 2 by hand because a request is accepted only from a state
    // whose table lists the target; before the first step, the request of code 18 would be
    // dropped.
    m.state = 2;
    m.state_index = 0;
    EXPECT_FALSE(run_site_action(ctx, reg, p, 18));
    EXPECT_EQ(m.pending, 13);
    t.site(p).consume_produce = ProductionPart{};
    t.site(p).consume_produce->selector = 1;
    // The target depends on the production part: without one it was 13, with selector 1 it is 14.
    // The new request replaces the one still pending from the first run.
    run_site_action(ctx, reg, p, 18);
    EXPECT_EQ(m.pending, 14);

    // Code 25 passes on, so the exit of state 2 below it runs too.
    const EntityId svc = t.kit.place_site(t.site_template({MachineKind::ClearArea, MachineKind::Attendance}), 8, 2);
    test::add_workplace(t.kit, svc);
    town.attendance_buildings = {svc};
    // Two entries against a capacity of 2 make the place full, so code 25 sets the Stopped flag;
    // raising the capacity to 3 leaves room, and the same code clears the flag again.
    town.attendances[svc] = Attendance{{}, {1, 2}, 2};
    EXPECT_FALSE(run_site_action(ctx, reg, svc, 25));
    EXPECT_NE(town.professions.workplaces.at(svc).flags & bits_of(WorkplaceFlag::Stopped), 0u);
    town.attendances[svc].capacity = 3;
    run_site_action(ctx, reg, svc, 25);
    EXPECT_EQ(town.professions.workplaces.at(svc).flags & bits_of(WorkplaceFlag::Stopped), 0u);

    // Happiness: registered once, refreshed, left.
    const EntityId joy = t.kit.place_site(t.site_template({MachineKind::Happiness}), 14, 2);
    run_site_action(ctx, reg, joy, 29);
    run_site_action(ctx, reg, joy, 29);
    EXPECT_EQ(town.happiness_places, std::vector<EntityId>{joy});
    // The value is 101 while the source is registered and 100 once it has left; running code 29
    // twice must not raise it further or list the place twice.
    EXPECT_EQ(town.yield_flags.at(joy), 101);
    // The hook now answers that the source is inactive, so the refresh by code 30 takes the place
    // off the list instead of keeping it.
    t.kit.hooks().happiness_source_active = [](TownContext&, EntityId) { return false; };
    run_site_action(ctx, reg, joy, 30);
    EXPECT_TRUE(town.happiness_places.empty());
    EXPECT_FALSE(t.site(joy).happiness_registered);
    run_site_action(ctx, reg, joy, 31);
    EXPECT_EQ(town.yield_flags.at(joy), 100);
}

TEST(SiteRecords, JobLinkKeepsPriority) {
    SiteTown t;
    const EntityId e = t.kit.place_site(t.site_template({MachineKind::ClearArea}), 2, 2);
    TownContext ctx = t.kit.context();
    JobRegistry& reg = t.kit.town().jobs;
    Job j;
    j.kind = job::NoKind{};
    const JobId first = site_add_job(ctx, reg, e, j, 1, false);
    reg.works.at(first).priority = 7;
    // The registry holds each priority twice, in the job and in this index from priority to job.
    // Both are changed together so that removing the job finds them in agreement.
    reg.priorities.clear();
    reg.priorities[7] = first;
    // Priority 7 is taken by another job when the site adds its next one.
    site_remove_job(ctx, reg, e);
    add_job(reg, j, 1, kKeepPriority, 7, ctx);
    const JobId second = site_add_job(ctx, reg, e, j, 1, true);
    // The kept 7 belongs to the other job by now, so the site's new job gets 6, the next one
    // below.
    EXPECT_EQ(reg.works.at(second).priority, 6);
    // Adding while the site still has a job replaces that job. Two entries remain in the registry:
    // the unrelated job and the site's newest one.
    site_add_job(ctx, reg, e, j, 1, true);
    std::size_t mine = 0;
    for (const auto& [id, job] : reg.works) mine += id == t.site(e).job;
    EXPECT_EQ(mine, 1u);
    EXPECT_EQ(reg.works.size(), 2u);
    // The job removed elsewhere: nothing changes, not even the kept priority.
    remove_job(reg, t.site(e).job, ctx);
    // The value 99 is a marker. The site still names a job that the registry no longer has, so
    // site_remove_job must return before it stores a priority.
    t.site(e).kept_priority = 99;
    site_remove_job(ctx, reg, e);
    EXPECT_EQ(t.site(e).kept_priority, 99);
}

TEST(SiteRecords, FootprintRestoreFollowsRotationAndKeepsDotCells) {
    SiteTown t;
    // 3 × 2 rotated by 90: the text has rows of 3 characters (h + 1).
    const std::uint64_t tmpl = t.kit.building("turned", 2, 3, "#.\n##\n#_\n");
    // The template is 2 wide and 3 high; turned by 90 it covers 3 by 2 cells. The placed height h
    // is 2, so a text row is two characters and the line break, which gives the step of 3 in the
    // index below.
    const EntityId e = t.kit.place(tmpl, 4, 4, 3, 2, 90.0f);
    Town& town = t.kit.town();
    TownContext ctx = t.kit.context();
    const auto cell = [&](int x, int y) { return static_cast<std::size_t>(t.kit.cell(x, y)); };
    for (int y = 4; y < 6; ++y)
        for (int x = 4; x < 7; ++x) {
            // Every cell starts with type 11, a value that the restore does not write here, so a
            // cell it leaves alone can be told from one it resets.
            set_cell_type(town.town_map, t.kit.cell(x, y), 11);
            town.town_map.ground_cells[cell(x, y)] = {1, e};
        }
    restore_footprint_cells(ctx, e);
    // Index k × (h + 1) + i of "#.\n##\n#_\n": (k=0) "#." (k=1) "##" (k=2) "#_".
    const std::uint8_t expect[2][3] = {{2, 2, 2}, {11, 2, 2}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            // Cell (4, 5) has k = 0 and i = 1, so index 1, a dot: its type stays 11. Cell (6, 5)
            // has index 2 × 3 + 1 = 7, an underscore, and is reset like the cells marked with a
            // hash.
            EXPECT_EQ(town.town_map.cell_types[cell(4 + k, 4 + i)], expect[i][k]) << k << "," << i;
            // The ground mark is cleared under the whole footprint, dot cells included, while the
            // entity id stays in the cell.
            EXPECT_EQ(town.town_map.ground_cells[cell(4 + k, 4 + i)], (CellEntity{0, e}));
        }
}

TEST(SiteRecords, WaterUnderARemovedPartStaysWalkableWhileABridgeHoldsIt) {
    SiteTown t;
    t.kit.raise(0, 0, 24, 24, -1.0f);  // shallow water everywhere
    const std::uint64_t tmpl = t.kit.building("pier", 1, 1, "#\n");
    const EntityId a = t.kit.place(tmpl, 3, 3);
    const EntityId b = t.kit.place(tmpl, 5, 5);
    Town& town = t.kit.town();
    TownContext ctx = t.kit.context();
    // The two piers differ only in this entry: it names entity 77, not the pier itself, as holder
    // of the cell. The different cell types after the restore therefore come from the bridge
    // alone.
    town.town_map.occupancy[static_cast<std::size_t>(t.kit.cell(3, 3))] = {1, 77};  // a bridge
    restore_footprint_cells(ctx, a);
    restore_footprint_cells(ctx, b);
    EXPECT_EQ(town.town_map.cell_types[static_cast<std::size_t>(t.kit.cell(3, 3))], kKindFlat);
    EXPECT_EQ(town.town_map.cell_types[static_cast<std::size_t>(t.kit.cell(5, 5))], kKindShallow);
}

TEST(SiteRecords, RemoveSiteLeavesNothingBehind) {
    SiteTown t;
    const std::uint64_t tmpl = t.site_template({MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Residence,
                                                MachineKind::Happiness, MachineKind::Pasture});
    t.st(tmpl).profession = t.smith;
    t.st(tmpl).workers = 3;
    t.st(tmpl).residence = ResidenceSettings{1, {1}};
    const EntityId e = t.kit.place_site(tmpl, 4, 4);
    const EntityId part1 = t.kit.place(t.kit.building("wing", 1, 1), 8, 8);
    const EntityId part2 = t.kit.place(t.kit.building("tower", 1, 1), 9, 9);
    Town& town = t.kit.town();
    t.site(e).parts = {part1, part2};
    test::add_workplace(t.kit, e);
    // Working, housing, making happy, keeping animals, listed everywhere.
    const CitizenIndex worker = t.kit.add_citizen(1, 1, {.profession = t.smith});
    const CitizenIndex resident = t.kit.add_citizen(1, 1);
    TownContext ctx = t.kit.context();
    JobRegistry& reg = town.jobs;
    town.professions.workplaces.at(e).workers = {worker};
    town.agents.citizen_records[worker].workplace = e;
    // Code 16 creates the building record and its family slot, so it must run before a resident
    // can be put into families[0]. Worker and resident are linked from both sides, in the
    // building's list and in the citizen's record.
    run_site_action(ctx, reg, e, 16);
    town.building_records.at(e).families[0] = {resident};
    town.agents.citizen_records[resident].home = e;
    run_site_action(ctx, reg, e, 29);
    town.characters.pasture_livestock[e].animals = {300, 301};
    // The site is listed twice around a foreign entry, here and in constructions below: removal
    // must take out every occurrence and keep the other entry.
    town.characters.pasture_list = {e, 5, e};
    Job j;
    site_add_job(ctx, reg, e, j, 1, false);
    town.constructions = {e, 3, e};
    mark_entity(town.marks, town.town_changed, e);
    town.town_map.floors.floor_structures[part1] = FloorStructure{.cell_x = 8, .cell_y = 8, .cell_w = 1, .cell_h = 1};
    town.town_map.floors.floor_counts.assign(24 * 24, 0);
    // The count is entered by hand to match the floor structure of the first part, so that
    // removing the structure brings the cell back to 0.
    town.town_map.floors.floor_counts[static_cast<std::size_t>(t.kit.cell(8, 8))] = 1;
    // Marking the entity above was given this flag; clearing it makes sure that the final check
    // sees a change reported by the removal itself.
    town.town_changed = false;

    remove_site(ctx, reg, e);
    EXPECT_FALSE(town.sites.contains(e));
    EXPECT_TRUE(reg.works.empty());
    EXPECT_FALSE(town.professions.workplaces.contains(e));
    EXPECT_TRUE(town.professions.profession_workplaces.at(t.smith).empty());
    EXPECT_FALSE(town.agents.citizen_records[worker].workplace);
    EXPECT_FALSE(town.agents.citizen_records[resident].home);
    EXPECT_TRUE(town.professions.residences.empty());
    EXPECT_FALSE(town.building_records.contains(e));
    EXPECT_TRUE(town.happiness_places.empty());
    EXPECT_EQ(town.yield_flags.at(e), 100);
    EXPECT_FALSE(town.characters.pasture_livestock.contains(e));
    EXPECT_EQ(town.characters.pasture_list, std::vector<EntityId>{5});
    // The two animals of the pasture are not lost with it: they pass to the town's own list.
    EXPECT_EQ(town.characters.animals.size(), 2u);
    EXPECT_EQ(town.constructions, std::vector<EntityId>{3});
    EXPECT_FALSE(town.marks.contains(e));
    EXPECT_FALSE(town.town_map.floors.floor_structures.contains(part1));
    EXPECT_EQ(town.town_map.floors.floor_counts[static_cast<std::size_t>(t.kit.cell(8, 8))], 0);
    for (EntityId id : {e, part1, part2}) EXPECT_EQ(town.placed[id].alive, 0);
    // One view update for each placed thing taken away: the site and its two parts. The count
    // still being 3 at the end shows that removing a missing site does no work.
    EXPECT_EQ(town.view_updates.size(), 3u);
    for (int y = 4; y < 6; ++y)
        for (int x = 4; x < 6; ++x)
            EXPECT_EQ(town.town_map.occupancy[static_cast<std::size_t>(t.kit.cell(x, y))].set, 0u);
    EXPECT_TRUE(town.town_changed);
    // A second removal does nothing.
    remove_site(ctx, reg, e);
    EXPECT_EQ(town.view_updates.size(), 3u);
}

TEST(SiteRecords, ProgressDisplayAndTerraformRequest) {
    SiteTown t;
    const std::uint64_t tmpl = t.site_template({MachineKind::ClearArea});
    auto& et = t.kit.town().templates[t.st(tmpl).entity_template];
    et.display_range = true;
    et.display_start = 2.0f;
    et.display_end = 10.0f;
    t.st(tmpl).clearing = SiteClearing{.terraform = 1};
    const EntityId e = t.kit.place_site(tmpl, 4, 5);
    TownContext ctx = t.kit.context();
    Town& town = t.kit.town();
    queue_progress_view_update(ctx, e);
    EXPECT_EQ(town.view_updates.back(), (ViewUpdate{2, 1, 2.0f, e}));
    t.st(tmpl).production_total = 4;
    // One of 4 units produced is a quarter of the way through the display range 2 to 10: 2 + 8 ×
    // 1/4 = 4. Without a production part, the update above showed the start of the range.
    t.site(e).consume_produce = ProductionPart{.produced = 1};
    queue_progress_view_update(ctx, e);
    EXPECT_EQ(town.view_updates.back().value, 4.0f);
    queue_site_rectangle(ctx, e);
    // The request holds the first corner and the corner just past the site: a 2 by 2 site at (4,
    // 5) ends at (6, 7).
    EXPECT_EQ(town.terraform_requests, (std::vector<TerraformRequest>{{4, 5, 6, 7}}));
}

TEST(Workplaces, LimitsModesAndWorkTime) {
    SiteTown t;
    struct Case {
        std::int32_t workers, area, w, h, limit;
    };
    // Twice the reference area (4 × 8 = 32 against 16) does not raise the limit above the
    // template's 4. A quarter of it gives 2, not the plain share of 1, and no workers in the
    // template give 0.
    for (const Case& c : {Case{4, 16, 4, 8, 4}, Case{4, 16, 2, 2, 2}, Case{0, 16, 4, 4, 0}}) {
        const std::uint64_t tmpl = t.site_template({MachineKind::Workplace}, c.w, c.h);
        t.st(tmpl).workers = c.workers;
        t.st(tmpl).per_area = true;
        t.st(tmpl).reference_area = c.area;
        const EntityId e = t.kit.place_site(tmpl, 10, 10);
        TownContext ctx = t.kit.context();
        EXPECT_EQ(max_workers_of(ctx, e), c.limit);
    }
    const std::uint64_t tmpl = t.site_template({MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Build});
    t.st(tmpl).profession = t.smith;
    t.st(tmpl).workers = 5;
    t.st(tmpl).has_hunting = true;
    const EntityId e = t.kit.place_site(tmpl, 2, 2);
    Workplace& w = test::add_workplace(t.kit, e);
    TownContext ctx = t.kit.context();
    EXPECT_EQ(max_workers_of(ctx, e), 5);
    w.limit = 4;
    w.workers = {0, 1};
    advance_site_work_time(ctx, {{e, 16'666}});
    // Two workers of a limit of 4 count half the time: 16'666 × 2 / 4 = 8'333. With all four at
    // work the next call adds the full 16'666, and its entry for the unknown site 999 is passed
    // over.
    EXPECT_EQ(*t.site(e).hunt_time, 8'333);
    w.workers = {0, 1, 2, 3};
    advance_site_work_time(ctx, {{e, 16'666}, {999, 5}});
    EXPECT_EQ(*t.site(e).hunt_time, 8'333 + 16'666);

    // Builder mode and back.
    w.workers.clear();
    JobRegistry& reg = t.kit.town().jobs;
    Job j;
    j.profession = t.smith;
    site_add_job(ctx, reg, e, j, 1, false);
    // The index by profession is filled by hand to agree with the job, because changing the
    // workplace's mode gives the site's job the new trade as well.
    reg.by_profession[t.smith].insert(t.site(e).job);
    disable_workplace(ctx, reg, e);
    Workplace& b = t.kit.town().professions.workplaces.at(e);
    EXPECT_EQ(b.profession, t.builder);
    EXPECT_EQ(reg.works.at(t.site(e).job).profession, t.builder);
    EXPECT_EQ(b.limit, 0);  // no build points
    enable_workplace(ctx, reg, e);
    EXPECT_EQ(b.profession, t.smith);
    // The limit comes from the template again; the 4 set by hand earlier does not survive a turn
    // in builder mode.
    EXPECT_EQ(b.limit, 5);
    EXPECT_EQ(reg.works.at(t.site(e).job).profession, t.smith);
    EXPECT_TRUE(t.kit.town().professions.profession_workplaces.at(t.builder).empty());
    // profession_entry twice leaves one entry.
    profession_entry(t.kit.town().professions, e, t.smith);
    EXPECT_EQ(t.kit.town().professions.profession_workplaces.at(t.smith), std::vector<EntityId>{e});

    // Suspended while coming down, by the pending state first.
    StateMachine& m = t.site(e).machine;
    m.state = 2;
    // State 2 alone means work, but the pending 3 decides and the workplace becomes exempt. With
    // nothing pending, the state itself counts, and state 6 takes it out of the set again.
    m.pending = 3;
    update_suspended_workplaces(t.kit.town().professions, t.kit.town().sites);
    EXPECT_TRUE(t.kit.town().professions.exempt_workplaces.contains(e));
    m.state = 6;
    m.pending = -1;
    update_suspended_workplaces(t.kit.town().professions, t.kit.town().sites);
    EXPECT_FALSE(t.kit.town().professions.exempt_workplaces.contains(e));
}

}  // namespace
}  // namespace hm::game

namespace hm::game {
namespace {

// Builders while it goes up, its own profession once it works.
TEST(SiteMachine, WorkplaceHiresBuildersThenItsOwnProfession) {
    SiteTown t;
    const std::uint64_t tmpl = t.site_template({MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Build});
    t.st(tmpl).profession = t.smith;
    t.st(tmpl).workers = 2;
    const EntityId e = t.kit.place_site(tmpl, 4, 4);
    test::add_workplace(t.kit, e);
    const CitizenIndex c = t.kit.add_citizen(1, 1, {.profession = t.laborer});
    const CitizenIndex d = t.kit.add_citizen(1, 1, {.profession = t.laborer});
    TownContext ctx = t.kit.context();
    JobRegistry& reg = t.kit.town().jobs;
    Town& town = t.kit.town();
    construction_machine_step(ctx, reg, e, false, true);
    EXPECT_EQ(town.professions.workplaces.at(e).profession, t.builder);
    // The command works on this snapshot of the citizens, not on their records, although it
    // changes the workplace's list of workers directly.
    std::vector<WorkerView> views = snapshot_employment(ctx);
    apply_profession_command(ctx, views, command::AddWorker{e});
    EXPECT_EQ(views[c].profession, t.builder);
    EXPECT_EQ(views[c].workplace, e);
    // The hire must reach the citizen records before the next step, since the step lets the
    // workers go in those records and not in the views.
    write_back_employment(ctx, views);
    // One update is enough: the step follows the transitions it raises until the machine rests in
    // state 2, where code 8 gives the workplace its own trade back.
    construction_machine_step(ctx, reg, e, true, true);
    EXPECT_EQ(site_machine(ctx, e).state, 2);
    // Working: the builder is let go and keeps its trade; smiths are hired.
    EXPECT_TRUE(town.professions.workplaces.at(e).workers.empty());
    EXPECT_FALSE(town.agents.citizen_records[c].workplace);
    EXPECT_EQ(town.agents.citizen_records[c].profession, t.builder);
    // A new snapshot is needed because the step released the first citizen; the old views would
    // still show that citizen employed here.
    views = snapshot_employment(ctx);
    apply_profession_command(ctx, views, command::AddWorker{e});
    // The released citizen is free but keeps the builder's trade, so the hire falls on the
    // remaining laborer, who becomes a smith.
    EXPECT_EQ(views[d].profession, t.smith);
    EXPECT_EQ(views[d].workplace, e);
    EXPECT_EQ(town.professions.workplaces.at(e).workers, std::vector<CitizenIndex>{d});
}

}  // namespace
}  // namespace hm::game
