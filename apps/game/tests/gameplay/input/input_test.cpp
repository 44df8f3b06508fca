// The game screen's keys and mouse: held flags under the modal windows, the
// gates' Cancel, windows dragged by their titles, presses that stay in
// windows, Cancel's and MouseRight's order, the placing click, rotation,
// variants and the screenshot keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../game_support.hpp"
#include "hm/app/gameplay/input/input.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::input_tests {
namespace {

// Builds a drag tool in a chosen phase without any pointer events, so a test can start in the
// middle of a drag. Fields not set here keep their defaults.
sim::DragTool drag_tool_with(std::string name, bool dragging, bool click_mode) {
    sim::DragTool tool;
    tool.name = std::move(name);
    tool.dragging = dragging;
    tool.click_mode = click_mode;
    return tool;
}

using namespace game_support;

// Used only as an index into the held flags. The checks on it look at the flag and at no other
// effect.
constexpr std::uint32_t kForward = 11;

// What the hooks saw: each tool and picking call counted, and a cancel that
// drops the tools as the real one does.
struct Calls {
    // Plain counters that start at 0. A test that shares one rig across several events has to
    // compare running totals, since nothing resets them.
    int preview = 0, cancel = 0, select = 0, path_click = 0;
    // The kind passed with each drag tool update, in call order, so a test can check the sequence
    // as well as the count.
    std::vector<int> drag;
};

// The lambdas hold `calls` by reference, so it must outlive the returned hooks and stay at the
// same address.
InputHooks watching(Calls& calls) {
    InputHooks h;
    // The preview is counted and not computed. A tool's cell and validity therefore stay as the
    // test set them, even when the handler asks for a refresh.
    h.placement_preview_update = [&](GameScreen&, LoopContext&) { ++calls.preview; };
    h.drag_tool_update = [&](GameScreen&, LoopContext&, int kind) { calls.drag.push_back(kind); };
    // Emptying the tool matters for tests that send several events: with the tool left in place, a
    // later Cancel would find it again and never get as far as the pause menu.
    h.cancel_tool = [&](GameScreen& s, LoopContext&) {
        ++calls.cancel;
        s.tool = std::monostate{};
    };
    // Permits placing by default. The test of the tutorial's refusal replaces this one hook.
    h.tutorial_lock_allows = [](const GameScreen&) { return true; };
    // Reports that the pointer is on no minimap point, so a press goes on to the tool or to
    // selection.
    h.minimap_point = [](GameScreen&, LoopContext&) { return std::optional<std::pair<float, float>>{}; };
    h.select_entity = [&](GameScreen&, LoopContext&) { ++calls.select; };
    h.place_selected_entity_window = [](GameScreen&, LoopContext&) {};
    h.path_tool_click = [&](GameScreen&, LoopContext&) { ++calls.path_click; };
    return h;
}

// A screen without a town, with its dialog stack and an orbit camera.
struct Rig {
    // Members are initialised in the order they are declared: `ctx` is made from `app`, and
    // `hooks` takes a reference to `calls`. Reordering them would use a member before it exists,
    // and a copied rig would count into the original's `calls`.
    AppContext app = demo_context();
    LoopContext ctx = loop_context(app);
    std::unique_ptr<GameScreen> screen = game_screen_new(sim::new_game_params_default());
    Calls calls;
    InputHooks hooks = watching(calls);

