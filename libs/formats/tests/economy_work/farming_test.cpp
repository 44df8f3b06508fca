/*
 * Checks the farming descriptions and the calculations based on them: tree positions in an
 * orchard, work time and livestock yield. The version given to make_resource decides whether a
 * material category word ends the body, so the same bytes can be complete, too short or too long
 * depending on it. Times are stored in months and turned into microseconds, with 300 seconds to a
 * month. The calculation tests concentrate on zero, negative, NaN and very large input.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/economy/common.hpp"
#include "hm/formats/economy/farming.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(FarmingDescriptions, VersionDecidesTheCategoryWord) {
    auto crop0 = parse_crop_field_description(make_resource("CropFieldDescription", 0, [](CrsBuilder& b) { b.f32(0.5f); }));
    ASSERT_TRUE(crop0) << crop0.error().to_string();
    // Version 0 has no category word, so the category is 0 here and nothing more is read.
    EXPECT_EQ(*crop0, (CropFieldDescription{0.5f, 0}));

    auto orchard = parse_orchard_description(make_resource("OrchardDescription", 1, [](CrsBuilder& b) {
        b.u32(2).u32(3).f32(0.25f).u32(6);
    }));
    ASSERT_TRUE(orchard) << orchard.error().to_string();
    EXPECT_EQ(*orchard, (OrchardDescription{2, 3, 0.25f, 6}));

    auto livestock = parse_livestock_description(make_resource("LivestockDescription", 0, [](CrsBuilder& b) {
        b.no_ref().f32(0.5f);
    }));
    ASSERT_TRUE(livestock) << livestock.error().to_string();
    EXPECT_EQ(*livestock, (LivestockDescription{std::nullopt, 0.5f, 0}));

    auto livestock_short = parse_livestock_description(make_resource("LivestockDescription", 2, [](CrsBuilder& b) {
        b.no_ref().f32(0.5f);
    }));
    ASSERT_FALSE(livestock_short);
    // Version 2 does expect the word: after the presence byte and the float it is missing at
    // offset 5.
    EXPECT_EQ(livestock_short.error(), FormatError::truncated(kDescriptionBodyOffset + 5, 4));
}

TEST(PastureDescription, EmptyVersionZeroBodyIsCategoryFive) {
    auto v0 = parse_pasture_description(make_resource("PastureDescription", 0, [](CrsBuilder&) {}));
    ASSERT_TRUE(v0) << v0.error().to_string();
    // Unlike the crop and livestock records, a pasture of version 0 gets category 5, not 0, so the
    // default must not be shared between the types.
    EXPECT_EQ(v0->material_category, 5u);

    auto v2_empty = parse_pasture_description(make_resource("PastureDescription", 2, [](CrsBuilder&) {}));
    ASSERT_FALSE(v2_empty);
    EXPECT_EQ(v2_empty.error(), FormatError::truncated(kDescriptionBodyOffset, 4));

    auto v2 = parse_pasture_description(make_resource("PastureDescription", 2, [](CrsBuilder& b) { b.u32(11); }));
    ASSERT_TRUE(v2) << v2.error().to_string();
    EXPECT_EQ(v2->material_category, 11u);

    auto v0_word = parse_pasture_description(make_resource("PastureDescription", 0, [](CrsBuilder& b) { b.u32(11); }));
    ASSERT_FALSE(v0_word);
    // A version 0 body must be empty. The extra word is not taken as a category; it is reported as
    // unread, since the parser has to use up the whole block.
    EXPECT_EQ(v0_word.error().to_string(), "format error: block at 0x1c has 4 unread bytes");
}

TEST(OrchardDescription, TreeLayout) {
    auto cells = [](const OrchardGrid& g, std::int32_t x, std::int32_t y) {
        std::vector<TreeCell> out;
        // The count is taken from the grid and each index is turned into a cell, so this lists the
        // trees in index order.
        for (std::int64_t i = 0; i < orchard_tree_count(g); ++i) out.push_back(orchard_tree_cell(g, x, y, i));
        return out;
    };
    // Spacings below 1 count as 1: a tree on every cell.
    const OrchardDescription clamped{0, static_cast<std::uint32_t>(-3), 1.0f, 0};
    const OrchardGrid dense = orchard_grid(&clamped, 2, 2);
    EXPECT_EQ(dense, orchard_grid(nullptr, 2, 2));
    EXPECT_EQ(cells(dense, 10, 20), (std::vector<TreeCell>{{10, 20}, {11, 20}, {10, 21}, {11, 21}}));

    const OrchardDescription spaced{2, 3, 1.0f, 0};
    const OrchardGrid g = orchard_grid(&spaced, 5, 7);
    // Counts round up because the first tree stands on the first cell: width 5 at spacing 2 gives
    // x = 0, 2 and 4, and height 7 at spacing 3 gives y = 0, 3 and 6. The index runs along x
    // first.
    EXPECT_EQ(g.columns, 3);
    EXPECT_EQ(g.rows, 3);
    EXPECT_EQ(cells(g, 0, 0), (std::vector<TreeCell>{{0, 0}, {2, 0}, {4, 0}, {0, 3}, {2, 3}, {4, 3}, {0, 6}, {2, 6}, {4, 6}}));

    // A width of zero or less gives no trees, so loops over the count simply do not run.
    EXPECT_EQ(orchard_tree_count(orchard_grid(&spaced, 0, 7)), 0);
    EXPECT_EQ(orchard_tree_count(orchard_grid(&spaced, -4, 7)), 0);
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    // Without a description the spacing is 1, and the column count must reach the largest integer
    // without overflowing.
    EXPECT_EQ(orchard_grid(nullptr, big, big).columns, big);
}

TEST(FarmingDescriptions, WorkTime) {
    // The product is in months: 0.5 * 2 is one month, or 300 seconds. NaN gives 0 and a product
    // too large for the result gives the largest value, because converting such floats to an
    // integer directly is undefined.
    EXPECT_EQ(work_time_micros(0.5f, 2.0f), 300'000'000);
    EXPECT_EQ(work_time_micros(0.0f, 2.0f), 0);
    EXPECT_EQ(work_time_micros(std::numeric_limits<float>::quiet_NaN(), 2.0f), 0);
    EXPECT_EQ(work_time_micros(1e30f, 1e30f), std::numeric_limits<std::int64_t>::max());
}

TEST(LivestockDescription, YieldTimer) {
    const std::int64_t s = 1'000'000;
    struct Case {
        const char* name;
        float interval;
        std::int64_t timer;
        LivestockYield result;
    };
    // An interval is taken off only while the timer is strictly greater. With 150 seconds, 400
    // goes to 250 and then 100, giving 2 units; exactly 300 gives 1 unit and keeps 150. An
    // interval of zero or less, or NaN, yields nothing and leaves the timer alone.
    const std::vector<Case> cases = {
        {"400 s over 150 s", 0.5f, 400 * s, {2, 100 * s}},
        {"exactly 150 s stays", 0.5f, 150 * s, {0, 150 * s}},
        {"300 s leaves a whole interval", 0.5f, 300 * s, {1, 150 * s}},
        {"one microsecond over", 0.5f, 300 * s + 1, {2, 1}},
        {"zero interval", 0.0f, 400 * s, {0, 400 * s}},
        {"negative interval", -1.0f, 400 * s, {0, 400 * s}},
        {"NaN interval", std::numeric_limits<float>::quiet_NaN(), 400 * s, {0, 400 * s}},
        {"negative timer", 0.5f, -5, {0, -5}},
    };
    for (const Case& c : cases) EXPECT_EQ(livestock_yield(c.interval, c.timer), c.result) << c.name;

    // A tiny interval and a huge saved timer finish at once, with the same
    // result as taking the interval off one at a time.
    const float tiny = 1e-8f;
    const std::int64_t i = months_to_micros(tiny);
    // The interval must be at least one microsecond, or the divisions below would divide by zero.
    ASSERT_GT(i, 0);
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const LivestockYield y = livestock_yield(tiny, huge);
    EXPECT_GT(y.timer, 0);
    // The rest lies between 1 and one whole interval, not between 0 and one less as a plain
    // remainder would. Subtracting step by step would take far too many rounds here, so units and
    // rest have to be computed by division.
    EXPECT_LE(y.timer, i);
    EXPECT_EQ(y.units, (huge - y.timer) / i);
    EXPECT_EQ((huge - y.timer) % i, 0);
}

}  // namespace
}  // namespace hm::formats
