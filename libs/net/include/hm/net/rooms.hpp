// The relay's room table: every connection, every open room and which
// connection sits in which player slot. Dispatch takes one decoded message of
// one connection and returns the messages to deliver, each addressed to a
// connection; nothing here touches a socket (only the kept-town store touches
// the disk).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/net/checks.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/net/store.hpp"

namespace hm::net {

struct HelloRecord {
    std::string version;
    std::uint32_t data = 0;
    std::uint32_t mods = 0;
    std::uint32_t hooks = 0;
    std::uint16_t protocol = 0;
    friend bool operator==(const HelloRecord&, const HelloRecord&) = default;
};

struct ConnectionState {
    std::optional<HelloRecord> hello;
    std::optional<std::string> room;
    std::uint8_t player = 0;
};

struct PlayerSlot {
    bool present = false;
    std::uint64_t connection = 0;
};

struct Room {
    HelloRecord hello;              // the creator's; every joiner is compared with it
    std::vector<PlayerSlot> slots;  // index = player number; never removed or reused
    std::optional<std::string> password;
    DigestChecks digests;
    bool server_runs = false;
    // The player last asked for its town, who may then send its town to the others.
    std::optional<std::uint8_t> town_asked;
};

struct Delivery {
    std::uint64_t connection = 0;
    RelayMessage message;
    friend bool operator==(const Delivery&, const Delivery&) = default;
};
using Deliveries = std::vector<Delivery>;

struct RoomReply {
    Deliveries deliveries;
    bool close = false;  // send what is queued, then close the sender's connection
};

// A room gives out player numbers 0 to 254: 255 stands for the relay's own game.
inline constexpr std::size_t kMaxSlotsPerRoom = 255;

struct Rooms {
    std::vector<std::string> server_town_requests;
    std::map<std::string, Room> rooms;
    std::map<std::uint64_t, ConnectionState> connections;
    std::uint64_t code_state = 1;
    std::uint64_t room_limit = 100;
    std::unique_ptr<TownStore> store;
};

// A table with the code generator seeded from the wall clock.
Rooms make_rooms(std::uint64_t room_limit, std::unique_ptr<TownStore> store);
// The generator's seed: nanoseconds since 1970 plus one (1 before 1970).
std::uint64_t room_code_seed_now();

void register_connection(Rooms& rooms, std::uint64_t connection);
RoomReply handle_client_message(Rooms& rooms, std::uint64_t connection, const ClientMessage& message);
Deliveries leave_room(Rooms& rooms, std::uint64_t connection);
Deliveries drop_connection(Rooms& rooms, std::uint64_t connection);
void mark_server_runs(Rooms& rooms, std::string_view code);
Deliveries record_server_digest(Rooms& rooms, std::string_view code, std::uint32_t epoch, std::uint64_t update,
                                std::uint32_t crc);

// Present slots in slot order, then 255 when the relay runs the room's game.
std::vector<std::uint8_t> expected_reporters(const Room& room);
struct VerdictDeliveries {
    Deliveries deliveries;
    bool server_town_wanted = false;
};
VerdictDeliveries verdict_deliveries(Room& room, std::string_view code, const Verdict& verdict);

std::string new_room_code(std::uint64_t& state, std::size_t count);
std::string fresh_room_code(Rooms& rooms);

// The relay's refusals of payloads that a player may not send.
inline constexpr std::string_view kOwnTurnsOnly = "a game sends only its own turns and digests";
inline constexpr std::string_view kRelayOnly = "only the relay sends digest verdicts and town requests";
inline constexpr std::string_view kHostOnly = "only the host starts the game and its players";
inline constexpr std::string_view kResyncRefused = "only the host or the player asked for its town sends a town";

}  // namespace hm::net
