// The game screen's one door for player commands.
#include "hm/app/gameplay/commands/commands.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_utils.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/log.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

namespace {

// Moves whichever result the simulation gave into the wider outcome type, which can also hold
// Queued.
CommandOutcome widen(sim::CommandResult result) {
    return std::visit([](auto&& r) -> CommandOutcome { return std::move(r); }, std::move(result));
}

}  // namespace

// Returns the reason for refusing, or nothing when the name is acceptable. The limit counts bytes,
// not letters, so a name in UTF-8 with accents reaches it sooner. An empty name passes.
std::optional<std::string> town_name_refusal(std::string_view name) {
    if (name.size() > kTownNameLimit)
        return fmt::format("a town name of {} bytes is longer than {}", name.size(), kTownNameLimit);
    const auto control = std::find_if(name.begin(), name.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x20; the cast keeps such names allowed.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (control != name.end())
        return fmt::format("a town name holds the control character {:#04x}", static_cast<unsigned char>(*control));
    return std::nullopt;
}

// In a lockstep session the player's commands are scheduled first. While the session's own
// commands are being applied this is false, otherwise they would be scheduled again instead of
// taking effect.
bool commands_scheduled(const GameScreen& screen) { return screen.lockstep && !screen.applying_remote_commands; }

CommandOutcome submit_player_command(GameScreen& screen, const formats::ResourceIndex& resources,
                                     sim::PlayerCommand command) {
    // This comes before the recording, so a scheduled command is not written at the update where
    // the player gave it, but when it is submitted again to be applied.
    if (commands_scheduled(screen)) {
        session::lockstep_schedule_command(*screen.lockstep, screen.update_count, std::move(command));
        return Queued{};
    }
    // Must stay ahead of the branches below: the rename moves the name out of the command, and the
    // recording needs it whole. Refused renames are therefore recorded too.
    if (screen.recording) session::recording_write_command(*screen.recording, screen.update_count, command);
    if (auto* rename = std::get_if<sim::player_command::RenameTown>(&command)) {
        if (auto refusal = town_name_refusal(rename->name)) {
            const auto& log = HM_LOGGER(kCommandsLog);
            HM_LOG(log, warn, "rename refused: {}", *refusal);
            return sim::command_result::Refused{std::move(*refusal)};
        }
        // One name for the town: the saves and the HUD read the start record's.
        screen.start.town_name = std::move(rename->name);
        return sim::command_result::Nothing{};
    }
    if (const auto* speed = std::get_if<sim::player_command::SetSpeed>(&command)) {
        // Speeds above 3 count as 3, so 7 sets index 3. Speed and pause live on the screen and
        // never reach the simulation's own command handler.
        screen.speed_index = std::min<std::uint8_t>(speed->speed, 3);
        return sim::command_result::Nothing{};
    }
    if (const auto* pause = std::get_if<sim::player_command::SetPaused>(&command)) {
        screen.paused = pause->paused;
        return sim::command_result::Nothing{};
    }
    return widen(sim::apply_player_command(screen.sim, resources, command, screen.path_tool()));
}

CommandOutcome submit_player_command(GameScreen& screen, const formats::ResourceIndex& resources,
                                     std::optional<sim::PlayerCommand> command) {
    // No command changes nothing and reports Queued, which apply_local_command lets pass without
    // touching the tool.
    if (!command) return Queued{};
    return submit_player_command(screen, resources, std::move(*command));
}

// Submits the command and takes up the tool it may have started. Other outcomes, a refusal among
// them, leave the held tool alone. In lockstep the outcome is Queued, so no tool is taken up here.
void apply_local_command(GameScreen& screen, const formats::ResourceIndex& resources, sim::PlayerCommand command) {
    CommandOutcome outcome = submit_player_command(screen, resources, std::move(command));
    std::visit(core::Overloaded{
                   [&](sim::command_result::DragToolStarted& t) { screen.tool = std::move(t.tool); },
                   [&](sim::command_result::PlacementToolStarted& t) { screen.tool = std::move(t.tool); },
                   [&](sim::command_result::PathToolStarted& t) { screen.tool = std::move(t.tool); },
                   [](auto&) {},
               },
               outcome);
}

}  // namespace hm::app
