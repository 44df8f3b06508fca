// The game frame.
#include "hm/app/gameplay/frame/frame.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/entity_clicks/entity_clicks.hpp"
#include "hm/app/gameplay/session_commands/session_commands.hpp"
#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/refresh/refresh.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/app/loops/ui_sounds.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/app/ui/save_dialog/save_dialog.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/app/gameplay/scenarios/scenarios.hpp"
#include "hm/app/gameplay/tutorial/tutorial.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/app/ui/mod_browse/install.hpp"
#include "hm/app/tools/pointer/pointer.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/profile.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/notices.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/nature.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

void log_error(std::string_view target, std::string_view text) {
    const auto log = core::logger(target);
    HM_LOG(log, err, "{}", text);
}

// Calls into parts of the game that later work builds; each says once that it ran.
// The settings of the windows closed since the last update go into their
// sites; while a save waits, those of the open windows go too, so that the
// save carries them.
void store_kept_window_settings(GameScreen& screen, const ui::UiContext& ui) {
    if (screen.save_request) keep_open_window_states(screen.entity_windows, ui);
    if (screen.entity_windows.kept.empty()) return;
    if (screen.sim.town)
        store_kept_window_states(screen.entity_windows.kept, *screen.sim.town);
    else
        screen.entity_windows.kept.clear();
}
// The toolbar's keys follow the options and an open flyout stays above its
// menu entry; its texts are refreshed with the HUD, after the steps.
void refresh_toolbar(GameScreen& screen, LoopContext& ctx) {
    ToolbarState& toolbar = *screen.toolbar;
    ui::UiContext& ui = ctx.ui();
    sync_toolbar_bindings(toolbar, ui, ctx.options.bindings);
    if (toolbar.flyout && toolbar.flyout->parent_entry && toolbar.root_panel) {
        for (const auto& [node, entry] : toolbar.root_panel->entry_nodes)
            if (entry == *toolbar.flyout->parent_entry) {
                place_toolbar_flyout(toolbar, ui, node);
                break;
            }
    }
}
// The notifications of the step's new events beside the toolbar, with the
// warning sound when one came.
void event_popups_step(GameScreen& screen, LoopContext& ctx, float dt) {
    ui::UiContext& ui = ctx.ui();
    std::int32_t toolbar_width = 0;
    if (screen.toolbar && screen.toolbar->root_panel && ui.nodes.contains(screen.toolbar->root_panel->dialog_root)) {
        const ui::Rect& r = ui.nodes[screen.toolbar->root_panel->dialog_root].rect;
        toolbar_width = r.right - r.left;
    }
    if (show_event_popups(*screen.event_popups, ui, *screen.dialog_stack, screen.sim.event_log, dt, toolbar_width))
        play_sound_by_name(ctx.audio, *ctx.resources, kWarningSound);
}
// Whether the entity that a window shows has left the town.
bool entity_vanished(const game::Town& town, const EntityKey& key) {
    if (key.citizen()) return key.id >= town.citizens.size() || !town.citizens[key.id].alive;
    return key.id >= town.placed.size() || town.placed[key.id].alive == 0;
}

void close_vanished_entity_windows(GameScreen& screen, LoopContext& ctx) {
    const game::Town& town = *screen.sim.town;
    std::vector<EntityKey> vanished;
    for (const EntityWindow& w : screen.entity_windows.windows)
        if (entity_vanished(town, w.key)) vanished.push_back(w.key);
    for (const EntityKey& key : vanished) {
        if (!close_entity_window(screen.entity_windows, ctx.ui(), *screen.dialog_stack, key)) continue;
        if (screen.selected_entity == key) screen.selected_entity.reset();
    }
}

