/*
 * Appends CRS data to the byte buffer in CrsWriter, in the forms that reader.cpp decodes. Blocks
 * are written in one pass: crs_writer_begin_block leaves a gap for the size and
 * crs_writer_end_block fills it once the body is there. Strings and references take their form
 * from the writer's wide and ids settings.
 */
#include "hm/formats/crs/writer.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

std::uint64_t crs_writer_begin_block(CrsWriter& w, std::uint32_t version) {
    crs_writer_put_u32(w, kBlockMarker);
    const std::uint64_t size_offset = w.out.size();
    crs_writer_put_u32(w, 0);
    crs_writer_put_u32(w, version);
    // The caller keeps this offset for crs_writer_end_block. Nested blocks need one each and must
    // be ended innermost first.
    return size_offset;
}

void crs_writer_end_block(CrsWriter& w, std::uint64_t size_offset) {
    HM_ASSERT(size_offset + 8 <= w.out.size(), "block size offset beyond the output");
    const std::uint64_t terminator = w.out.size();
    crs_writer_put_u32(w, kBlockTerminator);
    // Counts the version and body but neither the size word nor the terminator. With size_offset 4
    // and an 8-byte body the terminator is at 20, so the size is 12.
    const std::uint64_t size = terminator - size_offset - 4;
    HM_ASSERT(size <= 0xFFFFFFFFu, "block larger than 4 GiB");
    for (int i = 0; i < 4; ++i) w.out[size_offset + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

void crs_writer_write_narrow_string(CrsWriter& w, std::string_view text) {
    HM_ASSERT(text.size() < 0x7FFFFFFFu, "string too long for its length word");
    // The length includes the closing zero and its top bit marks single bytes: "abc" is stored as
    // 0x80000004 and four bytes.
    crs_writer_put_u32(w, static_cast<std::uint32_t>(text.size() + 1) | 0x80000000u);
    crs_writer_put_bytes(w, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    crs_writer_put_u8(w, 0);
}

void crs_writer_write_wide_string(CrsWriter& w, std::string_view text) {
    const auto units = core::utf8_to_utf16(text);
    HM_ASSERT(units.size() < 0x7FFFFFFFu, "string too long for its length word");
    // Counts units, not bytes, with the closing zero included: "abc" gives 4, then eight bytes.
    // The assertion above leaves room for the added one, so the top bit stays clear.
    crs_writer_put_u32(w, static_cast<std::uint32_t>(units.size() + 1));
    for (std::uint16_t u : units) {
        crs_writer_put_u8(w, static_cast<std::uint8_t>(u & 0xFF));
        crs_writer_put_u8(w, static_cast<std::uint8_t>(u >> 8));
    }
    crs_writer_put_u8(w, 0);
    crs_writer_put_u8(w, 0);
}

void crs_writer_write_string(CrsWriter& w, std::string_view text) {
    if (w.wide) crs_writer_write_wide_string(w, text);
    else crs_writer_write_narrow_string(w, text);
}

// With an id table a reference is one u32, all ones when absent. Without one it is a presence
// byte, followed by the string if there is a name. A name missing from the table fails before
// anything is written.
core::FormatResult<void> crs_writer_write_reference(CrsWriter& w, const std::optional<std::string>& name) {
    if (w.ids) {
        if (!name) {
            crs_writer_put_u32(w, 0xFFFFFFFFu);
            return {};
        }
        auto it = w.ids->find(*name);
        if (it == w.ids->end()) return core::format_error("no reference id for {}", *name);
        crs_writer_put_u32(w, it->second);
        return {};
    }
    crs_writer_put_u8(w, name ? 1 : 0);
    if (name) crs_writer_write_string(w, *name);
    return {};
}

}  // namespace hm::formats
