// A fixture town of fifty citizens run for many steps: no invariant breaks,
// no goods appear or vanish outside the rules that make and use them, two
// runs give the same digest, and the digest is the one this town has always
// given.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// Ten thousand steps take about half a minute in the sanitizer build.
constexpr std::uint64_t kSteps = 10'000;

// The town's digest after 2,000 steps, the same in every build.
constexpr std::uint64_t kCheckpoint = 2'000;
constexpr std::uint64_t kDigestAtCheckpoint = 7612396246629580815ull;

TEST(TownRun, FiftyCitizensKeepTheirGoodsAndRepeatTheirDigest) {
    TownKit a = testkit::fixture_town(50);
    TownKit b = testkit::fixture_town(50);
    FrameTables ta;
    FrameTables tb;
    const auto goods = testkit::goods_by_category(a.town());
    const testkit::GoodsBooks books = testkit::goods_books(a.town());
    ASSERT_FALSE(goods.empty());
    std::uint64_t at_checkpoint = 0;
    for (std::uint64_t i = 0; i < kSteps; ++i) {
        testkit::run_town_frame(a, ta, 1.0f / 60.0f);
        ASSERT_EQ(testkit::goods_by_category(a.town()), testkit::booked_goods(goods, books, a.town())) << "step " << i;
        if (i + 1 == kCheckpoint) at_checkpoint = testkit::town_digest(a.town(), a.rng());
    }
    testkit::run_town_steps(b, tb, kSteps);
    EXPECT_EQ(testkit::town_digest(a.town(), a.rng()), testkit::town_digest(b.town(), b.rng()));
    EXPECT_EQ(at_checkpoint, kDigestAtCheckpoint);

    // The town lived: the hungry ate bread from the storehouse, the cold one
    // warmed up at the house with a fire, the sawmill made planks and booked
    // them, the log piles were carried in, the site was worked on, the old
    // builder died and a laborer took his trade.
    const Town& town = a.town();
    constexpr std::uint64_t kLogs = 0, kPlanks = 3;
    constexpr std::size_t kFoodCategory = 5, kPlanksCategory = 0;
    EXPECT_GT(town.statistics.by_category[kFoodCategory], 0);
    for (const CitizenIndex hungry : {10u, 11u})
        EXPECT_LT(town.agents.citizen_records[hungry].hunger, 60.0f) << "citizen " << hungry;
    EXPECT_LT(town.agents.citizen_records[12].cold, 60.0f);
    ASSERT_EQ(town.trackers.size(), 1u);
    const auto& made = town.trackers.begin()->second.this_year;
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, kPlanks);
    EXPECT_GT(made[0].second, 0);
    EXPECT_EQ(town.production_counters.category_production[kPlanksCategory], made[0].second);
    for (const auto& [id, pile] : town.piles) EXPECT_NE(pile.material, kLogs) << "pile " << id;
    EXPECT_GT(town.sites.rbegin()->second.build_progress, 0);
    EXPECT_FALSE(town.citizens[0].alive);
    bool replaced = false;
    for (const CitizenNotice& n : town.notices.citizens) replaced = replaced || n.kind == 15;
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(town.dead.empty());
}

// Towns run side by side on several threads share nothing: each gives the
// digest the town gives when it runs alone.
TEST(TownRun, TownsOnSeveralThreadsGiveTheKeptDigest) {
    std::array<std::uint64_t, 4> digests{};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < digests.size(); ++t)
        threads.emplace_back([&digests, t] {
            TownKit kit = testkit::fixture_town(50);
            FrameTables tables;
            testkit::run_town_steps(kit, tables, kCheckpoint);
            digests[t] = testkit::town_digest(kit.town(), kit.rng());
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::uint64_t digest : digests) EXPECT_EQ(digest, kDigestAtCheckpoint);
}

// Two runs that part are told apart by the first draw at which they differ.
TEST(TownRun, DrawTraceDiffNamesTheFirstDifferingDraw) {
    TownKit a = testkit::fixture_town(12);
    TownKit b = testkit::fixture_town(12);
    auto trace_a = std::make_shared<core::DrawTrace>();
    auto trace_b = std::make_shared<core::DrawTrace>();
    a.rng().trace.attach(trace_a);
    b.rng().trace.attach(trace_b);
    FrameTables ta;
    FrameTables tb;
    testkit::run_town_steps(a, ta, 300);
    testkit::run_town_steps(b, tb, 300);
    ASSERT_FALSE(trace_a->entries.empty());
    EXPECT_EQ(testkit::first_draw_difference(*trace_a, *trace_b), std::nullopt);

    // One extra draw in the second run shifts everything after it.
    const std::size_t before = trace_b->entries.size();
    (void)core::rand_below(b.rng(), 7);
    testkit::run_town_steps(a, ta, 1);
    testkit::run_town_steps(b, tb, 1);
    const auto diff = testkit::first_draw_difference(*trace_a, *trace_b);
    ASSERT_TRUE(diff.has_value());
    EXPECT_NE(diff->find("draw " + std::to_string(before) + ":"), std::string::npos) << *diff;
    EXPECT_NE(diff->find("Rand(7)"), std::string::npos) << *diff;
}

}  // namespace
}  // namespace hm::game
