// Writers of fonts, sprite sheets, cursors, window and toolbar descriptions,
// status icons and page resources.
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// The order and width of these calls are the stored layout, so fields may not be swapped or
// retyped. The three texts come from extras because they are passed separately from the font.
void write_font_body(CrsBuilder& b, const Font& f, const FontExtras& extras) {
    b.str(f.name).i32(f.line_height).str(extras.text_1).u32(f.value_2).u32(f.value_3);
    b.str(extras.text_2).str(extras.text_3);
    b.ref(f.reference_1).ref(f.glyph_sheet).ref(f.reference_3);
    b.list(f.char_map, [](CrsBuilder& x, std::int32_t v) { x.i32(v); });
    // Four signed values per glyph, in the order before, after, width, offset.
    b.list(f.glyphs, [](CrsBuilder& x, const FontGlyph& g) { x.i32(g.before).i32(g.after).i32(g.width).i32(g.offset); });
    b.i32(f.descent).i32(f.metric_2).i32(f.metric_3);
}

// The caller picks the root version, but it only goes to make_resource(); the body is written the
// same way for each version.
std::vector<std::uint8_t> make_font(const Font& f, std::uint32_t root_version, const FontExtras& extras) {
    return make_resource("Font", root_version, [&](CrsBuilder& b) { write_font_body(b, f, extras); });
}

// Each sprite is written in place inside the list, and the material reference follows the last
// one, so it sits at no fixed offset.
void write_sprite_sheet_body(CrsBuilder& b, const SpriteSheet& s) {
    b.str(s.text_1).str(s.text_2).u32(s.width).u32(s.height).boolean(s.flag);
    b.list(s.sprites, [](CrsBuilder& x, const Sprite& p) {
        // Width and height are signed here, while those of the whole sheet are unsigned.
        x.str(p.name).str(p.text_2).u32(p.value_1).u32(p.value_2).i32(p.width).i32(p.height).u32(p.value_5);
        x.f32(p.left).f32(p.top).f32(p.right).f32(p.bottom);
    });
    b.ref(s.material);
}

std::vector<std::uint8_t> make_sprite_sheet(const SpriteSheet& s, std::uint32_t root_version) {
    return make_resource("SpriteSheet", root_version, [&](CrsBuilder& b) { write_sprite_sheet_body(b, s); });
}

void write_cursor_body(CrsBuilder& b, const Cursor& c) { b.ref(c.sheet).i32(c.hot_x).i32(c.hot_y); }

std::vector<std::uint8_t> make_cursor(const Cursor& c, std::uint32_t root_version) {
    return make_resource("Cursor", root_version, [&](CrsBuilder& b) { write_cursor_body(b, c); });
}

// Slots keep the order of the vector. Each writes its element, parameter and tab label in turn,
// even when one of them is unset, as in the trading post's icons slot.
void write_ui_description_body(CrsBuilder& b, const UIDescription& d) {
    b.ref(d.dialog).i32(d.default_page);
    b.list(d.slots, [](CrsBuilder& x, const UIDescriptionSlot& s) {
        x.u32(s.controller).ref(s.element).ref(s.parameter).ref(s.tab_label).str(s.slot);
    });
    b.i32(d.state_size);
}

std::vector<std::uint8_t> make_ui_description(const UIDescription& d) {
    return make_resource("UIDescription", 0, [&](CrsBuilder& b) { write_ui_description_body(b, d); });
}

void write_toolbar_body(CrsBuilder& b, const Toolbar& t) {
    b.ref(t.string_table).ref(t.sheet).str(t.text).str(t.sprite).u32(t.action).ref(t.parent).ref(t.entity_template);
    b.u32(t.key_action).boolean(t.shown).boolean(t.auto_key).u32(t.camera).i32(t.order);
}

std::vector<std::uint8_t> make_toolbar(const Toolbar& t) {
    return make_resource("Toolbar", 0, [&](CrsBuilder& b) { write_toolbar_body(b, t); });
}

// Differs from write_toolbar_body() in more than length: the sheet comes before the string table
// here and after it there, so the two can't share code.
void write_toolbar_description_body(CrsBuilder& b, const ToolbarDescription& d) {
    b.ref(d.sheet).str(d.sprite).ref(d.string_table).str(d.title).str(d.text_2).str(d.tooltip);
    b.strings(d.names).u32(d.value_1).i32(d.limit);
}

std::vector<std::uint8_t> make_toolbar_description(const ToolbarDescription& d) {
    return make_resource("ToolbarDescription", 0, [&](CrsBuilder& b) { write_toolbar_description_body(b, d); });
}

void write_status_icon_body(CrsBuilder& b, const StatusIconDescription& d) {
    b.ref(d.sheet).f32(d.size).boolean(d.fixed_screen_size);
}

std::vector<std::uint8_t> make_status_icon_description(const StatusIconDescription& d) {
    return make_resource("StatusIconDescription", 0, [&](CrsBuilder& b) { write_status_icon_body(b, d); });
}

// For pages known by a numeric type id instead of a name. The given body is wrapped in a single
// block of version 0, so it must not open that block itself.
std::vector<std::uint8_t> make_page_resource(std::uint32_t type_id, const std::function<void(CrsBuilder&)>& body,
                                             const ResourceOptions& options) {
    return make_resource_with_type_id(type_id, [&](CrsBuilder& b) { b.block(0, body); }, options);
}

// Writes the record's fields and then extra_bytes filler bytes, for records that are longer than
// the known fields. With 0 nothing is added.
void write_select_body(CrsBuilder& b, const SelectRecord& s, std::size_t extra_bytes) {
    b.ref(s.icon_image).str(s.icon_frame).ref(s.text_table).str(s.text_key).u32(s.category);
    // The parentheses select the count and value constructor: 3 gives EE EE EE.
    b.bytes(std::vector<std::uint8_t>(extra_bytes, 0xEE));
}

}  // namespace hm::datagen
