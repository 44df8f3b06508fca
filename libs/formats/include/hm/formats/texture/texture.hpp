// Turns one stored image level (block-compressed, 8-bit alpha or luminance, or
// BGRA) into RGBA8 pixels, row by row from the top. Large block-compressed
// images are decoded in chunks of block rows on the parallel chunk runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/core/byte_reader.hpp"

namespace hm::formats {

// Pixel format codes of an image record.
inline constexpr std::uint8_t kTextureBc1 = 0;        // 8-byte 4×4 blocks, 3- or 4-colour palettes
inline constexpr std::uint8_t kTextureBc3 = 1;        // 16-byte blocks: interpolated alpha, then colour
inline constexpr std::uint8_t kTextureAlpha8 = 2;     // (255, 255, 255, a)
inline constexpr std::uint8_t kTextureLuminance8 = 3; // (l, l, l, 255)
inline constexpr std::uint8_t kTextureBgra8 = 4;      // B, G, R, A bytes
// Codes 5 and 6 exist in the data but are not converted.

// The largest image decoded, the largest texture a GPU takes. Both sizes come
// from the data; a bigger image gives no result instead of an allocation of up
// to 64 EiB (or, where width × height × 4 wraps, a buffer too small).
inline constexpr std::uint64_t kMaxTexturePixels = 16384ull * 16384ull;

// Uncompressed data shorter than its image leaves the missing pixels zero, up
// to an image of this many pixels or twice the pixels that the data holds,
// whichever is more. A larger image with short data gives no result, so the
// buffer never outgrows its input by more than a fixed factor.
inline constexpr std::uint64_t kShortTexturePixels = 512ull * 512ull;

// One item of the chunked decode: the chunk's first block row and its own
// rows of the output buffer, which no other chunk touches.
struct TextureChunk {
    std::uint32_t first_block_row = 0;
    std::span<std::uint8_t> out;
};

// width × height × 4 bytes (each size at least 1), or nothing when the format
// is not converted, the block data is too short, the image is too large, or
// uncompressed data is too short by the rule of kShortTexturePixels. Short
// uncompressed data otherwise leaves the remaining pixels (0, 0, 0, 0).
std::optional<std::vector<std::uint8_t>> texture_to_rgba(std::uint8_t format, std::uint32_t width,
                                                         std::uint32_t height, core::Bytes data);

// The same on a given number of threads instead of the process-wide count.
std::optional<std::vector<std::uint8_t>> texture_to_rgba_with(std::size_t threads, std::uint8_t format,
                                                              std::uint32_t width, std::uint32_t height,
                                                              core::Bytes data);

// Block rows per chunk: all of them below 512 × 512 pixels (one chunk, on the
// calling thread), else 8.
std::uint32_t texture_block_rows_per_chunk(std::uint32_t width, std::uint32_t height);

// Decodes the blocks of one chunk into its slice; false when the data ends
// before a block of the chunk. Pixels of edge blocks outside the image are
// dropped.
bool texture_decode_blocks(core::Bytes data, std::uint32_t width, std::uint32_t height, bool bc3,
                           const TextureChunk& chunk);

}  // namespace hm::formats
