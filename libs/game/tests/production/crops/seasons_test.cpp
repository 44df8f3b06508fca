// Crop-field and orchard seasons on a test town, with the production rules'
// steps (layout, planting, growing, harvesting) as stand-ins.
#include <gtest/gtest.h>

#include <functional>

#include "../../layout/callbacks/building_fakes.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game {
namespace {

using test::BuildingTown;

constexpr float kMonth = 300.0f;  // seconds

// A field and an orchard side by side, both with workplaces. Their cells and trees are written
// straight into the records by the helpers below, so a test can put the season's progress wherever
// it needs it.
struct FieldTown : BuildingTown {
    std::uint64_t field_tmpl = site_template({MachineKind::CropField}, 3, 2);
    std::uint64_t orchard_tmpl = site_template({MachineKind::Orchard}, 3, 2);
    EntityId field = 0;
    EntityId orchard = 0;

    FieldTown() {
        // The flags are set before the sites are placed, since crop() and trees() dereference the
        // sites' parts without a check.
        st(field_tmpl).has_crop_field = true;
        st(field_tmpl).profession = farmer;
        st(orchard_tmpl).has_orchard = true;
        st(orchard_tmpl).profession = farmer;
        field = kit.place_site(field_tmpl, 2, 2);
        orchard = kit.place_site(orchard_tmpl, 10, 2);
        test::add_workplace(kit, field);
        test::add_workplace(kit, orchard);
    }
    CropFieldPart& crop() { return *site(field).crop_field; }
    OrchardPart& trees() { return *site(orchard).orchard; }
    // Replaces the whole list. The states are 0 for unplanted, 1 for planted and 2 for emptied,
    // which after a harvest means done; the cell numbers are plain counters, not places in the
    // field.
    void cells(std::vector<std::uint8_t> states) {
        crop().cells.clear();
        for (std::size_t i = 0; i < states.size(); ++i)
            crop().cells.push_back({static_cast<std::int32_t>(i), states[i], std::nullopt});
    }
    // Trees standing (state 1, with an entity), missing (2) or gone from a
    // record still marked standing (1 without an entity), with their marks.
    void orchard_trees(std::vector<std::pair<std::uint8_t, bool>> states, std::vector<std::uint8_t> marks = {}) {
        trees().trees.clear();
        for (std::size_t i = 0; i < states.size(); ++i) {
            OrchardTree tree{static_cast<std::int32_t>(10 + i), states[i].first, std::nullopt};
            // The ids from 100 up only fill the record; no entity is placed for them. The checks
            // here look at whether a tree is recorded.
            if (states[i].second) tree.tree = 100 + i;
            // Marks may be left out or be fewer than the trees; the rest count as not harvested.
            tree.harvest_mark = i < marks.size() ? marks[i] : 0;
            trees().trees.push_back(tree);
        }
    }
};

TownContext season(BuildingTown& t, float temperature, float month, std::uint32_t year = 5) {
    // No second is added here, so callers pass half months to stay clear of the boundaries: 2.5
    // gives 750 s.
    return t.kit.context({.temperature = temperature, .time_in_year = month * kMonth, .year = year});
}

std::int32_t job_kind(const Job* job) { return job == nullptr ? -1 : static_cast<std::int32_t>(job->kind.index()); }
// These are positions in the job's variant, as job_kind returns them, so they shift if an
// alternative is put in before them. Replanting, 12, is written out where it is expected.
constexpr std::int32_t kTend = 10;
constexpr std::int32_t kHarvest = 11;

// One town runs through all the steps, each starting from the state the last one left, so their
// order matters. The states go 2, 9 for planting, 10 for growing, 11 for harvest and 21 for
// cleared.
TEST(CropField, SeasonCycleThroughTheMachine) {
    FieldTown t;
    t.crop().flag_48 = 1;
    t.put_in_state(t.field, 2);
    struct Step {
        const char* name;
        float temperature;
        float month;
        std::function<void()> prepare;
        std::int8_t state;
        std::int32_t job;
    };
    // Planting needs both month 2 and warmth: month 3 at 40 degrees and month 2 at 20 both wait.
    // Later a single cell still at 0 holds the planting, and a single cell still at 1 holds the
    // harvest.
    const Step steps[] = {
        {"warm, but month 3: waits", 40, 3.5f, [] {}, 2, -1},
        {"month 2 but cold: waits", 20, 2.5f, [] {}, 2, -1},
        {"warm in month 2: planting", 40, 2.5f, [] {}, 9, -1},
        {"half planted", 40, 2.5f, [&] { t.cells({1, 0}); }, 9, -1},
        {"planted: growing, tended", 40, 2.5f, [&] { t.cells({1, 1}); }, 10, kTend},
        {"growing without the harvest switch", 40, 8.5f, [] {}, 10, kTend},
        {"switch on, late summer: harvest", 40, 8.5f, [&] { t.crop().flag_49 = 1; }, 11, kHarvest},
        {"one cell harvested", 40, 8.5f, [&] { t.cells({2, 1}); }, 11, kHarvest},
        {"all harvested: cleared again", 40, 8.5f, [&] { t.cells({2, 2}); }, 21, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The records are changed before the step, because the machine judges them as they stand
        // when it runs.
        s.prepare();
        TownContext ctx = season(t, s.temperature, s.month);
        t.step(ctx, t.field);
        EXPECT_EQ(t.site(t.field).machine.state, s.state);
        EXPECT_EQ(job_kind(t.job_of(t.field)), s.job);
    }
    // The start of planting hired for the field.
    EXPECT_TRUE(t.kit.town().professions.workplaces.at(t.field).enabled);
}

// With the switch on, the harvest is due from month 6 if it is warm, at any ripeness, or when the
// ripeness is strictly above 0.99: 0.995 is enough and 0.99 is not. A field with all cells done
// asks for state 21, but a harvest due in the same check overwrites that with 11.
TEST(CropField, GrowthChecks) {
    struct Case {
        const char* name;
        std::uint8_t flag_49;
        float temperature;
        float month;
        float ripeness;
        std::vector<std::uint8_t> cells;
        std::int8_t pending;
    };
    const Case cases[] = {
        {"no harvest switch: never by itself", 0, 40, 8, 1.0f, {1, 1}, -1},
        {"warm from month 6", 1, 40, 6, 0.0f, {1, 1}, 11},
        {"warm in month 5: by ripeness only", 1, 40, 5, 0.5f, {1, 1}, -1},
        {"cold: ripe above 0.99 in any month", 1, 20, 8, 0.995f, {1, 1}, 11},
        {"cold: 0.99 is not enough", 1, 20, 1, 0.99f, {1, 1}, -1},
        {"every cell done: cleared again", 0, 20, 1, 0.0f, {2, 2}, 21},
        {"every cell done, harvest due: the later request holds", 1, 40, 7, 0.0f, {2, 2}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldTown t;
        t.crop().flag_48 = 1;
        t.crop().flag_49 = c.flag_49;
        t.cells(c.cells);
        // The field's ripeness is given under the site's own id, so no plants are needed.
        t.kit.town().tree_fruit[t.field].ripeness = c.ripeness;
        t.put_in_state(t.field, 10);
        TownContext ctx = season(t, c.temperature, c.month + 0.5f);
        crop_field_check_growth(ctx, t.field);
        // Only the request is checked. The machine takes no step here, so a pending state of -1
        // means that the check asked for nothing.
        EXPECT_EQ(t.site(t.field).machine.pending, c.pending);
    }
}

TEST(CropField, PlantingAndHarvestChecksDropTheJob) {
    struct Case {
        const char* name;
        std::int8_t state;
        std::vector<std::uint8_t> cells;
        bool job_kept;
        std::int8_t pending;
    };
    // Planting is over when no cell is left at 0, but growing is requested only if at least one is
    // at 1. So {1, 2, 1} moves on to 10, while {2, 2} and an empty list drop the job and stay.
    const Case cases[] = {
        {"planted", 9, {1, 2, 1}, false, 10},
        {"every cell done while planting: stays", 9, {2, 2}, false, -1},
        {"no cells: nothing to plant", 9, {}, false, -1},
        {"planting goes on", 9, {1, 0}, true, -1},
        {"harvested", 11, {2, 2}, false, 21},
        {"harvest goes on", 11, {2, 1}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldTown t;
        t.cells(c.cells);
        t.put_in_state(t.field, c.state);
        TownContext ctx = t.kit.context();
        // A tending job serves as the open job in both states; the checks are about whether the
        // site's job is dropped, not about its kind.
        add_crop_field_tend_job(ctx, t.jobs(), t.field);
        if (c.state == 9)
            crop_field_check_planted(ctx, t.jobs(), t.field);
        else
            crop_field_check_harvested(ctx, t.jobs(), t.field);
        EXPECT_EQ(t.job_of(t.field) != nullptr, c.job_kept);
        EXPECT_EQ(t.site(t.field).machine.pending, c.pending);
    }
}

// Unlike the field, the orchard goes back from the harvest to growing, because its trees stay.
// Each step brings its own action, since some go through the machine alone and others through a
// callback or a posted event first.
TEST(Orchard, SeasonCycleThroughTheMachine) {
    FieldTown t;
    t.trees().flag_48 = 1;
    t.orchard_trees({{1, true}, {1, true}, {2, false}});
    t.put_in_state(t.orchard, 2);
    struct Step {
        const char* name;
        std::function<void(TownContext&)> act;
        std::int8_t state;
        std::int32_t job;
    };
    const Step steps[] = {
        {"enabled: planting", [&](TownContext& ctx) { t.step(ctx, t.orchard); }, 9, -1},
        {"a tree missing: still planting", [&](TownContext& ctx) { t.step(ctx, t.orchard); }, 9, -1},
        {"all planted: growing, tended",
         [&](TownContext& ctx) {
             t.orchard_trees({{1, true}, {1, true}, {1, true}});
             t.step(ctx, t.orchard);
         },
         10, kTend},
        {"the player calls the harvest",
         [&](TownContext& ctx) {
             // The records are replaced before the harvest is called; two trees carry a mark and
             // the third does not.
             t.orchard_trees({{1, true}, {1, true}, {1, true}}, {1, 1, 0});
             orchard_callback(ctx, t.orchard, 1);
             t.step(ctx, t.orchard, false);
         },
         11, kTend},
        {"two of three trees harvested",
         [&](TownContext& ctx) {
             // Two marks of three leave the harvest unfinished. The state changes only when each
             // tree has its mark, as in the next step.
             t.orchard_trees({{1, true}, {1, true}, {1, true}}, {1, 1, 0});
             t.step(ctx, t.orchard);
         },
         11, kTend},
        {"all harvested: growing again",
         [&](TownContext& ctx) {
             t.orchard_trees({{1, true}, {1, true}, {1, true}}, {1, 1, 1});
             t.step(ctx, t.orchard);
         },
         10, kTend},
        {"growing again with a tree gone: replanting",
         [&](TownContext& ctx) {
             t.orchard_trees({{1, true}, {1, false}, {1, true}});
             // Goes back to planting by hand and asks for growing, so that growing is entered
             // anew. The second tree is marked as standing but has no entity, and the machine ends
             // in 12 instead of 10.
             t.put_in_state(t.orchard, 9);
             machine_post_event(t.site(t.orchard).machine, SiteState::Growing);
             t.step(ctx, t.orchard, false);
         },
         12, 12},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Cold and early in the year, so the season gives no reason for a harvest; the one in this
        // cycle comes from the player's call.
        TownContext ctx = season(t, 20, 1.5f);
        s.act(ctx);
        EXPECT_EQ(t.site(t.orchard).machine.state, s.state);
        EXPECT_EQ(job_kind(t.job_of(t.orchard)), s.job);
    }
    // The replanting job has one cell byte per tree record.
    EXPECT_EQ(std::get<job::PlantOrchard>(t.job_of(t.orchard)->kind).cells, (std::vector<std::uint8_t>{0, 0, 0}));
}

// A harvest needs the orchard switched on, some fruit and a year other than the last harvest's.
// Then either warm late summer is enough, even at 0.01, or the fruit has to be ripe: 0.995 does it
// in month 2, while 0.5 in a warm month 6 does not.
TEST(Orchard, RipenessCheckBySeason) {
    struct Case {
        const char* name;
        std::uint8_t enabled;
        std::uint32_t harvested_in;
        float temperature;
        float month;
        float ripeness;
        bool harvest;
    };
    const Case cases[] = {
        {"late summer, warm: any ripeness", 1, 4, 40, 8, 0.01f, true},
        {"late summer, cool: not ripe", 1, 4, 30, 8, 0.01f, false},
        {"early summer, warm: not ripe", 1, 4, 40, 6, 0.5f, false},
        {"any season: ripe", 1, 4, 20, 2, 0.995f, true},
        {"nothing on the trees", 1, 4, 40, 8, 0.0f, false},
        {"harvested this year already", 1, 5, 40, 8, 1.0f, false},
        {"switched off", 0, 4, 40, 8, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldTown t;
        t.trees().flag_48 = c.enabled;
        t.trees().value_4c = c.harvested_in;
        // The first tree carries a mark from an earlier harvest. Starting a new one has to clear
        // it, or the tree would count as harvested already; without a harvest it stays.
        t.orchard_trees({{1, true}, {1, true}}, {1, 0});
        t.kit.town().tree_fruit[t.orchard].ripeness = c.ripeness;
        t.put_in_state(t.orchard, 10);
        TownContext ctx = season(t, c.temperature, c.month + 0.5f, 5);
        // The callback returns whether it started the harvest, and the pending state and the noted
        // year have to agree with that answer.
        EXPECT_EQ(orchard_site_callback(ctx, t.orchard), c.harvest);
        EXPECT_EQ(t.site(t.orchard).machine.pending, c.harvest ? 11 : -1);
        EXPECT_EQ(t.trees().value_4c, c.harvest ? 5u : c.harvested_in);
        EXPECT_EQ(t.trees().trees[0].harvest_mark, c.harvest ? 0 : 1);
    }
}

// In state 12 a ripe orchard goes to the harvest, a whole one back to growing, and one with a tree
// still gone asks for nothing and goes on replanting.
TEST(Orchard, TendedChecks) {
    struct Case {
        const char* name;
        float ripeness;
        bool tree_gone;
        std::int8_t pending;
    };
    const Case cases[] = {
        {"ripe: harvest", 1.0f, false, 11},
        {"a tree gone: stays replanting", 0.0f, true, -1},
        {"replanted: growing", 0.0f, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldTown t;
        t.trees().flag_48 = 1;
        // A lost tree is a record in state 1 without an entity; the state alone would pass it as
        // standing.
        t.orchard_trees({{1, true}, {1, !c.tree_gone}});
        t.kit.town().tree_fruit[t.orchard].ripeness = c.ripeness;
        t.put_in_state(t.orchard, 12);
        // At 20 degrees in month 1 the warm late summer rule cannot apply, so only the ripeness
        // decides about the harvest.
        TownContext ctx = season(t, 20, 1.5f);
        orchard_check_tended(ctx, t.orchard);
        EXPECT_EQ(t.site(t.orchard).machine.pending, c.pending);
    }
}

}  // namespace
}  // namespace hm::game
