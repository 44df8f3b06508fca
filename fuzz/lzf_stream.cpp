// Fuzzes the block-table stream reader and the LZF decoder, and checks that
// the compressor's output of the same bytes decodes back to them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/formats/lzf/lzf.hpp"

using namespace hm::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    (void)read_block_stream(bytes);

    std::vector<std::uint8_t> out{1, 2, 3};
    if (!lzf_decompress(bytes, out, kLzfWindow)) HM_ASSERT(out.size() == 3, "a failed decode leaves the output as it was");

    const auto packed = lzf_compress(bytes);
    std::vector<std::uint8_t> back;
    HM_ASSERT(lzf_decompress(packed, back, SIZE_MAX).has_value(), "compressed bytes decode");
    HM_ASSERT(back.size() == size && std::equal(back.begin(), back.end(), bytes.begin()), "compression round-trips");
    return 0;
}
