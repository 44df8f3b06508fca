// The main menu screen: its load, its dialogs and music, its routing and its
// game starts.
#include "hm/app/menu/game_loop/game_loop.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/scenarios/scenarios.hpp"
#include "hm/app/gfx/stop.hpp"
#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/menu/scene/scene.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/app/ui/mod_browse/install.hpp"
#include "hm/app/ui/save_actions/save_actions.hpp"
#include "hm/app/ui/scenario_ui/scenario_ui.hpp"
#include "hm/app/ui/save_dialog/save_dialog.hpp"
#include "hm/audio/effects.hpp"
#include "hm/core/env.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/par.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/session/recording.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace {

// Runs the main menu: loads its scene, town names and music, opens its dialogs and turns clicks
// into sub-dialogs, game starts or quitting. load prepares the data that enter and update use;
// enter fills open_dialogs and leave closes it again. A sub-dialog is mostly an optional member,
// and while it is set it gets the events before the menu's own buttons. A save chosen in the
// dialog or named by a script ends in pending_load, which update turns into a switch to the
// loading screen or hands to an open multiplayer dialog.
const std::shared_ptr<spdlog::logger>& menu_log() { return HM_LOGGER(kMenuLog); }

// The audio's voice sink: the device, or a test's stand-in; none without an
// output.
audio::VoiceSink* sink_of(AudioSystem& audio) { return audio.sink; }

void set_music_muted(AudioSystem& audio, bool muted) {
    // Without a sink there is no output and nothing to mute.
    if (audio::VoiceSink* sink = sink_of(audio)) audio::audio_set_category_muted(audio.scene, *sink, audio::kCategoryMusic, muted);
}

// dt in whole microseconds: saturated, NaN as 0.
std::int64_t micros(float dt) {
    // Scaled in double, as a float holds whole numbers exactly only up to 16777216, under 17
    // seconds in microseconds.
    const double us = static_cast<double>(dt) * 1'000'000.0;
    return std::isnan(us) ? 0 : core::sat_f64_to_i64(us);
}

}  // namespace

std::optional<std::uint32_t> menu_scene_override() {
    // The full name is HOLLENMARK_MENU_SCENE; a search for it will not find this line.
    const core::EnvValue env = core::env_var_string(fmt::format("HOLLENMARK_{}", "MENU_SCENE"));
    // The scene number is read as the seed is: an unsigned decimal with an
    // optional leading "+".
    if (const std::string* text = core::env_text(env)) return parse_app_seed(*text);
    return std::nullopt;
}

// Runs both builds and tells whether a second thread was used. The bank builds on the thread and
// the scene on the caller's, so the two callbacks must not write the same data.
bool build_scene_and_bank(std::size_t workers, const std::function<void()>& scene, const std::function<void()>& bank) {
    // Below two workers the builds run in turn, the scene first, and an exception from either goes
    // straight to the caller.
    if (workers < 2) {
        scene();
        bank();
        return false;
    }
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                bank();
            } catch (...) {
                // An exception that left the thread's function would call std::terminate, so it is
                // kept for the check after the join.
                failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        stop_program("failed to spawn thread");
    }
    try {
        scene();
    } catch (...) {
        // A std::thread destroyed while still joinable also ends in std::terminate, and the worker
        // uses locals of this call, so the join comes before the rethrow.
        worker.join();
        throw;
    }
    worker.join();
    // Read only after the join, which puts the worker's write before this read.
    if (failure) stop_program("a scoped thread panicked");
    return true;
}

std::string build_notice_text(std::string_view text, std::string_view version, std::string_view build) {
    // One argument at a time, as the notice's two placeholders are filled in
    // turn; a version never holds "@1".
    const ui::PlaceholderArg first[] = {{0, std::string(version)}};
    const std::string with_version = ui::fill_placeholders_once(text, first);
    const ui::PlaceholderArg second[] = {{1, std::string(build)}};
    return ui::fill_placeholders_once(with_version, second);
}

