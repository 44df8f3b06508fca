/*
 * Checks single diseases, the disease description with its season of months, and the loading of a
 * whole list of diseases. Parsing tests build bodies in stored order. The list test serves
 * resources from a map in memory through a reader callback, so a file can be missing or wrong at
 * will, and it checks both the returned list and the messages on stderr. The rule it guards is
 * that a bad entry leaves a gap and does not move the ones after it.
 */
#include <gtest/gtest.h>

#include <map>

#include "hm/formats/economy/disease.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(Disease, ReferenceComesBeforeTheLabel) {
    auto d = parse_disease(make_resource("Disease", 2, [](CrsBuilder& b) {
        // The word 77 sits between floats and must be read as an integer. As the values all
        // differ, a swapped pair would fail.
        b.ref("Game/Disease/Cough.rsc").str("Cough").f32(1.5f).f32(0.25f).f32(4.0f).u32(77).f32(3.0f);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->linked_resource, "Game/Disease/Cough.rsc");
    EXPECT_EQ(d->label, "Cough");
    EXPECT_EQ(d->spread_period, 1.5f);
    EXPECT_EQ(d->spread_chance, 0.25f);
    EXPECT_EQ(d->spread_radius, 4.0f);
    EXPECT_EQ(d->word_3, 77u);
    EXPECT_EQ(d->outcome_divisor, 3.0f);

    auto absent = parse_disease(make_resource("Disease", 0, [](CrsBuilder& b) {
        // The absent reference still takes its byte before the label; a parser that skipped it
        // would misread the label's length.
        b.no_ref().str("Flu").f32(1).f32(1).f32(1).u32(0).f32(1);
    }));
    ASSERT_TRUE(absent) << absent.error().to_string();
    EXPECT_EQ(absent->linked_resource, std::nullopt);
    EXPECT_EQ(absent->label, "Flu");
}

TEST(DiseaseDescription, NineWordsExactly) {
    // Builds a body of n words for n of 2 or more: two integers, up to six floats, the ninth word
    // -2, then zeros as surplus. One helper thus gives the exact, the short and the long body.
    auto nine = [](int n) {
        return make_resource("DiseaseDescription", 0, [n](CrsBuilder& b) {
            const float floats[] = {2.0f, 2.5f, 1.0f, 0.5f, 0.25f, 3.0f};
            b.i32(3).i32(5);
            // i starts at 2 because two integers are already written, so floats[i - 2] runs from 0
            // to at most 5, the end of the array.
            for (int i = 2; i < std::min(n, 8); ++i) b.f32(floats[i - 2]);
            if (n >= 9) b.i32(-2);
            for (int i = 9; i < n; ++i) b.u32(0);
        });
    };
    auto d = parse_disease_description(nine(9));
    ASSERT_TRUE(d) << d.error().to_string();
    const DiseaseDescription want{3, 5, 2.0f, 2.5f, 1.0f, 0.5f, 0.25f, 3.0f, -2};
    EXPECT_EQ(*d, want);

    // Eight words are 32 bytes, so the ninth is missing at body + 32.
    auto short_body = parse_disease_description(nine(8));
    ASSERT_FALSE(short_body);
    EXPECT_EQ(short_body.error(), FormatError::truncated(kDescriptionBodyOffset + 32, 4));

    // A tenth word is not ignored: its 4 unread bytes make the whole parse fail.
    auto long_body = parse_disease_description(nine(10));
    ASSERT_FALSE(long_body);
    EXPECT_EQ(long_body.error().to_string(), "format error: block at 0x1c has 4 unread bytes");
}

TEST(DiseaseDescription, BlightSeason) {
    DiseaseDescription spring{};
    spring.first_month = 3;
    spring.last_month = 5;
    DiseaseDescription reversed{};
    reversed.first_month = 5;
    reversed.last_month = 3;
    // Both end months belong to the season, so 3 to 5 is open in months 3, 4 and 5. A range whose
    // first month is after its last does not wrap around the year; it is never open.
    for (std::int32_t m = 0; m < 12; ++m) {
        EXPECT_EQ(blight_season_open(spring, m), m >= 3 && m <= 5) << m;
        EXPECT_FALSE(blight_season_open(reversed, m)) << m;
    }
}

TEST(Disease, ListKeepsTheIndexOfWhatCannotBeReadOrParsed) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    auto disease = [](const char* label) {
        Disease d;
        d.label = label;
        return testkit::make_description(d);
    };
    files["Game/Disease/A.rsc"] = disease("A");
    files["Game/Disease/C.rsc"] = disease("C");
    // Two bytes are too few for a resource, while Other.rsc below is well formed but of another
    // type. Both must end as an empty entry.
    files["Game/Disease/Broken.rsc"] = {0xAA, 0xAA};
    files["Game/Disease/Other.rsc"] = testkit::make_description(DiseaseDescription{});
    // nullopt stands for a resource that cannot be read, which is a different case from bytes that
    // fail to parse.
    const EconomyResourceReader read = [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        auto it = files.find(std::string(name));
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // An empty entry becomes visible text, so that one comparison covers the order and the gaps.
    const auto label = [](const std::optional<Disease>& d) { return d ? d->label : std::string("(empty)"); };
    const auto labels = [&](const std::vector<std::optional<Disease>>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(label(d));
        return out;
    };

    // A missing second name: C stays at index 2, where saves expect it.
    testing::internal::CaptureStderr();
    auto list = load_disease_list({"Game/Disease/A.rsc", "Game/Disease/Missing.rsc", "Game/Disease/C.rsc"}, read);
    EXPECT_EQ(labels(list), (std::vector<std::string>{"A", "(empty)", "C"}));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("disease 1 (Game/Disease/Missing.rsc): missing; its index stays empty"), std::string::npos)
        << log;

    // A resource that is not a disease, or not a resource at all.
    testing::internal::CaptureStderr();
    auto broken = load_disease_list({"Game/Disease/Broken.rsc", "Game/Disease/Other.rsc", "Game/Disease/C.rsc"}, read);
    EXPECT_EQ(labels(broken), (std::vector<std::string>{"(empty)", "(empty)", "C"}));
    log = testing::internal::GetCapturedStderr();
    // Only the index and name are checked here, not the reason that follows them.
    EXPECT_NE(log.find("disease 0 (Game/Disease/Broken.rsc): "), std::string::npos) << log;
    EXPECT_NE(log.find("disease 1 (Game/Disease/Other.rsc): format error: expected Disease, found 0x"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace hm::formats
