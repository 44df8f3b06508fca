// Body readers of the element class blocks.
#include "hm/formats/ui_common/fields.hpp"
#include "hm/formats/ui_dialog/controls.hpp"

namespace hm::formats {

FormatResult<ElementCommon> read_element_common(CrsReader& r) {
    ElementCommon c;
    HM_TRY(const auto margins, crs_read_quad(r));
    c.margin_left = margins[0];
    c.margin_right = margins[1];
    c.margin_top = margins[2];
    c.margin_bottom = margins[3];
    HM_TRY(c.min_width, r.read_i32());
    HM_TRY(c.min_height, r.read_i32());
    HM_TRY(c.alignment, r.read_u32());
    HM_TRY(c.flags, r.read_u32());
    HM_TRY(c.colour, r.read_u32());
    HM_TRY(c.cursor, r.read_u32());
    HM_TRY(c.background, crs_read_reference(r));
    HM_TRY(c.tooltip_dialog, crs_read_reference(r));
    HM_TRY(c.string_table, crs_read_reference(r));
    HM_TRY(c.text_key, crs_read_string(r));
    return c;
}

FormatResult<std::vector<CrsReference>> read_group_body(CrsReader& r) { return crs_read_reference_list(r); }

FormatResult<std::int32_t> read_selection_body(CrsReader& r) { return r.read_i32(); }

FormatResult<CrsReference> read_check_body(CrsReader& r) { return crs_read_reference(r); }

FormatResult<RibbonDescription> read_ribbon_body(CrsReader& r) {
    RibbonDescription d;
    HM_TRY(d.vertical, crs_read_bool(r));
    HM_TRY(d.uniform, crs_read_bool(r));
    HM_TRY(d.spacing, r.read_i32());
    HM_TRY(d.children, crs_read_reference_list(r));
    return d;
}

FormatResult<BorderDescription> read_border_body(CrsReader& r) {
    BorderDescription d;
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.pieces, crs_read_string_set<9>(r));
    return d;
}

FormatResult<ImagePart> read_image_body(CrsReader& r) {
    ImagePart p;
    HM_TRY(p.sheet, crs_read_reference(r));
    HM_TRY(p.sprite, crs_read_string(r));
    HM_TRY(p.fixed_width, r.read_i32());
    HM_TRY(p.fixed_height, r.read_i32());
    return p;
}

FormatResult<AnimatedImageDescription> read_animation_body(CrsReader& r, ImagePart image) {
    AnimatedImageDescription d;
    d.image = std::move(image);
    HM_TRY(d.frames, crs_read_string_list(r));
    HM_TRY(d.frame_rate, r.read_i32());
    return d;
}

FormatResult<ButtonPart> read_button_body(CrsReader& r) {
    ButtonPart p;
    for (auto& face : p.faces) {
        HM_TRY(face, crs_read_reference(r));
    }
    HM_TRY(p.label, crs_read_reference(r));
    HM_TRY(p.label_colours, crs_read_words<4>(r));
    return p;
}

FormatResult<ComboDescription> read_combo_body(CrsReader& r, ButtonPart button) {
    ComboDescription d;
    d.button = std::move(button);
    HM_TRY(d.reference_1, crs_read_reference(r));
    HM_TRY(d.list_font_element, crs_read_reference(r));
    HM_TRY(d.item_table, crs_read_reference(r));
    return d;
}

FormatResult<TextPart> read_text_body(CrsReader& r) {
    TextPart p;
    HM_TRY(p.font, crs_read_reference(r));
    HM_TRY(p.string_table, crs_read_reference(r));
    HM_TRY(p.text_key, crs_read_string(r));
    HM_TRY(p.shadow, crs_read_bool(r));
    HM_TRY(p.wrap, crs_read_bool(r));
    HM_TRY(p.wrap_width, r.read_i32());
    HM_TRY(p.text_align, r.read_i32());
    HM_TRY(p.max_width, r.read_i32());
    return p;
}

