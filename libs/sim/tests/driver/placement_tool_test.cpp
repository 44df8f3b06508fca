// The placement tool at work: the footprint under the pointer at each turn,
// the cell test, colours, the scripts' search, the Place payload and preview,
// and what a Place appends to the town.
#include <gtest/gtest.h>

#include "hm/core/scheduler.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim::placement_tool_test {
namespace {

// Cell types serve as bit positions in a mask: 1u << kFlat accepts flat cells and refuses rock.
constexpr std::uint8_t kFlat = 2;
constexpr std::uint8_t kRock = 12;

// A map and the simulation it is handed to. map() and heights() dereference what ready() fills in,
// so neither may be called before it.
struct World {
    testkit::TownKit kit;
    SimState sim;
    explicit World(std::int32_t width = 16) : kit(width) {}
    // Moves the kit's town into the simulation; call after setting it up.
    SimState& ready() {
        // The town is moved, not copied: from here on a test has to change the map through map()
        // or sim.town, since edits to kit.town() no longer reach the simulation.
        sim.town = std::move(kit.town());
        sim.terrain = kit.heights();
        return sim;
    }
    game::TownMap& map() { return sim.town->town_map; }
    const terrain::HeightField& heights() { return *sim.terrain; }
};

// Builds a tool that accepts flat ground only. A footprint is one text row per line, 'x' for a
// solid cell and '.' for a free one; left empty, it becomes a solid block, so tool_of(3, 2) gets
// "xxx\nxxx\n".
PlacementTool tool_of(std::int32_t width, std::int32_t height, std::string footprint = {}) {
    PlacementTool t;
    t.rules.mask = 1u << kFlat;
    t.rules.width = width;
    t.rules.height = height;
    if (footprint.empty())
        for (std::int32_t r = 0; r < height; ++r) footprint += std::string(static_cast<std::size_t>(width), 'x') + '\n';
    t.rules.footprint = std::move(footprint);
    // This is the one variant, index 0. The preview test relies on variant 1 having no entry here.
    t.models.variants.push_back({std::nullopt, {std::string("Models/Hall.gm")}});
    return t;
}

// Rectangles include both corners. Each lower edge is the pointer's cell minus (extent - 1) / 2 in
// whole numbers: extent 3 gives 10 - 1 = 9, extent 2 gives 10 - 0 = 10, extent 4 gives 10 - 1 = 9.
// A turn of -1 acts like 3, and 5 like 1.
TEST(PlacementTool, ExtentsAndRectanglesFollowTheTurns) {
    struct Case {
        std::int32_t width, height, r;
        game::Rect rect;
    };
    // Pointer at (10, 10): the centre of an odd extent, the cell below the
    // centre line of an even one; turns 1 and 3 swap the extents, and turns
    // count modulo 4.
    const std::vector<Case> cases = {
        {3, 2, 0, {9, 10, 11, 11}}, {3, 2, 1, {10, 9, 11, 11}}, {3, 2, 2, {9, 10, 11, 11}},
        {3, 2, 3, {10, 9, 11, 11}}, {3, 2, -1, {10, 9, 11, 11}}, {3, 2, 5, {10, 9, 11, 11}},
        {4, 4, 0, {9, 9, 12, 12}},  {1, 1, 0, {10, 10, 10, 10}}, {1, 4, 1, {9, 10, 12, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " r=" << c.r);
        World w;
        w.ready();
        PlacementTool tool = tool_of(c.width, c.height);
        placement_tool_at_cell(tool, w.sim, w.heights(), std::pair{10, 10}, c.r);
        ASSERT_TRUE(tool.rect);
        EXPECT_EQ(*tool.rect, c.rect);
        EXPECT_TRUE(tool.valid);
        // The centre of the footprint in the world, on the ground plane.
        const float half = 16 / 2 - 0.5f;
        // World coordinates start at the middle of the map, so on a 16 map cell c lies at c - 7.5.
        // For columns 9 to 11 and rows 10 to 11 that gives 10 - 7.5 = 2.5 and 10.5 - 7.5 = 3.
        EXPECT_FLOAT_EQ(tool.position[0], (c.rect.x0 + c.rect.x1) * 0.5f - half);
        EXPECT_FLOAT_EQ(tool.position[1], (c.rect.y0 + c.rect.y1) * 0.5f - half);
        EXPECT_EQ(tool.position[2], 0.0f);
    }
}

TEST(PlacementTool, ColumnZeroIsNeverUsedButRowZeroIs) {
    struct Case {
        std::pair<std::int32_t, std::int32_t> cell;
        bool accepted;
    };
    // The footprint is 3 × 2, so it starts one column left of the pointer and on the pointer's own
    // row. Both upper edges are limited by the 16 map, whose last row and column are 15.
    const std::vector<Case> cases = {
        {{1, 5}, false},   // x0 = 0
        {{2, 5}, true},    // x0 = 1
        {{5, 0}, true},    // y0 = 0
        {{5, 15}, false},  // y1 = 16
        {{14, 5}, true},   // x1 = 15
        {{15, 5}, false},  // x1 = 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell.first << ", " << c.cell.second);
        World w;
        w.ready();
        PlacementTool tool = tool_of(3, 2);
        // The tool starts out with an old rectangle marked valid, so a refused cell has to clear
        // both. With a fresh tool the test would pass even if the call did nothing.
        tool.rect = game::Rect{1, 1, 3, 2};
        tool.valid = true;
        placement_tool_at_cell(tool, w.sim, w.heights(), c.cell, 0);
        EXPECT_EQ(tool.rect.has_value(), c.accepted);
        EXPECT_EQ(tool.valid, c.accepted);
    }
    World w;
    w.ready();
    PlacementTool tool = tool_of(1, 1);
    tool.rect = game::Rect{1, 1, 1, 1};
    tool.valid = true;
    // A pointer over no cell clears the tool in the same way as a footprint that does not fit the
    // map.
    placement_tool_at_cell(tool, w.sim, w.heights(), std::nullopt, 0);
    EXPECT_FALSE(tool.rect);
    EXPECT_FALSE(tool.valid);
}

TEST(PlacementTool, FreeCellsMayStandOnFloorsAndSolidOnesMayNot) {
    World w;
    w.ready();
    // A 3 × 1 footprint whose middle cell is a yard.
    const PlacementTool tool = tool_of(3, 1, "x.x\n");
    const game::Rect rect{4, 4, 6, 4};
    // Per-cell arrays are indexed x + y * width, so this is cell (5, 4), the '.' of the footprint.
    w.map().floors.floor_counts[5 + 4 * 16] = 1;
    const auto middle = footprint_cell_test(w.map(), w.heights(), tool.rules, rect, 0, 5, 4);
    EXPECT_TRUE(middle.free);
    EXPECT_TRUE(middle.placeable);
    EXPECT_TRUE(footprint_rect_valid(w.map(), w.heights(), tool.rules, rect, 0));
    // The floor moves to (4, 4), an 'x' at the end of the row. One cell that fails is enough to
    // make the whole rectangle invalid, though the other two still pass.
    w.map().floors.floor_counts[5 + 4 * 16] = 0;
    w.map().floors.floor_counts[4 + 4 * 16] = 1;
    const auto end = footprint_cell_test(w.map(), w.heights(), tool.rules, rect, 0, 4, 4);
    EXPECT_FALSE(end.free);
    EXPECT_FALSE(end.placeable);
    EXPECT_FALSE(footprint_rect_valid(w.map(), w.heights(), tool.rules, rect, 0));
    // An occupied cell fails whether free or not; so does a cell off the map.
    w.map().floors.floor_counts[4 + 4 * 16] = 0;
    w.map().occupancy[5 + 4 * 16] = {1, 0};
    EXPECT_FALSE(footprint_cell_test(w.map(), w.heights(), tool.rules, rect, 0, 5, 4).placeable);
    EXPECT_FALSE(footprint_cell_test(w.map(), w.heights(), tool.rules, {-1, 0, 1, 0}, 0, -1, 0).placeable);
}

// The character at the cell's footprint position, less '0', picks an entry of masks; with no such
// entry the default mask applies. Three of the fallback cases list rock as their sole mask, so
// picking it by mistake would make the cell placeable and fail the test.
TEST(PlacementTool, MaskCharactersChooseTheMaskAndFallBackToTheDefault) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> masks;
        std::string chars;
        bool rock_placeable;
    };
    // The cell under test is rock; the default mask takes only flat ground.
    const std::vector<Case> cases = {
        {"digit 1 takes rock", {1u << kFlat, 1u << kRock}, "1", true},
        {"digit 0 takes flat only", {1u << kFlat, 1u << kRock}, "0", false},
        {"digit past the last mask", {1u << kRock}, "1", false},
        {"a byte below '0' wraps past the masks", {1u << kRock}, "/", false},
        {"no masks ignores the digit", {}, "0", false},
        {"no character for the cell", {1u << kRock}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // Painting has to come before ready(), which moves the painted town out of the kit.
        w.kit.paint(3, 3, 3, 3, kRock);
        w.ready();
        PlacementTool tool = tool_of(1, 1);
        tool.rules.masks = c.masks;
        tool.rules.mask_chars = c.chars;
        EXPECT_EQ(footprint_cell_test(w.map(), w.heights(), tool.rules, {3, 3, 3, 3}, 0, 3, 3).placeable,
                  c.rock_placeable);
    }
}

TEST(PlacementTool, FootprintPositionsAtEachTurn) {
    // A 2 × 1 footprint "x." turned: the free cell moves with the turn.
    struct Case {
        // footprint_cell_test takes the turn in degrees, whereas placement_tool_at_cell takes it
        // in quarter turns.
        std::int32_t degrees;
        game::Rect rect;
        std::pair<std::int32_t, std::int32_t> free_cell;
    };
    // At 0 and 90 degrees the footprint's row runs from the rectangle's low corner along +x and
    // +y, which puts its second cell at (5, 4) and (4, 5). At 180 and 270 it runs back from the
    // high corner, so the second cell lands on (4, 4) both times.
    const std::vector<Case> cases = {
        {0, {4, 4, 5, 4}, {5, 4}},
        {90, {4, 4, 4, 5}, {4, 5}},
        {180, {4, 4, 5, 4}, {4, 4}},
        {270, {4, 4, 4, 5}, {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        World w;
        w.ready();
        const PlacementTool tool = tool_of(2, 1, "x.\n");
        // Walking the whole rectangle shows that the solid cell is not reported free, as well as
        // where the free one went.
        for (std::int32_t y = c.rect.y0; y <= c.rect.y1; ++y)
            for (std::int32_t x = c.rect.x0; x <= c.rect.x1; ++x)
                EXPECT_EQ(footprint_cell_test(w.map(), w.heights(), tool.rules, c.rect, c.degrees, x, y).free,
                          std::pair(x, y) == c.free_cell)
                    << x << ", " << y;
    }
}

TEST(PlacementTool, PayloadDegreesAndPreview) {
    World w;
    w.ready();
    PlacementTool tool = tool_of(3, 2);
    tool.template_index = 4;
    tool.variant = 0;
    // A template and a variant are not enough: until placement_tool_at_cell has given the tool a
    // rectangle there is neither a payload nor a preview.
    EXPECT_FALSE(current_tool_state(tool, 0));
    EXPECT_FALSE(tool_preview_model(tool, 0));
    placement_tool_at_cell(tool, w.sim, w.heights(), std::pair{6, 6}, 0);
    ASSERT_TRUE(tool.valid);
    struct Case {
        std::int32_t r;
        std::int32_t degrees;
    };
    // Turns are reduced modulo 4 to a value from 0 to 3 and multiplied by 90: -1 becomes 3 and
    // gives 270, -6 becomes 2 and gives 180.
    for (const Case& c : std::vector<Case>{{-1, 270}, {4, 0}, {1, 90}, {2, 180}, {-6, 180}}) {
        // The payload repeats the rectangle and position as the last placement_tool_at_cell left
        // them, here for turn 0; r changes only the degrees. A caller therefore has to pass the
        // same turn to both calls, or the rectangle and the degrees disagree.
        const auto p = current_tool_state(tool, c.r);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->degrees, c.degrees) << c.r;
        EXPECT_EQ(p->template_index, 4u);
        EXPECT_EQ(p->rect, *tool.rect);
        EXPECT_EQ(p->rules, tool.rules);
        EXPECT_EQ(p->position, tool.position);
    }
    const auto preview = tool_preview_model(tool, 1);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->model, "Models/Hall.gm");
    // A quarter turn: the first column points along y, the second along -x.
    EXPECT_NEAR(preview->rotation[0], 0.0f, 1e-6f);
    // The matrix is stored column by column: entries 0 and 1 are the x and y of the first column,
    // 3 and 4 those of the second, and 8 keeps z unchanged.
    EXPECT_NEAR(preview->rotation[1], 1.0f, 1e-6f);
    EXPECT_NEAR(preview->rotation[3], -1.0f, 1e-6f);
    EXPECT_NEAR(preview->rotation[4], 0.0f, 1e-6f);
    EXPECT_EQ(preview->rotation[8], 1.0f);
    EXPECT_EQ(preview->translation, tool.position);
    // A spot that fails the test gives no payload but still a preview.
    w.map().occupancy[6 + 6 * 16] = {1, 0};
    // current_tool_state is given no map, so it can only report the validity found at the last
    // placement. The cell occupied above counts once the tool is placed again; the footprint
    // covers columns 5 to 7 and rows 6 to 7, which includes it.
    placement_tool_at_cell(tool, w.sim, w.heights(), std::pair{6, 6}, 0);
    EXPECT_FALSE(current_tool_state(tool, 0));
    EXPECT_TRUE(tool_preview_model(tool, 0));
    // Index 1 is past the tool's single variant, so there is no model to show even though the
    // rectangle is still set.
    tool.variant = 1;
    EXPECT_FALSE(tool_preview_model(tool, 0));
}

TEST(PlacementTool, BoxCornersFollowThePreviewTurn) {
    World w;
    w.ready();
    PlacementTool tool = tool_of(3, 2);
    tool.variant = 0;
    placement_tool_at_cell(tool, w.sim, w.heights(), std::pair{6, 6}, 1);
    ASSERT_TRUE(tool_preview_model(tool, 1));
    // No box for the variant: no corners, though the preview exists.
    EXPECT_FALSE(preview_box_corners(tool, 1));
    // Bounds are looked up by variant, so entry 0 belongs to the variant chosen above. The six
    // numbers are the lower corner's x, y, z and then the upper corner's.
    tool.model_bounds = {ModelBounds{true, {-1.0f, -2.0f, 0.0f, 1.0f, 2.0f, 3.0f}}};
    const auto corners = preview_box_corners(tool, 1);
    ASSERT_TRUE(corners);
    const auto [tx, ty, tz] = tool.position;
    // A quarter turn takes (x, y) to (-y, x): the lower corner (-1, -2, 0)
    // lands at (2, -1, 0), the upper (1, 2, 3) at (-2, 1, 3).
    const std::array<float, 3> lower{tx + 2.0f, ty - 1.0f, tz}, upper{tx - 2.0f, ty + 1.0f, tz + 3.0f};
    // Corners keep their index through the turn: 0 is the lower corner of the unturned box and 7
    // the upper. After a quarter turn corner 0 has the larger x, so the pair must not be read as a
    // minimum and a maximum.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((*corners)[0][k], lower[k], 1e-5f) << k;
        EXPECT_NEAR((*corners)[7][k], upper[k], 1e-5f) << k;
    }
    // Off the map the tool has no footprint, hence no preview and no box.
    placement_tool_at_cell(tool, w.sim, w.heights(), std::nullopt, 1);
    EXPECT_FALSE(preview_box_corners(tool, 1));
}

