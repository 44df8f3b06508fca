// Fuzzes the readers of player and town commands, read back to back as a turn
// holds them: whatever is accepted must encode to the same bytes after a
// second decode, and each reader must stop exactly where the next value starts.
#include <cstddef>
#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/net/command_wire.hpp"

using namespace hm::net;

namespace {

template <class Read, class Write>
void check_sequence(hm::net::Bytes input, Read read, Write write) {
    WireReader r(input);
    ByteVec bytes;
    WireWriter w(bytes);
    std::size_t count = 0;
    while (r.remaining() > 0) {
        const std::size_t before = r.position();
        auto c = read(r);
        if (!c) break;
        HM_ASSERT(r.position() > before, "every command takes at least one byte");
        const std::size_t start = bytes.size();
        write(w, *c);
        HM_ASSERT(bytes.size() - start <= r.position() - before, "the shortest form is never longer than what was read");
        ++count;
    }
    WireReader again(bytes);
    ByteVec twice;
    WireWriter w2(twice);
    for (std::size_t i = 0; i < count; ++i) {
        auto c = read(again);
        HM_ASSERT(c.has_value(), "an encoded command decodes");
        write(w2, *c);
    }
    HM_ASSERT(again.remaining() == 0, "decoding consumes exactly the encoded commands");
    HM_ASSERT(twice == bytes, "encoding after decoding gives the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hm::net::Bytes input(data, size);
    check_sequence(input, decode_player_command, encode_player_command);
    check_sequence(input, decode_command, encode_command);
    return 0;
}
