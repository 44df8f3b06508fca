// The game screen's input: held flags, modal gates, window dragging, the
// world's pointer handling, the action keys, Cancel and MouseRight.
#include "hm/app/gameplay/input/input.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/tools/drag/drag.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/app/tools/pointer/pointer.hpp"
#include "hm/app/ui/save_dialog/save_dialog.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/sim/driver/placement_tool.hpp"

namespace hm::app {

namespace {


// Turns one input event at a time into changes to the GameScreen. input_event runs it through four
// stages: the held flags, the modal windows, the windows dragged by their titles, and last the
// world, where tools, camera, selection and action keys respond. A stage that takes the event ends
// the run, so the order decides who wins. Presses carry no position here: they use the pointer
// position that earlier moves stored on the screen. Work on tools, minimap and selection goes
// through InputHooks, which the caller can replace.
void log_info(std::string_view text) {
    const auto& log = HM_LOGGER(kRawInputLog);
    HM_LOG(log, info, "{}", text);
}

// The right and bottom edges are outside: a rectangle from 10 to 20 holds 10 through 19, so
// windows that touch do not both claim a point. A node that no longer exists holds nothing.
bool node_holds(const ui::UiContext& ui, ui::NodeId id, std::int32_t x, std::int32_t y) {
    if (!ui.nodes.contains(id)) return false;
    const ui::Rect& r = ui.nodes[id].rect;
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// A window without a node named borderTitle under its root has no title to grab, which counts as a
// miss.
bool title_holds(const ui::UiContext& ui, ui::NodeId root, std::int32_t x, std::int32_t y) {
    if (!ui.nodes.contains(root)) return false;
    const auto title = ui::find_node_by_name(ui, root, "borderTitle");
    return title && node_holds(ui, *title, x, y);
}

bool any_tool(const GameScreen& s) { return s.placement_tool() || s.drag_tool() || s.path_tool(); }
// A tutorial lock with an empty build_key does not restrict Cancel or the right button.
bool restricted(const GameScreen& s) { return s.tutorial_tool_lock && !s.tutorial_tool_lock->build_key.empty(); }

// The tool and the toolbar's check marks are separate state; clearing both keeps a button from
// staying checked for a tool that has been put away.
void cancel_active_tool(GameScreen& screen, LoopContext& ctx, const InputHooks& hooks) {
    hooks.cancel_tool(screen, ctx);
    if (screen.toolbar) clear_toolbar_checks(*screen.toolbar, ctx.ui().nodes);
}

// One Cancel undoes one thing, the innermost first: a drag under way, then the follow window, then
// the tool in hand, and only with none of these the pause menu. The drag is tried before the
// tutorial restriction, so it can be abandoned even while the restriction blocks the rest.
void cancel_rule(GameScreen& screen, LoopContext& ctx, const InputHooks& hooks) {
    if (drag_tool_cancel_drag(screen)) return;
    if (restricted(screen)) return;
    if (screen.follow) {
        close_follow_window(screen, ctx.ui());
        return;
    }
    if (any_tool(screen)) {
        cancel_active_tool(screen, ctx, hooks);
        return;
    }
    // With no steerable camera, Cancel leaves the pause menu closed.
    if (steerable_camera(screen) != nullptr) game_open_pause_menu(screen, ctx.ui(), ctx.audio);
}

// MouseRight never changes the selection and never opens the pause menu.
void mouse_right_rule(GameScreen& screen, LoopContext& ctx, const InputHooks& hooks) {
    // Tested before the drag here, the reverse of cancel_rule: under a restriction the right
    // button does not even abandon a drag.
    if (restricted(screen)) return;
    if (drag_tool_cancel_drag(screen)) return;
    if (any_tool(screen)) cancel_active_tool(screen, ctx, hooks);
}

// Steps through the models in a ring: with three variants, 0, 1, 2, then 0 again. The zero check
// keeps the remainder from dividing by zero when a tool has no variants.
void advance_variant(sim::PlacementTool& tool) {
    const std::size_t count = tool.models.variants.size();
    tool.variant = count == 0 ? 0 : (tool.variant + 1) % count;
}

// Needs a placement tool in hand, which the caller has checked. A spot with no valid placement and
// a tutorial refusal both leave outcome empty, so they end in the same error sound as a command
// that was turned down.
void placing_click(GameScreen& screen, LoopContext& ctx, const InputHooks& hooks) {
    const bool allowed = hooks.tutorial_lock_allows(screen);
    // Copied rather than referenced, because the tool is tested again after the command and the
    // log still needs the name if it is gone.
    const std::string key = screen.placement_tool()->name;
    std::optional<sim::Placement> placement = sim::current_tool_state(*screen.placement_tool(), screen.structure_rotation);
    std::optional<CommandOutcome> outcome;
    if (placement && allowed)
        outcome = submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::Place{*placement}});
    const auto* placed = outcome ? std::get_if<sim::command_result::Placed>(&*outcome) : nullptr;
    const bool queued = outcome && std::holds_alternative<Queued>(*outcome);
    if (placed != nullptr || queued) {
        // A lockstep command is only queued: the entity gets its id at the turn.
        log_info(fmt::format("placed {} as entity {}", key, placed ? fmt::format("{}", placed->index) : "queued"));
        // Moves on after a success, so that repeated clicks do not all place the same model when
        // the tool has several. A failed click keeps the current one.
        if (screen.placement_tool()) advance_variant(*screen.placement_tool());
        play_sound_by_name(ctx.audio, *ctx.resources, kPlacementThunkSound);
    } else {
        if (screen.placement_tool()) log_info(fmt::format("{}: cannot build here", key));
        play_sound_by_name(ctx.audio, *ctx.resources, kPlacementErrorSound);
    }
    // Runs after success and failure alike, since the variant and the ground under the pointer may
    // both have changed.
    hooks.placement_preview_update(screen, ctx);
}

// The first match takes the press. A drag or placement tool comes before the minimap, so with one
// in hand a press goes to the tool; the path tool comes after it, so the minimap still moves the
// camera while a path is being laid. Selection is what remains.
void pointer_down_in_world(GameScreen& screen, LoopContext& ctx, const InputHooks& hooks) {
    if (screen.drag_tool()) {
        hooks.drag_tool_update(screen, ctx, 0);
        return;
    }
    // Without a town there is nothing to place on, and the press falls through to the cases below.
    if (screen.placement_tool() && screen.sim.town) {
        placing_click(screen, ctx, hooks);
        return;
    }
    // The press is used up even when no steerable camera is there to move, so it does not select
    // something behind the map.
    if (const auto point = hooks.minimap_point(screen, ctx)) {
        if (OrbitCamera* camera = steerable_camera(screen)) {
            camera->x = point->first;
            camera->y = point->second;
        }
        return;
    }
    if (screen.path_tool()) {
        hooks.path_tool_click(screen, ctx);
        return;
    }
    // Selection must come first, because the window that follows is placed for whatever is
    // selected then.
    hooks.select_entity(screen, ctx);
    hooks.place_selected_entity_window(screen, ctx);
}

// Takes one action on its press. Zoom and pitch do nothing without a steerable camera, the
// structure keys do nothing without a fitting tool, and actions not named in the switch reach the
// toolbar if their number lies in one of its ranges.
void action_pressed(GameScreen& screen, LoopContext& ctx, std::uint32_t action, const InputHooks& hooks) {
    const bool camera_free = steerable_camera(screen) != nullptr;
    switch (action) {
        case kActionMouseRight: mouse_right_rule(screen, ctx, hooks); return;
        case kActionZoomIn:
        case kActionZoomOut:
            if (camera_free) zoom_camera_step(screen, action == kActionZoomIn ? -1 : 1);
            return;
        case kActionPitchUp:
        case kActionPitchDown:
            if (camera_free) tilt_camera(screen, action == kActionPitchUp ? 1 : -1);
            return;
        case kActionStructureLeft:
        case kActionStructureRight:
            if (!screen.placement_tool() && !screen.drag_tool()) return;
            // Four quarter turns make a circle, and adding 3 is one step back without going below
            // zero: from 0, left gives 3 % 4 = 3 and right gives 1.
            screen.structure_rotation = (screen.structure_rotation + (action == kActionStructureLeft ? 3 : 1)) % 4;
            hooks.placement_preview_update(screen, ctx);
            return;
        case kActionStructureType:
            if (!screen.placement_tool()) return;
            advance_variant(*screen.placement_tool());
            hooks.placement_preview_update(screen, ctx);
            return;
        case kActionTogglePause:
            (void)submit_player_command(screen, *ctx.resources,
                                        sim::PlayerCommand{sim::player_command::SetPaused{!screen.paused}});
            refresh_hud(screen, ctx);
            return;
        case kActionScreenshotNoUi: screen.screenshot_request = ScreenshotRequest::WithoutUi; return;
        case kActionScreenshot: screen.screenshot_request = ScreenshotRequest::WithUi; return;
        default: break;
    }
    const auto a = static_cast<std::int32_t>(action);
    // The key numbers form three separate ranges with both ends included; a number outside them is
    // ignored.
    const bool toolbar_key = (a >= kToolbarKeysFirst && a <= kToolbarKeysLast) ||
                             (a >= kToolKeysFirst && a <= kToolKeysLast) ||
                             (a >= kCameraKeysFirst && a <= kCameraKeysLast);
    if (toolbar_key) toolbar_hot_key(screen, ctx, a);
}

// The modal windows, in their order of precedence; true when one took the event.
bool modal_gate(GameScreen& screen, LoopContext& ctx, const InputEvent& event) {
    // While a window here is open it takes the event whatever its kind, so nothing reaches the
    // windows or the world behind it. Cancel is the one that can close it. The dialogs also need
    // the dialog stack; without it their branches are passed over.
    const bool cancel = std::holds_alternative<Cancel>(event);
    const auto* moved = std::get_if<PointerMoved>(&event);
    const bool has_dialogs = screen.dialog_stack.has_value();
    if (screen.mod_dialog && has_dialogs) {
        // The dialog goes away only when reload_mod_settings reports true; otherwise it stays open
        // and the Cancel is still used up.
        if (cancel && reload_mod_settings(*screen.mod_dialog, ctx.ui(), *screen.dialog_stack, ctx.mods, ctx.options.store))
            screen.mod_dialog.reset();
        return true;
    }
    if (screen.save_dialog && has_dialogs) {
        // While a save, load or delete is under way, Cancel waits for it.
        if (cancel && !save_load_busy(*screen.save_dialog)) {
            close_save_dialog(*screen.save_dialog, ctx.ui(), *screen.dialog_stack);
            screen.save_dialog.reset();
        }
        return true;
    }
    if (screen.options_dialog && has_dialogs) {
        // Rebinding works from the raw release because it carries the device and code of the key
        // itself, not an action already mapped from it.
        if (const auto* raw = std::get_if<RawRelease>(&event))
            capture_rebind_key(*screen.options_dialog, ctx.ui(), ctx.options, *screen.dialog_stack, raw->device,
                               raw->code);
        if (cancel && options_cancel_input(*screen.options_dialog, ctx.ui(), ctx.options, *screen.dialog_stack))
            screen.options_dialog.reset();
        // The world stage is skipped here, so the position is stored now; otherwise the first
        // press after closing would act on an old place.
        if (moved) {
            screen.pointer_x = moved->x;
            screen.pointer_y = moved->y;
        }
        return true;
    }
    if (screen.pause_menu) {
        if (cancel) {
            // The id is copied out first because the reset destroys the value the optional holds.
            const ui::NodeId root = *screen.pause_menu;
            screen.pause_menu.reset();
            if (screen.dialog_stack) close_pause_menu(ctx.ui(), *screen.dialog_stack, ctx.audio, root);
        }
        if (moved) {
            screen.pointer_x = moved->x;
            screen.pointer_y = moved->y;
        }
        return true;
    }
    return false;
}

// Finds the window by its root node, since a drag remembers only that. The result points into the
// window list and must be used before the list changes; it is null if the window has closed during
// the drag.
EntityWindow* entity_window_of_root(GameScreen& screen, ui::NodeId root) {
    for (EntityWindow& w : screen.entity_windows.windows)
        if (w.root == root) return &w;
    return nullptr;
}

// A pointer move while a window is held by its title; true when the window
// took the move.
bool drag_window(GameScreen& screen, ui::UiContext& ui, std::int32_t x, std::int32_t y) {
    // The caller must have checked that a drag exists.
    WindowDrag& drag = *screen.window_drag;
    // An entity window holds still until the pointer is kWindowDragSlack or more from the press on
    // either axis, so a slightly shaky click does not move or pin it. Once moved is set, the slack
    // no longer applies, even back near the press. The 64-bit differences cannot overflow.
    if (!drag.moved && std::abs(std::int64_t{x} - drag.press_x) < kWindowDragSlack &&
        std::abs(std::int64_t{y} - drag.press_y) < kWindowDragSlack)
        return false;
    drag.moved = true;
    EntityWindow* entity = std::holds_alternative<EntityWindowDrag>(drag.target) ? entity_window_of_root(screen, drag.node)
                                                                                   : nullptr;
    if (entity != nullptr) set_entity_window_pinned(*entity, ui, true);
    // The grab offset keeps the same spot of the title under the pointer: grabbed 30 from the left
    // edge, a pointer at 150 puts the edge at 120. A result below zero becomes 0, so the window
    // cannot leave past the left or top edge.
    const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{x} - drag.grab_x, 0));
    const auto top = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{y} - drag.grab_y, 0));
    if (ui.nodes.contains(drag.node)) {
        // The root's requested position: its top-left corner at (left, top).
        ui::UiNode& root = ui.nodes[drag.node];
        root.margin_left = left;
        root.margin_top = top;
        root.margin_right = 0;
        root.margin_bottom = 0;
        root.alignment = 0;
    }
    // Kept on the window itself besides the node's margins, while a utility window is remembered
    // by its name.
    if (entity != nullptr) entity->position = std::pair{left, top};
    if (const auto* name = std::get_if<std::string>(&drag.target))
        (void)remember_window_position(screen.utility_windows, *name, left, top);
    // A move taken here does not reach the world stage, which would otherwise store the position.
    screen.pointer_x = x;
    screen.pointer_y = y;
    return true;
}

