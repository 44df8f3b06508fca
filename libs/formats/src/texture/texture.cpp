// Texture decoding: uncompressed formats pixel by pixel, block formats by
// chunks of block rows on the parallel chunk runner.
#include "hm/formats/texture/texture.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/par.hpp"

namespace hm::formats {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
using Block = std::array<Rgba, 16>;

// Images with fewer pixels than this are decoded as a single chunk.
constexpr std::uint64_t kParallelPixels = 512 * 512;
// Eight block rows are 32 pixel rows.
constexpr std::uint32_t kChunkBlockRows = 8;

// A zero width or height counts as 1, so a 0 x 0 texture decodes as one pixel and later divisions
// by the row size cannot divide by zero.
std::uint32_t at_least_one(std::uint32_t v) { return v == 0 ? 1 : v; }
// Number of 4-pixel blocks that cover v pixels, rounded up: 5 gives 2. In 64 bits the addition
// cannot wrap for a 32-bit size.
std::uint64_t ceil4(std::uint64_t v) { return (v + 3) / 4; }

// The top bits of each channel are repeated in its low bits so that the full range is reached: 31
// gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
Rgba expand565(std::uint16_t c) {
    const unsigned r5 = (c >> 11) & 0x1F, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    return {static_cast<std::uint8_t>((r5 << 3) | (r5 >> 2)), static_cast<std::uint8_t>((g6 << 2) | (g6 >> 4)),
            static_cast<std::uint8_t>((b5 << 3) | (b5 >> 2)), 255};
}

// The division truncates. The weights must add up to div, which keeps the result within a byte:
// weights 2 and 1 on 255 and 0 give 510 / 3 = 170.
std::uint8_t mix(unsigned wa, std::uint8_t a, unsigned wb, std::uint8_t b, unsigned div) {
    return static_cast<std::uint8_t>((wa * a + wb * b) / div);
}

// BC3's colour block is always in 4-colour mode; BC1's switches to 3 colours
// and transparent black when c0 <= c1.
void decode_colour(const std::uint8_t* p, bool bc3, Block& out) {
    const std::uint16_t c0 = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    const std::uint16_t c1 = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    const std::uint32_t s = core::load_u32le(p + 4);
    std::array<Rgba, 4> pal;
    pal[0] = expand565(c0);
    pal[1] = expand565(c1);
    if (!bc3 && c0 <= c1) {
        for (int i = 0; i < 3; ++i) pal[2][i] = mix(1, pal[0][i], 1, pal[1][i], 2);
        pal[2][3] = 255;
        pal[3] = {0, 0, 0, 0};
    } else {
        for (int i = 0; i < 3; ++i) {
            pal[2][i] = mix(2, pal[0][i], 1, pal[1][i], 3);
            pal[3][i] = mix(1, pal[0][i], 2, pal[1][i], 3);
        }
        pal[2][3] = pal[3][3] = 255;
    }
    // Each pixel takes two bits, lowest first and row by row: a low byte of 0xE4 picks entries 0,
    // 1, 2, 3 for the top row. This sets alpha as well, so decode_alpha has to run afterwards.
    for (int k = 0; k < 16; ++k) out[k] = pal[(s >> (2 * k)) & 3];
}

void decode_alpha(const std::uint8_t* p, Block& out) {
    const unsigned a0 = p[0], a1 = p[1];
    std::array<std::uint8_t, 8> v;
    v[0] = static_cast<std::uint8_t>(a0);
    v[1] = static_cast<std::uint8_t>(a1);
    if (a0 > a1) {
        // Fills entries 2 to 7 with six steps between the ends. For 255 and 0 the first is 6 * 255
        // / 7 = 218 and the last 36.
        for (unsigned i = 1; i < 7; ++i) v[1 + i] = static_cast<std::uint8_t>(((7 - i) * a0 + i * a1) / 7);
    } else {
        // Equal ends also land here. Only entries 2 to 5 are blended, so 0 and 255 give 51, 102,
        // 153 and 204, which leaves the last two entries for fixed 0 and 255.
        for (unsigned i = 1; i < 5; ++i) v[1 + i] = static_cast<std::uint8_t>(((5 - i) * a0 + i * a1) / 5);
        v[6] = 0;
        v[7] = 255;
    }
    // The 3-bit indices cross byte borders, so the six bytes are first joined into one 48-bit
    // number, lowest byte first.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(p[2 + i]) << (8 * i);
    for (int k = 0; k < 16; ++k) out[k][3] = v[(bits >> (3 * k)) & 7];
}

}  // namespace

