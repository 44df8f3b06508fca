// Reader of bitmap font resources.
#include "hm/formats/ui_assets/font.hpp"

#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {

std::optional<std::uint32_t> font_glyph_index(const Font& font, char32_t code_point) {
    if (code_point >= font.char_map.size()) return std::nullopt;
    const std::int32_t glyph = font.char_map[code_point];
    if (glyph < 0 || glyph == 0xFFFF || static_cast<std::uint64_t>(glyph) >= font.glyphs.size()) return std::nullopt;
    return static_cast<std::uint32_t>(glyph);
}

FormatResult<Font> read_font_body(CrsReader& r, std::uint32_t version) {
    if (version < 2) return core::unsupported_error("Font block version < 2");
    Font f;
    HM_TRY(f.name, crs_read_string(r));
    HM_TRY(f.line_height, r.read_i32());
    HM_CHECK(crs_read_string(r));
    HM_TRY(f.value_2, r.read_u32());
    HM_TRY(f.value_3, r.read_u32());
    HM_CHECK(crs_read_string(r));
    HM_CHECK(crs_read_string(r));
    HM_TRY(f.reference_1, crs_read_reference(r));
    HM_TRY(f.glyph_sheet, crs_read_reference(r));
    HM_TRY(f.reference_3, crs_read_reference(r));
    HM_TRY(const std::uint32_t map_count, crs_read_count(r));
    HM_TRY(f.char_map, crs_collect(r, map_count, [](CrsReader& c) { return c.read_i32(); }));
    HM_TRY(const std::uint32_t glyph_count, crs_read_count(r));
    HM_TRY(f.glyphs, crs_collect(r, glyph_count, [](CrsReader& c) -> FormatResult<FontGlyph> {
               HM_TRY(const auto q, crs_read_quad(c));
               return FontGlyph{q[0], q[1], q[2], q[3]};
           }));
    HM_TRY(const auto metrics, crs_read_triple(r));
    f.descent = metrics[0];
    f.metric_2 = metrics[1];
    f.metric_3 = metrics[2];
    return f;
}

FormatResult<Font> read_font_root(std::string_view type_name, CrsReader& r, const ResourceHeader& header) {
    return crs_read_typed_root_block(type_name, header, r, read_font_body);
}

FormatResult<Loaded<Font>> read_font_file(Bytes bytes, std::string_view type_name) {
    return crs_read_resource_file(
        bytes, [&](CrsReader& r, const ResourceHeader& h) { return read_font_root(type_name, r, h); });
}

FormatResult<Font> parse_font(Bytes bytes, std::string_view type_name) {
    return crs_drop_dependencies(read_font_file(bytes, type_name));
}

}  // namespace hm::formats
