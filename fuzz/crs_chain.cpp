// Fuzzes the resource parse chain: the header, a generic body that walks
// nested blocks with every primitive, and the string-table reader.
#include <cstddef>
#include <cstdint>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

using namespace hm::formats;

namespace {

// Reads whatever the bytes describe: the first byte of each step picks the read.
FormatResult<int> walk(CrsReader& r, std::uint32_t version, int depth) {
    int steps = 0;
    while (!r.at_end() && steps < 64) {
        HM_TRY(const std::uint8_t op, crs_read_u8(r));
        switch ((op ^ version) % 8) {
            case 0: HM_CHECK(crs_read_u32(r)); break;
            case 1: HM_CHECK(crs_read_string(r)); break;
            case 2: HM_CHECK(crs_read_reference(r)); break;
            case 3: HM_CHECK(crs_read_reference_list(r)); break;
            case 4: HM_CHECK(crs_read_vec3(r)); break;
            case 5:
                if (depth < 8) {
                    HM_CHECK(crs_read_block(r, [&](CrsReader& c, std::uint32_t v) { return walk(c, v, depth + 1); }));
                }
                break;
            case 6: HM_CHECK(crs_skip_block(r)); break;
            case 7: {
                HM_TRY(const std::uint32_t n, crs_read_count(r));
                HM_CHECK(crs_collect_named_references(r, n));
                break;
            }
        }
        ++steps;
    }
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    (void)crs_load_dependencies(bytes);
    (void)crs_parse_named_list(bytes, "StringTable");
    (void)crs_read_resource_file(bytes, [](CrsReader& r, const ResourceHeader&) {
        return crs_read_block(r, [](CrsReader& c, std::uint32_t v) { return walk(c, v, 0); });
    });
    return 0;
}
