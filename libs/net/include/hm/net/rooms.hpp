// The relay's room table: every connection, every open room and which
// connection sits in which player slot. Dispatch takes one decoded message of
// one connection and returns the messages to deliver, each addressed to a
// connection; nothing here touches a socket or the disk: the kept-town store's
// work comes back as jobs that the caller runs outside its lock.
//
// A relay is open to anyone, so the table also keeps each remote address to
// its share: rooms it created, games it keeps outside a room, wrong passwords
// (after a few, further guesses wait, and a connection that keeps guessing is
// closed), joins per connection; texts that games name have a form and a
// length; and every refusal is logged at most once per address and interval.
#pragma once

#include <cstdint>
#include <functional>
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
    std::string address;  // the key of its remote address; empty when unknown
    // Joins: a bucket of tokens that fills with time.
    double join_tokens = 0;
    std::uint64_t join_filled_ms = 0;
    // Wrong passwords of this connection, and until when a guess waits.
    std::uint32_t password_failures = 0;
    std::uint64_t password_wait_until_ms = 0;
};

struct PlayerSlot {
    bool present = false;
    std::uint64_t connection = 0;
};

struct Room {
    HelloRecord hello;              // the creator's; every joiner is compared with it
    std::vector<PlayerSlot> slots;  // index = player number; a left slot is given to the next joiner
    std::optional<std::string> password;
    DigestChecks digests;
    bool server_runs = false;
    bool server_gave_up = false;  // the relay's game stopped following it: never run again
    // The player last asked for its town, who may then send its town to the others.
    std::optional<std::uint8_t> town_asked;
    std::string creator_address;
};

// One message shared by every delivery of it: a broadcast is one payload, not
// a copy per receiver.
using SharedRelayMessage = std::shared_ptr<const RelayMessage>;

struct Delivery {
    Delivery(std::uint64_t to, RelayMessage m)
        : connection(to), message(std::make_shared<const RelayMessage>(std::move(m))) {}
    Delivery(std::uint64_t to, SharedRelayMessage m) : connection(to), message(std::move(m)) {}
    std::uint64_t connection = 0;
    SharedRelayMessage message;
    friend bool operator==(const Delivery& a, const Delivery& b) {
        return a.connection == b.connection && *a.message == *b.message;
    }
};
using Deliveries = std::vector<Delivery>;

// Work for the kept-town store, run by the caller outside its lock.
struct StoreJob {
    enum class Kind : std::uint8_t { Keep, Fetch };
    Kind kind = Kind::Keep;
    std::uint64_t connection = 0;
    std::string room;
    std::string password;
    std::string owner;  // the keeping address
    ByteVec save;
    std::uint64_t update = 0;
};

struct RoomReply {
    Deliveries deliveries;
    // A Send to every other player of the room that was passed on: the
    // relay's own game of the room follows it too.
    struct Broadcast {
        std::string room;
        SharedRelayMessage message;
    };
    std::optional<Broadcast> broadcast;
    bool close = false;  // send what is queued, then close the sender's connection
    std::optional<StoreJob> store_job;
};

// A room gives out player numbers 0 to 254: 255 stands for the relay's own game.
inline constexpr std::size_t kMaxSlotsPerRoom = 255;

struct RoomLimits {
    std::uint64_t room_limit = 100;       // rooms open at once
    std::size_t rooms_per_address = 4;    // rooms open that one address created
    std::size_t lobby_per_address = 8;    // games of one address outside a room
    std::size_t max_code_bytes = 32;      // a room code
    std::size_t max_password_bytes = 64;  // a password
    std::size_t max_version_bytes = 64;   // the version text of a Hello
    // Joins of one connection: a burst, then one per interval.
    std::uint32_t join_burst = 5;
    std::uint64_t join_interval_ms = 3000;
    // Wrong passwords: this many are free; then each guess waits the wait,
    // doubled per further failure up to the longest; after `password_close`
    // failures the connection closes. An address gets twice the free ones.
    std::uint32_t password_free = 3;
    std::uint64_t password_wait_ms = 1000;
    std::uint64_t password_longest_wait_ms = 60000;
    std::uint32_t password_close = 20;
    std::uint64_t password_forget_ms = 600000;  // an address's failures are forgotten after this quiet time
    std::uint64_t refusal_log_interval_ms = 60000;
};