void apply_save_dialog_outcome(MenuScreen& menu, SaveDialogOutcome outcome) {
    if (std::holds_alternative<save_outcome::Closed>(outcome)) {
        menu.save_dialog.reset();
    } else if (auto* load = std::get_if<save_outcome::Load>(&outcome)) {
        // The outcome is an object of its own, so the save in it survives the reset. A load
        // without a save closes the dialog just the same.
        menu.save_dialog.reset();
        if (load->save) menu.pending_load = *load->save;
    }
}

bool menu_control_clicked(const MenuScreen& menu, const ui::UiContext& ui, std::size_t dialog, std::string_view control,
                          ui::NodeId node) {
    // An index kept from earlier may lie past the stack once dialogs have closed; that counts as
    // not clicked.
    if (!menu.open_dialogs || dialog >= menu.open_dialogs->dialogs.size()) return false;
    const auto found = ui::find_node_by_name(ui, menu.open_dialogs->dialogs[dialog].root, control);
    // The node hit may be a part inside the control, such as its caption, so the test goes by
    // descent and not by equal ids.
    return found && ui::is_descendant_of(ui, *found, node);
}

// ---- load, enter, leave ----

void MenuScreen::load(LoopContext& ctx) {
    const auto log = menu_log();
    // The index must be present: it is used here without a test.
    const formats::ResourceIndex& resources = *ctx.resources;
    auto names = formats::pkg_read_resource(resources, kTownNamesEntry);
    // A failed read or parse is logged and leaves town_names as it was; loading goes on.
    if (!names) {
        HM_LOG(log, err, "town names: {}", names.error().to_string());
    } else if (auto db = formats::parse_name_database(*names); !db) {
        HM_LOG(log, err, "town names: {}", db.error().to_string());
    } else {
        town_names = std::move(*db);
    }

    // Drawn every time, so that the environment variable never changes
    // which draws the rest of the program gets.
    scene_number = core::rand_below(ctx.rng, 10);
    // The override is taken as given and not held to the drawn range of 0 to 9.
    if (const auto chosen = menu_scene_override()) scene_number = *chosen;

    // Starts out as an error until the scene callback fills it. That callback writes built and the
    // other writes bank, so the threads share no result.
    std::expected<WorldView, std::string> built = std::unexpected(std::string());
    audio::EffectBatch bank;
    const std::string_view music_names[] = {kMenuMusic};
    (void)build_scene_and_bank(
        core::par_thread_count(), [&] { built = load_menu_scene(resources, scene_number); },
        [&] { bank = audio::audio_build_effect_bank(resources, music_names); });
    if (!built) {
        // A scene that fails is logged and scene_view keeps its value; the code that uses it tests
        // it first.
        HM_LOG(log, err, "menu scene {}: {}", scene_number, built.error());
    } else {
        scene_view = std::move(*built);
    }
    // The finished batch is added here, after both builds are done, so the worker does not touch
    // ctx.audio.
    audio::audio_add_effects(ctx.audio.bank, std::move(bank));
    // Checks only that the music can be found, for the log; enter looks it up again before playing
    // it.
    if (!audio::audio_find_sound(ctx.audio.bank, resources, kMenuMusic)) {
        HM_LOG(log, err, "menu music: {} did not load", kMenuMusic);
    }
}

void MenuScreen::enter(LoopContext& ctx) {
    ui::UiContext& ui = ctx.ui();
    DialogStack stack = new_dialog_state(ui);
    // Opened first on a fresh stack and so at index 0, where ui_event looks for the menu's
    // buttons.
    if (const OpenResult menu = open_dialog(stack, ui, kMainMenuDialog); menu.opened)
        add_multiplayer_button(ui, stack, menu.index);
    if (const OpenResult notice = open_dialog(stack, ui, kBuildIdDialog); notice.opened) {
        if (const auto node = ui::find_node_by_name(ui, stack.dialogs[notice.index].root, "textBuildNotice")) {
            const ui::UiNode& n = ui.nodes[*node];
            const ui::TextBlock* block = nullptr;
            // The notice may be a text node or a label; each keeps its text block in its own type,
            // and another kind of node is left as it is.
            if (const auto* t = ui::node_as<ui::TextNode>(n)) block = &t->text;
            if (const auto* l = ui::node_as<ui::LabelNode>(n)) block = &l->text;
            if (block)
                ui::set_node_text(ui, *node,
                                  build_notice_text(block->text, kBuildNoticeVersion, kBuildNoticeBuild));
        }
    }
    // A second enter closes the dialogs of the first, whose nodes would otherwise stay behind in
    // the arena.
    if (open_dialogs) close_all_dialogs(*open_dialogs, ui);
    open_dialogs = std::move(stack);

    if (audio::SoundRef music = audio::audio_find_sound(ctx.audio.bank, *ctx.resources, kMenuMusic))
        (void)audio::audio_start_voice(ctx.audio.scene, std::move(music), audio::kCategoryMusic, 0);
}

