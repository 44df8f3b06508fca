/*
 * Checks the outer save file: a version, a second word, in version 2 also a marker and a check
 * value, then two table entries that point at the LZF chunk streams of the summary and the game
 * state. Writing turns a summary and raw state bytes into streams and then a file; reading splits
 * the file into its sections and decodes one or both. Hand-built files and zlib's CRC supply many
 * of the expected results, so writer and reader are not only tested against each other. The
 * helpers share no state, and each test makes its own input.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "hm/formats/lzf/lzf.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "../format_error_text.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

std::vector<std::uint8_t> container_bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The sequence of mt19937 is set by the C++ standard, so a seed gives the same bytes on each run.
// The low 8 bits of each draw are kept. ChunkStreams relies on such noise not shrinking under LZF.
std::vector<std::uint8_t> container_random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

// zlib's running CRC continues from a finished value; the check value starts
// each run from the previous value as the register, so hand zlib its inverse.
std::uint32_t zlib_check_value(Bytes table, Bytes a, Bytes b) {
    // The table is one ordinary CRC from 0, whatever its length; the 32 KiB runs begin with the
    // sections.
    uLong v = ::crc32(0L, table.data(), static_cast<uInt>(table.size()));
    for (Bytes s : {a, b}) {
        // Each section is cut on its own, so no run spans the end of a and the start of b. 70,000
        // bytes give runs of 32,768, 32,768 and 4,464. An empty section gives no run and leaves
        // the value as it was.
        for (std::size_t at = 0; at < s.size(); at += 32768) {
            const std::size_t n = std::min<std::size_t>(32768, s.size() - at);
            // The mask has 32 bits because uLong may have 64, where a plain ~v would set the upper
            // half too.
            v = ::crc32(v ^ 0xFFFFFFFFul, s.data() + at, static_cast<uInt>(n));
        }
    }
    return static_cast<std::uint32_t>(v);
}

TEST(SaveContainer, CheckValueOfTheExample) {
    const auto abc = container_bytes_of("abc");
    // The same three bytes give two values: zlib starts them from the register 0xFFFFFFFF, while
    // the save's check value starts them from 0, the CRC of the empty table.
    EXPECT_EQ(::crc32(0L, abc.data(), 3), 0x352441C2u);
    EXPECT_EQ(save_check_value({}, abc, {}), 0x359A672Fu);
    EXPECT_EQ(save_check_value({}, {}, {}), 0u);
    // Longer sections are taken in 32 KiB runs.
    const auto table = container_random_bytes(24, 1);
    // The lengths cover both ends of the run loop: 70,000 ends in a partial run, and 32,768 is
    // exactly one full run.
    const auto a = container_random_bytes(70000, 2);
    const auto b = container_random_bytes(32768, 3);
    EXPECT_EQ(save_check_value(table, a, b), zlib_check_value(table, a, b));
    // An ordinary CRC continued over the same bytes must differ. If it did not, the comparison
    // above could not tell a register restarted for each run from one simply carried on.
    EXPECT_NE(save_check_value(table, a, b), static_cast<std::uint32_t>(::crc32(
                                                 ::crc32(::crc32(0L, table.data(), 24), a.data(), 70000), b.data(), 32768)));
}

TEST(SaveContainer, WrittenFileLayoutAndReadBack) {
    SaveSummary summary;
    summary.name = "Brook";
    const auto state = container_random_bytes(70000, 4);
    const auto file = save_write_container(summary, state);
    ASSERT_TRUE(file);
    // Both sections are built again here to learn their sizes and bytes. This works because equal
    // input gives an equal stream.
    const auto s1 = write_lzf_container(*save_write_summary(summary));
    const auto s2 = write_lzf_container(state);
    ASSERT_EQ(file->size(), 36 + s1.size() + s2.size());
    // The header takes 12 bytes and the table 2 x 12, so the first section starts at 36 and the
    // second right behind it. The first word holds the version in its low half and the second word
    // in its high half.
    const std::uint32_t words[] = {0x00020002u, kSaveMarker, 0, 0, 36, static_cast<std::uint32_t>(s1.size()), 1,
                                   static_cast<std::uint32_t>(36 + s1.size()), static_cast<std::uint32_t>(s2.size())};
    for (std::size_t i = 0; i < 9; ++i) {
        // Word 2 is the check value, which depends on the content; it is compared with zlib's
        // below.
        if (i != 2) {
            EXPECT_EQ(core::load_u32le(file->data() + 4 * i), words[i]) << i;
        }
    }
    // The check covers the 24 table bytes from offset 12 and both streams as they are stored. The
    // first 12 bytes, the check value among them, are not part of it.
    EXPECT_EQ(core::load_u32le(file->data() + 8), zlib_check_value(Bytes(*file).subspan(12, 24), s1, s2));

    auto full = save_read_full(*file);
    ASSERT_TRUE(full) << err(full.error());
    EXPECT_EQ(full->game_state, state);
    EXPECT_EQ(*save_parse_summary(full->summary), summary);
    EXPECT_EQ(*save_read_summary(*file), summary);
}

TEST(SaveContainer, ChunkStreams) {
    struct Case {
        std::size_t size;
        std::vector<std::uint16_t> raw_sizes;
    };
    // No data gives no chunk, 32,768 bytes fill exactly one, and one byte more spills into a
    // second.
    for (const Case& c : {Case{0, {}}, Case{32768, {32768}}, Case{32769, {32768, 1}}}) {
        const std::vector<std::uint8_t> data(c.size, 'x');
        const auto stream = write_lzf_container(data);
        ASSERT_EQ(core::load_u32le(stream.data()), c.raw_sizes.size());
        for (std::size_t i = 0; i < c.raw_sizes.size(); ++i) {
            // A stream is a 4-byte count, then 8 bytes for each chunk: offset (4), stored size
            // (2), raw size (2). The raw size of chunk i is therefore at 4 + 8i + 6. A full chunk
            // of 32,768 still fits in 16 bits.
            EXPECT_EQ(core::load_u16le(stream.data() + 10 + 8 * i), c.raw_sizes[i]);
        }
        EXPECT_EQ(*read_block_stream(stream), data);
    }
    // Random bytes do not shrink: stored as they are, with a stored size of 0.
    const auto noise = container_random_bytes(40000, 5);
    const auto stream = write_lzf_container(noise);
    EXPECT_EQ(core::load_u16le(stream.data() + 8), 0);
    EXPECT_EQ(core::load_u16le(stream.data() + 16), 0);
    // 40,000 bytes make two chunks, of 32,768 and 7,232: 4 bytes of count, 16 of table, then the
    // data unchanged.
    EXPECT_EQ(stream.size(), 4 + 16 + noise.size());
    EXPECT_EQ(*read_block_stream(stream), noise);
    // An empty game state is a 4-byte stream and reads back empty.
    const auto file = *save_write_container(SaveSummary{}, {});
    // Offset 32 is the length word of the second entry: 12 bytes of header, 12 of the first entry,
    // then index and offset.
    EXPECT_EQ(core::load_u32le(file.data() + 32), 4u);
    EXPECT_TRUE(save_read_full(file)->game_state.empty());
}

TEST(SaveContainer, EveryChangedTableOrSectionByteIsCaught) {
    const auto file = *save_write_container(SaveSummary{}, container_random_bytes(1000, 6));
    ASSERT_TRUE(save_parse_container(file));
    // The index words, then bytes of both sections (lengths and offsets stay valid).
    for (std::size_t at : {12ul, 24ul, 36ul, 60ul, 100ul, file.size() - 1}) {
        auto bad = file;
        bad[at] ^= 0x01;
        auto r = save_parse_container(bad);
        ASSERT_FALSE(r) << at;
        EXPECT_EQ(err(r.error()), "format error: save check value does not match") << at;
    }
    // Another marker turns the check off.
    auto unchecked = file;
    // Byte 4 is the low byte of the marker. Parsing does not decode the streams, so the change at
    // byte 100 then goes unnoticed.
    unchecked[4] = 0;
    unchecked[100] ^= 0x01;
    EXPECT_TRUE(save_parse_container(unchecked));
}

// Builds a container around any table, valid or not; an entry is index, offset, length. Version 1
// has no marker or check value, so with two entries its payload starts at 4 + 24 = 28; in version
// 2 it starts at 36. The check word is written as 0, so the version 2 cases that should parse need
// a marker that skips the check.
std::vector<std::uint8_t> container(std::uint16_t version, std::uint16_t second, std::uint32_t marker,
                                    std::vector<std::array<std::uint32_t, 3>> entries, std::size_t payload) {
    CrsBuilder b;
    b.u16(version).u16(second);
    if (version == 2) b.u32(marker).u32(0);
    for (const auto& e : entries) b.u32(e[0]).u32(e[1]).u32(e[2]);
    for (std::size_t i = 0; i < payload; ++i) b.u8(static_cast<std::uint8_t>(i));
    return b.take();
}

TEST(SaveContainer, ParseOrderAndMessages) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string error;  // empty: parses
    };
    const std::uint32_t none = 0x12345678u;  // a marker that skips the check
    // The messages pin down the order of reads. "version 3" has two bytes, so the version is
    // refused before the second word is read. "first length" has 4 + 10 = 14 bytes, so the length
    // at 12 finds two. "table past the end" carries the real marker, and there the second word
    // sizes the checked table: 9 x 12 = 108 bytes, in a file of 40.
    const Case cases[] = {
        {"one byte", {2}, "truncated: wanted 2 bytes at 0x0"},
        {"version 3", {3, 0}, "unsupported: save container version 3"},
        {"version 0", {0, 0, 0, 0}, "unsupported: save container version 0"},
        {"first offset", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "truncated: wanted 4 bytes at 0x8"},
        {"first length", container(1, 0, 0, {}, 10), "truncated: wanted 4 bytes at 0xc"},
        {"first section", container(1, 0, 0, {{0, 28, 5}, {1, 28, 0}}, 2), "truncated: wanted 5 bytes at 0x1c"},
        {"second offset", container(1, 0, 0, {{0, 0, 0}}, 4), "truncated: wanted 4 bytes at 0x14"},
        {"second length", container(2, 2, none, {{0, 12, 0}}, 9), "truncated: wanted 4 bytes at 0x20"},
        {"second section", container(2, 2, none, {{0, 36, 0}, {1, 36, 9}}, 8), "truncated: wanted 9 bytes at 0x24"},
        {"trailing byte", container(2, 2, none, {{0, 36, 0}, {1, 36, 4}}, 5),
         "format error: game-state payload does not end at EOF"},
        {"table past the end", container(2, 9, kSaveMarker, {{0, 36, 0}, {1, 36, 4}}, 4),
         "truncated: wanted 108 bytes at 0xc"},
        {"version 1, any second word", container(1, 0xBEEF, 0, {{0, 28, 2}, {1, 30, 3}}, 5), ""},
        {"no marker", container(2, 2, none, {{0, 36, 0}, {1, 36, 4}}, 4), ""},
        {"sections overlap the table", container(2, 2, none, {{7, 0, 36}, {9, 0, 40}}, 4), ""},
    };
    for (const auto& c : cases) {
        auto r = save_parse_container(c.file);
        if (c.error.empty()) {
            // gtest evaluates the text after << only when the check fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(r) << c.name << ": " << err(r.error());
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(err(r.error()), c.error) << c.name;
        }
    }
    // Index words are never read: the first entry is the summary.
    auto swapped = container(1, 0, 0, {{1, 28, 2}, {0, 30, 3}}, 5);
    auto r = save_parse_container(swapped);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->summary.size(), 2u);
    // The sections are views into the file's own buffer, so those bytes must outlive the parse
    // result.
    EXPECT_EQ(r->game_state.data(), swapped.data() + 30);
}

// A chunk stream of `count` copies of one chunk of `raw` bytes: `compressed`,
// or stored as it is (zeros) when that is empty.
std::vector<std::uint8_t> repeated_chunks(std::uint32_t count, const std::vector<std::uint8_t>& compressed,
                                          std::uint16_t raw) {
    CrsBuilder b;
    b.u32(count);
    const std::uint64_t each = compressed.empty() ? raw : compressed.size();
    // Offsets count from the start of the stream, past the count and the table. Two stored chunks
    // of 32,768 bytes lie at 20 and 32,788.
    for (std::uint32_t i = 0; i < count; ++i)
        b.u32(static_cast<std::uint32_t>(4 + 8ull * count + each * i)).u16(static_cast<std::uint16_t>(compressed.size())).u16(raw);
    std::vector<std::uint8_t> out = b.take();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (compressed.empty()) out.resize(out.size() + raw, 0);
        else out.insert(out.end(), compressed.begin(), compressed.end());
    }
    return out;
}

TEST(SaveContainer, SectionThatMayDecodeTooFarIsRefusedBeforeDecoding) {
    const std::vector<std::uint8_t> zeros(32768, 0);
    const std::vector<std::uint8_t> zip = lzf_compress_chunks(zeros, 32768).at(0).compressed;
    // The bound is added up from the table alone: a compressed chunk counts as a whole 32,768-byte
    // window even where its raw size says 1, so 8,193 of them may reach 268,468,224 bytes.
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::uint64_t most;   // what its table allows
        std::uint64_t limit;  // 0: it decodes
    } cases[] = {
        // One-byte compressed chunks may each decode to a whole window; the
        // stream is small, so the floor is its limit.
        {"8,193 one-byte chunks", repeated_chunks(8193, {0}, 1), 8193ull * 32768, kSaveSectionFloor},
        // Three megabytes of 32 KiB runs of zeros: within the absolute limit,
        // far beyond what its size allows.
        {"8,192 chunks of zeros", repeated_chunks(8192, zip, 32768), 8192ull * 32768, 0},
        {"16 chunks of zeros under the floor", repeated_chunks(16, zip, 32768), 0, 0},
        {"stored chunks", repeated_chunks(40, {}, 32768), 0, 0},
    };
    for (const auto& c : cases) {
        // A limit of 0 here means that the limit follows from the stream's size; a `most` of 0 is
        // what marks a stream that decodes.
        const std::uint64_t limit = c.limit ? c.limit : save_section_limit(c.stream.size());
        auto r = save_decode_section(c.stream);
        if (c.most == 0) {
            ASSERT_TRUE(r) << c.name << ": " << err(r.error());
            continue;
        }
        ASSERT_FALSE(r) << c.name;
        // Shows that the refusal came from the limit tied to the stream's size, not from the
        // larger absolute one.
        EXPECT_LT(limit, kSaveSectionLimit) << c.name;
        EXPECT_EQ(err(r.error()), fmt::format("format error: section may decode to {} bytes, more than the limit of {}",
                                              c.most, limit))
            << c.name;
    }
    // Malformed tables are the stream reader's to report.
    EXPECT_EQ(err(save_decode_section(std::vector<std::uint8_t>{1, 0, 0, 0}).error()),
              "format error: block table exceeds stream");
}

// The save list reads a summary of at most kSaveSummaryLimit bytes, however
// large the file; the game state is allowed more.
TEST(SaveContainer, TheSummaryHasItsOwnSmallLimit) {
    // The division rounds down, so one chunk more is past the limit whatever the remainder.
    const auto big = repeated_chunks(kSaveSummaryLimit / 32768 + 1, {}, 32768);
    const auto small = repeated_chunks(1, {}, 32768);
    for (const auto& [summary, state] : {std::pair{&big, &small}, std::pair{&small, &big}}) {
        CrsBuilder b;
        // Version 1 has no marker and no check value, so the sections start at 28 and nothing has
        // to be computed over them.
        b.u16(1).u16(2).u32(0).u32(28).u32(static_cast<std::uint32_t>(summary->size()));
        b.u32(1).u32(static_cast<std::uint32_t>(28 + summary->size())).u32(static_cast<std::uint32_t>(state->size()));
        std::vector<std::uint8_t> file = b.take();
        file.insert(file.end(), summary->begin(), summary->end());
        file.insert(file.end(), state->begin(), state->end());
        auto full = save_read_full(file);
        if (summary == &big) {
            ASSERT_FALSE(full);
            // Stored chunks count with their raw size, so the total is the stream less its 4-byte
            // count and 8 bytes for each chunk.
            EXPECT_EQ(err(full.error()), fmt::format("format error: section may decode to {} bytes, more than the limit of {}",
                                                     big.size() - 4 - 8 * (kSaveSummaryLimit / 32768 + 1), kSaveSummaryLimit));
            EXPECT_FALSE(save_read_summary(file));
        } else {
            ASSERT_TRUE(full) << err(full.error());
            EXPECT_EQ(full->game_state.size(), (kSaveSummaryLimit / 32768 + 1) * 32768);
        }
    }
}

TEST(SaveContainer, ReadingTheSummaryLeavesTheGameStateAlone) {
    SaveSummary summary;
    summary.name = "Only the name";
    auto file = *save_write_container(summary, container_random_bytes(100, 7));
    // Break the game-state stream's chunk count; the check value is switched
    // off so that the container itself still parses.
    file[4] = 0;
    const std::size_t state_at = core::load_u32le(file.data() + 28);
    // 100 bytes make one chunk, so the count 1 becomes 0xFF01 = 65,281, whose table alone would
    // take 522,248 bytes.
    file[state_at + 1] = 0xFF;
    EXPECT_EQ(save_read_summary(file)->name, "Only the name");
    EXPECT_EQ(err(save_read_full(file).error()), "format error: block table exceeds stream");
}

}  // namespace
}  // namespace hm::formats
