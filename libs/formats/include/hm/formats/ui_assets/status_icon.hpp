// How the status icons above an entity are drawn: their sheet and size.
#pragma once

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct StatusIconDescription {
    CrsReference sheet;
    float size = 0;  // world units, or normalised screen units when fixed_screen_size
    bool fixed_screen_size = false;
    bool operator==(const StatusIconDescription&) const = default;
};

FormatResult<StatusIconDescription> read_status_icon_body(CrsReader& r);
// Whole file; "expected StatusIconDescription, found {:#010x}".
FormatResult<Loaded<StatusIconDescription>> read_status_icon_file(Bytes bytes);
FormatResult<StatusIconDescription> parse_status_icon_description(Bytes bytes);

}  // namespace hm::formats