// The style tells solid cells from free ones: 0 for solid, 2 for free, or 1 for free when
// free_cell_angle is negative. The colour is judged cell by cell, so the rock at (6, 4) turns red
// while its neighbours stay green; the last flag overrides that with yellow and leaves the styles
// alone.
TEST(PlacementTool, CellColoursAndStyles) {
    struct Case {
        const char* name;
        std::int32_t free_cell_angle;
        bool other;
        std::vector<std::pair<std::int32_t, std::uint32_t>> styles_and_colours;  // cells (4,4), (5,4), (6,4)
    };
    const std::uint32_t green = 0xFF00FF00u, red = 0xFFFF0000u, yellow = 0xFFFFFF00u;
    const std::vector<Case> cases = {
        {"free cells style 2", 0, false, {{0, green}, {2, green}, {0, red}}},
        {"negative angle: style 1", -90, false, {{0, green}, {1, green}, {0, red}}},
        {"other: all yellow", 30, true, {{0, yellow}, {2, yellow}, {0, yellow}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.kit.paint(6, 4, 6, 4, kRock);
        w.ready();
        PlacementTool tool = tool_of(3, 1, "x.x\n");
        tool.free_cell_angle = c.free_cell_angle;
        // The rectangle is an argument, so the colours can be asked for without placing the tool
        // at a cell first.
        const auto cells = placement_cell_colours(tool, w.sim, w.heights(), {4, 4, 6, 4}, 90 * 0, c.other);
        ASSERT_EQ(cells.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(cells[i].x, 4 + static_cast<std::int32_t>(i));
            EXPECT_EQ(cells[i].y, 4);
            EXPECT_EQ(cells[i].style, c.styles_and_colours[i].first) << i;
            EXPECT_EQ(cells[i].colour, c.styles_and_colours[i].second) << i;
            // Solid cells carry the angle too. The degrees passed are 0 here, so it equals
            // free_cell_angle.
            EXPECT_EQ(cells[i].angle, c.free_cell_angle);
        }
    }
    // Rows from y0, cells from x0; the angle adds the degrees.
    World w;
    w.ready();
    PlacementTool tool = tool_of(2, 2);
    tool.free_cell_angle = 45;
    // This footprint has no free cell, hence style 0 throughout, and 45 + 180 gives the angle 225.
    const auto cells = placement_cell_colours(tool, w.sim, w.heights(), {2, 3, 3, 4}, 180, false);
    const std::vector<HighlightCell> expected = {
        {2, 3, 0, 0xFF00FF00u, 225}, {3, 3, 0, 0xFF00FF00u, 225}, {2, 4, 0, 0xFF00FF00u, 225}, {3, 4, 0, 0xFF00FF00u, 225}};
    EXPECT_EQ(cells, expected);
}

// The first spot tried lies 6 cells out, at 20 - 6 = 14 on both axes, and the rings then grow
// outward. Without the nature flag a spot with a tree is passed over; with it, the bare spots are
// passed over and the search goes on until it meets a tree.
TEST(PlacementTool, SearchWalksTheRingsInOrderAndHonoursTheNatureFlag) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> trees;
        bool nature;
        PlacementSearch expected;
    };
    // Centre (20, 20) on a 48 map, a 1 × 1 footprint.
    const std::vector<Case> cases = {
        {"first spot: ring 6, top-left", {}, false, {true, 14, 14}},
        {"a tree on it moves on along the row", {{14, 14}}, false, {true, 15, 14}},
        {"nature: the tree on ring 7's first row comes before the side cells",
         {{13, 20}, {27, 13}},
         true,
         {true, 27, 13}},
        {"nature: side cells go left before right", {{27, 20}, {13, 20}}, true, {true, 13, 20}},
        {"nature: ring 6 comes before ring 7", {{27, 13}, {20, 26}}, true, {true, 20, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On a 48 map rings 6 and 7 around (20, 20) span cells 13 to 27, so the map's edge plays
        // no part in the order.
        World w(48);
        const auto tree = w.kit.natural("kit:tree");
        // A ground cell holds a set flag and the id of the entity on it. The trees are written
        // into this layer by hand, before ready() moves the town away.
        for (const auto& [x, y] : c.trees) w.kit.town().town_map.ground_cells[x + y * 48] = {1, w.kit.place(tree, x, y)};
        // Trees hold the nature layer only: the spot stays placeable.
        for (const auto& [x, y] : c.trees) w.kit.town().town_map.occupancy[x + y * 48] = {};
        w.ready();
        PlacementTool tool = tool_of(1, 1);
        const PlacementSearch found = placement_search(tool, w.sim, w.heights(), 20, 20, c.nature);
        EXPECT_EQ(found, c.expected);
        // The search leaves the tool standing on the spot it returns, valid, so the payload can be
        // taken without another pointer move.
        EXPECT_EQ(tool.rect, (game::Rect{c.expected.x, c.expected.y, c.expected.x, c.expected.y}));
        EXPECT_TRUE(tool.valid);
    }
}

TEST(PlacementTool, SearchWithNothingFoundKeepsTheLastTestedSpot) {
    // 32 × 32 cells of rock around (16, 16): nothing fits. The last spot on
    // the map ends ring 16's first row (row 0); its last row and every ring
    // beyond reach past the map.
    World w(32);
    w.kit.paint(0, 0, 31, 31, kRock);
    w.ready();
    PlacementTool tool = tool_of(1, 1);
    const PlacementSearch found = placement_search(tool, w.sim, w.heights(), 16, 16, false);
    // Ring 16 covers columns 0 to 32, and on row 0 the last one inside the map is 31. Its side
    // cells add nothing: the left ones lie in column 0, which is never used, and the right ones in
    // column 32. A failed search still returns coordinates, so its first value has to be looked at
    // before they are used.
    EXPECT_EQ(found, (PlacementSearch{false, 31, 0}));
    EXPECT_EQ(tool.rect, (game::Rect{31, 0, 31, 0}));
    EXPECT_FALSE(tool.valid);
}

// Fills in a Placement by hand, in place of one from current_tool_state, and follows it through
// the refusal check, the new entity's fields, its scheduler slot and the cells it occupies.
TEST(PlacementTool, PlaceEntityAppendsAScheduledEntityAndStampsItsFootprint) {
    World w;
    const auto hall = w.kit.building("kit:hall", 3, 2);
    w.kit.town().templates[hall].bucket = 3;
    w.ready();
    Placement p;
    p.template_index = hall;
    p.rect = {4, 5, 5, 7};  // 3 × 2 turned: 2 columns, 3 rows
    p.position = {1.5f, -2.0f, 0.25f};
    p.degrees = 90;
    p.variant = 2;
    // The '.' makes the stamp differ from a plainly filled 2 × 3 rectangle, so the test can tell
    // whether the footprint and its turn were respected.
    p.rules = tool_of(3, 2, "xx.\nxxx\n").rules;
    // An empty refusal means the Place may go ahead. It is asked before place_entity, because
    // afterwards the building's own cells would be the reason to refuse.
    ASSERT_FALSE(place_refusal(w.sim, p));
    const std::size_t before = w.sim.town->placed.size();
    // The returned id is the entity's index in placed, and the scheduler slot is looked up by the
    // same number below.
    const std::uint64_t e = place_entity(w.sim, {}, p);
    EXPECT_EQ(e, before);
    ASSERT_EQ(w.sim.town->placed.size(), before + 1);
    const game::PlacedEntity& placed = w.sim.town->placed[e];
    EXPECT_EQ(placed.template_index, hall);
    EXPECT_EQ(placed.bucket, 3u);
    // The size comes from the inclusive corners: 5 - 4 + 1 = 2 wide and 7 - 5 + 1 = 3 high,
    // already turned.
    EXPECT_EQ(std::tuple(placed.x, placed.y, placed.w, placed.h), std::tuple(4, 5, 2, 3));
    EXPECT_EQ(placed.variant, 2u);
    EXPECT_EQ(placed.model, game::kNoIndex);
    EXPECT_EQ(placed.scale, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(placed.position, (game::Vec3{1.5f, -2.0f, 0.25f}));
    EXPECT_EQ(placed.yaw, 90.0f);
    EXPECT_EQ(placed.growth_value, 0.0f);
    EXPECT_EQ(placed.alive, 1);
    EXPECT_EQ(placed.dying, 0);
    EXPECT_FALSE(placed.spawn_timers);
    const core::SchedulerSlot* slot = core::scheduler_slot(w.sim.scheduler, e);
    ASSERT_NE(slot, nullptr);
    // The slot's bucket is the one set on the template before ready().
    EXPECT_EQ(slot->bucket, 3u);
    // The footprint at 90 degrees: position 2 ('.') is cell (4, 7).
    std::int32_t held = 0;
    for (std::int32_t y = 5; y <= 7; ++y)
        for (std::int32_t x = 4; x <= 5; ++x) {
            const bool occupied = w.map().occupancy[x + y * 16].set != 0;
            // At 90 degrees the footprint's first row runs along y from row 5, so its third
            // character falls on row 5 + 2 = 7.
            EXPECT_EQ(occupied, !(x == 4 && y == 7)) << x << ", " << y;
            held += occupied ? 1 : 0;
        }
    // Six footprint positions less the free one leave five occupied cells.
    EXPECT_EQ(held, 5);
    // The same Place again would overwrite the new building: refused.
    EXPECT_TRUE(place_refusal(w.sim, p));
}

}  // namespace
}  // namespace hm::sim::placement_tool_test
