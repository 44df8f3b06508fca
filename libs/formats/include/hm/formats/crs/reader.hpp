// The cursor through which every compiled-resource reader reads, its
// primitives and the block frame (marker, size, version, body, terminator).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "hm/core/byte_reader.hpp"
#include "hm/core/format_error.hpp"

namespace hm::formats {

using core::Bytes;
using core::FormatError;
using core::FormatResult;

inline constexpr std::uint32_t kBlockMarker = 0xAAAAAAAAu;
inline constexpr std::uint32_t kBlockTerminator = 0xBBBBBBBBu;

// Id -> resource name, built from a saved town's resource table. Immutable once
// built and shared between readers.
struct ReferenceMap {
    std::map<std::uint32_t, std::string> names;
};
using ReferenceMapPtr = std::shared_ptr<const ReferenceMap>;

struct CrsReader : core::ByteReader {
    ReferenceMapPtr references;  // absent for packaged resources
    bool wide = false;           // set when a 16-bit string was met

    CrsReader() = default;
    explicit CrsReader(Bytes bytes) : core::ByteReader(bytes) {}
};

struct CrsVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const CrsVec3&) const = default;
};

inline FormatResult<std::uint8_t> crs_read_u8(CrsReader& r) { return r.read_u8(); }
inline FormatResult<bool> crs_read_bool(CrsReader& r) {
    HM_TRY(auto b, r.read_u8());
    return b != 0;
}
inline FormatResult<std::uint32_t> crs_read_u32(CrsReader& r) { return r.read_u32(); }
inline FormatResult<std::uint32_t> crs_read_word(CrsReader& r) { return r.read_u32(); }
inline FormatResult<std::int32_t> crs_read_i32(CrsReader& r) { return r.read_i32(); }
inline FormatResult<float> crs_read_f32(CrsReader& r) { return r.read_f32(); }
inline FormatResult<std::uint64_t> crs_read_u64(CrsReader& r) { return r.read_u64(); }
inline FormatResult<Bytes> crs_read_bytes(CrsReader& r, std::uint64_t n) { return r.read_bytes(n); }

// A signed count; negative gives "negative count {}" with the word consumed.
FormatResult<std::uint32_t> crs_read_count(CrsReader& r);

FormatResult<CrsVec3> crs_read_vec3(CrsReader& r);

// Negative length: 8-bit text (UTF-8, else ISO-8859-1) cut at the first NUL.
// Otherwise 16-bit units cut at the first 0 unit; sets wide.
FormatResult<std::string> crs_read_string(CrsReader& r);

// Sets a new limit between position and the current limit; returns the old one.
FormatResult<std::uint64_t> crs_set_limit(CrsReader& r, std::uint64_t new_limit);

// A block's frame as found by crs_open_block.
struct CrsBlockFrame {
    std::uint64_t start = 0;       // offset of the marker
    std::uint32_t size = 0;        // 4 + body length
    std::uint32_t version = 0;
    std::uint64_t terminator = 0;  // start + 8 + size
};

// Reads marker, size and version and checks bounds and terminator; leaves the
// position at the body and the limit unchanged.
FormatResult<CrsBlockFrame> crs_open_block(CrsReader& r);

// After the body: checks that it read everything and steps past the terminator.
FormatResult<void> crs_close_block(CrsReader& r, const CrsBlockFrame& frame);

// Reads one block around body(reader, version), which runs with the limit at
// the block's terminator. The body's error comes back unchanged.
template <class Body>
auto crs_read_block(CrsReader& r, Body&& body) -> std::invoke_result_t<Body&, CrsReader&, std::uint32_t> {
    HM_TRY(const CrsBlockFrame frame, crs_open_block(r));
    const std::uint64_t saved = r.limit;
    r.limit = frame.terminator;
    auto result = body(r, frame.version);
    r.limit = saved;
    if (!result) return result;
    HM_CHECK(crs_close_block(r, frame));
    return result;
}

// Steps over one block without looking into its body.
FormatResult<void> crs_skip_block(CrsReader& r);

}  // namespace hm::formats
