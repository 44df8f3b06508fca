// Starting a relay server: a listener thread that accepts connections for
// ever and one thread per connection, each a WebSocket session of the relay
// protocol or a health probe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hm/server/serve.hpp"

namespace hm::server {

struct ServerConfig {
    std::string listen = "0.0.0.0:7780";  // host or address, colon, port
    // A second address to listen on, usually the other address family's;
    // failing to bind it is logged and the relay serves on `listen` alone.
    // Port 0 there stands for the port that `listen` was bound to.
    std::optional<std::string> also_listen;
    std::optional<std::filesystem::path> store;  // folder of kept towns
    // A folder of game data (its ".pkg" files): the relay's own game, which
    // runs the games of the rooms whose host has that data and no mods.
    std::optional<std::filesystem::path> game_data;
    std::uint64_t room_limit = 100;
    ServerLimits limits;
    // The shares of one address in the room table (its `room_limit` is the one above).
    net::RoomLimits room_limits;
    net::StoreLimits store_limits;
    WatchLimits watch_limits;  // rooms the relay's own game runs
};

// Binds, starts the listener thread and returns the bound local address
// ("127.0.0.1:7780", "[::1]:7780"), or the system's text of what stopped it.
// The relay runs until the process ends. With a game of its own it runs the
// games of the rooms whose host has that game's data and mods: the given
// game, else the one of the configuration's `game_data` folder (a folder
// that gives no game stops the start with the reason).
std::expected<std::string, std::string> start_relay_server(const ServerConfig& config,
                                                           std::shared_ptr<const ServerGame> game = nullptr);

// A relay that stops taking connections once the last copy of its handle is
// gone: its listeners close and its listener thread ends, and the
// connections already open go on until their players leave.
struct StoppableRelay {
    std::string address;  // as start_relay_server gives it
    std::shared_ptr<void> running;
};
std::expected<StoppableRelay, std::string> start_stoppable_relay_server(const ServerConfig& config);

// Names the calling thread; the system takes at most 15 bytes, so longer
// names are cut there (never inside a UTF-8 sequence).
std::string thread_name_within_limit(std::string_view name);
void set_current_thread_name(std::string_view name);

}  // namespace hm::server
