// Keeping the players' towns identical: the state digest that they, the
// relay's own game, recordings and the headless tools compare, the handling
// of digest verdicts, and the reload of a whole game from a save that every
// player shares (on screen behind a loading dialog, or headless).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hm/app/loops/screens.hpp"
#include "hm/sim/digest.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace hm::formats {
class ResourceIndex;
}  // namespace hm::formats

namespace hm::mods {
struct ModList;
}  // namespace hm::mods

namespace hm::app {

struct GameScreen;
struct LoopContext;
struct OnlineState;

inline constexpr std::string_view kLockstepLog = "hollenmark::gameplay::lockstep";

// The game's state digest at `update`: the update, year, elapsed time,
// living citizens and the CRC of the town as its new game's save holds it
// (`sim::town_digest`, which the relay's game takes too). "no town" when the
// game holds none; the encoder's text when the town cannot be encoded.
std::expected<sim::Digest, std::string> game_state_digest(const GameScreen& game,
                                                          const formats::ResourceIndex& resources,
                                                          std::uint64_t update);

// What the digest writes the game into: the map its save keeps (or its
// generated map), its parameters, its achievements.
sim::NewGameSaveInput game_digest_input(const GameScreen& game);

// The relay's verdict on one update's digests: logged; a difference is
// noted in `differing_updates` (the relay itself asks for the town it keeps).
void apply_relay_verdict(OnlineState& online, std::uint64_t update, bool agree);

// A verdict judged in this game (none: not all digests are in): logged; a
// difference is noted and this player (the host) shares its town next.
void apply_local_verdict(OnlineState& online, std::uint64_t update, std::optional<bool> agree);

// A new game from the save at `update`, into which the old game's
// multiplayer content moves: its online state (without its status node,
// waiting count and shown line), its lockstep restarted at `update` (the next
// epoch), its started tools' names to start again, its speed, pause,
// replaying and menu-pause flags, its local slot. The new game runs no
// autosave and does not run the duties of `update` again. The old game is
// marked `moved_out`. On an error (a save that does not parse, an update
// beyond the lockstep's reach) the old game is left unchanged.
std::expected<std::unique_ptr<GameScreen>, std::string> rebuild_game_from_save(GameScreen& old,
                                                                               std::span<const std::uint8_t> save,
                                                                               std::uint64_t update,
                                                                               const mods::ModList& mods);

// The reload of a game on screen: a switch to one of the twelve loading
// dialogs (drawn from the context's generator) around the rebuilt game. A
// reload that fails leaves the multiplayer session visibly ("Out of step
// with the host: {}") and stays.
Transition lockstep_resync(GameScreen& game, LoopContext& ctx, std::span<const std::uint8_t> save,
                           std::uint64_t update);

// The reload of a headless game: rebuilt, loaded and entered at once, with
// no autosave. The old game is consumed, on failure too.
std::expected<std::unique_ptr<GameScreen>, std::string> resync_game_headless(std::unique_ptr<GameScreen> old,
                                                                             LoopContext& ctx,
                                                                             std::span<const std::uint8_t> save,
                                                                             std::uint64_t update);

}  // namespace hm::app
