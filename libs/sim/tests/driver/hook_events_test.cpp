/*
 * Posts one hook event for each test level into a single log, then checks entry by entry that the
 * level decides severity and colour, while kind, icon, date, cell and category come out the same
 * throughout.
 */
#include <gtest/gtest.h>

#include "hm/sim/driver/hook_events.hpp"

namespace hm::sim {
namespace {

TEST(PostHookEvent, LevelsBecomeSeveritiesAndColours) {
    struct Case {
        std::int32_t level;
        std::int32_t severity;
        std::uint32_t color;
    };
    // Severity is the level clamped to 0 through 4: -3 and INT32_MIN both give 0, and 7 gives 4
    // with the colour of level 4.
    const Case cases[] = {
        {-3, 0, 0xFFFFFFFFu}, {0, 0, 0xFFFFFFFFu}, {1, 1, 0xFFFFFF00u}, {2, 2, 0xFF8080FFu},
        {3, 3, 0xFFFF6060u},  {4, 4, 0xFFEA7517u}, {7, 4, 0xFFEA7517u}, {INT32_MIN, 0, 0xFFFFFFFFu},
    };
    core::Mt19937 rng = core::rand_seed(1);
    game::EventLog log;
    HookTownView view{.time_in_year = 0, .year_length = 3'600'000'000, .year = 2, .stock = {}, .rng = rng, .log = log,
                      .month = 7, .citizens = 0};
    for (const Case& c : cases) post_hook_event(view, c.level, "level " + std::to_string(c.level));
    ASSERT_EQ(log.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].level);
        const game::TownEvent& e = log.entries[i];
        EXPECT_EQ(e.severity, cases[i].severity);
        EXPECT_EQ(e.color, cases[i].color);
        EXPECT_EQ(e.kind, 25);
        EXPECT_EQ(*e.stored_text, "level " + std::to_string(cases[i].level));
        EXPECT_TRUE(e.dated);
        EXPECT_EQ(e.month, 7);
        EXPECT_EQ(e.year, 2);
        EXPECT_EQ(e.cell, -1);
        EXPECT_EQ(e.icon, 9);
        EXPECT_EQ(e.category, -1);
    }
    // Not even the entries of severity 4 raise the log's alert.
    EXPECT_FALSE(log.alert);
}

}  // namespace
}  // namespace hm::sim