// A press at the pointer on a window; true when it ends there (a press on
// a control has been handled by the UI already and goes on).
bool press_on_window(GameScreen& screen, ui::UiContext& ui, bool on_control) {
    const std::int32_t x = screen.pointer_x;
    const std::int32_t y = screen.pointer_y;
    // Distance from the window's top-left corner to the pointer, which drag_window later
    // subtracts. For a press at 130 on a window whose left edge is 100 it is 30.
    auto grab = [&](ui::NodeId root) {
        const ui::Rect r = ui.nodes.contains(root) ? ui.nodes[root].rect : ui::Rect{};
        return std::pair{static_cast<std::int32_t>(std::int64_t{x} - r.left),
                         static_cast<std::int32_t>(std::int64_t{y} - r.top)};
    };
    if (auto title = utility_window_title_at(screen.utility_windows, ui, x, y)) {
        const auto [gx, gy] = grab(title->second);
        // The closing true marks the drag as already moved, so utility windows follow without
        // slack. Entity windows pass their pinned state instead: a pinned one follows at once, a
        // floating one must first be pulled free.
        screen.window_drag = WindowDrag{std::move(title->first), title->second, x, y, gx, gy, true};
        return !on_control;
    }
    if (const auto hit = entity_window_at(screen.entity_windows, ui, x, y)) {
        const EntityWindow& w = screen.entity_windows.windows[hit->index];
        if (hit->on_title) {
            const auto [gx, gy] = grab(w.root);
            screen.window_drag = WindowDrag{EntityWindowDrag{}, w.root, x, y, gx, gy, w.pinned};
        }
        // A press anywhere on an entity window, not just its title, makes its entity the selected
        // one.
        if (screen.selected_entity != w.key) screen.selected_entity = w.key;
        return !on_control;
    }
    // A press on a minimap window's map is the world's: it moves the camera.
    for (const ui::Rect& r : minimap_image_rects(screen.utility_windows, ui))
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return false;
    // The body of a utility window stops the press too, so that a click on a panel does not build
    // or select behind it.
    for (const UtilityWindow& w : screen.utility_windows.open)
        if (node_holds(ui, w.root, x, y)) return !on_control;
    return false;
}

}  // namespace

