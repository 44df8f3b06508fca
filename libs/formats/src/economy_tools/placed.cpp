/*
 * Reads the placed, fenced and bridge resource bodies and derives cell masks, footprints and size
 * checks from them. For a placed object, the text in mask_chars is walked one code point per cell,
 * and each character picks an entry of masks or falls back to the single mask. The rectangle
 * arithmetic here also serves the drag checks. Apart from the parsers, the functions work on an
 * already filled description or on bare numbers and report no errors.
 */
#include "hm/formats/economy/placed.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

FormatResult<CreatePlacedDescription> parse_create_placed_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CreatePlacedDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<CreatePlacedDescription> {
                                  CreatePlacedDescription d;
                                  HM_TRY(d.mask, crs_read_u32(r));
                                  // The count belongs to masks alone; the length of mask_chars is
                                  // independent of it, which is why mask_for_char checks the
                                  // index.
                                  HM_TRY(const std::uint32_t count, crs_read_count(r));
                                  HM_TRY(d.masks, crs_collect_u32s(r, count));
                                  HM_TRY(d.mask_chars, crs_read_string(r));
                                  HM_TRY(d.width, crs_read_i32(r));
                                  HM_TRY(d.height, crs_read_i32(r));
                                  HM_TRY(d.free_cell_angle, crs_read_i32(r));
                                  HM_TRY(d.placed_reference, crs_read_reference(r));
                                  return d;
                              });
}

namespace {

// Fixed-length reference runs carry no count of their own.
template <std::size_t N>
FormatResult<std::array<std::optional<std::string>, N>> read_fixed_references(CrsReader& r) {
    // The length comes from the template argument, and the loop below relies on a successful read
    // giving at least N entries. The strings are moved out, since the list is dropped afterwards.
    HM_TRY(auto list, crs_collect_references_i32(r, static_cast<std::int32_t>(N)));
    std::array<std::optional<std::string>, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = std::move(list[i]);
    return out;
}

}  // namespace

FormatResult<CreateFencedDescription> parse_create_fenced_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CreateFencedDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<CreateFencedDescription> {
                                  CreateFencedDescription d;
                                  HM_TRY(d.cell_mask, crs_read_u32(r));
                                  // Six references stand between the mask and the sizes with no
                                  // count before them, so the number here is part of the layout:
                                  // another value would shift every later field.
                                  HM_TRY(d.fence_parts, read_fixed_references<6>(r));
                                  HM_TRY(d.max_width, crs_read_i32(r));
                                  HM_TRY(d.max_height, crs_read_i32(r));
                                  HM_TRY(d.min_width, crs_read_i32(r));
                                  HM_TRY(d.min_height, crs_read_i32(r));
                                  HM_TRY(d.centred, crs_read_bool(r));
                                  HM_TRY(d.replaces, crs_read_reference(r));
                                  return d;
                              });
}

FormatResult<CreateBridgeDescription> parse_create_bridge_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CreateBridgeDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<CreateBridgeDescription> {
                                  CreateBridgeDescription d;
                                  HM_TRY(d.bank_cell_mask, crs_read_u32(r));
                                  HM_TRY(d.extra_bank_mask, crs_read_u32(r));
                                  HM_TRY(d.end_cell_mask, crs_read_u32(r));
                                  HM_TRY(d.span_cell_mask, crs_read_u32(r));
                                  HM_TRY(d.side_cell_mask, crs_read_u32(r));
                                  HM_TRY(d.half_width, crs_read_i32(r));
                                  // Five entries, which the results 0 to 4 of bridge_part_index
                                  // fit.
                                  HM_TRY(d.bridge_parts, read_fixed_references<5>(r));
                                  return d;
                              });
}

namespace {

// Walks the code points of UTF-8 text (what the string reader produces); a
// stray byte counts as one character of its own.
class CodePoints {
public:
    explicit CodePoints(std::string_view text) : text_(text) {}

