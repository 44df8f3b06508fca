// Fuzzes the saved-town container: the section table and its check value,
// the chunk streams of both sections, and the summary, whose parse of a
// written summary must give the summary back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hm/formats/save/container.hpp"
#include "hm/formats/save/summary.hpp"

using namespace hm::formats;
using hm::core::Bytes;

namespace {

void check_summary(Bytes section) {
    auto summary = save_parse_summary(section);
    if (!summary) return;
    auto written = save_write_summary(*summary);
    if (!written) std::abort();  // a summary that was read can always be written
    auto again = save_parse_summary(*written);
    if (!again || !(*again == *summary)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    (void)save_read_summary(bytes);
    if (auto full = save_read_full(bytes)) check_summary(full->summary);
    // The same bytes as a bare section.
    check_summary(bytes);
    (void)save_decode_section(bytes);
    return 0;
}
