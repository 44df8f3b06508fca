#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hm/testkit/log_capture.hpp"
#include "hm/wma/wma.hpp"

namespace hm::wma {
namespace {

std::vector<std::uint8_t> read_file(const std::string& name) {
    std::ifstream in(std::string(HM_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A RIFF WAVE file made by ffmpeg: its format header (padded to the
// packages' 40 bytes) and its packets.
struct WavStream {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> data;
    WmaFormat format;
};

WavStream read_wav(const std::string& name) {
    const auto bytes = read_file(name);
    WavStream w;
    for (std::size_t p = 12; p + 8 <= bytes.size();) {
        const std::uint32_t size = le32(&bytes[p + 4]);
        const auto* body = &bytes[p + 8];
        if (std::memcmp(&bytes[p], "fmt ", 4) == 0) w.header.assign(body, body + size);
        if (std::memcmp(&bytes[p], "data", 4) == 0) w.data.assign(body, body + size);
        p += 8 + size + (size & 1);
    }
    w.header.resize(40);
    const auto* h = w.header.data();
    w.format = WmaFormat{le32(h + 4), le32(h + 8), le16(h), le16(h + 2), le16(h + 12), wma_options_from_header(w.header)};
    return w;
}

std::vector<std::int16_t> read_s16(const std::string& name) {
    const auto bytes = read_file(name);
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(le16(&bytes[2 * i]));
    return out;
}

TEST(WmaDecode, MatchesFfmpegOnItsOwnStreams) {
    // Rates from 8 to 44.1 kHz, mono and stereo, low and high bit rates;
    // make_fixtures.sh says how they were made.
    for (const char* name : {"m8k_low", "s11k_low", "m16k_high", "s22k_low", "m32k_low", "s44k_high", "s44k_low"}) {
        SCOPED_TRACE(name);
        const WavStream w = read_wav(std::string(name) + ".wav");
        ASSERT_FALSE(w.data.empty());
        const auto expected = read_s16(std::string(name) + ".s16");
        const auto got = decode_wma(w.format, w.data);
        ASSERT_TRUE(got.has_value()) << wma_error_debug(got.error());
        // F packets of one frame each give F - 1 frames per channel.
        const std::size_t frame_len = std::size_t{1} << wma_frame_len_bits(w.format.sample_rate);
        const std::size_t packets = (w.data.size() + w.format.block_align - 1) / w.format.block_align;
        EXPECT_EQ(got->size(), (packets - 1) * frame_len * w.format.channels);
        ASSERT_EQ(got->size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < got->size(); ++i) worst = std::max(worst, std::abs((*got)[i] - expected[i]));
        EXPECT_LE(worst, 1);
        // Not silence: the sine is there.
        EXPECT_GT(*std::max_element(got->begin(), got->end()), 1000);
    }
}

TEST(WmaDecode, OptionsComeFromTheHeader) {
    const WavStream w = read_wav("s22k_low.wav");
    // ffmpeg's encoder writes options 1: VLC exponents, no bit reservoir, one block size.
    EXPECT_EQ(w.format.flags, 1);
    std::vector<std::uint8_t> short_extra = w.header;
    short_extra[16] = 4;
    EXPECT_EQ(wma_options_from_header(short_extra), kWmaDefaultOptions);
    EXPECT_EQ(wma_options_from_header(std::span(w.header).first(20)), kWmaDefaultOptions);
    // The same stream read with forced options finds no frame in it.
    WmaFormat forced = w.format;
    forced.flags = kWmaDefaultOptions;
    testkit::LogCapture log("hollenmark::wma");
    const auto got = decode_wma(forced, w.data);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(wma_error_debug(got.error()), "Invalid(\"stream decodes to no samples\")");
    EXPECT_NE(log.text().find("decode to no samples"), std::string::npos);
}

TEST(WmaDecode, ShortStreams) {
    const WavStream w = read_wav("m8k_low.wav");
    EXPECT_EQ(decode_wma(w.format, {}), std::vector<std::int16_t>{});
    // One frame: the warm-up swallows it whole.
    const auto one = decode_wma(w.format, std::span(w.data).first(w.format.block_align));
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().message, "stream decodes to no samples");
    // Two frames: one frame out, the drained overlap tail.
    const auto two = decode_wma(w.format, std::span(w.data).first(2 * w.format.block_align));
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->size(), 512u);
    // A damaged packet in the middle is left out; the rest still decodes.
    auto damaged = w.data;
    std::fill_n(damaged.begin() + 2 * w.format.block_align, w.format.block_align, 0xFF);
    const auto rest = decode_wma(w.format, damaged);
    ASSERT_TRUE(rest.has_value());
    EXPECT_GT(rest->size(), 512u);
}

TEST(WmaDecode, OutputIsCapped) {
    // Bit-reservoir packets of 8 bytes that announce 15 frames of nothing
    // each: 512 samples a frame from a few bits.
    WmaFormat f{8000, 1000, kWmaV2Tag, 1, 8, kWmaDefaultOptions};
    std::vector<std::uint8_t> data;
    for (int p = 0; p < 64; ++p) {
        data.push_back(0x0F);
        data.insert(data.end(), 7, 0);
    }
    testkit::LogCapture log("hollenmark::wma");
    const auto got = decode_wma(f, data);
    ASSERT_TRUE(got.has_value()) << wma_error_debug(got.error());
    EXPECT_EQ(got->size(), wma_output_cap(f, data.size()));
    EXPECT_EQ(got->size(), data.size() * kWmaMaxSamplesPerByte);
    EXPECT_NE(log.text().find("decoded length capped at 131072 samples"), std::string::npos);
    // Ten minutes at the stream's rate bound long streams.
    EXPECT_EQ(wma_output_cap(WmaFormat{44100, 16000, kWmaV2Tag, 2, 743, 1}, 1u << 30), 600u * 44100 * 2);
}

TEST(WmaFormatChecks, FirstFailingCheckWins) {
    struct Case {
        WmaFormat format;
        const char* debug;  // empty: accepted
    };
    const WmaFormat ok{44100, 16000, kWmaV2Tag, 2, 743, 0x1F};
    auto with = [&](auto change) {
        WmaFormat f = ok;
        change(f);
        return f;
    };
    const Case cases[] = {
        {ok, ""},
        {with([](WmaFormat& f) { f.sample_rate = 50000; }), ""},
        {with([](WmaFormat& f) { f.sample_rate = 50001; }), "Invalid(\"bad sample rate or block align\")"},
        {with([](WmaFormat& f) { f.sample_rate = 0; }), "Invalid(\"bad sample rate or block align\")"},
        {with([](WmaFormat& f) { f.block_align = 0; }), "Invalid(\"bad sample rate or block align\")"},
        {with([](WmaFormat& f) { f.channels = 3, f.sample_rate = 0; }),
         "Unsupported(\"only mono and stereo are supported\")"},
        {with([](WmaFormat& f) { f.format_tag = 0x160, f.channels = 3; }),
         "Unsupported(\"only WMA v2 (format tag 0x161) is supported\")"},
        {with([](WmaFormat& f) { f.flags = 0x1E; }), "Unsupported(\"LSP-coded exponents\")"},
    };
    for (const Case& c : cases) {
        const auto r = wma_check_format(c.format);
        EXPECT_EQ(r.has_value() ? std::string() : wma_error_debug(r.error()), c.debug);
        // decode_wma refuses the same formats with the same error.
        if (!r) {
            EXPECT_EQ(decode_wma(c.format, std::vector<std::uint8_t>(16)).error(), r.error());
        }
    }
}

TEST(WmaFormatChecks, DerivedValuesAndConversions) {
    EXPECT_EQ(wma_frame_len_bits(16000), 9u);
    EXPECT_EQ(wma_frame_len_bits(16001), 10u);
    EXPECT_EQ(wma_frame_len_bits(22050), 10u);
    EXPECT_EQ(wma_frame_len_bits(22051), 11u);
    // Overlap values of 2.5, 3.5, 40000 and -40000 (as samples of full scale 1).
    EXPECT_EQ(wma_sample_to_i16(2.5f / 32768), 2);
    EXPECT_EQ(wma_sample_to_i16(3.5f / 32768), 4);
    EXPECT_EQ(wma_sample_to_i16(-2.5f / 32768), -2);
    EXPECT_EQ(wma_sample_to_i16(40000.0f / 32768), 32767);
    EXPECT_EQ(wma_sample_to_i16(-40000.0f / 32768), -32768);
    EXPECT_EQ(wma_sample_to_i16(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(wma_error_debug({WmaErrorKind::Invalid, "a \"b\"\\\n"}), "Invalid(\"a \\\"b\\\"\\\\\\n\")");
}

}  // namespace
}  // namespace hm::wma
