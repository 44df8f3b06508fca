// Field readers shared by the interface, tutorial and sound resources.
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {

FormatResult<std::array<std::int32_t, 4>> crs_read_quad(CrsReader& r) {
    std::array<std::int32_t, 4> out{};
    for (auto& v : out) {
        HM_TRY(v, r.read_i32());
    }
    return out;
}

FormatResult<std::array<std::int32_t, 3>> crs_read_triple(CrsReader& r) {
    std::array<std::int32_t, 3> out{};
    for (auto& v : out) {
        HM_TRY(v, r.read_i32());
    }
    return out;
}

FormatResult<std::vector<std::uint16_t>> crs_read_u16_run(CrsReader& r, std::uint32_t n) {
    // The run is tested whole before anything is allocated for it.
    HM_TRY(const Bytes run, r.read_bytes(std::uint64_t{n} * 2));
    std::vector<std::uint16_t> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = core::load_u16le(run.data() + std::size_t{i} * 2);
    return out;
}

FormatResult<std::vector<std::string>> crs_read_string_list(CrsReader& r) {
    HM_TRY(const std::uint32_t count, crs_read_count(r));
    return crs_collect_strings(r, count);
}

}  // namespace hm::formats