void MenuScreen::leave(LoopContext& ctx) {
    if (audio::VoiceSink* sink = sink_of(ctx.audio)) {
        // Stops every voice of the scene, so the menu music does not run on into the next screen.
        audio::audio_stop_all(ctx.audio.scene, *sink);
        // The mute set on losing the focus belongs to the audio scene, not to this screen; without
        // this line, leaving while unfocused would keep the next screen's music silent.
        audio::audio_set_category_muted(ctx.audio.scene, *sink, audio::kCategoryMusic, false);
    }
    // The menu's nodes go back to the arena with it.
    if (open_dialogs) close_all_dialogs(*open_dialogs, ctx.ui());
    open_dialogs.reset();
}

// ---- update ----

Transition MenuScreen::update(LoopContext& ctx, float dt) {
    if (mod_dialog) poll_mod_browser_panes(mod_dialog->panes, ctx);

    // The mute is set on a change of focus only, not in each update.
    if (ctx.unfocused != was_unfocused) {
        was_unfocused = ctx.unfocused;
        set_music_muted(ctx.audio, was_unfocused);
    }
    // Without the focus the audio scene does not advance.
    if (!ctx.unfocused) {
        if (audio::VoiceSink* sink = sink_of(ctx.audio))
            audio::audio_scene_update(ctx.audio.scene, *sink, micros(dt), 0, ctx.audio.rng, 0.0f, 0.0f, 0.0f, 0.0f);
    }

    // Only a follow camera sways; a scene with another kind of camera stands still.
    if (scene_view)
        if (auto* camera = std::get_if<FollowCamera>(&scene_view->camera)) camera->sway += kMenuSwayRate * dt;

    if (options_dialog) arm_key_prompt(*options_dialog);

    // Holds the bytes of a save chosen in this very update, for a multiplayer host; it is empty
    // again in the next one.
    std::vector<std::uint8_t> raw;
    if (save_dialog && open_dialogs) {
        SaveDialogOutcome outcome = save_dialog_refresh(*save_dialog, ctx.ui(), *open_dialogs, dt);
        // The bytes belong to the save dialog, which the outcome below resets, so they are moved
        // out before that.
        if (std::holds_alternative<save_outcome::Load>(outcome) && save_dialog->kept_bytes)
            raw = std::move(*save_dialog->kept_bytes);
        apply_save_dialog_outcome(*this, std::move(outcome));
    }

    if (multiplayer_dialog && open_dialogs) {
        // While the multiplayer dialog is open a loaded save never starts a
        // single-player game: it is the host's, or it is dropped.
        const std::optional<sim::SaveFile> save = std::exchange(pending_load, std::nullopt);
        // Starting needs both the parsed save and its bytes from this update. A save that came by
        // script has no bytes, so it is dropped and the call only brings the dialog up to date.
        MultiplayerDialogResult answer =
            (!save || raw.empty())
                ? multiplayer_room_status(*multiplayer_dialog, ctx.ui(), *open_dialogs, ctx.mods)
                : start_multiplayer_game(*multiplayer_dialog, ctx.ui(), *open_dialogs, ctx.mods, std::move(raw));
        // A start without a game is ignored and the dialog stays open.
        if (answer.kind == MultiplayerDialogResult::Kind::StartGame && answer.game) {
            multiplayer_dialog.reset();
            return switch_to_game_loading(ctx.rng, std::move(answer.game));
        }
    }

    if (pending_load) {
        sim::SaveFile save = std::move(*pending_load);
        // A moved-from optional still counts as set, so it has to be reset by hand or the test
        // above would pass again.
        pending_load.reset();
        const auto log = menu_log();
        HM_LOG(log, info, "loading {}", save.summary.name);
        return switch_to_game_loading(ctx.rng,
                                      check_save_mods(std::make_shared<const sim::SaveFile>(std::move(save)), ctx.mods));
    }
    return Transition::stay();
}

