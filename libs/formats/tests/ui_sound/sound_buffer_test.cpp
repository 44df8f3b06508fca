/*
 * Checks how a sound buffer resource is read, first with real encoded audio and then with bodies
 * written byte by byte. The first test cuts a wave file into chunks, copies its format and data
 * into a record, writes that record as a resource and reads it back through both the file reader
 * and the loader. The second test fixes the order of the body's fields, the decoder settings
 * derived from the format, and the exact offset or message of the failures it provokes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_sound/sound_buffer.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// size before it touches the bytes.
std::vector<std::uint8_t> read_sound_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The chunks of a RIFF WAVE file by id.
std::map<std::string, std::vector<std::uint8_t>> wave_chunks(const std::vector<std::uint8_t>& file) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    // Chunks start after the 12 bytes of RIFF, file size and WAVE. Each has a four-byte id and a
    // four-byte size, so the loop needs 8 bytes left to go on.
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const std::size_t size = core::load_u32le(file.data() + at + 4);
        // A chunk that claims more than the file holds ends the walk, which keeps the iterators
        // below inside the file.
        if (at + 8 + size > file.size()) break;
        // Of two chunks with the same id, the later one replaces the earlier.
        out[id].assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        // RIFF pads odd chunks to an even length without counting the pad: a size of 5 moves on by
        // 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

// A quarter second of a 440 Hz tone encoded by ffmpeg's WMA version 2
// encoder (data/make_tone.sh): its wave format header becomes the buffer's
// format and its packets the buffer's payload.
TEST(SoundBuffer, RealWmaDataReadsBackWithItsHeaderFields) {
    const auto file = read_sound_file(std::string(HM_TEST_DATA_DIR) + "/tone_wmav2.wav");
    ASSERT_GT(file.size(), 12u);
    ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    auto chunks = wave_chunks(file);
    ASSERT_EQ(chunks.count("fmt "), 1u);
    ASSERT_EQ(chunks.count("data"), 1u);
    const auto& fmt = chunks["fmt "];
    // The whole chunk is copied into the 40-byte format below, and the bytes from 18 on also
    // become the extra bytes, so both copies rely on this size.
    ASSERT_EQ(fmt.size(), 28u);  // 18 bytes and 10 of codec data

    SoundBuffer b;
    b.flag = true;
    b.source_name = "tone.wav";
    b.payload_name = "";
    b.value = 1.0f;
    b.extra.assign(fmt.begin() + 18, fmt.end());
    std::copy(fmt.begin(), fmt.end(), b.format.begin());
    b.payload = chunks["data"];
    testkit::ResourceOptions opts;
    opts.dependencies = {"Audio/Tone.wma"};
    auto loaded = read_sound_buffer_file(testkit::make_sound_buffer(b, opts), "SoundBuffer");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    const SoundBuffer& got = loaded->record;
    EXPECT_EQ(loaded->dependencies, opts.dependencies);
    // The loader, from the resource's first byte, reads the same.
    const auto bytes = testkit::make_sound_buffer(b, opts);
    CrsReader r = testkit::resource_reader(bytes);
    auto by_loader = load_sound_buffer_resource(r, "SoundBuffer");
    ASSERT_TRUE(by_loader) << by_loader.error().to_string();
    EXPECT_EQ(by_loader->record, got);
    // The loader has to consume the resource up to the reader's limit, with nothing left over.
    EXPECT_EQ(r.position, r.limit);

    // What ffprobe reports for the file: wmav2 (0x0161), 22050 Hz, mono,
    // 32 kb/s; ffmpeg's packets are 185 bytes.
    EXPECT_EQ(got.format_tag, kWmaVersion2Tag);
    EXPECT_EQ(got.channels, 1);
    EXPECT_EQ(got.samples_per_second, 22050u);
    EXPECT_EQ(got.average_bytes_per_second, 4000u);
    EXPECT_EQ(got.block_align, 185);
    EXPECT_EQ(got.bits_per_sample, 16);
    EXPECT_EQ(sound_read_u16(got.format, 16), 10);  // the codec data's size
    EXPECT_EQ(got.payload, chunks["data"]);
    // The payload is a whole number of packets.
    EXPECT_EQ(got.payload.size() % got.block_align, 0u);
    EXPECT_EQ(got.extra, b.extra);
    EXPECT_TRUE(got.flag);
    EXPECT_FALSE(got.external);
    EXPECT_EQ(sound_buffer_decoder_config(got), (WmaDecoderConfig{0x161, 1, 22050, 4000, 185, 0x1F}));
}

TEST(SoundBuffer, LayoutAndEdgeCases) {
    // Payload size before extra size, extra bytes before the header.
    auto body = [](CrsBuilder& b) {
        b.u8(0).u8(0).str("src").str("").f32(0.5f).i32(10).i32(2).u8(0xE1).u8(0xE2);
        b.bytes(testkit::make_sound_format(1, 2, 44100, 16000, 742, 16));
        for (int i = 0; i < 10; ++i) b.u8(static_cast<std::uint8_t>(i));
    };
    auto got = parse_sound_buffer(make_resource("SoundBuffer", 3, body));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->extra, (std::vector<std::uint8_t>{0xE1, 0xE2}));
    EXPECT_EQ(got->payload, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(got->source_name, "src");
    // A format tag of 1 is still decoded as WMA version 2.
    EXPECT_EQ(got->format_tag, 1);
    EXPECT_EQ(sound_buffer_decoder_config(*got), (WmaDecoderConfig{0x161, 2, 44100, 16000, 742, 0x1F}));

    // An external buffer with no inline payload.
    SoundBuffer ext;
    ext.external = true;
    ext.payload_name = "audio/buffers/river.wma";
    ext.format = testkit::make_sound_format(0x161, 1, 22050, 4000, 185, 16);
    auto e = parse_sound_buffer(testkit::make_sound_buffer(ext));
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_TRUE(e->external);
    EXPECT_EQ(e->payload_name, ext.payload_name);
    EXPECT_TRUE(e->payload.empty());

    // Offset of the payload size: the block at 0x1c, its 12-byte header, two flag bytes, 8 bytes
    // for "src", 5 for the empty string and 4 for the float make 59. With no extra bytes the
    // format then starts at 67 and the payload at 107.
    const std::uint64_t sizes_at = 0x1c + 12 + 2 + 8 + 5 + 4;
    struct Case {
        const char* name;
        std::function<void(CrsBuilder&)> body;
        FormatError error;
    };
    const Case cases[] = {
        {"header cut", [](CrsBuilder& b) { b.u8(0).u8(0).str("src").str("").f32(0).i32(0).i32(0).u32(0); },
         FormatError::truncated(sizes_at + 8, 40)},
        {"payload cut", [](CrsBuilder& b) {
             // These 44 bytes are the 40 of the format and 4 of the 5 payload bytes. The error
             // gives the offset where the read began and the 5 bytes it wanted, not the one that
             // is lacking.
             b.u8(0).u8(0).str("src").str("").f32(0).i32(5).i32(0).bytes(std::vector<std::uint8_t>(44, 0));
         },
         FormatError::truncated(sizes_at + 8 + 40, 5)},
        {"negative payload size", [](CrsBuilder& b) { b.u8(0).u8(0).str("src").str("").f32(0).i32(-1).i32(0); },
         FormatError::format("negative count -1")},
        {"negative extra size", [](CrsBuilder& b) { b.u8(0).u8(0).str("src").str("").f32(0).i32(0).i32(-7); },
         FormatError::format("negative count -7")},
        {"byte after the payload", [](CrsBuilder& b) {
             // One byte more than the format; with a payload size of 0 nothing claims it.
             b.u8(0).u8(0).str("src").str("").f32(0).i32(0).i32(0).bytes(std::vector<std::uint8_t>(41, 0));
         },
         FormatError::format("block at 0x1c has 1 unread bytes")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(parse_sound_buffer(make_resource("SoundBuffer", 0, k.body)).error(), k.error);
    }
    // The body is the valid one from above, so the type id alone makes this fail.
    EXPECT_EQ(parse_sound_buffer(make_resource("SoundEffect", 0, body)).error().to_string(),
              fmt::format("format error: expected SoundBuffer, found type id {:#010x}", crs_type_id("SoundEffect")));
}

}  // namespace
}  // namespace hm::formats
