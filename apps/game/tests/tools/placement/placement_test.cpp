// The game screen's tools on the demo town: choosing and cancelling, and the
// placement tool's preview with its move sound, marks, ghost and create bar.
// The hovered cell, the overlay and the create bar come through the tools'
// services, which these tests name.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../gameplay/game_support.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/audio/effects.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::placement_tests {
namespace {

using namespace game_support;
namespace cr = sim::command_result;

constexpr std::string_view kHut = "Template\\WoodcuttersHut.rsc";

// The demo town with the services under the test's hand: the hovered cell
// is `cell`, the overlay has one vertex per mark (its x and y the mark's
// cell), and the create bar opens as a root with a status line and an icon.
struct Game {
    AppContext app = demo_context();
    std::unique_ptr<GameScreen> screen = demo_game(app);
    std::optional<Cell> cell;
    std::vector<CreateBarInfo> opened;
    ToolServices services;

    Game() {
        services.pointer_cell = [this](const GameScreen&, Cell) { return cell; };
        services.build_cell_overlay = [](const std::vector<sim::HighlightCell>& marks, std::int32_t,
                                         const terrain::HeightField&) {
            std::vector<CellOverlayVertex> out;
            for (const auto& m : marks)
                out.push_back(CellOverlayVertex{{static_cast<float>(m.x), static_cast<float>(m.y), 0.0f}, {}, {}});
            return out;
        };
        services.load_selection_texture = [](const formats::ResourceIndex&) { return DecodedImage{}; };
        services.open_create_bar = [this](DialogStack&, ui::UiContext& ui, const formats::ResourceIndex&,
                                          const formats::ToolbarDescription& toolbar,
                                          const std::optional<formats::BuildDescription>&) {
            const CreateBarInfo info = create_bar_info_of(toolbar);
            opened.push_back(info);
            CreateBar bar;
            bar.root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
            bar.text_status = ui::push_node(ui, ui::make_node(ui::TextNode{}));
            bar.image_icon = ui::push_node(ui, ui::make_node(ui::ImageNode{}));
            bar.status_keys = info.status_keys;
            return std::optional<CreateBar>(std::move(bar));
        };
    }
    LoopContext ctx() { return loop_context(app); }
    // The demo's buildings have no model: the started tool gets one, with
    // a box of 2 × 2 × 2 around its foot, so that it has a ghost.
    CommandOutcome start(std::string_view name) {
        CommandOutcome out = std::visit(
            [](auto&& r) -> CommandOutcome { return std::move(r); },
            sim::apply_player_command(screen->sim, *app.resources,
                                      sim::PlayerCommand{sim::player_command::StartTool{std::string(name)}}));
        if (auto* placement = std::get_if<cr::PlacementToolStarted>(&out)) {
            placement->tool.models.variants = {{std::nullopt, {std::string("Models/Hut.gm")}}};
            placement->tool.model_bounds = {sim::ModelBounds{true, {-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 2.0f}}};
            placement->tool.variant = 0;
        }
        return out;
    }
    void choose(std::string_view name, CommandOutcome outcome) {
        LoopContext c = ctx();
        choose_tool(*screen, c, name, std::move(outcome), services);
    }
    void preview() {
        LoopContext c = ctx();
        placement_preview_update(*screen, c, services);
    }
    // A cell where the hut fits unturned, near the town's start.
    Cell free_cell() {
        sim::PlacementTool tool = *screen->placement_tool();
        const auto [sx, sy] = screen->sim.town->start_cell;
        const auto found = sim::placement_search(tool, screen->sim, *screen->sim.terrain, sx, sy, false);
        EXPECT_TRUE(found.found);
        return {found.x, found.y};
    }
    std::uint64_t model_generation() const { return screen->world_view->models->generation; }
    std::uint32_t icon_colour() const { return app.ui.nodes[*screen->create_bar->image_icon].colour; }
};

CommandOutcome hut_with_bar(Game& g) {
    CommandOutcome started = g.start(kHut);
    auto* placement = std::get_if<cr::PlacementToolStarted>(&started);
    EXPECT_NE(placement, nullptr);
    if (placement) {
        formats::ToolbarDescription toolbar;
        toolbar.title = "Hut";
        toolbar.names = {"", "@0 cannot stand here"};
        placement->tool.toolbar = toolbar;
    }
    return started;
}

TEST(Tools, ChoosingReplacesTheToolAndClosesTheBarFirst) {
    Game g;
    g.screen->dialog_stack = new_dialog_state(g.app.ui);
    g.choose(kHut, hut_with_bar(g));
    ASSERT_TRUE(g.screen->placement_tool());
    ASSERT_TRUE(g.screen->create_bar);
    ASSERT_EQ(g.opened.size(), 1u);
    EXPECT_EQ(g.opened[0].name_key, "Hut");

    struct Case {
        const char* what;
        CommandOutcome outcome;
        bool placement, drag, path;
    };
    sim::PathTool fresh;
    const Case cases[] = {
        {"a path tool over a placement tool", cr::PathToolStarted{fresh}, false, false, true},
        {"a drag tool", cr::DragToolStarted{sim::DragTool{}}, false, true, false},
        {"nothing", cr::NoTool{}, false, false, false},
        {"a command result that is no tool start", cr::Placed{3}, false, false, false},
    };
    for (const Case& c : cases) {
        g.choose(kHut, hut_with_bar(g));
        ASSERT_TRUE(g.screen->create_bar) << c.what;
        const ui::NodeId old_bar = g.screen->create_bar->root;
        testkit::LogCapture log(kToolsLog);
        g.choose("Template\\Other.rsc", c.outcome);
        const bool none = !c.placement && !c.drag && !c.path;
        EXPECT_EQ(log.text().find("info Template\\Other.rsc: no tool for it") != std::string::npos, none) << log.text();
        EXPECT_EQ((g.screen->placement_tool() != nullptr), c.placement) << c.what;
        EXPECT_EQ((g.screen->drag_tool() != nullptr), c.drag) << c.what;
        EXPECT_EQ((g.screen->path_tool() != nullptr), c.path) << c.what;
        EXPECT_FALSE(g.screen->create_bar) << c.what;
        EXPECT_NE(g.screen->create_bar ? g.screen->create_bar->root : 0, old_bar) << c.what;
    }
    // Without the screen's dialogs no bar opens.
    g.screen->dialog_stack.reset();
    g.opened.clear();
    g.choose(kHut, hut_with_bar(g));
    EXPECT_TRUE(g.screen->placement_tool());
    EXPECT_TRUE(g.opened.empty());
}

TEST(Tools, APathToolThatMadeAQueryTakesTheSelectionWithIt) {
    struct Case {
        bool queried;
        bool cancel;  // else another tool is chosen
        bool selection_kept;
    };
    const Case cases[] = {{true, true, false}, {false, true, true}, {true, false, false}, {false, false, true}};
    for (const Case& c : cases) {
        Game g;
        sim::PathTool tool;
        if (c.queried) tool.target = sim::path_target::Citizen{0};
        g.choose("Template\\Walker.rsc", cr::PathToolStarted{tool});
        ASSERT_TRUE(g.screen->path_tool());
        g.screen->selected_entity = EntityKey{1, 0};
        LoopContext ctx = g.ctx();
        if (c.cancel)
            cancel_tool(*g.screen, ctx);
        else
            g.choose(kHut, g.start(kHut));
        EXPECT_EQ(g.screen->selected_entity.has_value(), c.selection_kept) << c.queried << c.cancel;
        EXPECT_FALSE(g.screen->path_tool());
    }
}

TEST(Tools, CancelDropsTheToolItsMarksBarAndGhost) {
    Game g;
    g.screen->dialog_stack = new_dialog_state(g.app.ui);
    g.choose(kHut, hut_with_bar(g));
    g.cell = g.free_cell();
    g.preview();
    ASSERT_TRUE(g.screen->preview_model);
    ASSERT_FALSE(g.screen->world_view->cell_overlay_cells.empty());
    const std::uint64_t generation = g.model_generation();
    LoopContext ctx = g.ctx();
    cancel_tool(*g.screen, ctx);
    EXPECT_FALSE(g.screen->placement_tool());
    EXPECT_FALSE(g.screen->create_bar);
    EXPECT_FALSE(g.screen->preview_model);
    EXPECT_TRUE(g.screen->world_view->cell_overlay_cells.empty());
    EXPECT_EQ(g.model_generation(), generation + 1);  // the ghost leaves the town's models
}

TEST(PlacementPreview, MovesWithinTheCooldownPlayTheMoveSoundOnce) {
    Game g;
    bank_with_placement_sounds(g.app.audio);
    g.choose(kHut, g.start(kHut));
    const Cell base = g.free_cell();
    // The choice itself previews with no cell under the pointer: no sound.
    EXPECT_EQ(playing(g.app.audio, kPlacementMoveSound), 0u);
    for (std::int32_t i = 0; i < 3; ++i) {
        g.cell = Cell{base.first + i, base.second};
        g.preview();
        EXPECT_EQ(g.screen->hovered_cell, g.cell) << i;
        g.screen->placement_sound_cooldown -= 0.01f;  // the frame's time between moves
    }
    EXPECT_EQ(playing(g.app.audio, kPlacementMoveSound), 1u);
    // The same cell again, or none under the pointer, plays nothing and
    // keeps the last cell, even after the cooldown ran out.
    g.screen->placement_sound_cooldown = 0.0f;
    g.preview();
    g.cell.reset();
    g.preview();
    EXPECT_EQ(g.screen->hovered_cell, (Cell{base.first + 2, base.second}));
    EXPECT_EQ(playing(g.app.audio, kPlacementMoveSound), 1u);
    // Once the cooldown ran out, a new cell plays again.
    g.cell = base;
    g.preview();
    EXPECT_EQ(playing(g.app.audio, kPlacementMoveSound), 2u);
}

TEST(PlacementPreview, AMissingSoundStillSetsTheCooldown) {
    Game g;
    // The bank holds the demo's move sound as missing.
    g.app.audio.bank.entries[audio::effect_bank_key(kPlacementMoveSound)] = nullptr;
    g.choose(kHut, g.start(kHut));
    g.cell = g.free_cell();
    g.preview();
    EXPECT_EQ(g.screen->placement_sound_cooldown, kMoveSoundCooldown);
    EXPECT_EQ(playing(g.app.audio, kPlacementMoveSound), 0u);
}

TEST(PlacementPreview, TheTutorialsAreaIsMarkedAndTheStatusWaitsForAnExactMatch) {
    Game g;
    g.screen->dialog_stack = new_dialog_state(g.app.ui);
    g.choose(kHut, hut_with_bar(g));
    const Cell spot = g.free_cell();
    // The footprint the hut takes at that spot unturned is what the tutorial asks for.
    sim::PlacementTool probe = *g.screen->placement_tool();
    sim::placement_tool_at_cell(probe, g.screen->sim, *g.screen->sim.terrain, spot, 0);
    ASSERT_TRUE(probe.rect && probe.valid);
    const game::Rect area = *probe.rect;
    const std::size_t cells = static_cast<std::size_t>((area.x1 - area.x0 + 1) * (area.y1 - area.y0 + 1));
    g.screen->tutorial_tool_lock = PlayerRestriction{.build_key = std::string(kHut), .area = std::array{area.x0, area.y0, area.x1, area.y1}, .rotation = 0};

    struct Case {
        const char* what;
        std::optional<Cell> cell;
        std::int32_t rotation;
        std::size_t marks;
        std::uint32_t icon;
    };
    const Case cases[] = {
        {"off the map", std::nullopt, 0, cells, kCreateBarIconRefused},
        {"one cell aside", Cell{spot.first + 1, spot.second}, 0, 2 * cells, kCreateBarIconRefused},
        {"the spot, turned", spot, 2, 2 * cells, kCreateBarIconRefused},
        {"the spot", spot, 0, 2 * cells, kCreateBarIconGood},
    };
    for (const Case& c : cases) {
        g.cell = c.cell;
        g.screen->structure_rotation = c.rotation;
        g.preview();
        EXPECT_EQ(g.screen->world_view->cell_overlay_cells.size(), c.marks) << c.what;
        EXPECT_EQ(g.icon_colour(), c.icon) << c.what;
        EXPECT_EQ(placement_satisfies_restriction(*g.screen), c.icon == kCreateBarIconGood) << c.what;
    }
    // The tutorial's marks come last and lie on its area.
    const auto& overlay = g.screen->world_view->cell_overlay_cells;
    EXPECT_EQ(overlay.back().p[0], static_cast<float>(area.x1));
    EXPECT_EQ(overlay.back().p[1], static_cast<float>(area.y1));
    // Without a build key the area is not marked.
    g.screen->tutorial_tool_lock->build_key.clear();
    g.cell.reset();
    g.preview();
    EXPECT_TRUE(g.screen->world_view->cell_overlay_cells.empty());
}

TEST(PlacementPreview, OnlyAChangedGhostRebuildsTheTownsModels) {
    Game g;
    g.choose(kHut, g.start(kHut));
    const Cell spot = g.free_cell();
    struct Step {
        const char* what;
        std::optional<Cell> cell;
        std::int32_t rotation;
        bool rebuilt;
    };
    const Step steps[] = {
        {"off the map, turned: still no ghost", std::nullopt, 1, false},
        {"onto the map", spot, 1, true},
        {"the same cell again", spot, 1, false},
        {"turned on the same cell", spot, 2, true},
        {"the next cell", Cell{spot.first + 1, spot.second}, 2, true},
        {"off the map", std::nullopt, 2, true},
        {"off the map, turned again", std::nullopt, 3, false},
    };
    for (const Step& s : steps) {
        const std::uint64_t before = g.model_generation();
        g.cell = s.cell;
        g.screen->structure_rotation = s.rotation;
        g.preview();
        EXPECT_EQ(g.model_generation() != before, s.rebuilt) << s.what;
        EXPECT_EQ(g.screen->preview_model.has_value(), s.cell.has_value()) << s.what;
    }
}

TEST(PlacementPreview, TheBarFollowsTheGhostAndHidesWhenACornerIsBehindTheCamera) {
    Game g;
    g.screen->dialog_stack = new_dialog_state(g.app.ui);
    g.choose(kHut, hut_with_bar(g));
    const Cell spot = g.free_cell();
    // The camera looks down at the spot from 30 cells away.
    const std::int32_t half = static_cast<std::int32_t>(g.screen->sim.town->town_map.side()) / 2;
    g.screen->world_view->camera = OrbitCamera{static_cast<float>(spot.first - half), static_cast<float>(spot.second - half),
                                               0.0f, -45.0f, 30.0f};
    g.cell = spot;
    g.preview();
    const ui::UiNode& root = g.app.ui.nodes[g.screen->create_bar->root];
    EXPECT_EQ(root.flags & ui::kHidden, 0u);
    EXPECT_GT(root.margin_left, 0);
    EXPECT_LT(root.margin_left, g.app.ui.screen_width);
    // An eye inside the ghost's box, looking down, has its upper corners behind it.
    const auto [px, py, pz] = g.screen->placement_tool()->position;
    g.screen->world_view->camera = OrbitCamera{px, py, 0.0f, -89.0f, pz + 1.0f};
    g.preview();
    EXPECT_NE(g.app.ui.nodes[g.screen->create_bar->root].flags & ui::kHidden, 0u);
}

TEST(PlacementPreview, ScreenRectangleOfProjectedPoints) {
    const OrbitCamera camera{0.0f, 0.0f, 0.0f, -45.0f, 100.0f};
    const std::array<std::array<float, 3>, 1> focus{{{0.0f, 0.0f, 0.0f}}};
    const auto centre = project_screen_rect(camera, focus, 800.0f, 600.0f);
    ASSERT_TRUE(centre);
    EXPECT_NEAR((*centre)[0], 400.0f, 1e-3f);
    EXPECT_NEAR((*centre)[1], 300.0f, 1e-3f);
    // The eye is at (0, -70.71, 70.71): a point behind it has no place.
    const std::array<std::array<float, 3>, 2> behind{{{0.0f, 0.0f, 0.0f}, {0.0f, -100.0f, 100.0f}}};
    EXPECT_FALSE(project_screen_rect(camera, behind, 800.0f, 600.0f));
    EXPECT_FALSE(project_screen_rect(camera, focus, 0.0f, 600.0f));
    EXPECT_FALSE(project_screen_rect(camera, focus, 800.0f, 0.0f));
}

TEST(PlacementPreview, AThousandPointerPositionsLeaveTheTownAsItWas) {
    Game g;
    g.choose(kHut, g.start(kHut));
    // The view's rebuilds are the benchmark's; the town is what counts here.
    g.screen->world_view->models.reset();
    const auto before = game_state_digest(*g.screen, *g.app.resources, 0);
    ASSERT_TRUE(before) << before.error();
    const std::int32_t side = static_cast<std::int32_t>(g.screen->sim.town->town_map.side());
    for (std::int32_t i = 0; i < 1000; ++i) {
        g.cell = i % 10 == 9 ? std::nullopt : std::optional(Cell{(i * 37) % side, (i * 11) % side});
        g.screen->structure_rotation = i % 4;
        g.preview();
    }
    const auto after = game_state_digest(*g.screen, *g.app.resources, 0);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, *before);
}

// What the placing click reads after a preview: a free spot gives the Place
// that the town takes (a new building under construction), a spot on a
// building gives none.
TEST(PlacementPreview, AFreeSpotIsPlacedAndABuiltOneIsNot) {
    Game g;
    g.choose(kHut, g.start(kHut));
    g.cell = g.free_cell();
    g.preview();
    const auto want = sim::current_tool_state(*g.screen->placement_tool(), g.screen->structure_rotation);
    ASSERT_TRUE(want);
    const std::size_t before = g.screen->sim.town->placed.size();
    const CommandOutcome outcome =
        submit_player_command(*g.screen, *g.app.resources, sim::PlayerCommand{sim::player_command::Place{*want}});
    const auto* placed = std::get_if<cr::Placed>(&outcome);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(g.screen->sim.town->placed.size(), before + 1);
    EXPECT_TRUE(g.screen->sim.town->sites.contains(placed->index));
    // The same spot again: the new building stands there now.
    g.preview();
    EXPECT_FALSE(g.screen->placement_tool()->valid);
    EXPECT_FALSE(sim::current_tool_state(*g.screen->placement_tool(), g.screen->structure_rotation));
}

}  // namespace
}  // namespace hm::app::placement_tests