// ---- UI and input events ----

Transition MenuScreen::ui_event(LoopContext& ctx, const UiPointerEvent& event) {
    ui::UiContext& ui = ctx.ui();
    const ui::NodeId node = event.node;
    // Of the event kinds, 0 is a click and 1 a changed selection, as their uses below show.
    const bool click = event.kind == 0;

    // The sub-dialogs are tested in a fixed order, and each block returns, so an event handled by
    // one of them does not reach the menu's buttons behind it.
    if (mod_dialog && open_dialogs) {
        if (event.kind == 0 || event.kind == 2) {
            switch (mod_dialog_event(*mod_dialog, ui, *open_dialogs, ctx.mods, ctx.options.store, node)) {
            case ModDialogResult::Stay: break;
            case ModDialogResult::Closed: mod_dialog.reset(); break;
            case ModDialogResult::Reload:
                mod_dialog.reset();
                // The reload is only requested through ctx; the screen itself answers Stay.
                ctx.reload = ReloadMenu{};
                break;
            }
        } else if (event.kind == 1) {
            // While a question or the details are open, a changed selection in the panes is
            // ignored.
            if (!mod_dialog->question_open && !mod_dialog->details_open)
                (void)mod_browser_panes_selection_changed(mod_dialog->panes, ui, ctx.options.store, ctx.mods, node,
                                                          event.value);
        }
        return Transition::stay();
    }

    // Tested before the multiplayer dialog, which opens this one for the host's choice of a save
    // and stays set behind it.
    if (save_dialog && open_dialogs) {
        if (click) apply_save_dialog_outcome(*this, handle_save_confirm(*save_dialog, ui, *open_dialogs, ctx.mods, node));
        return Transition::stay();
    }

    if (options_dialog && open_dialogs) {
        // A true result means the options are done, and only then is the record dropped.
        if (options_event(*options_dialog, ui, ctx.options, *open_dialogs, event)) options_dialog.reset();
        return Transition::stay();
    }

    if (multiplayer_dialog && open_dialogs) {
        if (!click) return Transition::stay();
        MultiplayerDialogResult answer =
            multiplayer_dialog_connect(*multiplayer_dialog, ui, *open_dialogs, ctx.options.store, node);
        switch (answer.kind) {
        case MultiplayerDialogResult::Kind::Closed: multiplayer_dialog.reset(); break;
        case MultiplayerDialogResult::Kind::ChooseSave:
            save_dialog = save_load_dialog(ui, *open_dialogs, true, false);
            if (save_dialog) {
                // Marks the choice as the host's and keeps the file's bytes, which update needs to
                // start the multiplayer game.
                save_dialog->host_save_choice = true;
                save_dialog->keep_bytes = true;
            }
            break;
        case MultiplayerDialogResult::Kind::KeepOpen: break;
        case MultiplayerDialogResult::Kind::StartGame: break;  // not expected here: the screen is dropped
        }
        return Transition::stay();
    }

    // A changed selection in the new game dialog updates the description of the start condition.
    // It has to come before the test that drops everything but clicks.
    if (event.kind == 1 && new_game.open) {
        show_condition_description(new_game_menu(), ui, ctx.global);
        return Transition::stay();
    }
    if (!click) return Transition::stay();

    if (scenario_dialog) {
        const ScenarioDialogEvent choice = scenario_dialog_event(*scenario_dialog, ui, node);
        if (choice.kind == ScenarioDialogEvent::Kind::Cancel) {
            // The dialog goes from the stack first, as its root is read from the record that the
            // next line drops.
            if (open_dialogs) close_dialog_by_root(*open_dialogs, ui, scenario_dialog->root);
            scenario_dialog.reset();
        } else if (choice.kind == ScenarioDialogEvent::Kind::Chosen) {
            const std::vector<ScenarioEntry> list = read_scenario_list(*ctx.resources);
            // The list is read again here, so the index is checked against it; one that does not
            // fit leaves the dialog open.
            if (choice.scenario < list.size()) {
                const ScenarioStart from{*ctx.resources, ui, ctx.global ? &*ctx.global : nullptr, ctx.mods};
                return switch_to_game_loading(ctx.rng,
                                              start_scenario(from, list[choice.scenario].scenario, choice.scenario));
            }
        }
        return Transition::stay();
    }

    if (achievement_dialog) {
        // Only the OK node closes this dialog; other clicks are swallowed while it is open.
        if (achievement_dialog->buttonOk && node == *achievement_dialog->buttonOk) {
            if (open_dialogs) close_dialog_by_root(*open_dialogs, ui, achievement_dialog->root);
            achievement_dialog.reset();
        }
        return Transition::stay();
    }

    if (new_game.open) {
        const auto in_dialog = [&](std::string_view control) {
            return menu_control_clicked(*this, ui, new_game.new_game_index, control, node);
        };
        if (in_dialog("buttonNewSeed")) {
            new_game_random_seed(new_game_menu(), ui, ctx.rng);
        } else if (in_dialog("buttonOk")) {
            return start_new_game(new_game_menu(), ctx);
        } else if (in_dialog("buttonCancel")) {
            // Marked closed even if the index no longer fits the stack, so the menu's buttons work
            // again either way.
            new_game.open = false;
            if (open_dialogs && new_game.new_game_index < open_dialogs->dialogs.size())
                close_dialog_at(*open_dialogs, ui, new_game.new_game_index);
        } else if (in_dialog("buttonNewName")) {
            new_game_random_name(new_game_menu(), ui, ctx.rng);
        }
        return Transition::stay();
    }

    // Index 0 is the main menu dialog. With open_dialogs set, this point is reached only when none
    // of the sub-dialogs above is active.
    const auto on = [&](std::string_view control) { return menu_control_clicked(*this, ui, 0, control, node); };
    if (on("buttonNew")) {
        open_new_game_dialog(new_game_menu(), ctx);
        return Transition::stay();
    }
    if (on("buttonOptions")) {
        if (open_dialogs) options_dialog = open_options_dialog(ui, ctx.options, *open_dialogs);
        return Transition::stay();
    }
    if (on("buttonLoad")) {
        if (open_dialogs) save_dialog = save_load_dialog(ui, *open_dialogs, true, false);
        return Transition::stay();
    }
    if (on("buttonMultiplayer")) {
        if (open_dialogs) {
            // A new dialog replaces an older one, whose session goes with it.
            if (multiplayer_dialog) close_dialog_by_root(*open_dialogs, ui, multiplayer_dialog->root);
            multiplayer_dialog = map_params_dialog(ui, *open_dialogs, ctx.options.store, *ctx.resources);
        }
        return Transition::stay();
    }
    if (on("buttonQuit")) return Transition::quit();
    // Both buttons lead to the same dialog code and differ only in the layout and the tutorials
    // flag.
    for (const std::string_view chooser : {std::string_view("buttonTutorial"), std::string_view("buttonScenario")}) {
        if (!on(chooser)) continue;
        if (open_dialogs) {
            const std::vector<ScenarioEntry> list = read_scenario_list(*ctx.resources);
            const bool tutorials = chooser == "buttonTutorial";
            scenario_dialog = open_scenario_dialog(*open_dialogs, ui, tutorials ? kTutorialDialog : kScenarioDialog,
                                                   tutorials, list);
        }
        return Transition::stay();
    }
    if (on("buttonMod")) {
        if (open_dialogs) mod_dialog = open_mod_list_dialog(*open_dialogs, ui, ctx.mods, false, ctx.options.store, ctx.windata);
        return Transition::stay();
    }
    if (on("buttonAchievement")) {
        if (!open_dialogs) return Transition::stay();
        const std::vector<sim::AchievementDefinition> definitions = sim::achievement_list_load(*ctx.resources);
        // The two lists run in step: entry i of earned belongs to entry i of achievements.
        std::vector<formats::Achievement> achievements;
        std::vector<bool> earned;
        for (const sim::AchievementDefinition& d : definitions) {
            bool done = false;
            settings_get_bool(ctx.options.store, "Achievement", d.name, done);
            achievements.push_back(d.achievement);
            earned.push_back(done);
        }
        achievement_dialog = app::achievement_dialog(ui, *open_dialogs, achievements);
        if (achievement_dialog) show_completion_marks(*achievement_dialog, ui, earned);
        return Transition::stay();
    }
    // Clicks on a node without a handler above end here; the node is looked up because its name
    // goes into the log.
    if (ui.nodes.contains(node)) {
        const auto log = menu_log();
        HM_LOG(log, info, "menu: {} is not implemented yet", ui.nodes[node].name);
    }
    return Transition::stay();
}

