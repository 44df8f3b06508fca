// A dock's coverage and fishing value, and the production kind's actions
// 19 to 23 on a dock and on a workshop.
#include <gtest/gtest.h>

#include <cmath>

#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/production/fishing/fishing.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

struct DockTown {
    TownKit kit{16};
    SiteActionTable actions{};
    std::uint64_t fisher = kit.add_profession("t:fisher");
    std::uint64_t dock_tmpl = 0;

    explicit DockTown(std::int32_t radius = 2) {
        kit.hooks() = testkit::fake_rule_hooks();
        add_fishing_site_actions(actions);
        kit.hooks().site_actions = &actions;
        kit.paint(0, 8, 15, 15, kKindShallow);
        SiteTemplate st;
        st.entity_template = kit.building("t:dock", 2, 2);
        kit.town().templates[st.entity_template].use_points = {{0, 1, 0}, {1, 1, 0}};
        kit.town().templates[st.entity_template].create_points = {{0, -1, 0}};
        st.machine_kinds = {MachineKind::Workplace, MachineKind::Production};
        st.has_fishing = true;
        st.fishing = FishingDescription{.radius = radius, .water_kinds = 1u << kKindShallow};
        dock_tmpl = kit.add_site_template(std::move(st));
    }
    EntityId dock(std::int32_t x, std::int32_t y) {
        const EntityId e = kit.place_site(dock_tmpl, x, y);
        kit.town().professions.workplaces[e] = Workplace{.profession = fisher, .default_limit = 2};
        return e;
    }
    Site& site(EntityId e) { return kit.town().sites.at(e); }
    std::uint8_t cover(std::int32_t x, std::int32_t y) {
        return kit.town().town_map.area_counters[static_cast<std::size_t>(kit.cell(x, y))][8];
    }
};

// The dock's output points: a pile on a point hands over its pick-up job,
// in point order; another entity on a point, or a pile elsewhere, does not.
TEST(FishingPileJobs, ThePickUpJobsOfThePilesOnTheDockPoints) {
    DockTown t;
    const std::uint64_t fish = t.kit.add_material("t:fish");
    t.kit.town().templates[t.kit.town().site_templates[t.dock_tmpl].entity_template].create_points = {
        {0, -1, 0}, {1, -1, 0}, {0, -2, 0}};
    const EntityId dock = t.dock(4, 4);
    TownContext ctx = t.kit.context();
    // Points 0, 1 and 2 lie on cells (5, 4), (6, 4) and (5, 3).
    ASSERT_EQ(site_point_cell(ctx, dock, 0), t.kit.cell(5, 4));
    ASSERT_EQ(site_point_cell(ctx, dock, 1), t.kit.cell(6, 4));
    ASSERT_EQ(site_point_cell(ctx, dock, 2), t.kit.cell(5, 3));
    auto& ground = t.kit.town().town_map.ground_cells;
    const auto lay = [&](std::int32_t x, std::int32_t y, JobId job) {
        const EntityId pile = t.kit.place_pile(fish, 1, x, y);
        t.kit.town().piles.at(pile).pickup_job = job;
        ground[static_cast<std::size_t>(t.kit.cell(x, y))] = {1, pile};
    };
    lay(5, 3, 12);
    lay(5, 4, 11);
    lay(7, 7, 13);                                            // beside the dock
    ground[static_cast<std::size_t>(t.kit.cell(6, 4))] = {1, dock};  // not a pile
    EXPECT_EQ(fishing_point_jobs(ctx, dock, 0, 3), (std::vector<JobId>{11, 12}));
    EXPECT_EQ(fishing_point_jobs(ctx, dock, 1, 3), (std::vector<JobId>{12}));
    EXPECT_EQ(fishing_point_jobs(ctx, dock, 0, 2), (std::vector<JobId>{11}));
    ProductionCalls calls;
    add_fishing_production_calls(calls);
    EXPECT_EQ(calls.fishing_point_jobs, &fishing_point_jobs);
}

