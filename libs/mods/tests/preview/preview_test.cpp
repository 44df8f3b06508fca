// Mod pictures: the package preview's byte order, and thumbnails decoded by
// the three codecs, compared with ImageMagick's decoding of the same files
// (see data/make_fixtures.sh).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hm/core/crc32.hpp"
#include "hm/mods/preview/preview.hpp"

namespace hm::mods {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_fixture(const std::string& name) {
    std::ifstream in(std::string(HM_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(ModPreviewToRgba, SwapsRedAndBlueOfEveryPixel) {
    const Bytes bgra = {10, 20, 30, 40, 1, 2, 3, 4};
    EXPECT_EQ(mod_preview_to_rgba(bgra), (Bytes{30, 20, 10, 40, 3, 2, 1, 4}));
    EXPECT_TRUE(mod_preview_to_rgba({}).empty());
    // A partial group, which a package's preview never has, is dropped.
    EXPECT_EQ(mod_preview_to_rgba(Bytes{10, 20, 30, 40, 50}), (Bytes{30, 20, 10, 40}));
}

struct Reference {
    const char* file;
    std::uint32_t width;
    std::uint32_t height;
};

class DecodeMatchesImageMagick : public testing::TestWithParam<Reference> {};

TEST_P(DecodeMatchesImageMagick, PixelForPixel) {
    const Reference& r = GetParam();
    const auto decoded = decode_preview_image(read_fixture(r.file));
    ASSERT_TRUE(decoded.has_value()) << r.file;
    EXPECT_EQ(decoded->width, r.width);
    EXPECT_EQ(decoded->height, r.height);
    EXPECT_EQ(decoded->pixels, read_fixture(std::string(r.file) + ".rgba"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeMatchesImageMagick,
                         testing::Values(Reference{"grey8.png", 13, 7}, Reference{"grey1.png", 9, 5},
                                         Reference{"rgb_interlaced.png", 11, 9}, Reference{"rgba.png", 10, 6},
                                         // 16-bit steps that are not multiples of 257: rounded, not cut.
                                         Reference{"grey_alpha16.png", 5, 37},
                                         // A palette with a transparent entry.
                                         Reference{"indexed.png", 6, 4}, Reference{"photo.jpg", 24, 16},
                                         Reference{"grey.jpg", 24, 16}, Reference{"progressive.jpg", 24, 16},
                                         Reference{"lossless_alpha.webp", 10, 6},
                                         Reference{"lossy.webp", 24, 16}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

TEST(DecodePreviewImage, DecodesThe2048SquarePng) {
    const auto decoded = decode_preview_image(read_fixture("big_2048.png"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 2048u);
    EXPECT_EQ(decoded->height, 2048u);
    const Bytes crc_text = read_fixture("big_2048.png.crc");
    const std::uint32_t want = std::stoul(std::string(crc_text.begin(), crc_text.end()), nullptr, 16);
    EXPECT_EQ(core::crc32(decoded->pixels), want);
}

TEST(DecodePreviewImage, GivesNothingForWhatItDoesNotShow) {
    struct Case {
        const char* what;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"2049 x 1 PNG", read_fixture("wide_2049.png")},
        {"2049 x 8 JPEG", read_fixture("wide_2049.jpg")},
        // The header is whole, the body is not: no partly grey picture.
        {"2048 x 2048 JPEG cut short", read_fixture("truncated_2048.jpg")},
        {"GIF", read_fixture("picture.gif")},
        {"7 bytes from FF D8", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A}},
        {"7 bytes of the PNG signature", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}},
        {"12 bytes RIFF....WEBP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}},
        {"13 bytes RIFF....WEBP", {'R', 'I', 'F', 'F', 5, 0, 0, 0, 'W', 'E', 'B', 'P', 0}},
        {"empty", {}},
        {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_preview_image(c.file).has_value()) << c.what;
}

// A PNG chunk: length, type, data, CRC-32 of type and data.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    const std::uint32_t crc = core::crc32(typed);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
}

Bytes ihdr(std::uint32_t width, std::uint32_t height) {
    Bytes d;
    for (const std::uint32_t v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
    }
    d.insert(d.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
    return d;
}

Bytes deflated(const Bytes& raw, int level) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// A 2 x 2 RGB picture with the given chunks between its header and its pixels.
Bytes png_with(std::uint32_t width, std::uint32_t height, const Bytes& middle_chunks) {
    Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    put_chunk(out, "IHDR", ihdr(width, height));
    out.insert(out.end(), middle_chunks.begin(), middle_chunks.end());
    put_chunk(out, "IDAT", deflated(Bytes{0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12}, 9));
    put_chunk(out, "IEND", {});
    return out;
}

Bytes ztxt_chunk(const Bytes& compressed) {
    Bytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    data.insert(data.end(), compressed.begin(), compressed.end());
    Bytes chunk;
    put_chunk(chunk, "zTXt", data);
    return chunk;
}

TEST(DecodePreviewImage, PngDecoderStaysWithinItsMemory) {
    // The well-formed picture first, so that the hostile ones fail for their
    // size and not for a fault of the fixture.
    PreviewDecodeStats stats;
    const auto plain = decode_preview_image(png_with(2, 2, {}), stats);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

    // 60000 x 60000 and a 20 MB zTXt chunk: refused at the header, before the
    // chunk is read.
    const Bytes huge_text = ztxt_chunk(deflated(Bytes(20u << 20, 'x'), 0));
    ASSERT_GT(huge_text.size(), 20u << 20);
    EXPECT_FALSE(decode_preview_image(png_with(60000, 60000, huge_text), stats).has_value());
    EXPECT_LE(stats.png_peak_bytes, kPngDecoderMemoryLimit);
    EXPECT_LT(stats.png_peak_bytes, std::size_t{1} << 20);

    // The same chunk in a small picture is read within the limit.
    const auto with_text = decode_preview_image(png_with(2, 2, huge_text), stats);
    EXPECT_LE(stats.png_peak_bytes, kPngDecoderMemoryLimit);
    EXPECT_GT(stats.png_peak_bytes, std::size_t{20} << 20);
    if (with_text) {
        EXPECT_EQ(with_text->pixels, plain->pixels);
    }

    // Text that inflates to 200 MiB cannot take more than the limit either.
    const Bytes bomb = ztxt_chunk(deflated(Bytes(200u << 20, 0), 9));
    const auto bombed = decode_preview_image(png_with(2, 2, bomb), stats);
    EXPECT_LE(stats.png_peak_bytes, kPngDecoderMemoryLimit);
    if (bombed) {
        EXPECT_EQ(bombed->pixels, plain->pixels);
    }
}

}  // namespace
}  // namespace hm::mods
