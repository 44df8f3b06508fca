// The view update: the step at which the commute cycle starts for several
// step lengths, on a town whose path map, view targets and adult flags the
// update itself keeps.
#include <gtest/gtest.h>

#include "../commute/commute_town.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/world/map.hpp"

namespace hm::game {
namespace {

using test::CommuteTown;

TEST(UpdateViews, TheCommuteCycleStartsInTheFirstStepAfterWhichThreeHundredSecondsHavePassed) {
    struct Row {
        Micros dt;
        std::int64_t start;
    };
    const Row rows[] = {{16666, 18001}, {16667, 18000}, {300'000'000, 1}, {299'999'999, 2}, {33333, 9001}};
    for (const Row& r : rows) {
        CommuteTown t;
        const EntityId home = t.home(3, 3);
        t.citizen(home, t.workplace(9, 9, t.smith), t.smith);
        TownContext ctx = t.kit.context();
        std::int64_t step = 0;
        while (t.town().commute.next < 0 && step < r.start + 5) {
            ++step;
            update_views(ctx, r.dt);
        }
        EXPECT_EQ(step, r.start) << "dt " << r.dt;
        EXPECT_EQ(t.town().commute.pending.size(), 1u);
        EXPECT_EQ(ctx.view_targets.size(), t.town().placed.size());
    }
}

TEST(UpdateViews, BringsThePathMapUpToDateBeforeTheCycle) {
    CommuteTown t;
    TownContext ctx = t.kit.context();
    set_cell_type(t.town().town_map, t.kit.cell(5, 5), kKindDeep);
    update_views(ctx, 1);
    EXPECT_EQ(t.town().agents.cells[static_cast<std::size_t>(t.kit.cell(5, 5))], kKindDeep);
    EXPECT_EQ(t.town().agents.regions[static_cast<std::size_t>(t.kit.cell(5, 5))], 0);
    EXPECT_EQ(t.town().commute.timer, 1);
}

}  // namespace
}  // namespace hm::game