    Rig() {
        // The pause menu test looks its root up in this stack, and the follow test writes the
        // camera through the world view, so both must exist although there is no town.
        screen->dialog_stack = new_dialog_state(app.ui);
        screen->world_view = world_view_new(TerrainScene{}, OrbitCamera{}, Lighting{});
        app.audio.scene = audio::audio_scene_new();
    }
    // Events take the same entry point as in the game, with the counting hooks in place of the
    // real ones. The result is dropped, as tests read the effects from the screen and `calls`.
    void send(const InputEvent& e) { (void)input_event(*screen, ctx, e, hooks); }
    void point(std::int32_t x, std::int32_t y) { send(PointerMoved{x, y}); }
    ui::UiContext& ui() { return app.ui; }
};

// A node with the rectangle, named, below `parent` when given.
ui::NodeId add_node(ui::UiContext& ui, std::optional<ui::NodeId> parent, std::string name, ui::Rect rect,
                    ui::NodeKind kind = ui::GroupNode{}) {
    ui::UiNode n = ui::make_node(std::move(kind));
    n.name = std::move(name);
    n.rect = rect;
    const ui::NodeId id = ui::push_node(ui, std::move(n));
    if (parent) ui::append_child(ui, *parent, id);
    // The rectangle is written once more after the node is linked, so the node ends up with
    // exactly these coordinates and hit tests need no layout pass.
    ui.nodes[id].rect = rect;
    return id;
}

// A window at (100, 100)-(300, 300) with its title along the top 20 units
// and a pin check in its corner.
struct Window {
    ui::NodeId root, title, pin;
};
// The title and the pin check are children of the root and are given the names `borderTitle` and
// `checkPin`. The pin's button is a separate node without a parent, tied to the check only through
// the id in its control.
Window add_window(ui::UiContext& ui) {
    Window w{};
    w.root = add_node(ui, std::nullopt, "root", {100, 100, 300, 300});
    w.title = add_node(ui, w.root, "borderTitle", {100, 100, 300, 120});
    const ui::NodeId pin_button = add_node(ui, std::nullopt, "pinButton", {280, 100, 300, 120});
    w.pin = add_node(ui, w.root, "checkPin", {280, 100, 300, 120}, ui::ControlNode{ui::CheckControl{std::nullopt, pin_button, false}});
    return w;
}

// Each case sends the same presses, so the one difference is the open window. The held flag must
// change in all of them, while the action's own effect may appear only when nothing is open.
TEST(GameInput, HeldFlagsFollowTheKeysUnderEveryModalWindowWhichSwallowsTheRest) {
    struct Case {
        const char* name;
        void (*open)(GameScreen&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in
    // `Case`. The windows are set directly on the screen, because their presence alone is what
    // must hold the keys back.
    const Case cases[] = {
        {"no window", [](GameScreen&) {}},
        {"mod list", [](GameScreen& s) { s.mod_dialog = ModListDialog{}; }},
        {"save dialog", [](GameScreen& s) { s.save_dialog = SaveLoadDialog{}; }},
        {"options", [](GameScreen& s) { s.options_dialog = OptionsDialog{}; }},
        {"pause menu", [](GameScreen& s) { s.pause_menu = ui::NodeId{1}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.open(*rig.screen);
        // Compared as a string_view so that the text decides and not the pointer.
        const bool gated = std::string_view(c.name) != "no window";
        rig.send(ActionPressed{kForward});
        EXPECT_TRUE(rig.screen->held[kForward]);
        rig.send(ActionPressed{kActionTogglePause});
        EXPECT_TRUE(rig.screen->held[kActionTogglePause]);
        // The pause state starts false, so one toggle makes it true without a window and leaves it
        // false under one.
        EXPECT_EQ(rig.screen->paused, !gated);
        rig.send(ActionPressed{kActionScreenshot});
        EXPECT_EQ(rig.screen->screenshot_request, gated ? ScreenshotRequest::None : ScreenshotRequest::WithUi);
        // Rotation needs an active tool, so one is set here. Otherwise the rotation would stay 0
        // in the ungated case too and the check could not tell the two apart.
        rig.screen->structure_rotation = 0;
        rig.screen->tool = sim::PlacementTool{};
        rig.send(ActionPressed{kActionStructureRight});
        EXPECT_EQ(rig.screen->structure_rotation, gated ? 0 : 1);
        rig.send(ActionReleased{kForward});
        EXPECT_FALSE(rig.screen->held[kForward]);
        // An action past the table is no flag at all.
        rig.send(ActionPressed{50});
        // No expectation follows these two events: the indices 50 and 99 must simply be ignored,
        // where an unchecked access would run outside the held table.
        rig.send(ActionReleased{99});
    }
}

// Three separate rigs, since each part leaves a different window open or closed.
TEST(GameInput, CancelOnTheModalWindowsClosesThemUnlessTheSaveDialogIsBusy) {
    {
        Rig rig;
        rig.screen->mod_dialog = ModListDialog{};
        rig.send(Cancel{});
        EXPECT_FALSE(rig.screen->mod_dialog);
    }
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        Rig rig;
        // An idle dialog shows its list; a busy one is writing a save.
        rig.screen->save_dialog = SaveLoadDialog{};
        rig.screen->save_dialog->phase = busy ? kSavePhaseSaving : kSavePhaseIdle;
        // Cleared in both rounds so that the phase is the only difference between the idle and the
        // busy dialog.
        rig.screen->save_dialog->list_pending = false;
        rig.send(Cancel{});
        EXPECT_EQ(rig.screen->save_dialog.has_value(), busy);
        // Cancel is used up by the save dialog in both rounds. It must not fall through and open
        // the pause menu behind it.
        EXPECT_FALSE(rig.screen->pause_menu);
    }
    {
        // Cancel closes the pause menu's dialog and gives the sounds back.
        Rig rig;
        // Opened through the real function and not by setting the field, because the checks below
        // depend on its side effects: the entry in the dialog stack and the muted effects.
        game_open_pause_menu(*rig.screen, rig.ui(), rig.app.audio);
        ASSERT_TRUE(rig.screen->pause_menu);
        // Copied before Cancel, which resets `pause_menu`. The id is still needed afterwards to
        // show that the dialog left the stack.
        const ui::NodeId root = *rig.screen->pause_menu;
        EXPECT_TRUE(rig.app.audio.scene.muted[audio::kCategoryEffects]);
        // The pointer's position is still tracked under the pause menu.
        rig.send(PointerMoved{40, 50});
        EXPECT_EQ(rig.screen->pointer_x, 40);
        rig.send(Cancel{});
        EXPECT_FALSE(rig.screen->pause_menu);
        EXPECT_FALSE(dialog_index_of_root(*rig.screen->dialog_stack, root));
        EXPECT_FALSE(rig.app.audio.scene.muted[audio::kCategoryEffects]);
    }
}

// The slack is 5 units on each axis, not a distance: (-5, 5) is about 7.1 away and does not move
// the window, while (6, 0) is only 6 away and does.
TEST(GameInput, AnEntityWindowFollowsItsTitleOnlyPastTheSlackAndIsPinned) {
    struct Case {
        std::int32_t dx, dy;
        bool moves;
    };
    // Pressed at (150, 110): the grab is (50, 10).
    const Case cases[] = {{5, 0, false}, {-5, 5, false}, {0, -5, false}, {6, 0, true}, {0, -6, true}, {-6, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        Rig rig;
        const Window w = add_window(rig.ui());
        rig.screen->entity_windows.windows.push_back(EntityWindow{EntityKey{1, 7}, {}, w.root});
        rig.point(150, 110);
        rig.send(PointerDown{});
        ASSERT_TRUE(rig.screen->window_drag);
        EXPECT_FALSE(rig.screen->window_drag->moved);
        // Pressing the title also selects the window's entity, before any movement.
        EXPECT_EQ(rig.screen->selected_entity, (EntityKey{1, 7}));
        rig.point(150 + c.dx, 110 + c.dy);
        const EntityWindow& after = rig.screen->entity_windows.windows[0];
        // The window's own flag and the tick shown in its check must change together, and only
        // when the window has really moved.
        EXPECT_EQ(after.pinned, c.moves);
        EXPECT_EQ(ui::control_as<ui::CheckControl>(rig.ui().nodes[w.pin])->ticked, c.moves);
        if (c.moves) {
            // The new corner is the pointer minus the grab. For (6, 0) the pointer is at (156,
            // 110), and taking off (50, 10) gives (106, 100).
            EXPECT_EQ(after.position, (std::pair{100 + c.dx, 100 + c.dy}));
            EXPECT_EQ(rig.ui().nodes[w.root].margin_left, 100 + c.dx);
            EXPECT_EQ(rig.ui().nodes[w.root].margin_top, 100 + c.dy);
        } else {
            // An unmoved window has no position of its own, which is different from having its old
            // corner stored.
            EXPECT_FALSE(after.position);
        }
        // The press belongs to the window, so it must not also pick something in the world behind
        // it.
        EXPECT_EQ(rig.calls.select, 0);
        rig.send(PointerUp{});
        EXPECT_FALSE(rig.screen->window_drag);
    }
}

// Unlike an entity window, this one has no slack: the drag counts as moved from the press on, and
// a single unit is enough to shift it. Its corner is stored under the window's resource name.
TEST(GameInput, AUtilityWindowMovesAtOnceIsClampedAtZeroAndRemembered) {
    Rig rig;
    const Window w = add_window(rig.ui());
    rig.screen->utility_windows.open.push_back(UtilityWindow{"Dialog/Minimap.rsc", w.root});
    rig.point(150, 110);
    rig.send(PointerDown{});
    ASSERT_TRUE(rig.screen->window_drag);
    EXPECT_TRUE(rig.screen->window_drag->moved);
    rig.point(151, 110);
    // The grab is (50, 10), so the pointer at (151, 110) puts the corner at (101, 100).
    EXPECT_EQ(rig.screen->utility_windows.positions.at("Dialog/Minimap.rsc"), (std::pair{101, 100}));
    // Past the left and top edges: held at 0.
    rig.point(20, 3);
    // The pointer at (20, 3) minus the grab gives (-30, -7), and each axis is held at 0
    // separately.
    EXPECT_EQ(rig.screen->utility_windows.positions.at("Dialog/Minimap.rsc"), (std::pair{0, 0}));
    EXPECT_EQ(rig.ui().nodes[w.root].margin_left, 0);
    EXPECT_EQ(rig.ui().nodes[w.root].margin_top, 0);
    // The window's layout follows the requested corner.
    rig.send(PointerUp{});
    rig.point(500, 400);
    // After the release the pointer's move to (500, 400) leaves the remembered corner alone.
    EXPECT_EQ(rig.screen->utility_windows.positions.at("Dialog/Minimap.rsc"), (std::pair{0, 0}));
}

TEST(GameInput, APressInsideAUtilityWindowNeverReachesTheWorld) {
    Rig rig;
    const Window w = add_window(rig.ui());
    rig.screen->utility_windows.open.push_back(UtilityWindow{"Dialog/Help.rsc", w.root});
    struct Case {
        std::int32_t x, y;
        int selects;
    };
    // Inside the frame but on no control, on its last row, and just outside.
    const Case cases[] = {{200, 200, 0}, {299, 299, 0}, {300, 200, 1}, {99, 200, 1}};
    // A running total, because one rig serves all the cases and its counter is never reset.
    int selects = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        rig.point(c.x, c.y);
        rig.send(PointerDown{});
        selects += c.selects;
        EXPECT_EQ(rig.calls.select, selects);
        EXPECT_FALSE(rig.screen->window_drag);
    }
}

// One Cancel undoes one layer. The first ends the drag but keeps the tool and does not call the
// hook, the second drops the tool through the hook, and the third opens the menu because nothing
// else is left.
TEST(GameInput, CancelUnwindsTheDragThenTheToolThenOpensThePauseMenu) {
    Rig rig;
    rig.screen->tool = drag_tool_with("Template\\Road.rsc", true, true);
    rig.send(Cancel{});
    ASSERT_TRUE(rig.screen->drag_tool());
    EXPECT_FALSE(rig.screen->drag_tool()->dragging);
    EXPECT_FALSE(rig.screen->drag_tool()->click_mode);
    EXPECT_EQ(rig.calls.cancel, 0);
    rig.send(Cancel{});
    EXPECT_FALSE(rig.screen->drag_tool());
    EXPECT_EQ(rig.calls.cancel, 1);
    EXPECT_FALSE(rig.screen->pause_menu);
    rig.send(Cancel{});
    EXPECT_TRUE(rig.screen->pause_menu);
    EXPECT_EQ(rig.calls.cancel, 1);
}

// The follow window comes before the tool: one Cancel closes it and leaves the placement tool
// active.
TEST(GameInput, CancelWhileFollowingClosesTheFollowWindowOnly) {
    Rig rig;
    rig.screen->follow = FollowWindow{};
    rig.screen->tool = sim::PlacementTool{};
    rig.send(Cancel{});
    EXPECT_FALSE(rig.screen->follow);
    EXPECT_TRUE(rig.screen->placement_tool());
    EXPECT_FALSE(rig.screen->pause_menu);
    // In the follow form the camera is raised: no pause menu from Cancel.
    rig.screen->tool = std::monostate{};
    // Only the camera is in the follow form here, as the follow window was closed above. The
    // camera alone is enough to keep the menu shut.
    rig.screen->world_view->camera = FollowCamera{};
    rig.send(Cancel{});
    EXPECT_FALSE(rig.screen->pause_menu);
}

// The right button shares Cancel's first two steps, ending a drag and then dropping a tool, but it
// never goes on to open the pause menu.
TEST(GameInput, MouseRightEndsADragOrCancelsAToolAndNothingElse) {
    struct Case {
        const char* name;
        void (*set)(GameScreen&);
        int cancels;
        bool drag_left;  // the drag tool is still there, its drag ended
    };
    const Case cases[] = {
        {"nothing active", [](GameScreen&) {}, 0, false},
        {"dragging", [](GameScreen& s) { s.tool = drag_tool_with("r", true, false); }, 0, true},
        {"drag tool idle", [](GameScreen& s) { s.tool = drag_tool_with("r", false, false); }, 1, false},
        {"placement tool", [](GameScreen& s) { s.tool = sim::PlacementTool{}; }, 1, false},
        {"path tool", [](GameScreen& s) { s.tool = sim::PathTool{}; }, 1, false},
        {"tutorial keeps its tool",
         [](GameScreen& s) {
             s.tool = sim::PlacementTool{};
             s.tutorial_tool_lock = PlayerRestriction{"Template\\House.rsc:resource", {}, {}, {}};
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Selected beforehand so that the check below can show the right button leaves the
        // selection as it was.
        rig.screen->selected_entity = EntityKey{0, 3};
        c.set(*rig.screen);
        rig.send(ActionPressed{kActionMouseRight});
        EXPECT_EQ(rig.calls.cancel, c.cancels);
        // Rows that never had a drag tool expect null as well, so `drag_left` is true only where a
        // drag was ended and its tool kept.
        EXPECT_EQ(rig.screen->drag_tool() != nullptr, c.drag_left);
        if (c.drag_left) {
            EXPECT_FALSE(rig.screen->drag_tool()->dragging);
        }
        EXPECT_EQ(rig.screen->selected_entity, (EntityKey{0, 3}));
        EXPECT_FALSE(rig.screen->pause_menu);
    }
}

// Rotation runs from 0 to 3 and wraps both ways: left from 0 gives 3, right from 3 gives 0. Each
// turn asks for one new preview, and without a tool neither the value nor the preview changes.
TEST(GameInput, RotationTurnsOnlyWithATool) {
    struct Case {
        std::uint32_t action;
        std::int32_t from, to;
        bool tool;
    };
    const Case cases[] = {{kActionStructureLeft, 0, 3, true},  {kActionStructureRight, 3, 0, true}, {kActionStructureLeft, 2, 1, true},
                          {kActionStructureRight, 1, 2, true}, {kActionStructureLeft, 0, 0, false}, {kActionStructureRight, 3, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.action << " from " << c.from);
        Rig rig;
        if (c.tool) rig.screen->tool = sim::DragTool{};
        rig.screen->structure_rotation = c.from;
        rig.send(ActionPressed{c.action});
        EXPECT_EQ(rig.screen->structure_rotation, c.to);
        EXPECT_EQ(rig.calls.preview, c.tool ? 1 : 0);
    }
}

// The next variant is (variant + 1) % count, so with three variants 2 goes back to 0. A count of 0
// needs its own path, since a remainder by zero is undefined; the variant then stays 0.
TEST(GameInput, StructureTypeStepsTheVariantAndWrapsAfterTheLast) {
    struct Case {
        std::size_t variants;
        std::uint64_t from, to;
    };
    const Case cases[] = {{3, 0, 1}, {3, 2, 0}, {1, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.variants << " variants from " << c.from);
        Rig rig;
        sim::PlacementTool tool;
        // Default-made entries are enough, as only their number matters for the step.
        tool.models.variants.resize(c.variants);
        tool.variant = c.from;
        rig.screen->tool = tool;
        rig.send(ActionPressed{kActionStructureType});
        EXPECT_EQ(rig.screen->placement_tool()->variant, c.to);
    }
}

TEST(GameInput, ScreenshotKeysLeaveTheirRequest) {
    Rig rig;
    rig.send(ActionPressed{kActionScreenshotNoUi});
    EXPECT_EQ(rig.screen->take_screenshot_request(), ScreenshotRequest::WithoutUi);
    rig.send(ActionPressed{kActionScreenshot});
    EXPECT_EQ(rig.screen->take_screenshot_request(), ScreenshotRequest::WithUi);
    // Taking a request also clears it, so a second take finds None and one key press cannot give
    // two screenshots.
    EXPECT_EQ(rig.screen->take_screenshot_request(), ScreenshotRequest::None);
}

// The steps share one rig and build on each other's counts, so an event added in the middle shifts
// the totals checked after it.
TEST(GameInput, PointerEventsGoToTheActiveToolOrToSelection) {
    Rig rig;
    rig.point(10, 20);
    EXPECT_TRUE(rig.screen->pointer_inside);
    EXPECT_EQ(rig.screen->pointer_x, 10);
    EXPECT_EQ(rig.screen->pointer_y, 20);
    rig.send(PointerDown{});
    EXPECT_EQ(rig.calls.select, 1);
    // A press the UI has handled goes no further.
    rig.send(PointerDownOverUi{});
    EXPECT_EQ(rig.calls.select, 1);
    rig.screen->tool = sim::PathTool{};
    rig.send(PointerDown{});
    EXPECT_EQ(rig.calls.path_click, 1);
    // With a tool active the press goes to the tool alone, so the selection count stays at 1.
    EXPECT_EQ(rig.calls.select, 1);
    rig.screen->tool = sim::DragTool{};
    rig.point(11, 20);
    rig.send(PointerDown{});
    rig.send(PointerUp{});
    // The move reports kind 1, the press 0 and the release 2, in the order they were sent. The
    // first move, made before there was a drag tool, adds nothing.
    EXPECT_EQ(rig.calls.drag, (std::vector<int>{1, 0, 2}));
}

// A demo town with the house's placement tool on a valid spot near the
// town's start (or on none when `valid` is false).
struct TownRig {
    AppContext app = demo_context();
    LoopContext ctx = loop_context(app);
    // Filled in the constructor's body, because loading the town needs the changed parameters as
    // well as `app`.
    std::unique_ptr<GameScreen> screen;
    Calls calls;
    InputHooks hooks = watching(calls);

    explicit TownRig(bool valid) {
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        screen = demo_game(app, params);
        bank_with_placement_sounds(app.audio);
        sim::SimState& s = screen->sim;
        // The command goes straight to the simulation and returns a tool. It becomes the screen's
        // tool only at the end, once a cell has been chosen for it.
        const sim::CommandResult started =
            sim::apply_player_command(s, *app.resources, sim::player_command::StartTool{"Template\\House.rsc"});
        const auto* tool = std::get_if<sim::command_result::PlacementToolStarted>(&started);
        EXPECT_NE(tool, nullptr);
        // An EXPECT does not stop the constructor, so it returns here with no tool on the screen.
        // That is why each placing test first asserts that there is one.
        if (tool == nullptr) return;
        sim::PlacementTool t = tool->tool;
        if (valid) {
            const auto [x, y] = s.town->start_cell;
            // The start cell itself may be taken, so the search looks for a spot that fits the
            // footprint. The tool is then set on the cell found, which also works out its
            // validity.
            const sim::PlacementSearch spot = sim::placement_search(t, s, *s.terrain, x, y, false);
            EXPECT_TRUE(spot.found);
            sim::placement_tool_at_cell(t, s, *s.terrain, std::pair{spot.x, spot.y}, 0);
            EXPECT_TRUE(t.valid);
        } else {
            // Both the flag and the footprint are cleared, so the click finds no cell to build on.
            t.valid = false;
            t.rect.reset();
        }
        screen->tool = std::move(t);
    }
    // No pointer move is sent first: the tool already has its cell, and the counting preview hook
    // leaves it there.
    void click() { (void)input_event(*screen, ctx, PointerDown{}, hooks); }
};

TEST(PlacingClick, AnInvalidFootprintSaysSoAndPlaysTheErrorSound) {
    TownRig rig(false);
    ASSERT_TRUE(rig.screen->placement_tool());
    const std::size_t entities = rig.screen->sim.town->placed.size();
    // Captures from here on, so that only messages from the click are searched.
    testkit::LogCapture log(kRawInputLog);
    rig.click();
    EXPECT_NE(log.text().find("info Template\\House.rsc: cannot build here"), std::string::npos) << log.text();
    EXPECT_EQ(playing(rig.app.audio, kPlacementErrorSound), 1u);
    EXPECT_EQ(playing(rig.app.audio, kPlacementThunkSound), 0u);
    EXPECT_EQ(rig.screen->sim.town->placed.size(), entities);
    // A refused click still asks for one preview update.
    EXPECT_EQ(rig.calls.preview, 1);
}

// In lockstep the command is only queued, so the town's count must not change yet. The sound and
// the step to the next variant come at once in both modes, without waiting for the command to run.
TEST(PlacingClick, APlacementIsLoggedWithItsEntityOrAsQueuedAndStepsTheVariant) {
    for (const bool lockstep : {false, true}) {
        SCOPED_TRACE(lockstep ? "lockstep" : "single player");
        TownRig rig(true);
        ASSERT_TRUE(rig.screen->placement_tool());
        if (lockstep) rig.screen->lockstep = session::lockstep_new(0, 0, 2);
        sim::PlacementTool& tool = *rig.screen->placement_tool();
        // Read before the click, which advances the variant. Afterwards the tool is fetched from
        // the screen again.
        const std::size_t variants = tool.models.variants.size();
        const std::uint64_t variant = tool.variant;
        const std::size_t entities = rig.screen->sim.town->placed.size();
        testkit::LogCapture log(kRawInputLog);
        rig.click();
        const std::string text = log.text();
        if (lockstep) {
            EXPECT_NE(text.find("placed Template\\House.rsc as entity queued"), std::string::npos) << text;
            EXPECT_EQ(rig.screen->sim.town->placed.size(), entities);
        } else {
            EXPECT_EQ(rig.screen->sim.town->placed.size(), entities + 1);
            EXPECT_NE(text.find("placed Template\\House.rsc as entity "), std::string::npos) << text;
            EXPECT_EQ(text.find("queued"), std::string::npos) << text;
        }
        // With variants 0 to 2, a tool at 2 goes to 0. An empty list is handled apart to avoid a
        // remainder by zero.
        EXPECT_EQ(rig.screen->placement_tool()->variant, variants == 0 ? 0 : (variant + 1) % variants);
        EXPECT_EQ(playing(rig.app.audio, kPlacementThunkSound), 1u);
        EXPECT_EQ(playing(rig.app.audio, kPlacementErrorSound), 0u);
    }
}

// The spot is valid, so the refusal can come only from the tutorial hook. The unchanged count
// shows that nothing was placed.
TEST(PlacingClick, TheTutorialsRefusalIsAnErrorWithoutACommand) {
    TownRig rig(true);
    ASSERT_TRUE(rig.screen->placement_tool());
    rig.hooks.tutorial_lock_allows = [](const GameScreen&) { return false; };
    const std::size_t entities = rig.screen->sim.town->placed.size();
    rig.click();
    EXPECT_EQ(rig.screen->sim.town->placed.size(), entities);
    EXPECT_EQ(playing(rig.app.audio, kPlacementErrorSound), 1u);
}

}  // namespace
}  // namespace hm::app::input_tests
