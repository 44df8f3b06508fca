// The count word of the block-tree writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "hm/formats/save_tree/writer.hpp"

namespace hm::formats::save_tree_detail {

// Counts are read back as signed: a longer list cannot be written. `what`
// names the list in the error.
inline FormatResult<void> put_count(CrsWriter& w, std::size_t n, std::string_view what) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return core::format_error("{} holds {} entries, more than a count can say", what, n);
    }
    crs_writer_put_u32(w, static_cast<std::uint32_t>(n));
    return {};
}

}  // namespace hm::formats::save_tree_detail
