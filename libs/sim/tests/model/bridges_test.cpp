// Bridges: the pieces of a span, the line test, building along either axis,
// refusals that change nothing, the floors of the pieces and the log line.
#include <gtest/gtest.h>

#include "hm/game/layout/world/floor.hpp"
#include "hm/sim/model/bridges.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim::bridges_test {
namespace {

// Cell kinds double as bit positions in the tool's masks, as in 1u << kWater, so a kind must stay
// below 32. kRock is in none of the masks that World sets, which makes it an obstacle everywhere
// on the line.
constexpr std::uint8_t kFlat = 2;
constexpr std::uint8_t kWater = 7;
constexpr std::uint8_t kRock = 12;

// A piece of length 0 is an end and still covers one cell, hence the lower bound of 1. For [0, 4,
// 1, 0] the sum is 1 + 4 + 1 + 1 = 7.
std::int32_t sum_of_cells(const std::vector<std::int32_t>& pieces) {
    std::int32_t sum = 0;
    for (const std::int32_t p : pieces) sum += std::max(p, 1);
    return sum;
}

TEST(Bridges, SplitSpan) {
    struct Case {
        std::int32_t n;
        std::vector<std::int32_t> pieces;
        std::int32_t cells;
    };
    // The pieces may cover more than the span asks for: a span of 1 gives two ends and so 2 cells,
    // and a span of 3 gives [0, 1, 1, 0] with 4. The longer spans here fit exactly, such as 10 = 1
    // + 8 + 1.
    const std::vector<Case> cases = {
        {1, {0, 0}, 2},
        {2, {0, 0}, 2},
        {3, {0, 1, 1, 0}, 4},
        {7, {0, 4, 1, 0}, 7},
        {10, {0, 8, 0}, 10},
        {20, {0, 1, 4, 8, 4, 1, 0}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const auto pieces = split_bridge_span(c.n);
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(sum_of_cells(pieces), c.cells);
    }
}

// A map of flat ground with a river of shallow water; a bridge tool whose
// pieces are five one-cell-wide templates with a floor.
struct World {
    // The kit owns the town until ready() moves it into sim. Painting, placing and site templates
    // go through the kit before that call, and checks go through town() after it.
    testkit::TownKit kit;
    SimState sim;
    BridgeTool tool;
    // Template indices in the order end, 1, 2, 4 and 8 cells, the same order as tool.pieces.
    std::array<std::uint64_t, 5> pieces{};
    explicit World(std::int32_t side = 16) : kit(side) {
        tool.template_index = kit.building("kit:bridge", 1, 1);
        const char* names[] = {"kit:end", "kit:span1", "kit:span2", "kit:span4", "kit:span8"};
        for (std::size_t i = 0; i < 5; ++i) {
            pieces[i] = kit.building(names[i], 1, 1);
            // The reference is taken anew in each round, because the next call to building may
            // grow the template list and leave an older reference dangling.
            game::EntityTemplate& t = kit.town().templates[pieces[i]];
            t.floor_flag = 1;
            // A deck one unit above the ground over the piece's own middle.
            game::FloorMesh deck;
            deck.triangles.push_back({{game::Vec3{-3, -3, 1}, game::Vec3{3, -3, 1}, game::Vec3{0, 3, 1}}});
            t.floor_mesh = std::make_shared<const game::FloorMesh>(std::move(deck));
            tool.pieces[i] = pieces[i];
        }
        // One bit per cell kind: the span may cross water only, the banks must be flat, at least
        // one crossed cell must be water, and the cells beside the line may be either.
        tool.span_kinds = 1u << kWater;
        tool.bank_kinds = 1u << kFlat;
        tool.required_kinds = 1u << kWater;
        tool.side_kinds = (1u << kFlat) | (1u << kWater);
    }
    // Call this once, after the map has been set up: the town is moved out of the kit, so later
    // changes through the kit would miss the state under test.
    SimState& ready() {
        sim.town = std::move(kit.town());
        sim.terrain = kit.heights();
        return sim;
    }
    game::Town& town() { return *sim.town; }
    // Cells are numbered row by row: on the map of width 16, (3, 8) is 3 + 8 * 16 = 131.
    std::int32_t cell(std::int32_t x, std::int32_t y) const { return x + y * kit.width(); }
};

TEST(Bridges, PieceYawsOnBothAxes) {
    struct Case {
        const char* name;
        bool vertical;
        std::int32_t start_x, start_y, end_x, end_y;
        float main_yaw;
        std::vector<float> yaws;
    };
    // The longer distance picks the axis and the start gives the other coordinate, so a drag from
    // (3, 8) to (10, 9) stays on row 8. The first piece faces the opposite way to the rest, 180
    // against 0 or 270 against 90, and dragging backwards changes nothing, since pieces are laid
    // from the lowest cell up.
    const std::vector<Case> cases = {
        {"horizontal", false, 3, 8, 10, 9, 0.0f, {180, 0, 0, 0}},
        {"vertical", true, 8, 3, 9, 10, 90.0f, {270, 90, 90, 90}},
        {"horizontal, dragged backwards", false, 10, 8, 3, 8, 0.0f, {180, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // The river runs across the drag in both cases and covers positions 5 to 7 along it.
        if (c.vertical) w.kit.paint(0, 5, 15, 7, kWater); else w.kit.paint(5, 0, 7, 15, kWater);
        w.ready();
        // An entity's id is its position in placed, so the count taken before building is the id
        // of the bridge's main entity.
        const std::size_t before = w.town().placed.size();
        ASSERT_TRUE(build_bridge_cells(w.sim, {}, w.tool, w.cell(c.start_x, c.start_y), w.cell(c.end_x, c.end_y)));
        // The main entity, then the pieces [0, 1, 1, 0] from the first water
        // cell on.
        ASSERT_EQ(w.town().placed.size(), before + 5);
        const game::PlacedEntity& main = w.town().placed[before];
        EXPECT_EQ(main.template_index, w.tool.template_index);
        EXPECT_EQ(main.yaw, c.main_yaw);
        if (c.vertical) {
            EXPECT_EQ(std::tuple(main.x, main.y, main.w, main.h), std::tuple(8, 5, 1, 3));
        } else {
            EXPECT_EQ(std::tuple(main.x, main.y, main.w, main.h), std::tuple(5, 8, 3, 1));
        }
        const std::vector<std::uint64_t> templates = {w.pieces[0], w.pieces[1], w.pieces[1], w.pieces[0]};
        for (std::size_t i = 0; i < 4; ++i) {
            const game::PlacedEntity& p = w.town().placed[before + 1 + i];
            EXPECT_EQ(p.yaw, c.yaws[i]) << i;
            EXPECT_EQ(p.template_index, templates[i]) << i;
            // The last piece, i = 3, lands on 8, the first bank cell: four pieces cover one cell
            // more than the main entity's rectangle, which ends at 7.
            const std::int32_t along = 5 + static_cast<std::int32_t>(i);
            EXPECT_EQ(std::pair(p.x, p.y), c.vertical ? std::pair(8, along) : std::pair(along, 8)) << i;
        }
        // The main entity holds the span's cells.
        for (std::int32_t k = 5; k <= 7; ++k) {
            const std::int32_t at = c.vertical ? w.cell(8, k) : w.cell(k, 8);
            // The cells point to the main entity, although the pieces stand on the same ones.
            EXPECT_EQ(w.town().town_map.occupancy[static_cast<std::size_t>(at)], (game::CellEntity{1, before}));
        }
    }
}

TEST(Bridges, TheBridgeSiteKnowsItsPiecesAndTheirCells) {
    World w;
    game::SiteTemplate site;
    site.key = "kit:bridge";
    site.entity_template = w.tool.template_index;
    // The site template has to be in the kit's town before ready() moves it. Its entity_template
    // links it to the template that the tool builds.
    w.kit.add_site_template(site);
    w.kit.paint(5, 0, 7, 15, kWater);
    w.ready();
    const std::size_t before = w.town().placed.size();
    ASSERT_TRUE(build_bridge_cells(w.sim, {}, w.tool, w.cell(3, 8), w.cell(10, 8)));
    // The site is filed under the main entity's id, and its parts are the ids of the pieces that
    // follow directly.
    const auto made = w.town().sites.find(before);
    ASSERT_NE(made, w.town().sites.end());
    EXPECT_EQ(made->second.parts, (std::vector<game::EntityId>{before + 1, before + 2, before + 3, before + 4}));
    // [0, 1, 1, 0]: four cells, one more than the span.
    EXPECT_EQ(made->second.stages, 4);
}

TEST(Bridges, EqualDistancesBuildAlongTheStartRow) {
    World w;
    w.kit.paint(5, 0, 7, 15, kWater);
    w.kit.paint(0, 5, 15, 7, kWater);
    w.ready();
    // Seven columns and seven rows apart: the bridge runs along row 8.
    ASSERT_TRUE(build_bridge_cells(w.sim, {}, w.tool, w.cell(3, 8), w.cell(10, 15)));
    // The build adds five entities, the main one first, so it is the fifth from the end.
    const game::PlacedEntity& main = w.town().placed[w.town().placed.size() - 5];
    EXPECT_EQ(std::tuple(main.x, main.y, main.w, main.h), std::tuple(5, 8, 3, 1));
}

TEST(Bridges, InvalidLinesChangeNothing) {
    struct Case {
        const char* name;
        // Runs after the river is painted and before ready(), so it can still change the map
        // through the kit as well as the tool.
        void (*setup)(World&);
        std::int32_t start_x, start_y, end_x, end_y;
        // The number of water cells in the line up to where it ends or fails: 0 when it starts on
        // water, 2 when it ends on (6, 8), and 3 when the whole river was crossed.
        std::int32_t length;  // reported even when invalid
    };
    const std::vector<Case> cases = {
        {"starts on water", [](World&) {}, 5, 8, 10, 8, 0},
        {"rock right after the water", [](World& w) { w.kit.paint(8, 8, 8, 8, kRock); }, 3, 8, 10, 8, 3},
        {"ends on water", [](World&) {}, 3, 8, 6, 8, 2},
        {"no bank after the water", [](World&) {}, 3, 8, 7, 8, 3},
        {"no crossed cell of a required kind", [](World& w) { w.tool.required_kinds = 1u << 8; }, 3, 8, 10, 8, 3},
        {"a walked cell held", [](World& w) { w.kit.place(w.pieces[0], 9, 8); }, 3, 8, 10, 8, 3},
        {"a side cell of another kind",
         [](World& w) {
             // With a half width of 1 the rows beside the line are tested too. The rock at (6, 9)
             // lies next to the span on row 8 and is not among side_kinds.
             w.tool.half_width = 1;
             w.kit.paint(6, 9, 6, 9, kRock);
         },
         3, 8, 10, 8, 3},
        {"a road past the span", [](World& w) { w.kit.town().town_map.road_types[w.cell(8, 8)] = 0; }, 3, 8, 10, 8,
         3},
        {"a planned road on the span",
         [](World& w) { w.kit.town().changes.planned_roads.insert(w.cell(6, 8)); }, 3, 8, 10, 8, 3},
        {"sides off the map", [](World& w) { w.tool.half_width = 1; }, 3, 0, 10, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.kit.paint(5, 0, 7, 15, kWater);
        c.setup(w);
        w.ready();
        const BridgeLine line = bridge_cells_between(w.sim, w.tool, w.cell(c.start_x, c.start_y), w.cell(c.end_x, c.end_y));
        EXPECT_FALSE(line.valid);
        EXPECT_EQ(line.length, c.length);
        // The digest takes in the random generator as well as the town, so a refused bridge may
        // not even draw a number.
        const std::uint64_t digest = testkit::town_digest(w.town(), w.sim.rng);
        EXPECT_FALSE(build_bridge_cells(w.sim, {}, w.tool, w.cell(c.start_x, c.start_y), w.cell(c.end_x, c.end_y)));
        EXPECT_EQ(testkit::town_digest(w.town(), w.sim.rng), digest);
    }
    // Cells off the map are refused before anything is read.
    World w;
    w.ready();
    // The map has 16 * 16 = 256 cells, so 256 is the first index past it. The bad cell comes both
    // as start and as end, which means that each of the two has to be checked.
    for (const auto& [a, b] : std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, 20}, {20, 256}, {256, 20}}) {
        EXPECT_FALSE(bridge_cells_between(w.sim, w.tool, a, b).valid);
        EXPECT_FALSE(build_bridge_cells(w.sim, {}, w.tool, a, b));
    }
}

TEST(Bridges, PiecesLayTheirFloorsAndTheLogNamesThePieces) {
    World w(32);
    // Columns 5 to 24 make a span of 20 cells, long enough for pieces of 1, 4 and 8 cells in one
    // bridge.
    w.kit.paint(5, 0, 24, 31, kWater);
    w.ready();
    testkit::LogCapture log("hollenmark_sim::town::bridge");
    const std::size_t before = w.town().placed.size();
    ASSERT_TRUE(build_bridge_cells(w.sim, {}, w.tool, w.cell(2, 8), w.cell(28, 8)));
    // The log writes the cells each piece covers, so the two ends that split_bridge_span returns
    // as 0 appear as 1.
    EXPECT_NE(log.text().find("bridge 20 cells from (5, 8): [1, 1, 4, 8, 4, 1, 1]"), std::string::npos) << log.text();
    // Seven pieces after the main entity, each with its floor.
    EXPECT_EQ(w.town().placed.size(), before + 8);
    const game::TownFloors& floors = w.town().town_map.floors;
    // The main entity is the eighth thing placed but has no floor of its own.
    EXPECT_EQ(floors.floor_structures.size(), 7u);
    for (std::size_t i = 1; i <= 7; ++i) EXPECT_TRUE(floors.floor_structures.contains(before + i)) << i;
    // The pieces cover the 20 cells of the span.
    for (std::int32_t x = 5; x <= 24; ++x) EXPECT_EQ(floors.floor_counts[static_cast<std::size_t>(w.cell(x, 8))], 1) << x;
    EXPECT_EQ(floors.floor_counts[static_cast<std::size_t>(w.cell(4, 8))], 0);
    EXPECT_EQ(floors.floor_counts[static_cast<std::size_t>(w.cell(25, 8))], 0);
    // The walking height over the water is the deck's.
    const game::Vec3 middle = cell_centre(32, 15, 8);
    // Cell 15 belongs to the piece of eight, which begins after 1 + 1 + 4 cells and so covers
    // columns 11 to 18.
    EXPECT_FLOAT_EQ(game::floor_height_at(floors, 32, *w.sim.terrain, middle.x, middle.y).height, 1.0f);
}

}  // namespace
}  // namespace hm::sim::bridges_test