// Binds each hook to the game's own function, adapting the arguments where they differ.
InputHooks game_input_hooks() {
    InputHooks hooks;
    hooks.placement_preview_update = [](GameScreen& screen, LoopContext& ctx) { placement_preview_update(screen, ctx); };
    hooks.drag_tool_update = [](GameScreen& screen, LoopContext& ctx, int kind) {
        // The kinds match what this file passes: 0 for a press, 1 for a move, and anything else,
        // in practice 2, for a release.
        drag_tool_update(screen, ctx, kind == 0 ? DragPointer::Down : kind == 1 ? DragPointer::Moved : DragPointer::Up);
    };
    hooks.cancel_tool = [](GameScreen& screen, LoopContext& ctx) { cancel_tool(screen, ctx); };
    hooks.tutorial_lock_allows = [](const GameScreen& screen) {
        // With no placement tool there is nothing for the lock to refuse, and the short circuit
        // keeps the empty tool from being dereferenced.
        return !screen.placement_tool() ||
               tutorial_lock_allows(screen.tutorial_tool_lock, *screen.placement_tool(), screen.structure_rotation);
    };
    hooks.minimap_point = [](GameScreen& screen, LoopContext& ctx) -> std::optional<std::pair<float, float>> {
        const auto point = minimap_point(screen, ctx.ui());
        if (!point) return std::nullopt;
        return std::pair{(*point)[0], (*point)[1]};
    };
    hooks.select_entity = [](GameScreen& screen, LoopContext& ctx) { select_entity(screen, ctx); };
    hooks.place_selected_entity_window = [](GameScreen& screen, LoopContext& ctx) {
        place_selected_entity_window(screen, ctx);
    };
    hooks.path_tool_click = [](GameScreen& screen, LoopContext& ctx) { path_tool_click(screen, ctx); };
    return hooks;
}

