// Slicing-by-8 table CRC-32: eight table lookups per eight input bytes.
#include "hm/core/crc32.hpp"

#include <array>

#include "hm/core/byte_reader.hpp"

namespace hm::core {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 holds the remainder of each single byte; table s holds that of the same byte followed by
// s zero bytes. Entry 128 of table 0 is shifted down to 1 in seven steps, and the eighth makes it
// 0xEDB88320.
constexpr Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (std::size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
    return t;
}

constexpr Tables kTables = make_tables();

}  // namespace

// The complements on entry and return cancel out between calls, so passing the previous result as
// `crc` continues the sum over the next piece.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    std::uint32_t c = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        std::uint32_t lo = load_u32le(p) ^ c;
        std::uint32_t hi = load_u32le(p + 4);
        // The block's first byte has seven bytes after it, hence table 7; the last has none, hence
        // table 0.
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace hm::core
