// The ground of a structure: its walkable floor ("{}:floor") and the point
// sets at which it lowers and raises the terrain ("{}:terraform").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct FloorDescription {
    std::optional<std::string> floor_mesh;
    bool active_on_placement = false;
    bool operator==(const FloorDescription&) const = default;
};

struct TerraformDescription {
    std::optional<std::string> lower_points;
    std::uint32_t lower_cell_mask = 0;  // cell-type mask
    std::optional<std::string> raise_points;
    std::uint32_t raise_cell_mask = 0;
    bool operator==(const TerraformDescription&) const = default;
};

FormatResult<FloorDescription> parse_floor_description(Bytes bytes);
FormatResult<TerraformDescription> parse_terraform_description(Bytes bytes);

}  // namespace hm::formats
