// Little-endian words appended to a byte buffer: the writers' side of the
// loads in byte_reader.hpp.
#pragma once

#include <cstdint>
#include <vector>

namespace hm::core {

inline void append_u16le(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void append_u32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void append_i32le(std::vector<std::uint8_t>& out, std::int32_t v) {
    append_u32le(out, static_cast<std::uint32_t>(v));
}

inline void append_u64le(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace hm::core
