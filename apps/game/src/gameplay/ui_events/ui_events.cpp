// The game screen's UI event routing.
#include "hm/app/gameplay/ui_events/ui_events.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/entity_clicks/entity_clicks.hpp"
#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"
#include "hm/app/loops/achievement_dialogs.hpp"
#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/app/ui/save_actions/save_actions.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/ui/input/events.hpp"

namespace hm::app {

namespace {

namespace pc = sim::player_command;

// Without a dialog stack there is nowhere to put the list, and the empty result leaves the
// screen's mod dialog unset.
std::optional<ModListDialog> open_game_mod_list(GameScreen& screen, LoopContext& ctx) {
    if (!screen.dialog_stack) return std::nullopt;
    return open_mod_list_dialog(*screen.dialog_stack, ctx.ui(), ctx.mods, true, ctx.options.store, ctx.windata);
}
ModDialogResult game_mod_dialog_event(GameScreen& screen, LoopContext& ctx, ui::NodeId node) {
    if (!screen.mod_dialog || !screen.dialog_stack) return ModDialogResult::Stay;
    return mod_dialog_event(*screen.mod_dialog, ctx.ui(), *screen.dialog_stack, ctx.mods, ctx.options.store, node);
}

// stand-in until the utility windows' help lands
std::optional<OptionsDialog> open_game_options_dialog(GameScreen& screen, LoopContext& ctx) {
    if (!screen.dialog_stack) return std::nullopt;
    return open_options_dialog(ctx.ui(), ctx.options, *screen.dialog_stack);
}
// True tells route that the dialog is finished and its state is to be dropped; false keeps it
// open.
bool game_options_event(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event) {
    if (!screen.options_dialog || !screen.dialog_stack) return false;
    return options_event(*screen.options_dialog, ctx.ui(), ctx.options, *screen.dialog_stack, event);
}
bool offer_to_help_windows(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event) {
    return utility_help_event(screen.utility_windows, ctx.ui(), event);
}
std::optional<game_popup::MapParams> open_map_params_popup(GameScreen& screen, LoopContext& ctx) {
    if (!screen.dialog_stack) return std::nullopt;
    // The disaster bits of a loaded town are its saved option word; a new
    // town keeps its choice in its start values (240: disasters off).
    std::uint32_t flags = 0;
    // A town's nonzero option word takes precedence over the start values. With a word of 0,
    // disasters switched on give 0 and switched off give 240, which is bits 4 to 7. Without a town
    // the flags stay 0.
    if (screen.sim.town) flags = screen.sim.town->option_word != 0 ? screen.sim.town->option_word
                                                                    : (screen.start.disasters ? 0u : 240u);
    return open_map_params_dialog(ctx.ui(), *screen.dialog_stack, screen.start, flags);
}

bool is_click(const UiPointerEvent& e) { return e.kind == ui::kEventClicked; }
bool is_pick(const UiPointerEvent& e) { return e.kind == ui::kEventSelected; }
bool is_drag(const UiPointerEvent& e) { return e.kind == ui::kEventChanged; }

// An event can name a node inside a button, so the tree relation is tested and not mere equality.
// An absent control or a node that no longer exists counts as not held.
bool control_holds(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui.nodes.contains(node) && ui::is_descendant_of(ui, *control, node);
}

// For commands whose outcome does not matter to the caller. Where the answer is needed, as for a
// random town name, submit_player_command is called directly.
void submit_command(GameScreen& screen, LoopContext& ctx, sim::PlayerCommand command) {
    (void)submit_player_command(screen, *ctx.resources, std::move(command));
}

// The mod list's reload: the names still being typed are committed, the
// running town is saved into memory and the application reloads the
// packages and mods around it. No save, no reload request.
void apply_mod_choice(GameScreen& screen, LoopContext& ctx) {
    commit_entity_renames(screen, *ctx.resources, ctx.ui(), true);
    auto bytes = save_game(screen, *ctx.resources, ctx.mods.mods, std::nullopt, std::nullopt);
    // A failed save sets ReloadNone explicitly, so a request left from earlier cannot go through
    // in its place.
    if (bytes)
        ctx.reload = ReloadGame{std::move(*bytes)};
    else
        ctx.reload = ReloadNone{};
}

// Expects the mod dialog to be open, as route has tested. A pick only changes the selection in the
// list panes, while clicks and drags go to the dialog itself and may close it.
void mod_dialog_step(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event, const UiEventHooks& hooks) {
    if (is_pick(event)) {
        // While a question or the details are open, the lists behind them do not react to picks.
        if (!screen.mod_dialog->question_open && !screen.mod_dialog->details_open)
            (void)mod_browser_panes_selection_changed(screen.mod_dialog->panes, ctx.ui(), ctx.options.store, ctx.mods,
                                                      event.node, event.value);
        return;
    }
    if (!is_click(event) && !is_drag(event)) return;
    switch (hooks.mod_dialog_event(screen, ctx, event.node)) {
    case ModDialogResult::Stay: break;
    case ModDialogResult::Closed: screen.mod_dialog.reset(); break;
    case ModDialogResult::Reload:
        // The dialog's state is dropped before the town is saved and the reload requested.
        screen.mod_dialog.reset();
        apply_mod_choice(screen, ctx);
        break;
    }
}

// The root is passed by value, so it stays valid when the pop-up that held it is reset. The state
// is cleared even if there is no dialog stack left to close it on.
void close_popup(GameScreen& screen, ui::UiContext& ui, ui::NodeId root) {
    if (screen.dialog_stack) close_dialog_by_root(*screen.dialog_stack, ui, root);
    screen.popup.reset();
}

// The OK button depends on the edit's text, so it is brought up to date together with the name. If
// the edit is gone, the name is dropped.
void set_generated_name(const game_popup::MapParams& popup, ui::UiContext& ui, std::string name) {
    if (!popup.edit || !ui.nodes.contains(*popup.edit)) return;
    ui::set_node_text(ui, *popup.edit, std::move(name));
    refresh_map_params_ok(popup, ui);
}

// map_params_event only says what the click means; the commands and the closing happen here. The
// pop-up passed in must be a copy, since close_popup resets the one on the screen.
void map_params_step(GameScreen& screen, LoopContext& ctx, const game_popup::MapParams& popup, ui::NodeId node) {
    ui::UiContext& ui = ctx.ui();
    MapParamsAnswer answer = map_params_event(popup, ui, node);
    std::visit(core::Overloaded{
                   [&](map_params_answer::Rename& a) {
                       submit_command(screen, ctx, pc::RenameTown{std::move(a.name)});
                       close_popup(screen, ui, popup.root);
                   },
                   [&](const map_params_answer::Cancel&) { close_popup(screen, ui, popup.root); },
                   [&](const map_params_answer::Random& a) {
                       // The outcome need not hold a name yet; then the edit is left unchanged and
                       // the pop-up stays open.
                       CommandOutcome outcome =
                           submit_player_command(screen, *ctx.resources, sim::PlayerCommand{pc::RandomTownName{a.max_length}});
                       auto* name = std::get_if<sim::command_result::TownName>(&outcome);
                       // The pop-up is looked up again after the command has run, so the name goes
                       // only to a map dialog that is still open.
                       const auto* still = screen.popup ? std::get_if<game_popup::MapParams>(&*screen.popup) : nullptr;
                       if (name != nullptr && still != nullptr) set_generated_name(*still, ui, std::move(name->name));
                   },
                   [](const map_params_answer::Nothing&) {},
               },
               answer);
}

void popup_step(GameScreen& screen, LoopContext& ctx, ui::NodeId node) {
    ui::UiContext& ui = ctx.ui();
    // Copied because closing resets screen.popup while the visitor is still reading its nodes.
    const GamePopup popup = *screen.popup;
    std::visit(core::Overloaded{
                   [&](const game_popup::MapParams& p) { map_params_step(screen, ctx, p, node); },
                   [&](const auto& p) {
                       // The other pop-ups close only when the event names their close node
                       // exactly; everything else sent to them has no effect.
                       if (p.close && node == *p.close) close_popup(screen, ui, p.root);
                   },
               },
               popup);
}

// The root is copied out before the state is cleared, as closing the menu still needs it. The
// pause menu must be open on entry.
void resume(GameScreen& screen, LoopContext& ctx) {
    const ui::NodeId root = *screen.pause_menu;
    screen.pause_menu.reset();
    if (screen.dialog_stack) close_pause_menu(ctx.ui(), *screen.dialog_stack, ctx.audio, root);
}

// Uses the dialog stack without a test, so callers check it first, as pause_menu_step does.
void open_achievements(GameScreen& screen, LoopContext& ctx) {
    ui::UiContext& ui = ctx.ui();
    std::vector<formats::Achievement> list;
    list.reserve(screen.sim.achievement_definitions.size());
    for (const sim::AchievementDefinition& d : screen.sim.achievement_definitions) list.push_back(d.achievement);
    const auto dialog = achievement_dialog(ui, *screen.dialog_stack, list);
    if (!dialog) return;
    // The tracker holds bytes while the dialog wants booleans: 0 becomes false and any other value
    // true. There is one mark per byte of the tracker, whatever the number of definitions.
    const auto& flags = screen.sim.achievement_tracker.unlocked_before;
    std::vector<bool> done(flags.size());
    std::transform(flags.begin(), flags.end(), done.begin(), [](std::uint8_t f) { return f != 0; });
    show_completion_marks(*dialog, ui, done);
    screen.popup = game_popup::Achievements{dialog->buttonOk, dialog->root};
}

// Without a scenario the dialog still opens, with a null goal list and no marks. Like
// open_achievements, it needs the dialog stack to exist.
void open_goals(GameScreen& screen, LoopContext& ctx) {
    std::optional<ScenarioGoals> goals;
    std::vector<GoalMark> marks;
    if (screen.scenario) {
        goals.emplace();
        // Titled by the goal list's own title text, as its notices are.
        goals->description.text_table = screen.scenario->message_table;
        goals->description.title = screen.scenario->message_key;
        for (const ScenarioGoal& g : screen.scenario->goals) goals->goals.push_back(g.goal);
        // Marks are handed over as a list of their own without ids, so a mark belongs to its goal
        // only by position. Both lists must keep their stored order.
        for (const sim::GoalState& s : screen.scenario->states)
            marks.push_back(GoalMark{static_cast<std::uint8_t>(s.complete ? 1 : 0), static_cast<std::uint8_t>(s.failed ? 1 : 0)});
    }
    const auto dialog = goal_dialog(ctx.ui(), *screen.dialog_stack, goals ? &*goals : nullptr, marks);
    if (dialog) screen.popup = game_popup::Goal{dialog->buttonOk, dialog->root};
}

// The town names are loaded before the pop-up opens, because its random button asks for one. A
// pop-up that fails to open leaves the current one in place.
void open_map_params(GameScreen& screen, LoopContext& ctx, const UiEventHooks& hooks) {
    (void)sim::town_names_load(screen.sim, *ctx.resources);
    if (!screen.dialog_stack) return;
    const auto popup = hooks.open_map_params_dialog(screen, ctx);
    if (!popup) return;
    // A name asked for in a lockstep game comes back with its turn, into its edit.
    screen.popup = *popup;
}

// Dialogs opened from here do not close the pause menu; it stays set underneath, which is why
// route asks for them and for pop-ups first.
Transition pause_menu_step(GameScreen& screen, LoopContext& ctx, ui::NodeId node, const UiEventHooks& hooks) {
    ui::UiContext& ui = ctx.ui();
    // Without a dialog stack the entries that open a dialog do nothing, while resuming, leaving
    // and quitting still work.
    const bool dialogs = screen.dialog_stack.has_value();
    const PauseAction action = pause_menu_event(*screen.pause_menu, ui, node);
    switch (action) {
    case PauseAction::Resume: resume(screen, ctx); break;
    case PauseAction::Menu:
        // The pause menu is closed in the regular way before the screen is left.
        resume(screen, ctx);
        return return_to_main_menu();
    case PauseAction::Quit: return Transition::quit();
    case PauseAction::Options:
        if (dialogs) screen.options_dialog = hooks.open_options_dialog(screen, ctx);
        break;
    case PauseAction::Achievement:
        if (dialogs) open_achievements(screen, ctx);
        break;
    case PauseAction::Goal:
        if (dialogs) open_goals(screen, ctx);
        break;
    // Needs no test for the stack here, as open_map_params makes its own.
    case PauseAction::Map: open_map_params(screen, ctx, hooks); break;
    // Both use the same dialog; the comparison with Load tells it which of the two it is to be.
    case PauseAction::Load:
    case PauseAction::Save:
        if (dialogs)
            screen.save_dialog = save_load_dialog(ui, *screen.dialog_stack, action == PauseAction::Load, true);
        break;
    case PauseAction::Mod:
        if (dialogs) screen.mod_dialog = hooks.open_mod_list_dialog(screen, ctx);
        break;
    case PauseAction::None: break;
    }
    return Transition::stay();
}

// The utility windows are offered the node first and their answer is carried out here. Only when
// they answer Unhandled does the click go on to the entity windows.
void utility_step(GameScreen& screen, LoopContext& ctx, ui::NodeId node, const HudValues& hud,
                  const UiEventHooks& hooks) {
    std::visit(core::Overloaded{
                   [](const utility_action::Consumed&) {},
                   [&](const utility_action::SetNotifyFilter& a) { submit_command(screen, ctx, pc::SetNotifyFilter{a.filter, a.on}); },
                   [&](const utility_action::GoToCell& a) { centre_camera_on_cell(screen, a.cell); },
                   [&](const utility_action::SetWorkerCount& a) {
                       // Worker counts belong to a town, so without one the change is dropped.
                       if (screen.sim.town) submit_command(screen, ctx, pc::Town{game::command::SetCount{a.profession, a.count}});
                   },
                   [&](const utility_action::SelectCitizen& a) {
                       // Showing a citizen takes the town, the world view and a stack for its
                       // window; if one is missing the click has no effect.
                       if (screen.sim.town && screen.world_view && screen.dialog_stack)
                           select_and_show(screen, ctx, sim::path_target::Citizen{a.citizen});
                   },
                   [&](const utility_action::SetLimit& a) { submit_command(screen, ctx, pc::SetCategoryLimit{a.category, a.value}); },
                   [&](const utility_action::Unhandled&) { entity_window_click(screen, ctx, node); },
               },
               hooks.utility_window_event(screen, ctx, node, hud));
}

// Neither a modal window nor a pop-up nor the pause menu: the follow window,
// the notifications, the toolbar, the utility windows, the entity windows.
void open_windows_step(GameScreen& screen, LoopContext& ctx, ui::NodeId node, const UiEventHooks& hooks) {
    ui::UiContext& ui = ctx.ui();
    // The follow window's button is compared before the dialog stack is asked for, so the window
    // can be closed even without a stack.
    if (screen.follow && screen.follow->button_close && node == *screen.follow->button_close) {
        close_follow_window(screen, ui);
        return;
    }
    // A click on a notification either ends here or moves the camera and ends here; any other
    // answer lets it pass to the toolbar and windows.
    if (screen.event_popups && screen.dialog_stack) {
        const NotifyClick click =
            event_notify_click(*screen.event_popups, ui, *screen.dialog_stack, screen.sim.event_log, node);
        if (click.kind == NotifyClick::Kind::Consumed) return;
        if (click.kind == NotifyClick::Kind::GoToCell) {
            centre_camera_on_cell(screen, click.cell);
            return;
        }
    }
    // The values are fetched once here and handed down to the utility windows.
    const HudValues hud = hud_update(screen);
    if (!screen.dialog_stack || !screen.toolbar) return;
    // The HUD is refreshed after the action, so it already reflects what the toolbar click
    // changed.
    if (const auto action = toolbar_event(*screen.toolbar, ui, *screen.dialog_stack, node)) {
        toolbar_action(screen, ctx, *action);
        refresh_hud(screen, ctx);
        return;
    }
    utility_step(screen, ctx, node, hud, hooks);
}

// Each event goes to the first taker in a fixed order: the mod, save and options dialogs, then
// help windows, lists, a pop-up, the pause menu and last the open windows. The order follows what
// lies on top: moving the pause menu ahead of the dialogs would let it take their clicks.
Transition route(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event, const UiEventHooks& hooks) {
    ui::UiContext& ui = ctx.ui();
    const bool dialogs = screen.dialog_stack.has_value();
    const ui::NodeId node = event.node;
    // While this dialog is open it keeps all events to itself, including those it has no use for.
    if (screen.mod_dialog && dialogs) {
        mod_dialog_step(screen, ctx, event, hooks);
        return Transition::stay();
    }
    if (screen.save_dialog && dialogs) {
        // Picks, drags and links are swallowed here, so they do not reach the windows behind the
        // save dialog.
        if (!is_click(event)) return Transition::stay();
        SaveDialogOutcome outcome = handle_save_confirm(*screen.save_dialog, ui, *screen.dialog_stack, ctx.mods, node);
        return load_game(screen, ctx, std::move(outcome));
    }
    if (screen.options_dialog && dialogs) {
        if (hooks.options_event(screen, ctx, event)) screen.options_dialog.reset();
        return Transition::stay();
    }
    const bool click = is_click(event), pick = is_pick(event), drag = is_drag(event);
    const bool link = event.kind == ui::kEventLinkActivated;
    // Recorded before anybody can consume the event, so tutorial goals see clicks that a help
    // window or pop-up takes. Clicks in the three dialogs above do not get this far.
    // advance_tutorial empties the list after checking its goals.
    if (screen.tutorial && (click || drag)) screen.tutorial->clicked_nodes.push_back(node);
    // Clicks are left out here because the tutorial's quit button must be compared first; they are
    // offered to the help windows further down.
    if ((pick || drag || link) && hooks.help_window_event(screen, ctx, event)) return Transition::stay();
    if (pick) {
        const TownHallHistory history{&screen.sim.stock, &screen.sim.history};
        // The town hall's lists work from the recorded history and are asked first; a pick they do
        // not take may become a town command. Either way picks end in this block and do not reach
        // a pop-up or the pause menu.
        if (town_hall_list_pick(screen.entity_windows, ui, history, node)) return Transition::stay();
        if (screen.sim.town)
            if (auto command = entity_window_list_pick(screen.entity_windows, ui, screen.sim, node, event.value))
                submit_command(screen, ctx, pc::Town{std::move(*command)});
        return Transition::stay();
    }
    if (click) {
        if (screen.tutorial && screen.tutorial->quit_button && node == *screen.tutorial->quit_button)
            return return_to_main_menu();
        if (hooks.help_window_event(screen, ctx, event)) return Transition::stay();
    }
    // Links that no help window took stop here, as do kinds not handled at all; below this point
    // the event is a click or a drag.
    if (!click && !drag) return Transition::stay();
    // A pop-up opened from the pause menu lies above it, so it takes the event and the menu gets
    // nothing until the pop-up is closed.
    if (screen.popup) {
        popup_step(screen, ctx, node);
        return Transition::stay();
    }
    if (screen.pause_menu) return pause_menu_step(screen, ctx, node, hooks);
    open_windows_step(screen, ctx, node, hooks);
    return Transition::stay();
}

}  // namespace

// The hooks are filled by position, so their order here must match the fields of UiEventHooks. The
// lambda only unpacks the screen and context into what utility_window_event takes.
UiEventHooks game_ui_event_hooks() {
    return UiEventHooks{open_game_mod_list, game_mod_dialog_event, open_game_options_dialog, game_options_event,
                        offer_to_help_windows,
                        [](GameScreen& s, LoopContext& c, ui::NodeId node, const HudValues& hud) {
                            return utility_window_event(s.utility_windows, c.ui(), node, s.sim.event_log, hud);
                        },
                        open_map_params_popup};
}

Transition game_ui_event(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event) {
    return game_ui_event(screen, ctx, event, game_ui_event_hooks());
}

Transition game_ui_event(GameScreen& screen, LoopContext& ctx, const UiPointerEvent& event,
                         const UiEventHooks& hooks) {
    // The transition is held back until the queued changes have been applied, so they take effect
    // even when the event leads away from this screen.
    Transition next = route(screen, ctx, event, hooks);
    // The town's pending changes take effect before the next frame.
    if (screen.sim.town && !screen.sim.town->changes.commands.empty())
        submit_command(screen, ctx, pc::ApplyQueued{true});
    return next;
}

// Only builds the transition; nothing changes until the caller returns it.
Transition return_to_main_menu() {
    return Transition::to(
        std::make_unique<DialogLoaderLoop>(std::string(kMainMenuLoading), make_menu_screen(), kMainMenuLoadingSeconds));
}

// Changes nothing but the OK button's state and leaves acting on the answer to map_params_step.
// The buttons are tested in the order random, OK, cancel, and a node in none of them gives
// Nothing.
MapParamsAnswer map_params_event(const game_popup::MapParams& popup, ui::UiContext& ui, ui::NodeId node) {
    const auto* edit = popup.edit && ui.nodes.contains(*popup.edit) ? ui::control_as<ui::EditControl>(ui.nodes[*popup.edit])
                                                                    : nullptr;
    if (control_holds(ui, popup.random, node)) {
        // A dialog without an edit has no place for a generated name, so none is asked for.
        if (!popup.edit) return map_params_answer::Nothing{};
        const std::uint64_t length = edit != nullptr ? edit->max_length : kDefaultTownNameLength;
        // The command takes a signed 32-bit length, so a larger limit is cut: 5000000000 becomes
        // 2147483647 and does not wrap.
        return map_params_answer::Random{static_cast<std::int32_t>(std::min<std::uint64_t>(length, INT32_MAX))};
    }
    if (control_holds(ui, popup.ok, node)) {
        return map_params_answer::Rename{edit != nullptr ? edit->text.text : std::string()};
    }
    if (control_holds(ui, popup.cancel, node)) return map_params_answer::Cancel{};
    // Other events may come from typing in the edit, so OK is checked again against the present
    // text.
    refresh_map_params_ok(popup, ui);
    return map_params_answer::Nothing{};
}

// OK can be pressed only while the edit exists and holds at least one character; a single space is
// enough. Without an edit the button is disabled.
void refresh_map_params_ok(const game_popup::MapParams& popup, ui::UiContext& ui) {
    if (!popup.ok || !ui.nodes.contains(*popup.ok)) return;
    const auto* edit = popup.edit && ui.nodes.contains(*popup.edit) ? ui::control_as<ui::EditControl>(ui.nodes[*popup.edit])
                                                                    : nullptr;
    ui.nodes[*popup.ok].enabled = edit != nullptr && !edit->text.text.empty();
}

}  // namespace hm::app
