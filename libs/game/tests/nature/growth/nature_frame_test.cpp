// Nature inside the kit's town frame with the production tables: a seeded
// wood lives for twenty minutes (it grows, drops seeds, spawns shrubs and
// ends) with the placed list, the map and the scheduler agreeing after every
// step, and the same wood repeats itself.
#include <gtest/gtest.h>

#include "hm/game/nature/growth/growth.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;

constexpr std::uint64_t kTwentyMinutes = 20 * 60 * 60;

TEST(NatureFrame, ASeededWoodGrowsSeedsSpreadsAndEnds) {
    testkit::TownKit kit = testkit::wood_town();
    FrameTables tables;
    const std::uint64_t first_new = kit.town().placed.size();
    const testkit::WoodCount start = testkit::count_wood(kit.town());
    ASSERT_GT(start.trees, 10u);
    for (std::uint64_t i = 0; i < kTwentyMinutes; ++i) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        const auto wrong = testkit::nature_disagreement(kit.town(), tables.scheduler);
        ASSERT_FALSE(wrong) << "step " << i << ": " << *wrong;
    }
    const testkit::WoodCount end = testkit::count_wood(kit.town(), first_new);
    // Seeds took root and grew, shrubs came up under grown trees, and the
    // first generation ended.
    EXPECT_GT(end.seeded_trees, 0u);
    EXPECT_GT(end.shrubs, 0u);
    EXPECT_GT(end.ended, start.trees / 2);
    EXPECT_GT(end.grown_seedlings, 0u);

    // The same wood, run again, is the same wood.
    testkit::TownKit again = testkit::wood_town();
    FrameTables tables_again;
    testkit::run_town_steps(again, tables_again, kTwentyMinutes);
    EXPECT_EQ(testkit::town_digest(again.town(), again.rng()), testkit::town_digest(kit.town(), kit.rng()));
}

}  // namespace
}  // namespace hm::game
