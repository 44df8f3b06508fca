// Fuzzes WMA decoding: the stream's format and its packets from the input.
// Checks that the output holds whole sample frames within the stated cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hm/wma/wma.hpp"

using namespace hm::wma;

namespace {
std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
}  // namespace

// Input: sample rate (u32), average bytes per second (u32), block align (u16),
// options (u16), channels (u8: 1 + bit 0), then the packets. Rates are cut to
// 1..50000 so that most inputs reach the decoder; the checks are tested apart.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The decoder warns about every stream it caps or that yields nothing.
    static const bool quiet = [] { return setenv("SPDLOG_LEVEL", "off", 1) == 0; }();
    (void)quiet;
    if (size < 13) return 0;
    WmaFormat f;
    f.sample_rate = le32(data) % 50000 + 1;
    f.avg_bytes_per_sec = le32(data + 4) % 100000;
    f.block_align = le16(data + 8);
    f.flags = le16(data + 10);
    f.channels = static_cast<std::uint16_t>(1 + (data[12] & 1));
    const std::span<const std::uint8_t> packets(data + 13, size - 13);
    const auto out = decode_wma(f, packets);
    if (out) {
        if (out->size() % f.channels != 0) std::abort();
        if (out->size() > wma_output_cap(f, packets.size())) std::abort();
        if (packets.empty() != out->empty()) std::abort();
    }
    return 0;
}