void refresh_entity_windows(GameScreen& screen, LoopContext& ctx) {
    ResourceLimits limits{};
    for (std::size_t i = 0; i < limits.size() && i < screen.sim.stock.limit.size(); ++i)
        limits[i] = static_cast<std::int32_t>(screen.sim.stock.limit[i]);
    app::refresh_entity_windows(screen.entity_windows, ctx.ui(), *ctx.resources, screen.sim, limits,
                                screen.start.town_name, TownHallHistory{&screen.sim.stock, &screen.sim.history});
}

void note_achievement(GameScreen& screen, LoopContext& ctx, std::uint64_t entry) {
    if (entry >= screen.sim.achievement_definitions.size()) return;
    store_achievement_setting(ctx.options.store, screen.sim.achievement_definitions[entry].name);
}

void serve_save_request(GameScreen& screen, LoopContext& ctx, const FileWriter& writer) {
    SaveRequest& pending = *screen.save_request;
    if (!pending.snapshot) {
        if (++pending.waited < kSnapshotWaitLimit) return;
        const auto& log = HM_LOGGER(kSavingLog);
        HM_LOG(log, warn, "save {}: no preview came within {} updates; saving without one", save_target_text(pending),
                      kSnapshotWaitLimit);
    }
    SaveRequest request = std::move(pending);
    screen.save_request.reset();
    commit_entity_renames(screen, *ctx.resources, ctx.ui(), true);
    auto bytes = save_game(screen, *ctx.resources, ctx.mods.mods, std::move(request.title), std::move(request.snapshot));
    if (!bytes) {
        log_error(kSavingLog, fmt::format("save: {}", bytes.error()));
        screen.last_save = SaveOutcome{request.target, std::move(bytes.error())};
        return;
    }
    std::expected<void, std::string> written;
    if (const auto* store = std::get_if<SaveToStore>(&request.target)) {
        written = write_named_save(store->name, *bytes, writer);
    } else {
        const std::filesystem::path path = std::get<SaveToFile>(request.target).path;
        if (auto w = writer(path, *bytes); !w) written = std::unexpected(fmt::format("{}: {}", path.string(), w.error().message()));
    }
    const std::string target = save_target_text(request);
    if (!written) {
        log_error(kSavingLog, fmt::format("save {}: {}", target, written.error()));
        screen.last_save = SaveOutcome{request.target, written.error()};
        return;
    }
    const auto& log = HM_LOGGER(kSavingLog);
    HM_LOG(log, info, "saved {}", target);
    screen.last_save = SaveOutcome{request.target, std::nullopt};
}

void autosave_step(GameScreen& screen, LoopContext& ctx, float dt) {
    const bool saving_notice = screen.save_dialog && screen.save_dialog->phase == kSavePhaseSaving;
    const bool town_allows = !screen.sim.town || (screen.sim.town->option_word & 0x400u) == 0;
    const bool allowed = !screen.save_request && !screen.pause_menu && town_allows && !saving_notice;
    ui::UiContext& ui = ctx.ui();
    const AutosaveNodeOps ops{
        [&ui](DialogNodeId node, bool hidden) {
            if (!ui.nodes.contains(node)) return;
            if (hidden)
                ui.nodes[node].flags |= ui::kHidden;
            else
                ui.nodes[node].flags &= ~ui::kHidden;
        },
        [&ui](DialogNodeId node, float degrees) {
            if (ui.nodes.contains(node)) ui.nodes[node].rotation = degrees;
        }};
    if (!autosave_tick(*screen.autosave, ops, dt, ctx.options.game.autosave_interval, allowed, saving_notice)) return;
    std::string title = ui::string_table_text(ui.resources, std::string("Dialog/StringTable.rsc:globalNames"), "Autosave");
    screen.save_request = SaveRequest{SaveToStore{"Auto"}, std::move(title), std::nullopt};
}

// The trade pages open now, as the entity windows show them.
std::vector<std::uint64_t> open_trade_pages(const GameScreen& screen) {
    std::vector<std::uint64_t> ids;
    for (const EntityWindow& w : screen.entity_windows.windows)
        if (!w.key.citizen() && has_page<TradePage>(w)) ids.push_back(w.key.id);
    return ids;
}

