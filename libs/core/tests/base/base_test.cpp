/*
 * Checks the core helpers one by one: word and byte conversion, hashing, scratch storage, small
 * sets, number conversion, text, environment and log settings. Where an independent answer exists
 * the tests compare with it, namely std::set, zlib or a published vector; elsewhere the expected
 * values are written out. Random data comes from std::mt19937 with fixed seeds, whose output the
 * standard defines, so a failure repeats on every run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <set>

#include "hm/core/byte_reader.hpp"
#include "hm/core/crc32.hpp"
#include "hm/core/env.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/core/siphash.hpp"
#include "hm/core/small_set.hpp"
#include "hm/core/text.hpp"
#include "hm/core/version.hpp"
#include "hm/core/words.hpp"

namespace hm::core {
namespace {

// Within a word the lowest byte comes first, but the words keep their order. reversed_first_words
// turns round each list by itself, and an empty list stays in the result as an empty one.
TEST(Words, BytesLowestFirstAndLeadingWordsLastEntryFirst) {
    const std::uint32_t words[] = {0x01020304u, 0xA0B0C0D0u};
    EXPECT_EQ(words_to_bytes(words), (std::vector<std::uint8_t>{4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0}));
    EXPECT_TRUE(words_to_bytes({}).empty());
    using Entry = std::pair<std::uint64_t, int>;
    const std::vector<std::vector<Entry>> lists{{{1, 0}, {2, 0}, {3, 0}}, {}};
    const auto leading = reversed_first_words(std::span<const std::vector<Entry>>(lists),
                                              [](const Entry& e) { return e.first; });
    EXPECT_EQ(leading, (std::vector<std::vector<std::uint64_t>>{{3, 2, 1}, {}}));
}

TEST(SipHash, TheReferenceVectorAndTheStreamedForm) {
    // The published SipHash-2-4 vector: key 00..0f, message 00..0e.
    std::vector<std::uint8_t> message(15);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
    // The two key halves are the bytes 00..07 and 08..0f read lowest byte first; the last two
    // arguments are the round counts.
    EXPECT_EQ(siphash(message, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, 2, 4), 0xa129ca6149be45e5ull);
    // SipHash-1-3 of nothing under zero keys, as other implementations give it.
    EXPECT_EQ(siphash({}, 0, 0, 1, 3), 0xD1FBA762150C532Cull);
    EXPECT_EQ(SipHasher13().finish(), 0xD1FBA762150C532Cull);
    // Pieces of every length across word edges hash as the bytes joined.
    std::vector<std::uint8_t> bytes(29);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
    // The 29 bytes are three 8-byte words and 5 bytes over, so the cuts fall on every offset
    // within a word. Cuts 0 and 29 also feed one empty piece.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SipHasher13 h(1, 2);
        h.write(std::span(bytes).first(cut));
        h.write(std::span(bytes).subspan(cut));
        EXPECT_EQ(h.finish(), siphash(bytes, 1, 2, 1, 3)) << cut;
    }
    // The integer writes must equal their bytes lowest first. The leading single byte puts both
    // the 32-bit and the 64-bit value off the word edge.
    SipHasher13 words;
    words.write_u8(0xAB);
    words.write_u32(0x01020304u);
    words.write_u64(0x1122334455667788ull);
    const std::vector<std::uint8_t> joined = {0xAB, 4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(words.finish(), siphash(joined, 0, 0, 1, 3));
}

TEST(ThreadScratch, KeepsItsRoomAndANestedUseHasItsOwn) {
    struct Lists {
        std::vector<int> items;
    };
    const int* room = nullptr;
    {
        ThreadScratch<Lists> claim;
        claim.get().items.assign(100, 1);
        room = claim.get().items.data();
        // `claim` is still alive here, so this must get other storage than the outer use.
        ThreadScratch<Lists> nested;
        // A use inside another must not see or touch the outer one's lists.
        EXPECT_NE(&nested.get(), &claim.get());
        EXPECT_TRUE(nested.get().items.empty());
        nested.get().items.assign(3, 2);
    }
    // Both claims have ended, and this one gets the outer claim's storage back. The 100 items are
    // still in it: nothing clears the lists between uses, so a user must do that itself.
    ThreadScratch<Lists> again;
    EXPECT_EQ(again.get().items.data(), room);
    EXPECT_EQ(again.get().items.size(), 100u);
}

// Random inserts and erases, across the move to the heap list and back to
// empty: the small set holds what a std::set holds, in the same order.
TEST(SmallSet, FollowsAStdSetAcrossItsRoomAndBack) {
    std::mt19937 gen(11);
    SmallSet<std::uint64_t, 4> small;
    std::set<std::uint64_t> ref;
    for (int round = 0; round < 3000; ++round) {
        // Twelve values against an inline room of 4 make duplicates, erases of absent values and
        // overflow all frequent.
        const std::uint64_t v = gen() % 12;
        // Each 600 rounds insert about two times in three for the first 400, then erase about two
        // times in three, so the set grows past its room and shrinks again five times.
        const bool add = round % 600 < 400 ? gen() % 3 != 0 : gen() % 3 == 0;
        if (add) {
            const auto [at, inserted] = small.insert(v);
            EXPECT_EQ(inserted, ref.insert(v).second);
            EXPECT_EQ(*at, v);
        } else {
            EXPECT_EQ(small.erase(v), ref.erase(v));
        }
        // Stops at the first difference, since every later round would only repeat it.
        ASSERT_TRUE(std::equal(small.begin(), small.end(), ref.begin(), ref.end())) << round;
        EXPECT_EQ(small.contains(v), ref.contains(v));
    }
    const auto removed = erase_if(small, [](std::uint64_t v) { return v % 2 == 0; });
    EXPECT_EQ(removed, std::erase_if(ref, [](std::uint64_t v) { return v % 2 == 0; }));
    EXPECT_TRUE(std::equal(small.begin(), small.end(), ref.begin(), ref.end()));
    // Equality must depend on the values alone, not on how the set came to hold them.
    EXPECT_EQ(small, (SmallSet<std::uint64_t, 4>(ref.begin(), ref.end())));
}

// A list as a save holds it, in any order and with repeats, makes the set
// the values make one by one, in place or on the heap.
TEST(SmallSet, FromAListInAnyOrder) {
    // The lists cover empty, repeats that fit, exactly 4 values, and two with 5 distinct values,
    // one more than fits in place.
    const std::vector<std::vector<std::uint64_t>> lists = {
        {}, {3, 3, 1}, {4, 3, 2, 1}, {9, 7, 7, 5, 3, 1}, {1, 2, 3, 4, 5, 5}};
    for (const auto& list : lists) {
        const SmallSet<std::uint64_t, 4> from_list(list.begin(), list.end());
        SmallSet<std::uint64_t, 4> one_by_one;
        for (const std::uint64_t v : list) one_by_one.insert(v);
        const std::set<std::uint64_t> ref(list.begin(), list.end());
        EXPECT_TRUE(std::equal(from_list.begin(), from_list.end(), ref.begin(), ref.end())) << list.size();
        EXPECT_EQ(from_list, one_by_one);
        // 100 is in none of the lists, so the copy must grow by exactly one; for {4, 3, 2, 1} that
        // is the step past the inline room.
        SmallSet<std::uint64_t, 4> grown = from_list;
        grown.insert(100);
        EXPECT_EQ(grown.size(), ref.size() + 1);
    }
}

TEST(Crc32, MatchesZlibOverLengthsAndSplits) {
    std::mt19937 gen(7);
    // The lengths sit around 8 and 64 as well as at larger odd sizes, where code that works in
    // blocks has its edges.
    for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 63u, 64u, 1000u, 4099u}) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(gen());
        const auto ref = static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(n)));
        EXPECT_EQ(crc32(data), ref) << n;
        // The first part is a third of the data: 0 of 1 byte, 333 of 1000. Continuing from its CRC
        // must give the CRC of the whole.
        const std::size_t half = n / 3;
        EXPECT_EQ(crc32_update(crc32(std::span(data).first(half)), std::span(data).subspan(half)), ref) << n;
    }
    // The customary check value of CRC-32, independent of the linked zlib.
    EXPECT_EQ(crc32(std::string_view("123456789")), 0xCBF43926u);
}

TEST(FormatError, Texts) {
    // The offset comes first and prints in hex, 28 as 0x1c; the byte count prints in decimal.
    EXPECT_EQ(FormatError::truncated(28, 4).to_string(), "truncated: wanted 4 bytes at 0x1c");
    EXPECT_EQ(FormatError::format("bad").to_string(), "format error: bad");
    EXPECT_EQ(FormatError::unsupported("image format 9").to_string(), "unsupported: image format 9");
}

TEST(ByteReader, ExactReadThenTruncatedAtLimit) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    ByteReader r(bytes);
    // The limit, not the end of the 6 bytes, must stop the reader.
    r.limit = 4;
    EXPECT_EQ(*r.read_u32(), 0x04030201u);
    EXPECT_EQ(r.position, 4u);
    auto e = r.read_u8();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), FormatError::truncated(4, 1));
    // A failed read must not move the position.
    EXPECT_EQ(r.position, 4u);
}

// Fractions are cut towards zero, values out of range go to the nearest limit, and NaN gives 0.
// For the unsigned target every negative input gives 0.
TEST(Numeric, SaturatingFloatConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int32_t i32;
        std::uint32_t u32;
    };
    for (const Case& c : {Case{0.0f, 0, 0}, Case{-1.5f, -1, 0}, Case{2.9f, 2, 2}, Case{nan, 0, 0},
                          Case{inf, std::numeric_limits<std::int32_t>::max(), 0xFFFFFFFFu},
                          Case{-inf, std::numeric_limits<std::int32_t>::min(), 0},
                          Case{3e9f, std::numeric_limits<std::int32_t>::max(), 3000000000u},
                          Case{5e9f, std::numeric_limits<std::int32_t>::max(), 0xFFFFFFFFu},
                          Case{-3e9f, std::numeric_limits<std::int32_t>::min(), 0}}) {
        EXPECT_EQ(sat_f32_to_i32(c.in), c.i32) << c.in;
        EXPECT_EQ(sat_f32_to_u32(c.in), c.u32) << c.in;
    }
    EXPECT_EQ(sat_f64_to_i64(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(sat_f64_to_i64(-9.3e18), std::numeric_limits<std::int64_t>::min());
    // Just inside the range, whose lower end is about -9.223e18, so it must convert exactly and
    // not saturate.
    EXPECT_EQ(sat_f64_to_i64(-9.2e18), -9200000000000000000LL);
}

TEST(Numeric, WrappingAndSaturatingIntegers) {
    constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(wrapping_add(max32, 1), min32);
    EXPECT_EQ(wrapping_sub(min32, 1), max32);
    EXPECT_EQ(wrapping_mul(0x10000, 0x10000), 0);
    // 65535 * 65535 is 0xFFFE0001, of which the low 16 bits are 1. The product exceeds a 32-bit
    // int, to which uint16_t operands would be promoted.
    EXPECT_EQ(wrapping_mul<std::uint16_t>(0xFFFF, 0xFFFF), 1);
    EXPECT_EQ(wrapping_neg(min32), min32);
    EXPECT_EQ(saturating_add(max32, 5), max32);
    EXPECT_EQ(saturating_add(min32, -5), min32);
    EXPECT_EQ(saturating_sub(3u, 5u), 0u);
    // The true product is -4900000000, so the limit must follow its sign.
    EXPECT_EQ(saturating_mul(-70000, 70000), min32);
    EXPECT_FALSE(checked_add(max32, 1));
    EXPECT_EQ(checked_mul(6, 7), 42);
}

// A surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and the text around it
// survives. The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
TEST(Text, Utf16LossyAndRoundTrip) {
    const std::vector<std::uint16_t> lone{u'A', 0xD800, u'B'};
    EXPECT_EQ(utf16_to_string_lossy(lone), "A\xEF\xBF\xBD" "B");
    const std::vector<std::uint16_t> pair{0xD83D, 0xDE00};
    EXPECT_EQ(utf16_to_string_lossy(pair), "\xF0\x9F\x98\x80");
    const std::vector<std::uint16_t> low_first{0xDC00, u'x'};
    EXPECT_EQ(utf16_to_string_lossy(low_first), "\xEF\xBF\xBDx");
    const std::vector<std::uint16_t> high_end{u'x', 0xDBFF};
    EXPECT_EQ(utf16_to_string_lossy(high_end), "x\xEF\xBF\xBD");
    // The literal is split because a hex escape would otherwise take in the following "e" as
    // another digit.
    const std::string text = "Stra\xC3\x9F" "e \xF0\x9F\x98\x80";
    EXPECT_EQ(utf16_to_string_lossy(utf8_to_utf16(text)), text);
}

TEST(Text, Utf8ElseLatin1) {
    // E9 opens a three-byte sequence that never follows, so the text is read as Latin-1 and é
    // becomes C3 A9. Text that is already valid passes unchanged.
    EXPECT_EQ(utf8_or_latin1("A\xE9"), "A\xC3\xA9");
    EXPECT_EQ(utf8_or_latin1("A\xC3\xA9"), "A\xC3\xA9");
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // encoded surrogate
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));      // overlong
    EXPECT_EQ(ascii_lower("Game/Terrain/VALLEYS.rsc"), "game/terrain/valleys.rsc");
}

TEST(Env, ProgramVariablesKeepTheNameAsGiven) {
    ::setenv("HOLLENMARK_THREADS", "4", 1);
    ::unsetenv("HOLLENMARK_threads");
    EXPECT_EQ(program_env_var("THREADS"), EnvValue(EnvPresent{"4"}));
    // Only the upper-case variable is set, so finding it here would mean that the name's case was
    // changed.
    EXPECT_EQ(program_env_var("threads"), EnvValue(EnvNotPresent{}));
    ::setenv("HOLLENMARK_EMPTY_TEST", "", 1);
    // A variable set to nothing is present, not missing.
    EXPECT_EQ(program_env_var("EMPTY_TEST"), EnvValue(EnvPresent{""}));
    ::setenv("HOLLENMARK_RAW_TEST", "a\xFF", 1);
    // The raw bytes are kept when the value is not valid UTF-8.
    EXPECT_EQ(program_env_var("RAW_TEST"), EnvValue(EnvNotUnicode{"a\xFF"}));
    ::unsetenv("HOLLENMARK_EMPTY_TEST");
    ::unsetenv("HOLLENMARK_RAW_TEST");
}

TEST(Log, DirectivesPickTheLongestTargetPrefix) {
    using spdlog::level::level_enum;
    const auto d = parse_log_directives("warn, hollenmark::formats=debug,hollenmark::formats::pkg=trace,x=bogus");
    // The unknown level in x=bogus drops that directive alone; the space after the first comma
    // does no harm.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(level_for_target(d, "hollenmark::net"), level_enum::warn);
    EXPECT_EQ(level_for_target(d, "hollenmark::formats"), level_enum::debug);
    EXPECT_EQ(level_for_target(d, "hollenmark::formats::crs"), level_enum::debug);
    EXPECT_EQ(level_for_target(d, "hollenmark::formats::pkg"), level_enum::trace);
    // A prefix counts only up to a "::" boundary, so formatsx falls back to the bare "warn".
    EXPECT_EQ(level_for_target(d, "hollenmark::formatsx"), level_enum::warn);
    EXPECT_EQ(level_for_target({}, "anything"), level_enum::info);
}

TEST(Version, BannerShape) {
    const std::string banner = version_banner();
    EXPECT_TRUE(banner.starts_with("Hollen-Mark More 0.5.0-")) << banner;
    // Something must follow the final dash; its content is left open.
    EXPECT_GT(banner.size(), std::string("Hollen-Mark More 0.5.0-").size());
}

}  // namespace
}  // namespace hm::core
