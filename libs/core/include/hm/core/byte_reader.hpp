// Bounds-checked little-endian cursor over borrowed bytes: every reader of
// outside bytes reads through it, so no read can leave the buffer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "hm/core/format_error.hpp"

namespace hm::core {

using Bytes = std::span<const std::uint8_t>;

// Checks no bounds: the caller must own two readable bytes at p. Bytes 34 12 give 0x12 << 8 | 0x34
// = 0x1234 on either byte order.
inline std::uint16_t load_u16le(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_u32le(const std::uint8_t* p) {
    std::uint32_t v;
    // memcpy, since p may have any alignment and a cast pointer would be undefined behaviour.
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline std::uint64_t load_u64le(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Invariant: position <= limit <= data.size().
struct ByteReader {
    // Borrowed: the bytes must outlive the reader and every view from read_bytes.
    Bytes data;
    std::uint64_t position = 0;
    // The end for all reads; it may be set below data.size() to confine them, never above, as
    // need() compares with it alone.
    std::uint64_t limit = 0;

    ByteReader() = default;
    explicit ByteReader(Bytes bytes) : data(bytes), position(0), limit(bytes.size()) {}

    std::uint64_t remaining() const { return limit - position; }
    bool at_end() const { return position == limit; }

    // Fails with Truncated {position, n} unless n bytes are left before the limit.
    FormatResult<void> need(std::uint64_t n) const {
        // Subtracting cannot wrap while position <= limit, whereas position + n could for a huge
        // n. With position 8, limit 10 and n 4, 2 < 4 gives Truncated {8, 4}.
        if (limit - position < n) return truncated_error(position, n);
        return {};
    }

    FormatResult<std::uint8_t> read_u8() {
        HM_CHECK(need(1));
        return data[position++];
    }
    FormatResult<std::uint16_t> read_u16() {
        // Checked before anything moves, so a failed read leaves position where it was.
        HM_CHECK(need(2));
        auto v = load_u16le(data.data() + position);
        position += 2;
        return v;
    }
    FormatResult<std::uint32_t> read_u32() {
        HM_CHECK(need(4));
        auto v = load_u32le(data.data() + position);
        position += 4;
        return v;
    }
    FormatResult<std::int32_t> read_i32() {
        HM_TRY(auto v, read_u32());
        // Keeps the two's complement bits: FF FF FF FF becomes -1.
        return static_cast<std::int32_t>(v);
    }
    FormatResult<std::uint64_t> read_u64() {
        HM_CHECK(need(8));
        auto v = load_u64le(data.data() + position);
        position += 8;
        return v;
    }
    FormatResult<std::int64_t> read_i64() {
        HM_TRY(auto v, read_u64());
        return static_cast<std::int64_t>(v);
    }
    FormatResult<float> read_f32() {
        HM_TRY(auto v, read_u32());
        // Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0f.
        return std::bit_cast<float>(v);
    }
    FormatResult<double> read_f64() {
        HM_TRY(auto v, read_u64());
        return std::bit_cast<double>(v);
    }
    // A view of the next n bytes inside data; nothing is copied.
    FormatResult<Bytes> read_bytes(std::uint64_t n) {
        // Zero bytes pass even at the limit and give an empty view.
        HM_CHECK(need(n));
        Bytes v = data.subspan(position, n);
        position += n;
        return v;
    }
    FormatResult<void> skip(std::uint64_t n) {
        HM_CHECK(need(n));
        position += n;
        return {};
    }
};

}  // namespace hm::core