void trade_hold_step(GameScreen& screen, LoopContext& ctx) {
    const std::vector<std::uint64_t> ids = open_trade_pages(screen);
    if (ids == screen.trade_held_entities) return;
    if (screen.sim.town) {
        auto held = [&](std::uint64_t id, bool on) {
            game::Command command = game::command::Trade{id, game::trade_setting::Held{on}};
            (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::Town{command}});
        };
        for (const std::uint64_t id : screen.trade_held_entities)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) held(id, false);
        for (const std::uint64_t id : ids)
            if (std::find(screen.trade_held_entities.begin(), screen.trade_held_entities.end(), id) ==
                screen.trade_held_entities.end())
                held(id, true);
    }
    screen.trade_held_entities = ids;
}

void forced_tool_step(GameScreen& screen, LoopContext& ctx) {
    if (!screen.tutorial_tool_lock || screen.tutorial_tool_lock->build_key.empty()) return;
    const std::string& key = screen.tutorial_tool_lock->build_key;
    const std::string wanted = key.substr(0, key.find(':'));
    std::optional<std::string> active;
    if (screen.placement_tool())
        active = screen.placement_tool()->name;
    else if (screen.drag_tool())
        active = screen.drag_tool()->name;
    const auto base = [](std::string_view s) { return s.substr(0, s.find(':')); };
    if (!active || !core::ascii_iequals(base(*active), base(wanted)))
        start_tool_by_name(screen, ctx, wanted + ":resource");
}

}  // namespace

bool store_achievement_setting(Settings& store, std::string_view name) {
    // A mod's achievement name becomes a settings key: '=', a line break or
    // surrounding blanks would write a different entry.
    const bool safe = !name.empty() && name.find_first_of("=\r\n") == std::string_view::npos &&
                      name.front() != ' ' && name.front() != '\t' && name.back() != ' ' && name.back() != '\t';
    if (!safe) {
        const auto& log = HM_LOGGER(kAchievementsLog);
        HM_LOG(log, warn, "the achievement \"{}\" is not stored: its name cannot be a settings key", name);
        return false;
    }
    (void)settings_set_bool(store, "Achievement", name, true);
    (void)settings_store(store);  // a failure is logged; the achievement stands for this run
    return true;
}

std::int64_t elapsed_us(float dt, std::uint64_t steps) {
    const double us = static_cast<double>(dt) * static_cast<double>(steps) / 1e-6;
    if (std::isnan(us)) return 0;
    return core::sat_f64_to_i64(us);
}

FileWriter atomic_file_writer() {
    return [](const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
        return write_file_atomic(path, bytes, 0666);
    };
}

std::expected<void, std::string> write_named_save(std::string_view name, std::span<const std::uint8_t> bytes,
                                                  const FileWriter& writer) {
    auto path = save_file_path(name);
    if (!path) return std::unexpected(std::move(path.error()));
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    if (auto written = writer(*path, bytes); !written)
        return std::unexpected(fmt::format("{}: {}", path->string(), written.error().message()));
    return {};
}

namespace {
std::atomic<SaveOutcomeHandler> save_outcome_handler{nullptr};
}  // namespace

void set_save_outcome_handler(SaveOutcomeHandler handler) { save_outcome_handler.store(handler); }

SaveRequest dialog_save_request(const save_outcome::Save& save) {
    SaveTarget target = SaveToStore{save.name};
    if (save.file_name && *save.file_name != save.name + ".sav")
        if (auto path = listed_save_path(*save.file_name)) target = SaveToFile{path->string()};
    return SaveRequest{std::move(target), std::nullopt, std::nullopt};
}

