// Readers of sprite sheets and cursors.
#include "hm/formats/ui_assets/sprite_sheet.hpp"

#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

FormatResult<Sprite> read_sprite(CrsReader& r) {
    Sprite s;
    HM_TRY(s.name, crs_read_string(r));
    HM_TRY(s.text_2, crs_read_string(r));
    HM_TRY(s.value_1, r.read_u32());
    HM_TRY(s.value_2, r.read_u32());
    HM_TRY(s.width, r.read_i32());
    HM_TRY(s.height, r.read_i32());
    HM_TRY(s.value_5, r.read_u32());
    HM_TRY(s.left, r.read_f32());
    HM_TRY(s.top, r.read_f32());
    HM_TRY(s.right, r.read_f32());
    HM_TRY(s.bottom, r.read_f32());
    return s;
}

}  // namespace

const Sprite* find_sprite(const SpriteSheet& sheet, std::string_view name) {
    for (const auto& s : sheet.sprites) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

FormatResult<SpriteSheet> read_sprite_sheet_body(CrsReader& r) {
    SpriteSheet s;
    HM_TRY(s.text_1, crs_read_string(r));
    HM_TRY(s.text_2, crs_read_string(r));
    HM_TRY(s.width, r.read_u32());
    HM_TRY(s.height, r.read_u32());
    HM_TRY(s.flag, crs_read_bool(r));
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(s.sprites, crs_collect(r, n, read_sprite));
    HM_TRY(s.material, crs_read_reference(r));
    return s;
}

FormatResult<Cursor> read_cursor_body(CrsReader& r) {
    Cursor c;
    HM_TRY(c.sheet, crs_read_reference(r));
    HM_TRY(c.hot_x, r.read_i32());
    HM_TRY(c.hot_y, r.read_i32());
    return c;
}

FormatResult<Loaded<SpriteSheet>> read_sprite_sheet_file(Bytes bytes, std::string_view type_name) {
    return crs_read_resource_file(bytes, [&](CrsReader& r, const ResourceHeader& h) {
        return crs_read_typed_root_block(type_name, h, r,
                                         [](CrsReader& b, std::uint32_t) { return read_sprite_sheet_body(b); });
    });
}

FormatResult<Loaded<Cursor>> read_cursor_file(Bytes bytes, std::string_view type_name) {
    return crs_read_resource_file(bytes, [&](CrsReader& r, const ResourceHeader& h) {
        return crs_read_typed_root_block(type_name, h, r,
                                         [](CrsReader& b, std::uint32_t) { return read_cursor_body(b); });
    });
}

FormatResult<SpriteSheet> parse_sprite_sheet(Bytes bytes) {
    return crs_drop_dependencies(read_sprite_sheet_file(bytes, "SpriteSheet"));
}

FormatResult<Cursor> parse_cursor(Bytes bytes) { return crs_drop_dependencies(read_cursor_file(bytes, "Cursor")); }

}  // namespace hm::formats
