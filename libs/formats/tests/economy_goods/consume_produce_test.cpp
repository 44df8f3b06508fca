/*
 * Parses production descriptions built in memory and checks the fields one by one. The record is a
 * string table reference, a counted list of recipes and seven fixed words, read strictly in that
 * order. Each recipe has its own counted inputs, followed by the output, its amount and a name.
 * The edge cases compute the offsets of errors from the start of the record's body.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/economy/consume_produce.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

// Writes the 28 bytes that close a record. The values differ from each other so that two swapped
// fields would be noticed; the float in fifth place is the work time in seconds.
void seven_words(CrsBuilder& b) { b.i32(100).u32(2).u32(3).u32(4).f32(2.5f).i32(50).u32(7); }

TEST(ConsumeProduceDescription, RecipesAndWords) {
    auto d = parse_consume_produce_description(make_resource("ConsumeProduceDescription", 1, [](CrsBuilder& b) {
        b.ref("Dialog/Recipes.rsc").i32(2);
        // Two inputs, the second without a reference. It must stay in the list with its amount 1
        // and not be dropped.
        b.i32(2).ref("Template/Wheat.rsc:resource").u32(3).no_ref().u32(1);
        b.ref("Template/Flour.rsc:resource").u32(2).str("flour");
        b.i32(0).ref("Template/Bread.rsc:resource").u32(1).str("bread");
        seven_words(b);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->string_table, "Dialog/Recipes.rsc");
    ASSERT_EQ(d->recipes.size(), 2u);
    EXPECT_EQ(d->recipes[0], (Recipe{{{"Template/Wheat.rsc:resource", 3}, {std::nullopt, 1}},
                                     "Template/Flour.rsc:resource", 2, "flour"}));
    EXPECT_EQ(d->recipes[1], (Recipe{{}, "Template/Bread.rsc:resource", 1, "bread"}));
    EXPECT_EQ(d->cycle_cost, 100);
    EXPECT_EQ(d->word_2, 2u);
    EXPECT_EQ(d->word_3, 3u);
    EXPECT_EQ(d->word_4, 4u);
    EXPECT_EQ(d->work_seconds, 2.5f);
    EXPECT_EQ(d->cycle_length, 50);
    EXPECT_EQ(d->word_7, 7u);
    EXPECT_EQ(work_action_micros(*d), 2'500'000);
}

TEST(ConsumeProduceDescription, EdgeCases) {
    auto empty = make_resource("ConsumeProduceDescription", 0, [](CrsBuilder& b) {
        b.no_ref().i32(0);
        seven_words(b);
    });
    // The body is 33 bytes: 1 for the absent reference, 4 for the recipe count and 28 for the
    // words. The other 8 are the terminators of the root and the outer block.
    EXPECT_EQ(empty.size(), kDescriptionBodyOffset + 33 + 8);
    auto e = parse_consume_produce_description(empty);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_TRUE(e->recipes.empty());

    auto negative_inputs = parse_consume_produce_description(make_resource("ConsumeProduceDescription", 0, [](CrsBuilder& b) {
        // One recipe is announced with -2 inputs. The inner count is refused as soon as it is
        // read, so the output fields after it don't matter.
        b.no_ref().i32(1).i32(-2).no_ref().u32(1);
    }));
    ASSERT_FALSE(negative_inputs);
    EXPECT_EQ(negative_inputs.error().to_string(), "format error: negative count -2");

    // Inside the fourth word after the recipes.
    auto cut = parse_consume_produce_description(make_resource("ConsumeProduceDescription", 0, [](CrsBuilder& b) {
        b.no_ref().i32(0).i32(100).u32(2).u32(3).u8(4).u8(0);
    }));
    ASSERT_FALSE(cut);
    // The words start after 5 bytes and three of them take 12, so the fourth begins at 17. Two of
    // its four bytes are there, and the error gives the word's start, not the place where the data
    // ends.
    EXPECT_EQ(cut.error(), FormatError::truncated(kDescriptionBodyOffset + 5 + 12, 4));

    ConsumeProduceDescription nan;
    nan.work_seconds = std::numeric_limits<float>::quiet_NaN();
    // NaN work time counts as no time at all, so a damaged file can't produce an arbitrary
    // duration here.
    EXPECT_EQ(work_action_micros(nan), 0);
}

}  // namespace
}  // namespace hm::formats
