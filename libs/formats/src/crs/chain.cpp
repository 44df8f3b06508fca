/*
 * Closes a file's outer block strictly, and parses resources that hold one typed list of string
 * pairs.
 */
#include "hm/formats/crs/chain.hpp"

#include "hm/formats/crs/lists.hpp"

namespace hm::formats {
namespace detail {

FormatResult<CrsBlockFrame> crs_open_file(CrsReader& r) { return crs_open_block(r); }

// The body must have stopped exactly on the terminator. The 4-byte terminator is then stepped over
// and nothing may follow: with it at 100, a 105-byte input fails with 1 trailing byte.
FormatResult<void> crs_close_file(CrsReader& r, const CrsBlockFrame& frame) {
    if (r.position != frame.terminator) {
        return core::format_error("block at {:#x} has {} unread bytes", frame.start, frame.terminator - r.position);
    }
    r.position = frame.terminator + 4;
    if (r.data.size() > r.position) {
        return core::format_error("{} trailing bytes after resource", r.data.size() - r.position);
    }
    return {};
}

}  // namespace detail

FormatResult<StringTable> crs_parse_named_list(Bytes bytes, std::string_view type_name) {
    return crs_parse_resource_typed(bytes, [&](CrsReader& r, const ResourceHeader& h) -> FormatResult<StringTable> {
        // Comes before the block is read, so another type is reported as such instead of being
        // misread as pairs.
        HM_CHECK(crs_check_type_named(h, type_name));
        return crs_read_block(r, [](CrsReader& b, std::uint32_t) -> FormatResult<StringTable> {
            HM_TRY(const std::uint32_t count, crs_read_count(b));
            HM_TRY(auto pairs, crs_collect_string_pairs(b, count));
            return StringTable{std::move(pairs)};
        });
    });
}

}  // namespace hm::formats
