// The fixed word runs: their lengths and where a short run stops.
#include <gtest/gtest.h>

#include <functional>

#include "hm/formats/world/vectors.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace hm::formats {
namespace {

// n words 1.0, 2.0, ... after a 3-byte lead-in, so positions are not aligned.
std::vector<std::uint8_t> floats(int n) {
    // Every reader must therefore start at position 3, and the expected error offsets include
    // these three bytes.
    testkit::CrsBuilder b;
    b.u8(0).u8(0).u8(0);
    for (int i = 1; i <= n; ++i) b.f32(static_cast<float>(i));
    return b.take();
}

// Pairs a reader with the number of 4-byte words it should consume, so one loop can test them all.
struct BlockReader {
    const char* name;
    int words;
    std::function<FormatResult<std::vector<float>>(CrsReader&)> read;
};

// The readers return different fixed-size types; copying the values into a vector gives them one
// signature, and HM_TRY hands a failure on unchanged.
template <class F>
std::function<FormatResult<std::vector<float>>(CrsReader&)> as_floats(F f) {
    return [f](CrsReader& r) -> FormatResult<std::vector<float>> {
        HM_TRY(auto v, f(r));
        return std::vector<float>(v.begin(), v.end());
    };
}

TEST(WorldVectors, EachReadsItsWordsOrStopsAtTheFirstMissingOne) {
    const BlockReader readers[] = {
        {"vec3", 3, as_floats(crs_read_vec3_alt)}, {"vec4", 4, as_floats(crs_read_vec4)},
        {"vec5", 5, as_floats(crs_read_vec5)},     {"box", 6, as_floats(crs_read_box)},
        {"vec15", 15, as_floats(crs_read_vec15)},
    };
    for (const auto& reader : readers) {
        const auto exact = floats(reader.words);
        CrsReader r(exact);
        r.position = 3;
        auto v = reader.read(r);
        ASSERT_TRUE(v) << reader.name;
        EXPECT_EQ(v->size(), static_cast<std::size_t>(reader.words));
        // The words count up from 1, so the last value equals the word count only if none was
        // skipped or read twice.
        EXPECT_EQ(v->back(), static_cast<float>(reader.words)) << reader.name;
        EXPECT_EQ(r.position, r.limit) << reader.name;

        // One byte short: the last word is missing, the ones before are taken.
        const auto short_by_one = std::vector<std::uint8_t>(exact.begin(), exact.end() - 1);
        CrsReader s(short_by_one);
        s.position = 3;
        auto e = reader.read(s);
        ASSERT_FALSE(e) << reader.name;
        // For three words this is 3 + 4 x 2 = 11: the position stays at the start of the word that
        // could not be read.
        const std::uint64_t last = 3 + 4 * static_cast<std::uint64_t>(reader.words - 1);
        EXPECT_EQ(e.error(), FormatError::truncated(last, 4)) << reader.name;
        EXPECT_EQ(s.position, last) << reader.name;
    }
}

TEST(WorldVectors, BoxWithTenBytesLeft) {
    const auto b = floats(6);
    CrsReader r(b);
    r.position = 3;
    // The buffer holds all six words, but the limit leaves ten bytes: two words end at 11 and the
    // third would need two bytes past 13. The limit decides, not the buffer's size.
    r.limit = 13;
    auto e = crs_read_box(r);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), FormatError::truncated(11, 4));
    EXPECT_EQ(r.position, 11u);
}

TEST(WorldVectors, WordPairKeepsBits) {
    testkit::CrsBuilder b;
    // Both values are NaN patterns as floats, and a NaN never equals itself, so the pair is held
    // and compared as integers.
    b.u32(0x7FC00001u).u32(0xFFFFFFFFu);
    const auto bytes = b.take();
    CrsReader r(bytes);
    auto p = crs_read_word_pair(r);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (WordPair{0x7FC00001u, 0xFFFFFFFFu}));
    // Seven bytes hold the first word and three bytes of the second, hence the error at 4.
    CrsReader s(Bytes(bytes).first(7));
    EXPECT_EQ(crs_read_word_pair(s).error(), FormatError::truncated(4, 4));
}

}  // namespace
}  // namespace hm::formats
