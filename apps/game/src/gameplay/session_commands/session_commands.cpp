/*
 * Applies the player commands that are due in a lockstep session and answers the local player's
 * own ones on screen or by sound. apply_session_commands submits the due commands in the order
 * given and passes the local slot's outcomes to local_command_feedback, which hands over tools,
 * plays a placement sound or fills in a town name. Commands of other slots give no feedback. Their
 * path tools wait in screen.remote_path_tools and are swapped into screen.tool just for the length
 * of one command.
 */
#include "hm/app/gameplay/session_commands/session_commands.hpp"

#include <string>
#include <utility>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_utils.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

void local_command_feedback(GameScreen& screen, LoopContext& ctx, std::string_view name, CommandOutcome outcome) {
    if (std::holds_alternative<sim::command_result::DragToolStarted>(outcome) ||
        std::holds_alternative<sim::command_result::PlacementToolStarted>(outcome) ||
        std::holds_alternative<sim::command_result::PathToolStarted>(outcome) ||
        std::holds_alternative<sim::command_result::NoTool>(outcome)) {
        choose_tool(screen, ctx, name, std::move(outcome));
        return;
    }
    if (const auto* dragged = std::get_if<sim::command_result::Dragged>(&outcome)) {
        std::string_view sound;
        // A result of 1 or 0 has its own sound; any other value plays the error sound, which no
        // cooldown holds back.
        if (dragged->result == 1) {
            sound = kPlacementThunkSound;
        } else if (dragged->result == 0) {
            // Moving a drag sends a stream of these: the sound would stutter.
            if (screen.placement_sound_cooldown > 0.0f) return;
            screen.placement_sound_cooldown = kMoveSoundCooldown;
            sound = kPlacementMoveSound;
        } else {
            sound = kPlacementErrorSound;
        }
        if (audio::SoundRef found = audio::audio_find_sound(ctx.audio.bank, *ctx.resources, sound))
            (void)audio::audio_start_voice(ctx.audio.scene, std::move(found), audio::kCategoryUi, 0);
        return;
    }
    if (auto* named = std::get_if<sim::command_result::TownName>(&outcome)) {
        const auto* dialog = screen.popup ? std::get_if<game_popup::MapParams>(&*screen.popup) : nullptr;
        // The name is dropped when the popup that wanted it has closed or given way to another
        // kind.
        if (dialog == nullptr || !dialog->edit) return;
        ui::UiContext& ui = ctx.ui();
        ui::set_node_text(ui, *dialog->edit, std::move(named->name));
        update_button_for_edit_text(ui, dialog->edit, dialog->ok);
    }
}

bool apply_session_commands(GameScreen& screen, LoopContext& ctx) {
    if (!screen.lockstep) return true;
    auto due = session::lockstep_take_due(*screen.lockstep, screen.update_count);
    // No value means that this update's commands cannot be applied yet. It returns before any
    // state changes, while an empty list would still return true.
    if (!due) return false;
    const formats::ResourceIndex& resources = *ctx.resources;
    // Stays set for the whole batch, the local player's commands included. Nothing between here
    // and the reset returns early.
    screen.applying_remote_commands = true;
    for (auto& [player, command] : *due) {
        if (player == screen.local_slot) {
            std::string name;
            // Copied now because the command is moved into submit_player_command before the
            // feedback needs the name; it stays empty for other commands.
            if (const auto* start = std::get_if<sim::player_command::StartTool>(&command)) name = start->template_path;
            CommandOutcome outcome = submit_player_command(screen, resources, std::move(command));
            local_command_feedback(screen, ctx, name, std::move(outcome));
            continue;
        }
        // Another player's command runs with that player's path tool in the
        // game's path-tool field, so that its PathQuery acts on its own tool.
        // The other player's path tool stands in for the screen's own tool
        // while that player's command runs.
        ActiveTool theirs;
        if (auto it = screen.remote_path_tools.find(player); it != screen.remote_path_tools.end()) {
            theirs = std::move(it->second);
            // The entry has to go: the emplace below would not replace an old one, and a tool that
            // the command ends must not linger.
            screen.remote_path_tools.erase(it);
        }
        ActiveTool own = std::exchange(screen.tool, std::move(theirs));
        CommandOutcome outcome = submit_player_command(screen, resources, std::move(command));
        // A started path tool arrives in the outcome, so it is put into the field for the swap
        // below to collect.
        if (auto* path = std::get_if<sim::command_result::PathToolStarted>(&outcome)) screen.tool = std::move(path->tool);
        theirs = std::exchange(screen.tool, std::move(own));
        if (auto* path = std::get_if<sim::PathTool>(&theirs)) screen.remote_path_tools.emplace(player, std::move(*path));
    }
    screen.applying_remote_commands = false;
    return true;
}

}  // namespace hm::app
