// The compact binary encoding of everything that travels between games and the
// relay: varint integers, zigzag signed integers, length-prefixed texts and
// byte strings, optional values, lists and tagged unions. No names, lengths of
// records or padding are written, so both ends must declare the same fields in
// the same order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

namespace hm::net {

using Bytes = std::span<const std::uint8_t>;
using ByteVec = std::vector<std::uint8_t>;

// Why a read failed. Exactly these six reasons exist; callers above the
// message level see only their texts.
enum class WireError : std::uint8_t {
    TruncatedInput,
    OverlongVarint,
    InvalidBool,
    InvalidUtf8,
    InvalidOptionTag,
    UnknownVariant,
};

std::string_view wire_error_text(WireError e);

inline void PrintTo(WireError e, std::ostream* os) { *os << wire_error_text(e); }

template <class T>
using WireResult = std::expected<T, WireError>;

// Reading a list reserves memory for at most this many bytes before its
// elements have been read, whatever count the input announces. (A byte string
// or text is copied only once all its bytes are known to be present.)
inline constexpr std::size_t kReserveCap = 1048576;

// Appends values to a buffer that the caller owns. Writing never fails.
class WireWriter {
public:
    explicit WireWriter(ByteVec& out) : out_(&out) {}

    void write_u8(std::uint8_t v) { out_->push_back(v); }
    void write_bool(bool v) { out_->push_back(v ? 1 : 0); }
    void write_u16(std::uint16_t v) { write_varint(v); }
    void write_u32(std::uint32_t v) { write_varint(v); }
    void write_u64(std::uint64_t v) { write_varint(v); }
    void write_varint_usize(std::size_t v) { write_varint(v); }
    void write_i32(std::int32_t v);
    void write_f32(float v);
    void write_string(std::string_view text);
    void write_len_prefixed_bytes(Bytes bytes);
    void write_variant_index(std::uint32_t index) { write_varint(index); }

    // The tag byte, then the value through its own writer.
    template <class T, class F>
    void write_option(const std::optional<T>& value, F&& write_value) {
        write_bool(value.has_value());
        if (value) write_value(*this, *value);
    }

    // The count, then each element through its own writer.
    template <class T, class F>
    void write_list(std::span<const T> items, F&& write_item) {
        write_varint_usize(items.size());
        for (const auto& item : items) write_item(*this, item);
    }

private:
    void write_varint(std::uint64_t v);

    ByteVec* out_;
};

// A cursor over received bytes, which it borrows: they must outlive it. Every
// read checks the bytes left first, so no read can leave the buffer; a read
// that fails rejects the message as a whole.
class WireReader {
public:
    explicit WireReader(Bytes bytes) : data_(bytes) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return data_.size() - position_; }

    WireResult<std::uint8_t> read_u8();
    WireResult<bool> read_bool();
    WireResult<std::uint16_t> read_u16();
    WireResult<std::uint32_t> read_u32();
    WireResult<std::uint64_t> read_u64();
    // A length or count: a u64 varint.
    WireResult<std::uint64_t> read_varint_usize() { return read_u64(); }
    WireResult<std::int32_t> read_i32();
    WireResult<float> read_f32();
    WireResult<std::string> read_wire_string();
    WireResult<ByteVec> read_byte_vec();
    WireResult<std::optional<std::uint64_t>> read_option_varint();
    // Fails with UnknownVariant when the index is not below `variants`.
    WireResult<std::uint32_t> read_variant_index(std::uint32_t variants);

    // Tag byte 00 or 01, then the value through `read_value(reader)`.
    template <class F>
    auto read_option(F&& read_value) -> WireResult<std::optional<typename std::invoke_result_t<F&, WireReader&>::value_type>> {
        using T = typename std::invoke_result_t<F&, WireReader&>::value_type;
        auto tag = read_u8();
        if (!tag) return std::unexpected(tag.error());
        if (*tag > 1) return std::unexpected(WireError::InvalidOptionTag);
        WireResult<std::optional<T>> out{std::in_place};
        if (*tag == 1) {
            auto value = read_value(*this);
            if (!value) return std::unexpected(value.error());
            out->emplace(std::move(*value));
        }
        return out;
    }

    // A count, then the elements through `read_item(reader)`. Room is reserved
    // only when the input could still hold that many elements, and never for
    // more than the reserve cap; the loop itself stops at the input's end,
    // since every element kind of the protocol takes at least one byte.
    template <class F>
    auto read_list(F&& read_item) -> WireResult<std::vector<typename std::invoke_result_t<F&, WireReader&>::value_type>> {
        using T = typename std::invoke_result_t<F&, WireReader&>::value_type;
        auto count = read_varint_usize();
        if (!count) return std::unexpected(count.error());
        std::vector<T> items;
        if (*count <= remaining()) {
            items.reserve(std::min<std::uint64_t>(*count, std::max<std::size_t>(1, kReserveCap / sizeof(T))));
        }
        for (std::uint64_t i = 0; i < *count; ++i) {
            auto item = read_item(*this);
            if (!item) return std::unexpected(item.error());
            items.push_back(std::move(*item));
        }
        return items;
    }

private:
    template <unsigned MaxBytes, std::uint8_t LastBound>
    WireResult<std::uint64_t> read_varint();

    Bytes data_;
    std::size_t position_ = 0;
};

// Tagged unions held as std::variant: the index, then the alternative's
// fields through `write_fields(writer, alternative)`.
template <class Variant, class F>
void write_variant(WireWriter& w, const Variant& v, F&& write_fields) {
    w.write_variant_index(static_cast<std::uint32_t>(v.index()));
    std::visit([&](const auto& alt) { write_fields(w, alt); }, v);
}

namespace detail {
template <class Variant, std::size_t I, class F>
WireResult<Variant> read_alternative(WireReader& r, F& read_fields) {
    std::variant_alternative_t<I, Variant> alt{};
    auto ok = read_fields(r, alt);
    if (!ok) return std::unexpected(ok.error());
    return Variant{std::in_place_index<I>, std::move(alt)};
}

template <class Variant, class F, std::size_t... I>
WireResult<Variant> read_variant_at(WireReader& r, std::uint32_t index, F& read_fields, std::index_sequence<I...>) {
    using Reader = WireResult<Variant> (*)(WireReader&, F&);
    static constexpr Reader readers[] = {&read_alternative<Variant, I, F>...};
    return readers[index](r, read_fields);
}
}  // namespace detail

// Reads the index, rejects one beyond the union before reading anything else,
// then fills the alternative through `read_fields(reader, alternative&)`,
// which returns WireResult<void>.
template <class Variant, class F>
WireResult<Variant> read_variant(WireReader& r, F&& read_fields) {
    constexpr auto n = std::variant_size_v<Variant>;
    auto index = r.read_variant_index(static_cast<std::uint32_t>(n));
    if (!index) return std::unexpected(index.error());
    return detail::read_variant_at<Variant>(r, *index, read_fields, std::make_index_sequence<n>{});
}

}  // namespace hm::net

template <>
struct fmt::formatter<hm::net::WireError> : fmt::formatter<std::string_view> {
    auto format(hm::net::WireError e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(hm::net::wire_error_text(e), ctx);
    }
};
