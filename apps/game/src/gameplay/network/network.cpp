// A game's recording and the recorded commands fed back to it.
#include "hm/app/gameplay/network/network.hpp"

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/core/version.hpp"
#include "hm/session/lockstep.hpp"

namespace hm::app {

// Opens a recording under the program's version banner and plays recorded input back into a game.
// Entries come from one slot's queue once the game's update count reaches theirs: pauses act on
// the screen, commands go through the lockstep or, without one, straight to the game.
std::optional<session::Recording> start_game_recording() {
    return session::open_requested_recording(core::version_banner());
}

void feed_recorded_entries(session::RecordedInput& input, std::uint8_t slot, GameScreen& screen, AppContext& app) {
    if (slot >= input.queues.size()) return;
    auto& queue = input.queues[slot];
    // The scan stops at the first later entry: at update 10, entries for 8 and 10 are taken and
    // one for 11 waits.
    while (!queue.empty() && queue.front().update <= screen.update_count) {
        session::RecordedItem item = std::move(queue.front());
        queue.pop_front();
        if (const bool* paused = std::get_if<bool>(&item.what)) {
            screen.menu_paused = *paused;
            continue;
        }
        auto& command = std::get<sim::PlayerCommand>(item.what);
        if (screen.lockstep) {
            session::lockstep_schedule_command(*screen.lockstep, screen.update_count, std::move(command));
        } else {
            (void)submit_player_command(screen, *app.resources, std::move(command));
        }
    }
}

}  // namespace hm::app
