// MaterialInstance: a base material with named texture slots and parameters.
#pragma once

#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct MaterialInstance {
    CrsReference material;  // the base material; its path gives the class
    // Slots by exact key ("diffuse", "snow", ...), each naming an ImageBuffer
    // or none; find_named_reference looks one up.
    std::vector<NamedReference> textures;
    std::vector<NamedWords> parameters;
    bool operator==(const MaterialInstance&) const = default;
};

FormatResult<MaterialInstance> read_material_instance_body(CrsReader& r);
FormatResult<MaterialInstance> crs_read_material_instance_block(CrsReader& r);

FormatResult<MaterialInstance> parse_material_instance(Bytes bytes);

}  // namespace hm::formats
