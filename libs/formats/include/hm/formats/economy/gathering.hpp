// Workplaces that gather from the land and water around them: hunter
// ("{}:hunt"), fishing dock ("{}:fishing"), forester ("{}:forester"),
// herbalist ("{}:herbalist") and quarry ("{}:quarry").
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

// Also the layout of CropFieldDescription.
struct HuntDescription {
    float hunt_interval = 0;              // months
    std::uint32_t material_category = 0;  // used as i32; 0 in a version-0 block
    bool operator==(const HuntDescription&) const = default;
};

struct FishingDescription {
    std::optional<std::string> catch_template;
    std::uint32_t water_cell_mask = 0;  // cell-type mask of fishing water
    std::uint32_t material_category = 0;
    bool operator==(const FishingDescription&) const = default;
};

struct ForesterDescription {
    std::optional<std::string> plant_template;
    std::uint32_t material_category = 0;
    bool operator==(const ForesterDescription&) const = default;
};

struct HerbalistDescription {
    std::vector<std::optional<std::string>> gather_templates;
    std::uint32_t material_category = 0;
    bool operator==(const HerbalistDescription&) const = default;
};

struct QuarryDescription {
    float quarry_value_a = 0;
    float quarry_value_b = 0;
    std::optional<std::string> quarry_template;
    bool operator==(const QuarryDescription&) const = default;
};

FormatResult<HuntDescription> parse_hunt_description(Bytes bytes);
FormatResult<FishingDescription> parse_fishing_description(Bytes bytes);
FormatResult<ForesterDescription> parse_forester_description(Bytes bytes);
FormatResult<HerbalistDescription> parse_herbalist_description(Bytes bytes);
FormatResult<QuarryDescription> parse_quarry_description(Bytes bytes);

// The work timer that the hunters must reach before they go after an animal.
std::int64_t hunt_interval_micros(const HuntDescription& d);

// A dock's fishing factor: among the cells at offsets dx, dy in -r..r-1 with
// dx^2 + dy^2 <= r^2 around its centre cell that lie inside the map, twice the
// share whose type passes water_cell_mask. A radius of 0 or below, or a centre
// off the map, gives no coverage (0) rather than dividing by zero.
// cell_type(x, y) gives the type byte of a cell inside the map.
template <class CellType>
float fishing_factor(std::int32_t radius, std::uint32_t water_cell_mask, std::int32_t centre_x, std::int32_t centre_y,
                     std::int32_t map_width, std::int32_t map_height, CellType&& cell_type) {
    if (radius <= 0 || centre_x < 0 || centre_y < 0 || centre_x >= map_width || centre_y >= map_height) return 0.0f;
    const std::int64_t r = radius;
    // Only offsets that stay on the map can count; the range is cut to it.
    const std::int64_t dx_lo = std::max<std::int64_t>(-r, -static_cast<std::int64_t>(centre_x));
    const std::int64_t dx_hi = std::min<std::int64_t>(r - 1, static_cast<std::int64_t>(map_width) - 1 - centre_x);
    const std::int64_t dy_lo = std::max<std::int64_t>(-r, -static_cast<std::int64_t>(centre_y));
    const std::int64_t dy_hi = std::min<std::int64_t>(r - 1, static_cast<std::int64_t>(map_height) - 1 - centre_y);
    std::int64_t cells = 0;
    std::int64_t water = 0;
    for (std::int64_t dy = dy_lo; dy <= dy_hi; ++dy) {
        for (std::int64_t dx = dx_lo; dx <= dx_hi; ++dx) {
            if (dx * dx + dy * dy > r * r) continue;
            ++cells;
            const std::uint8_t type = cell_type(static_cast<std::int32_t>(centre_x + dx),
                                                static_cast<std::int32_t>(centre_y + dy));
            if (cell_type_passes(water_cell_mask, type)) ++water;
        }
    }
    if (cells == 0) return 0.0f;
    const float ratio = static_cast<float>(water) / static_cast<float>(cells);
    return 2.0f * ratio;
}

}  // namespace hm::formats