std::optional<Transition> save_dialog_step(GameScreen& screen, LoopContext& ctx, float dt) {
    SaveLoadDialog& dialog = *screen.save_dialog;
    ui::UiContext& ui = ctx.ui();
    // The request is gone once the frame has served it; its result is the last one.
    if (dialog.awaiting_save && !screen.save_request && screen.last_save)
        save_dialog_save_result(dialog, ui, screen.last_save->error);
    SaveDialogOutcome outcome = save_dialog_refresh(dialog, ui, *screen.dialog_stack, dt);
    if (std::holds_alternative<save_outcome::Nothing>(outcome)) return std::nullopt;
    if (const SaveOutcomeHandler handler = save_outcome_handler.load()) {
        Transition next = handler(screen, ctx, std::move(outcome));
        if (next.kind == Transition::Kind::Stay) return std::nullopt;
        return next;
    }
    if (std::holds_alternative<save_outcome::Closed>(outcome)) {
        screen.save_dialog.reset();
    } else if (const auto* save = std::get_if<save_outcome::Save>(&outcome)) {
        screen.save_request = dialog_save_request(*save);
    } else {
        screen.save_dialog.reset();
        log_error(kSavingLog, "load: the game's loading is not installed; the chosen save is dropped");
    }
    return std::nullopt;
}

std::string save_target_text(const SaveRequest& request) {
    if (const auto* store = std::get_if<SaveToStore>(&request.target)) return fmt::format("Store(\"{}\")", store->name);
    return fmt::format("File(\"{}\")", std::get<SaveToFile>(request.target).path);
}

