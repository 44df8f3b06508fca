// Bitmap fonts of the dialogs: the glyph of each code point, the pen metrics
// of each glyph, the line height and baseline, and the glyph sprite sheet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct FontGlyph {
    std::int32_t before = 0;  // added to the pen before the glyph
    std::int32_t after = 0;   // held back until the next glyph or the line's end
    std::int32_t width = 0;   // pen advance from the glyph's left edge
    std::int32_t offset = 0;  // glyph bottom above the baseline
    bool operator==(const FontGlyph&) const = default;
};

struct Font {
    std::string name;
    std::int32_t line_height = 0;
    std::uint32_t value_2 = 0;
    std::uint32_t value_3 = 0;
    CrsReference reference_1;
    CrsReference glyph_sheet;  // glyph n is sprite n of this sheet
    CrsReference reference_3;
    std::vector<std::int32_t> char_map;  // by code point from 0; values as stored
    std::vector<FontGlyph> glyphs;
    std::int32_t descent = 0;  // baseline = line_height - descent
    std::int32_t metric_2 = 0;
    std::int32_t metric_3 = 0;
    bool operator==(const Font&) const = default;
};

// The glyph of a code point: none past the map, for 0xFFFF, negative values
// and values at or above the glyph count.
std::optional<std::uint32_t> font_glyph_index(const Font& font, char32_t code_point);

// The root block's body; versions below 2 are "Font block version < 2"
// (Unsupported).
FormatResult<Font> read_font_body(CrsReader& r, std::uint32_t version);
// The typed root reader: the header's type id must be that of type_name
// ("expected {}, found type id {:#010x}"), then the root block, whose version
// goes to read_font_body.
FormatResult<Font> read_font_root(std::string_view type_name, CrsReader& r, const ResourceHeader& header);

// Whole file; type_name is what the header's type id must match ("Font").
FormatResult<Loaded<Font>> read_font_file(Bytes bytes, std::string_view type_name);
FormatResult<Font> parse_font(Bytes bytes, std::string_view type_name);

}  // namespace hm::formats