// A 256 x 100 image is below the limit and gets all its 25 block rows in one chunk; 512 x 512 is
// exactly on the limit and gets 8.
std::uint32_t texture_block_rows_per_chunk(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t w = at_least_one(width), h = at_least_one(height);
    if (w * h < kParallelPixels) return static_cast<std::uint32_t>(ceil4(h));
    return kChunkBlockRows;
}

// chunk.out must begin at pixel row first_block_row * 4 and hold whole rows of the image. Calls on
// separate slices share only the input, so they can run side by side. On false the slice may be
// partly written.
bool texture_decode_blocks(core::Bytes data, std::uint32_t width, std::uint32_t height, bool bc3,
                           const TextureChunk& chunk) {
    const std::uint64_t w = at_least_one(width), h = at_least_one(height);
    const std::uint64_t row_bytes = w * 4;
    // The slice length decides how many block rows are decoded. A slice with all 10 rows of a
    // 10-pixel-high image needs 3 block rows, and the 12 rows they span are cut to 10 by the
    // minimum below.
    const std::uint64_t pixel_rows = chunk.out.size() / row_bytes;
    const std::uint64_t block_rows = ceil4(pixel_rows);
    const std::uint64_t first = chunk.first_block_row;
    const std::uint64_t top = first * 4;
    // Testing h > top first keeps the unsigned subtraction from wrapping for a chunk that starts
    // below the image.
    const std::uint64_t rows_written = h > top ? std::min(h - top, block_rows * 4) : 0;
    HM_ASSERT(rows_written <= pixel_rows, "texture chunk slice holds the rows its blocks write");

    const std::uint64_t blocks_per_row = ceil4(w);
    const std::uint64_t block_size = bc3 ? 16 : 8;
    Block px{};
    for (std::uint64_t br = first; br < first + block_rows; ++br) {
        const auto row_start = core::checked_mul(br, blocks_per_row);
        const auto row_offset = row_start ? core::checked_mul(*row_start, block_size) : std::nullopt;
        for (std::uint64_t bc = 0; bc < blocks_per_row; ++bc) {
            // Offsets beyond 64 bits are blocks that no data holds.
            if (!row_offset) return false;
            const std::uint64_t offset = *row_offset + bc * block_size;
            // The order matters: the first test catches a sum that wrapped, and the second keeps
            // the subtraction in the third from going below zero.
            if (offset < *row_offset || offset > data.size() || data.size() - offset < block_size) return false;
            if (br * 4 >= h) continue;  // a block row below the image: present, never drawn
            const std::uint8_t* p = data.data() + offset;
            // A BC3 block holds its alpha in the first 8 bytes and its colour in the last 8. A BC1
            // block is colour alone.
            decode_colour(bc3 ? p + 8 : p, bc3, px);
            if (bc3) decode_alpha(p, px);

            const std::uint64_t x0 = bc * 4;
            // Rows are counted from the top of this chunk, not of the image, because chunk.out
            // starts there.
            std::uint8_t* dst = chunk.out.data() + ((br * 4 - top) * w + x0) * 4;
            if (x0 + 4 <= w && br * 4 + 4 <= h) {
                for (int py = 0; py < 4; ++py) std::memcpy(dst + py * row_bytes, px[py * 4].data(), 16);
                continue;
            }
            // An edge block: only the pixels inside the image.
            const std::uint64_t cols = std::min<std::uint64_t>(4, w - x0);
            for (std::uint64_t py = 0; py < 4 && br * 4 + py < h; ++py) {
                std::memcpy(dst + py * row_bytes, px[py * 4].data(), cols * 4);
            }
        }
    }
    return true;
}

