/*
 * Checks the descriptions for hunting, fishing, forestry, herb gathering and quarrying, and the
 * factor that rates a fishing dock by the water around it. Several bodies depend on the version
 * for their last word, while others ignore it, and the tests keep these rules apart. The herbalist
 * list also treats a negative count differently from the other counted lists. The dock test runs
 * on a small generated map, so each expected factor can be counted by hand.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/economy/common.hpp"
#include "hm/formats/economy/gathering.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

// The category word of the versioned bodies exists only when the root
// block's version is not 0.
TEST(GatheringDescriptions, VersionDecidesTheCategoryWord) {
    struct Case {
        std::uint32_t version;
        bool with_word;
        std::optional<std::uint32_t> category;  // none: the parse fails
    };
    // Only two pairings succeed: version 0 without the word, giving category 0, and any other
    // version with it, giving the stored 9. The other two must fail, one for a missing word and
    // one for a surplus word.
    const std::vector<Case> cases = {
        {0, false, 0u}, {1, false, std::nullopt}, {1, true, 9u}, {0xFFFFFFFF, true, 9u}, {0, true, std::nullopt},
    };
    for (const Case& c : cases) {
        auto hunt = parse_hunt_description(make_resource("HuntDescription", c.version, [&](CrsBuilder& b) {
            b.f32(0.5f);
            if (c.with_word) b.u32(9);
        }));
        auto fishing = parse_fishing_description(make_resource("FishingDescription", c.version, [&](CrsBuilder& b) {
            b.no_ref().u32(0x2);
            if (c.with_word) b.u32(9);
        }));
        auto forester = parse_forester_description(make_resource("ForesterDescription", c.version, [&](CrsBuilder& b) {
            b.ref("Template/Pine.rsc:resource");
            if (c.with_word) b.u32(9);
        }));
        // These checks stop the test on a mismatch, so the code below may read the value or the
        // error without testing again.
        ASSERT_EQ(hunt.has_value(), c.category.has_value()) << c.version << " " << c.with_word;
        ASSERT_EQ(fishing.has_value(), c.category.has_value());
        ASSERT_EQ(forester.has_value(), c.category.has_value());
        if (c.category) {
            EXPECT_EQ(*hunt, (HuntDescription{0.5f, *c.category}));
            EXPECT_EQ(*fishing, (FishingDescription{std::nullopt, 0x2, *c.category}));
            EXPECT_EQ(*forester, (ForesterDescription{"Template/Pine.rsc:resource", *c.category}));
        } else if (c.with_word) {
            EXPECT_EQ(hunt.error().to_string(), "format error: block at 0x1c has 4 unread bytes");
        } else {
            EXPECT_EQ(hunt.error(), FormatError::truncated(kDescriptionBodyOffset + 4, 4));
            // Fishing has a presence byte and a mask before the category, so the missing word
            // starts at offset 5 instead of 4.
            EXPECT_EQ(fishing.error(), FormatError::truncated(kDescriptionBodyOffset + 5, 4));
            // Presence byte, length word, 26 characters and the writer's terminator.
            EXPECT_EQ(forester.error(), FormatError::truncated(kDescriptionBodyOffset + 1 + 4 + 27, 4));
        }
    }
    // Half a month is 150 seconds.
    EXPECT_EQ(hunt_interval_micros(HuntDescription{0.5f, 0}), 150'000'000);
}

TEST(GatheringDescriptions, CropFieldIsNotAHunt) {
    // A crop field of version 1 is a float and a word, just like a hunt body, so the layout alone
    // could not tell them apart. The parser has to check the type recorded in the resource.
    auto crop = testkit::make_description(CropFieldDescription{1.0f, 2}, 1);
    auto as_hunt = parse_hunt_description(crop);
    ASSERT_FALSE(as_hunt);
    // Searching backwards from position 0 matches only at the start of the text, so this checks
    // the beginning of the message and leaves the number after it open.
    EXPECT_EQ(as_hunt.error().to_string().rfind("format error: expected HuntDescription, found 0x", 0), 0u);
}

TEST(HerbalistDescription, CountWithoutErrors) {
    auto herbalist = [](std::int32_t count, const std::vector<std::optional<std::string>>& refs) {
        return parse_herbalist_description(make_resource("HerbalistDescription", 0, [&](CrsBuilder& b) {
            b.i32(count);
            for (const auto& r : refs) b.ref(r);
            b.u32(7);
        }));
    };
    auto negative = herbalist(-3, {});
    // A negative count is read as an empty list, not an error. The category word comes right after
    // it and must still be 7, and it is present although the version is 0.
    ASSERT_TRUE(negative) << negative.error().to_string();
    EXPECT_TRUE(negative->gather_templates.empty());
    EXPECT_EQ(negative->material_category, 7u);

    auto three = herbalist(3, {"Template/Herb.rsc:resource", std::nullopt, "Template/Root.rsc:resource"});
    ASSERT_TRUE(three) << three.error().to_string();
    EXPECT_EQ(three->gather_templates, (std::vector<std::optional<std::string>>{"Template/Herb.rsc:resource", std::nullopt,
                                                                                "Template/Root.rsc:resource"}));

    // More references counted than stored: the first missing presence byte.
    auto short_list = parse_herbalist_description(make_resource("HerbalistDescription", 0, [](CrsBuilder& b) {
        b.i32(3).no_ref().no_ref();
    }));
    ASSERT_FALSE(short_list);
    // The count and two absent references take 4 + 1 + 1 = 6 bytes, so the third presence byte is
    // missing at offset 6.
    EXPECT_EQ(short_list.error(), FormatError::truncated(kDescriptionBodyOffset + 6, 1));
}

TEST(QuarryDescription, TwoValuesThenTemplate) {
    auto d = parse_quarry_description(make_resource("QuarryDescription", 3, [](CrsBuilder& b) {
        // The negative second value is kept as stored. Version 3 adds no category word here; if
        // one were expected, the body would be too short.
        b.f32(1.5f).f32(-2.0f).no_ref();
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (QuarryDescription{1.5f, -2.0f, std::nullopt}));
}

TEST(FishingSurvey, FactorOfADock) {
    // A 6 x 5 map: a river in column 2 (type 3), land elsewhere (type 0);
    // the type byte's high bits do not count.
    auto cell = [](std::int32_t x, std::int32_t) -> std::uint8_t { return x == 2 ? 0x23 : 0x00; };
    // The mask has one bit for each cell type, so type 3 is selected by bit 3, whatever the high
    // bits of the cell byte hold.
    const std::uint32_t water = 1u << 3;
    struct Case {
        const char* name;
        std::int32_t radius;
        std::uint32_t mask;
        std::int32_t cx, cy;
        float factor;
    };
    // The factor is twice the share of matching cells among those inside both the circle and the
    // map. On the river at 2,2 with radius 1 the cells are 1,2 and 2,1 and 2,2; two are water,
    // giving 4/3. In the corner the two neighbours lie off the map and are left out of the total
    // as well. The huge radius requires limits that do not overflow, and radius 0 selects no
    // cells, so the result must be 0 and not 0 / 0.
    const std::vector<Case> cases = {
        // r = 1 takes (-1, 0), (0, -1), (0, 0): one of three is water.
        {"radius 1 by the river", 1, water, 3, 2, 2.0f * (1.0f / 3.0f)},
        {"radius 1 on the river", 1, water, 2, 2, 2.0f * (2.0f / 3.0f)},
        {"corner: only the centre is inside", 1, water, 0, 0, 0.0f},
        {"no water bits", 3, 0, 2, 2, 0.0f},
        {"everything counts", 2, 0xFFFFFFFF, 3, 3, 2.0f},
        // Whole map inside the circle: 5 of 30 cells are river.
        {"huge radius", std::numeric_limits<std::int32_t>::max(), water, 2, 2, 2.0f * (5.0f / 30.0f)},
        {"radius 0", 0, water, 2, 2, 0.0f},
        {"negative radius", -4, water, 2, 2, 0.0f},
        {"dock off the map", 3, water, 6, 2, 0.0f},
        {"dock before the map", 3, water, -1, -1, 0.0f},
    };
    for (const Case& c : cases) {
        // The expected values are themselves rounded fractions, so the comparison allows a few
        // units in the last place.
        EXPECT_FLOAT_EQ(fishing_factor(c.radius, c.mask, c.cx, c.cy, 6, 5, cell), c.factor) << c.name;
    }
}

}  // namespace
}  // namespace hm::formats
