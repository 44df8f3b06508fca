/*
 * Checks the small conversions and mask tests of the economy code at their edges. Game time runs
 * at 300 seconds a month and 3600 a year, and durations are kept as whole microseconds in 64 bits.
 * Inputs that don't fit give defined results: NaN becomes 0 and huge values stop at the limits of
 * the type. The mask tests use overlapping bits to show which one decides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "hm/formats/economy/common.hpp"

namespace hm::formats {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

TEST(EconomyDurations, MonthsAndSecondsInMicroseconds) {
    struct Case {
        float months;
        std::int64_t micros;
    };
    // One month is 300 seconds, or 300'000'000 microseconds. Sixty months already exceed 32 bits.
    // Casting NaN or 1e30 straight to an integer would be undefined behaviour, so these cases
    // require a check before the cast.
    for (const Case& c : {Case{0.0f, 0}, Case{1.0f, 300'000'000}, Case{0.5f, 150'000'000}, Case{2.0f, 600'000'000},
                          Case{60.0f, 18'000'000'000}, Case{-1.0f, -300'000'000}, Case{kNan, 0},
                          Case{1e30f, kMax64}, Case{-1e30f, kMin64}}) {
        EXPECT_EQ(months_to_micros(c.months), c.micros) << c.months;
    }
    EXPECT_EQ(seconds_to_micros(2.5f), 2'500'000);
    EXPECT_EQ(seconds_to_micros(kNan), 0);
    EXPECT_EQ(seconds_to_micros(1e30f), kMax64);
}

TEST(EconomyDurations, MonthIndexOfTheYear) {
    struct Case {
        float seconds;
        std::int32_t month;
    };
    // 1650 / 300 is 5.5 and gives month 5. Times from 3600 on are not wrapped into the next year:
    // 7000 seconds gives 0, where a remainder would give 11. A negative time gives a negative
    // index, so the result can't be used as an array index unchecked.
    for (const Case& c : {Case{0.0f, 0}, Case{299.9f, 0}, Case{300.0f, 1}, Case{1650.0f, 5}, Case{3599.9f, 11},
                          Case{3600.0f, 0}, Case{7000.0f, 0}, Case{kNan, 0}, Case{1e30f, 0}, Case{-300.0f, -1}}) {
        EXPECT_EQ(month_index(c.seconds), c.month) << c.seconds;
    }
}

TEST(EconomyDurations, MonthWindowIsInclusiveAndNeverWraps) {
    for (std::int32_t m = 0; m < 12; ++m) {
        EXPECT_EQ(month_in_window(3, 5, m), m >= 3 && m <= 5) << m;
        // A window whose start lies after its end contains no month; it doesn't run on across the
        // end of the year.
        EXPECT_FALSE(month_in_window(5, 3, m)) << m;
    }
}

TEST(EconomyMasks, CellTypesAndFlags) {
    // Only the low five bits of the cell's type byte pick the bit.
    EXPECT_TRUE(cell_type_passes(1u << 5, 5));
    // 0x25 is 37, and its low five bits are 5, so it passes the same mask as type 5.
    EXPECT_TRUE(cell_type_passes(1u << 5, 0x25));
    EXPECT_FALSE(cell_type_passes(1u << 5, 4));
    EXPECT_TRUE(cell_type_passes(0x80000000u, 31));
    EXPECT_FALSE(cell_type_passes(0, 0));
    EXPECT_TRUE(flags_match(0x22, 0x20));
    EXPECT_FALSE(flags_match(0x22, 0x41));
}

TEST(EconomyMasks, MaterialCategories) {
    struct Case {
        std::uint32_t flags;
        std::optional<std::int32_t> category;
    };
    // The order of the tests is neither by bit nor by category: 0x100 with 0x200 gives 9, although
    // 0x200 alone gives the lower 4, and 0x20 with 0x80 gives 3, although 0x20 is the lower bit.
    // Reordering the checks would change these results.
    for (const Case& c : {Case{0x400, 0}, Case{0x800, 1}, Case{0x1000, 2}, Case{0x80, 3}, Case{0x200, 4},
                          Case{0x20, 5}, Case{0x2000, 6}, Case{0x4000, 7}, Case{0x20000, 8}, Case{0x100, 9},
                          Case{0x10000, 10}, Case{0x40000, 11}, Case{0x80000, 12}, Case{0x200000, 14},
                          Case{0x8000000, 20},
                          // the first bit in the fixed order wins, not the lowest bit
                          Case{0x100 | 0x200, 9}, Case{0x20 | 0x80, 3}, Case{0x20 | 0x8000000 | 0x400, 0},
                          // bits 0x1 to 0x10, 0x40 and those above 0x8000000 give none
                          Case{0x1F | 0x40, std::nullopt}, Case{0x10000000, std::nullopt}, Case{0, std::nullopt}}) {
        EXPECT_EQ(material_category_of_flags(c.flags), c.category) << std::hex << c.flags;
    }
    for (auto [in, out] : {std::pair{-5, 0}, {0, 0}, {20, 20}, {99, 20}, {std::numeric_limits<std::int32_t>::min(), 0}}) {
        EXPECT_EQ(clamp_material_category(in), out) << in;
    }
    EXPECT_EQ(need_class_mask(0), 0x20u);
    EXPECT_EQ(need_class_mask(1), 0x40u);
    EXPECT_EQ(need_class_mask(2), 0x200u);
    EXPECT_EQ(need_class_mask(3), 0x2000u);
    EXPECT_EQ(need_class_mask(4), 0x4000u);
    // Classes outside 0 to 4 have no mask, and nullopt keeps that apart from a mask of zero.
    EXPECT_EQ(need_class_mask(5), std::nullopt);
    EXPECT_EQ(need_class_mask(-1), std::nullopt);
}

TEST(EconomyPaths, SlashesAndCaseDoNotMatter) {
    EXPECT_TRUE(same_resource_path("Template/Nature/Tree.rsc:resource", "template\\NATURE\\tree.RSC:resource"));
    // Nothing is trimmed, so one trailing space makes the paths differ.
    EXPECT_FALSE(same_resource_path("Template/Tree.rsc", "Template/Tree.rsc "));
    EXPECT_FALSE(same_resource_path("a/b", "a_b"));
    EXPECT_TRUE(same_resource_path("", ""));
}

TEST(EconomyVisitors, RaisedToLowerBounds) {
    EXPECT_EQ(raised_visitor_risk(0.2f, 0.5f), 0.5f);
    EXPECT_EQ(raised_visitor_risk(0.7f, 0.5f), 0.7f);
    // Two months are 600 seconds.
    EXPECT_EQ(raised_visitor_time(0, 2), 600'000'000);
    // 900 seconds already exceed the bound of 600, so the value is kept: the larger of the two
    // wins.
    EXPECT_EQ(raised_visitor_time(900'000'000, 2), 900'000'000);
}

}  // namespace
}  // namespace hm::formats
