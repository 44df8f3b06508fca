// Readers of the small page resources of the in-game windows.
#include "hm/formats/ui_assets/pages.hpp"

#include <algorithm>

namespace hm::formats {
namespace {

FormatResult<SelectRecord> read_select_fields(CrsReader& r, bool with_category) {
    SelectRecord s;
    HM_TRY(s.icon_image, crs_read_reference(r));
    HM_TRY(s.icon_frame, crs_read_string(r));
    HM_TRY(s.text_table, crs_read_reference(r));
    HM_TRY(s.text_key, crs_read_string(r));
    if (with_category) {
        HM_TRY(s.category, r.read_u32());
    }
    // Whatever follows the fields belongs to other readers of the object.
    r.position = r.limit;
    return s;
}

// Header fields, then one root block around body(reader), no type check.
template <class Body>
auto read_with_header(CrsReader& r, Body&& body) {
    return crs_read_resource(
        r, [&](CrsReader& c) { return crs_read_block(c, [&](CrsReader& b, std::uint32_t) { return body(b); }); });
}

}  // namespace

FormatResult<WithHeader<SelectRecord>> read_town_hall_resource(Bytes bytes) {
    return crs_read_file(bytes, [](CrsReader& r) {
        return read_with_header(r, [](CrsReader& b) { return read_select_fields(b, false); });
    });
}

FormatResult<SelectRecord> read_select_resource_entry(CrsReader& r) {
    return crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_select_fields(b, true); });
}

FormatResult<WithHeader<ToolbarLinkRecord>> crs_read_reference_resource(CrsReader& r) {
    return read_with_header(r, [](CrsReader& b) -> FormatResult<ToolbarLinkRecord> {
        HM_TRY(CrsReference owner, crs_read_reference(b));
        return ToolbarLinkRecord{std::move(owner)};
    });
}

FormatResult<WithHeader<StateToggleRecord>> read_building_page_resource(CrsReader& r) {
    return read_with_header(r, [](CrsReader& b) -> FormatResult<StateToggleRecord> {
        StateToggleRecord s;
        HM_TRY(s.state_variant, b.read_u32());
        HM_TRY(s.state_id, b.read_u32());
        return s;
    });
}

FormatResult<WithHeader<IconsFlagRecord>> read_flag_resource(CrsReader& r) {
    return read_with_header(r, [](CrsReader& b) -> FormatResult<IconsFlagRecord> {
        HM_TRY(const bool always, crs_read_bool(b));
        return IconsFlagRecord{always};
    });
}

FormatResult<WithHeader<LimitSlotRecord>> read_count_resource(CrsReader& r) {
    return read_with_header(r, [](CrsReader& b) -> FormatResult<LimitSlotRecord> {
        HM_TRY(const std::int32_t index, b.read_i32());
        return LimitSlotRecord{index};
    });
}

std::optional<bool> read_flag_file(Bytes bytes) {
    auto got = crs_read_file(bytes, read_flag_resource);
    if (!got) return std::nullopt;
    return got->record.icons_always;
}

std::int32_t limit_slot_index(const LimitSlotRecord& record) {
    return std::clamp(record.limit_index, 0, kLimitSlotCount - 1);
}

}  // namespace hm::formats