namespace {

// The multiplayer hand-off: the session's commands, then the network's own
// steps (a headless peer runs those itself). `waiting` tells whether the
// lockstep waits for a peer; a transition is a resync or a held frame.
std::optional<Transition> lockstep_hand_off(GameScreen& screen, LoopContext& ctx, bool& waiting) {
    const bool network_steps = screen.online && !screen.online->peer_driven;
    if (network_steps) {
        SessionEvents events = turns_session_event(screen);
        if (events.resync) return lockstep_resync(screen, ctx, events.resync->save, events.resync->update);
    }
    if (screen.lockstep) {
        const bool ok = apply_session_commands(screen, ctx);
        waiting = !ok;
        if (!network_steps && !ok) return Transition::stay();
    }
    if (!network_steps) return std::nullopt;
    take_online_items(screen);
    network_status_text(screen, ctx.ui(), waiting);
    // A lost connection has ended the session: nothing to wait for any more.
    if (!screen.lockstep) waiting = false;
    if (waiting || !screen.online) return std::nullopt;
    auto duties = turns_player_start(screen, ctx, screen.update_count);
    if (!duties) {
        log_error(kOnlineLog, fmt::format("multiplayer: {}", duties.error()));
    } else if (*duties) {
        return lockstep_resync(screen, ctx, (*duties)->save, (*duties)->update);
    }
    return std::nullopt;
}

// The recording's digest of the update about to run, then the update number.
void record_digest_and_count_update(GameScreen& screen, const formats::ResourceIndex& resources) {
    if (screen.recording && screen.digest_interval > 0 && screen.update_count % screen.digest_interval == 0) {
        auto digest = game_state_digest(screen, resources, screen.update_count);
        if (digest) {
            session::recording_write_digest(*screen.recording, *digest);
        } else {
            const auto& log = HM_LOGGER(kRecordingLog);
            HM_LOG(log, warn, "recording: {}", digest.error());
        }
    }
    ++screen.update_count;
}

// The mod installs, the names typed into entity windows and the windows of
// entities gone from the town.
void settle_installs_and_entity_windows(GameScreen& screen, LoopContext& ctx) {
    if (screen.mod_dialog) mod_install_poll(screen, ctx);
    if (!screen.entity_windows.pending_renames.empty()) commit_entity_renames(screen, *ctx.resources, ctx.ui(), false);
    if (screen.sim.town && screen.dialog_stack) close_vanished_entity_windows(screen, ctx);
}

// A pending save, the autosave and the save dialog, which may leave the screen.
std::optional<Transition> saving_step(GameScreen& screen, LoopContext& ctx, float dt, const FileWriter& writer) {
    if (screen.save_request) serve_save_request(screen, ctx, writer);
    if (!screen.online && screen.autosave) autosave_step(screen, ctx, dt);
    if (screen.save_dialog && screen.dialog_stack) return save_dialog_step(screen, ctx, dt);
    return std::nullopt;
}

// The window's shape, the pointer's tooltip, the toolbar and what the
// options ask of the screen (the pause when the window loses focus among it).
void follow_window_and_options(GameScreen& screen, LoopContext& ctx) {
    const ui::UiContext& ui = ctx.ui();
    if (ui.screen_width >= 1 && ui.screen_height >= 1)
        screen.aspect = static_cast<float>(ui.screen_width) / static_cast<float>(ui.screen_height);
    refresh_pointer_tooltip(screen, *ctx.resources, ctx.ui());
    if (screen.toolbar) refresh_toolbar(screen, ctx);
    if (ctx.unfocused && ctx.options.game.auto_pause && !screen.pause_menu && screen.dialog_stack)
        game_open_pause_menu(screen, ctx.ui(), ctx.audio);
    screen.show_celsius = ctx.options.game.show_celcius;
    if (screen.options_dialog) arm_key_prompt(*screen.options_dialog);
}

// The menu pause, recorded once per change.
void record_menu_pause(GameScreen& screen) {
    if (screen.replaying) return;
    const bool value = screen.pause_menu.has_value() && !screen.lockstep;
    if (value == screen.menu_paused) return;
    screen.menu_paused = value;
    // The entry keeps the update counter less one.
    if (screen.recording)
        session::recording_write_entry(*screen.recording, session::menu_pause_entry(screen.update_count, value));
}

void steer_camera_and_preview(GameScreen& screen, LoopContext& ctx, float dt) {
    if (ctx.unfocused) screen.held.fill(false);
    steer_camera(screen, ctx.ui(), ctx.options.game, dt);
    if (screen.placement_tool() && !screen.menu_paused) placement_preview_update(screen, ctx);
}

struct StepsRun {
    std::uint32_t steps = 0;
    bool changed = false;  // the town changed in one of them
};

// The simulation's steps of this update at the game's speed, and the sounds
// they made.
StepsRun run_simulation_steps(GameScreen& screen, const formats::ResourceIndex& resources, float dt) {
    StepsRun run;
    const std::uint32_t n = steps_per_update(screen.speed_index);
    for (std::uint32_t i = 0; i < n; ++i) {
        sim::StepResult outcome;
        {
            core::ProfileScope span("sim.iterate");
            outcome = sim::simulation_step(screen.sim, resources, dt);
        }
        for (game::StepEvent& e : outcome.events) {
            if (e.sound.empty()) break;
            // The town's ground is its x-y plane (z is height), and the sound
            // is played there, where the listener follows the camera's focus.
            screen.step_sounds.push_back(StepSound{e.position.x, e.position.y, 0.0f, std::move(e.sound)});
        }
        if (outcome.terrain_changed && screen.world_view && screen.sim.terrain) refresh_terrain_after_step(screen);
        run.changed = run.changed || outcome.changed;
        ++run.steps;
    }
    return run;
}

// What the time that passed decides: the tutorial, the scenario's goals,
// the achievements and the tool a goal forces.
void advance_goals_and_achievements(GameScreen& screen, LoopContext& ctx, float dt, std::uint32_t steps_run) {
    const formats::ResourceIndex& resources = *ctx.resources;
    const std::int64_t elapsed = elapsed_us(dt, steps_run);
    advance_tutorial(screen, ctx);
    if (screen.sim.town && screen.scenario && !screen.scenario->done) evaluate_scenario_goals(screen, ctx, elapsed);
    sim::SimStringTables texts(resources);
    const auto [unlocked, entry] =
        sim::simulation_achievements_update(screen.sim, resources, texts, screen.start, elapsed);
    if (unlocked) note_achievement(screen, ctx, entry);
    forced_tool_step(screen, ctx);
}

// The views, the HUD, the pop-ups, the windows and the trade hold.
void refresh_views_and_windows(GameScreen& screen, LoopContext& ctx, float dt, StepsRun run, bool blocked) {
    // The shown growth is saved with the town: it moves with the steps the
    // town runs, never in an update that runs none (a pause, a wait for a
    // lockstep turn), so that peers and replays keep the same town.
    const bool changed = (run.steps > 0 && sim::smooth_ambient_levels(screen.sim)) || run.changed;
    screen.models_changed = screen.models_changed || changed;
    refresh_views(screen, ctx, dt, run.steps, changed, blocked);
    screen.mood = hud_mood(refresh_hud(screen, ctx));  // the music follows it
    if (screen.event_popups && screen.dialog_stack) event_popups_step(screen, ctx, dt);
    if (screen.sim.town) refresh_entity_windows(screen, ctx);
    trade_hold_step(screen, ctx);
    place_selected_entity_window(screen, ctx);
    refresh_marks_and_sprites(screen, ctx, changed);
}

// The town's notices, and the slow-down they may ask for.
void post_notices_and_slow_down(GameScreen& screen, LoopContext& ctx) {
    const formats::ResourceIndex& resources = *ctx.resources;
    {
        sim::SimStringTables texts(resources);
        sim::post_citizen_notices(screen.sim, texts, true);
        sim::post_building_notices(screen.sim, resources, texts, true);
    }
    const bool slow_down = screen.sim.event_log.alert;
    screen.sim.event_log.alert = false;
    // In lockstep every peer slows down at the same update, whatever its option says.
    if (slow_down && (ctx.options.game.auto_slow || screen.lockstep)) screen.speed_index = 0;
}

void refresh_sound_and_light(GameScreen& screen, LoopContext& ctx, float dt) {
    screen.placement_sound_cooldown -= dt;
    {
        core::ProfileScope span("audio");
        refresh_audio(screen, ctx, dt);
    }
    refresh_lighting(screen, ctx);
}

}  // namespace

