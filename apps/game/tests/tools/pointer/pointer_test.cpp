// The pointer ray: the cell and the entity under it, selection and the
// selected entity's window, the path tool's ribbons and overlay, minimap
// clicks and the tutorial's placement test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/tools/pointer/pointer.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"

namespace hm::app::pointer_tests {
namespace {

using testkit::picking_table;

using sim::path_target::Citizen;
using sim::path_target::Placed;

// The suffix after the colon names a part of the package. The selection log prints this whole key,
// while a tutorial lock matches it without the suffix and in any case, as the lock cases below
// show.
constexpr std::string_view kHouse = "Template/House.rsc:resource";
// The picking table in house_package refers to the mesh by this name, so the mesh must be added
// under exactly the same string.
constexpr std::string_view kWall = "Models/Picking/Wall.rsc";

// (cells + 1)² grid points whose height is ground(world x, world y).
template <class Ground>
terrain::HeightField heights_of(std::uint32_t cells, Ground ground) {
    terrain::HeightField f;
    // One more grid point than cells on each side, because each cell needs a height at all four of
    // its corners.
    f.size = cells + 1;
    // World coordinates have their origin at the map's middle: with 256 cells, grid point 0 stands
    // at −128 and grid point 256 at 128.
    const auto mid = static_cast<float>(cells / 2);
    // Rows follow one another with x running fastest. Heights are stored in 1/256 units, so 1.5
    // becomes 384, and a 16-bit value holds just under 128 units. The slope below peaks at 48 on a
    // 256-cell map, which is 12288 and fits.
    for (std::uint32_t y = 0; y < f.size; ++y)
        for (std::uint32_t x = 0; x < f.size; ++x)
            f.heights.push_back(static_cast<std::int16_t>(
                std::lround(ground(static_cast<float>(x) - mid, static_cast<float>(y) - mid) * 256.0f)));
    return f;
}
terrain::HeightField flat(std::uint32_t cells) {
    return heights_of(cells, [](float, float) { return 0.0f; });
}
// A slope that rises a quarter unit per column and falls an eighth per row.
float sloped(float x, float y) { return 0.25f * x - 0.125f * y; }

// Builds the least a pointer query needs: a town with empty cell maps, the ground and a view with
// the camera. The size is not taken from the heights, so a caller with a smaller ground must pass
// the matching cell count too, as in flat(8) with 8.
std::unique_ptr<GameScreen> screen_with(CameraState camera, terrain::HeightField heights, std::uint32_t size = 256) {
    auto screen = game_screen_new(sim::new_game_params_default());
    game::Town town;
    town.town_map.width = size;
    town.town_map.ground_cells.resize(std::size_t{size} * size);
    town.town_map.occupancy.resize(std::size_t{size} * size);
    // The town's only template. The selection tests expect its key both in the log and in the
    // tutorial's lock.
    town.templates.push_back(game::EntityTemplate{.key = std::string(kHouse)});
    screen->sim.town = std::move(town);
    screen->sim.terrain = std::move(heights);
    TerrainScene scene;
    scene.size = size;
    screen->world_view = world_view_new(std::move(scene), camera, Lighting{});
    return screen;
}

// The pixel of a world point, rounded.
std::array<std::int32_t, 2> pixel_of(const CameraState& camera, gfx::Vec3 p, std::int32_t w, std::int32_t h) {
    // The forward direction of what the pointer ray undoes: project the point, then aim the
    // pointer at the pixel. The aspect ratio must come from the same width and height that the
    // query gets, or the ray would miss the point.
    const gfx::Vec4 clip = camera_fov_projection(camera, static_cast<float>(w) / static_cast<float>(h)) *
                           gfx::Vec4{p.x, p.y, p.z, 1.0f};
    // Dividing by w gives −1 to 1 on both axes, which is stretched to the screen; y is flipped
    // because pixel rows count downwards. A camera's focus on a 1280 × 800 screen lands on (640,
    // 400). Rounding can move the ray by half a pixel, which is why the tests aim at cell centres.
    // The point must lie in front of the camera.
    return {static_cast<std::int32_t>(std::lround((0.5f * clip.x / clip.w + 0.5f) * static_cast<float>(w))),
            static_cast<std::int32_t>(std::lround((0.5f - 0.5f * clip.y / clip.w) * static_cast<float>(h)))};
}

// A round trip: each ground point is projected to a pixel and the ray through that pixel must find
// its cell again. The expected cell is the world point plus 128, rounded down, so (10.5, −20.5)
// gives 138.5 and 107.5 and thus cell (138, 107).
TEST(PointerCell, IsTheCellWhereThePointerRayMeetsTheGround) {
    struct Case {
        const char* what;
        OrbitCamera camera;
        float x, y;  // the ground point aimed at (a cell's centre)
        MapCell want;
    };
    const Case cases[] = {
        {"the focus", {10.5f, -20.5f, 30, -45, 60}, 10.5f, -20.5f, {138, 107}},
        {"beside the focus, looking down steeply", {0, 0, -70, -70, 40}, -6.5f, 4.5f, {121, 132}},
        {"far off, looking low", {30, 30, 200, -25, 90}, 2.5f, 60.5f, {130, 188}},
        {"uphill", {40, 0, 0, -35, 50}, 45.5f, 9.5f, {173, 137}},
        {"the first cell", {-120, -120, 180, -50, 40}, -127.5f, -127.5f, {0, 0}},
        {"the last cell", {120, 120, 0, -50, 40}, 127.5f, 127.5f, {255, 255}},
    };
    // Both grounds share the expected cells, since a slope changes a point's height but not the
    // cell it lies in.
    for (const auto& heights : {flat(256), heights_of(256, sloped)}) {
        for (const Case& c : cases) {
            const auto screen = screen_with(c.camera, heights);
            // The aimed point must lie on the ground itself; at another height the ray would meet
            // the slope elsewhere. For (10.5, −20.5) the slope gives 2.625 + 2.5625 = 5.1875.
            const float z = heights == flat(256) ? 0.0f : sloped(c.x, c.y);
            const auto [px, py] = pixel_of(c.camera, {c.x, c.y, z}, 1280, 800);
            screen->pointer_x = px;
            screen->pointer_y = py;
            EXPECT_EQ(pointer_cell(*screen, 1280, 800), c.want) << c.what << (z != 0.0f ? " on the slope" : "");
        }
    }
}

TEST(PointerCell, ARayOffTheMapIsClampedAndOneAboveTheHorizonGivesNone) {
    // Looking at a point beyond the map's east edge: the ground there counts
    // as 0 and the cell is held to the last column.
    const OrbitCamera east{200, 3.5f, 0, -45, 50};
    // The screen's centre looks at the focus (200, 3.5). Its column would be 328 and is held to
    // 255, while its row, 131.5 rounded down, is on the map and stays 131.
    auto screen = screen_with(east, flat(256));
    screen->pointer_x = 640;
    screen->pointer_y = 400;
    EXPECT_EQ(pointer_cell(*screen, 1280, 800), (MapCell{255, 131}));
    // A camera looking almost level: the top of the screen sees the sky.
    screen = screen_with(OrbitCamera{0, 0, 0, -5, 60}, flat(256));
    screen->pointer_x = 640;
    screen->pointer_y = 0;
    EXPECT_EQ(pointer_cell(*screen, 1280, 800), std::nullopt);
    // The bottom row of the same view looks below the horizon, so the missing cell above comes
    // from the ray's direction and not from the camera as a whole.
    screen->pointer_y = 799;
    EXPECT_TRUE(pointer_cell(*screen, 1280, 800));
    // Nothing to point into.
    EXPECT_EQ(pointer_cell(*screen, 0, 800), std::nullopt);
    screen->sim.terrain.reset();
    EXPECT_EQ(pointer_cell(*screen, 1280, 800), std::nullopt);
    // A new screen brings the terrain back, so that the view is the only thing absent in the last
    // check.
    screen = screen_with(OrbitCamera{}, flat(256));
    screen->world_view.reset();
    EXPECT_EQ(pointer_cell(*screen, 1280, 800), std::nullopt);
}

// A house's picking mesh: a wall of 2 × 2 in its plane y = 0, facing −y.
formats::ResourceIndex house_package() {
    // One root node with no turn (the identity quaternion) and two triangles. Their corner order
    // makes both face −y, towards the camera of the picking test, which looks along +y.
    formats::NodeMesh m;
    formats::MeshNode n;
    n.parent = -1;
    n.rotation = {0, 0, 0, 1};
    n.vertices = {{-1, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {1, 0, 2}};
    n.triangles = {{{0, 1, 2}, {}}, {{1, 3, 2}, {}}};
    m.nodes = {n};
    testkit::ResourcePackage p;
    // The table and the mesh are separate entries: the table is found under the house's template
    // name and leads on to the mesh by its own name. house_at gives its entities model 0 to use
    // it.
    p.add("Template/House.rsc:picking", picking_table({{std::string(kWall)}}));
    p.add(kWall, datagen::make_node_mesh(m));
    return p.index();
}

// Takes world coordinates, not a cell, and stands the entity at height 0, so it suits flat ground
// only.
game::PlacedEntity house_at(float x, float y) {
    game::PlacedEntity p;
    p.position = {x, y, 0};
    p.model = 0;
    return p;
}

TEST(PickUnderPointer, TheEntityBeforeTheGroundElseTheCellsOccupant) {
    const OrbitCamera camera{0.5f, 0.5f, 0, -30, 40};  // looking along +y
    const auto resources = house_package();
    auto screen = screen_with(camera, flat(256));
    game::Town& town = *screen->sim.town;
    // Entities 1 and 2 stand well away from the aimed points, so a hit on either can come only
    // from the cell maps and not from its mesh.
    town.placed = {house_at(0.5f, 0.5f), house_at(9, 9), house_at(9, 9)};
    // Cell (130, 131) holds entity 1 on the ground and 2 as its structure.
    town.town_map.ground_cells[130 + 131 * 256] = {1, 1};
    // Cells are indexed by x + y × 256, and the second number of each pair is the placed entity.
    // The ground point (2.5, 3.5) lies in cell (130, 131), where both maps have an entry and the
    // structure must win over the ground holder.
    town.town_map.occupancy[130 + 131 * 256] = {1, 2};
    town.town_map.ground_cells[120 + 140 * 256] = {1, 1};
    struct Case {
        const char* what;
        gfx::Vec3 aim;
        std::optional<PickTarget> want;
    };
    // The ray at the wall's middle would reach the ground near y = 2.3, in a cell that is empty,
    // so entity 0 can come only from the mesh. The ray to (2.5, 3.5) crosses the wall's plane near
    // x = 2.3, past its edge at 1.5, and so falls through to the cell.
    const Case cases[] = {
        {"the wall", {0.5f, 0.5f, 1.0f}, Placed{0}},
        {"a cell with a structure", {2.5f, 3.5f, 0.0f}, Placed{2}},
        {"a cell with a ground holder", {-7.5f, 12.5f, 0.0f}, Placed{1}},
        {"an empty cell", {5.5f, 5.5f, 0.0f}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto [px, py] = pixel_of(camera, c.aim, 1280, 800);
        screen->pointer_x = px;
        screen->pointer_y = py;
        EXPECT_EQ(pick_under_pointer(*screen, resources, 1280, 800), c.want) << c.what;
    }
    // The sky: no ground and no entity.
    screen->pointer_x = 640;
    screen->pointer_y = 0;
    auto level = screen_with(OrbitCamera{0, 0, 0, -5, 60}, flat(256));
    level->pointer_x = 640;
    level->pointer_y = 0;
    EXPECT_EQ(pick_under_pointer(*level, resources, 1280, 800), std::nullopt);
    level->sim.town.reset();
    EXPECT_EQ(pick_under_pointer(*level, resources, 1280, 800), std::nullopt);
}

// A town of one house (placed 0), one ended house (placed 1) and a citizen.
std::unique_ptr<GameScreen> selection_screen() {
    auto screen = screen_with(OrbitCamera{}, flat(8), 8);
    game::Town& town = *screen->sim.town;
    town.placed = {house_at(0, 0), house_at(1, 1)};
    // The ended house keeps its place in the list, so its index is valid and only this flag keeps
    // it from being selected.
    town.placed[1].alive = 0;
    town.citizens.emplace_back();
    // A window opens only when the screen has its dialogs, so an empty stack is enough for the
    // open callback to run.
    screen->dialog_stack = DialogStack{};
    return screen;
}

TEST(SelectEntity, TheTutorialLockTheLivingAndTheSelectionAlreadyHeld) {
    struct Case {
        const char* what;
        // Three states matter: no value is no lock, an empty key is a lock that allows no
        // selection at all, and a key allows only entities of that template.
        std::optional<std::string> select_key;  // the tutorial's lock, when set
        std::optional<PickTarget> hit;
        std::optional<EntityKey> want;
    };
    // In the wanted key the first number is the kind, 0 for a placed entity and 1 for a citizen,
    // and the second is the index. Keys are compared without regard to case or to what follows the
    // colon.
    const Case cases[] = {
        {"a house", std::nullopt, Placed{0}, EntityKey{0, 0}},
        {"a citizen", std::nullopt, Citizen{0}, EntityKey{1, 0}},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"an ended house", std::nullopt, Placed{1}, std::nullopt},
        {"an index past the town", std::nullopt, Placed{7}, std::nullopt},
        {"a citizen past the town", std::nullopt, Citizen{3}, std::nullopt},
        {"a lock without a key", std::string(), Placed{0}, std::nullopt},
        {"a lock without a key, a citizen", std::string(), Citizen{0}, std::nullopt},
        {"the citizen's key in any case", std::string("TEMPLATE/citizen.RSC:anything"), Citizen{0}, EntityKey{1, 0}},
        {"the citizen's key, a house", std::string("Template/Citizen.rsc"), Placed{0}, std::nullopt},
        {"the house's key", std::string("template/house.rsc"), Placed{0}, EntityKey{0, 0}},
    };
    for (const Case& c : cases) {
        // Each case needs a screen with nothing selected, because hitting the entity already held
        // counts as no change.
        auto screen = selection_screen();
        if (c.select_key) {
            screen->tutorial_tool_lock.emplace();
            screen->tutorial_tool_lock->select_key = *c.select_key;
        }
        std::vector<PickTarget> opened;
        const bool changed = select_hit(*screen, c.hit, [&](const PickTarget& t) { opened.push_back(t); });
        EXPECT_EQ(screen->selected_entity, c.want) << c.what;
        EXPECT_EQ(changed, c.want.has_value()) << c.what;
        EXPECT_EQ(opened.size(), c.want ? 1u : 0u) << c.what;
    }
}

TEST(SelectEntity, ReClickingTheSelectionLogsNothingAndOpensNoWindow) {
    auto screen = selection_screen();
    testkit::LogCapture log(kSelectionLog);
    int opened = 0;
    const auto open = [&](const PickTarget&) { ++opened; };
    EXPECT_TRUE(select_hit(*screen, Placed{0}, open));
    EXPECT_FALSE(select_hit(*screen, Placed{0}, open));
    EXPECT_EQ(opened, 1);
    // The whole log is compared, so a second line from the repeated click would fail here.
    EXPECT_EQ(log.text(), "info selected placed 0 Template/House.rsc:resource\n");
    EXPECT_TRUE(select_hit(*screen, Citizen{0}, open));
    EXPECT_NE(log.text().find("info selected citizen 0 Template/Citizen.rsc:resource\n"), std::string::npos);
    // Without dialogs the selection changes but no window opens.
    screen->dialog_stack.reset();
    EXPECT_TRUE(select_hit(*screen, Placed{0}, open));
    // The count still stands at two, from the first house and the citizen; the last selection
    // added none.
    EXPECT_EQ(opened, 2);
}

// Looking straight down from 27.47 units over the origin at an 800 × 800
// screen: the ground shows x and y from −10 to 10, 40 pixels a unit, turned
// so that +x runs to the screen's left.
std::unique_ptr<GameScreen> window_screen(float house_x) {
    // The distance is 10 / tan 20°, which puts the edge of an 800-pixel screen exactly 10 units
    // from the centre. Changing it would shift all the pixel positions expected below.
    auto screen = screen_with(OrbitCamera{0, 0, 0, -90, 27.474775f}, flat(64), 64);
    game::Town& town = *screen->sim.town;
    game::PlacedEntity house = house_at(house_x, 0);
    house.model = game::kNoIndex;  // no picking mesh: its 2 × 2 footprint is its box
    house.w = house.h = 2;
    town.placed = {house};
    // Set directly and not through select_hit, so no window is opened; the test adds its own.
    screen->selected_entity = EntityKey{0, 0};
    return screen;
}

TEST(SelectedEntityWindow, RidesCentredAboveTheVisiblePartOrClosesOffScreen) {
    struct Case {
        const char* what;
        float house_x;
        bool pinned, closes;
        std::optional<std::array<std::int32_t, 2>> want;  // the window's left and top
        bool keeps_selection;
    };
    // The window is 20 wide and 50 high. In the middle its left is 400 − 10 = 390 and its top 360
    // − 50 = 310. Half off the edge, the visible part's centre is 20, so its left is 10. A house
    // at x = 40 lies 1600 pixels to the left of the centre, far outside.
    const Case cases[] = {
        // Spans x 360..440 and y 360..440: centred, its bottom on the box's top.
        {"in the middle", 0, false, false, std::array{390, 310}, true},
        // Spans x −40..40: centred on its visible part, 0..40.
        {"half off the left edge", 10, false, false, std::array{10, 310}, true},
        {"off screen, unpinned", 40, false, true, std::nullopt, false},
        {"off screen, pinned", 40, true, false, std::nullopt, true},
        {"pinned, on screen", 0, true, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        auto screen = window_screen(c.house_x);
        ui::UiContext ui;
        ui.screen_width = ui.screen_height = 800;
        ui::UiNode root;
        root.width = 20;
        root.height = 50;
        // The value serves as a marker: placing the window sets the alignment to 0 so that the
        // margins count from the top left, and a window that was left alone still has 4.
        root.alignment = 4;
        const ui::NodeId id = ui.nodes.push(root);
        screen->entity_windows.windows.push_back(EntityWindow{EntityKey{0, 0}, {}, id, c.pinned});
        // Another entity's window stays where it is.
        const ui::NodeId other = ui.nodes.push(root);
        screen->entity_windows.windows.push_back(EntityWindow{EntityKey{1, 0}, {}, other, false});
        std::vector<EntityKey> closing;
        // The callback answers whether the window really closed. A pinned one refuses, and then
        // the selection stays although the entity is off screen.
        place_selection_window(*screen, testkit::ResourcePackage{}.index(), ui, [&](const EntityKey& key) {
            closing.push_back(key);
            return !c.pinned;
        });
        EXPECT_EQ(screen->selected_entity.has_value(), c.keeps_selection) << c.what;
        // Closing is asked for in both off-screen cases, pinned or not, and the refusal comes from
        // the callback. On screen it is never asked for, and a pinned window is not moved either.
        EXPECT_EQ(closing.size(), c.want || (c.pinned && c.house_x == 0) ? 0u : 1u) << c.what;
        const ui::UiNode& placed = ui.nodes[id];
        if (c.want) {
            EXPECT_EQ(placed.alignment, 0u) << c.what;
            EXPECT_NEAR(placed.margin_left, (*c.want)[0], 1) << c.what;
            EXPECT_NEAR(placed.margin_top, (*c.want)[1], 1) << c.what;
        } else {
            EXPECT_EQ(placed.alignment, 4u) << c.what;
        }
        EXPECT_EQ(ui.nodes[other].alignment, 4u) << c.what;
    }
}

TEST(PathRibbons, SixVerticesASegmentAlongItsLineWithItsStripAndColour) {
    // On a 4-cell map the cell centres stand at −1.5, −0.5, 0.5 and 1.5.
    const terrain::HeightField ground = heights_of(4, [](float x, float) { return x + 2.0f; });
    // Runs from cell (1, 1) to cell (3, 1) with strip 5, an opaque colour and a half width of
    // 0.25. The colour has alpha in its top byte, while the vertex tint holds red, green, blue and
    // then alpha.
    const sim::PathLine line{1, 1, 3, 1, 5, 0xFFFCCC4Cu, 0.25f};
    const auto v = path_ribbons(std::span(&line, 1), 4, ground);
    ASSERT_EQ(v.size(), 6u);
    struct Want {
        float x, y, z, u, v;
    };
    // From (−0.5, −0.5) at height 1.5 to (1.5, −0.5) at height 3.5: the
    // side is the half width along +y, scaled by the run over the whole
    // length (2 of √8), climb included.
    const float s = 0.25f * 2.0f / std::sqrt(8.0f);
    // Here s is about 0.177, so the ribbon's edges lie near y = −0.323 and y = −0.677.
    const float l = -0.5f + s, r = -0.5f - s;
    // Two triangles share the diagonal from the left start to the right end. Each height is 0.02
    // above the ground. Strip 5 covers u from 5/8 to 6/8, and v runs from 0 at the start to 1 at
    // the end. Eighths are exact in a float, so u and v can be compared without a tolerance.
    const Want want[] = {
        {-0.5f, l, 1.52f, 0.625f, 0}, {1.5f, r, 3.52f, 0.75f, 1},  {-0.5f, r, 1.52f, 0.75f, 0},
        {-0.5f, l, 1.52f, 0.625f, 0}, {1.5f, l, 3.52f, 0.625f, 1}, {1.5f, r, 3.52f, 0.75f, 1},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].p[0], want[i].x, 1e-5f) << i;
        EXPECT_NEAR(v[i].p[1], want[i].y, 1e-5f) << i;
        EXPECT_NEAR(v[i].p[2], want[i].z, 1e-5f) << i;
        EXPECT_EQ(v[i].uv[0], want[i].u) << i;
        EXPECT_EQ(v[i].uv[1], want[i].v) << i;
        EXPECT_EQ(v[i].tint, (std::array<std::uint8_t, 4>{0xFC, 0xCC, 0x4C, 0xFF})) << i;
    }
    // A segment of no length has no side: every corner stays on its cell.
    const sim::PathLine still{2, 2, 2, 2, 0, 0x80000000u, 0.25f};
    // Scaling the side by the length would divide zero by zero here, and the NaN would spread to
    // the corners. The centre of cell (2, 2) on this map is (0.5, 0.5).
    for (const auto& corner : path_ribbons(std::span(&still, 1), 4, ground)) {
        EXPECT_EQ(corner.p[0], 0.5f);
        EXPECT_EQ(corner.p[1], 0.5f);
        EXPECT_FALSE(std::isnan(corner.p[2]));
    }
    EXPECT_TRUE(path_ribbons({}, 4, ground).empty());
}

TEST(ShowPathTool, TheRibbonsThenTheCellsReplaceTheOverlay) {
    auto screen = screen_with(OrbitCamera{}, flat(8), 8);
    // Old vertices are put in first, so the size check below also shows that they are replaced and
    // not added to.
    screen->world_view->cell_overlay_cells.resize(30);
    sim::PathTool tool;
    // Cell numbers are x + y × 8, so 9 and 10 are the neighbours (1, 1) and (2, 1), joined by the
    // one step.
    tool.cells = {9, 10};
    tool.steps = {{9, 10}};
    screen->tool = tool;
    show_path_tool(*screen, testkit::ResourcePackage{}.index());
    const sim::PathHighlights shown = sim::path_tool_highlights(tool, 8);
    const auto& overlay = screen->world_view->cell_overlay_cells;
    // A line and a marked cell both take two triangles, so six vertices each.
    ASSERT_EQ(overlay.size(), 6 * (shown.lines.size() + shown.cells.size()));
    const auto ribbons = path_ribbons(shown.lines, 8, *screen->sim.terrain);
    // The ribbons must fill the front of the overlay, in the order path_ribbons gives them; the
    // cells follow.
    EXPECT_TRUE(std::equal(ribbons.begin(), ribbons.end(), overlay.begin()));
    EXPECT_FALSE(screen->world_view->cell_overlay_texture);  // no texture in these packages
    // Without a path tool nothing changes.
    screen->tool = std::monostate{};
    screen->world_view->cell_overlay_cells.clear();
    show_path_tool(*screen, testkit::ResourcePackage{}.index());
    EXPECT_TRUE(screen->world_view->cell_overlay_cells.empty());
}

TEST(MinimapPoint, TheImageCentreIsTheMapCentreWithIntegerHalving) {
    struct Case {
        ui::Rect image;
        std::int32_t x, y;
        std::uint32_t size;
        std::optional<std::array<float, 2>> want;
    };
    // An image 128 pixels wide shows 256 units, so a pixel is 2 units and y is flipped: 63 pixels
    // right of and below the centre give (126, −126). In the 5 × 9 image the centre is (2, 4) and
    // a pixel is 10 / 5 = 2 units, hence (−4, 8). An image without area holds no pointer, so its
    // zero width is never divided by.
    const Case cases[] = {
        {{100, 50, 228, 178}, 164, 114, 256, std::array{0.0f, 0.0f}},
        {{100, 50, 228, 178}, 100, 50, 256, std::array{-128.0f, 128.0f}},
        {{100, 50, 228, 178}, 227, 177, 256, std::array{126.0f, -126.0f}},
        {{100, 50, 228, 178}, 228, 100, 256, std::nullopt},  // the right edge is outside
        {{100, 50, 228, 178}, 99, 100, 256, std::nullopt},
        // An odd width halves down, and both axes scale by size / width.
        {{0, 0, 5, 9}, 0, 0, 10, std::array{-4.0f, 8.0f}},
        {{0, 0, 0, 0}, 0, 0, 10, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(minimap_point_in(std::span(&c.image, 1), c.x, c.y, c.size), c.want) << c.x << "," << c.y;
    // The first image that holds the pointer answers.
    const std::vector<ui::Rect> two{{0, 0, 10, 10}, {0, 0, 20, 20}};
    // The second image also holds (5, 5) but would give (−5, 5), so the result shows which one
    // answered. Only the second holds (15, 5).
    EXPECT_EQ(minimap_point_in(two, 5, 5, 20), (std::array{0.0f, 0.0f}));
    EXPECT_EQ(minimap_point_in(two, 15, 5, 20), (std::array{5.0f, 5.0f}));
}

TEST(TutorialLock, AllowsOnlyTheAskedFootprintAtTheAskedRotation) {
    PlayerRestriction lock;
    lock.area = std::array{3, 4, 5, 6};
    // The lock counts in degrees, while the tool's rotation counts quarter turns: 1 is 90 degrees
    // and matches, 2 is 180 and does not.
    lock.rotation = 90;
    sim::PlacementTool at_area;
    at_area.rect = game::Rect{3, 4, 5, 6};
    sim::PlacementTool elsewhere;
    // Only the last corner differs, so a match on the first corner alone would not be enough.
    elsewhere.rect = game::Rect{3, 4, 5, 7};
    const sim::PlacementTool nowhere;
    struct Case {
        const char* what;
        std::optional<PlayerRestriction> lock;
        const sim::PlacementTool* tool;
        std::int32_t rotation;
        bool want;
    };
    // Without a lock anything is allowed, even a tool that has no footprint yet; with one, a
    // missing footprint is refused although the rotation fits.
    const Case cases[] = {
        {"no lock", std::nullopt, &nowhere, 0, true},
        {"the area at its rotation", lock, &at_area, 1, true},
        {"the area turned a further 90 degrees", lock, &at_area, 2, false},
        {"the area unturned", lock, &at_area, 0, false},
        {"another footprint", lock, &elsewhere, 1, false},
        {"no footprint", lock, &nowhere, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tutorial_lock_allows(c.lock, *c.tool, c.rotation), c.want) << c.what;
}

}  // namespace
}  // namespace hm::app::pointer_tests
