// Fuzzes the block-tree reader of the game-state section. A state that reads
// and writes must read back, and its second writing must equal its first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"

using namespace hm::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = save_parse_block_tree(Bytes(data, size));
    if (!state) return 0;
    auto written = save_write_state(*state);
    if (!written) return 0;  // the writer refuses some readable states (old maps, ...)
    auto again = save_parse_block_tree(*written);
    if (!again) std::abort();
    auto rewritten = save_write_state(*again);
    if (!rewritten || *rewritten != *written) std::abort();
    return 0;
}
