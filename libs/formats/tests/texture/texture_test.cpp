/*
 * Checks the conversion of block-compressed and plain 8-bit textures to RGBA bytes, four per
 * pixel. Small helpers assemble colour and alpha blocks by hand, so the palette tests can state
 * exact pixel values; a seeded random generator feeds larger images, whose output must equal that
 * of squish for several thread counts. The remaining tests cover chunking, short data, refused
 * formats and sizes beyond the limit. A refusal shows up as an empty result, so the tests check
 * the result before they read pixels from it.
 */
#include <gtest/gtest.h>

#include <random>
#include <squish.h>

#include "hm/formats/texture/texture.hpp"

namespace hm::formats {
namespace {

using TextureBytes = std::vector<std::uint8_t>;
using Rgba = std::array<int, 4>;

// Row-major lookup: with w = 6, x = 1, y = 2 the pixel is number 13 and starts at byte 52. The
// cast comes before the multiplication so that y * w is not computed in 32 bits. Channels widen to
// int so that a failed comparison prints numbers rather than characters. The caller must keep x
// and y inside the image.
Rgba pixel(const std::vector<std::uint8_t>& img, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
    return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

// Low byte first, the order in which blocks store their endpoints: 0xF800 becomes 00 F8.
void put16(TextureBytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low byte first as well, so the first byte pushed holds the indices of the block's top row.
void put32(TextureBytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A colour block whose every row shows palette entries 0, 1, 2, 3.
TextureBytes colour_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices = 0xE4E4E4E4u) {
    // The default 0xE4 is 11 10 01 00 in binary, and the lowest two bits belong to the leftmost
    // pixel, so a row reads 0, 1, 2, 3. The result is 8 bytes: two endpoints of 2 and 4 of
    // indices.
    TextureBytes b;
    put16(b, c0);
    put16(b, c1);
    put32(b, indices);
    return b;
}

// An alpha block whose pixels k and k + 8 take alpha index k.
TextureBytes alpha_block(std::uint8_t a0, std::uint8_t a1) {
    // Two endpoint bytes, then 16 indices of 3 bits each, which is 48 bits or 6 bytes, for 8 in
    // all.
    TextureBytes b{a0, a1};
    std::uint64_t field = 0;
    // Pixel k owns the bits from 3 * k upward; pixel 9, for example, puts index 1 at bit 27. The
    // cast to 64 bits must come before the shift, which reaches 45.
    for (int k = 0; k < 16; ++k) field |= static_cast<std::uint64_t>(k % 8) << (3 * k);
    for (int i = 0; i < 6; ++i) b.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    return b;
}

// Takes its left operand by value, so the caller's block stays unchanged. For BC3 the alpha block
// has to be the left operand, as it precedes the colour block.
TextureBytes cat(TextureBytes a, const TextureBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The order of the endpoints selects the BC1 mode. With c0 > c1 entries 2 and 3 lie at thirds, as
// in (2 * 255 + 0) / 3 = 170; otherwise entry 2 is the truncated mean, 255 / 2 = 127, and entry 3
// is transparent black. BC3 uses thirds in either order. The expansion case repeats high bits in
// the low ones: 0x8410 has red 16, giving 16 * 8 + 16 / 4 = 132, and green 32, giving 32 * 4 + 32
// / 16 = 130.
TEST(Texture, ColourPalettes) {
    struct Case {
        const char* what;
        std::uint8_t format;
        TextureBytes block;
        std::array<Rgba, 4> palette;
    };
    const TextureBytes red_blue = colour_block(0xF800, 0x001F), blue_red = colour_block(0x001F, 0xF800);
    const Case cases[] = {
        {"bc1 four colours", kTextureBc1, red_blue,
         {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
        {"bc1 three colours", kTextureBc1, blue_red,
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}}},
        {"bc1 equal colours", kTextureBc1, colour_block(0x07E0, 0x07E0),
         {{{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}}},
        {"bc1 expansion", kTextureBc1, colour_block(0x8410, 0x0861),
         {{{132, 130, 132, 255}, {8, 12, 8, 255}, {90, 90, 90, 255}, {49, 51, 49, 255}}}},
        {"bc3 always four colours", kTextureBc3, cat(TextureBytes{255, 255, 0, 0, 0, 0, 0, 0}, blue_red),
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}}},
    };
    for (const Case& c : cases) {
        auto img = texture_to_rgba_with(1, c.format, 4, 4, c.block);
        // Must stop the test here on failure, since the next lines dereference the result.
        ASSERT_TRUE(img) << c.what;
        ASSERT_EQ(img->size(), 64u);
        for (std::uint32_t y = 0; y < 4; ++y) {
            // The default indices make column x show palette entry x in all four rows, so the
            // column number alone picks the expected colour.
            for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(*img, 4, x, y), c.palette[x]) << c.what;
        }
    }
}

// With a0 > a1 the six other entries are sevenths: index 2 of 255/0 is 6 * 255 / 7 = 218 after
// truncation. Otherwise four entries are fifths, such as 255 / 5 = 51 for 0/255, and indices 6 and
// 7 are fixed at 0 and 255. Equal endpoints belong to the second mode, which the 100/100 case pins
// down.
TEST(Texture, AlphaPalettes) {
    struct Case {
        std::uint8_t a0, a1;
        std::array<int, 8> values;
    };
    const Case cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    for (const Case& c : cases) {
        auto img = texture_to_rgba_with(1, kTextureBc3, 4, 4, cat(alpha_block(c.a0, c.a1), colour_block(0xFFFF, 0)));
        ASSERT_TRUE(img);
        for (int k = 0; k < 16; ++k) {
            // Alpha is the fourth byte of a pixel. Rows 0 and 1 run through the eight indices once
            // and rows 2 and 3 repeat them, hence k % 8.
            EXPECT_EQ((*img)[k * 4 + 3], c.values[k % 8]) << int(c.a0) << "/" << int(c.a1) << " pixel " << k;
        }
        // Colour from the colour block, whose own alpha is ignored.
        EXPECT_EQ((*img)[0], 255);
    }
}

TEST(Texture, EdgeBlocksDropPixelsOutsideTheImage) {
    // 6 × 6 needs 2 × 2 blocks; each block a solid colour of its own.
    const std::uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    TextureBytes data;
    // Index word 0 makes each pixel take c0, so the second endpoint has no effect on the result.
    for (std::uint16_t c : colours) data = cat(data, colour_block(c, 0, 0));
    auto img = texture_to_rgba_with(1, kTextureBc1, 6, 6, data);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->size(), 6u * 6 * 4);
    const Rgba want[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (std::uint32_t y = 0; y < 6; ++y) {
        // The expected colour follows from the block that holds the pixel: (5, 1) lies in block 1
        // and is green, (5, 5) in block 3 and is white. Only the left two columns of blocks 1 and
        // 3 are inside the image; a decoder that wrote the rest would spill into the next row.
        for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(pixel(*img, 6, x, y), want[(y / 4) * 2 + x / 4]) << x << "," << y;
    }
}

// The standard fixes the output of mt19937 for a given seed, so a failing case can be repeated
// exactly.
TextureBytes texture_random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 g(seed);
    TextureBytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(g());
    // Plenty of equal-colour and c0 <= c1 blocks as well as the rest.
    for (std::size_t i = 0; i + 8 <= n; i += 64) {
        // Copies the first two bytes over the next two once every 64 bytes. In BC1 data this makes
        // c1 equal to c0 in every eighth block and so forces the three-colour mode, which random
        // endpoints would hardly ever reach through equality.
        b[i + 2] = b[i];
        b[i + 3] = b[i + 1];
    }
    return b;
}

TEST(Texture, EqualsAnIndependentDecoder) {
    struct Size {
        std::uint32_t w, h;
    };
    // Block-aligned, ragged edges, a single pixel, and images large enough to
    // be cut into chunks of 8 block rows.
    const Size sizes[] = {{4, 4}, {6, 6}, {13, 7}, {1, 1}, {2, 9}, {517, 515}, {512, 512}};
    for (const Size s : sizes) {
        for (bool bc3 : {false, true}) {
            // Rounds each side up to whole blocks: 13 x 7 takes 4 * 2 = 8 blocks, and 1 x 1 still
            // takes one.
            const std::size_t blocks = ((s.w + 3) / 4) * ((s.h + 3) / 4);
            // The seed depends on size and format, so the cases do not all decode the same byte
            // sequence.
            const TextureBytes data = texture_random_bytes(blocks * (bc3 ? 16 : 8), s.w * 31 + s.h + bc3);
            std::vector<std::uint8_t> want(static_cast<std::size_t>(s.w) * s.h * 4);
            squish::DecompressImage(want.data(), static_cast<int>(s.w), static_cast<int>(s.h), data.data(),
                                    bc3 ? squish::kDxt5 : squish::kDxt1);
            // The same reference serves each thread count, because splitting the work must not
            // change a byte of the output.
            for (std::size_t threads : {1u, 3u, 8u}) {
                auto got = texture_to_rgba_with(threads, bc3 ? kTextureBc3 : kTextureBc1, s.w, s.h, data);
                ASSERT_TRUE(got) << s.w << "x" << s.h;
                // Compares inside ASSERT_TRUE so that a mismatch reports size, format and thread
                // count instead of printing the pixel vectors.
                ASSERT_TRUE(*got == want) << s.w << "x" << s.h << (bc3 ? " bc3" : " bc1") << " on " << threads;
            }
        }
    }
}

// The block count is a strict minimum: a single missing byte refuses the image, with no zero
// padding as for the uncompressed formats.
TEST(Texture, ShortBlockDataGivesNoResult) {
    for (bool bc3 : {false, true}) {
        const std::uint8_t format = bc3 ? kTextureBc3 : kTextureBc1;
        const std::size_t block = bc3 ? 16 : 8;
        // 6 × 6 needs four blocks.
        const TextureBytes full = texture_random_bytes(4 * block, 5);
        EXPECT_TRUE(texture_to_rgba_with(1, format, 6, 6, full));
        EXPECT_FALSE(texture_to_rgba_with(1, format, 6, 6, TextureBytes(full.begin(), full.end() - 1)));
        EXPECT_FALSE(texture_to_rgba_with(1, format, 6, 6, {}));
        // A chunked image whose last chunk lacks its last block fails whole.
        const std::size_t big = 128 * 128 * block;  // 512 × 512: 8 chunks
        const TextureBytes most = texture_random_bytes(big - block, 6);
        // Run on one thread and on four, since a failure in one chunk has to reach the overall
        // result either way.
        for (std::size_t threads : {1u, 4u}) EXPECT_FALSE(texture_to_rgba_with(threads, format, 512, 512, most));
    }
}

// The chunk decoder receives the data of the whole image and finds its blocks by the chunk's first
// block row, while its output buffer covers just the chunk. Block row 1 of a 4-pixel-wide image is
// the second block, so one block of data is too little.
TEST(Texture, DecodeBlocksReportsAMissingBlock) {
    // One chunk of a 4 × 8 image holding block row 1 only.
    std::vector<std::uint8_t> out(4 * 4 * 4);
    const TextureBytes one = colour_block(0xF800, 0, 0);
    EXPECT_FALSE(texture_decode_blocks(one, 4, 8, false, TextureChunk{1, out}));
    const TextureBytes two = cat(colour_block(0x001F, 0, 0), colour_block(0xF800, 0, 0));
    EXPECT_TRUE(texture_decode_blocks(two, 4, 8, false, TextureChunk{1, out}));
    // Pixel (3, 3) of the chunk is pixel (3, 7) of the image. Red shows that the second block was
    // decoded, not the blue first one.
    EXPECT_EQ(pixel(out, 4, 3, 3), (Rgba{255, 0, 0, 255}));
}

// The expected values turn on the pixel count: 511 x 512 is 261632 pixels and keeps all 128 block
// rows together, while 512 x 512 is 262144 and is cut into groups of 8. 100000 x 3 also gives 8
// although it has one block row, so callers must limit the value to the rows present. An empty
// image still gives 1.
TEST(Texture, Chunking) {
    struct Case {
        std::uint32_t w, h, rows;
    };
    for (const Case c : {Case{1024, 1024, 8}, Case{511, 512, 128}, Case{512, 512, 8}, Case{0, 0, 1}, Case{4096, 3, 1},
                         Case{100000, 3, 8}}) {
        EXPECT_EQ(texture_block_rows_per_chunk(c.w, c.h), c.rows) << c.w << "x" << c.h;
    }
}

// Luminance fills three channels and sets alpha to 255; alpha data gives white with that alpha;
// BGRA swaps blue and red. Pixels without complete data stay zero in all four channels, alpha
// included, so 7 bytes of BGRA yield one pixel and not a partial second. Surplus bytes are
// ignored.
TEST(Texture, UncompressedFormats) {
    struct Case {
        const char* what;
        std::uint8_t format;
        std::uint32_t w, h;
        TextureBytes data;
        std::vector<Rgba> want;  // all pixels
    };
    const Case cases[] = {
        {"0 x 0 luminance is one pixel", kTextureLuminance8, 0, 0, {77}, {{77, 77, 77, 255}}},
        {"luminance", kTextureLuminance8, 2, 1, {1, 2}, {{1, 1, 1, 255}, {2, 2, 2, 255}}},
        {"short luminance stays zero", kTextureLuminance8, 3, 1, {9}, {{9, 9, 9, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"alpha", kTextureAlpha8, 1, 2, {10, 20}, {{255, 255, 255, 10}, {255, 255, 255, 20}}},
        {"long alpha is cut", kTextureAlpha8, 1, 1, {10, 20, 30}, {{255, 255, 255, 10}}},
        {"bgra", kTextureBgra8, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {{3, 2, 1, 4}, {7, 6, 5, 8}}},
        {"bgra with 7 bytes", kTextureBgra8, 2, 1, {1, 2, 3, 4, 5, 6, 7}, {{3, 2, 1, 4}, {0, 0, 0, 0}}},
        {"no data", kTextureBgra8, 1, 1, {}, {{0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        auto img = texture_to_rgba(c.format, c.w, c.h, c.data);
        ASSERT_TRUE(img) << c.what;
        // Sizes come from the expected pixels, not from w * h, because 0 x 0 counts as one pixel.
        ASSERT_EQ(img->size(), c.want.size() * 4) << c.what;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ((Rgba{(*img)[i * 4], (*img)[i * 4 + 1], (*img)[i * 4 + 2], (*img)[i * 4 + 3]}), c.want[i])
                << c.what << " pixel " << i;
        }
    }
}

TEST(Texture, UnconvertedFormatsGiveNoResult) {
    // 64 bytes would fill 4 x 4 pixels even at four bytes each, so the refusal must come from the
    // format number and not from short data.
    const TextureBytes data(64, 0x55);
    for (std::uint8_t format : {5, 6, 7, 255}) EXPECT_FALSE(texture_to_rgba(format, 4, 4, data)) << int(format);
}

TEST(Texture, ImagesTooLargeToHoldGiveNoResult) {
    // Sizes whose byte count wraps 32 or 64 bits, or that no buffer holds:
    // refused before anything is allocated or written.
    struct Case {
        std::uint32_t w, h;
    };
    const TextureBytes data(256, 0x7F);
    // 65536 x 16384 pixels times 4 is exactly 2^32, which would wrap to 0 in 32 bits. 16385 x
    // 16384 is one column more than the 1 GiB of 16384 x 16384.
    for (const Case c : {Case{65536, 16384}, Case{0x80000000u, 2}, Case{0xFFFFFFFFu, 0xFFFFFFFFu},
                         Case{16385, 16384}, Case{0x40000000u, 1}}) {
        for (std::uint8_t format : {kTextureBc1, kTextureBc3, kTextureAlpha8, kTextureLuminance8, kTextureBgra8}) {
            EXPECT_FALSE(texture_to_rgba(format, c.w, c.h, data)) << c.w << "x" << c.h << " format " << int(format);
        }
    }
}

TEST(Texture, ShortUncompressedDataCannotClaimAHugeBuffer) {
    // Zero padding is kept for small images and for data that holds at least
    // half of the image; beyond that, a few bytes would claim up to 1 GiB.
    struct Case {
        const char* what;
        std::uint8_t format;
        std::uint32_t w, h;
        std::size_t bytes;
        bool result;
    };
    // 512 x 512 is the largest of these images that may be padded from almost nothing; 513 x 512
    // already needs half its pixels. Half is counted in whole pixels: taking one byte from 4 * 512
    // * 1024 leaves 524287 complete BGRA pixels and fails.
    const Case cases[] = {
        {"7 bytes of 16384 x 16384", kTextureBgra8, 16384, 16384, 7, false},
        {"1 byte of 16384 x 16384 alpha", kTextureAlpha8, 16384, 16384, 1, false},
        {"1 byte of 512 x 512", kTextureLuminance8, 512, 512, 1, true},
        {"1 byte of 513 x 512", kTextureLuminance8, 513, 512, 1, false},
        {"half of 1024 x 1024", kTextureLuminance8, 1024, 1024, 512 * 1024, true},
        {"just under half", kTextureLuminance8, 1024, 1024, 512 * 1024 - 1, false},
        {"half of 1024 x 1024 bgra", kTextureBgra8, 1024, 1024, 4 * 512 * 1024, true},
        {"bgra pixel short of half", kTextureBgra8, 1024, 1024, 4 * 512 * 1024 - 1, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> data(c.bytes, 0x42);
        auto img = texture_to_rgba_with(1, c.format, c.w, c.h, data);
        ASSERT_EQ(img.has_value(), c.result) << c.what;
        // A refusal was the expected outcome here, so there is no buffer to inspect.
        if (!img) continue;
        ASSERT_EQ(img->size(), std::size_t{c.w} * c.h * 4) << c.what;
        // The last byte is the alpha of the last pixel. Supplied data would make it 255 for
        // luminance or 0x42 for BGRA, so 0 proves that the pixel was padded.
        EXPECT_EQ(img->back(), 0) << c.what << ": missing pixels are zero";
    }
}

}  // namespace
}  // namespace hm::formats