FormatResult<LabelDescription> read_label_body(CrsReader& r, TextPart text) {
    LabelDescription d;
    d.text = std::move(text);
    HM_TRY(d.icon_sheet, crs_read_reference(r));
    HM_TRY(d.icon_sprite, crs_read_string(r));
    HM_TRY(d.label_align, r.read_u32());
    HM_TRY(d.icon_placement, r.read_i32());
    HM_TRY(const auto sizes, crs_read_quad(r));
    d.min_text_width = sizes[0];
    d.gap = sizes[1];
    d.icon_width = sizes[2];
    d.icon_height = sizes[3];
    return d;
}

FormatResult<ClipRegionDescription> read_clip_region_body(CrsReader& r) {
    ClipRegionDescription d;
    HM_TRY(d.fixed_width, r.read_i32());
    HM_TRY(d.fixed_height, r.read_i32());
    HM_TRY(d.content, crs_read_reference(r));
    return d;
}

FormatResult<ContainerDescription> read_container_body(CrsReader& r) {
    ContainerDescription d;
    HM_TRY(const auto size, crs_read_triple(r));
    d.fixed_width = size[0];
    d.fixed_height = size[1];
    d.bar_gap = size[2];
    HM_TRY(d.horizontal_bar, crs_read_reference(r));
    HM_TRY(d.vertical_bar, crs_read_reference(r));
    HM_TRY(d.content, crs_read_reference(r));
    HM_TRY(d.option_1, crs_read_bool(r));
    HM_TRY(d.option_2, crs_read_bool(r));
    return d;
}

FormatResult<EditDescription> read_edit_body(CrsReader& r) {
    EditDescription d;
    HM_TRY(d.font, crs_read_reference(r));
    HM_TRY(d.text, crs_read_string(r));
    HM_TRY(d.max_length, r.read_i32());
    HM_TRY(d.masked, crs_read_bool(r));
    HM_TRY(d.allowed_chars, crs_read_string(r));
    return d;
}

FormatResult<GraphDescription> read_graph_body(CrsReader& r) {
    GraphDescription d;
    HM_TRY(const auto size, crs_read_triple(r));
    d.fixed_width = size[0];
    d.fixed_height = size[1];
    d.tick_length = size[2];
    HM_TRY(d.value_4, r.read_u32());
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.sprite, crs_read_string(r));
    return d;
}

FormatResult<LayoutEntry> read_layout_entry(CrsReader& r) {
    LayoutEntry e;
    HM_TRY(e.element, crs_read_reference(r));
    HM_TRY(auto names, crs_read_string_set<3>(r));
    e.name = std::move(names[0]);
    e.horizontal_anchor = std::move(names[1]);
    e.vertical_anchor = std::move(names[2]);
    HM_TRY(e.horizontal_mode, r.read_u32());
    HM_TRY(e.vertical_mode, r.read_u32());
    HM_TRY(e.horizontal_offset, r.read_i32());
    HM_TRY(e.vertical_offset, r.read_i32());
    HM_TRY(e.option, crs_read_bool(r));
    return e;
}

FormatResult<LayoutDescription> read_layout_body(CrsReader& r) {
    LayoutDescription d;
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(d.items, crs_collect(r, n, read_layout_entry));
    return d;
}

FormatResult<ListDescription> read_list_body(CrsReader& r) {
    ListDescription d;
    HM_TRY(d.font_element, crs_read_reference(r));
    HM_TRY(d.reference_2, crs_read_reference(r));
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.highlight_sprite, crs_read_string(r));
    HM_TRY(d.value_1, r.read_u32());
    HM_TRY(d.value_2, r.read_u32());
    return d;
}

FormatResult<NumberEditDescription> read_number_edit_body(CrsReader& r) {
    NumberEditDescription d;
    HM_TRY(d.font, crs_read_reference(r));
    HM_TRY(const auto values, crs_read_quad(r));
    d.value = values[0];
    d.minimum = values[1];
    d.maximum = values[2];
    d.max_length = values[3];
    HM_TRY(d.allow_negative, crs_read_bool(r));
    return d;
}

FormatResult<NumberDescription> read_number_body(CrsReader& r) {
    NumberDescription d;
    HM_TRY(d.font, crs_read_reference(r));
    HM_TRY(d.value_1, r.read_u32());
    HM_TRY(d.value_2, r.read_u32());
    HM_TRY(d.value, r.read_f32());
    HM_TRY(d.flag, crs_read_bool(r));
    return d;
}

