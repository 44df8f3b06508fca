// Workplaces that work their own footprint: crop fields ("{}:cropfield"),
// orchards ("{}:orchard") and pastures ("{}:pasture"), and the livestock of a
// pasture animal's template ("{}:livestock").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct CropFieldDescription {
    float work_time_scale = 0;
    std::uint32_t material_category = 0;  // used as i32; 0 in a version-0 block
    bool operator==(const CropFieldDescription&) const = default;
};

struct OrchardDescription {
    std::uint32_t tree_spacing_x = 0;  // used as i32; below 1 counts as 1
    std::uint32_t tree_spacing_y = 0;
    float work_time_scale = 0;
    std::uint32_t material_category = 0;
    bool operator==(const OrchardDescription&) const = default;
};

struct PastureDescription {
    std::uint32_t material_category = 5;  // 5, not 0, in a version-0 block
    bool operator==(const PastureDescription&) const = default;
};

struct LivestockDescription {
    std::optional<std::string> animal_template;
    float yield_interval = 0;  // months per unit
    std::uint32_t material_category = 0;
    bool operator==(const LivestockDescription&) const = default;
};

FormatResult<CropFieldDescription> parse_crop_field_description(Bytes bytes);
FormatResult<OrchardDescription> parse_orchard_description(Bytes bytes);
FormatResult<PastureDescription> parse_pasture_description(Bytes bytes);
FormatResult<LivestockDescription> parse_livestock_description(Bytes bytes);

// Time of one work action on a cell or tree: work_time_scale x (months x 300 s),
// in single precision, then in microseconds.
std::int64_t work_time_micros(float work_time_scale, float months);

// The trees of an orchard on a footprint at (x, y) of width x height cells:
// ceil(width / sx) columns and ceil(height / sy) rows, listed row by row.
struct OrchardGrid {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::int32_t spacing_x = 1;
    std::int32_t spacing_y = 1;
    bool operator==(const OrchardGrid&) const = default;
};
struct TreeCell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const TreeCell&) const = default;
};

// Spacings of the description (an orchard without one uses 1 and 1).
OrchardGrid orchard_grid(const OrchardDescription* d, std::int32_t width, std::int32_t height);
constexpr std::int64_t orchard_tree_count(const OrchardGrid& g) { return g.columns * g.rows; }
// The cell of tree i (row i / columns, column i % columns).
TreeCell orchard_tree_cell(const OrchardGrid& g, std::int32_t x, std::int32_t y, std::int64_t tree);

// One herd pass of a pasture animal's yield timer, after the frame's time has
// been added: with i = yield_interval months in microseconds, every whole i
// that the timer exceeds is one unit for the pasture; the timer keeps what is
// left (a timer of exactly i keeps it). An interval of 0 or less yields nothing.
struct LivestockYield {
    std::int64_t units = 0;
    std::int64_t timer = 0;
    bool operator==(const LivestockYield&) const = default;
};
LivestockYield livestock_yield(float yield_interval, std::int64_t timer);

}  // namespace hm::formats
