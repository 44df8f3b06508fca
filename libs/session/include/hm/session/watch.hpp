// A game that follows a room without playing in it: it takes the players'
// broadcasts, builds its own simulation from the start record's save, applies
// every player's turns at the same updates and steps as a player's game does.
// Being deterministic, its town stays the players' town, so it can take part
// in the room's digest checks and hand out its town when a check decides so.
//
// What a host can make it do is bounded: a start record's input delay and
// digest interval must be sane, and one call advances at most so many
// updates. A town that cannot be encoded is an error, never a digest of 0 or
// an empty town.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::session {

inline constexpr const char* kWatchLog = "hollenmark_session::watch";

// Start records outside these bounds are refused: a longer delay or interval
// is no game a player runs, only a way to keep a follower busy.
inline constexpr std::uint64_t kWatchMaxInputDelay = 600;
inline constexpr std::uint64_t kWatchMaxDigestInterval = 36'000;
// Updates one call of watch_apply_turn advances at most; the caller calls
// again for the rest.
inline constexpr std::uint64_t kWatchUpdatesPerCall = 64;

// The game data a follower builds its towns on, shared read-only.
struct WatchData {
    formats::ResourceIndex resources;
    sim::SimResources mods;
};

// A tool a player has started, which that player's later commands act on.
using WatchTool = std::variant<sim::DragTool, sim::PlacementTool, sim::PathTool>;

struct WatchGame {
    sim::NewGameParams record;  // with the town's current name
    Lockstep lockstep;
    std::optional<std::uint64_t> last_update;
    std::uint64_t update = 0;  // the simulation's update counter
    sim::SimState simulation;
    sim::SaveFile loaded_save;
    std::map<std::uint8_t, WatchTool> player_tools;
    std::uint64_t digest_interval = 0;  // 0: no digests
    bool paused = false;
    std::uint8_t speed = 0;
    bool town_request = false;
};

struct WatchSession {
    std::shared_ptr<const WatchData> game_data;
    std::unique_ptr<sim::SimStringTables> texts;
    std::optional<WatchGame> game;
};

namespace watch_report {
struct Digest {
    std::uint64_t update = 0;
    std::uint32_t epoch = 0;
    std::uint32_t crc = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};
struct Town {
    std::vector<std::uint8_t> save;
    std::uint64_t update = 0;
    friend bool operator==(const Town&, const Town&) = default;
};
}  // namespace watch_report
using WatchReport = std::variant<watch_report::Digest, watch_report::Town>;

// Steps per update at speed index 0 to 3.
inline constexpr std::uint32_t kWatchSteps[4] = {1, 2, 5, 10};

WatchSession watch_new(std::shared_ptr<const WatchData> data);

std::expected<void, std::string> watch_handle_message(WatchSession& session, const net::PeerMessage& message);

// Advances over what is due, at most kWatchUpdatesPerCall updates.
std::expected<std::vector<WatchReport>, std::string> watch_apply_turn(WatchSession& session);

// Replaces the game by the save's at `update`; without a game the save is
// only checked.
std::expected<void, std::string> watch_reload(WatchSession& session, std::uint64_t update,
                                              std::span<const std::uint8_t> save);

// The town as a saved-town file, and the state digest the players compare
// (`sim::town_digest`, the players' own); both fail when the town cannot be
// encoded.
std::expected<std::vector<std::uint8_t>, std::string> watch_save_town(WatchSession& session);
std::expected<std::uint32_t, std::string> watch_state_digest(WatchSession& session);

}  // namespace hm::session
