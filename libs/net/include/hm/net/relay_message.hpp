// The two message sets between a game and the relay: what games send
// (`ClientMessage`) and what the relay sends (`RelayMessage`). One encoded
// message travels alone in one binary WebSocket frame. Variant and field order
// is the wire order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/net/wire.hpp"

namespace hm::net {

// The version that `Hello` states and `Welcome` answers.
inline constexpr std::uint16_t kProtocolVersion = 4;

// Player 255 never names a slot: it stands for the relay's own game of a room.
inline constexpr std::uint8_t kRelayPlayer = 255;

// The relay takes game messages of at most this size; a town kept or sent
// whole travels inside one, so a game reads relay messages of that size plus
// the few bytes of framing around a kept town.
inline constexpr std::size_t kRelayMessageLimit = 64u << 20;
inline constexpr std::size_t kRelayFramingSlack = 64;
// How much the relay lets wait for one peer that does not read, in messages
// and bytes; a game bounds what its relay may make it hold alike.
inline constexpr std::size_t kPeerQueueMessages = 65536;
inline constexpr std::size_t kPeerQueueBytes = 256u << 20;

namespace client_message {
struct Hello {
    std::uint16_t protocol = 0;
    std::string version;
    std::uint32_t data = 0;   // CRC-32 fingerprints of the data packages,
    std::uint32_t mods = 0;   // of the mods
    std::uint32_t hooks = 0;  // and of the rule hooks
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct ListRooms {
    friend bool operator==(const ListRooms&, const ListRooms&) = default;
};
struct CreateRoom {
    std::optional<std::string> room;  // absent: the relay chooses the code
    std::optional<std::string> password;
    friend bool operator==(const CreateRoom&, const CreateRoom&) = default;
};
struct JoinRoom {
    std::string room;
    std::optional<std::string> password;
    friend bool operator==(const JoinRoom&, const JoinRoom&) = default;
};
struct LeaveRoom {
    friend bool operator==(const LeaveRoom&, const LeaveRoom&) = default;
};
struct Send {
    std::optional<std::uint8_t> to;  // absent: every other player of the room
    ByteVec payload;
    friend bool operator==(const Send&, const Send&) = default;
};
struct Ping {
    std::uint32_t value = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct KeepTown {
    std::uint64_t update = 0;
    ByteVec save;
    friend bool operator==(const KeepTown&, const KeepTown&) = default;
};
struct FetchKeptTown {
    friend bool operator==(const FetchKeptTown&, const FetchKeptTown&) = default;
};
struct Digest {
    std::uint32_t epoch = 0;
    std::uint64_t update = 0;
    std::uint32_t crc = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};
}  // namespace client_message

// Game to relay, 10 variants in this order.
using ClientMessage =
    std::variant<client_message::Hello, client_message::ListRooms, client_message::CreateRoom,
                 client_message::JoinRoom, client_message::LeaveRoom, client_message::Send, client_message::Ping,
                 client_message::KeepTown, client_message::FetchKeptTown, client_message::Digest>;

// One row of the room list.
struct RoomInfo {
    std::string code;
    std::uint8_t players = 0;
    bool has_password = false;
    friend bool operator==(const RoomInfo&, const RoomInfo&) = default;
};

namespace relay_message {
struct Welcome {
    std::uint16_t protocol = 0;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};
struct Rooms {
    std::vector<RoomInfo> rooms;
    friend bool operator==(const Rooms&, const Rooms&) = default;
};
struct Created {
    std::string room;
    bool keeps_towns = false;
    std::optional<std::uint64_t> kept_update;
    friend bool operator==(const Created&, const Created&) = default;
};
struct KeptTown {
    std::uint64_t update = 0;
    ByteVec save;
    friend bool operator==(const KeptTown&, const KeptTown&) = default;
};
struct Joined {
    std::string room;
    std::uint8_t you = 0;
    friend bool operator==(const Joined&, const Joined&) = default;
};
struct PlayerJoined {
    std::uint8_t player = 0;
    friend bool operator==(const PlayerJoined&, const PlayerJoined&) = default;
};
struct PlayerLeft {
    std::uint8_t player = 0;
    friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
};
struct Message {
    std::uint8_t from = 0;  // kRelayPlayer for the relay's own game
    ByteVec payload;
    friend bool operator==(const Message&, const Message&) = default;
};
struct Pong {
    std::uint32_t value = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
};
struct DigestVerdict {
    std::uint64_t update = 0;
    bool agree = false;
    friend bool operator==(const DigestVerdict&, const DigestVerdict&) = default;
};
struct SendYourTown {
    std::uint64_t update = 0;
    friend bool operator==(const SendYourTown&, const SendYourTown&) = default;
};
struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace relay_message

// Relay to game, 12 variants in this order.
using RelayMessage =
    std::variant<relay_message::Welcome, relay_message::Rooms, relay_message::Created, relay_message::KeptTown,
                 relay_message::Joined, relay_message::PlayerJoined, relay_message::PlayerLeft,
                 relay_message::Message, relay_message::Pong, relay_message::DigestVerdict,
                 relay_message::SendYourTown, relay_message::Error>;

// Value level: one message at the reader's position; bytes after it are left.
void write_client_message(WireWriter& w, const ClientMessage& m);
WireResult<ClientMessage> read_client_message(WireReader& r);
void write_relay_message(WireWriter& w, const RelayMessage& m);
WireResult<RelayMessage> read_relay_message(WireReader& r);
void write_room_info(WireWriter& w, const RoomInfo& room);
WireResult<RoomInfo> read_room_info(WireReader& r);

// Frame level: a whole message to new bytes, a whole frame to a message.
// Bytes after a complete message are ignored.
ByteVec encode_client_message(const ClientMessage& m);
// Fails with the text of the reason (the relay's connection loop reports it).
std::expected<ClientMessage, std::string> decode_client_message(Bytes frame);
ByteVec encode_relay_message(const RelayMessage& m);
WireResult<RelayMessage> decode_relay_message(Bytes frame);

}  // namespace hm::net