FormatResult<SliderDescription> read_slider_body(CrsReader& r) {
    SliderDescription d;
    HM_TRY(d.value_label, crs_read_reference(r));
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.sprites, crs_read_string_set<5>(r));
    HM_TRY(d.label_offset, r.read_i32());
    HM_TRY(d.margin, r.read_i32());
    HM_TRY(d.minimum, r.read_f32());
    HM_TRY(d.maximum, r.read_f32());
    HM_TRY(d.steps, r.read_i32());
    return d;
}

FormatResult<SpinnerDescription> read_spinner_body(CrsReader& r) {
    SpinnerDescription d;
    HM_TRY(d.edit, crs_read_reference(r));
    HM_TRY(d.up, crs_read_reference(r));
    HM_TRY(d.down, crs_read_reference(r));
    HM_TRY(d.value, r.read_i32());
    return d;
}

FormatResult<TabEntry> read_tab_entry(CrsReader& r) {
    TabEntry e;
    HM_TRY(e.button, crs_read_reference(r));
    HM_TRY(e.page, crs_read_reference(r));
    return e;
}

FormatResult<TabDescription> read_tab_body(CrsReader& r) {
    TabDescription d;
    HM_TRY(d.backdrop_1, crs_read_reference(r));
    HM_TRY(d.backdrop_2, crs_read_reference(r));
    HM_TRY(d.backdrop_3, crs_read_reference(r));
    HM_TRY(d.reference_4, crs_read_reference(r));
    HM_TRY(d.strings, crs_read_string_set<3>(r));
    HM_TRY(d.margin, r.read_i32());
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(d.entries, crs_collect(r, n, read_tab_entry));
    return d;
}

FormatResult<ProgressDescription> read_progress_body(CrsReader& r) {
    ProgressDescription d;
    HM_TRY(d.value_1, r.read_u32());
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.sprites, crs_read_string_set<6>(r));
    HM_TRY(d.fill, crs_read_reference(r));
    return d;
}

FormatResult<ScrollDescription> read_scroll_body(CrsReader& r) {
    ScrollDescription d;
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.sprites, crs_read_string_set<9>(r));
    HM_TRY(d.vertical, crs_read_bool(r));
    HM_TRY(d.margin, r.read_i32());
    HM_TRY(d.thumb_colour, r.read_u32());
    HM_TRY(d.value_4, r.read_u32());
    return d;
}

FormatResult<TableCellTemplate> read_table_cell(CrsReader& r) {
    TableCellTemplate c;
    HM_TRY(c.column, r.read_i32());
    HM_TRY(c.row, r.read_i32());
    HM_TRY(c.element, crs_read_reference(r));
    return c;
}

FormatResult<TableDescription> read_table_body(CrsReader& r) {
    TableDescription d;
    HM_TRY(const auto size, crs_read_triple(r));
    d.columns = size[0];
    d.rows = size[1];
    d.spacing = size[2];
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(d.cells, crs_collect(r, n, read_table_cell));
    return d;
}

FormatResult<DocumentTextDescription> read_document_text_body(CrsReader& r) {
    DocumentTextDescription d;
    HM_TRY(d.string_table, crs_read_reference(r));
    HM_TRY(d.text_key, crs_read_string(r));
    HM_TRY(d.sprite_sheet, crs_read_reference(r));
    HM_TRY(d.bullet_sprites, crs_read_string_list(r));
    HM_TRY(d.underline_sprite, crs_read_string(r));
    HM_TRY(d.link_colour, r.read_u32());
    HM_TRY(d.hover_link_colour, r.read_u32());
    HM_TRY(d.pressed_link_colour, r.read_u32());
    HM_TRY(d.indent, r.read_i32());
    HM_TRY(d.width, r.read_i32());
    HM_TRY(d.fonts, crs_read_reference_list(r));
    HM_TRY(d.sheets, crs_read_reference_list(r));
    HM_TRY(const std::uint32_t colours, crs_read_count(r));
    HM_TRY(d.colours, crs_collect_u32s(r, colours));
    HM_TRY(d.capture_list, crs_read_reference(r));
    return d;
}

}  // namespace hm::formats
