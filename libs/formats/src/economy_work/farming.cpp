/*
 * Reads the crop field, orchard, pasture and livestock resource bodies, and computes work times,
 * tree positions and animal yields. The parsers pass the root block's version on to
 * read_versioned_word, which decides whether the last field is in the bytes at all. For orchards,
 * orchard_grid comes first and its result feeds orchard_tree_cell. Time conversions go through the
 * shared month and second helpers, so timers are whole microseconds.
 */
#include "hm/formats/economy/farming.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/economy/common.hpp"
#include "versioned_word.hpp"

namespace hm::formats {

FormatResult<CropFieldDescription> parse_crop_field_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CropFieldDescription",
                              [](CrsReader& r, std::uint32_t version) -> FormatResult<CropFieldDescription> {
                                  CropFieldDescription d;
                                  HM_TRY(d.work_time_scale, crs_read_f32(r));
                                  HM_TRY(d.material_category, detail::read_versioned_word(r, version, 0));
                                  return d;
                              });
}

FormatResult<OrchardDescription> parse_orchard_description(Bytes bytes) {
    return crs_parse_resource(bytes, "OrchardDescription",
                              [](CrsReader& r, std::uint32_t version) -> FormatResult<OrchardDescription> {
                                  OrchardDescription d;
                                  // Stored unsigned, but orchard_grid treats both spacings as
                                  // signed and raises anything below 1 to 1.
                                  HM_TRY(d.tree_spacing_x, crs_read_u32(r));
                                  HM_TRY(d.tree_spacing_y, crs_read_u32(r));
                                  HM_TRY(d.work_time_scale, crs_read_f32(r));
                                  HM_TRY(d.material_category, detail::read_versioned_word(r, version, 0));
                                  return d;
                              });
}

FormatResult<PastureDescription> parse_pasture_description(Bytes bytes) {
    return crs_parse_resource(bytes, "PastureDescription",
                              [](CrsReader& r, std::uint32_t version) -> FormatResult<PastureDescription> {
                                  PastureDescription d;
                                  // The default is 5 here, while the other three parsers use 0.
                                  // With version 0 this parser reads nothing from the body.
                                  HM_TRY(d.material_category, detail::read_versioned_word(r, version, 5));
                                  return d;
                              });
}

FormatResult<LivestockDescription> parse_livestock_description(Bytes bytes) {
    return crs_parse_resource(bytes, "LivestockDescription",
                              [](CrsReader& r, std::uint32_t version) -> FormatResult<LivestockDescription> {
                                  LivestockDescription d;
                                  HM_TRY(d.animal_template, crs_read_reference(r));
                                  HM_TRY(d.yield_interval, crs_read_f32(r));
                                  HM_TRY(d.material_category, detail::read_versioned_word(r, version, 0));
                                  return d;
                              });
}

std::int64_t work_time_micros(float work_time_scale, float months) {
    const float seconds = months * kSecondsPerMonth;
    // The scale is applied to the seconds in float, before the change to whole microseconds;
    // scaling afterwards could round differently.
    return seconds_to_micros(seconds * work_time_scale);
}

OrchardGrid orchard_grid(const OrchardDescription* d, std::int32_t width, std::int32_t height) {
    OrchardGrid g;
    // Without a description the grid keeps the spacings it was created with.
    if (d != nullptr) {
        const auto sx = static_cast<std::int32_t>(d->tree_spacing_x);
        const auto sy = static_cast<std::int32_t>(d->tree_spacing_y);
        // A spacing of at least 1 keeps ceil_div from dividing by zero.
        g.spacing_x = sx < 1 ? 1 : sx;
        g.spacing_y = sy < 1 ? 1 : sy;
    }
    auto ceil_div = [](std::int32_t n, std::int32_t s) -> std::int64_t {
        if (n <= 0) return 0;
        return (static_cast<std::int64_t>(n) + s - 1) / s;
    };
    // Rounds up, so a last partial step still gets a tree: width 7 with spacing 3 gives (7 + 3 -
    // 1) / 3 = 3 columns, at offsets 0, 3 and 6. A width of 0 or less gives no columns.
    g.columns = ceil_div(width, g.spacing_x);
    g.rows = ceil_div(height, g.spacing_y);
    return g;
}

TreeCell orchard_tree_cell(const OrchardGrid& g, std::int32_t x, std::int32_t y, std::int64_t tree) {
    // An empty grid has no column to divide by, so the origin is returned.
    if (g.columns <= 0) return {x, y};
    // Trees are numbered row by row. With 3 columns and spacings 3 and 2, tree 4 is in row 1,
    // column 1, at x + 3, y + 2.
    const std::int64_t row = tree / g.columns;
    const std::int64_t column = tree % g.columns;
    return {x + column * g.spacing_x, y + row * g.spacing_y};
}

LivestockYield livestock_yield(float yield_interval, std::int64_t timer) {
    const std::int64_t interval = months_to_micros(yield_interval);
    // The same result as taking interval off while it is below the timer, in
    // one step: a tiny interval or a huge saved timer cannot stall the pass.
    if (interval <= 0 || timer <= interval) return {0, timer};
    // The timer must pass the interval, not just reach it, hence the - 1. With an interval of 10,
    // a timer of 30 gives 2 units and leaves 10, while 31 gives 3 and leaves 1. What remains is
    // between 1 and the interval.
    const std::int64_t units = (timer - 1) / interval;
    return {units, timer - units * interval};
}

}  // namespace hm::formats
