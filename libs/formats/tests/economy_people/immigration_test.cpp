/*
 * Builds small binary resources in memory, parses them back and checks the decoded immigration,
 * nomad and population records. Each resource comes from make_resource, which gets a type name, a
 * version and a callback that writes the body, so the order of the writer calls is the order the
 * parser has to read. Truncated and negative-count input has to come back as a specific error. Two
 * helpers working on a decoded record, the season check and the delay, are tested on hand-filled
 * fields.
 */
#include <gtest/gtest.h>

#include "hm/formats/economy/immigration.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

// The count is passed separately from the references so that a test can write a count that
// disagrees with the list. Everything else in the body is fixed, which lets the tests below
// compare against constants.
std::vector<std::uint8_t> immigration(std::int32_t count, const std::vector<std::optional<std::string>>& refs) {
    return make_resource("ImmigrationDescription", 0, [&](CrsBuilder& b) {
        b.ref("Template/Settler.rsc:resource").i32(12).i32(count);
        for (const auto& r : refs) b.ref(r);
        b.f32(0.1f).f32(0.3f).f32(6.0f).f32(2.0f).i32(2).i32(4).f32(0.5f).i32(3);
    });
}

TEST(ImmigrationDescription, TownCountSitsBeforeTheList) {
    // The town count 12 differs from the list count 2, so a parser that read the two words in the
    // wrong order would look for twelve references and fail. The absent second entry must keep its
    // place in the list.
    auto d = parse_immigration_description(immigration(2, {"Template/Market.rsc:resource", std::nullopt}));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->immigrant_template, "Template/Settler.rsc:resource");
    EXPECT_EQ(d->min_town_count, 12);
    EXPECT_EQ(d->required_templates,
              (std::vector<std::optional<std::string>>{"Template/Market.rsc:resource", std::nullopt}));
    EXPECT_EQ(d->min_share, 0.1f);
    EXPECT_EQ(d->max_share, 0.3f);
    EXPECT_EQ(d->interval, 6.0f);
    EXPECT_EQ(d->interval_spread, 2.0f);
    EXPECT_EQ(d->first_month, 2);
    EXPECT_EQ(d->last_month, 4);
    EXPECT_EQ(d->min_visitor_risk, 0.5f);
    EXPECT_EQ(d->min_visitor_months, 3);

    // With no references the floats follow the count directly, so min_share shows that nothing was
    // skipped.
    auto empty = parse_immigration_description(immigration(0, {}));
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->required_templates.empty());
    EXPECT_EQ(empty->min_share, 0.1f);

    auto negative = parse_immigration_description(immigration(-2, {}));
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().to_string(), "format error: negative count -2");
}

TEST(ImmigrationDescription, SeasonAndDelay) {
    ImmigrationDescription d;
    d.first_month = 2;
    d.last_month = 4;
    // Both ends of the season are inclusive: with 2 and 4, months 2, 3 and 4 are open and the
    // other nine are closed.
    for (std::int32_t m = 0; m < 12; ++m) EXPECT_EQ(immigration_season_open(d, m), m >= 2 && m <= 4) << m;
    d.interval = 6.0f;
    d.interval_spread = 2.0f;
    // The second argument scales the spread: 6 + 0.0 * 2 is 6 months and 6 + 0.5 * 2 is 7. At 300
    // seconds a month that gives 1800 and 2100 seconds.
    EXPECT_EQ(immigration_delay_micros(d, 0.0f), 1'800'000'000);
    EXPECT_EQ(immigration_delay_micros(d, 0.5f), 2'100'000'000);
}

TEST(NomadDescription, ThreeAbsentReferencesTakeThreeBytes) {
    auto d = parse_nomad_description(make_resource("NomadDescription", 0, [](CrsBuilder& b) { b.u8(0).u8(0).u8(0); }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, NomadDescription{});

    auto named = parse_nomad_description(make_resource("NomadDescription", 0, [](CrsBuilder& b) {
        b.no_ref().ref("Game/Nomad/Tent.rsc").ref("Game/Nomad/Fire.rsc");
    }));
    ASSERT_TRUE(named) << named.error().to_string();
    EXPECT_EQ(*named, (NomadDescription{std::nullopt, "Game/Nomad/Tent.rsc", "Game/Nomad/Fire.rsc"}));
}

TEST(PopulationDescription, UnalignedWordsAndWideLabel) {
    auto d = parse_population_description(make_resource("PopulationDescription", 0, [](CrsBuilder& b) {
        // The single flag byte after four words puts the next words at odd offsets, so they cannot
        // be read through aligned pointers.
        b.u32(1).u32(2).u32(3).u32(4).u8(1).u32(5).u32(6).u32(7).u8(0).ref("Template/Deer.rsc:resource");
        b.wide_str("Hirsch \xc3\xa4");
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    const PopulationDescription want{1, 2, 3, 4, true, 5, 6, 7, false, "Template/Deer.rsc:resource", "Hirsch \xc3\xa4"};
    EXPECT_EQ(*d, want);

    auto cut = parse_population_description(make_resource("PopulationDescription", 0, [](CrsBuilder& b) {
        b.u32(1).u32(2).u32(3).u32(4);
    }));
    ASSERT_FALSE(cut);
    // Four words fill 16 bytes, so the error names the flag byte at offset 16 and the one byte it
    // needs.
    EXPECT_EQ(cut.error(), FormatError::truncated(kDescriptionBodyOffset + 16, 1));
}

}  // namespace
}  // namespace hm::formats
