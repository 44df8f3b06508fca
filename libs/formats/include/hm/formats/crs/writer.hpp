// Writer of the compiled-resource block format; what it writes reads back
// unchanged through CrsReader.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/core/format_error.hpp"

namespace hm::formats {

struct CrsWriter {
    std::optional<std::map<std::string, std::uint32_t>> ids;  // references as ids when present
    std::vector<std::uint8_t> out;
    bool wide = false;  // strings in the 16-bit form
};

inline void crs_writer_put_u8(CrsWriter& w, std::uint8_t v) { w.out.push_back(v); }
// A word grows the output once, not byte by byte: a saved town is mostly
// words, and under the sanitizers each growth of the vector is a checked call.
template <std::size_t N, class T>
inline void crs_writer_put_le(CrsWriter& w, T v) {
    const std::size_t at = w.out.size();
    w.out.resize(at + N);
    std::uint8_t* p = w.out.data() + at;
    for (std::size_t i = 0; i < N; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void crs_writer_put_u32(CrsWriter& w, std::uint32_t v) { crs_writer_put_le<4>(w, v); }
inline void crs_writer_put_i32(CrsWriter& w, std::int32_t v) { crs_writer_put_u32(w, static_cast<std::uint32_t>(v)); }
inline void crs_writer_put_f32(CrsWriter& w, float v) { crs_writer_put_u32(w, std::bit_cast<std::uint32_t>(v)); }
inline void crs_writer_put_u64(CrsWriter& w, std::uint64_t v) { crs_writer_put_le<8>(w, v); }
inline void crs_writer_put_bytes(CrsWriter& w, std::span<const std::uint8_t> bytes) {
    w.out.insert(w.out.end(), bytes.begin(), bytes.end());
}

// Appends marker, a size placeholder and the version; returns the size word's offset.
std::uint64_t crs_writer_begin_block(CrsWriter& w, std::uint32_t version);
// Appends the terminator and patches the size begun at size_offset.
void crs_writer_end_block(CrsWriter& w, std::uint64_t size_offset);

void crs_writer_write_string(CrsWriter& w, std::string_view text);
void crs_writer_write_wide_string(CrsWriter& w, std::string_view text);
// Always the 8-bit form, whatever wide says.
void crs_writer_write_narrow_string(CrsWriter& w, std::string_view text);

// Presence byte and name, or the name's id; "no reference id for {}" when the
// id map lacks the name (nothing is written then).
core::FormatResult<void> crs_writer_write_reference(CrsWriter& w, const std::optional<std::string>& name);

}  // namespace hm::formats
