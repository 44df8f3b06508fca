// The system's own LZF compressor. Its output is fixed step by step (hash,
// single candidate, tie-breaks), because saved towns consist of it; it is not
// liblzf's compressor, though liblzf decodes what it writes.
#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/formats/lzf/lzf.hpp"

namespace hm::formats {
namespace {

constexpr std::size_t kHashSize = 16384;
constexpr std::size_t kMaxDistance = 8192;
constexpr std::size_t kMaxMatch = 264;

inline std::uint32_t hash3(const std::uint8_t* p) {
    const std::uint32_t v = (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    return (v * 2654435761u) >> 18;
}

// Pos holds a position + 1, 0 meaning empty; 32 bits suffice below 4 GiB.
// Writes through a pointer into out, which the caller sized for the worst
// case: literal runs add one control byte per 32 bytes, and every
// back-reference is shorter than what it replaces by at least the control byte
// of the run after it.
template <class Pos>
std::size_t compress_into(const std::uint8_t* in, std::size_t n, std::uint8_t* out, Pos* table) {
    std::uint8_t* o = out;
    std::uint8_t* run = nullptr;  // the open literal run's control byte
    std::size_t p = 0;
    while (p < n) {
        if (p + 2 < n) {
            const std::uint32_t h = hash3(in + p);
            const Pos q1 = table[h];
            table[h] = static_cast<Pos>(p + 1);
            if (q1 != 0) {
                const std::size_t q = static_cast<std::size_t>(q1) - 1;
                if (p - q <= kMaxDistance && in[q] == in[p] && in[q + 1] == in[p + 1] && in[q + 2] == in[p + 2]) {
                    const std::size_t m = std::min(n - p, kMaxMatch);
                    std::size_t length = 3;
                    while (length < m && in[q + length] == in[p + length]) ++length;
                    const std::size_t off = p - q - 1;
                    if (length - 2 < 7) {
                        *o++ = static_cast<std::uint8_t>(((length - 2) << 5) | (off >> 8));
                    } else {
                        *o++ = static_cast<std::uint8_t>(0xE0 | (off >> 8));
                        *o++ = static_cast<std::uint8_t>(length - 9);
                    }
                    *o++ = static_cast<std::uint8_t>(off & 255);
                    const std::size_t end = std::min(p + length, n - 2);
                    for (std::size_t j = p + 1; j < end; ++j) table[hash3(in + j)] = static_cast<Pos>(j + 1);
                    p += length;
                    run = nullptr;
                    continue;
                }
            }
        }
        if (run != nullptr && *run < 31) {
            ++*run;
        } else {
            run = o;
            *o++ = 0;
        }
        *o++ = in[p];
        ++p;
    }
    return static_cast<std::size_t>(o - out);
}

// The hash table of inputs below 4 GiB, one per thread, all empty between
// calls. A package's resources are mostly far smaller than the table, and
// clearing 64 KB for each was most of the time its writer spent on them: a
// call empties only the slots that its input can have written (the hashes of
// its positions) unless the input is as long as the table.
std::size_t compress_small(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    thread_local std::vector<std::uint32_t> table(kHashSize, 0);
    const std::size_t used = compress_into<std::uint32_t>(in, n, out, table.data());
    if (n >= kHashSize) {
        std::fill(table.begin(), table.end(), 0u);
    } else {
        for (std::size_t p = 0; p + 2 < n; ++p) table[hash3(in + p)] = 0;
    }
    return used;
}

}  // namespace

std::vector<std::uint8_t> lzf_compress(Bytes input) {
    const std::size_t n = input.size();
    std::vector<std::uint8_t> out(n + n / 32 + 1);
    std::size_t used = 0;
    if (n < 0xFFFFFFFFu) {
        used = compress_small(input.data(), n, out.data());
    } else {
        std::vector<std::uint64_t> table(kHashSize, 0);
        used = compress_into<std::uint64_t>(input.data(), n, out.data(), table.data());
    }
    HM_ASSERT(used <= out.size(), "LZF output within its worst case");
    out.resize(used);
    return out;
}

std::vector<LzfChunk> lzf_compress_chunks(Bytes input, std::size_t chunk_size) {
    HM_ASSERT(chunk_size > 0, "chunk size must be greater than 0");
    std::vector<LzfChunk> chunks;
    chunks.reserve(input.size() / chunk_size + (input.size() % chunk_size != 0 ? 1 : 0));
    for (std::size_t at = 0; at < input.size();) {
        const Bytes chunk = input.subspan(at, std::min(chunk_size, input.size() - at));
        LzfChunk c{lzf_compress(chunk), chunk.size()};
        if (c.compressed.size() >= chunk.size()) c.compressed = {};
        chunks.push_back(std::move(c));
        at += chunk.size();
    }
    return chunks;
}

}  // namespace hm::formats
