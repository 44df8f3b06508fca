// The notification log's tables and alert rule, the statistics snapshot over
// a few inventories, and the stock warnings with their timers.
#include <gtest/gtest.h>

#include "hm/game/people/events/events.hpp"

namespace hm::game {
namespace {

// Covers the two ways the town reports to the player's side: log entries whose look follows from
// their severity and kind, and stock warnings worked out from totals. A snapshot moves the current
// totals into the previous ones and recounts the inventories; the warning step then compares both
// sets and runs the timers down. The timers live in the same table as the totals, so a snapshot
// must leave them alone. The warning tests fill that table by hand and need no snapshot.
TEST(EventLog, ColourIconAndCategoryTables) {
    struct Case {
        std::uint32_t kind;
        std::int32_t severity;
        std::uint32_t color;
        std::int32_t icon;
        std::int32_t category;
    };
    // The colour depends on the severity alone, and any severity outside 1 to 4 tried here gives
    // white. Icon and category depend on the kind alone, with -1 for none; kinds 26 and 28 share
    // one pair and 27 and 29 the other.
    const Case cases[] = {
        {0, 1, 0xFFFFFF00u, 0, -1},   {7, 2, 0xFF8080FFu, 0, -1},   {8, 3, 0xFFFF6060u, -1, -1},
        {10, 4, 0xFFEA7517u, -1, -1}, {11, 0, 0xFFFFFFFFu, 1, -1},  {12, 5, 0xFFFFFFFFu, 2, -1},
        {13, -1, 0xFFFFFFFFu, 5, -1}, {14, 1, 0xFFFFFF00u, 8, -1},  {15, 1, 0xFFFFFF00u, -1, -1},
        {16, 1, 0xFFFFFF00u, -1, -1}, {17, 3, 0xFFFF6060u, 6, -1},  {22, 3, 0xFFFF6060u, 6, -1},
        {23, 3, 0xFFFF6060u, 7, -1},  {24, 3, 0xFFFF6060u, 7, -1},  {25, 4, 0xFFEA7517u, 9, -1},
        {26, 1, 0xFFFFFF00u, 10, 12}, {27, 1, 0xFFFFFF00u, 11, 13}, {28, 1, 0xFFFFFF00u, 10, 12},
        {29, 1, 0xFFFFFF00u, 11, 13}, {30, 1, 0xFFFFFF00u, 4, -1},  {31, 1, 0xFFFFFF00u, 3, -1},
        {32, 1, 0xFFFFFF00u, -1, -1}, {1000, 1, 0xFFFFFF00u, -1, -1},
    };
    for (const Case& c : cases) {
        EventLog log;
        push_town_event(log, c.kind, c.severity, 9, 4, 3, {"a", "b", "c"}, false);
        // An assertion that stops the test, because the next line reads the first entry.
        ASSERT_EQ(log.entries.size(), 1u);
        const TownEvent& e = log.entries[0];
        EXPECT_EQ(e.color, c.color) << c.kind;
        EXPECT_EQ(e.icon, c.icon) << c.kind;
        EXPECT_EQ(e.category, c.category) << c.kind;
        EXPECT_EQ(e.text_index, -1);
        EXPECT_FALSE(e.seen);
        EXPECT_FALSE(e.stored_text);  // the kind's template gives the sentence
        EXPECT_FALSE(e.dated);
        EXPECT_EQ(e.cell, 9);
        EXPECT_EQ(e.month, 4);
        EXPECT_EQ(e.year, 3);
        EXPECT_EQ(e.texts[2], "c");
    }
}

// The last argument allows an alert but does not force one: the kind must also be 11, 12, 30 or
// 31.
TEST(EventLog, OnlyFourKindsRaiseTheAlertAndNothingLowersIt) {
    for (std::uint32_t kind = 0; kind < 34; ++kind) {
        EventLog log;
        push_town_event(log, kind, 3, -1, 0, 0, {}, true);
        const bool alerting = kind == 11 || kind == 12 || kind == 30 || kind == 31;
        EXPECT_EQ(log.alert, alerting) << kind;
        // Kind 31 could raise the alert, but with the flag off it must leave the state as it was,
        // whether raised or not.
        push_town_event(log, 31, 3, -1, 0, 0, {}, false);
        EXPECT_EQ(log.alert, alerting) << kind;
    }
    EventLog log;
    push_town_event(log, 31, 3, -1, 0, 0, {}, true);
    // A kind that raises no alert follows one that does, which shows that the alert is kept and
    // not worked out anew from the latest entry.
    push_town_event(log, 13, 3, -1, 0, 0, {}, true);
    EXPECT_TRUE(log.alert);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].kind, 31);
    EXPECT_EQ(log.entries[1].kind, 13);
}

