// Reader of dialog resources.
#include "hm/formats/ui_dialog/dialog.hpp"

#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

// Decodes dialog resources from bytes into a Dialog. A call to parse_dialog goes through
// read_dialog_file, load_dialog_resource and read_dialog_root down to read_dialog_body, and then
// drops the dependencies that the Loaded form carries. Fields are read strictly in stored order,
// so moving one read shifts the meaning of those after it, and the first failed read ends the
// parse with its error.
FormatResult<ReferenceEntry> read_reference_entry(CrsReader& r) {
    ReferenceEntry e;
    HM_TRY(e.replacement, crs_read_reference(r));
    HM_TRY(e.name, crs_read_string(r));
    return e;
}

FormatResult<ControllerHostEntry> read_host_entry(CrsReader& r) {
    ControllerHostEntry e;
    HM_TRY(e.controller, r.read_u32());
    HM_TRY(e.element, crs_read_reference(r));
    HM_TRY(e.parameter, crs_read_reference(r));
    HM_TRY(e.host, crs_read_string(r));
    return e;
}

}  // namespace

FormatResult<Dialog> read_dialog_body(CrsReader& r) {
    Dialog d;
    HM_TRY(d.value_1, r.read_u32());
    HM_TRY(d.root, crs_read_reference(r));
    HM_TRY(d.backdrop_sheet, crs_read_reference(r));
    HM_TRY(d.backdrop_sprite, crs_read_string(r));
    HM_TRY(d.value_2, r.read_u32());
    // Each entry list is preceded by its own count, which must be read immediately before the
    // entries it sizes.
    HM_TRY(const std::uint32_t references, crs_read_count(r));
    HM_TRY(d.references, crs_collect(r, references, read_reference_entry));
    HM_TRY(d.reference_list_1, crs_read_reference_list(r));
    HM_TRY(const std::uint32_t hosts, crs_read_count(r));
    HM_TRY(d.hosts, crs_collect(r, hosts, read_host_entry));
    HM_TRY(d.names, crs_read_reference_list(r));
    HM_TRY(d.value_3, r.read_u32());
    return d;
}

FormatResult<Dialog> read_dialog_root(std::string_view type_name, CrsReader& r, const ResourceHeader& header) {
    // The caller's type_name goes on to the typed root reader, while the block version is ignored
    // because the body has a single layout.
    return crs_read_typed_root_block(type_name, header, r,
                                     [](CrsReader& b, std::uint32_t) { return read_dialog_body(b); });
}

FormatResult<Loaded<Dialog>> load_dialog_resource(std::string_view type_name, CrsReader& r) {
    return crs_load_resource(r, [&](CrsReader& c, const ResourceHeader& h) { return read_dialog_root(type_name, c, h); });
}

FormatResult<Loaded<Dialog>> read_dialog_file(Bytes bytes, std::string_view type_name) {
    return crs_read_file(bytes, [&](CrsReader& r) { return load_dialog_resource(type_name, r); });
}

FormatResult<Dialog> parse_dialog(Bytes bytes, std::string_view type_name) {
    return crs_drop_dependencies(read_dialog_file(bytes, type_name));
}

}  // namespace hm::formats
