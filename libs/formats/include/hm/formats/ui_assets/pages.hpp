// Small resources that pages of the in-game windows take values from: the
// icon and text of a template, a toolbar link, a state toggle, a status-icon
// flag and a limit slot. None checks the resource's type id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {

// The root block of a template's "select" object; what follows its fields in
// the block is skipped.
struct SelectRecord {
    CrsReference icon_image;
    std::string icon_frame;
    CrsReference text_table;
    std::string text_key;
    std::uint32_t category = 0;  // not read by the town hall's reader
    bool operator==(const SelectRecord&) const = default;
};

struct ToolbarLinkRecord {
    CrsReference toolbar_owner;  // a resource whose "toolbar" object is a ToolbarDescription
    bool operator==(const ToolbarLinkRecord&) const = default;
};

struct StateToggleRecord {
    std::uint32_t state_variant = 0;
    std::uint32_t state_id = 0;
    bool operator==(const StateToggleRecord&) const = default;
};

struct IconsFlagRecord {
    bool icons_always = false;
    bool operator==(const IconsFlagRecord&) const = default;
};

struct LimitSlotRecord {
    std::int32_t limit_index = 0;  // as stored; see limit_slot_index
    bool operator==(const LimitSlotRecord&) const = default;
};

inline constexpr std::int32_t kLimitSlotCount = 21;

// The whole file with the four-field select body (no category).
FormatResult<WithHeader<SelectRecord>> read_town_hall_resource(Bytes bytes);
// At the root block: the five-field select body.
FormatResult<SelectRecord> read_select_resource_entry(CrsReader& r);

// From the resource header: header fields, then the one root block, which the
// record must fill exactly.
FormatResult<WithHeader<ToolbarLinkRecord>> crs_read_reference_resource(CrsReader& r);
FormatResult<WithHeader<StateToggleRecord>> read_building_page_resource(CrsReader& r);
FormatResult<WithHeader<IconsFlagRecord>> read_flag_resource(CrsReader& r);
FormatResult<WithHeader<LimitSlotRecord>> read_count_resource(CrsReader& r);

// The flag of a whole file, or none on any error.
std::optional<bool> read_flag_file(Bytes bytes);

// The limit index clamped to the town's limits, 0..20, as a signed number.
std::int32_t limit_slot_index(const LimitSlotRecord& record);

}  // namespace hm::formats
