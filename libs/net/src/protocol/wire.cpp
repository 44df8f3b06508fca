// The wire encoding's writer and reader.
#include "hm/net/wire.hpp"

#include <array>
#include <bit>

#include "hm/core/text.hpp"

namespace hm::net {

// Writes and reads a compact binary form: integers wider than a byte as varints with seven bits
// per byte, lowest group first, floats as four little-endian bytes, and strings and byte strings
// behind their length. The writer only appends to the vector behind out_, while the reader moves
// position_ through data_ and checks what is left before it takes bytes. Failures are returned as
// WireError values, which wire_error_text puts into words. A failed read may already have moved
// position_, so decoding should not go on from there.
std::string_view wire_error_text(WireError e) {
    switch (e) {
        case WireError::TruncatedInput: return "Hit the end of buffer, expected more data";
        case WireError::OverlongVarint: return "Found a varint that did not terminate within its width";
        case WireError::InvalidBool: return "Found a bool that wasn't 0 or 1";
        case WireError::InvalidUtf8: return "Tried to parse invalid utf-8";
        case WireError::InvalidOptionTag: return "Found an Option discriminant that wasn't 0 or 1";
        case WireError::UnknownVariant: return "Could not decode the value: unknown variant";
    }
    // Reached only by a value outside the listed ones. With no default in the switch, the compiler
    // can warn when a new WireError has no text.
    return "Could not decode the value";
}

void WireWriter::write_varint(std::uint64_t v) {
    // Ten bytes hold the largest value: nine carry 63 bits and the tenth the last one.
    std::array<std::uint8_t, 10> scratch;
    std::size_t n = 0;
    while (v >= 0x80) {
        // The high bit says that more bytes follow. 300 becomes AC 02: the low seven bits 0x2C
        // with the flag, then 300 >> 7 = 2.
        scratch[n++] = static_cast<std::uint8_t>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    // Runs for 0 as well, so each value takes at least one byte.
    scratch[n++] = static_cast<std::uint8_t>(v);
    out_->insert(out_->end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
}

void WireWriter::write_i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    // Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. v >> 31 is all
    // ones for a negative v and flips the bits. The left shift is done unsigned so it cannot
    // overflow.
    write_varint((u << 1) ^ static_cast<std::uint32_t>(v >> 31));
}

void WireWriter::write_f32(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    // Built by shifts, so the byte order is the same on any host.
    const std::array<std::uint8_t, 4> le{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                         static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    out_->insert(out_->end(), le.begin(), le.end());
}

void WireWriter::write_string(std::string_view text) {
    // The length is in bytes, not characters, and the text is not checked here; read_wire_string
    // refuses it later if it is not UTF-8.
    write_varint_usize(text.size());
    out_->insert(out_->end(), text.begin(), text.end());
}

void WireWriter::write_len_prefixed_bytes(Bytes bytes) {
    write_varint_usize(bytes.size());
    out_->insert(out_->end(), bytes.begin(), bytes.end());
}

// The last allowed byte carries the top bits of the width and no continuation
// flag, so its bound keeps every accepted value inside the width.
template <unsigned MaxBytes, std::uint8_t LastBound>
WireResult<std::uint64_t> WireReader::read_varint() {
    std::uint64_t value = 0;
    for (unsigned i = 0;; ++i) {
        if (position_ == data_.size()) return std::unexpected(WireError::TruncatedInput);
        const std::uint8_t b = data_[position_++];
        // For u16 the first two bytes give 14 bits, so the third may add only two, hence the bound
        // 0x03. FF FF 03 is 65535, while FF FF 04 gives OverlongVarint. A set continuation flag
        // also exceeds the bound.
        if (i == MaxBytes - 1) {
            if (b > LastBound) return std::unexpected(WireError::OverlongVarint);
            return value | (static_cast<std::uint64_t>(b) << (7 * i));
        }
        // AC 02 gives 0x2C, then 2 << 7 = 256 is added, which makes 300.
        value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (b < 0x80) return value;
    }
}

WireResult<std::uint8_t> WireReader::read_u8() {
    if (position_ == data_.size()) return std::unexpected(WireError::TruncatedInput);
    return data_[position_++];
}

WireResult<bool> WireReader::read_bool() {
    auto b = read_u8();
    if (!b) return std::unexpected(b.error());
    if (*b > 1) return std::unexpected(WireError::InvalidBool);
    return *b == 1;
}

WireResult<std::uint16_t> WireReader::read_u16() {
    auto v = read_varint<3, 0x03>();
    if (!v) return std::unexpected(v.error());
    // Loses nothing, because the bounds passed to read_varint already keep the value within 16
    // bits.
    return static_cast<std::uint16_t>(*v);
}

WireResult<std::uint32_t> WireReader::read_u32() {
    // Four bytes carry 28 bits, which leaves four for the fifth, so its bound is 0x0F.
    auto v = read_varint<5, 0x0F>();
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint32_t>(*v);
}

// Nine bytes carry 63 bits, so the tenth may only be 0 or 1.
WireResult<std::uint64_t> WireReader::read_u64() { return read_varint<10, 0x01>(); }

WireResult<std::int32_t> WireReader::read_i32() {
    auto z = read_u32();
    if (!z) return std::unexpected(z.error());
    // Undoes the zigzag of write_i32: the lowest bit selects a mask of all ones or zero. For 3
    // this is 1 ^ 0xFFFFFFFF = 0xFFFFFFFE, which is -2.
    return static_cast<std::int32_t>((*z >> 1) ^ (0u - (*z & 1u)));
}

WireResult<float> WireReader::read_f32() {
    // All four bytes are checked at once, so a short input fails without moving position_.
    if (remaining() < 4) return std::unexpected(WireError::TruncatedInput);
    const auto* p = data_.data() + position_;
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    position_ += 4;
    return std::bit_cast<float>(bits);
}

WireResult<std::string> WireReader::read_wire_string() {
    auto len = read_varint_usize();
    if (!len) return std::unexpected(len.error());
    // Compared before the cast to size_t, so a huge length is refused and not cut down to a small
    // one where size_t is narrower. It also keeps the view below inside data_.
    if (*len > remaining()) return std::unexpected(WireError::TruncatedInput);
    const std::string_view text(reinterpret_cast<const char*>(data_.data() + position_), static_cast<std::size_t>(*len));
    if (!core::is_valid_utf8(text)) return std::unexpected(WireError::InvalidUtf8);
    position_ += text.size();
    // The view points into the input, so the result is copied to outlive the frame.
    return std::string(text);
}

// A length beyond the input fails before any byte is copied or any room is
// reserved: a byte string can only hold bytes that are present.
WireResult<ByteVec> WireReader::read_byte_vec() {
    auto len = read_varint_usize();
    if (!len) return std::unexpected(len.error());
    if (*len > remaining()) return std::unexpected(WireError::TruncatedInput);
    const auto n = static_cast<std::size_t>(*len);
    ByteVec bytes(data_.begin() + static_cast<std::ptrdiff_t>(position_),
                  data_.begin() + static_cast<std::ptrdiff_t>(position_ + n));
    position_ += n;
    return bytes;
}

WireResult<std::optional<std::uint64_t>> WireReader::read_option_varint() {
    return read_option([](WireReader& r) { return r.read_u64(); });
}

WireResult<std::uint32_t> WireReader::read_variant_index(std::uint32_t variants) {
    auto index = read_u32();
    if (!index) return std::unexpected(index.error());
    // variants is a count, so with 7 alternatives the indexes 0 to 6 pass and 7 gives
    // UnknownVariant.
    if (*index >= variants) return std::unexpected(WireError::UnknownVariant);
    return *index;
}

}  // namespace hm::net
