/*
 * Checks the build, destroy and clear-area descriptions, first as parsed bodies and then through
 * the helpers for demolition progress and template matching. The decoded destroy and clear-area
 * records are passed straight on to those helpers, so the tests also show which field steers which
 * decision. Error cases fix the offset at which a short body fails and the message for a negative
 * count.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/economy/site.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(BuildDescription, MaterialsWorkAndFlag) {
    auto d = parse_build_description(make_resource("BuildDescription", 4, [](CrsBuilder& b) {
        // Each material is an amount followed by its template, and the count covers such pairs,
        // not single fields. An absent template still keeps its amount.
        b.i32(2).u32(5).ref("Template/Wood.rsc:resource").u32(3).no_ref().u32(120).u8(1);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->materials, (std::vector<BuildMaterial>{{5, "Template/Wood.rsc:resource"}, {3, std::nullopt}}));
    EXPECT_EQ(d->work, 120u);
    EXPECT_TRUE(d->build_multiple);

    auto empty = make_resource("BuildDescription", 0, [](CrsBuilder& b) { b.i32(0).u32(0).u8(0); });
    // An empty list leaves 4 + 4 + 1 = 9 bytes of body; the other 8 are the framing after it.
    EXPECT_EQ(empty.size(), kDescriptionBodyOffset + 9 + 8);
    auto e = parse_build_description(empty);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_TRUE(e->materials.empty());
    EXPECT_FALSE(e->build_multiple);
}

TEST(BuildDescription, Errors) {
    auto one_of_two = parse_build_description(make_resource("BuildDescription", 0, [](CrsBuilder& b) {
        b.i32(2).u32(5).no_ref();
    }));
    ASSERT_FALSE(one_of_two);
    // The count takes 4 bytes and the first material 4 + 1, so the second amount is missing at
    // offset 9.
    EXPECT_EQ(one_of_two.error(), FormatError::truncated(kDescriptionBodyOffset + 4 + 5, 4));

    auto negative = parse_build_description(make_resource("BuildDescription", 0, [](CrsBuilder& b) {
        b.i32(-1).u32(0).u8(0);
    }));
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().to_string(), "format error: negative count -1");
}

TEST(DestroyDescription, FieldsAndDemolitionSteps) {
    auto d = parse_destroy_description(make_resource("DestroyDescription", 0, [](CrsBuilder& b) {
        b.ref("Template/Ruin.rsc:resource").i32(-5).i32(17).i32(2);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (DestroyDescription{"Template/Ruin.rsc:resource", -5, 17, 2}));
    // The stored -5 is kept by the parser and only raised to zero when the key is asked for; a key
    // of 3 passes through unchanged.
    EXPECT_EQ(demolition_model_key(*d), 0);
    EXPECT_EQ(demolition_model_key(DestroyDescription{std::nullopt, 3, 0, 0}), 3);

    std::int32_t stage = 5;
    std::vector<std::int32_t> stages;
    // Each result is fed back in as the next stage. From 5 it falls by one to the final stage 2
    // and then stays there, so extra steps do no harm.
    for (int i = 0; i < 5; ++i) stages.push_back(stage = demolition_stage_step(*d, stage));
    EXPECT_EQ(stages, (std::vector<std::int32_t>{4, 3, 2, 2, 2}));

    const DestroyDescription low{std::nullopt, 0, 0, -3};
    EXPECT_EQ(demolition_stage_step(low, 0), 0);
    // The final stage -3 counts as zero, so stages never go below zero. Subtracting one from the
    // smallest integer would overflow, so the limit must apply without that step.
    EXPECT_EQ(demolition_stage_step(low, std::numeric_limits<std::int32_t>::min()), 0);
}

TEST(ClearAreaDescription, SixFlagsAndAWord) {
    auto d = parse_clear_area_description(make_resource("ClearAreaDescription", 0, [](CrsBuilder& b) {
        b.ref("Template/Nature/Tree.rsc:resource").u8(1).u8(0).u8(2).u8(0).u8(1).u8(1).u32(0x30);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    // The third flag was written as 2 and must decode as true like the ones written as 1.
    EXPECT_EQ(*d, (ClearAreaDescription{"Template/Nature/Tree.rsc:resource", true, false, true, false, true, true, 0x30}));

    EXPECT_TRUE(clear_area_accepts(*d, "template\\nature\\TREE.rsc:resource"));
    EXPECT_FALSE(clear_area_accepts(*d, "Template/Nature/Bush.rsc:resource"));
    // A default record has no template, and then every name is accepted.
    EXPECT_TRUE(clear_area_accepts(ClearAreaDescription{}, "Template/Nature/Bush.rsc:resource"));

    auto cut = parse_clear_area_description(make_resource("ClearAreaDescription", 0, [](CrsBuilder& b) {
        b.no_ref().u8(1).u8(1).u8(1).u8(1);
    }));
    ASSERT_FALSE(cut);
    // One presence byte and four flags were written, so the fifth flag is missing at offset 5.
    EXPECT_EQ(cut.error(), FormatError::truncated(kDescriptionBodyOffset + 5, 1));
}

}  // namespace
}  // namespace hm::formats
