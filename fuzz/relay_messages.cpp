// Fuzzes the readers of the game-to-relay and relay-to-game messages and of the
// peer messages inside their payloads: whatever a reader accepts must encode
// to bytes that read back to the same message and encode to the same bytes,
// never longer than what the reader consumed.
#include <cstddef>
#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/net/relay_message.hpp"

using namespace hm::net;

namespace {

template <class M, class Read, class Write>
void check(hm::net::Bytes input, Read read, Write write, bool compare_values) {
    WireReader r(input);
    auto m = read(r);
    if (!m) return;
    ByteVec bytes;
    WireWriter w(bytes);
    write(w, *m);
    HM_ASSERT(bytes.size() <= r.position(), "the shortest form is never longer than what was read");
    WireReader again(bytes);
    auto back = read(again);
    HM_ASSERT(back.has_value(), "an encoded message decodes");
    HM_ASSERT(again.remaining() == 0, "decoding consumes the whole encoding");
    // Player commands may carry NaN positions, which compare unequal to
    // themselves; their bytes must still agree.
    if (compare_values) HM_ASSERT(*back == *m, "a message survives encoding");
    ByteVec twice;
    WireWriter w2(twice);
    write(w2, *back);
    HM_ASSERT(twice == bytes, "encoding after decoding gives the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hm::net::Bytes input(data, size);
    check<ClientMessage>(input, read_client_message, write_client_message, true);
    check<RelayMessage>(input, read_relay_message, write_relay_message, true);
    check<PeerMessage>(input, decode_peer_message, encode_peer_message, false);

    // The frame-level readers agree with the value-level ones.
    WireReader r(input);
    const auto value = read_client_message(r);
    const auto frame = decode_client_message(input);
    HM_ASSERT(value.has_value() == frame.has_value(), "frame and value readers agree");
    if (!value) HM_ASSERT(frame.error() == wire_error_text(value.error()), "a failed frame reports its reason's text");
    const auto payload = decode_peer_payload(input);
    WireReader p(input);
    const auto peer = decode_peer_message(p);
    HM_ASSERT(payload.has_value() == peer.has_value(), "payload and value readers agree");
    return 0;
}
