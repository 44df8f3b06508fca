// The view update: the step at which the commute cycle starts for several
// step lengths, on a town whose path map, view targets and adult flags the
// update itself keeps.
#include <gtest/gtest.h>

#include "../commute/commute_town.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/world/map.hpp"

namespace hm::game {
namespace {

using test::CommuteTown;

// A context built without its per-citizen lists gets them in the step the
// cycle starts, and not before.
TEST(UpdateViews, TheCommuteCycleStartsInTheFirstStepAfterWhichThreeHundredSecondsHavePassed) {
    struct Row {
        Micros dt;
        std::int64_t start;
    };
    const Row rows[] = {{16666, 18001}, {16667, 18000}, {300'000'000, 1}, {299'999'999, 2}, {33333, 9001}};
    for (const bool without_lists : {false, true}) {
        for (const Row& r : rows) {
            CommuteTown t;
            const EntityId home = t.home(3, 3);
            t.citizen(home, t.workplace(9, 9, t.smith), t.smith);
            const auto make_context = [&] {
                if (!without_lists) return t.kit.context();
                (void)t.kit.context();  // brings the kit's paths up to date
                return build_town_context_without_lists(t.town(), t.kit.rng(), t.kit.heights(), t.kit.hooks(), {});
            };
            TownContext ctx = make_context();
            std::int64_t step = 0;
            bool lists_early = false;
            while (t.town().commute.next < 0 && step < r.start + 5) {
                lists_early = lists_early || !ctx.can_work.empty() || !ctx.character_shared.empty();
                ++step;
                update_views(ctx, r.dt);
            }
            EXPECT_EQ(step, r.start) << "dt " << r.dt << ", without lists " << without_lists;
            EXPECT_EQ(t.town().commute.pending.size(), 1u);
            EXPECT_EQ(ctx.view_targets.size(), t.town().placed.size());
            EXPECT_EQ(ctx.can_work, compute_can_work(t.town(), t.town().thresholds));
            EXPECT_EQ(ctx.character_shared, compute_character_shared(t.town()));
            if (without_lists) {
                EXPECT_FALSE(lists_early) << "dt " << r.dt;
            }
        }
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
