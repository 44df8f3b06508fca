// Reader of MaterialInstance.
#include "hm/formats/world/material.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {

FormatResult<MaterialInstance> read_material_instance_body(CrsReader& r) {
    MaterialInstance m;
    HM_TRY(m.material, crs_read_reference(r));
    HM_TRY(const std::uint32_t slots, crs_read_count(r));
    // Named references for the textures come first, then named words for the parameters. Each list
    // has its own count directly in front of it, so the second count can only be read once the
    // first list is consumed.
    HM_TRY(m.textures, crs_collect_named_references(r, slots));
    HM_TRY(const std::uint32_t parameters, crs_read_count(r));
    HM_TRY(m.parameters, crs_collect_named_words(r, parameters));
    return m;
}

FormatResult<MaterialInstance> crs_read_material_instance_block(CrsReader& r) {
    return crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_material_instance_body(b); });
}

FormatResult<MaterialInstance> parse_material_instance(Bytes bytes) {
    return crs_parse_resource_typed(bytes, [](CrsReader& r, const ResourceHeader& header) {
        // The type name is matched with the header through crs_expect_type, and the block reader
        // then unwraps the body.
        return crs_expect_type(
            "MaterialInstance", [](CrsReader& b, const ResourceHeader&) { return crs_read_material_instance_block(b); },
            r, header);
    });
}

}  // namespace hm::formats
