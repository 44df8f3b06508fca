// Readers of the interface descriptions of windows, toolbar entries and
// toolbar descriptions, and status icons.
#include "hm/formats/ui_assets/status_icon.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

FormatResult<UIDescriptionSlot> read_slot(CrsReader& r) {
    UIDescriptionSlot s;
    HM_TRY(s.controller, r.read_u32());
    HM_TRY(s.element, crs_read_reference(r));
    HM_TRY(s.parameter, crs_read_reference(r));
    HM_TRY(s.tab_label, crs_read_reference(r));
    HM_TRY(s.slot, crs_read_string(r));
    return s;
}

}  // namespace

FormatResult<UIDescription> read_ui_description_body(CrsReader& r) {
    UIDescription d;
    HM_TRY(d.dialog, crs_read_reference(r));
    HM_TRY(d.default_page, r.read_i32());
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(d.slots, crs_collect(r, n, read_slot));
    HM_TRY(d.state_size, r.read_i32());
    return d;
}

FormatResult<Loaded<UIDescription>> read_ui_description_file(Bytes bytes) {
    return crs_read_unversioned_file(bytes, "UIDescription", read_ui_description_body);
}

FormatResult<UIDescription> parse_u_i_description(Bytes bytes) {
    return crs_drop_dependencies(read_ui_description_file(bytes));
}

FormatResult<Toolbar> read_toolbar_body(CrsReader& r) {
    Toolbar t;
    HM_TRY(t.string_table, crs_read_reference(r));
    HM_TRY(t.sheet, crs_read_reference(r));
    HM_TRY(t.text, crs_read_string(r));
    HM_TRY(t.sprite, crs_read_string(r));
    HM_TRY(t.action, r.read_u32());
    HM_TRY(t.parent, crs_read_reference(r));
    HM_TRY(t.entity_template, crs_read_reference(r));
    HM_TRY(t.key_action, r.read_u32());
    HM_TRY(t.shown, crs_read_bool(r));
    HM_TRY(t.auto_key, crs_read_bool(r));
    HM_TRY(t.camera, r.read_u32());
    HM_TRY(t.order, r.read_i32());
    return t;
}

FormatResult<ToolbarDescription> read_toolbar_description_body(CrsReader& r) {
    ToolbarDescription d;
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.sprite, crs_read_string(r));
    HM_TRY(d.string_table, crs_read_reference(r));
    HM_TRY(d.title, crs_read_string(r));
    HM_TRY(d.text_2, crs_read_string(r));
    HM_TRY(d.tooltip, crs_read_string(r));
    HM_TRY(d.names, crs_read_string_list(r));
    HM_TRY(d.value_1, r.read_u32());
    HM_TRY(d.limit, r.read_i32());
    return d;
}

FormatResult<Loaded<Toolbar>> read_toolbar_file(Bytes bytes) {
    return crs_read_unversioned_file(bytes, "Toolbar", read_toolbar_body);
}

FormatResult<Loaded<ToolbarDescription>> read_toolbar_description_file(Bytes bytes) {
    return crs_read_unversioned_file(bytes, "ToolbarDescription", read_toolbar_description_body);
}

FormatResult<Toolbar> parse_toolbar(Bytes bytes) { return crs_drop_dependencies(read_toolbar_file(bytes)); }

FormatResult<ToolbarDescription> parse_toolbar_description(Bytes bytes) {
    return crs_drop_dependencies(read_toolbar_description_file(bytes));
}

FormatResult<StatusIconDescription> read_status_icon_body(CrsReader& r) {
    StatusIconDescription d;
    HM_TRY(d.sheet, crs_read_reference(r));
    HM_TRY(d.size, r.read_f32());
    HM_TRY(d.fixed_screen_size, crs_read_bool(r));
    return d;
}

FormatResult<Loaded<StatusIconDescription>> read_status_icon_file(Bytes bytes) {
    return crs_read_unversioned_file(bytes, "StatusIconDescription", read_status_icon_body);
}

FormatResult<StatusIconDescription> parse_status_icon_description(Bytes bytes) {
    return crs_drop_dependencies(read_status_icon_file(bytes));
}

}  // namespace hm::formats
