// The bounds-checked cursor of the module reader: LEB128 integers as the
// binary format encodes them, each read checked against the end of the
// section or body it lies in. The first error is kept with its byte position;
// every read after it fails.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>

namespace hm::hooks::wasm::detail {

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : data_(bytes.data()), end_(bytes.size()) {}

    std::size_t pos() const { return pos_; }
    std::size_t end() const { return end_; }
    std::size_t left() const { return end_ - pos_; }
    bool at_end() const { return pos_ == end_; }
    // Narrows reads to [pos, new_end); the caller restores the old end.
    void set_end(std::size_t new_end) { end_ = new_end; }
    const std::uint8_t* here() const { return data_ + pos_; }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Keeps the first error, placed at `at`.
    bool fail_at(std::size_t at, std::string_view message) {
        if (error_.empty()) error_ = fmt::format("at byte {}: {}", at, message);
        return false;
    }
    bool fail(std::string_view message) { return fail_at(pos_, message); }

    bool u8(std::uint8_t& out) {
        if (pos_ >= end_) return fail("unexpected end");
        out = data_[pos_++];
        return true;
    }
    bool peek(std::uint8_t& out) {
        if (pos_ >= end_) return fail("unexpected end");
        out = data_[pos_];
        return true;
    }
    bool skip(std::size_t n) {
        if (n > left()) return fail("unexpected end");
        pos_ += n;
        return true;
    }
    bool bytes(std::size_t n, std::span<const std::uint8_t>& out) {
        if (n > left()) return fail("unexpected end");
        out = {data_ + pos_, n};
        pos_ += n;
        return true;
    }

    bool u32(std::uint32_t& out) {
        std::uint64_t v = 0;
        if (!leb(32, false, v)) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    bool s32(std::int32_t& out) {
        std::uint64_t v = 0;
        if (!leb(32, true, v)) return false;
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    }
    bool s33(std::int64_t& out) {
        std::uint64_t v = 0;
        if (!leb(33, true, v)) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }
    bool s64(std::int64_t& out) {
        std::uint64_t v = 0;
        if (!leb(64, true, v)) return false;
        out = static_cast<std::int64_t>(v);
        return true;
    }

private:
    // At most ceil(bits / 7) bytes; the unused high bits of the last byte
    // must be zero (unsigned) or copies of the sign bit (signed).
    bool leb(unsigned bits, bool is_signed, std::uint64_t& out) {
        const std::size_t start = pos_;
        const unsigned max_bytes = (bits + 6) / 7;
        std::uint64_t result = 0;
        for (unsigned i = 0;; ++i) {
            if (pos_ >= end_) return fail_at(start, "unexpected end");
            const std::uint8_t b = data_[pos_++];
            const unsigned shift = 7 * i;
            if (i + 1 == max_bytes) {
                if ((b & 0x80) != 0) return fail_at(start, "integer representation too long");
                const unsigned used = bits - shift;  // value bits in this byte, 1..7
                if (is_signed) {
                    const std::uint8_t mask = static_cast<std::uint8_t>((0x7F >> (used - 1)) << (used - 1));
                    if ((b & mask) != 0 && (b & mask) != mask) return fail_at(start, "integer too large");
                } else {
                    const std::uint8_t mask = static_cast<std::uint8_t>((0x7F << used) & 0x7F);
                    if ((b & mask) != 0) return fail_at(start, "integer too large");
                }
                result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
                break;
            }
            result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) break;
        }
        if (is_signed) {
            // Sign-extends from bit `bits - 1` of what was read.
            const unsigned read_bits = std::min<unsigned>(64, 7 * static_cast<unsigned>(pos_ - start));
            const unsigned top = std::min(read_bits, bits);
            if (top < 64 && ((result >> (top - 1)) & 1) != 0) result |= ~std::uint64_t{0} << top;
            if (bits < 64) {
                // Cut to `bits` bits, sign-extended to 64.
                const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
                result &= (sign << 1) - 1;
                result = (result ^ sign) - sign;
            }
        }
        out = result;
        return true;
    }

    const std::uint8_t* data_;
    std::size_t end_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace hm::hooks::wasm::detail
