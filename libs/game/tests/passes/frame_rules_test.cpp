// Rules that a fixture town runs inside the kit's town frame, each watched
// through what it leaves in the town after some steps.
#include <gtest/gtest.h>

#include "hm/game/commute/commute.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// The commute cycle runs after the frames: once its period is up it prices
// the pairs of the homes' cells and then starts its next period.
TEST(TownFrameRules, CommuteCyclePricesTheHomesOnceItsPeriodIsUp) {
    TownKit kit = testkit::fixture_town(12);
    FrameTables tables;
    kit.town().commute.timer = kCommutePeriod - 1;
    testkit::run_town_steps(kit, tables, 1);
    const CommuteState& state = kit.town().commute;
    ASSERT_FALSE(state.pending.empty());
    EXPECT_EQ(state.next, static_cast<std::int32_t>(state.pending.size()) - 1);
    testkit::run_town_steps(kit, tables, 60);
    EXPECT_FALSE(state.costs.empty());
    EXPECT_TRUE(state.pending.empty());
    EXPECT_LT(state.timer, kCommutePeriod);
}

}  // namespace
}  // namespace hm::game
