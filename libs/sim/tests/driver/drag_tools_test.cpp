// The drag tools at work: restriction, the area, road and marker cell tests,
// what a drag does per kind, its status and highlights, bad Place and Drag
// commands, and previews that leave the town alone.
#include <gtest/gtest.h>

#include "hm/formats/world/nature.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/drag_tools.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim::drag_tools_test {
namespace {

namespace pc = player_command;
namespace cr = command_result;
using game::command::ClearRoad;
using game::command::Demolish;
using game::command::PlanRoad;
using game::command::StateMessage;

// Cell indexes run from 0 to 255 on this map, so 256 is the first one past it, and column or row
// 16 is the first off the edge.
constexpr std::int32_t kSide = 16;
// A ground kind serves as a bit position in the tools' masks: `1u << kFlat` allows this kind
// alone, which is why one `kRock` cell is enough to spoil an area.
constexpr std::uint8_t kFlat = 2;
constexpr std::uint8_t kRock = 12;

// Indexes go row by row, so cell (3, 2) is 3 + 2 * 16 = 35. Coordinates are not checked: (16, 0)
// would give 16, the index of (0, 1), so callers keep x within 0 to 15.
std::int32_t cell(std::int32_t x, std::int32_t y) { return x + y * kSide; }
// The map point at the middle of a cell, where a placed model stands.
std::array<float, 3> cell_centre(std::int32_t x, std::int32_t y) {
    // The map's origin lies at its middle, hence the shift by half a side: cell (4, 4) has its
    // centre at 4 - 8 + 0.5 = -3.5 on both axes.
    return {static_cast<float>(x - kSide / 2) + 0.5f, static_cast<float>(y - kSide / 2) + 0.5f, 0.0f};
}

// A 16 × 16 town of flat ground with an area template, a marker and a tree.
struct World {
    // The town is built up here first. Templates, entities and ground are set through the kit
    // before `ready()`, which moves the town out of it; later changes go through `town()`.
    testkit::TownKit kit{kSide};
    SimState sim;
    // Template indexes in the kit's town, not entities. Every World registers them in the same
    // order, so an index taken from one World also fits another.
    std::uint64_t field = 0, meadow = 0, marker = 0, tree = 0, hut = 0;
    World() {
        field = kit.building("kit:field", 1, 1);
        meadow = kit.building("kit:meadow", 1, 1);
        marker = kit.building("kit:marker", 1, 1);
        hut = kit.building("kit:hut", 1, 1);
        tree = kit.natural("Template/Tree.rsc:resource");
        // Having natural values is what makes a template count as a natural resource for the
        // marker rules; the marker cell test resets them to get the opposite case.
        kit.town().templates[tree].natural_values = formats::NaturalResourceDescription{};
    }
    // Call it once, after the last use of the kit: the town is moved, not copied. The fixed seed
    // starts each world with the same generator state, which `digest()` covers as well.
    SimState& ready() {
        sim.town = std::move(kit.town());
        sim.terrain = kit.heights();
        sim.rng = core::rand_seed(7);
        return sim;
    }
    // Valid only after `ready()`, since `sim.town` holds nothing before; the same goes for
    // `heights()` and `digest()`.
    game::Town& town() { return *sim.town; }
    const terrain::HeightField& heights() { return *sim.terrain; }
    // Equal digests before and after a call show that it neither altered the town as hashed nor
    // drew from the simulation's generator. The queued changes are compared separately where they
    // matter.
    std::uint64_t digest() { return testkit::town_digest(town(), sim.rng); }

