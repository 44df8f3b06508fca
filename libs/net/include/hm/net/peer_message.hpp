// What games exchange through the relay as the payload of `Send` and
// `Message`: lockstep turns, digests, resyncs, start records and join notices.
// `SendYourTown` and `DigestVerdict` never travel as payloads; the game's link
// makes them from the relay messages of the same names. Variant and field
// order is the wire order.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "hm/net/wire.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::net {

namespace peer_message {
// One player's commands for one update, in the order given; possibly none.
struct Turn {
    std::uint8_t player = 0;
    std::uint64_t update = 0;
    std::vector<sim::PlayerCommand> commands;
    friend bool operator==(const Turn&, const Turn&) = default;
};
struct Digest {
    std::uint8_t player = 0;
    std::uint32_t epoch = 0;
    std::uint64_t update = 0;
    std::uint32_t crc = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
};
struct SendYourTown {
    std::uint64_t update = 0;
    friend bool operator==(const SendYourTown&, const SendYourTown&) = default;
};
struct DigestVerdict {
    std::uint64_t update = 0;
    bool agree = false;
    friend bool operator==(const DigestVerdict&, const DigestVerdict&) = default;
};
struct Resync {
    std::uint64_t update = 0;  // the update at which `save` was taken
    ByteVec save;
    friend bool operator==(const Resync&, const Resync&) = default;
};
// The start record of a game, sent to all when it starts and to a joiner alone
// just before its start update.
struct Start {
    std::uint8_t players = 0;  // highest slot in use plus one
    std::uint64_t input_delay = 0;
    std::uint64_t digest_interval = 0;  // 0: no digests
    std::vector<std::uint8_t> left;     // slots below `players` whose players left
    ByteVec save;
    std::uint64_t update = 0;  // 0 for a game that starts now
    std::uint32_t epoch = 0;
    std::uint8_t speed = 0;
    bool paused = false;
    std::vector<std::string> tools;  // template names of the sender's active tools
    friend bool operator==(const Start&, const Start&) = default;
};
struct PlayerStart {
    std::uint8_t slot = 0;
    std::uint64_t update = 0;  // first update that needs the player's turn
    friend bool operator==(const PlayerStart&, const PlayerStart&) = default;
};
}  // namespace peer_message

// 7 variants in this order.
using PeerMessage =
    std::variant<peer_message::Turn, peer_message::Digest, peer_message::SendYourTown, peer_message::DigestVerdict,
                 peer_message::Resync, peer_message::Start, peer_message::PlayerStart>;

void encode_peer_message(WireWriter& w, const PeerMessage& m);
WireResult<PeerMessage> decode_peer_message(WireReader& r);

// A message as a new payload of its own, for one `Send`.
ByteVec encode_peer_payload(const PeerMessage& m);
// A whole payload to a message, or the text of the reason it failed; bytes
// after the message are ignored.
std::expected<PeerMessage, std::string> decode_peer_payload(Bytes payload);

}  // namespace hm::net
