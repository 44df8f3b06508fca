// The later field of the versioned workplace bodies: present only when the
// root block's version is not 0, otherwise the field's default.
#pragma once

#include "hm/formats/crs/reader.hpp"

namespace hm::formats::detail {

inline FormatResult<std::uint32_t> read_versioned_word(CrsReader& r, std::uint32_t version, std::uint32_t fallback) {
    if (version == 0) return fallback;
    return crs_read_u32(r);
}

}  // namespace hm::formats::detail
