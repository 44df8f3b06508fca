// Immigration and trade actions on a test town, with the immigration and
// trade rules' own steps as stand-ins.
#include <gtest/gtest.h>

#include "../../layout/callbacks/building_fakes.hpp"
#include "hm/game/production/trade/trade.hpp"

namespace hm::game {
namespace {

using test::BuildingTown;

// A town with an immigration hall and a trade post, each on its own template, and one nomad
// waiting at the hall. The tests drive one building at a time by putting its state machine in a
// numbered state and stepping it.
struct ContactTown : BuildingTown {
    std::uint64_t hall_tmpl = site_template({MachineKind::Immigration});
    std::uint64_t dock_tmpl = site_template({MachineKind::Trade});
    EntityId hall = 0;
    EntityId dock = 0;
    ContactTown() {
        // Month 9 is the boundary that the season cases below sit on either side of.
        st(hall_tmpl).newcomers = NewcomerDescription{.leaving_month = 9};
        hall = kit.place_site(hall_tmpl, 2, 2);
        dock = kit.place_site(dock_tmpl, 10, 2);
        site(dock).trade = TradeState{};
        NomadRecord n;
        n.town_hall = hall;
        n.state = 1;
        kit.town().characters.nomads.emplace(500, std::move(n));
        // The hall's list and the nomad map must name the same id, 500, because sending newcomers
        // away changes both: the record's state and the list.
        site(hall).immigration->newcomers = {500};
    }
};

TEST(ImmigrationActions, WaitingNewcomersLeaveWithTheSeason) {
    struct Case {
        const char* name;
        float time_in_year;
        bool sent_away;
    };
    // A month is 300 units of time_in_year, so 8.5 * 300 = 2550 falls in month 8, before the
    // leaving month. 3600 / 300 = 12 wraps round to month 0, which is also below 9, so the nomad
    // stays.
    const Case cases[] = {
        {"month 8: they wait", 8.5f * 300.0f, false},
        {"month 9: sent away", 9.0f * 300.0f, true},
        {"month 11: sent away", 11.9f * 300.0f, true},
        {"past the year's end: counts as month 0", 3600.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactTown t;
        t.put_in_state(t.hall, 17);
        TownContext ctx = t.kit.context({.time_in_year = c.time_in_year});
        t.step(ctx, t.hall);
        EXPECT_EQ(t.site(t.hall).machine.state, c.sent_away ? 2 : 17);
        // The record outlives the hall's list: it stays in the map with state 2 instead of being
        // erased.
        EXPECT_EQ(t.kit.town().characters.nomads.at(500).state, c.sent_away ? 2 : 1);
        EXPECT_EQ(t.site(t.hall).immigration->newcomers.empty(), c.sent_away);
    }
    // A hall whose template describes no newcomers keeps them.
    ContactTown t;
    // Time 3000 is month 10, past the 9 set in the constructor, so the missing description alone
    // keeps the newcomers. The check is called directly here, so the result is read from the
    // pending event, where -1 means none was posted.
    t.st(t.hall_tmpl).newcomers.reset();
    t.put_in_state(t.hall, 17);
    TownContext ctx = t.kit.context({.time_in_year = 3000.0f});
    immigration_check_season(ctx, t.hall);
    EXPECT_EQ(t.site(t.hall).machine.pending, -1);
}

TEST(ImmigrationActions, ReadyTownStartsTheWait) {
    ContactTown t;
    t.put_in_state(t.hall, 2);
    TownContext ctx = t.kit.context();
    t.step(ctx, t.hall);
    EXPECT_EQ(t.site(t.hall).machine.state, 2);
    // This entry is all that changes between the two steps, so it accounts for the move from state
    // 2 to 15.
    t.kit.town().tree_fruit[t.hall].timer = 1;  // the town is ready now
    t.step(ctx, t.hall);
    EXPECT_EQ(t.site(t.hall).machine.state, 15);
}

TEST(TradeActions, VisitCountsDownUnlessHeld) {
    struct Case {
        const char* name;
        Micros timer;
        bool held;
        Micros left;
        std::int8_t state;
    };
    // Each step takes 400 off the timer: 500 leaves 100 and the visit goes on, while 400 leaves
    // exactly 0, which already ends it. A held visit keeps counting below zero, 300 - 400 = -100,
    // without leaving state 19.
    const Case cases[] = {
        {"visit goes on", 500, false, 100, 19},
        {"visit over", 400, false, 0, 2},
        {"visit over but held by the player", 300, true, -100, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactTown t;
        t.site(t.dock).trade->visit_time = c.timer;
        t.site(t.dock).trade->held = c.held;
        t.put_in_state(t.dock, 19);
        TownContext ctx = t.kit.context();
        ctx.elapsed = 400;
        t.step(ctx, t.dock);
        EXPECT_EQ(t.site(t.dock).trade->visit_time, c.left);
        EXPECT_EQ(t.site(t.dock).machine.state, c.state);
    }
}

TEST(TradeActions, IdlePostSetsUpItsLaborersJob) {
    ContactTown t;
    // The action table has to be replaced before the step, since the step runs whatever actions
    // the town holds at that moment.
    t.actions = test::building_site_actions(&add_trade_site_actions);  // with the trade rules' merchant schedule
    t.put_in_state(t.dock, 18);
    machine_post_event(t.site(t.dock).machine, SiteState::InService);
    TownContext ctx = t.kit.context();
    t.step(ctx, t.dock, false);
    // A fatal check, because the next line dereferences the job pointer.
    ASSERT_NE(t.job_of(t.dock), nullptr);
    EXPECT_TRUE(std::holds_alternative<job::TradeWork>(t.job_of(t.dock)->kind));
    EXPECT_EQ(t.site(t.dock).trade->flag_70, 1);
}

}  // namespace
}  // namespace hm::game
