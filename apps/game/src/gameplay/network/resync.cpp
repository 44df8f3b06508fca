// Digests, verdicts and the reload of a game from a shared save.
#include "hm/app/gameplay/network/resync.hpp"

#include <utility>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/menu/new_game/new_game.hpp"
#include "hm/core/log.hpp"
#include "hm/core/random.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app {

namespace {

// Computes digests of a town, records the verdicts on them and rebuilds a game from a shared save.
// A disagreement found locally raises share_town, which the next update's duties answer by sending
// the town out. rebuild_game_from_save makes a new screen, moves the settings, online state and
// lockstep of the old one into it and marks the old one as moved out. The interactive path then
// shows the new game behind a loading dialog, while the headless path loads its world at once.
void log_verdict(std::uint64_t update, bool agree) {
    const auto& log = HM_LOGGER(kNetworkLog);
    if (agree) {
        HM_LOG(log, info, "multiplayer: the players agree at update {}", update);
    } else {
        HM_LOG(log, warn, "multiplayer: the players differ at update {}", update);
    }
}

}  // namespace

// A loaded game takes the map its save keeps, not the save itself: the
// save's camera, minimap and object numbers are no part of the town, so a
// game saved, loaded and run on gives the digests of the game that ran
// straight on, and so does the headless continuation of its save.
sim::NewGameSaveInput game_digest_input(const GameScreen& game) {
    sim::NewGameSaveInput input;
    // A loaded save without a map leaves the default map in the input; the generated map is looked
    // at only when there is no loaded save.
    if (game.loaded_save) {
        if (game.loaded_save->state.map) input.map = *game.loaded_save->state.map;
    } else if (game.generated_map) {
        input.map = *game.generated_map;
    }
    input.params = game.start;
    input.achievements = sim::achievement_records_of(game.sim);
    return input;
}

std::expected<sim::Digest, std::string> game_state_digest(const GameScreen& game,
                                                          const formats::ResourceIndex& resources,
                                                          std::uint64_t update) {
    sim::SimStringTables texts(resources);
    return sim::town_digest(game.sim, resources, texts, game_digest_input(game), update);
}

// Records the difference but does not raise share_town: behind a relay, the SendYourTown message
// does that.
void apply_relay_verdict(OnlineState& online, std::uint64_t update, bool agree) {
    log_verdict(update, agree);
    if (!agree) online.differing_updates.push_back(update);
}

// An empty verdict means that nothing has been decided for this update, so nothing is logged or
// recorded.
void apply_local_verdict(OnlineState& online, std::uint64_t update, std::optional<bool> agree) {
    if (!agree) return;
    log_verdict(update, *agree);
    if (*agree) return;
    online.differing_updates.push_back(update);
    // Only a flag: turns_player_start makes and sends the save at its next new update.
    online.share_town = true;
}

// The checks that can fail come first, so an error leaves the old game whole and playable. On
// success the old screen has lost its online state, lockstep and tools and must not be run on.
std::expected<std::unique_ptr<GameScreen>, std::string> rebuild_game_from_save(GameScreen& old,
                                                                               std::span<const std::uint8_t> save,
                                                                               std::uint64_t update,
                                                                               const mods::ModList& mods) {
    // Refused before anything moves: a lockstep that cannot restart there
    // would wait for turns that never come.
    if (old.lockstep) {
        if (const std::uint64_t last = session::lockstep_restart_limit(*old.lockstep); update > last)
            return std::unexpected(fmt::format("a resync at update {} lies beyond update {}", update, last));
    }
    auto file = sim::parse_save_file(core::Bytes(save.data(), save.size()));
    if (!file) return std::unexpected(file.error().to_string());
    std::unique_ptr<GameScreen> game = check_save_mods(std::make_shared<const sim::SaveFile>(std::move(*file)), mods);
    game->autosave.reset();
    game->replaying = old.replaying;
    game->menu_paused = old.menu_paused;
    game->speed_index = old.speed_index;
    game->paused = old.paused;
    // The names have to be collected before the old entries are cleared on the next line, or the
    // new game would restart no tools.
    game->tools_to_restart = started_tool_names(old);
    old.sim.tools.entries.clear();
    game->local_slot = old.local_slot;
    if (old.online) {
        game->online = std::move(old.online);
        old.online.reset();
        // The node belongs to the old screen's interface. Together with the cleared text below,
        // this makes the new screen's first status line count as changed, so it gets written.
        game->online->status_node.reset();
        game->online->waiting_updates = 0;
        game->online->shown_status.clear();
    }
    game->update_count = update;
    // Marks this update's duties as done: turns_player_start returns early for it, so the reloaded
    // game does not share or compare its town again at the same update.
    game->last_duty_update = update;
    if (old.lockstep) {
        game->lockstep = std::move(old.lockstep);
        old.lockstep.reset();
        // The limit was tested on this same lockstep at the top, so a refusal here would mean that
        // the two disagree.
        const bool restarted = session::lockstep_restart_at(*game->lockstep, update);
        HM_ASSERT(restarted, "a restart within the limit was refused");
    }
    old.moved_out = true;
    return game;
}

// On failure the player leaves multiplayer and the present game goes on, which is possible because
// a failed rebuild has moved nothing out of it.
Transition lockstep_resync(GameScreen& game, LoopContext& ctx, std::span<const std::uint8_t> save,
                           std::uint64_t update) {
    auto rebuilt = rebuild_game_from_save(game, save, update, ctx.mods);
    const auto& log = HM_LOGGER(kLockstepLog);
    if (!rebuilt) {
        HM_LOG(log, err, "multiplayer: the host's save: {}", rebuilt.error());
        leave_multiplayer(game, ctx.ui(), fmt::format("Out of step with the host: {}", rebuilt.error()));
        return Transition::stay();
    }
    HM_LOG(log, info, "multiplayer: resyncing from the host's save at update {}", update);
    // Gives 0 to 11, so the dialog is one of gameLoad0 to gameLoad11. The draw comes from the
    // application's generator, not the town's.
    const std::uint32_t n = core::rand_below(ctx.rng, 12);
    return Transition::to(std::make_unique<DialogLoaderLoop>(fmt::format("Dialog/Loading.rsc:gameLoad{}", n),
                                                             std::move(*rebuilt), kGameLoadingSeconds));
}

// Takes ownership of the old game and destroys it whether or not the rebuild succeeds, so after an
// error the caller has no game left.
std::expected<std::unique_ptr<GameScreen>, std::string> resync_game_headless(std::unique_ptr<GameScreen> old,
                                                                             LoopContext& ctx,
                                                                             std::span<const std::uint8_t> save,
                                                                             std::uint64_t update) {
    auto rebuilt = rebuild_game_from_save(*old, save, update, ctx.mods);
    // The old game goes before the new world is loaded. The save's bytes have been parsed by now
    // and are not read again.
    old.reset();
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    GameScreen& game = **rebuilt;
    load_world(game, ctx);
    enter_game_session_ui(game, ctx);
    // Cleared again after the world and interface are set up, so the headless game ends up without
    // an autosave whatever those steps did.
    game.autosave.reset();
    return rebuilt;
}

}  // namespace hm::app
