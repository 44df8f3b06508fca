/*
 * Turns the bytes of three placement tool resources into plain descriptions, and answers questions
 * about a drag between two cells. Each parser hands its type name and a lambda to
 * crs_parse_resource, and the lambda reads the fields in their stored order, so the order of the
 * reads is the layout. The drag helpers measure the rectangle with rectangle_extents, shared with
 * the fenced placement, and the removal filter compares resource paths.
 */
#include "hm/formats/economy/drag.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/formats/economy/placed.hpp"

namespace hm::formats {

FormatResult<CreateDragDescription> parse_create_drag_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CreateDragDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<CreateDragDescription> {
                                  CreateDragDescription d;
                                  HM_TRY(d.cell_mask, crs_read_u32(r));
                                  // Both maxima are stored before both minima. The four words have
                                  // the same type, so a changed order would still parse and only
                                  // show up as wrong answers from drag_size_check.
                                  HM_TRY(d.max_width, crs_read_i32(r));
                                  HM_TRY(d.max_height, crs_read_i32(r));
                                  HM_TRY(d.min_width, crs_read_i32(r));
                                  HM_TRY(d.min_height, crs_read_i32(r));
                                  HM_TRY(d.allow_occupied, crs_read_bool(r));
                                  HM_TRY(d.replaces, crs_read_reference(r));
                                  return d;
                              });
}

FormatResult<CreateRoadDescription> parse_create_road_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CreateRoadDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<CreateRoadDescription> {
                                  CreateRoadDescription d;
                                  // The byte's value, not a flag.
                                  HM_TRY(d.road_kind, crs_read_u8(r));
                                  HM_TRY(d.material, crs_read_reference(r));
                                  return d;
                              });
}

FormatResult<CreateRemovalDescription> parse_create_removal_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CreateRemovalDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<CreateRemovalDescription> {
                                  CreateRemovalDescription d;
                                  HM_TRY(d.mark_resources, crs_read_bool(r));
                                  // The count sits directly before the list it measures and is
                                  // kept only to read that list.
                                  HM_TRY(const std::uint32_t count, crs_read_count(r));
                                  HM_TRY(d.resource_filter, crs_collect_optional_references(r, count));
                                  HM_TRY(d.marker, crs_read_reference(r));
                                  HM_TRY(d.clear_roads, crs_read_bool(r));
                                  HM_TRY(d.demolish, crs_read_bool(r));
                                  HM_TRY(d.cancel, crs_read_bool(r));
                                  HM_TRY(d.cancel_jobs, crs_read_bool(r));
                                  return d;
                              });
}

// The limits themselves are accepted, and the corners may come in either order. The lower limits
// are tested first, so a drag that fails both ways is TooSmall: with limits 2 to 5 on both axes,
// (0,0) to (0,8) spans 1 by 9 cells and gives TooSmall.
DragSize drag_size_check(const CreateDragDescription& d, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                         std::int32_t y1) {
    const RectangleExtents e = rectangle_extents(x0, y0, x1, y1);
    if (e.x < d.min_width || e.y < d.min_height) return DragSize::TooSmall;
    if (e.x > d.max_width || e.y > d.max_height) return DragSize::TooLarge;
    return DragSize::Accepted;
}

bool drag_turned(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const RectangleExtents e = rectangle_extents(x0, y0, x1, y1);
    // A tie counts as turned, so a single cell (1 by 1) gives true, while (0,0) to (3,1) spans 4
    // by 2 and gives false.
    return e.y >= e.x;
}

bool removal_filter_accepts(const CreateRemovalDescription& d, std::string_view template_path) {
    // No entries means no restriction.
    if (d.resource_filter.empty()) return true;
    for (const std::string& name : d.resource_filter) {
        // Empty names never match, so a list that holds nothing but empty names refuses every
        // path, unlike an empty list.
        if (!name.empty() && same_resource_path(name, template_path)) return true;
    }
    return false;
}

}  // namespace hm::formats