    // Gives the next character and moves past it; at the end it returns false and leaves cp as it
    // was.
    bool next(char32_t& cp) {
        if (pos_ >= text_.size()) return false;
        const auto b0 = static_cast<unsigned char>(text_[pos_]);
        std::size_t len = 1;
        // The lead byte tells the length of the sequence. Continuation bytes (0x80 to 0xBF) keep
        // length 1 and so come out as characters of their own, as does a lead byte whose sequence
        // would run past the end.
        if (b0 >= 0xF0) len = 4;
        else if (b0 >= 0xE0) len = 3;
        else if (b0 >= 0xC0) len = 2;
        if (len == 1 || pos_ + len > text_.size()) {
            cp = b0;
            pos_ += 1;
            return true;
        }
        // Drops the length bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four. The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t v = b0 & (0x7Fu >> len);
        for (std::size_t i = 1; i < len; ++i) {
            const auto b = static_cast<unsigned char>(text_[pos_ + i]);
            // A broken sequence uses up only its lead byte, so C3 41 gives 0xC3 and then 0x41, and
            // the second character keeps its own cell.
            if ((b & 0xC0) != 0x80) {
                cp = b0;
                pos_ += 1;
                return true;
            }
            v = (v << 6) | (b & 0x3Fu);
        }
        cp = v;
        pos_ += len;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The character '2' selects masks[2] if the list has at least three entries, otherwise the default
// mask. The index does not stop at 9: ':' follows '9' and selects entry 10.
std::uint32_t mask_for_char(const CreatePlacedDescription& d, char32_t cp) {
    // Unsigned: a character below the digit zero wraps to a large index and
    // selects nothing, instead of reaching before the list.
    const std::uint32_t index = static_cast<std::uint32_t>(cp) - 0x30u;
    return index < d.masks.size() ? d.masks[index] : d.mask;
}

}  // namespace

// Walks the text from its start on each call, because code points differ in length; for a whole
// footprint placed_cell_masks does it in one pass. An index past the end of the text gives the
// default mask.
std::uint32_t placed_cell_mask(const CreatePlacedDescription& d, std::size_t cell_index) {
    CodePoints chars(d.mask_chars);
    char32_t cp = 0;
    for (std::size_t i = 0; chars.next(cp); ++i) {
        if (i == cell_index) return mask_for_char(d, cp);
    }
    return d.mask;
}

std::vector<std::uint32_t> placed_cell_masks(const CreatePlacedDescription& d, std::size_t cell_count) {
    std::vector<std::uint32_t> out;
    out.reserve(cell_count);
    CodePoints chars(d.mask_chars);
    char32_t cp = 0;
    while (out.size() < cell_count && chars.next(cp)) out.push_back(mask_for_char(d, cp));
    // Cells beyond the text get the default mask. With two entries in masks, the text "01" and
    // four cells give masks[0], masks[1], mask, mask. Surplus characters were never read.
    out.resize(cell_count, d.mask);
    return out;
}

FootprintSize placed_footprint_size(const CreatePlacedDescription& d, std::int32_t rotation_degrees) {
    // Only these exact angles swap the sides; -90 or 450 is not reduced first and counts as
    // unturned.
    if (rotation_degrees == 90 || rotation_degrees == 270) return {d.height, d.width};
    return {d.width, d.height};
}

RectangleExtents rectangle_extents(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    auto extent = [](std::int32_t a, std::int32_t b) {
        // Widened before subtracting, since the distance between two 32-bit values can exceed 32
        // bits. Both end cells count: 5 to 3 gives 2 + 1 = 3.
        const std::int64_t diff = static_cast<std::int64_t>(b) - a;
        return (diff < 0 ? -diff : diff) + 1;
    };
    return {extent(x0, x1), extent(y0, y1)};
}

bool fenced_size_accepted(const CreateFencedDescription& d, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1) {
    const RectangleExtents e = rectangle_extents(x0, y0, x1, y1);
    return d.min_width <= e.x && e.x <= d.max_width && d.min_height <= e.y && e.y <= d.max_height;
}

// A centre line plus half_width on either side: 2 gives 5. Widening comes before the doubling, so
// it cannot overflow.
std::int64_t bridge_width(const CreateBridgeDescription& d) { return 2 * static_cast<std::int64_t>(d.half_width) + 1; }

// The lengths 1, 2, 4 and 8 have parts of their own; every other length, including 0 and negative
// ones, gives part 0.
std::size_t bridge_part_index(std::int32_t piece_length) {
    switch (piece_length) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 8: return 4;
        default: return 0;
    }
}

}  // namespace hm::formats
