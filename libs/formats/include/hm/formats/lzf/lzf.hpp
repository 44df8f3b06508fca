// LZF compression and the block-table stream in which packages and saved
// towns store their bulk data: a table of blocks, each LZF-compressed on its
// own or stored as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hm/core/byte_reader.hpp"
#include "hm/core/format_error.hpp"

namespace hm::formats {

using core::Bytes;
using core::FormatError;
using core::FormatResult;

// The most bytes that one block of a stream may decode to.
inline constexpr std::size_t kLzfWindow = 32768;
// The chunk size of the streams that the system writes.
inline constexpr std::size_t kBlockStreamChunk = 32768;

// Decodes a whole block-table stream into a new buffer: u32 block count, then
// per block (u32 offset, u16 stored size with 0 for "stored as it is", u16 raw
// size), then the blocks' bytes. A compressed block must decode to exactly its
// raw size. No partial output on failure.
FormatResult<std::vector<std::uint8_t>> read_block_stream(Bytes stream);

// Appends the decoding of one LZF block to output. Back-references reach only
// bytes that this call produced, and the call may produce at most `window`
// bytes. On failure output is left as it was on entry.
FormatResult<void> lzf_decompress(Bytes input, std::vector<std::uint8_t>& output, std::size_t window);

// The system's own LZF compressor: its output for a given input is fixed, so
// files it writes are byte-for-byte repeatable. Empty input gives empty output.
std::vector<std::uint8_t> lzf_compress(Bytes input);

struct LzfChunk {
    // Empty when the chunk is to be stored uncompressed (compression did not
    // make it strictly shorter); the stored bytes are then the chunk itself.
    std::vector<std::uint8_t> compressed;
    std::size_t raw_length = 0;
    bool operator==(const LzfChunk&) const = default;
};

// Cuts input into chunks of chunk_size bytes (the last one shorter) and
// compresses each; one item per chunk in input order. chunk_size must be > 0.
std::vector<LzfChunk> lzf_compress_chunks(Bytes input, std::size_t chunk_size);

}  // namespace hm::formats