// What the table keeps of one remote address beyond its connections.
struct AddressRecord {
    std::uint32_t password_failures = 0;
    std::uint64_t last_failure_ms = 0;
    std::uint64_t password_wait_until_ms = 0;
    std::map<std::string, std::uint64_t> logged_ms;  // refusal kind -> when it was last logged
};

struct Rooms {
    std::vector<std::string> server_town_requests;
    std::map<std::string, Room> rooms;
    std::map<std::uint64_t, ConnectionState> connections;
    std::map<std::string, AddressRecord> addresses;
    std::uint64_t code_state = 1;
    RoomLimits limits;
    std::unique_ptr<TownStore> store;
    // Milliseconds of a steady clock; tests set their own.
    std::function<std::uint64_t()> now_ms;
};

// A table with the code generator seeded from the wall clock.
Rooms make_rooms(std::uint64_t room_limit, std::unique_ptr<TownStore> store);
Rooms make_rooms(RoomLimits limits, std::unique_ptr<TownStore> store);
// The generator's seed: nanoseconds since 1970 plus one (1 before 1970).
std::uint64_t room_code_seed_now();

// The key under which one remote address is counted: an IPv4 address as
// text; an IPv6 address by its first 64 bits (one site's network), an
// IPv4-mapped one as the IPv4 address.
std::string address_key(std::string_view address);

// Enters a connection; refused (with the reason, logged once per interval)
// when its address keeps too many games outside a room.
std::optional<std::string> register_connection(Rooms& rooms, std::uint64_t connection, std::string address = {});

// What the caller looked up in the kept-town store, outside its lock, for a
// CreateRoom of a keepable code with a password.
struct DispatchHints {
    std::optional<KeptHint> kept;
};

// Whether a CreateRoom would consult the store (the caller then looks up the
// hint first), and whether the connection may guess a password now.
bool wants_kept_hint(const Rooms& rooms, std::uint64_t connection, const ClientMessage& message);

RoomReply handle_client_message(Rooms& rooms, std::uint64_t connection, ClientMessage message,
                                const DispatchHints& hints = {});
Deliveries leave_room(Rooms& rooms, std::uint64_t connection);
Deliveries drop_connection(Rooms& rooms, std::uint64_t connection);
// The relay's game stops following the room for good: the room's checks are
// the players' alone again, and those that waited only for the relay's digest
// are decided now.
Deliveries unmark_server_runs(Rooms& rooms, std::string_view code);
void mark_server_runs(Rooms& rooms, std::string_view code);
Deliveries record_server_digest(Rooms& rooms, std::string_view code, std::uint32_t epoch, std::uint64_t update,
                                std::uint32_t crc);

// Runs a store job (the caller holds no lock) and returns what goes to its
// connection: the town or the refusal of a fetch; nothing for a keep.
Deliveries run_store_job(TownStore& store, StoreJob job);

// Present slots in slot order, then 255 when the relay runs the room's game.
std::vector<std::uint8_t> expected_reporters(const Room& room);
struct VerdictDeliveries {
    Deliveries deliveries;
    bool server_town_wanted = false;
};
VerdictDeliveries verdict_deliveries(Room& room, std::string_view code, const Verdict& verdict);

std::string new_room_code(std::uint64_t& state, std::size_t count);
std::string fresh_room_code(Rooms& rooms);

// Logs a refusal for an address unless the same kind was logged for it
// within the interval.
void log_refusal(Rooms& rooms, const std::string& address, std::string_view kind, std::string_view text);

// The relay's refusals of payloads that a player may not send.
inline constexpr std::string_view kOwnTurnsOnly = "a game sends only its own turns and digests";
inline constexpr std::string_view kRelayOnly = "only the relay sends digest verdicts and town requests";
inline constexpr std::string_view kHostOnly = "only the host starts the game and its players";
inline constexpr std::string_view kResyncRefused = "only the host or the player asked for its town sends a town";

}  // namespace hm::net