    // The limits apply to both sides alike, so `area_tool(2, 4)` takes 2 × 2 to 4 × 4 cells. The
    // area may cover the meadow, which it replaces, but not a hut.
    DragTool area_tool(std::int32_t min = 1, std::int32_t max = 8) const {
        DragTool t;
        t.name = "kit:field";
        t.area = AreaToolPart{.replaces = meadow, .cell_types = 1u << kFlat, .max_width = max, .max_height = max,
                              .min_width = min, .min_height = min, .overlap = false, .created = field};
        return t;
    }
    // The three values are distinct so that a swap would show in the queued command: they return
    // as `PlanRoad{cell, 1, 9, 3}`, that is kind, ty, material.
    static DragTool road_tool() {
        DragTool t;
        t.name = "kit:road";
        t.road = RoadToolPart{.material = 3, .kind = true, .ty = 9};
        return t;
    }
    // Every removal rule is switched on, so a test turns off just the one it is about. The empty
    // template list lets the marker go on any natural resource.
    DragTool removal_tool() const {
        DragTool t;
        t.name = "kit:remove";
        t.marker = marker;
        t.marker_drag = formats::CreateDragDescription{};
        t.marker_drag->cell_mask = 1u << kFlat;
        t.removal = RemovalSettings{.templates = {}, .marker_path = "kit:marker", .mark = true, .clear = true,
                                    .demolish = true, .cancel = true, .prioritize = true};
        return t;
    }
};

// Takes the tool by value, so the caller's tool keeps its idle state and can be reused for further
// drags. Without `dragging` there is no status, and the preview falls back to the hovered cell.
DragTool dragged(DragTool t, std::int32_t start, std::int32_t end) {
    t.start = start;
    t.end = end;
    t.dragging = true;
    return t;
}

// The restriction is {x0, y0, x1, y1}. An area is compared by the rectangle it spans, whichever
// corners were dragged, while a road must have its two ends on the first and last corner, in
// either order.
TEST(DragTools, RestrictMismatchPerKindAndNeverForBridges) {
    struct Case {
        const char* name;
        int kind;  // 0 road, 1 area, 2 bridge
        std::optional<std::array<std::int32_t, 4>> restrict_rect;
        std::int32_t start, end;
        bool mismatch;
    };
    const std::vector<Case> cases = {
        {"no restriction", 1, std::nullopt, cell(1, 1), cell(9, 9), false},
        {"area: exact rectangle", 1, std::array{2, 3, 5, 7}, cell(5, 3), cell(2, 7), false},
        {"area: one column short", 1, std::array{2, 3, 5, 7}, cell(2, 3), cell(4, 7), true},
        {"road: ends in order", 0, std::array{2, 3, 5, 7}, cell(2, 3), cell(5, 7), false},
        {"road: ends swapped", 0, std::array{2, 3, 5, 7}, cell(5, 7), cell(2, 3), false},
        {"road: the rectangle's other corners", 0, std::array{2, 3, 5, 7}, cell(5, 3), cell(2, 7), true},
        {"bridge: ignored", 2, std::array{0, 0, 0, 0}, cell(5, 3), cell(9, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragTool t;
        // The kind of a tool follows from which part is set, so an empty part is enough here; the
        // check needs nothing else from it.
        if (c.kind == 0) t.road = RoadToolPart{};
        if (c.kind == 1) t.area = AreaToolPart{};
        if (c.kind == 2) t.bridge = BridgeTool{};
        t.restrict_rect = c.restrict_rect;
        EXPECT_EQ(restrict_mismatch(t, kSide, c.start, c.end), c.mismatch);
    }
}

// The checks come in a fixed order: too small gives 1, too large 2, a cell that cannot be taken 3,
// and 0 means the area fits. A 1 × 9 drag breaks both limits and still reports 1.
TEST(DragTools, AreaCodes) {
    struct Case {
        const char* name;
        std::int32_t start, end;
        std::uint8_t code;
    };
    // Minimum 2 × 2, maximum 4 × 4; a rock cell at (10, 10), a meadow (the
    // replaced template) at (3, 3), a hut at (6, 6).
    const std::vector<Case> cases = {
        {"fits", cell(1, 1), cell(2, 2), 0},
        {"over the replaced template", cell(3, 3), cell(4, 4), 0},
        {"one column", cell(1, 1), cell(1, 3), 1},
        {"one row", cell(1, 1), cell(3, 1), 1},
        {"five wide", cell(1, 1), cell(5, 2), 2},
        {"too small before too large", cell(1, 1), cell(1, 9), 1},
        {"over rock", cell(9, 9), cell(10, 10), 3},
        {"over a hut", cell(5, 5), cell(6, 6), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new World, because `ready()` empties the kit it was built with.
        World w;
        w.kit.paint(10, 10, 10, 10, kRock);
        w.kit.place(w.meadow, 3, 3);
        w.kit.place(w.hut, 6, 6);
        w.ready();
        EXPECT_EQ(area_check(*w.area_tool(2, 4).area, w.sim, w.heights(), c.start, c.end), c.code);
    }
    // A cell with a floor over it, and one off the map.
    World w;
    w.ready();
    const AreaToolPart part = *w.area_tool().area;
    // Set directly on the town, as the kit has already given it up. Only (4, 4) gets a floor, so
    // its neighbour (5, 4) shows that the refusal is for that one cell.
    w.town().town_map.floors.floor_counts[cell(4, 4)] = 1;
    EXPECT_FALSE(area_cell_ok(part, w.sim, w.heights(), 4, 4));
    EXPECT_TRUE(area_cell_ok(part, w.sim, w.heights(), 5, 4));
    // The bounds must be tested on x and y, not on the index: (-1, 4) works out as 63, a valid
    // index that belongs to (15, 3).
    EXPECT_FALSE(area_cell_ok(part, w.sim, w.heights(), -1, 4));
    EXPECT_FALSE(area_cell_ok(part, w.sim, w.heights(), 4, kSide));
}

// Kinds 5, 6, 7, 8 and 10 are tried with the loose rule to show that even it refuses them as an
// end. Kind 3 is the one whose answer depends on the flag.
TEST(DragTools, RoadCellsByEndTypes) {
    struct Case {
        const char* name;
        std::uint8_t end_kind;
        bool occupied_end;
        bool loose;
        std::optional<std::size_t> length;
    };
    // From (2, 4) to (7, 4) over flat ground; the far end takes the kind.
    const std::vector<Case> cases = {
        {"flat", kFlat, false, false, 6},    {"kind 5", 5, false, true, std::nullopt},
        {"kind 6", 6, false, true, std::nullopt}, {"kind 7", 7, false, true, std::nullopt},
        {"kind 8", 8, false, true, std::nullopt}, {"kind 10", 10, false, true, std::nullopt},
        {"kind 3, strict", 3, false, false, std::nullopt}, {"kind 3, loose", 3, false, true, 6},
        {"occupied end", kFlat, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // Only the far end is painted, so a refusal comes from the end cell and not from the
        // ground between.
        w.kit.paint(7, 4, 7, 4, c.end_kind);
        if (c.occupied_end) w.kit.place(w.hut, 7, 4);
        w.ready();
        // The ends are passed with the larger index first, 71 before 66, so the checks on the
        // first and last cell below prove that the path is put in order.
        const auto cells = road_cells(true, w.sim, cell(7, 4), cell(2, 4), c.loose);
        // Must stop the test on a mismatch, since the lines below read both optionals.
        ASSERT_EQ(cells.has_value(), c.length.has_value());
        if (!cells) continue;
        // Both ends count: columns 2 to 7 make 6 cells.
        EXPECT_EQ(cells->size(), *c.length);
        // From the smaller cell index.
        EXPECT_EQ(cells->front(), cell(2, 4));
        EXPECT_EQ(cells->back(), cell(7, 4));
    }
}

// A cell is marked when its entity is a natural resource, its template is listed or the list is
// empty, and the cell is free or overlap is allowed. Each case breaks at most one of these.
TEST(DragTools, MarkerCellTest) {
    struct Case {
        const char* name;
        std::vector<std::string> templates;
        bool natural;
        bool allow_occupied;
        bool expected;
    };
    // The tree stands on (5, 5) and holds its cell.
    const std::vector<Case> cases = {
        {"held cell without overlap", {}, true, false, false},
        {"any natural resource", {}, true, true, true},
        {"listed, other case and slash", {"template/TREE.rsc"}, true, true, true},
        {"not listed", {"Template/Rock.rsc"}, true, true, false},
        {"not a natural resource", {}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // Has to happen before `ready()`, while the templates are still in the kit.
        if (!c.natural) w.kit.town().templates[w.tree].natural_values.reset();
        const game::EntityId tree = w.kit.place(w.tree, 5, 5);
        w.ready();
        DragTool t = w.removal_tool();
        // Names are listed without the `:resource` suffix that the tree's template was registered
        // with.
        t.removal.templates = c.templates;
        t.marker_drag->allow_occupied = c.allow_occupied;
        EXPECT_EQ(marker_cell_ok(t, w.sim, w.heights(), tree, 5, 5), c.expected);
    }
    // No entity, no marker, or marking off: never.
    World w;
    const game::EntityId tree = w.kit.place(w.tree, 5, 5);
    w.ready();
    DragTool t = w.removal_tool();
    // With overlap allowed the tree's cell would pass, as in the cases above, so each refusal
    // below is due to the one thing that its copy of the tool changes.
    t.marker_drag->allow_occupied = true;
    EXPECT_FALSE(marker_cell_ok(t, w.sim, w.heights(), std::nullopt, 5, 5));
    DragTool no_mark = t;
    no_mark.removal.mark = false;
    EXPECT_FALSE(marker_cell_ok(no_mark, w.sim, w.heights(), tree, 5, 5));
    DragTool no_marker = t;
    no_marker.marker.reset();
    EXPECT_FALSE(marker_cell_ok(no_marker, w.sim, w.heights(), tree, 5, 5));
}

// The yaw is 0 when the area is wider than it is high and 90 otherwise, so a square is turned as
// well. What the area replaces stays in the town and is queued in `reinit_sites`.
TEST(DragTools, AnAreaTurnsByItsShapeAndQueuesWhatItReplacesOnlyWhenPlaced) {
    struct Case {
        std::int32_t x1, y1;  // from (1, 1)
        float yaw;
    };
    // Because the drag starts at (1, 1), the end coordinates are also the width and height: ending
    // at (4, 3) gives 4 × 3 cells.
    for (const Case& c : std::vector<Case>{{4, 3, 0.0f}, {3, 4, 90.0f}, {3, 3, 90.0f}}) {
        SCOPED_TRACE(testing::Message() << c.x1 << "x" << c.y1);
        World w;
        const game::EntityId meadow = w.kit.place(w.meadow, 2, 2);
        w.ready();
        // New entities are appended, so the old size is also the index of the area that the drag
        // adds.
        const std::size_t before = w.town().placed.size();
        const std::uint8_t r = apply_drag(dragged(w.area_tool(), cell(1, 1), cell(c.x1, c.y1)), {}, w.sim, w.heights());
        EXPECT_EQ(r, kDragDone);
        // One more, not the same number: the meadow is still listed after the drag, since its
        // removal is only queued.
        ASSERT_EQ(w.town().placed.size(), before + 1);
        const game::PlacedEntity& area = w.town().placed[before];
        EXPECT_EQ(area.template_index, w.field);
        EXPECT_EQ(std::tuple(area.x, area.y, area.w, area.h), std::tuple(1, 1, c.x1, c.y1));
        EXPECT_EQ(area.yaw, c.yaw);
        // The meadow at (2, 2) lies inside all three rectangles, so it has to be queued exactly
        // once in each case.
        EXPECT_EQ(w.town().changes.reinit_sites, (std::vector<game::EntityId>{meadow}));
    }
    // The same meadow under a rock cell: the placement fails and nothing is
    // queued.
    World w;
    w.kit.place(w.meadow, 2, 2);
    // The rock lies on the last corner of the drag, beyond the meadow. A drag that queued the
    // meadow while still walking over the cells would be caught here.
    w.kit.paint(3, 3, 3, 3, kRock);
    w.ready();
    const std::uint64_t digest = w.digest();
    EXPECT_EQ(apply_drag(dragged(w.area_tool(), cell(1, 1), cell(3, 3)), {}, w.sim, w.heights()), kDragRejected);
    EXPECT_TRUE(w.town().changes.reinit_sites.empty());
    EXPECT_EQ(w.digest(), digest);
}

// Road plans are not checked against those already queued: a second drag over 6 cells leaves 12
// commands. The removal drag differs in this, as it skips commands that are already waiting.
TEST(DragTools, ARoadQueuesOnePlanPerCellEvenTwice) {
    World w;
    w.ready();
    // Dragged from right to left, yet the plans are expected from x = 3 up to 8, because the path
    // begins at the smaller cell index.
    const DragTool t = dragged(World::road_tool(), cell(8, 2), cell(3, 2));
    EXPECT_EQ(apply_drag(t, {}, w.sim, w.heights()), kDragDone);
    std::vector<game::Command> once;
    // The tool's `kind` of true arrives as 1, followed by its ty 9 and its material 3.
    for (std::int32_t x = 3; x <= 8; ++x) once.push_back(PlanRoad{cell(x, 2), 1, 9, 3});
    EXPECT_EQ(w.town().changes.commands, once);
    EXPECT_EQ(apply_drag(t, {}, w.sim, w.heights()), kDragDone);
    EXPECT_EQ(w.town().changes.commands.size(), 2 * once.size());
    // From a steep cell: no path, rejected, nothing queued.
    World steep;
    // (3, 2) is where the drag ends but where the path begins. The same tool value is used for
    // both worlds, as it refers to nothing in either.
    steep.kit.paint(3, 2, 3, 2, 5);
    steep.ready();
    EXPECT_EQ(apply_drag(t, {}, steep.sim, steep.heights()), kDragRejected);
    EXPECT_TRUE(steep.town().changes.commands.empty());
}

// One row of five cells sets off each removal rule once: road, tree, working site, site under
// construction and old marker, from x = 1 to 5.
TEST(DragTools, ARemovalDragTwiceQueuesNothingTwiceButMarksAgain) {
    World w;
    const game::EntityId tree = w.kit.place(w.tree, 2, 1);
    w.kit.town().town_map.occupancy[cell(2, 1)] = {};  // the tree holds the nature layer only
    const game::EntityId working = w.kit.place(w.hut, 3, 1);
    const game::EntityId building = w.kit.place(w.hut, 4, 1);
    const game::EntityId old_marker = w.kit.place(w.marker, 5, 1);
    // Type 0 already counts as a road here: the drag queues a `ClearRoad` for this cell and for no
    // other.
    w.kit.town().town_map.road_types[cell(1, 1)] = 0;
    // Both huts get a demolition part, and the machine state decides what happens to them: state 4
    // is sent a state message of 0, state 2 gets a `Demolish`.
    w.kit.town().sites[working].demolition = game::DemolitionPart{};
    w.kit.town().sites[working].machine.state = 4;
    w.kit.town().sites[building].demolition = game::DemolitionPart{};
    w.kit.town().sites[building].machine.state = 2;
    // Ties the site to job 7, so that the drag has a job to move forward.
    w.kit.town().sites[building].job = 7;
    w.kit.town().jobs.works[7] = game::Job{};
    // Job 5 is first and job 7 second. After the drag the first entry must be 7, which shows that
    // the demolished building's job was moved ahead.
    w.kit.town().jobs.priorities = {{0, 5}, {1, 7}};
    w.ready();
    const DragTool t = dragged(w.removal_tool(), cell(1, 1), cell(5, 1));
    // Has to exist before the drag, as it gathers what is logged while it is alive.
    testkit::LogCapture log(kDragApplyLog);
    const std::size_t before = w.town().placed.size();
    EXPECT_EQ(apply_drag(t, {}, w.sim, w.heights()), kDragDone);
    // A marker on the tree's cell; the road cleared; the working site
    // stopped, the building demolished, the old marker removed.
    ASSERT_EQ(w.town().placed.size(), before + 1);
    EXPECT_EQ(w.town().placed[before].template_index, w.marker);
    EXPECT_EQ(std::pair(w.town().placed[before].x, w.town().placed[before].y), std::pair(2, 1));
    // The commands follow the order of the cells, x = 1, 3, 4. The tree and the old marker add
    // none: one leads to a placed entity, the other to an entry in `reinit_sites`.
    const std::vector<game::Command> queued = {ClearRoad{cell(1, 1), w.marker}, StateMessage{working, 0},
                                               Demolish{building}};
    EXPECT_EQ(w.town().changes.commands, queued);
    EXPECT_EQ(w.town().changes.reinit_sites, (std::vector<game::EntityId>{old_marker}));
    EXPECT_EQ(w.town().jobs.priorities.begin()->second, 7);
    EXPECT_NE(log.text().find("kit:remove: 5×1 cells, 1 markers"), std::string::npos) << log.text();
    (void)tree;

    // Again: no command twice. The new marker holds the tree's cell, and as
    // the cell's entity it is no natural resource: no second marker, even
    // where the marker description allows overlap.
    EXPECT_EQ(apply_drag(t, {}, w.sim, w.heights()), kDragDone);
    // The town has not acted on the queue in between, so the road and both sites still look the
    // same to the second drag. What keeps the list unchanged is the comparison with the commands
    // already waiting.
    EXPECT_EQ(w.town().changes.commands, queued);
    EXPECT_EQ(w.town().placed.size(), before + 1);
    // Overlap removes the occupied cell as a reason to refuse, which leaves only the kind of
    // entity found on the cell.
    DragTool overlapping = t;
    overlapping.marker_drag->allow_occupied = true;
    EXPECT_EQ(apply_drag(overlapping, {}, w.sim, w.heights()), kDragDone);
    EXPECT_EQ(w.town().placed.size(), before + 1);
    EXPECT_EQ(w.town().changes.commands, queued);
}

TEST(DragTools, ATreeHoldingItsCellIsMarkedOnlyWithOverlap) {
    World w;
    w.kit.place(w.tree, 2, 1);  // holds its cell and the nature layer
    w.ready();
    DragTool t = dragged(w.removal_tool(), cell(2, 1), cell(2, 1));
    const std::size_t before = w.town().placed.size();
    // `kDragDone` says that the drag was carried out, not that it changed something: here it is
    // returned although no marker was placed.
    EXPECT_EQ(apply_drag(t, {}, w.sim, w.heights()), kDragDone);
    EXPECT_EQ(w.town().placed.size(), before);
    // The first drag left the town as it was, so the same drag can be repeated with this one
    // setting changed.
    t.marker_drag->allow_occupied = true;
    EXPECT_EQ(apply_drag(t, {}, w.sim, w.heights()), kDragDone);
    EXPECT_EQ(w.town().placed.size(), before + 1);
}

// The row holds a road, a free-standing tree and an old marker, each of which the full removal
// tool acts on. Without a marker template none of the three is touched, though all the rules are
// still on.
TEST(DragTools, ARemovalToolWithoutAMarkerNeitherMarksNorClears) {
    World w;
    w.kit.place(w.tree, 2, 1);
    w.kit.town().town_map.occupancy[cell(2, 1)] = {};
    w.kit.town().town_map.road_types[cell(1, 1)] = 0;
    const game::EntityId old_marker = w.kit.place(w.marker, 3, 1);
    w.ready();
    DragTool t = dragged(w.removal_tool(), cell(1, 1), cell(3, 1));
    // `marker_drag` stays set, so the missing marker template alone makes the difference.
    t.marker.reset();
    const std::size_t before = w.town().placed.size();
    // A removal without a marker is still accepted; it merely finds nothing to do.
    EXPECT_EQ(apply_drag(t, {}, w.sim, w.heights()), kDragDone);
    EXPECT_EQ(w.town().placed.size(), before);
    EXPECT_TRUE(w.town().changes.commands.empty());
    EXPECT_TRUE(w.town().changes.reinit_sites.empty());
    (void)old_marker;
}

// The first number is the code: 0 accepted, 1 and 2 the tool's own refusals, 3 a restriction that
// does not match. For areas and removals the next two are width and height, so (1, 1) to (3, 2)
// gives 3 and 2.
TEST(DragTools, StatusPerKind) {
    struct Case {
        const char* name;
        DragTool tool;
        std::int32_t start, end;
        std::optional<DragStatus> status;
    };
    World w;
    // The steep cell is the start of one road case only and lies outside the other drags.
    w.kit.paint(12, 12, 12, 12, 5);
    w.ready();
    DragTool restricted_area = w.area_tool(2, 4);
    // This 2 × 2 rectangle in the corner matches none of the drags below. The drag from (1, 1) to
    // (1, 2) misses it too, but at one column it is below the minimum of 2, and that is reported
    // first.
    restricted_area.restrict_rect = std::array{0, 0, 1, 1};
    DragTool restricted_road = World::road_tool();
    restricted_road.restrict_rect = std::array{0, 0, 1, 1};
    DragTool restricted_removal = w.removal_tool();
    restricted_removal.restrict_rect = std::array{0, 0, 1, 1};
    // Never passed through `dragged`, so its `dragging` flag stays unset.
    DragTool not_dragging = w.area_tool();
    const std::vector<Case> cases = {
        {"area: accepted", w.area_tool(2, 4), cell(1, 1), cell(3, 2), DragStatus{0, 3, 2, 1, 0}},
        {"area: too large", w.area_tool(2, 4), cell(1, 1), cell(5, 2), DragStatus{2, 5, 2, 1, 0}},
        {"area: restricted elsewhere", restricted_area, cell(1, 1), cell(3, 2), DragStatus{3, 3, 2, 1, 0}},
        {"area: too small wins over the restriction", restricted_area, cell(1, 1), cell(1, 2),
         DragStatus{1, 1, 2, 1, 0}},
        {"road: path of 5", World::road_tool(), cell(1, 1), cell(5, 1), DragStatus{0, 5, 5, 5, 1}},
        {"road: from steep ground", World::road_tool(), cell(12, 12), cell(5, 1), DragStatus{1, 0, 0, 1, 2}},
        {"road: restricted elsewhere", restricted_road, cell(1, 1), cell(5, 1), DragStatus{3, 0, 0, 1, 2}},
        {"removal", w.removal_tool(), cell(1, 1), cell(4, 3), DragStatus{0, 4, 3, 1, 0}},
        {"removal: restricted elsewhere", restricted_removal, cell(1, 1), cell(4, 3), DragStatus{3, 4, 3, 1, 0}},
        {"negative end: absent", w.area_tool(), cell(1, 1), -1, std::nullopt},
        {"negative start: absent", w.area_tool(), -3, cell(1, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag_summary(dragged(c.tool, c.start, c.end), w.sim, w.heights()), c.status);
    }
    // Both ends are valid cells and the area would fit, so the missing status can only come from
    // the tool not being dragged.
    not_dragging.start = cell(1, 1);
    not_dragging.end = cell(3, 3);
    EXPECT_FALSE(drag_summary(not_dragging, w.sim, w.heights()));
}

TEST(DragTools, BridgeStatusAndPreview) {
    World w;
    // A river two cells wide, columns 6 and 7, over the full height of the map. A crossing along a
    // row therefore spans two cells, the 2 in the accepted status.
    w.kit.paint(6, 0, 7, 15, 7);
    w.ready();
    DragTool bridge;
    // Spans and required cells are river, banks and sides flat ground. A line that never meets the
    // river fails for lack of a required cell, however good its banks are.
    bridge.bridge = BridgeTool{.span_kinds = 1u << 7, .bank_kinds = 1u << kFlat, .required_kinds = 1u << 7,
                               .side_kinds = 1u << kFlat};
    struct Case {
        const char* name;
        std::int32_t start, end;
        DragStatus status;
    };
    // The far end is projected onto the start's row or column.
    const std::vector<Case> cases = {
        {"across the river", cell(3, 8), cell(10, 9), {0, 2, 2, 2, 1}},
        {"from the water", cell(6, 8), cell(10, 8), {3, 0, 0, 0, 1}},
        {"along the bank", cell(3, 2), cell(4, 12), {3, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag_summary(dragged(bridge, c.start, c.end), w.sim, w.heights()), c.status);
    }
    // A possible line shows its free water cells as usable, its banks not.
    const auto line = drag_tool_cells(dragged(bridge, cell(4, 8), cell(9, 10)), w.sim, w.heights(), -1);
    EXPECT_EQ(line, (std::vector<PreviewCell>{{4, 8, false}, {5, 8, false}, {6, 8, true}, {7, 8, true},
                                              {8, 8, false}, {9, 8, false}}));
    // One cell: bank cells are usable ends, water is not.
    EXPECT_EQ(drag_tool_cells(bridge, w.sim, w.heights(), cell(4, 8)), (std::vector<PreviewCell>{{4, 8, true}}));
    EXPECT_EQ(drag_tool_cells(bridge, w.sim, w.heights(), cell(6, 8)), (std::vector<PreviewCell>{{6, 8, false}}));
}

// Colours follow the flag in each cell, and styles mostly the kind of tool. Removal turns the
// colours round: a flagged cell is one that will be affected, and gets the colour that the other
// tools use for an unusable one.
TEST(DragTools, HighlightColoursAndStyles) {
    World w;
    w.kit.paint(3, 1, 3, 1, 7);
    w.ready();
    // The flags are given by hand instead of being taken from a preview, so this checks the
    // colouring alone.
    const std::vector<PreviewCell> cells = {{2, 1, true}, {3, 1, false}};
    struct Case {
        const char* name;
        DragTool tool;
        std::vector<HighlightCell> expected;
    };
    DragTool bridge;
    // Only kind 7 is a span kind, so (3, 1) gets style 1 for its ground although its flag is
    // false, while the flat cell keeps style 0.
    bridge.bridge = BridgeTool{.span_kinds = 1u << 7};
    const std::vector<Case> cases = {
        {"road", World::road_tool(), {{2, 1, 1, 0xFF00FF00u, 0}, {3, 1, 1, 0xFFFF0000u, 0}}},
        {"area", w.area_tool(), {{2, 1, 0, 0xFF00FF00u, 0}, {3, 1, 0, 0xFFFF0000u, 0}}},
        {"bridge: span cells style 1", bridge, {{2, 1, 0, 0xFF00FF00u, 0}, {3, 1, 1, 0xFFFF0000u, 0}}},
        {"removal", w.removal_tool(), {{2, 1, 3, 0xFFFF0000u, 0}, {3, 1, 0, 0x8000FF00u, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag_cell_marks(c.tool, w.sim, cells), c.expected);
    }
}

TEST(DragTools, PreviewPerKind) {
    World w;
    w.kit.paint(3, 1, 3, 1, kRock);
    w.kit.place(w.hut, 5, 5);
    w.ready();
    // An area: usable cells pass the cell test; too large a rectangle is
    // unusable throughout.
    const auto area = drag_tool_cells(dragged(w.area_tool(1, 3), cell(1, 1), cell(3, 1)), w.sim, w.heights(), -1);
    EXPECT_EQ(area, (std::vector<PreviewCell>{{1, 1, true}, {2, 1, true}, {3, 1, false}}));
    // With a maximum of 2 the same drag is too wide, and even the two flat cells that passed above
    // turn unusable.
    const auto wide = drag_tool_cells(dragged(w.area_tool(1, 2), cell(1, 1), cell(3, 1)), w.sim, w.heights(), -1);
    EXPECT_EQ(wide, (std::vector<PreviewCell>{{1, 1, false}, {2, 1, false}, {3, 1, false}}));
    // Not dragging: the hovered cell, or nothing for a negative one.
    EXPECT_EQ(drag_tool_cells(w.area_tool(), w.sim, w.heights(), cell(2, 2)), (std::vector<PreviewCell>{{2, 2, true}}));
    // A negative cell stands for no hovered cell and must give an empty list, not a lookup outside
    // the map.
    EXPECT_TRUE(drag_tool_cells(w.area_tool(), w.sim, w.heights(), -1).empty());
    // A road around the hut; ends that allow no way show both ends unusable.
    const auto road = drag_tool_cells(dragged(World::road_tool(), cell(5, 4), cell(5, 6)), w.sim, w.heights(), -1);
    // The straight way would be 3 cells, but the hut stands on the middle one. Stepping round it
    // at right angles takes 5, for example (5, 4), (4, 4), (4, 5), (4, 6), (5, 6).
    EXPECT_EQ(road.size(), 5u);
    for (const PreviewCell& c : road) EXPECT_TRUE(c.flag);
    // The second end lies on the hut itself, so there is no path to show and the two ends stand in
    // for it.
    const auto blocked = drag_tool_cells(dragged(World::road_tool(), cell(5, 4), cell(5, 5)), w.sim, w.heights(), -1);
    EXPECT_EQ(blocked, (std::vector<PreviewCell>{{5, 4, false}, {5, 5, false}}));
    // Removal: the hut's cell is affected only when a rule would act on it.
    const auto removal = drag_tool_cells(dragged(w.removal_tool(), cell(4, 5), cell(5, 5)), w.sim, w.heights(), -1);
    EXPECT_EQ(removal, (std::vector<PreviewCell>{{4, 5, false}, {5, 5, false}}));
}

// A pen of a package: a fenced area (3 to 12 cells a side) whose gate
// (3 × 1) stands in the middle of a side, its fence pieces, and grass that it
// may be built over.
formats::ResourceIndex pen_resources() {
    testkit::ResourceSet set;
    for (const char* n : {"Gate", "Post", "Corner", "End", "Fence", "Feature", "Grass", "Pen"})
        testkit::put_template(set, std::string("Template/") + n + ".rsc", 2, {});
    formats::CreateFencedDescription fenced;
    fenced.cell_mask = 1u << kFlat;
    fenced.fence_parts = {"Template/Gate.rsc", "Template/Post.rsc",  "Template/Corner.rsc",
                          "Template/End.rsc",  "Template/Fence.rsc", "Template/Feature.rsc"};
    fenced.max_width = 12;
    fenced.max_height = 12;
    // Three cells is also the width of the gate below, so the shortest side still has room for it.
    fenced.min_width = 3;
    fenced.min_height = 3;
    fenced.centred = true;
    fenced.replaces = "Template/Grass.rsc";
    // Stored with a backslash, while the test starts the tool as `Template/Pen.rsc`; the lookup
    // has to treat both separators alike.
    set.put("Template\\Pen.rsc:createfenced", testkit::make_description(fenced));
    formats::CreatePlacedDescription gate;
    gate.width = 3;
    gate.height = 1;
    set.put("Template\\Gate.rsc:createplaced", testkit::make_description(gate));
    return set.mount();
}

// Follows a fenced tool from the player's command that starts it, through status and preview, to
// the drag command that places it, and then repeats the drag on ground that is now taken.
TEST(DragTools, AFencedDragPlacesThePenOverGrassOnly) {
    const formats::ResourceIndex resources = pen_resources();
    World w;
    // Comes from the package and not from the kit's own names, so that it is the very template
    // that the pen's description names as replaceable.
    const std::uint64_t grass = w.kit.intern(resources, "Template/Grass.rsc");
    // Two cells wide and one high, so it covers (5, 5) and (6, 5), both inside the pen that is
    // placed later.
    const game::EntityId grass_in = w.kit.place(grass, 5, 5, 2, 1);
    w.kit.place(w.hut, 14, 4);
    w.ready();
    const CommandResult started = apply_player_command(w.sim, resources, pc::StartTool{"Template/Pen.rsc"});
    // Must hold before the `std::get` below, which throws if the result is of another kind.
    ASSERT_TRUE(std::holds_alternative<cr::DragToolStarted>(started));
    const DragTool pen = std::get<cr::DragToolStarted>(started).tool;
    ASSERT_TRUE(pen.fenced);

    struct Case {
        const char* name;
        std::int32_t start, end;
        DragStatus status;
    };
    // The fourth number counts the cells along the edge: 2 * width + 2 * height - 4, as the
    // corners belong to two sides. 9 × 9 gives 32, 2 × 9 gives 18, 3 × 13 gives 28 and 4 × 5 gives
    // 14.
    const std::vector<Case> cases = {
        {"over grass", cell(2, 2), cell(10, 10), {0, 9, 9, 32, 0}},
        {"two wide", cell(2, 2), cell(3, 10), {1, 2, 9, 18, 0}},
        {"thirteen high", cell(2, 0), cell(4, 12), {2, 3, 13, 28, 0}},
        {"over the hut", cell(12, 2), cell(15, 6), {3, 4, 5, 14, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drag_summary(dragged(pen, c.start, c.end), w.sim, w.heights()), c.status);
    }
    // The preview takes the grass's cells and not the hut's.
    const auto preview = drag_tool_cells(dragged(pen, cell(4, 4), cell(15, 5)), w.sim, w.heights(), -1);
    // Columns 4 to 15 by rows 4 and 5 make 12 * 2 = 24 cells, with 12 being the largest side
    // allowed. One more column would make every cell unusable.
    ASSERT_EQ(preview.size(), 24u);
    // Expects each cell to be usable except (14, 4), where the hut stands; the grass on (5, 5) and
    // (6, 5) does not count against the pen.
    for (const PreviewCell& p : preview) EXPECT_EQ(p.flag, p.x != 14 || p.y != 4) << p.x << ", " << p.y;

    const std::size_t before = w.town().placed.size();
    // Dragged from the far corner back to the near one, so the origin (2, 2) and the size 9 × 9
    // checked below also show that the corners are put in order.
    const Drag drag{"Template/Pen.rsc", cell(10, 10), cell(2, 2), 0, std::nullopt, true};
    EXPECT_EQ(apply_player_command(w.sim, resources, pc::DragCommand{drag}), CommandResult(cr::Dragged{kDragDone}));
    // Only the entry at the old size is read, which must be the fenced area itself; how many
    // entities the drag adds in total is not checked here.
    const game::PlacedEntity& area = w.town().placed.at(before);
    EXPECT_EQ(w.town().templates[area.template_index].key, "Template\\Pen.rsc:resource");
    EXPECT_EQ(std::tuple(area.x, area.y, area.w, area.h), std::tuple(2, 2, 9, 9));
    EXPECT_EQ(w.town().changes.reinit_sites, (std::vector<game::EntityId>{grass_in}));
    // The same pen again stands on the first: rejected, nothing changed.
    const std::uint64_t digest = w.digest();
    const std::size_t placed = w.town().placed.size();
    EXPECT_EQ(apply_player_command(w.sim, resources, pc::DragCommand{drag}), CommandResult(cr::Dragged{kDragRejected}));
    EXPECT_EQ(w.digest(), digest);
    EXPECT_EQ(w.town().placed.size(), placed);
}

// --- Commands -----------------------------------------------------------------

// The placement rules of the kit's templates (all of base name "kit"): one
// solid cell of flat ground.
formats::ResourceIndex kit_placement_rules() {
    testkit::ResourceSet set;
    formats::CreatePlacedDescription placed;
    placed.mask = 1u << kFlat;
    placed.width = 1;
    placed.height = 1;
    set.put("kit:createplaced", testkit::make_description(placed));
    formats::MapDescription map;
    map.string_1 = "x\n";
    set.put("kit:map", testkit::make_map_description(map));
    return set.mount();
}

// Bad input is answered in two ways. A placement that cannot be made, or a drag with cells or a
// restriction off the map, is refused with a reason; a drag that is well formed but cannot be
// carried out is applied and returns `kDragRejected`.
TEST(DragTools, BadPlaceAndDragCommandsChangeNothing) {
    struct Case {
        const char* name;
        PlayerCommand command;
        const char* refusal;  // empty: result 2
    };
    // Needed only for the hut's template index; the cases run in Worlds of their own.
    World probe;
    Placement good;
    good.template_index = probe.hut;
    good.rect = {4, 4, 4, 4};
    good.rules.mask = 1u << kFlat;
    good.rules.width = 1;
    good.rules.height = 1;
    good.rules.footprint = "x\n";
    good.position = cell_centre(4, 4);
    // Changes a copy of the valid placement, so each place case differs from a good command by its
    // own fault only.
    const auto with = [&](auto change) {
        Placement p = good;
        change(p);
        return PlayerCommand{pc::Place{p}};
    };
    // The restriction is left out by default, so that only the cases about it carry one.
    const auto drag = [](std::string name, std::int32_t start, std::int32_t end,
                         std::optional<std::array<std::int32_t, 4>> restrict_rect = std::nullopt) {
        return PlayerCommand{pc::DragCommand{Drag{std::move(name), start, end, 0, restrict_rect, true}}};
    };
    // The values sit close to the limits: column 16 and cell 256 are the first ones off the map,
    // and {4, 4, 5, 4} is a single column too wide for a 1 × 1 template.
    const std::vector<Case> cases = {
        {"place: template not listed", with([](Placement& p) { p.template_index = 99; }), "template 99 outside"},
        {"place: past the map", with([](Placement& p) { p.rect = {16, 4, 16, 4}; }), "outside the map"},
        {"place: negative", with([](Placement& p) { p.rect = {-1, 4, -1, 4}; }), "outside the map"},
        {"place: inverted", with([](Placement& p) { p.rect = {5, 4, 4, 4}; }), "outside the map"},
        {"place: wrong extent", with([](Placement& p) { p.rect = {4, 4, 5, 4}; }), "does not fit"},
        {"place: turned extent", with([](Placement& p) {
             // Two cells high at 90 degrees: turning swaps width and height, but 1 × 1 stays 1 ×
             // 1, so the rectangle does not fit this way either.
             p.rect = {4, 4, 4, 5};
             p.degrees = 90;
         }),
         "does not fit"},
        {"place: 45 degrees", with([](Placement& p) { p.degrees = 45; }), "at 45 degrees"},
        {"place: -90 degrees", with([](Placement& p) { p.degrees = -90; }), "at -90 degrees"},
        {"place: over the hut", with([](Placement& p) { p.rect = {7, 7, 7, 7}; }), "do not take it"},
        {"place: on rock", with([](Placement& p) { p.rect = {9, 9, 9, 9}; }), "do not take it"},
        {"drag: negative start", drag("kit:field", -1, cell(2, 2)), "drag cell -1 outside"},
        {"drag: end past the map", drag("kit:field", cell(1, 1), 256), "drag cell 256 outside"},
        {"drag: restriction off the map", drag("kit:field", cell(1, 1), cell(2, 2), std::array{0, 0, 16, 2}),
         "outside the map"},
        {"drag: road restriction negative", drag("kit:road", cell(1, 1), cell(2, 2), std::array{-1, 0, 2, 2}),
         "outside the map"},
        {"drag: area not matching its restriction", drag("kit:field", cell(1, 1), cell(2, 2), std::array{1, 1, 3, 3}),
         ""},
        {"drag: area over the hut", drag("kit:field", cell(6, 6), cell(8, 8)), ""},
        {"drag: area too large", drag("kit:field", cell(0, 0), cell(15, 15)), ""},
        {"drag: road from rock", drag("kit:road", cell(9, 9), cell(1, 9)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.kit.place(w.hut, 7, 7);
        w.kit.paint(9, 9, 9, 9, kRock);
        w.ready();
        // Drag commands find their tool here by name, so both tools must be stored before a
        // command runs.
        tool_map_put(w.sim.tools, "kit:field", w.area_tool());
        tool_map_put(w.sim.tools, "kit:road", World::road_tool());
        const std::uint64_t digest = w.digest();
        // A copy of the whole map, to show that a rejected drag does not leave its start and end
        // behind in the stored tool.
        const ToolMap tools = w.sim.tools;
        const CommandResult r = apply_player_command(w.sim, kit_placement_rules(), c.command);
        if (std::string_view(c.refusal).empty()) {
            EXPECT_EQ(r, CommandResult(cr::Dragged{kDragRejected}));
        } else {
            // The case must stop here if the result is no refusal, as the next line reads the
            // reason out of it.
            ASSERT_TRUE(std::holds_alternative<cr::Refused>(r));
            EXPECT_NE(std::get<cr::Refused>(r).reason.find(c.refusal), std::string::npos)
                << std::get<cr::Refused>(r).reason;
        }
        EXPECT_EQ(w.digest(), digest);
        EXPECT_EQ(w.sim.tools, tools);
        // Looked at on their own, because a command or a queued entity would take effect later
        // even if the town looks untouched now.
        EXPECT_TRUE(w.town().changes.commands.empty());
        EXPECT_TRUE(w.town().changes.reinit_sites.empty());
    }
}

TEST(DragTools, GoodPlaceAndDragCommandsAndUnknownTools) {
    World w;
    w.ready();
    tool_map_put(w.sim.tools, "kit:road", World::road_tool());
    Placement p;
    p.template_index = w.hut;
    p.rect = {4, 4, 4, 4};
    p.rules.mask = 1u << kFlat;
    p.rules.width = p.rules.height = 1;
    p.rules.footprint = "x\n";
    p.position = cell_centre(4, 4);
    const std::size_t before = w.town().placed.size();
    const formats::ResourceIndex rules = kit_placement_rules();
    // The result carries the new entity's position in the town's list, which is the size before
    // the placement.
    EXPECT_EQ(apply_player_command(w.sim, rules, pc::Place{p}), CommandResult(cr::Placed{before}));
    // The same spot again is taken now.
    EXPECT_TRUE(std::holds_alternative<cr::Refused>(apply_player_command(w.sim, rules, pc::Place{p})));
    const Drag road{"kit:road", cell(1, 1), cell(3, 1), 0, std::nullopt, true};
    // Run with an empty resource index: a drag with a stored tool takes everything it needs from
    // that tool. Its three cells, x = 1 to 3, give three plans.
    EXPECT_EQ(apply_player_command(w.sim, {}, pc::DragCommand{road}), CommandResult(cr::Dragged{kDragDone}));
    EXPECT_EQ(w.town().changes.commands.size(), 3u);
    // The stored tool is left as it was.
    EXPECT_EQ(w.sim.tools.entries.at("kit:road").tool, World::road_tool());
    // A name that differs in case names no tool.
    const Drag other{"KIT:road", cell(1, 1), cell(3, 1), 0, std::nullopt, true};
    // An unknown name is not a refusal: the command simply does nothing, with no reason given.
    EXPECT_EQ(apply_player_command(w.sim, {}, pc::DragCommand{other}), CommandResult(cr::Nothing{}));
    // Without a map neither is applied.
    World bare;
    bare.ready();
    // Only the terrain is taken away, while the town and the stored road tool remain, so the
    // missing map alone keeps both commands from being applied.
    bare.sim.terrain.reset();
    tool_map_put(bare.sim.tools, "kit:road", World::road_tool());
    EXPECT_EQ(apply_player_command(bare.sim, rules, pc::Place{p}), CommandResult(cr::Nothing{}));
    EXPECT_EQ(apply_player_command(bare.sim, {}, pc::DragCommand{road}), CommandResult(cr::Nothing{}));
}

// Previews and status are computed while the player moves the pointer, so they must not place,
// queue or register anything, nor draw a random number.
TEST(DragTools, AThousandPreviewsAndStatusCallsChangeNothing) {
    World w;
    w.kit.place(w.tree, 2, 2);
    w.kit.place(w.hut, 6, 6);
    w.kit.paint(9, 0, 9, 15, 7);
    w.ready();
    DragTool bridge;
    bridge.bridge = BridgeTool{.span_kinds = 1u << 7, .bank_kinds = 1u << kFlat, .required_kinds = 1u << 7,
                               .side_kinds = 1u << kFlat};
    const std::vector<DragTool> tools = {w.area_tool(), World::road_tool(), w.removal_tool(), bridge};
    const std::uint64_t digest = w.digest();
    // Full copies and counts are kept beside the digest, so that a failure tells which part of the
    // state was changed.
    const game::PendingChanges changes = w.town().changes;
    const std::size_t placed = w.town().placed.size();
    const std::size_t templates = w.town().templates.size();
    const core::Mt19937 rng = w.sim.rng;
    // The cells are picked with a generator of their own; drawing from `w.sim.rng` would alter the
    // very state that is compared at the end.
    core::Mt19937 pick = core::rand_seed(3);
    for (int i = 0; i < 1000; ++i) {
        // The four tools take turns, 250 rounds each.
        const DragTool& t = tools[static_cast<std::size_t>(i) % tools.size()];
        // Both ends are drawn from the whole map without regard to what stands there, so many
        // drags are too large, blocked or start on water; refusals must leave no trace either.
        const auto a = static_cast<std::int32_t>(core::rand_below(pick, kSide * kSide));
        const auto b = static_cast<std::int32_t>(core::rand_below(pick, kSide * kSide));
        const DragTool d = dragged(t, a, b);
        const auto cells = drag_tool_cells(d, w.sim, w.heights(), a);
        (void)drag_cell_marks(d, w.sim, cells);
        (void)drag_summary(d, w.sim, w.heights());
    }
    EXPECT_EQ(w.digest(), digest);
    EXPECT_TRUE(w.town().changes == changes);
    EXPECT_EQ(w.town().placed.size(), placed);
    // A preview of an area or a marker must manage without registering a template, which would
    // outlast the preview.
    EXPECT_EQ(w.town().templates.size(), templates);
    EXPECT_EQ(w.sim.rng, rng);
}

}  // namespace
}  // namespace hm::sim::drag_tools_test
