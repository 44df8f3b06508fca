#include <gtest/gtest.h>

#include <lzf.h>

#include <cstring>
#include <random>
#include <string>

#include "hm/core/crc32.hpp"
#include "hm/formats/lzf/lzf.hpp"
#include "hm/testkit/block_stream.hpp"

namespace hm::formats {
namespace {

using Buf = std::vector<std::uint8_t>;

Buf bytes_of(std::string_view s) { return Buf(s.begin(), s.end()); }

Buf random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Buf b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Words drawn by a small LCG: compressible text with repeats at many distances.
Buf text_bytes(std::size_t n) {
    static const char* const words[] = {"the", "town", "of", "hollen", "mark", "grows", "by", "the",
                                        "river", "and", "its", "people", "farm", "fish", "trade"};
    std::uint64_t x = 12345;
    std::string out;
    while (out.size() < n) {
        x = (x * 1103515245u + 12345u) % (1u << 31);
        out += words[(x >> 16) % 15];
        out += ' ';
    }
    out.resize(n);
    return bytes_of(out);
}

FormatResult<Buf> decompress(const Buf& in, std::size_t window = kLzfWindow) {
    Buf out;
    HM_CHECK(lzf_decompress(in, out, window));
    return out;
}

// --- compressor: its output is fixed byte for byte --------------------------

TEST(LzfCompress, GoldenVectors) {
    struct Case {
        Buf input;
        Buf output;
    };
    Buf distinct33(33);
    for (int i = 0; i < 33; ++i) distinct33[i] = static_cast<std::uint8_t>(i);
    Buf want33{31};
    want33.insert(want33.end(), distinct33.begin(), distinct33.begin() + 32);
    want33.push_back(0);
    want33.push_back(32);
    const Case cases[] = {
        {{}, {}},
        {{7}, {0, 7}},
        {{7, 8}, {1, 7, 8}},
        {{7, 8, 9}, {2, 7, 8, 9}},
        {Buf(100, 0x41), {0, 0x41, 0xE0, 90, 0}},
        {distinct33, want33},
        // A back-reference of 3 bytes as long as the chunk it replaces.
        {bytes_of("aaaa"), {0, 'a', 0x20, 0}},
        {bytes_of("abcdabcdabcd"), {3, 'a', 'b', 'c', 'd', 0xC0, 3}},
        // Length 9 takes the long form with an extension byte of 0.
        {bytes_of("abcabcabcabcX"), {2, 'a', 'b', 'c', 0xE0, 0, 2, 0, 'X'}},
        {bytes_of("hello hello hello world"),
         {5, 'h', 'e', 'l', 'l', 'o', ' ', 0xE0, 3, 5, 4, 'w', 'o', 'r', 'l', 'd'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lzf_compress(c.input), c.output) << c.input.size() << " bytes";
    }
}

TEST(LzfCompress, LongTextMatchesTheReferenceTranscription) {
    // Output length and CRC-32 from an independent transcription of the
    // compressor's steps; any change in hashing or tie-breaks shows here.
    const Buf text = text_bytes(100000);
    ASSERT_EQ(core::crc32(text), 0xe9d8d9d5u);
    const Buf c = lzf_compress(text);
    EXPECT_EQ(c.size(), 38625u);
    EXPECT_EQ(core::crc32(c), 0x1b40f87du);
}

TEST(LzfCompress, ChunksStoreWhatDoesNotShrink) {
    // "aaaa" compresses to exactly 4 bytes: stored. "aaaaa" to 4 of 5: kept.
    EXPECT_EQ(lzf_compress_chunks(bytes_of("aaaa"), 4), (std::vector<LzfChunk>{{{}, 4}}));
    EXPECT_EQ(lzf_compress_chunks(bytes_of("aaaaa"), 5), (std::vector<LzfChunk>{{{0, 'a', 0x40, 0}, 5}}));
    EXPECT_TRUE(lzf_compress_chunks({}, 32768).empty());

    const Buf text = text_bytes(70000);
    const auto chunks = lzf_compress_chunks(text, 32768);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2].raw_length, 70000u - 65536u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Bytes part = Bytes(text).subspan(i * 32768, chunks[i].raw_length);
        EXPECT_EQ(chunks[i].compressed, lzf_compress(part));
    }
    const Buf noise = random_bytes(1000, 1);
    EXPECT_TRUE(lzf_compress_chunks(noise, 1000)[0].compressed.empty());
}

// --- decoder -----------------------------------------------------------------

TEST(LzfDecompress, BackReferencesCopyByteByByte) {
    // One literal, then distance 1 length 9: the byte repeats nine times.
    EXPECT_EQ(decompress({0, 'z', 0xE0, 0, 0}), Buf(10, 'z'));
    // Distance 2, length 5: the copy overlaps what it writes.
    EXPECT_EQ(decompress({1, 'a', 'b', 0x60, 1}), bytes_of("abababa"));
    EXPECT_EQ(decompress({}), Buf{});
}

TEST(LzfDecompress, ErrorsAndTheirTexts) {
    struct Case {
        Buf input;
        std::string message;
    };
    const Case cases[] = {
        {{0x20, 0}, "LZF back-reference before block start"},
        {{0, 'a', 0x20, 1}, "LZF back-reference before block start"},
        {{0, 'a', 0xE0}, "LZF truncated length"},
        {{0, 'a', 0x20}, "LZF truncated offset"},
        {{0, 'a', 0xE0, 5}, "LZF truncated offset"},
        {{2, 'a', 'b'}, "LZF literal run past end of input"},
    };
    for (const Case& c : cases) {
        auto r = decompress(c.input);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error(), FormatError::format(c.message));
        EXPECT_EQ(r.error().to_string(), "format error: " + c.message);
    }
}