Transition game_frame_update(GameScreen& screen, LoopContext& ctx, float dt) {
    return game_frame_update(screen, ctx, dt, atomic_file_writer());
}

Transition game_frame_update(GameScreen& screen, LoopContext& ctx, float dt, const FileWriter& writer) {
    if (screen.moved_out) return Transition::stay();
    bool waiting = false;
    if (auto next = lockstep_hand_off(screen, ctx, waiting)) return std::move(*next);
    if (!waiting) record_digest_and_count_update(screen, *ctx.resources);
    settle_installs_and_entity_windows(screen, ctx);
    store_kept_window_settings(screen, ctx.ui());
    if (auto next = saving_step(screen, ctx, dt, writer)) return std::move(*next);
    follow_window_and_options(screen, ctx);
    record_menu_pause(screen);
    steer_camera_and_preview(screen, ctx, dt);
    const bool blocked = waiting || screen.menu_paused;
    const StepsRun run = !blocked && !screen.paused ? run_simulation_steps(screen, *ctx.resources, dt) : StepsRun{};
    if (!blocked) advance_goals_and_achievements(screen, ctx, dt, run.steps);
    refresh_tutorial_buttons(screen, ctx);
    if (screen.next_scenario_requested) {
        screen.next_scenario_requested = false;
        if (auto next = start_next_scenario(screen, ctx)) return std::move(*next);
    }
    if (screen.follow) follow_step(screen, ctx.ui());
    refresh_views_and_windows(screen, ctx, dt, run, blocked);
    post_notices_and_slow_down(screen, ctx);
    refresh_sound_and_light(screen, ctx, dt);
    return Transition::stay();
}

}  // namespace hm::app