// Every refusal based on size, format or data length comes before the output is allocated. Failure
// of any kind gives nullopt, never a partial image.
std::optional<std::vector<std::uint8_t>> texture_to_rgba_with(std::size_t threads, std::uint8_t format,
                                                              std::uint32_t width, std::uint32_t height,
                                                              core::Bytes data) {
    const std::uint64_t w = at_least_one(width), h = at_least_one(height);
    const std::uint64_t pixels = w * h;  // below 2^64: both factors are below 2^32
    if (pixels > kMaxTexturePixels) return std::nullopt;
    const bool block = format == kTextureBc1 || format == kTextureBc3;
    if (!block && format != kTextureAlpha8 && format != kTextureLuminance8 && format != kTextureBgra8) {
        return std::nullopt;
    }
    if (block) {
        // Short block data fails anyway; find out before allocating.
        const std::uint64_t need = ceil4(w) * ceil4(h) * (format == kTextureBc3 ? 16 : 8);
        if (data.size() < need) return std::nullopt;
    } else {
        // Missing pixels are zero, but a few bytes may not claim a buffer of
        // gigabytes: beyond a small image, the data must cover half of it.
        const std::uint64_t covered = format == kTextureBgra8 ? data.size() / 4 : data.size();
        // For example, 400 bytes of BGRA cover 100 pixels and so allow 200, or kShortTexturePixels
        // if that is larger. Saturating keeps the doubling from wrapping to a small number.
        if (pixels > std::max<std::uint64_t>(kShortTexturePixels, core::saturating_mul<std::uint64_t>(covered, 2))) {
            return std::nullopt;
        }
    }

    std::vector<std::uint8_t> out;
    try {
        // resize fills with zeros, so pixels that the data does not reach stay transparent black.
        out.resize(pixels * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    switch (format) {
        case kTextureAlpha8: {
            // The minimum works both ways: surplus data is ignored, and short data leaves the tail
            // at zero.
            const std::uint64_t n = std::min<std::uint64_t>(data.size(), pixels);
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = 255;
                out[i * 4 + 3] = data[i];
            }
            return out;
        }
        case kTextureLuminance8: {
            const std::uint64_t n = std::min<std::uint64_t>(data.size(), pixels);
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = data[i];
                out[i * 4 + 3] = 255;
            }
            return out;
        }
        case kTextureBgra8: {
            // Only whole 4-byte pixels count, so up to three trailing bytes are ignored. The loop
            // swaps the first and third byte to turn BGRA into RGBA.
            const std::uint64_t n = std::min<std::uint64_t>(data.size() / 4, pixels);
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i * 4 + 0] = data[i * 4 + 2];
                out[i * 4 + 1] = data[i * 4 + 1];
                out[i * 4 + 2] = data[i * 4 + 0];
                out[i * 4 + 3] = data[i * 4 + 3];
            }
            return out;
        }
        default: break;
    }

    const std::uint64_t rows = texture_block_rows_per_chunk(width, height);
    // Each block row is 4 pixel rows of 4 bytes a pixel, hence 16. At width 600 with 8 block rows
    // this is 76800 bytes, or 32 pixel rows.
    const std::uint64_t chunk_bytes = w * rows * 16;
    HM_ASSERT(chunk_bytes != 0, "chunk size must be non-zero");
    std::vector<TextureChunk> chunks;
    chunks.reserve((out.size() + chunk_bytes - 1) / chunk_bytes);
    for (std::uint64_t start = 0, j = 0; start < out.size(); start += chunk_bytes, ++j) {
        // The last chunk may be shorter. A 600 x 500 image has 1200000 bytes, which makes 16
        // chunks; the last starts at block row 120 and holds the remaining 20 pixel rows.
        const std::uint64_t len = std::min<std::uint64_t>(chunk_bytes, out.size() - start);
        chunks.push_back(TextureChunk{static_cast<std::uint32_t>(j * rows), std::span(out).subspan(start, len)});
    }
    const bool bc3 = format == kTextureBc3;
    // A byte rather than bool: the runner collects results in a std::vector.
    auto done = core::par_map_chunked_with(threads, std::span<const TextureChunk>(chunks),
                                           [&](const TextureChunk& c) -> std::uint8_t {
                                               return texture_decode_blocks(data, width, height, bc3, c) ? 1 : 0;
                                           });
    if (!done) return std::nullopt;
    // One failed chunk discards the whole image, even if the others were decoded.
    for (std::uint8_t ok : *done) {
        if (ok == 0) return std::nullopt;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> texture_to_rgba(std::uint8_t format, std::uint32_t width,
                                                         std::uint32_t height, core::Bytes data) {
    return texture_to_rgba_with(core::par_thread_count(), format, width, height, data);
}

}  // namespace hm::formats
