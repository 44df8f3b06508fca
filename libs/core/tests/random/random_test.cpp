/*
 * Checks the Mersenne Twister record against std::mt19937 and checks the draws derived from it.
 * Known raw values are planted by inverting the tempering, so each derived draw can be compared
 * with a result worked out by hand. The state is plain data, the words and an index, and can be
 * saved and compared, while an attached trace notes each call without taking part in equality or
 * in the numbers drawn. The trace tests also fix who owns a trace when a generator is copied,
 * assigned or moved.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "hm/core/random.hpp"

namespace hm::core {
namespace {

// Inverts one tempering step y ^= (y << s) & m (or >> s): each pass fixes
// more bits, 32 passes fix them all.
std::uint32_t undo_left(std::uint32_t y, int s, std::uint32_t m) {
    std::uint32_t x = y;
    // The lowest s bits of y are already right, and each pass makes s more right. With s = 7 that
    // is 7, 14, 21, 28 and then the whole word after four passes; further passes change nothing.
    for (int i = 0; i < 32; ++i) x = y ^ ((x << s) & m);
    return x;
}
std::uint32_t undo_right(std::uint32_t y, int s) {
    std::uint32_t x = y;
    // The same from the top down: with s = 11 the upper 11 bits are right at first, then 22, then
    // the whole word.
    for (int i = 0; i < 32; ++i) x = y ^ (x >> s);
    return x;
}
// Tempering shifts by 11, 7, 15 and 18 in that order, so the steps are undone from the last to the
// first.
std::uint32_t untemper(std::uint32_t y) {
    y = undo_right(y, 18);
    y = undo_left(y, 15, 0xEFC60000u);
    y = undo_left(y, 7, 0x9D2C5680u);
    return undo_right(y, 11);
}

// A generator whose next raw draw is `raw` (no regeneration before it).
Mt19937 next_raw_is(std::uint32_t raw) {
    Mt19937 g = rand_seed(1);
    // Index 0 would make the next draw regenerate the words and overwrite the planted one. From 5
    // a single raw draw leaves the index at 6, which the tests use to count draws.
    g.index = 5;
    g.mt[5] = untemper(raw);
    return g;
}

TEST(Mt19937, MatchesTheStandardEngineDrawForDraw) {
    for (std::uint32_t seed : {5489u, 0u, 1u, 42u, 0x80000000u, 0xFFFFFFFFu}) {
        Mt19937 g = rand_seed(seed);
        std::mt19937 ref(seed);
        // Three regenerations, through the 624th and 625th draws.
        for (int i = 0; i < 3 * 624 + 5; ++i) ASSERT_EQ(rand_next_u32(g), ref()) << "seed " << seed << " draw " << i;
    }
}

TEST(Mt19937, PublishedValues) {
    Mt19937 g = rand_seed(5489);
    EXPECT_EQ(rand_next_u32(g), 3499211612u);
    EXPECT_EQ(rand_next_u32(g), 581869302u);
    EXPECT_EQ(rand_next_u32(g), 3890346734u);
    // Three draws are done and this loop makes 9996 more, so the check after it sees the 10000th.
    for (int i = 4; i < 10000; ++i) rand_next_u32(g);
    EXPECT_EQ(rand_next_u32(g), 4123659995u);

    Mt19937 z = rand_seed(0);
    EXPECT_EQ(rand_next_u32(z), 2357136044u);
}

TEST(Mt19937, RegeneratesOnTheFirstDrawAndEvery624th) {
    Mt19937 g = rand_seed(7);
    const auto seeded = g.mt;
    rand_next_u32(g);
    EXPECT_NE(g.mt, seeded);
    EXPECT_EQ(g.index, 1u);
    // These are draws 2 to 623, which leave one unused word in the block.
    for (int i = 1; i < 623; ++i) rand_next_u32(g);
    const auto first = g.mt;
    rand_next_u32(g);  // the 624th uses the last word and wraps the index
    EXPECT_EQ(g.index, 0u);
    EXPECT_EQ(g.mt, first);
    rand_next_u32(g);  // the 625th regenerates
    EXPECT_NE(g.mt, first);
    EXPECT_EQ(g.index, 1u);
}

TEST(Mt19937, SavedAndRestoredStateGoesOnUnchanged) {
    std::mt19937 ref(2024);
    Mt19937 g = rand_seed(2024);
    // 700 draws go past the first block of 624, so the state is saved in the middle of the second
    // block, with index 76.
    for (int i = 0; i < 700; ++i) ASSERT_EQ(rand_next_u32(g), ref());
    // Saved word by word into plain storage and restored into a fresh record.
    std::vector<std::uint32_t> saved(g.mt.begin(), g.mt.end());
    // The index goes last, behind the words, and is split off again by end() - 1 and back() below.
    saved.push_back(g.index);
    for (int i = 0; i < 100; ++i) rand_next_u32(g);  // the original moves on
    // Another seed gives other words, so a word missed by the restore would show in the draws.
    Mt19937 restored = rand_seed(99);
    std::copy(saved.begin(), saved.end() - 1, restored.mt.begin());
    restored.index = saved.back();
    Mt19937 copy = restored;
    EXPECT_EQ(copy, restored);
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t want = ref();
        ASSERT_EQ(rand_next_u32(restored), want) << i;
        ASSERT_EQ(rand_next_u32(copy), want) << i;
    }
    EXPECT_EQ(copy, restored);
}

TEST(Mt19937, DerivedDrawsFromChosenRawValues) {
    struct Case {
        const char* what;
        std::uint32_t raw;
        // 64 bits hold both the unsigned results of rand_below and the negative ones of the
        // ranges, so one table serves both.
        std::int64_t (*draw)(Mt19937&);
        std::int64_t want;
    };
    // The expected values follow from the raw value modulo the number of results, added to the
    // lower end: 100 mod 7 = 2, and for -3..3 the raw value 7006 gives 6, so -3 + 6 = 3. The whole
    // 32-bit range has 2^32 results, which does not fit in 32 bits, so the raw value itself is the
    // offset: INT32_MIN + 2^31 = 0. rand_tol(n) has 2n + 1 results, from -n to n.
    const Case cases[] = {
        {"below 7", 100, [](Mt19937& g) -> std::int64_t { return rand_below(g, 7); }, 2},
        {"below 1", 0xFFFFFFFFu, [](Mt19937& g) -> std::int64_t { return rand_below(g, 1); }, 0},
        {"below max", 0xFFFFFFFFu, [](Mt19937& g) -> std::int64_t { return rand_below(g, 0xFFFFFFFFu); }, 0},
        {"range 5..5", 12345, [](Mt19937& g) -> std::int64_t { return rand_range(g, 5, 5); }, 5},
        {"range -3..3 low", 7 * 1000, [](Mt19937& g) -> std::int64_t { return rand_range(g, -3, 3); }, -3},
        {"range -3..3 high", 7 * 1000 + 6, [](Mt19937& g) -> std::int64_t { return rand_range(g, -3, 3); }, 3},
        // 2^32 mod 3 = 1, so the top raw value wraps to the bottom.
        {"range unsigned mod", 0xFFFFFFFFu, [](Mt19937& g) -> std::int64_t { return rand_range(g, -1, 1); }, -1},
        {"range whole i32", 0x80000000u,
         [](Mt19937& g) -> std::int64_t { return rand_range(g, INT32_MIN, INT32_MAX); }, 0},
        {"range wide", 0xFFFFFFFFu,
         [](Mt19937& g) -> std::int64_t { return rand_range(g, -2000000000, 2000000000); }, -2000000000 + 294967294},
        {"tol 0", 0xDEADBEEFu, [](Mt19937& g) -> std::int64_t { return rand_tol(g, 0); }, 0},
        {"tol 3 low", 70, [](Mt19937& g) -> std::int64_t { return rand_tol(g, 3); }, -3},
        {"tol 3 high", 76, [](Mt19937& g) -> std::int64_t { return rand_tol(g, 3); }, 3},
        {"tol max", 0xFFFFFFFEu, [](Mt19937& g) -> std::int64_t { return rand_tol(g, INT32_MAX); }, INT32_MAX},
        {"tol max low", 0, [](Mt19937& g) -> std::int64_t { return rand_tol(g, INT32_MAX); }, -INT32_MAX},
    };
    for (const Case& c : cases) {
        Mt19937 g = next_raw_is(c.raw);
        EXPECT_EQ(c.draw(g), c.want) << c.what;
        EXPECT_EQ(g.index, 6u) << c.what << ": exactly one raw draw";
    }
}

TEST(Mt19937, FloatDrawsFromChosenRawValues) {
    struct Case {
        std::uint32_t raw;
        float unit;  // rand_float
        float tol;   // rand_float_tol
    };
    // The unit value is the raw value as a float divided by 2^32. Floats just below 2^32 are 256
    // apart, so 0xFFFFFF80 rounds up and gives exactly 1.0f, while 0xFFFFFF7F rounds down. The
    // second value matches 1 - 2 * unit, so it falls from 1 to -1 as the raw value grows.
    const Case cases[] = {
        {0u, 0.0f, 1.0f},
        {0xFFFFFF80u, 1.0f, -1.0f},
        {0xFFFFFFFFu, 1.0f, -1.0f},
        {0xFFFFFF7Fu, 0.99999994f, -0.9999999f},
        {0x80000000u, 0.5f, 0.0f},
        {1u, 2.3283064e-10f, 1.0f},
    };
    for (const Case& c : cases) {
        Mt19937 a = next_raw_is(c.raw), b = a;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rand_float(a)), std::bit_cast<std::uint32_t>(c.unit)) << c.raw;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rand_float_tol(b)), std::bit_cast<std::uint32_t>(c.tol)) << c.raw;
        // Both kinds of float draw must use up the same amount of state.
        EXPECT_EQ(a, b);
    }
    Mt19937 g = rand_seed(5489), h = rand_seed(5489);
    EXPECT_EQ(rand_float(g), 0.8147237f);
    EXPECT_EQ(rand_float_tol(h), -0.62944734f);
}

TEST(Mt19937, BelowZeroDoesNotAdvance) {
    // An empty range has no value to pick, so the call returns 0 and must leave words and index
    // alone; a draw made here would shift each later number.
    Mt19937 g = rand_seed(11), ref = rand_seed(11);
    EXPECT_EQ(rand_below(g, 0), 0u);
    EXPECT_EQ(g, ref);
    EXPECT_EQ(rand_next_u32(g), rand_next_u32(ref));
}

TEST(Mt19937, DerivedDrawsStayInTheirRanges) {
    Mt19937 g = rand_seed(3);
    std::set<std::int32_t> range_seen, tol_seen;
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t r = rand_range(g, -3, 3);
        ASSERT_TRUE(r >= -3 && r <= 3) << r;
        range_seen.insert(r);
        const std::int32_t t = rand_tol(g, 2);
        ASSERT_TRUE(t >= -2 && t <= 2) << t;
        tol_seen.insert(t);
        ASSERT_LT(rand_below(g, 13), 13u);
        const float f = rand_float(g);
        ASSERT_TRUE(f >= 0.0f && f <= 1.0f);
        const float ft = rand_float_tol(g);
        ASSERT_TRUE(ft >= -1.0f && ft <= 1.0f);
    }
    // Seeing 7 and 5 different values shows that both ends of the ranges are reached.
    EXPECT_EQ(range_seen.size(), 7u);
    EXPECT_EQ(tol_seen.size(), 5u);
}

TEST(DrawTrace, OneEntryPerCallWithItsTextAndCaller) {
    Mt19937 g = rand_seed(5);
    const auto shared = std::make_shared<DrawTrace>();
    g.trace.attach(shared);
    const DrawTrace& trace = *shared;
    // The calls below must stay on consecutive lines, in the order of the want list and with no
    // line between them, because entry i is expected at line + i.
    const std::uint32_t line = __LINE__ + 1;
    rand_below(g, 7);
    rand_range(g, -2, 4);
    rand_tol(g, 3);
    rand_next_u32(g);
    rand_float(g);
    rand_float_tol(g);
    rand_below(g, 0);
    rand_below(g, 4294967295u);
    rand_range(g, INT32_MIN, -1);
    const std::vector<std::string> want = {"Rand(7)",     "Rand(-2,4)",   "RandTol(3)",
                                           "Rand",        "RandFloat",    "RandFloatTol",
                                           "Rand(0)",     "Rand(4294967295)", "Rand(-2147483648,-1)"};
    ASSERT_EQ(trace.entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(trace.entries[i].text, want[i]);
        EXPECT_EQ(trace.entries[i].site.line(), line + i) << want[i];
        EXPECT_STREQ(trace.entries[i].site.file_name(), __FILE__);
    }
}

TEST(DrawTrace, NeverChangesAResult) {
    Mt19937 plain = rand_seed(77), traced = rand_seed(77);
    const auto shared = std::make_shared<DrawTrace>();
    traced.trace.attach(shared);
    const DrawTrace& trace = *shared;
    for (int i = 0; i < 1500; ++i) {
        ASSERT_EQ(rand_next_u32(plain), rand_next_u32(traced));
        ASSERT_EQ(rand_below(plain, 1000), rand_below(traced, 1000));
        ASSERT_EQ(rand_below(plain, 0), rand_below(traced, 0));
        ASSERT_EQ(rand_range(plain, -50, 50), rand_range(traced, -50, 50));
        ASSERT_EQ(rand_tol(plain, 9), rand_tol(traced, 9));
        ASSERT_EQ(rand_float(plain), rand_float(traced));
        ASSERT_EQ(rand_float_tol(plain), rand_float_tol(traced));
    }
    EXPECT_EQ(plain, traced);
    // Seven calls per round are noted, including rand_below(0), which takes no raw draw.
    EXPECT_EQ(trace.entries.size(), 1500u * 7);
}

// A copy of a traced generator draws on its own: its draws never land in the
// original's trace, whether it was made by copying or by assigning.
TEST(DrawTrace, ACopyDoesNotCarryTheTrace) {
    Mt19937 g = rand_seed(8);
    const auto trace = std::make_shared<DrawTrace>();
    g.trace.attach(trace);
    Mt19937 copy = g;
    Mt19937 assigned = rand_seed(1);
    assigned = g;
    // The copies are equal to g although they have no trace, since equality looks at the generator
    // state alone.
    EXPECT_EQ(copy, g);
    EXPECT_EQ(assigned, g);
    EXPECT_EQ(copy.trace.get(), nullptr);
    EXPECT_EQ(assigned.trace.get(), nullptr);
    rand_next_u32(copy);
    rand_below(assigned, 5);
    EXPECT_TRUE(trace->entries.empty());
    rand_tol(g, 2);
    ASSERT_EQ(trace->entries.size(), 1u);
    EXPECT_EQ(trace->entries[0].text, "RandTol(2)");

    // Assigning a state keeps the target's own trace: a traced generator that
    // is restored from a saved copy goes on tracing.
    const Mt19937 saved = g;
    rand_next_u32(g);
    // saved has no trace of its own, yet g must keep the one it has. The entries are then RandTol,
    // Rand and RandFloat.
    g = saved;
    rand_float(g);
    ASSERT_EQ(trace->entries.size(), 3u);
    EXPECT_EQ(trace->entries[2].text, "RandFloat");
    // Moving a generator into a new one takes the trace along.
    Mt19937 moved = std::move(g);
    rand_below(moved, 3);
    EXPECT_EQ(trace->entries.size(), 4u);
    EXPECT_EQ(g.trace.get(), nullptr);
}

// The generator keeps the trace alive: dropping every other handle does not
// leave a generator (or a copy kept from it) writing into freed memory; the
// sanitizer build would report it.
TEST(DrawTrace, ATraceLivesAsLongAsItsGenerator) {
    Mt19937 kept = rand_seed(8);
    Mt19937 g = rand_seed(8);
    // The weak pointer watches the trace without keeping it alive.
    std::weak_ptr<DrawTrace> watch;
    {
        const auto trace = std::make_shared<DrawTrace>();
        watch = trace;
        g.trace.attach(trace);
        kept = g;
    }
    rand_next_u32(kept);
    rand_next_u32(g);
    ASSERT_FALSE(watch.expired());
    // One entry, from g alone: kept took over the state by assignment but not the trace.
    EXPECT_EQ(g.trace.get()->entries.size(), 1u);
    // The generator holds the last owning handle, so detaching frees the trace at once.
    g.trace.detach();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rand_next_u32(g), rand_next_u32(kept));
}

TEST(Mt19937DeathTest, IndexOutOfBoundsNamesTheCaller) {
    Mt19937 g = rand_seed(1);
    // Valid indices are 0 to kMtWords - 1, so this is the first one outside.
    g.index = kMtWords;
    EXPECT_DEATH(rand_below(g, 3), "index 624 out of bounds .*random_test.cpp:[0-9]+");
}

}  // namespace
}  // namespace hm::core
