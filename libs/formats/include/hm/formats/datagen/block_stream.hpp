// Writer of block-table streams (tests' fixtures and the demo data), with the system's own chunking and
// compressor, laid out as the system writes them: blocks back to back after
// the table, in chunk order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hm/formats/lzf/lzf.hpp"

namespace hm::datagen {

std::vector<std::uint8_t> make_block_stream(std::span<const std::uint8_t> data,
                                            std::size_t chunk_size = formats::kBlockStreamChunk);

// One table row, for hand-made (also hostile) streams.
struct StreamBlock {
    std::uint32_t offset = 0;
    std::uint16_t stored = 0;  // 0: stored uncompressed
    std::uint16_t raw = 0;
};

// Block count, the rows as given, then payload; nothing is checked.
std::vector<std::uint8_t> make_block_table(const std::vector<StreamBlock>& blocks,
                                           std::span<const std::uint8_t> payload);

}  // namespace hm::datagen