TEST(LzfDecompress, EarlierOutputIsNeitherReachableNorCounted) {
    Buf out = bytes_of("earlier");
    auto r = lzf_decompress(Buf{0x20, 0}, out, kLzfWindow);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "LZF back-reference before block start");
    EXPECT_EQ(out, bytes_of("earlier"));  // left as it was

    // 32768 bytes from this call fit the window even after earlier bytes.
    Buf block{0, 'q'};
    for (int i = 0; i < 124; ++i) block.insert(block.end(), {0xE0, 255, 0});  // 264 bytes each
    block.insert(block.end(), {0xE0, 22, 0});                                   // 31 more: 32768
    ASSERT_TRUE(lzf_decompress(block, out, kLzfWindow));
    EXPECT_EQ(out.size(), 7u + 32768u);

    // One byte more exceeds it.
    out = bytes_of("earlier");
    block = {0, 'q'};
    for (int i = 0; i < 124; ++i) block.insert(block.end(), {0xE0, 255, 0});
    block.insert(block.end(), {0xE0, 23, 0});  // 32769
    auto over = lzf_decompress(block, out, kLzfWindow);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "LZF block exceeds its window");
    EXPECT_EQ(out, bytes_of("earlier"));
}

// --- both directions against liblzf ------------------------------------------

struct Named {
    std::string name;
    Buf data;
};

std::vector<Named> interop_inputs() {
    Buf runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), static_cast<std::size_t>(i * 37 % 300 + 1), static_cast<std::uint8_t>(i));
    Buf far;  // a repeat at exactly the largest distance, and just past it
    far = random_bytes(8192, 9);
    const Buf head(far.begin(), far.begin() + 64);
    far.insert(far.end(), head.begin(), head.end());
    far.insert(far.end(), 1, 0);
    far.insert(far.end(), head.begin(), head.end());
    return {
        {"empty", {}},
        {"one", {1}},
        {"two", {1, 2}},
        {"three", {1, 1, 1}},
        {"runs", runs},
        {"random", random_bytes(5000, 7)},
        {"text", text_bytes(20000)},
        {"window", text_bytes(32768)},
        {"window+1", text_bytes(32769)},
        {"random window", random_bytes(32768, 3)},
        {"far", far},
    };
}

TEST(LzfReference, OurDecoderReadsLiblzfAndLiblzfReadsOurEncoder) {
    for (const Named& c : interop_inputs()) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<unsigned>(c.data.size());

        // liblzf -> ours. liblzf refuses an empty input, so only non-empty ones.
        if (n > 0) {
            Buf theirs(n + n / 16 + 64);
            const unsigned len = ::lzf_compress(c.data.data(), n, theirs.data(), static_cast<unsigned>(theirs.size()));
            ASSERT_GT(len, 0u);
            theirs.resize(len);
            auto ours = decompress(theirs, SIZE_MAX);
            ASSERT_TRUE(ours) << ours.error().to_string();
            EXPECT_EQ(*ours, c.data);
        }

        // ours -> liblzf.
        const Buf mine = lzf_compress(c.data);
        EXPECT_LE(mine.size(), c.data.size() + c.data.size() / 32 + 1);
        if (n > 0) {
            Buf back(n);
            const unsigned len =
                ::lzf_decompress(mine.data(), static_cast<unsigned>(mine.size()), back.data(), n);
            EXPECT_EQ(len, n);
            EXPECT_EQ(back, c.data);
        } else {
            EXPECT_TRUE(mine.empty());
        }
        // And ours -> ours, through a whole stream.
        auto round = read_block_stream(testkit::make_block_stream(c.data));
        ASSERT_TRUE(round) << round.error().to_string();
        EXPECT_EQ(*round, c.data);
    }
}

