// LZF decoding and the block-table stream reader.
#include <algorithm>
#include <cstring>

#include "hm/core/numeric.hpp"
#include "hm/formats/lzf/lzf.hpp"

namespace hm::formats {
namespace {

// One input byte decodes to at most this many bytes: a 3-byte back-reference
// (control, length extension, offset) copies at most 7 + 255 + 2 = 264 bytes.
constexpr std::uint64_t kMaxExpansion = 88;
// The longest single operation, so a block may pass its window by this much
// before the window check after the operation stops it.
constexpr std::size_t kMaxOperation = 264;

}  // namespace

FormatResult<void> lzf_decompress(Bytes input, std::vector<std::uint8_t>& output, std::size_t window) {
    const std::size_t start = output.size();
    const std::size_t n = input.size();
    const std::uint8_t* in = input.data();
    std::size_t len = start;  // logical end of the output; output.size() may run ahead
    std::size_t i = 0;

    auto fail = [&](const char* message) {
        output.resize(start);
        return core::format_error("{}", message);
    };
    // Grows the output geometrically, but never beyond what the rest of the
    // input or the window can still produce, so a hostile block cannot make
    // a large allocation.
    auto make_room = [&](std::size_t count) {
        const std::size_t want = len + count;
        if (want <= output.size()) return;
        std::size_t target = len + std::max<std::size_t>({count, len - start, 4096});
        target = std::min(target, len + core::saturating_mul<std::size_t>(n - i, kMaxExpansion));
        target = std::min(target, core::saturating_add(core::saturating_add(start, window), kMaxOperation));
        output.resize(std::max(target, want));
    };

    while (i < n) {
        const unsigned t = in[i];
        if (t >= 32) {
            std::size_t length = t >> 5;
            std::size_t at = i + 1;
            if (length == 7) {
                if (i + 1 >= n) return fail("LZF truncated length");
                length += in[i + 1];
                at = i + 2;
            }
            if (at >= n) return fail("LZF truncated offset");
            const std::size_t r = ((t & 31u) << 8) | in[at];
            if (r >= len - start) return fail("LZF back-reference before block start");
            const std::size_t count = length + 2;
            make_room(count);
            std::uint8_t* dst = output.data() + len;
            const std::uint8_t* src = dst - r - 1;
            if (r == 0) {
                std::memset(dst, *src, count);
            } else if (r + 1 >= count) {
                std::memcpy(dst, src, count);
            } else {
                // The copy reads bytes that it has just written.
                for (std::size_t k = 0; k < count; ++k) dst[k] = src[k];
            }
            len += count;
            i = at + 1;
        } else {
            const std::size_t count = t + 1;
            if (i + t + 2 > n) return fail("LZF literal run past end of input");
            make_room(count);
            std::memcpy(output.data() + len, in + i + 1, count);
            len += count;
            i += t + 2;
        }
        if (len - start > window) return fail("LZF block exceeds its window");
    }
    output.resize(len);
    return {};
}

FormatResult<std::vector<std::uint8_t>> read_block_stream(Bytes stream) {
    core::ByteReader r(stream);
    HM_TRY(const std::uint32_t count, r.read_u32());
    const std::uint64_t table_end = 4 + 8 * static_cast<std::uint64_t>(count);
    if (table_end > stream.size()) return core::format_error("block table exceeds stream");

    struct Block {
        std::uint32_t offset;
        std::uint16_t stored;
        std::uint16_t raw;
    };
    auto block_at = [&](std::uint32_t b) {
        const std::uint8_t* p = stream.data() + 4 + 8 * static_cast<std::size_t>(b);
        return Block{core::load_u32le(p), core::load_u16le(p + 4), core::load_u16le(p + 6)};
    };

    std::uint64_t expected = table_end;
    // The raw sizes are only a claim of the table: a compressed block cannot
    // decode to more than its window or a bounded multiple of its stored bytes,
    // so the reservation never exceeds what the stream can really produce.
    std::uint64_t reserve = 0;
    for (std::uint32_t b = 0; b < count; ++b) {
        const Block k = block_at(b);
        expected += k.stored != 0 ? k.stored : k.raw;
        reserve += k.stored != 0 ? std::min<std::uint64_t>({k.raw, k.stored * kMaxExpansion, kLzfWindow}) : k.raw;
    }
    if (expected != stream.size()) {
        return core::format_error("stream size mismatch: table says {}, have {}", expected, stream.size());
    }

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(reserve));
    for (std::uint32_t b = 0; b < count; ++b) {
        const Block k = block_at(b);
        if (k.stored != 0) {
            if (static_cast<std::uint64_t>(k.offset) + k.stored > stream.size()) {
                return core::truncated_error(k.offset, k.stored);
            }
            const std::size_t before = out.size();
            HM_CHECK(lzf_decompress(stream.subspan(k.offset, k.stored), out, kLzfWindow));
            // A block that decodes to another length than its row says would
            // shift everything after it; the stream is damaged.
            if (const std::size_t produced = out.size() - before; produced != k.raw) {
                return core::format_error("block {} at {:#x} decodes to {} bytes, table says {}", b, k.offset,
                                          produced, k.raw);
            }
        } else {
            if (static_cast<std::uint64_t>(k.offset) + k.raw > stream.size()) {
                return core::truncated_error(k.offset, k.raw);
            }
            out.insert(out.end(), stream.begin() + k.offset, stream.begin() + k.offset + k.raw);
        }
    }
    return out;
}

}  // namespace hm::formats
