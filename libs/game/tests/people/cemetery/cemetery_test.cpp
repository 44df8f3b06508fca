// Grave layouts by size, gate and yaw; preparing a cemetery on a test town;
// tombstones placed for burials and taken away when their time runs out.
#include <gtest/gtest.h>

#include "hm/game/people/cemetery/cemetery.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Checks graves from layout to expiry: which cells of a rectangle become graves, how preparing a
// cemetery stores and clears them, how queued burials turn into tombstones, and how a tombstone's
// timer ends it. The timer map ties the steps together: placing a tombstone enters its entity
// there, preparing spares a grave whose occupant is listed, and the update erases the entry when
// the time is up. Layout tests call the cell function directly, while the rest run on a small town
// with one 4x4 cemetery. Cells are compared as indices x + z * width, which this helper builds.
std::vector<std::int32_t> xz(std::initializer_list<std::pair<std::int32_t, std::int32_t>> cells, std::int32_t width) {
    std::vector<std::int32_t> out;
    for (const auto& [x, z] : cells) out.push_back(x + z * width);
    return out;
}

// Graves keep off the outer ring of the rectangle and take every second line, so neighbouring
// lines have a free one between them. Yaw 0 and 180 lay rows along x; the other yaws tested lay
// columns along z, and 360 and -180 count among those because the yaw is not normalised first.
TEST(Cemetery, GraveCellsBySizeGateAndYaw) {
    constexpr std::int32_t W = 16;
    struct Case {
        const char* name;
        // The gate is an offset along the grave line. Gate g keeps offsets g + 1 and g + 2 free in
        // every line, so gate 0 on a width of 6 leaves 3 and 4 out of 1 to 4.
        std::int32_t x0, z0, w, d, yaw, gate;
        std::vector<std::int32_t> cells;
    };
    // For 7x5 at corner (1, 1) the inner x offsets 1 to 5 give x 2 to 6, and the z offsets 1 and 3
    // give z 2 and 4. The order of the cells counts too: line by line, each running upwards.
    const Case cases[] = {
        {"4x4 yaw 0: one row", 0, 0, 4, 4, 0, kNoCemeteryGate, xz({{1, 1}, {2, 1}}, W)},
        {"7x5 yaw 0: rows at 1 and 3", 1, 1, 7, 5, 0, kNoCemeteryGate,
         xz({{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}, W)},
        {"6x6 gate 0 keeps offsets 1 and 2", 0, 0, 6, 6, 0, 0, xz({{3, 1}, {4, 1}, {3, 3}, {4, 3}}, W)},
        {"6x4 yaw 180 gate 2", 0, 0, 6, 4, 180, 2, xz({{1, 1}, {2, 1}}, W)},
        {"4x5 yaw 90: one column", 2, 3, 4, 5, 90, kNoCemeteryGate, xz({{3, 4}, {3, 5}, {3, 6}}, W)},
        {"5x4 yaw 270: columns at 1 and 3", 0, 0, 5, 4, 270, kNoCemeteryGate,
         xz({{1, 1}, {1, 2}, {3, 1}, {3, 2}}, W)},
        {"yaw 360 lays columns", 0, 0, 5, 4, 360, kNoCemeteryGate, xz({{1, 1}, {1, 2}, {3, 1}, {3, 2}}, W)},
        {"yaw -180 lays columns", 0, 0, 5, 4, -180, kNoCemeteryGate, xz({{1, 1}, {1, 2}, {3, 1}, {3, 2}}, W)},
        {"5x6 yaw 90 gate 1", 0, 0, 5, 6, 90, 1, xz({{1, 1}, {1, 4}, {3, 1}, {3, 4}}, W)},
        {"too small", 0, 0, 2, 9, 0, kNoCemeteryGate, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cemetery_grave_cells(c.x0, c.z0, c.w, c.d, c.yaw, c.gate, W), c.cells) << c.name;
}

// The kit is declared first because the members below it are initialised through it. The site's
// corner is (3, 5) and its size 4x4, so its graves are (4, 6) and (5, 6).
struct CemeteryTown {
    TownKit kit{16};
    std::uint64_t stone = kit.natural("tombstone");
    std::uint64_t ground = kit.building("cemetery", 4, 4);
    std::uint64_t site_template = 0;
    EntityId cemetery = 0;
    explicit CemeteryTown(float yaw = 0.0f) {
        SiteTemplate t;
        t.entity_template = ground;
        t.tombstone = TombstoneSettings{stone, 2.0f, 1.0f};
        site_template = kit.add_site_template(t);
        cemetery = kit.place_site(site_template, 3, 5);
        // The yaw is written after placing, straight into the entity, since the cemetery code
        // reads it from there when it runs.
        kit.town().placed[cemetery].yaw = yaw;
    }
    Town& town() { return kit.town(); }
};

// The two graves start out occupied, one by an id without a timer and one by an id with a timer.
// Only the first may be cleared; clearing the second would free the ground under a standing
// tombstone.
TEST(Cemetery, PrepareLaysOutOnceAndFreesGravesWithoutTombstones) {
    CemeteryTown t;
    TownMap& map = t.town().town_map;
    const std::int32_t g1 = t.kit.cell(4, 6), g2 = t.kit.cell(5, 6);
    map.occupancy[g1] = {1, 500};                 // something that is no tombstone
    map.occupancy[g2] = {1, 501};
    t.town().cemetery_timers[501] = 10;           // a standing tombstone
    map.cell_types[g1] = 6;
    TownContext ctx = t.kit.context();
    const std::uint64_t stamp = map.next_stamp;
    prepare_cemetery(ctx, t.cemetery);
    EXPECT_EQ(t.town().cemeteries, std::vector<EntityId>{t.cemetery});
    EXPECT_EQ(t.town().sites.at(t.cemetery).graves, (std::vector<std::int32_t>{g1, g2}));
    EXPECT_EQ(map.occupancy[g1].set, 0u);
    EXPECT_EQ(map.cell_types[g1], kKindFlat);
    EXPECT_EQ(map.occupancy[g2].set, 1u);
    // One grave was freed, and the stamp rises by one.
    EXPECT_EQ(map.next_stamp, stamp + 1);
    EXPECT_EQ(map.changed_cells.back(), g1);  // kind 6 was not walkable

    // Again: the layout stays (even when the rectangle changed) and the
    // graves without tombstones are freed again.
    t.town().placed[t.cemetery].w = 8;
    // With a width of 8 a new layout would hold offsets 1 to 6, six graves in place of two, so the
    // unchanged pair below shows that the stored list was reused.
    map.occupancy[g1] = {1, 502};
    prepare_cemetery(ctx, t.cemetery);
    // Each call appends the cemetery without looking for an earlier entry, so the list may hold
    // duplicates.
    EXPECT_EQ(t.town().cemeteries, (std::vector<EntityId>{t.cemetery, t.cemetery}));
    EXPECT_EQ(t.town().sites.at(t.cemetery).graves, (std::vector<std::int32_t>{g1, g2}));
    EXPECT_EQ(map.occupancy[g1].set, 0u);
    EXPECT_EQ(map.occupancy[g2].set, 1u);

    // The site action does the same and passes the state on to the machine's
    // lower layers; the table carries it at code 43.
    SiteActionTable table;
    add_cemetery_site_actions(table);
    ASSERT_EQ(table.at(SiteAction::CemeteryUp), &cemetery_site_action);
    EXPECT_FALSE(table.at(SiteAction::CemeteryUp)(ctx, t.town().jobs, t.cemetery, 43));
    EXPECT_EQ(t.town().cemeteries.size(), 3u);
}

// Only the first part's offset from the site's corner matters here. Offset 0 bars offsets 1 and 2,
// and 3 and 4 remain, which from corner x 3 are the cells at x 6 and 7.
TEST(Cemetery, GateFromTheFirstPart) {
    CemeteryTown t;
    t.town().placed[t.cemetery].w = 6;
    const EntityId gate = t.kit.place(t.stone, 3, 5);  // corner offset 0 along x
    t.town().sites.at(t.cemetery).parts = {gate};
    TownContext ctx = t.kit.context();
    prepare_cemetery(ctx, t.cemetery);
    EXPECT_EQ(t.town().sites.at(t.cemetery).graves, (std::vector<std::int32_t>{t.kit.cell(6, 6), t.kit.cell(7, 6)}));
}

TEST(Cemetery, TombstoneYawFromTheCemetery) {
    struct Case {
        float cemetery;
        float tombstone;
    };
    // The fraction is cut off first, then a negative angle is brought up by full turns: -720.5
    // becomes -720 and then 0, and -90 becomes 270. Angles above 360 stay as they are, so 450 is
    // kept.
    const Case cases[] = {{0.0f, 0.0f}, {-90.0f, 270.0f}, {450.0f, 450.0f}, {-720.5f, 0.0f}, {89.9f, 89.0f}};
    for (const Case& c : cases) {
        CemeteryTown t(c.cemetery);
        const std::int32_t grave = t.kit.cell(4, 6);
        t.town().burials = {{t.cemetery, grave, 7'000'000}};
        TownContext ctx = t.kit.context();
        // An entity's id is its position in the placed list, so the size before the call is the id
        // of the coming tombstone and the key of its timer.
        const std::size_t before = t.town().placed.size();
        place_tombstones(ctx);
        ASSERT_EQ(t.town().placed.size(), before + 1);
        const PlacedEntity& e = t.town().placed.back();
        EXPECT_EQ(e.yaw, c.tombstone) << c.cemetery;
        EXPECT_EQ(e.template_index, t.stone);
        EXPECT_EQ(e.x, 4);
        // The entity's y holds the cell's z.
        EXPECT_EQ(e.y, 6);
        EXPECT_EQ(e.alive, 1);
        EXPECT_EQ(e.position, t.kit.centre_of(4, 6));
        EXPECT_EQ(t.town().cemetery_timers.at(before), 7'000'000);
        EXPECT_TRUE(t.town().burials.empty());
        EXPECT_TRUE(t.town().town_changed);
    }
}

// The whole queue is emptied even when a burial cannot be served. Entity 999 has no site, and the
// second site's template has no tombstone settings, so only the third burial places a stone, with
// its time of 9.
TEST(Cemetery, BurialsOfMissingCemeteriesOrWithoutTombstonesAreDropped) {
    CemeteryTown t;
    SiteTemplate plain;
    plain.entity_template = t.ground;
    const EntityId other = t.kit.place_site(t.kit.add_site_template(plain), 9, 9);
    t.town().burials = {{999, 3, 5}, {other, t.kit.cell(10, 10), 5}, {t.cemetery, t.kit.cell(5, 6), 9}};
    TownContext ctx = t.kit.context();
    const std::size_t before = t.town().placed.size();
    place_tombstones(ctx);
    EXPECT_EQ(t.town().placed.size(), before + 1);
    EXPECT_EQ(t.town().cemetery_timers, (std::map<EntityId, Micros>{{before, 9}}));
    EXPECT_TRUE(t.town().burials.empty());
}

TEST(Cemetery, TombstoneStandsUntilItsTimeRunsOut) {
    CemeteryTown t;
    Town& town = t.town();
    const EntityId stone = t.kit.place(t.stone, 2, 2);
    const std::int32_t cell = t.kit.cell(2, 2);
    town.town_map.occupancy[cell] = {1, stone};
    town.town_map.cell_types[cell] = 6;
    town.cemetery_timers[stone] = 1;
    // No time has passed, so the 1 µs stays on the timer. An id without a timer also gives false,
    // and the result is true only for the call that ends a tombstone.
    EXPECT_FALSE(update_cemetery(town.cemetery_timers, town.placed, town.town_map, stone, 0));
    EXPECT_EQ(town.cemetery_timers.at(stone), 1);
    EXPECT_FALSE(update_cemetery(town.cemetery_timers, town.placed, town.town_map, 12345, 1));
    // Reaching exactly zero is enough. The entity is marked dead but keeps its slot, so the ids of
    // the others stay valid.
    EXPECT_TRUE(update_cemetery(town.cemetery_timers, town.placed, town.town_map, stone, 1));
    EXPECT_FALSE(town.cemetery_timers.contains(stone));
    EXPECT_EQ(town.placed[stone].alive, 0);
    EXPECT_EQ(town.town_map.occupancy[cell].set, 0u);
    EXPECT_EQ(town.town_map.cell_types[cell], kKindFlat);

    // A cell held by something else is left alone.
    const EntityId other = t.kit.place(t.stone, 12, 12);
    town.town_map.occupancy[t.kit.cell(12, 12)] = {1, 77};
    town.cemetery_timers[other] = 5;
    // More time than is left, 9 against 5, ends the stone as well. Its cell is cleared only if the
    // occupant is that stone, and here it is 77.
    EXPECT_TRUE(update_cemetery(town.cemetery_timers, town.placed, town.town_map, other, 9));
    EXPECT_EQ(town.town_map.occupancy[t.kit.cell(12, 12)].set, 1u);
}

}  // namespace
}  // namespace hm::game