Transition input_event(GameScreen& screen, LoopContext& ctx, const InputEvent& event) {
    // Built on the first event and shared by later ones; the hooks capture nothing, so one set
    // serves any screen.
    static const InputHooks hooks = game_input_hooks();
    return input_event(screen, ctx, event, hooks);
}

Transition input_event(GameScreen& screen, LoopContext& ctx, const InputEvent& event, const InputHooks& hooks) {
    // 1: the held flags follow the keys even under a modal window, so that a
    // key still held when it closes steers at once.
    if (const auto* p = std::get_if<ActionPressed>(&event); p && p->action < kInputActionCount) screen.held[p->action] = true;
    if (const auto* r = std::get_if<ActionReleased>(&event); r && r->action < kInputActionCount) screen.held[r->action] = false;
    if (std::holds_alternative<PointerMoved>(event)) screen.pointer_inside = true;

    // 2: the modal windows.
    if (modal_gate(screen, ctx, event)) return Transition::stay();

    // 3: windows held by their titles.
    ui::UiContext& ui = ctx.ui();
    if (const auto* m = std::get_if<PointerMoved>(&event); m && screen.window_drag) {
        // A move still within the slack is not taken and goes on to the world, which updates the
        // pointer and tooltip as usual.
        if (drag_window(screen, ui, m->x, m->y)) return Transition::stay();
    }
    if (std::holds_alternative<PointerDown>(event) || std::holds_alternative<PointerDownOverUi>(event)) {
        if (press_on_window(screen, ui, std::holds_alternative<PointerDownOverUi>(event))) return Transition::stay();
    }
    // Ends the window drag without returning, so a drag tool still receives the release below.
    if (std::holds_alternative<PointerUp>(event)) screen.window_drag.reset();

    // 4: the world.
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, PointerMoved>) {
                // Stored before the calls that follow, which are given the screen but no
                // coordinates. Event kinds without a branch in this visitor, such as
                // ActionReleased, have no effect in this stage.
                screen.pointer_x = e.x;
                screen.pointer_y = e.y;
                refresh_pointer_tooltip(screen, *ctx.resources, ui);
                if (screen.placement_tool()) hooks.placement_preview_update(screen, ctx);
                if (screen.drag_tool()) hooks.drag_tool_update(screen, ctx, 1);
            } else if constexpr (std::is_same_v<T, PointerDown>) {
                pointer_down_in_world(screen, ctx, hooks);
            } else if constexpr (std::is_same_v<T, PointerUp>) {
                if (screen.drag_tool()) hooks.drag_tool_update(screen, ctx, 2);
            } else if constexpr (std::is_same_v<T, PointerDrag>) {
                drag_camera(screen, e.dx, e.dy);
            } else if constexpr (std::is_same_v<T, Wheel>) {
                zoom_camera(screen, e.lines);
            } else if constexpr (std::is_same_v<T, ActionPressed>) {
                action_pressed(screen, ctx, e.action, hooks);
            } else if constexpr (std::is_same_v<T, Cancel>) {
                cancel_rule(screen, ctx, hooks);
            }
        },
        event);
    // Input does not switch screens by itself: each return in this function is a stay.
    return Transition::stay();
}


std::optional<std::pair<std::string, ui::NodeId>> utility_window_title_at(const UtilityWindows& windows,
                                                                          const ui::UiContext& ui, std::int32_t x,
                                                                          std::int32_t y) {
    // Searches from the end of the list, so where two titles overlap the later window wins.
    for (auto it = windows.open.rbegin(); it != windows.open.rend(); ++it)
        if (title_holds(ui, it->root, x, y)) return std::pair{it->name, it->root};
    return std::nullopt;
}

std::optional<EntityWindowHit> entity_window_at(const EntityWindows& windows, const ui::UiContext& ui, std::int32_t x,
                                                std::int32_t y) {
    // Counts down from the last window, and the test before the decrement ends the loop at 0
    // without wrapping; an empty list gives nullopt. The first window that holds the point
    // decides, so a title covered by the body of a later window cannot be grabbed.
    for (std::size_t i = windows.windows.size(); i-- > 0;) {
        const ui::NodeId root = windows.windows[i].root;
        if (node_holds(ui, root, x, y)) return EntityWindowHit{i, title_holds(ui, root, x, y)};
    }
    return std::nullopt;
}

}  // namespace hm::app