// --- block-table stream ------------------------------------------------------

TEST(BlockStream, EmptyAndMalformedTables) {
    using testkit::make_block_table;
    using testkit::StreamBlock;
    const Buf lit{2, 'a', 'b', 'c'};  // decodes to "abc"
    struct Case {
        std::string name;
        Buf stream;
        FormatError error;
    };
    const Case cases[] = {
        {"short", {0, 0, 0}, FormatError::truncated(0, 4)},
        {"table", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, FormatError::format("block table exceeds stream")},
        {"mismatch", make_block_table({{12, 4, 3}}, Buf{2, 'a', 'b', 'c', 9}),
         FormatError::format("stream size mismatch: table says 16, have 17")},
        {"raw mismatch", make_block_table({{12, 0, 5}}, Buf{1, 2, 3}),
         FormatError::format("stream size mismatch: table says 17, have 15")},
        {"compressed out of range", make_block_table({{13, 4, 3}}, lit), FormatError::truncated(13, 4)},
        {"stored out of range", make_block_table({{14, 0, 3}}, Buf{1, 2, 3}), FormatError::truncated(14, 3)},
        {"lzf error", make_block_table({{12, 4, 3}}, Buf{3, 'a', 'b', 'c'}),
         FormatError::format("LZF literal run past end of input")},
        // The second block may not reach back into the first one's bytes.
        {"reach into earlier block", make_block_table({{20, 4, 3}, {24, 2, 3}}, Buf{2, 'a', 'b', 'c', 0x20, 0}),
         FormatError::format("LZF back-reference before block start")},
        // A block that decodes to another length than its row says would shift
        // all later data; the row is checked after the block.
        {"block shorter than its row", make_block_table({{12, 4, 4}}, lit),
         FormatError::format("block 0 at 0xc decodes to 3 bytes, table says 4")},
        {"block longer than its row", make_block_table({{20, 0, 1}, {21, 4, 2}}, Buf{'x', 2, 'a', 'b', 'c'}),
         FormatError::format("block 1 at 0x15 decodes to 3 bytes, table says 2")},
        {"block of nothing", make_block_table({{12, 2, 0}}, Buf{0, 'a'}),
         FormatError::format("block 0 at 0xc decodes to 1 bytes, table says 0")},
    };
    for (const Case& c : cases) {
        auto r = read_block_stream(c.stream);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().to_string();
    }
    auto empty = read_block_stream(Buf{0, 0, 0, 0});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(BlockStream, BlocksDecodeInTableOrderWhereverTheyLie) {
    using testkit::make_block_table;
    // Payload: stored "xyz" at 28, then compressed "aaaaa" at 31; the table
    // lists the compressed block first and reads "xy" twice.
    const Buf payload{'x', 'y', 'z', 0, 'a', 0x40, 0, 0xEE, 0xEE};  // two bytes nobody reads
    auto r = read_block_stream(make_block_table({{31, 4, 5}, {28, 0, 3}, {28, 0, 2}}, payload));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, bytes_of("aaaaaxyzxy"));
}

TEST(BlockStream, AHostileTableCannotDemandAHugeReservation) {
    // 4096 blocks of two stored bytes each, every one claiming 65535 raw bytes:
    // trusting the table would reserve 256 MiB for a stream of 40 KiB. The
    // reservation trusts a block only as far as its stored bytes can decode,
    // and the first block's false claim then ends the read.
    std::vector<testkit::StreamBlock> rows;
    Buf payload;
    const std::uint32_t count = 4096;
    for (std::uint32_t i = 0; i < count; ++i) {
        rows.push_back({4 + 8 * count + 2 * i, 2, 0xFFFF});
        payload.insert(payload.end(), {0, static_cast<std::uint8_t>(i)});
    }
    auto r = read_block_stream(testkit::make_block_table(rows, payload));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FormatError::format("block 0 at 0x8004 decodes to 1 bytes, table says 65535"));

    // The same blocks with true rows decode.
    for (auto& row : rows) row.raw = 1;
    auto ok = read_block_stream(testkit::make_block_table(rows, payload));
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(ok->size(), count);
    EXPECT_LE(ok->capacity(), std::size_t{count} * 2 * 88);
}

TEST(BlockStream, WrittenStreamsLayBlocksBackToBack) {
    const Buf text = text_bytes(70000);
    const Buf s = testkit::make_block_stream(text);
    ASSERT_EQ(core::load_u32le(s.data()), 3u);
    EXPECT_EQ(core::load_u32le(s.data() + 4), 4u + 8u * 3u);
    auto r = read_block_stream(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, text);
}

}  // namespace
}  // namespace hm::formats