TEST(FishingArea, SurveyCountsTheHalfOpenSquareInsideTheCircle) {
    struct Case {
        const char* name;
        std::int32_t radius;
        std::int32_t x, y;  // the dock's anchor; its centre is one further
        float value;
    };
    const Case cases[] = {
        // Centre (5, 6): rows 4 .. 7 are land, no water within the square.
        {"radius 2, all on the map, no water", 2, 4, 5, 0.0f},
        // Centre (5, 8): of the 11 cells, rows 8 and 9 are water (4 + 3).
        {"radius 2 on the shore", 2, 4, 7, 7.0f / 5.5f},
        // Centre (1, 1): offsets of -2 leave the map; the 9 cells left are
        // land.
        {"radius 2 in the corner", 2, 0, 0, 0.0f},
        // A radius from the data far beyond the map costs only the map.
        {"radius far beyond the map", 1'000'000'000, 4, 5, 128.0f / (256.0f * 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DockTown t(c.radius);
        const EntityId d = t.dock(c.x, c.y);
        TownContext ctx = t.kit.context();
        fishing_area_survey(ctx, d);
        EXPECT_FLOAT_EQ(t.site(d).fishing_value, c.value);
    }
    // Radius 0 counts nothing: no water to fish, not 0 / 0 (on the shore,
    // where a counted cell would be water).
    DockTown t(0);
    const EntityId d = t.dock(4, 7);
    TownContext ctx = t.kit.context();
    t.site(d).fishing_value = 5.0f;
    fishing_area_survey(ctx, d);
    EXPECT_EQ(t.site(d).fishing_value, 0.0f);
    EXPECT_FALSE(std::isnan(t.site(d).fishing_value));
}

TEST(FishingArea, ARadiusBeyondTheMapCoversTheMapOnce) {
    DockTown t(2'000'000'000);
    const EntityId d = t.dock(4, 7);
    TownContext ctx = t.kit.context();
    fishing_area_update(ctx, d, +1);
    EXPECT_EQ(t.cover(0, 0), 1);
    EXPECT_EQ(t.cover(15, 15), 1);
    EXPECT_EQ(t.kit.town().town_map.area_totals[8], 1);
}

TEST(FishingArea, CoverageOnAndOffOnce) {
    DockTown t;
    const EntityId a = t.dock(4, 7);
    const EntityId b = t.dock(6, 7);
    TownContext ctx = t.kit.context();
    fishing_area_set_up(ctx, a);
    fishing_area_set_up(ctx, a);  // set up already: no second coverage
    fishing_area_set_up(ctx, b);
    EXPECT_EQ(t.cover(6, 8), 2);  // both docks' circles
    EXPECT_EQ(t.cover(3, 8), 1);
    EXPECT_EQ(t.kit.town().town_map.area_totals[8], 2);
    EXPECT_EQ(t.site(a).fishing_marker, 1);
    EXPECT_FLOAT_EQ(t.site(a).fishing_value, 7.0f / 5.5f);
    fishing_area_withdraw(ctx, a);
    fishing_area_withdraw(ctx, a);
    EXPECT_EQ(t.cover(6, 8), 1);
    EXPECT_EQ(t.site(a).fishing_marker, 0);
    // A building that does not fish is left alone.
    t.site(b).fishing_marker = 2;
    fishing_area_withdraw(ctx, b);
    EXPECT_EQ(t.cover(6, 8), 1);
}

TEST(ProductionActions, EnterWorkAndIdle) {
    DockTown t;
    const EntityId d = t.dock(4, 7);
    TownContext ctx = t.kit.context();
    JobRegistry& jobs = t.kit.town().jobs;
    // Code 20: the dock's fishing job, hiring on, the area set up; passed on.
    EXPECT_FALSE(run_site_action(ctx, jobs, d, 20));
    const Job& job = jobs.works.at(t.site(d).job);
    const auto& work = std::get<job::FishingWork>(job.kind);
    EXPECT_EQ(work.citizens.size(), 2u);
    EXPECT_EQ(work.values, std::vector<std::int32_t>{0});
    EXPECT_EQ(job.cell, t.kit.cell(5, 8));
    EXPECT_EQ(job.profession, t.fisher);
    EXPECT_TRUE(t.kit.town().professions.workplaces.at(d).enabled);
    EXPECT_EQ(t.cover(5, 8), 1);
    // Code 22 surveys again, passed on; code 21 stops: handled.
    t.site(d).fishing_value = 0;
    EXPECT_FALSE(run_site_action(ctx, jobs, d, 22));
    EXPECT_FLOAT_EQ(t.site(d).fishing_value, 7.0f / 5.5f);
    EXPECT_TRUE(run_site_action(ctx, jobs, d, 21));
    EXPECT_TRUE(jobs.works.empty());
    EXPECT_FALSE(t.kit.town().professions.workplaces.at(d).enabled);
    EXPECT_EQ(t.cover(5, 8), 0);
    // Code 23 on the way to demolition: withdraws only what is set up.
    EXPECT_TRUE(run_site_action(ctx, jobs, d, 23));
    EXPECT_EQ(t.cover(5, 8), 0);
    EXPECT_FALSE(run_site_action(ctx, jobs, d, 20));
    EXPECT_TRUE(run_site_action(ctx, jobs, d, 23));
    EXPECT_EQ(t.cover(5, 8), 0);
    EXPECT_EQ(t.site(d).fishing_marker, 0);
}

TEST(ProductionActions, AStoppedWorkshopGoesIdle) {
    DockTown t;
    const std::uint64_t smith = t.kit.workplace("t:smith", 2, 2, t.fisher, 2);
    t.kit.town().site_templates[smith].machine_kinds = {MachineKind::Workplace, MachineKind::Production};
    t.kit.town().site_templates[smith].consume_produce = ConsumeProduceDescription{};
    const EntityId w = t.kit.place_site(smith, 2, 2);
    Site& s = t.site(w);
    s.consume_produce = ProductionPart{.weights = {1.0f}, .selector = 1};
    s.machine.kinds = {MachineKind::Workplace, MachineKind::Production};
    s.machine.index = 1;
    s.machine.state = 2;
    s.machine.state_index = 0;
    s.machine.pending = -1;
    TownContext ctx = t.kit.context();
    JobRegistry& jobs = t.kit.town().jobs;
    // Selector set: state 14 is asked for, no job; handled.
    EXPECT_TRUE(run_site_action(ctx, jobs, w, 20));
    EXPECT_EQ(s.machine.pending, 14);
    EXPECT_TRUE(jobs.works.empty());
    // Selector 0: the workshop's produce job; a workshop has no fishing area.
    s.consume_produce->selector = 0;
    EXPECT_FALSE(run_site_action(ctx, jobs, w, 20));
    EXPECT_TRUE(std::holds_alternative<job::ConsumeProduce>(jobs.works.at(s.job).kind));
    EXPECT_EQ(s.fishing_marker, 2);
    EXPECT_EQ(t.kit.town().town_map.area_totals[8], 0);
}

}  // namespace
}  // namespace hm::game
