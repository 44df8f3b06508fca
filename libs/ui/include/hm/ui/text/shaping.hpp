// Text shaping with the bitmap fonts of the packages: glyphs chosen from the
// font's character map (with its fallbacks), placed with the font's spacing,
// broken at line feeds and, on request, at spaces, and aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/ui/resources/resources.hpp"

namespace hm::ui {

inline constexpr std::string_view kTextLogTarget = "hollenmark_ui::text";

struct PlacedGlyph {
    std::size_t glyph = 0;  // glyph number: font metrics and sprite of the glyph sheet
    std::int32_t x = 0;     // sprite's left edge, from the layout's left
    std::int32_t y = 0;     // sprite's top edge, from the layout's top
    bool operator==(const PlacedGlyph&) const = default;
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    std::vector<char32_t> missing;  // characters without a glyph of their own, first appearance order
    std::int32_t width = 0;         // widest line
    std::int32_t height = 0;        // line height × lines
    bool operator==(const TextLayout&) const = default;
};

struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    std::int32_t width = 0;  // final pen plus the last glyph's space after
};

// Alignment: 1 centred, 2 right, anything else left. Wrapping is in force only
// when wrap is set and wrap_width is above 0. font must be an index that
// load_font gave.
TextLayout shape_text(const UiResources& res, std::size_t font, std::string_view text, bool wrap,
                      std::int32_t wrap_width, std::int32_t align);
// One line without line feeds, its glyphs' y shifted by top.
ShapedLine shape_line(const UiResources& res, std::size_t font, std::string_view line, std::int32_t top);
// The width that shape_line gives, without placing glyphs.
std::int32_t line_width(const UiResources& res, std::size_t font, std::string_view line);

// Whether the font's character map gives c a glyph of its own (fallbacks
// aside).
bool font_maps(const UiResources& res, std::size_t font, char32_t c);

// For a line that must fit max_width: none when the text (its widest line)
// fits as it is; else the byte length of the longest prefix, cut before a
// character, that still fits with "..." after it, or 0 when none does.
std::optional<std::size_t> ellipsis_cut(const UiResources& res, std::size_t font, std::string_view text,
                                        std::int32_t max_width);

// ---- UTF-8 helpers ----

// The code point at pos, advancing pos; a byte that starts no valid sequence
// gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);
std::vector<char32_t> code_points(std::string_view text);
// Bytes that are not continuation bytes (0x80..0xBF).
std::size_t utf8_char_count(std::string_view text);
// The byte length of the first n characters (counted as utf8_char_count does).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n);
// The text without its last character.
std::string_view utf8_drop_last(std::string_view text);

}  // namespace hm::ui
