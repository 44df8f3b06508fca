/*
 * Reads the basic pieces of the CRS format: counts, vectors, strings and framed blocks. A block is
 * opened with crs_open_block, its body is read, and crs_close_block checks that the body was used
 * up; crs_skip_block jumps over the body instead. All of them advance the one position in
 * CrsReader and work within its limit.
 */
#include "hm/formats/crs/reader.hpp"

#include <vector>

#include "hm/core/text.hpp"

namespace hm::formats {

FormatResult<std::uint32_t> crs_read_count(CrsReader& r) {
    HM_TRY(const std::int32_t v, r.read_i32());
    if (v < 0) return core::format_error("negative count {}", v);
    return static_cast<std::uint32_t>(v);
}

FormatResult<CrsVec3> crs_read_vec3(CrsReader& r) {
    CrsVec3 v;
    HM_TRY(v.x, r.read_f32());
    HM_TRY(v.y, r.read_f32());
    HM_TRY(v.z, r.read_f32());
    return v;
}

// The sign of the length picks the encoding. Negative means single bytes, counted by the low 31
// bits: 0x80000005 reads 5 bytes. Otherwise it counts 16-bit units.
FormatResult<std::string> crs_read_string(CrsReader& r) {
    HM_TRY(const std::int32_t length, r.read_i32());
    if (length < 0) {
        const std::uint64_t n = static_cast<std::uint32_t>(length) & 0x7FFFFFFFu;
        HM_TRY(const Bytes bytes, r.read_bytes(n));
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
        return core::utf8_or_latin1(text);
    }
    r.wide = true;
    // Widened before doubling, since an int32 product would overflow above 0x3FFFFFFF.
    const std::uint64_t n = static_cast<std::uint64_t>(length) * 2;
    HM_TRY(const Bytes bytes, r.read_bytes(n));
    std::vector<std::uint16_t> units;
    units.reserve(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint16_t u = core::load_u16le(bytes.data() + i);
        // The text ends at the first zero unit, but all n bytes are already consumed, so the next
        // read starts in the right place.
        if (u == 0) break;
        units.push_back(u);
    }
    return core::utf16_to_string_lossy(units);
}

// The limit can only shrink or stay. The old limit is returned, yet passing a larger value back
// here fails, so restoring it means assigning r.limit directly.
FormatResult<std::uint64_t> crs_set_limit(CrsReader& r, std::uint64_t new_limit) {
    if (new_limit > r.limit || new_limit < r.position) {
        return core::format_error("limit {:#x} outside {:#x}..{:#x}", new_limit, r.position, r.limit);
    }
    const std::uint64_t old = r.limit;
    r.limit = new_limit;
    return old;
}

FormatResult<CrsBlockFrame> crs_open_block(CrsReader& r) {
    CrsBlockFrame f;
    f.start = r.position;
    HM_TRY(const std::uint32_t marker, r.read_u32());
    if (marker != kBlockMarker) return core::format_error("expected block marker at {:#x}", f.start);
    HM_TRY(f.size, r.read_u32());
    HM_TRY(f.version, r.read_u32());
    // start + 12 + size cannot wrap: start <= limit < 2^63 and size < 2^32.
    if (f.size < 4 || f.start + 12 + f.size > r.limit) {
        return core::format_error("block at {:#x} (size {}) overruns parent", f.start, f.size);
    }
    // The size counts the version word and the body. A block at 0x10 with size 12 has 8 body bytes
    // from 0x1C and its terminator at 0x24.
    f.terminator = f.start + 8 + f.size;
    if (core::load_u32le(r.data.data() + f.terminator) != kBlockTerminator) {
        return core::format_error("block at {:#x} lacks terminator", f.start);
    }
    return f;
}

FormatResult<void> crs_close_block(CrsReader& r, const CrsBlockFrame& f) {
    if (r.position != f.terminator) {
        return core::format_error("block at {:#x} has {} unread bytes", f.start, f.terminator - r.position);
    }
    r.position = f.terminator + 4;
    return {};
}

FormatResult<void> crs_skip_block(CrsReader& r) {
    HM_TRY(const CrsBlockFrame f, crs_open_block(r));
    // The frame has been checked by now, terminator included; only the body goes unread.
    r.position = f.terminator + 4;
    return {};
}

}  // namespace hm::formats
