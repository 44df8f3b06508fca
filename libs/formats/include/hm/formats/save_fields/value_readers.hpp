// Two primitive readers of the saved-town field kinds that the compiled-resource
// reader has no form for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

// u32 unit count n, then n UTF-16LE units; the text ends at the first zero
// unit (the rest is consumed); unpaired surrogates become U+FFFD. Does not
// touch the reader's wide-string flag.
FormatResult<std::string> crs_read_wide_string(CrsReader& r);

// count little-endian 4-byte words; Truncated (wanted 4) at the first word
// that does not fit. The caller reinterprets them (U32s or F32s).
FormatResult<std::vector<std::uint32_t>> crs_collect_u32s_i32(CrsReader& r, std::uint64_t count);

}  // namespace hm::formats
