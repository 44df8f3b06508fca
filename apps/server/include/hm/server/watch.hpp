// Rooms whose game the relay runs itself. A relay with a game of its own
// (`ServerGame`) follows a room's turns on a runner thread with its own copy
// of the game, takes part in the room's digest checks as player 255 and, when
// a check decides for its town, sends that town to every player.
//
// The connection threads feed the runners while they hold the state lock;
// the runner steps its game without any lock and takes the lock only to hand
// in a digest or a town. What one room can make the relay hold is bounded:
// only so many rooms are run at once, and a runner that falls too far behind
// its players is given up. A room given up, or whose game never starts, is
// checked by its players alone again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/net/peer_message.hpp"
#include "hm/net/wire.hpp"

namespace hm::session {
struct WatchData;
}

namespace hm::server {

struct ServerState;

// What a room's game reports while it advances: its state digest of an
// update, or its saved town when the room asked for it.
struct WatchDigest {
    std::uint64_t update = 0;
    std::uint32_t epoch = 0;
    std::uint32_t crc = 0;
    friend bool operator==(const WatchDigest&, const WatchDigest&) = default;
};
struct WatchTown {
    net::ByteVec save;
    std::uint64_t update = 0;
    friend bool operator==(const WatchTown&, const WatchTown&) = default;
};
using WatchReport = std::variant<WatchDigest, WatchTown>;

// One room's game as the relay follows it, owned by the room's runner.
class RoomGame {
public:
    virtual ~RoomGame() = default;
    // One broadcast of the room's players; an error text when it went wrong.
    virtual std::optional<std::string> handle_message(const net::PeerMessage& message) = 0;
    // Advances over what is due.
    virtual std::expected<std::vector<WatchReport>, std::string> apply_turn() = 0;
    // Whether it has taken a start record.
    virtual bool has_game() const = 0;
    // Both only once it has a game.
    virtual void player_left(std::uint8_t player) = 0;
    virtual void request_town() = 0;
};

// The relay's own game: the fingerprints a host's Hello must match (and rule
// hooks 0), and how a runner gets its copy of the game.
struct ServerGame {
    std::uint32_t data = 0;
    std::uint32_t mods = 0;
    std::function<std::unique_ptr<RoomGame>()> new_room_game;
};

// The relay's own game on loaded game data: each room's game follows the room
// on the whole simulation. The fingerprints are those a game with this data
// says in its Hello.
ServerGame server_game_from_data(std::shared_ptr<const session::WatchData> data);
// The game data of a folder: every ".pkg" file in it, mounted in name order.
std::expected<ServerGame, std::string> server_game_from_folder(const std::filesystem::path& folder);

struct WatchLimits {
    std::size_t max_rooms = 8;         // rooms run at once; the others' players check each other
    std::size_t max_backlog = 65536;   // messages a runner may have waiting before its room is given up
};

namespace runner_message {
struct Peer {
    net::PeerMessage message;
};
struct Left {
    std::uint8_t player = 0;
};
struct TownRequest {};
}  // namespace runner_message
using RunnerMessage = std::variant<runner_message::Peer, runner_message::Left, runner_message::TownRequest>;

// Called with the state lock held. A player of the room broadcast `payload`
// (already passed on to the others).
void watch_on_client_message(ServerState& state, const std::string& room, net::Bytes payload);
// A player left the room (which may have closed with it).
void watch_on_player_left(ServerState& state, const std::string& room, std::uint8_t player);
// Hands the room table's requests for the relay's towns to their runners.
void watch_send_town_requests(ServerState& state);

}  // namespace hm::server