// Category counts are in pieces, while used capacity is pieces times the material's weight: 3 fish
// add 3 to food but 6 to the general store. The old values written into the table show what is
// replaced and what is kept.
TEST(Statistics, SnapshotAgainstHandCountedStock) {
    // Categories by flag: 0x20 food (5), 0x400 logs (0, special), 0x80 (3),
    // 0x100 (9); 0x40 is fuel, special without a category of its own here.
    const std::vector<RawMaterial> materials{
        {"bread", 0x20, 1, 0}, {"fish", 0x20, 2, 0}, {"logs", 0x400, 3, 0},
        {"stone", 0x80, 1, 0}, {"iron", 0x100, 1, 0},
    };
    const std::vector<Inventory> inventories{
        {{{0, 4, 1}, {2, 2, 0}}, 50, ~0u},   // general 4, special 6: capacity counts for both
        {{{1, 3, 3}}, 30, ~0u},              // general 6 (reserved goods still count)
        {{}, 100, ~0u},                      // empty: adds nothing
        {{{3, 5, 0}, {4, 7, 0}}, 20, ~0u},   // general 12
    };
    StockTable s;
    s.count[5] = 99;
    s.count[7] = 4;
    s.cooldown[2] = 77;
    s.capacity_records[0].cooldown = 55;
    snapshot_town_statistics(s, inventories, materials);
    EXPECT_EQ(s.previous[5], 99);
    EXPECT_EQ(s.previous[7], 4);
    EXPECT_EQ(s.count[5], 7);
    EXPECT_EQ(s.count[0], 2);
    EXPECT_EQ(s.count[3], 5);
    EXPECT_EQ(s.count[9], 7);
    EXPECT_EQ(s.count[7], 0);
    // 4 for bread, 6 for fish and 12 for stone and iron make 22. The capacity is 50 + 30 + 20, as
    // the empty inventory's 100 is left out.
    EXPECT_EQ(s.capacity_records[0].used, 22);
    EXPECT_EQ(s.capacity_records[0].capacity, 100);
    // Two logs of weight 3 make 6. Only the first inventory holds special goods, so only its 50
    // counts here.
    EXPECT_EQ(s.capacity_records[1].used, 6);
    EXPECT_EQ(s.capacity_records[1].capacity, 50);
    EXPECT_EQ(s.cooldown[2], 77);
    EXPECT_EQ(s.capacity_records[0].cooldown, 55);

    // A second snapshot moves the totals into the previous ones.
    snapshot_town_statistics(s, {}, materials);
    // Without inventories the counts must still fall to zero, or stock that is gone would linger
    // in the totals.
    EXPECT_EQ(s.previous[5], 7);
    EXPECT_EQ(s.count[5], 0);
    EXPECT_EQ(s.capacity_records[0].used, 0);
    EXPECT_EQ(s.capacity_records[1].capacity, 0);
}

