// How an entity or utility window is built: its dialog, the slots that get
// elements, controllers and parameters, its first page and its state size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct UIDescriptionSlot {
    std::uint32_t controller = 0;  // 0 for none
    CrsReference element;
    CrsReference parameter;
    CrsReference tab_label;  // for a tabs slot: the tab's button, element its page
    std::string slot;        // object name of the slot node
    bool operator==(const UIDescriptionSlot&) const = default;
};

struct UIDescription {
    CrsReference dialog;
    std::int32_t default_page = 0;  // negative counts as 0
    std::vector<UIDescriptionSlot> slots;
    std::int32_t state_size = 0;    // 0 or less: no window state
    bool operator==(const UIDescription&) const = default;
};

FormatResult<UIDescription> read_ui_description_body(CrsReader& r);
// Whole file; the type check reads "expected UIDescription, found {:#010x}".
FormatResult<Loaded<UIDescription>> read_ui_description_file(Bytes bytes);
FormatResult<UIDescription> parse_u_i_description(Bytes bytes);

}  // namespace hm::formats
