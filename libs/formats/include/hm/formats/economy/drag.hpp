// Tools that act on a dragged line or rectangle of cells: a dragged entity
// ("{}:createdrag"), a road ("{}:createroad") and removal ("{}:createremoval").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct CreateDragDescription {
    std::uint32_t cell_mask = 0;
    std::int32_t max_width = 0;
    std::int32_t max_height = 0;
    std::int32_t min_width = 0;
    std::int32_t min_height = 0;
    bool allow_occupied = false;
    std::optional<std::string> replaces;
    bool operator==(const CreateDragDescription&) const = default;
};

struct CreateRoadDescription {
    std::uint8_t road_kind = 0;  // raw byte, carried into every PlanRoad
    std::optional<std::string> material;
    bool operator==(const CreateRoadDescription&) const = default;
};

struct CreateRemovalDescription {
    bool mark_resources = false;
    std::vector<std::string> resource_filter;  // absent entries are empty names
    std::optional<std::string> marker;
    bool clear_roads = false;
    bool demolish = false;
    bool cancel = false;
    bool cancel_jobs = false;
    bool operator==(const CreateRemovalDescription&) const = default;
};

FormatResult<CreateDragDescription> parse_create_drag_description(Bytes bytes);
FormatResult<CreateRoadDescription> parse_create_road_description(Bytes bytes);
FormatResult<CreateRemovalDescription> parse_create_removal_description(Bytes bytes);

enum class DragSize : std::uint8_t { Accepted, TooSmall, TooLarge };

// The size test of a dragged rectangle between two corner cells: too small is
// tested before too large; comparisons are signed.
DragSize drag_size_check(const CreateDragDescription& d, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                         std::int32_t y1);

// The created entity is turned 90 degrees when its y extent is at least its x extent.
bool drag_turned(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// Whether a natural resource of the template at template_path may be marked:
// every one with an empty filter; else one whose path equals a filter name,
// with '/' and '\' equal and letters folded. An empty name matches nothing.
bool removal_filter_accepts(const CreateRemovalDescription& d, std::string_view template_path);

}  // namespace hm::formats