// A stock warning needs a crossing: the total now lies under a twentieth of the level and the one
// before did not. For food, 249 after 250 warns, but 10 after 249 does not.
TEST(Statistics, WarningsByCase) {
    struct Case {
        const char* name;
        std::size_t category;  // where now/before are written
        std::int32_t now, before;
        std::int32_t now9, before9;
        std::int32_t general_used, general_capacity;
        Micros timer;  // of the category
        std::vector<std::uint32_t> kinds;
    };
    // Categories 3 and 9 are added before the test, so 10 + 9 = 19 after 20 falls below the joined
    // threshold of 20. The storage limit is 19 times the whole twentieth of the capacity: for 39
    // that is 19, and for 19 it is 0, so a single stored unit warns.
    const Case cases[] = {
        // Food's level 5000: threshold 250.
        {"food falls below", 5, 249, 250, 0, 0, 0, 0, 0, {22}},
        {"already below before", 5, 10, 249, 0, 0, 0, 0, 0, {}},
        {"at the threshold", 5, 250, 300, 0, 0, 0, 0, 0, {}},
        {"timer still running", 5, 0, 300, 0, 0, 0, 0, 2, {}},
        {"timer just runs out", 5, 0, 300, 0, 0, 0, 0, 1, {22}},
        // Category 3 counts with 9: levels 200 + 200, threshold 20.
        {"joined below", 3, 10, 10, 9, 10, 0, 0, 0, {20}},
        {"joined held", 3, 10, 10, 10, 10, 0, 0, 0, {}},
        {"joined already low", 3, 10, 9, 9, 10, 0, 0, 0, {}},
        // Category 6 and above never warn.
        {"category 6", 6, 0, 1000, 0, 0, 0, 0, 0, {}},
        // Capacity 39: twentieth 1, more than 19 stored warns.
        {"general 20 of 39", 7, 0, 0, 0, 0, 20, 39, 0, {23}},
        {"general 19 of 39", 7, 0, 0, 0, 0, 19, 39, 0, {}},
        {"capacity below 20", 7, 0, 0, 0, 0, 1, 19, 0, {23}},
        {"nothing stored", 7, 0, 0, 0, 0, 0, 19, 0, {}},
    };
    for (const Case& c : cases) {
        StockTable s;
        // 1000 lies above every threshold used here, which keeps the categories not under test
        // quiet.
        s.count.fill(1000);
        s.previous.fill(1000);
        s.count[c.category] = c.now;
        s.previous[c.category] = c.before;
        // Only the joined rows use the values for category 9; in the others its 1000 stays, and
        // their zeros are ignored.
        if (c.category == 3) {
            s.count[9] = c.now9;
            s.previous[9] = c.before9;
        }
        s.cooldown[c.category] = c.timer;
        s.capacity_records[0] = {c.general_used, c.general_capacity, 0};
        EXPECT_EQ(end_step_events(s, 1), c.kinds) << c.name;
        // Kind 23 keeps its timer in the capacity record, so the category's timer says nothing
        // about it.
        if (!c.kinds.empty() && c.kinds[0] != 23) {
            EXPECT_EQ(s.cooldown[c.category], kStockWarningInterval) << c.name;
        }
    }
}

// Both stores hold 96 of 100, above the limit of 19 * 5 = 95. The other categories were already at
// 0 before, so they cross no threshold and stay silent.
TEST(Statistics, WarningsRepeatOnlyAfterTheirInterval) {
    StockTable s;
    s.previous[0] = 10;  // logs: level 200, threshold 10
    s.capacity_records[1] = {96, 100, 0};
    s.capacity_records[0] = {96, 100, 0};
    s.cooldown[15] = 50;
    EXPECT_EQ(end_step_events(s, 16'667), (std::vector<std::uint32_t>{17, 23, 24}));
    // 50 less 16'667 stops at 0 and does not go negative.
    EXPECT_EQ(s.cooldown[15], 0);  // later categories only run down
    EXPECT_EQ(s.capacity_records[1].cooldown, kStockWarningInterval);
    s.previous[0] = 10;
    // One microsecond short of the interval all three warnings hold back; the next step of 1
    // brings them together again, in the same order.
    EXPECT_EQ(end_step_events(s, kStockWarningInterval - 1), std::vector<std::uint32_t>{});
    EXPECT_EQ(s.cooldown[0], 1);
    EXPECT_EQ(end_step_events(s, 1), (std::vector<std::uint32_t>{17, 23, 24}));
}

}  // namespace
}  // namespace hm::game