Transition MenuScreen::input_event(LoopContext& ctx, const InputEvent& event) {
    const bool cancel = std::holds_alternative<Cancel>(event);
    // The mod dialog takes every event while it is open, even one it does nothing with.
    if (mod_dialog && open_dialogs) {
        if (cancel && reload_mod_settings(*mod_dialog, ctx.ui(), *open_dialogs, ctx.mods, ctx.options.store))
            mod_dialog.reset();
        return Transition::stay();
    }
    // Only Cancel is taken here; other events go on to the options dialog, if that is open.
    if (multiplayer_dialog && open_dialogs && cancel) {
        close_dialog_by_root(*open_dialogs, ctx.ui(), multiplayer_dialog->root);
        multiplayer_dialog.reset();
        return Transition::stay();
    }
    if (options_dialog && open_dialogs) {
        // A raw release carries the device and code even for a key without a binding, which is
        // what setting a new key needs.
        if (const auto* raw = std::get_if<RawRelease>(&event)) {
            capture_rebind_key(*options_dialog, ctx.ui(), ctx.options, *open_dialogs, raw->device, raw->code);
        } else if (cancel && options_cancel_input(*options_dialog, ctx.ui(), ctx.options, *open_dialogs)) {
            options_dialog.reset();
        }
    }
    return Transition::stay();
}

