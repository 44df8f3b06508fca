// CRC-32 as zlib and IEEE 802.3 compute it: reflected polynomial 0xEDB88320,
// start value 0xFFFFFFFF, final complement.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace hm::core {

// Continues a running checksum; crc32_update(0, a ++ b) == crc32_update(crc32_update(0, a), b).
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) { return crc32_update(0, bytes); }
inline std::uint32_t crc32(std::string_view text) {
    return crc32_update(0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace hm::core
