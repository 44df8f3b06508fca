// The wide-string and word-run readers of the saved-town field kinds.
#include "hm/formats/save_fields/value_readers.hpp"

#include "hm/core/text.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

FormatResult<std::string> crs_read_wide_string(CrsReader& r) {
    HM_TRY(const std::uint32_t count, r.read_u32());
    // 2 × count in 64 bits, tested against the bytes left before anything is copied.
    HM_TRY(const Bytes bytes, r.read_bytes(2 * static_cast<std::uint64_t>(count)));
    std::vector<std::uint16_t> units;
    units.reserve(count);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint16_t u = core::load_u16le(bytes.data() + i);
        if (u == 0) break;
        units.push_back(u);
    }
    return core::utf16_to_string_lossy(units);
}

FormatResult<std::vector<std::uint32_t>> crs_collect_u32s_i32(CrsReader& r, std::uint64_t count) {
    return crs_collect(r, count, [](CrsReader& c) { return c.read_u32(); });
}

}  // namespace hm::formats