// ---- script ----

bool MenuScreen::script(LoopContext&, std::string_view text) {
    // The space is part of the match, so "load" alone is not a command here.
    if (!text.starts_with("load ")) return false;
    const std::string_view rest = text.substr(5);
    // Spaces around the path are cut: "load  a.sav " gives "a.sav".
    const std::string path(trim_white_space(rest));
    const auto log = menu_log();
    // A regular file under the save size cap only: a FIFO or a device named
    // like a save would block the game, and a huge file would take its memory.
    // A --record naming this save must not overwrite it when the game begins.
    session::protect_from_recording(path);
    auto bytes = read_regular_file(path, kSaveFileLimit);
    if (!bytes) {
        HM_LOG(log, err, "{}: {}", rest, bytes.error().message());
        // False stands for a save that could not be read as well as for an unknown command; only
        // the log tells them apart.
        return false;
    }
    // Parsed before anything is stored, so a bad file leaves an earlier pending_load in place.
    auto save = sim::parse_save_file(*bytes);
    if (!save) {
        HM_LOG(log, err, "{}: {}", rest, save.error().to_string());
        return false;
    }
    // The game does not start here; update picks the save up. True therefore means that the save
    // was parsed, not that it is running.
    pending_load = std::move(*save);
    return true;
}

std::unique_ptr<ScreenLoop> new_menu_screen() { return std::make_unique<MenuScreen>(); }

// Registers the maker, so that code elsewhere can create the menu without knowing MenuScreen; it
// has to run before the maker is first needed.
void install_menu_screen() { set_menu_screen_maker(&new_menu_screen); }

}  // namespace hm::app
