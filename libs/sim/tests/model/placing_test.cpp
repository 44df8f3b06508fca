// Placing new entities: the fence's pieces side by side and around its edge
// building, the cell test of the previews, a fenced area from a package, the
// rules' placement requests and the cleared roads' markers, and the storage
// list's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "hm/core/scheduler.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/sim/model/registry.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim {
namespace {

using game::EntityId;
using testkit::TownKit;

// A kit town moved into a simulation state.
SimState sim_of(TownKit& kit) {
    // The town is moved out of the kit, not copied. A test therefore finishes its buildings,
    // painted cells and raised ground before calling this, and afterwards reads and changes the
    // town only through the returned state.
    SimState sim;
    sim.terrain = kit.heights();
    sim.town = std::move(kit.town());
    return sim;
}

// How often the id is listed in any bucket.
std::size_t listings(const core::Scheduler& s, std::uint64_t id) {
    // The count runs over every bucket and counts repeats within one bucket too, so an entity
    // scheduled twice gives 2. The tests expect exactly 1 for whatever a placement creates.
    std::size_t n = 0;
    for (const auto& list : s.buckets) n += static_cast<std::size_t>(std::count(list.begin(), list.end(), id));
    return n;
}

// The call is checked without any town or map: a side is just two cells, a building rectangle, a
// yaw and the centred flag, and the answer is the ordered list of pieces.
TEST(LayFenceSide, PiecesAlongASide) {
    // Both start and end belong to the side, so (1, 0) to (7, 0) is seven cells and an end before
    // its start is an empty side. In a wanted segment the rectangle is followed by the kind of
    // piece and its yaw; the kinds 1, 3, 4 and 5 match the positions of Post, End, Fence and
    // Feature in the pen's fence_parts below.
    struct Case {
        const char* name;
        std::pair<std::int32_t, std::int32_t> start, end;
        CellArea building;
        std::int32_t yaw;
        bool centred;
        std::vector<FenceSegment> want;
    };
    // This rectangle lies far from every side in the table, so no piece meets it and the side is
    // laid as if it had no building.
    const CellArea none{100, 100, 1, 1};
    // Pieces of two cells are laid from the start while at least one cell is left after them, and
    // the rest are single cells. Eight cells give 1-2, 3-4 and 5-6, then 7 and 8 alone; two cells
    // give two singles. A side of one cell is the exception and gets a two-cell piece reaching
    // past its end. Against a building a pair may end directly, as 1-2 does before column 3, and
    // an odd cell left there gets kind 1, turned by half a circle when it stands before the
    // building: 0 becomes 180 and 90 becomes -90.
    const Case cases[] = {
        {"centred building on the top side", {1, 0}, {7, 0}, {3, 0, 3, 1}, 0, true,
         {{{1, 0, 2, 1}, 4, 0}, {{6, 0, 1, 1}, 1, 0}, {{7, 0, 1, 1}, 3, 0}}},
        {"the side opposite a centred building has the feature", {1, 8}, {7, 8}, {3, 0, 3, 1}, 0, true,
         {{{1, 8, 2, 1}, 4, 0}, {{3, 8, 2, 1}, 5, 0}, {{5, 8, 2, 1}, 4, 0}, {{7, 8, 1, 1}, 3, 0}}},
        {"a piece before the building turns to it", {1, 0}, {9, 0}, {4, 0, 3, 1}, 0, true,
         {{{1, 0, 2, 1}, 4, 0}, {{3, 0, 1, 1}, 1, 180}, {{7, 0, 1, 1}, 1, 0}, {{8, 0, 1, 1}, 3, 0},
          {{9, 0, 1, 1}, 3, 0}}},
        {"eight cells", {1, 0}, {8, 0}, none, 0, false,
         {{{1, 0, 2, 1}, 4, 0}, {{3, 0, 2, 1}, 5, 0}, {{5, 0, 2, 1}, 4, 0}, {{7, 0, 1, 1}, 3, 0},
          {{8, 0, 1, 1}, 3, 0}}},
        {"seven cells", {1, 0}, {7, 0}, none, 0, false,
         {{{1, 0, 2, 1}, 4, 0}, {{3, 0, 2, 1}, 5, 0}, {{5, 0, 2, 1}, 4, 0}, {{7, 0, 1, 1}, 3, 0}}},
        {"two cells", {1, 0}, {2, 0}, none, 0, false, {{{1, 0, 1, 1}, 3, 0}, {{2, 0, 1, 1}, 3, 0}}},
        {"one cell covers the corner after it", {1, 0}, {1, 0}, none, 0, false, {{{1, 0, 2, 1}, 4, 0}}},
        {"no cells", {1, 0}, {0, 0}, none, 0, false, {}},
        {"a column runs in two-row pieces", {0, 1}, {0, 4}, none, 90, false,
         {{{0, 1, 1, 2}, 4, 90}, {{0, 3, 1, 1}, 3, 90}, {{0, 4, 1, 1}, 3, 90}}},
        {"a column turns to its building at -90", {0, 1}, {0, 7}, {0, 4, 1, 2}, 90, false,
         {{{0, 1, 1, 2}, 4, 90}, {{0, 3, 1, 1}, 1, -90}, {{0, 6, 1, 1}, 1, 90}, {{0, 7, 1, 1}, 3, 90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so a missing, extra or reordered piece fails as well as a
        // wrong rectangle or yaw.
        EXPECT_EQ(lay_fence_side(c.start, c.end, c.building, c.yaw, c.centred), c.want);
    }
}

// The area is 9 x 9 cells, both corners included. A centred building starts at (9 - 3) / 2 = 3
// along its side; one in a corner starts at 0 or at 9 - 3 = 6. Sides 1 and 3 run along columns, so
// the 3 x 1 building becomes 1 x 3 there.
TEST(ChooseEdgeBuildingRect, SidesCornersAndLimits) {
    TownKit kit(16);
    SimState sim = sim_of(kit);
    // Side numbers wrap around in both directions from 0 to 3: -1 gives the same result as 3 and
    // -2 the same as 2. The flag also changes the edge: side 0 is row 0 when centred but row 8 in
    // a corner, while the yaw for a side stays the same in both.
    struct Case {
        std::int32_t side;
        bool centred;
        CellArea want;
        std::int32_t yaw;
    };
    // A 3 × 1 building on the area of columns and rows 0 .. 8.
    const Case cases[] = {
        {0, true, {3, 0, 3, 1}, 0},     {1, true, {0, 3, 1, 3}, -90},  {2, true, {3, 8, 3, 1}, 180},
        {3, true, {8, 3, 1, 3}, 90},    {-1, true, {8, 3, 1, 3}, 90},  {0, false, {6, 8, 3, 1}, 0},
        {1, false, {8, 0, 1, 3}, -90},  {2, false, {0, 0, 3, 1}, 180}, {3, false, {0, 6, 1, 3}, 90},
        {-2, false, {0, 0, 3, 1}, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << (c.centred ? " centred" : " in a corner"));
        // The last argument holds the smallest width and height the area may have, followed by the
        // centred flag. With 3 and 3 the 9 x 9 area always passes, so this loop tests only the
        // position and the turn.
        const auto got = choose_edge_building_rect(sim, 0, 0, 8, 8, {3, 1}, c.side, {3, 3, c.centred});
        // The result is optional, so the test stops here on an empty one before reading through
        // it.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->area, c.want);
        EXPECT_EQ(got->yaw, c.yaw);
    }
    // The position is the middle of the rectangle in world units. Columns 3 to 5 have their middle
    // at 4, and the 16-cell map is centred on 7.5, which gives 4 - 7.5 for x and 0 - 7.5 for y.
    const auto top = choose_edge_building_rect(sim, 0, 0, 8, 8, {3, 1}, 0, {3, 3, true});
    EXPECT_EQ(top->position, (game::Vec3{4.0f - 7.5f, -7.5f, 0.0f}));
    // Nine cells are fewer than a minimum of ten, so no rectangle comes back. The two calls try
    // the width and the height apart, so a check of just one of them would be noticed.
    EXPECT_FALSE(choose_edge_building_rect(sim, 0, 0, 8, 8, {3, 1}, 0, {10, 3, true}));
    EXPECT_FALSE(choose_edge_building_rect(sim, 0, 0, 8, 8, {3, 1}, 0, {3, 10, true}));
}

// Each case spoils one condition of a cell that is otherwise free and flat, so a wrong answer
// points to a single check.
TEST(PlacementCellTest, WhatACreationMayUse) {
    TownKit kit(16);
    const std::uint64_t hut = kit.building("Template/Hut.rsc", 1, 1);
    const std::uint64_t grass = kit.building("Template/Grass.rsc", 1, 1);
    kit.place(hut, 4, 4);
    kit.place(grass, 5, 4);
    kit.paint(6, 4, 6, 4, game::kKindShallow);
    // Heights belong to the corners of cells, so four points must be raised to lift one cell
    // evenly. The pair of heights brackets the limit: 100 is still accepted and 100.5 is not.
    kit.raise(7, 4, 8, 5, 100.5f);   // the four corners of cell (7, 4)
    kit.raise(10, 4, 11, 5, 100.0f); // and of cell (10, 4)
    SimState sim = sim_of(kit);
    // The floor counts are sized to one entry per cell, 16 x 16, before one is written. Cells are
    // numbered column + row x 16, so the entry for (9, 4) is 73.
    sim.town->town_map.floors.floor_counts.assign(16 * 16, 0);
    sim.town->town_map.floors.floor_counts[9 + 4 * 16] = 1;
    // The mask has one bit per kind of ground, and only the flat bit is set, so the shallow cell
    // (6, 4) fails although nothing stands on it.
    const std::uint32_t flat = 1u << game::kKindFlat;
    struct Case {
        const char* name;
        std::int32_t column, row;
        std::optional<std::uint64_t> fill;
        bool want;
    };
    // Being held is not a refusal in itself: the grass cell passes when grass is the fill template
    // and fails without one, while the hut fails even with a fill because its template is another.
    // Rows and columns run from 0 to 15, so row 16 is the first one off the map.
    const Case cases[] = {
        {"free flat ground", 3, 4, std::nullopt, true},
        {"left of the map", -1, 4, std::nullopt, false},
        {"below the map", 3, 16, std::nullopt, false},
        {"held by a building", 4, 4, grass, false},
        {"held by the fill template", 5, 4, grass, true},
        {"held, no fill", 5, 4, std::nullopt, false},
        {"a kind outside the mask", 6, 4, std::nullopt, false},
        {"ground at 100.5", 7, 4, std::nullopt, false},
        {"ground at 100", 10, 4, std::nullopt, true},
        {"a floor over the cell", 9, 4, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placement_cell_test(sim, flat, c.fill, c.column, c.row), c.want);
    }
}

// A pen of a package: a fenced area whose gate (3 × 1) stands in the middle
// of a side, its five kinds of fence pieces, and grass that it may be built
// over.
struct Pen {
    // The kit is only needed while the constructor runs. After that its town lives in sim, and the
    // tests work on sim and index.
    TownKit kit{16};
    SimState sim;
    formats::ResourceIndex index;
    std::uint64_t grass = 0;
    std::vector<EntityId> grass_at;

    Pen() {
        testkit::ResourceSet set;
        // Every part needs a template of its own, since each fence piece becomes a placed entity
        // whose key the test reads back.
        const std::vector<std::string> names{"Gate", "Post", "Corner", "End", "Fence", "Feature", "Grass"};
        for (const std::string& n : names) testkit::put_template(set, "Template/" + n + ".rsc", 2, {});
        testkit::put_template(set, "Template/Pen.rsc", 2, {});
        formats::CreateFencedDescription fenced;
        // The ground must be flat, and the limits count cells with both corners included: each
        // side may be 3 to 12 cells long.
        fenced.cell_mask = 1u << game::kKindFlat;
        // The order matters: the first entry is the gate, and the others are picked by the kind
        // number of a laid segment, so swapping two of them would swap pieces in the finished
        // fence.
        fenced.fence_parts = {"Template/Gate.rsc", "Template/Post.rsc", "Template/Corner.rsc",
                              "Template/End.rsc",  "Template/Fence.rsc", "Template/Feature.rsc"};
        fenced.max_width = 12;
        fenced.max_height = 12;
        fenced.min_width = 3;
        fenced.min_height = 3;
        fenced.centred = true;
        // Cells held by grass count as free for the pen, which is why it can be laid over the
        // entity at (5, 5).
        fenced.replaces = "Template/Grass.rsc";
        // Descriptions are stored under a backslash key with a suffix, while the tests ask for the
        // pen by a path with a forward slash; the lookup has to bring the two together.
        set.put("Template\\Pen.rsc:createfenced", testkit::make_description(fenced));
        // The gate's size comes from its own description, not from the pen's. It is the 3 x 1
        // building that is fitted into the middle of a side.
        formats::CreatePlacedDescription gate;
        gate.width = 3;
        gate.height = 1;
        set.put("Template\\Gate.rsc:createplaced", testkit::make_description(gate));
        index = set.mount();
        grass = kit.intern(index, "Template/Grass.rsc");
        // Grass of two cells inside the pen's area, one cell outside it.
        grass_at = {kit.place(grass, 5, 5, 2, 1), kit.place(grass, 14, 14)};
        // This comes last because it moves the town away, with the grass already placed in it.
        sim = sim_of(kit);
    }
    std::string key_of(EntityId e) const {
        // An entity id is an index into placed, and the entity in turn holds an index into
        // templates, where the key is kept.
        return sim.town->templates[sim.town->placed[e].template_index].key;
    }
};

TEST(PlaceCreatedEntity, AFencedAreaWithItsGateAndPieces) {
    Pen pen;
    // Entities are appended, so the old size is the id the area will get, and every id after it
    // belongs to a piece.
    const std::size_t before = pen.sim.town->placed.size();
    // The corners are passed with the larger one first. The result must still start at (2, 2) and
    // be 10 - 2 + 1 = 9 cells each way.
    const auto [placed, main] = place_created_entity(pen.sim, pen.index, "Template/Pen.rsc", {10, 10}, {2, 2}, 0);
    ASSERT_TRUE(placed);
    const game::Town& town = *pen.sim.town;
    EXPECT_EQ(main, before);
    const game::PlacedEntity& area = town.placed[main];
    EXPECT_EQ(pen.key_of(main), "Template\\Pen.rsc:resource");
    EXPECT_EQ((CellArea{area.x, area.y, area.w, area.h}), (CellArea{2, 2, 9, 9}));
    EXPECT_EQ(area.yaw, 0.0f);

    // (template, rectangle, yaw) of every piece, in the order they were laid.
    struct Piece {
        std::string name;
        CellArea area;
        float yaw;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    for (std::size_t e = main + 1; e < town.placed.size(); ++e) {
        const game::PlacedEntity& p = town.placed[e];
        std::string key = pen.key_of(e);
        // The prefix up to and including the backslash is 9 characters long, so the key of the
        // gate, with .rsc found at 13, leaves the 4 characters of Gate.
        key = key.substr(9, key.find(".rsc") - 9);
        pieces.push_back({key, {p.x, p.y, p.w, p.h}, p.yaw});
        EXPECT_EQ(listings(pen.sim.scheduler, e), 1u) << e;
    }
    // The gate comes first, at column 2 + (9 - 3) / 2 = 5, then the four corners, then the sides
    // without their corner cells: top, bottom, left, right. The top runs over columns 3 to 9: a
    // fence on 3-4, the gate's 5-7 skipped, a post on 8 and an end on 9. The other sides have no
    // gate and get a feature as their second piece.
    const std::vector<Piece> want{
        {"Gate", {5, 2, 3, 1}, 0},        {"Corner", {2, 2, 1, 1}, 90},    {"Corner", {2, 10, 1, 1}, 0},
        {"Corner", {10, 10, 1, 1}, 270},  {"Corner", {10, 2, 1, 1}, 180},  {"Fence", {3, 2, 2, 1}, 0},
        {"Post", {8, 2, 1, 1}, 0},        {"End", {9, 2, 1, 1}, 0},        {"Fence", {3, 10, 2, 1}, 0},
        {"Feature", {5, 10, 2, 1}, 0},    {"Fence", {7, 10, 2, 1}, 0},     {"End", {9, 10, 1, 1}, 0},
        {"Fence", {2, 3, 1, 2}, 90},      {"Feature", {2, 5, 1, 2}, 90},   {"Fence", {2, 7, 1, 2}, 90},
        {"End", {2, 9, 1, 1}, 90},        {"Fence", {10, 3, 1, 2}, 90},    {"Feature", {10, 5, 1, 2}, 90},
        {"Fence", {10, 7, 1, 2}, 90},     {"End", {10, 9, 1, 1}, 90},
    };
    EXPECT_EQ(pieces, want);
    // All 81 cells belong to the area itself, including those under the gate, the pieces and the
    // former grass. The pieces are found through the list of entities, not through the map.
    for (std::int32_t y = 2; y <= 10; ++y)
        for (std::int32_t x = 2; x <= 10; ++x)
            EXPECT_EQ(town.town_map.occupancy[static_cast<std::size_t>(x + y * 16)], (game::CellEntity{1, main}));
    EXPECT_EQ(listings(pen.sim.scheduler, main), 1u);
    // The grass under the area, on two of its cells, is set up again once;
    // the grass outside is not.
    EXPECT_EQ(town.changes.reinit_sites, (std::vector<EntityId>{pen.grass_at[0]}));
}

// An area whose template has a site: the site lists the pieces and keeps the
// fence's length, 2 × w + 2 × h − 4 cells, as its stage count (which also
// marks it as made of parts when the town is saved).
TEST(PlaceCreatedEntity, TheAreasSiteKnowsItsPiecesAndFenceLength) {
    struct Case {
        std::pair<std::int32_t, std::int32_t> a, b;
        std::int32_t fence;
    };
    // The first pair is 9 x 9 cells and gives 18 + 18 - 4 = 32; the second is 3 x 4 and gives 6 +
    // 8 - 4 = 10. The 4 is taken off because each corner would otherwise count for two sides.
    for (const Case& c : {Case{{10, 10}, {2, 2}, 32}, Case{{2, 2}, {4, 5}, 10}}) {
        SCOPED_TRACE(c.fence);
        Pen pen;
        game::Town& town = *pen.sim.town;
        // The pen's template is brought into the town ahead of the placement, because the site
        // template has to carry its index and its key.
        const auto pen_template = template_index(pen.index, "Template/Pen.rsc", town.templates);
        ASSERT_TRUE(pen_template);
        game::SiteTemplate area_site;
        area_site.key = town.templates[*pen_template].key;
        area_site.entity_template = *pen_template;
        // The site template must be in the town before the area is placed; the placement then
        // finds it and gives the area a site.
        town.site_templates.push_back(area_site);
        const auto [placed, main] = place_created_entity(pen.sim, pen.index, "Template/Pen.rsc", c.a, c.b, 0);
        ASSERT_TRUE(placed);
        const auto site = town.sites.find(main);
        ASSERT_NE(site, town.sites.end());
        // The pieces have consecutive ids, from the one after the area up to the last entity, so
        // the expected list is a plain run of numbers in laying order.
        std::vector<EntityId> parts(town.placed.size() - main - 1);
        std::iota(parts.begin(), parts.end(), main + 1);
        EXPECT_EQ(site->second.parts, parts);
        EXPECT_EQ(site->second.stages, c.fence);
    }
}

TEST(PlaceCreatedEntity, RefusalsChangeNothing) {
    // Most cases use the pen and go wrong in their corners; the last two have good corners and a
    // template that cannot be laid as a fenced area.
    struct Case {
        const char* name;
        std::pair<std::int32_t, std::int32_t> a, b;
        std::string path = "Template/Pen.rsc";
    };
    // Columns 2 to 3 are 2 cells, below the minimum of 3, and 0 to 12 are 13, above the maximum of
    // 12. The INT32_MIN to INT32_MAX case has a width that does not fit into 32 bits, so it must
    // be refused without relying on that difference.
    const Case cases[] = {
        {"too narrow", {2, 2}, {3, 10}},
        {"too wide", {0, 0}, {12, 3}},
        {"a corner outside the map", {-3, 2}, {2, 6}},
        {"a corner far outside the map", {INT32_MIN, 2}, {INT32_MAX, 6}},
        {"a cell held by a building", {11, 11}, {15, 15}},
        {"no fenced description", {2, 2}, {10, 10}, "Template/Grass.rsc"},
        {"no template", {2, 2}, {10, 10}, "Template/Nothing.rsc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pen pen;
        game::EntityTemplate hut_template;
        hut_template.key = "Template\\Hut.rsc:resource";
        pen.sim.town->templates.push_back(hut_template);
        // The hut starts as a copy of the outer grass, then gets the template just added and the
        // map cell (13, 13). That cell lies inside the area from (11, 11) to (15, 15), and since
        // its holder is not grass it blocks the pen, while the grass at (14, 14) alone would not.
        const EntityId hut = append_placed_entity(pen.sim, pen.sim.town->placed[pen.grass_at[1]]);
        pen.sim.town->placed[hut].template_index = pen.sim.town->templates.size() - 1;
        pen.sim.town->town_map.occupancy[13 + 13 * 16] = {1, hut};
        // The copies are taken after the hut is set up, so any difference found later comes from
        // the refused call. Together they would show a half-built fence: entities, map cells,
        // pending changes or scheduler entries left behind.
        const std::vector<game::PlacedEntity> placed = pen.sim.town->placed;
        const game::TownMap map = pen.sim.town->town_map;
        const game::PendingChanges changes = pen.sim.town->changes;
        const core::Scheduler scheduler = pen.sim.scheduler;
        EXPECT_FALSE(place_created_entity(pen.sim, pen.index, c.path, c.a, c.b, 0).first);
        EXPECT_EQ(pen.sim.town->placed, placed);
        EXPECT_EQ(pen.sim.town->town_map, map);
        EXPECT_EQ(pen.sim.town->changes, changes);
        EXPECT_EQ(pen.sim.scheduler, scheduler);
    }
}

TEST(PlaceEntityInRect, OnTheMapOnly) {
    Pen pen;
    const std::size_t before = pen.sim.town->placed.size();
    // Columns 14 to 16 run one past the last column, 15. The following calls try an empty width, a
    // right edge beyond the 32-bit range and a template that does not exist.
    EXPECT_FALSE(place_entity_in_rect(pen.sim, pen.index, "Template/Pen.rsc", {14, 0, 3, 1}));
    EXPECT_FALSE(place_entity_in_rect(pen.sim, pen.index, "Template/Pen.rsc", {0, 0, 0, 1}));
    EXPECT_FALSE(place_entity_in_rect(pen.sim, pen.index, "Template/Pen.rsc", {INT32_MAX, 0, INT32_MAX, 1}));
    EXPECT_FALSE(place_entity_in_rect(pen.sim, pen.index, "Template/Nothing.rsc", {0, 0, 2, 2}));
    ASSERT_EQ(pen.sim.town->placed.size(), before);
    ASSERT_TRUE(place_entity_in_rect(pen.sim, pen.index, "Template/Pen.rsc", {0, 0, 3, 2}));
    const game::PlacedEntity& p = pen.sim.town->placed.back();
    // Columns 0 to 2 have their middle at 1 and rows 0 to 1 at 0.5, so an even number of cells
    // puts the centre on a cell border.
    EXPECT_EQ(p.position, (game::Vec3{1.0f - 7.5f, 0.5f - 7.5f, 0.0f}));
    // Cell (2, 1) is the far corner of the 3 x 2 rectangle, so the map was filled over its whole
    // extent.
    EXPECT_EQ(pen.sim.town->town_map.occupancy[2 + 1 * 16], (game::CellEntity{1, before}));
    EXPECT_EQ(listings(pen.sim.scheduler, before), 1u);
}

// A kit town with a home (its site template keyed by the home's key), a
// shed without a site, and the home's ground.
struct Requests {
    TownKit kit{16};
    // The members are initialised in the order they are declared: the kit first, then the home,
    // whose site template the next line reads to get the entity template. Moving home_template
    // above home would read an unset index.
    std::uint64_t home = kit.residence("Template/Home.rsc", 2, 2);
    std::uint64_t home_template = kit.town().site_templates.at(home).entity_template;
    std::uint64_t shed = kit.building("Template/Shed.rsc", 2, 1, "#_\n");
    SimState sim;
    Requests() {
        kit.town().site_templates[home].key = "Template/Home.rsc";
        kit.town().templates[shed].map->suppressing = false;
        kit.town().templates[shed].map->cell_kind = game::kKindSteep;
        // The 3 is the model index that CarryOutPlacement expects on the placed shed.
        kit.town().templates[shed].model = game::ModelPart{{}, 0, 3, false};
        sim = sim_of(kit);
    }
    game::SpawnRequest request(std::uint64_t t, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                               std::int32_t rotation = 0) {
        // The rectangle is stored as two corners with the second one exclusive, so x = 3 and w = 2
        // become 3 and 5. The fixed 1 is the variant that the tests read back from the entity.
        return {t, {x, y, x + w, y + h}, rotation, 1, {0.5f, 0.5f, 0.0f}};
    }
};

TEST(CarryOutPlacement, SitesModelsGroundAndTheMap) {
    Requests r;
    game::Town& town = *r.sim.town;
    // The requests name templates by their index in the town, so an empty resource index is
    // enough.
    const formats::ResourceIndex none;

    const auto home = carry_out_placement(r.sim, none, r.request(r.home_template, 3, 3, 2, 2, 90));
    ASSERT_TRUE(home);
    const game::PlacedEntity& h = town.placed[*home];
    EXPECT_EQ((CellArea{h.x, h.y, h.w, h.h}), (CellArea{3, 3, 2, 2}));
    EXPECT_EQ(h.yaw, 90.0f);
    EXPECT_EQ(h.variant, 1u);
    EXPECT_EQ(h.model, game::kNoIndex);  // a site shows its own model
    EXPECT_TRUE(town.sites.contains(*home));
    EXPECT_EQ(town.town_map.occupancy[3 + 3 * 16], (game::CellEntity{1, *home}));
    EXPECT_EQ(town.town_map.ground_cells[3 + 3 * 16].set, 0u);
    EXPECT_EQ(listings(r.sim.scheduler, *home), 1u);
    EXPECT_TRUE(town.entities_changed);

    // Without a site the entity has to show a model of its own, and its ground cell is written,
    // the opposite of the home on both counts.
    const auto shed = carry_out_placement(r.sim, none, r.request(r.shed, 8, 8, 2, 1));
    ASSERT_TRUE(shed);
    EXPECT_FALSE(town.sites.contains(*shed));
    EXPECT_EQ(town.placed[*shed].model, 3u);
    EXPECT_EQ(town.town_map.ground_cells[8 + 8 * 16], (game::CellEntity{1, *shed}));

    testkit::LogCapture log("hollenmark_sim::town::placing");
    const std::size_t count = town.placed.size();
    // At column 15 a width of 2 ends at 17 on a 16-cell map, and row -1 starts before it. The
    // third request spans the full 32-bit range, so its width cannot be formed in 32 bits. None
    // may append an entity.
    EXPECT_FALSE(carry_out_placement(r.sim, none, r.request(r.shed, 15, 8, 2, 1)));
    EXPECT_FALSE(carry_out_placement(r.sim, none, r.request(r.shed, 8, -1, 2, 1)));
    EXPECT_FALSE(carry_out_placement(r.sim, none, {r.shed, {INT32_MIN, 0, INT32_MAX, 1}, 0, 0, {}}));
    EXPECT_EQ(town.placed.size(), count);
    EXPECT_NE(log.text().find("warning Template/Shed.rsc: placement at (15, 8) size 2 x 1 is not on the map; dropped"),
              std::string::npos)
        << log.text();
}

TEST(CreateCellEntity, MarkersOfClearedRoads) {
    Requests r;
    game::Town& town = *r.sim.town;
    const formats::ResourceIndex none;
    testkit::LogCapture log("hollenmark_sim::town::placing");
    // Cell (6, 2) stands higher than a ray from 100 can see.
    r.sim.terrain->heights[6 + 2 * 17] = r.sim.terrain->heights[7 + 2 * 17] = 30'000;
    r.sim.terrain->heights[6 + 3 * 17] = r.sim.terrain->heights[7 + 3 * 17] = 30'000;
    // Each entry is a cell number and a template index. Of the six, three become entities: two on
    // cell (2, 2) and one on (6, 2). The shed has no site, 999 is no template, and cell 16 x 16 =
    // 256 is one past the last, 255.
    town.changes.cleared_roads = {{2 + 2 * 16, r.home_template}, {2 + 2 * 16, r.home_template},
                                  {6 + 2 * 16, r.home_template}, {4 + 4 * 16, r.shed},
                                  {5 + 5 * 16, 999},             {16 * 16, r.home_template}};
    const std::size_t first = town.placed.size();
    create_cleared_road_markers(r.sim, none);
    // The whole list is emptied, including the entries that were dropped, so they are not tried
    // again on a later call.
    EXPECT_TRUE(town.changes.cleared_roads.empty());
    ASSERT_EQ(town.placed.size(), first + 3);
    for (std::size_t e = first; e < first + 3; ++e) {
        const game::PlacedEntity& p = town.placed[e];
        // The home was made as 2 x 2 cells, but a marker covers just the one cell of its road.
        EXPECT_EQ(p.w * p.h, 1);
        EXPECT_TRUE(town.sites.contains(e));
        EXPECT_EQ(listings(r.sim.scheduler, e), 1u);
    }
    // Two markers on one cell: the second holds it.
    EXPECT_EQ(town.town_map.occupancy[2 + 2 * 16], (game::CellEntity{1, first + 1}));
    EXPECT_EQ(town.placed[first].position, (game::Vec3{2.0f - 7.5f, 2.0f - 7.5f, 0.0f}));
    EXPECT_EQ(town.placed[first + 2].position.z, 0.0f);  // the ray missed
    EXPECT_EQ(town.town_map.occupancy[4 + 4 * 16].set, 0u);  // the shed makes no site
    EXPECT_NE(log.text().find("road marker template 999 is not a template of the town; dropped"), std::string::npos);
    EXPECT_NE(log.text().find("road marker cell 256 is not on the map; dropped"), std::string::npos);
}

TEST(SyncStorageList, EventsInOrder) {
    TownKit kit(16);
    const std::uint64_t store = kit.storehouse("Template/Store.rsc", 2, 2);
    const EntityId a = kit.place_site(store, 1, 1);
    const EntityId b = kit.place_site(store, 4, 1);
    const EntityId bare = kit.place(kit.building("Template/Bare.rsc", 1, 1), 8, 8);
    game::Town& town = kit.town();
    // Starting from an empty list means that whatever is found later was put there by the events.
    town.storages.clear();
    // True adds the entity and false removes it. The second event for a adds nothing, bare has no
    // site and is passed over, and removing 77, which is not listed, has no effect, so a and b are
    // left in that order.
    town.storage_events = {{a, true}, {b, true}, {a, true}, {bare, true}, {77, false}};
    sync_storage_list(town);
    EXPECT_TRUE(town.storage_events.empty());
    ASSERT_EQ(town.storages.size(), 2u);
    EXPECT_EQ(town.storages[0].placed, a);
    EXPECT_EQ(town.storages[0].inventory, town.sites.at(a).inventory);
    EXPECT_EQ(town.storages[1].placed, b);
    // Removing the first entry moves b up to index 0; the order of the remaining storages is kept.
    town.storage_events = {{a, false}};
    sync_storage_list(town);
    ASSERT_EQ(town.storages.size(), 1u);
    EXPECT_EQ(town.storages[0].placed, b);
    const std::vector<game::Inventory> items = collect_entity_item_lists(town.storages, town);
    EXPECT_EQ(items, (std::vector<game::Inventory>{town.inventories[town.sites.at(b).inventory]}));
}

TEST(CollectEntityItemLists, AKeptListIsRefilledAsANewOne) {
    TownKit kit(16);
    const std::uint64_t store = kit.storehouse("Template/Store.rsc", 2, 2);
    const std::uint64_t wood = kit.add_material("wood");
    const std::uint64_t stone = kit.add_material("stone");
    const EntityId a = kit.place_site(store, 1, 1);
    const EntityId b = kit.place_site(store, 4, 1);
    game::Town& town = kit.town();
    town.storages.clear();
    town.storage_events = {{a, true}, {b, true}};
    sync_storage_list(town);
    kit.stock(town.sites.at(a).inventory, wood, 5);
    kit.stock(town.sites.at(a).inventory, stone, 2);
    kit.stock(town.sites.at(b).inventory, stone, 7);
    // A kept list longer than the storages, holding other goods.
    std::vector<game::Inventory> kept(3);
    // The old items and the capacity are leftovers that must not survive: the refilled list has to
    // equal a newly made one, which also means shrinking from 3 entries to 2.
    for (game::Inventory& i : kept) i.items.resize(4);
    kept[2].capacity = 9;
    collect_entity_item_lists(town.storages, town, kept);
    EXPECT_EQ(kept, collect_entity_item_lists(town.storages, town));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1], town.inventories[town.sites.at(b).inventory]);
    // Goods taken and a storage gone: the next step's list again.
    town.inventories[town.sites.at(a).inventory].items.clear();
    // Now the list shrinks to one entry, and that entry must end up without items although it held
    // wood and stone from the previous fill.
    town.storage_events = {{b, false}};
    sync_storage_list(town);
    collect_entity_item_lists(town.storages, town, kept);
    EXPECT_EQ(kept, (std::vector<game::Inventory>{town.inventories[town.sites.at(a).inventory]}));
}

TEST(CountWorkersByProfession, GrownWorkersAndPlaces) {
    {
        // A town without professions still yields one entry in each list, so the single citizen is
        // counted there with no places beside it.
        TownKit none(16);
        none.add_citizen(1, 1);
        EXPECT_EQ(count_workers_by_profession(none.town()), (ProfessionCounts{{1}, {0}}));
    }
    TownKit kit(16);
    const std::uint64_t smith = kit.add_profession("fx:smith");
    const std::uint64_t miner = kit.add_profession("fx:miner");
    game::Town& town = kit.town();
    // The age limit itself counts as grown: of the smiths aged 30, 16 and 15 the first two are
    // workers.
    town.rules.floats[game::RuleKey::AdultAge] = 16.0f;
    kit.add_citizen(1, 1, {.age = 30.0f, .profession = smith});
    kit.add_citizen(1, 1, {.age = 16.0f, .profession = smith});
    kit.add_citizen(1, 1, {.age = 15.0f, .profession = smith});  // a child
    const game::CitizenIndex pupil = kit.add_citizen(1, 1, {.age = 20.0f, .profession = miner});
    // A citizen at school is left out in spite of the right age and profession. With the dead one
    // skipped as well, one of the three miners remains.
    town.citizens[pupil].school_copy = 7;
    const game::CitizenIndex gone = kit.add_citizen(1, 1, {.age = 20.0f, .profession = miner});
    town.citizens[gone].alive = false;
    kit.add_citizen(1, 1, {.age = 20.0f, .profession = 9});  // no such profession
    kit.add_citizen(1, 1, {.age = 20.0f, .profession = miner});
    // The smiths' 5 places are the limit 3 of workplace 40 plus the default 2 of workplace 41,
    // whose own limit is 0. Workplace 42 is disabled, so its default of 4 adds nothing.
    town.professions.workplaces[40] = {.profession = smith, .limit = 3, .default_limit = 5};
    town.professions.workplaces[41] = {.profession = smith, .limit = 0, .default_limit = 2};
    town.professions.workplaces[42] = {.profession = miner, .default_limit = 4, .enabled = false};
    // The places are the sum of the limits: a negative limit (from a save)
    // takes places off the others, and a sum below 0 shows as none.
    const std::uint64_t keeper = kit.add_profession("fx:keeper");
    const std::uint64_t digger = kit.add_profession("fx:digger");
    town.professions.workplaces[43] = {.profession = keeper, .limit = 5};
    town.professions.workplaces[44] = {.profession = keeper, .limit = -2};
    town.professions.workplaces[45] = {.profession = digger, .limit = -3};
    // The smiths also list workplace 99, which does not exist and is skipped. The keepers get 5 -
    // 2 = 3 places, and the diggers' -3 is shown as 0.
    town.professions.profession_workplaces = {{smith, {40, 41, 99}}, {miner, {42}}, {keeper, {43, 44}}, {digger, {45}}};
    EXPECT_EQ(count_workers_by_profession(town), (ProfessionCounts{{2, 1, 0, 0}, {5, 0, 3, 0}}));
}

}  // namespace
}  // namespace hm::sim
