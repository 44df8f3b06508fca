/*
 * Reads the floor and the terraform resource bodies into plain descriptions. Both parsers run a
 * lambda through crs_parse_resource that takes the fields strictly in stored order.
 */
#include "hm/formats/economy/floor.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"

namespace hm::formats {

FormatResult<FloorDescription> parse_floor_description(Bytes bytes) {
    return crs_parse_resource(bytes, "FloorDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<FloorDescription> {
        FloorDescription d;
        HM_TRY(d.floor_mesh, crs_read_reference(r));
        HM_TRY(d.active_on_placement, crs_read_bool(r));
        return d;
    });
}

FormatResult<TerraformDescription> parse_terraform_description(Bytes bytes) {
    return crs_parse_resource(bytes, "TerraformDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<TerraformDescription> {
                                  // Each reference is stored right before its own mask.
                                  TerraformDescription d;
                                  // The lower pair comes before the raise pair. Both pairs have
                                  // the same types, so exchanging them would still parse but would
                                  // swap the data for lowering and raising.
                                  HM_TRY(d.lower_points, crs_read_reference(r));
                                  HM_TRY(d.lower_cell_mask, crs_read_u32(r));
                                  HM_TRY(d.raise_points, crs_read_reference(r));
                                  HM_TRY(d.raise_cell_mask, crs_read_u32(r));
                                  return d;
                              });
}

}  // namespace hm::formats
