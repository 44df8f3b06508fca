/*
 * Checks that a citizen description is read word by word into a map of parameters, each stored as
 * a float or an integer under a numeric key. The row tables hold the expected order of keys and
 * kinds; one helper writes numbered words by them, and the main test walks the same tables to see
 * where each number ended up. Further tests cover broken bodies and the two accessors that read a
 * parameter as either type.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "hm/formats/economy/citizen.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

// The stored order of the parameters: (key, integer) per word.
struct Row {
    // The key is not the position in the body: the first words go to 0x44, 0x6C and 0x70, while
    // 0x38 comes only twelfth.
    std::uint32_t key;
    bool integer;
};
// 36 words stand before the reference list. The table order must match the stored order, because
// both the writer and the check run through it.
const std::vector<Row> kRowsBeforeList = {
    {0x44, false}, {0x6C, false}, {0x70, false}, {0x74, false}, {0x78, false}, {0x7C, false}, {0x80, false},
    {0x84, false}, {0x88, false}, {0x8C, false}, {0x90, false}, {0x38, false}, {0x3C, false}, {0x40, false},
    {0xC0, false}, {0xD8, false}, {0xDC, false}, {0xE0, false}, {0xE4, false}, {0x48, false}, {0x4C, false},
    {0x50, false}, {0x54, false}, {0x58, false}, {0x5C, false}, {0x60, false}, {0xC4, false}, {0xD4, false},
    {0xC8, false}, {0xCC, false}, {0xD0, false}, {0xE8, false}, {0xEC, false}, {0xF0, false}, {0xF4, false},
    {0x110, true}};
// 15 words lie between the list and the three single references. Some neighbours are stored out of
// key order, such as 0x120 before 0x11C.
const std::vector<Row> kRowsBeforeReferences = {
    {0x114, false}, {0x118, true},  {0x120, false}, {0x11C, false}, {0x128, false}, {0x124, false}, {0x130, false},
    {0xA4, false},  {0xA8, true},   {0xAC, true},   {0xA0, false},  {0xB0, true},   {0xB4, false},  {0xB8, false},
    {0xBC, true}};
// The last 8 words bring the total to 36 + 15 + 8 = 59.
const std::vector<Row> kRowsAfterReferences = {{0x64, false}, {0x68, false}, {0xF8, true},  {0xFC, true},
                                               {0x100, true}, {0x104, true}, {0x108, true}, {0x10C, false}};

// Word n of the body holds 0x1000 + n, so every parameter shows where it was read.
void words(CrsBuilder& b, const std::vector<Row>& rows, std::uint32_t& n) {
    // n is taken by reference and runs on across the three tables. It counts words only, so the
    // list and the references between them do not shift the numbers: 0x114 holds 0x1024 whatever
    // the list's length.
    for (std::size_t i = 0; i < rows.size(); ++i) b.u32(0x1000 + n++);
}

std::vector<std::uint8_t> citizen_bytes(const std::vector<std::optional<std::string>>& list) {
    return make_resource("CitizenDescription", 3, [&](CrsBuilder& b) {
        std::uint32_t n = 0;
        words(b, kRowsBeforeList, n);
        b.refs(list);
        words(b, kRowsBeforeReferences, n);
        // Only the middle reference is absent, so a mix-up among the three would be noticed.
        b.ref("Game/Profession/Profession.rsc:farmer").no_ref().ref("Game/Profession/Profession.rsc:hunter");
        words(b, kRowsAfterReferences, n);
    });
}

TEST(CitizenDescription, EveryWordLandsUnderItsKeyAndKind) {
    // An empty list and one with two entries move everything behind them by different amounts; the
    // words must still land under the same keys.
    for (const auto& list : {std::vector<std::optional<std::string>>{},
                             std::vector<std::optional<std::string>>{std::nullopt, "Game/Names/Male.rsc"}}) {
        auto d = parse_citizen_description(citizen_bytes(list));
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(d->reference_list, list);
        EXPECT_EQ(d->reference_a, "Game/Profession/Profession.rsc:farmer");
        EXPECT_EQ(d->reference_b, std::nullopt);
        EXPECT_EQ(d->reference_c, "Game/Profession/Profession.rsc:hunter");
        // 59 distinct keys: if two words shared a key, the map would be smaller.
        ASSERT_EQ(d->parameters.size(), 59u);
        std::uint32_t n = 0;
        for (const auto* rows : {&kRowsBeforeList, &kRowsBeforeReferences, &kRowsAfterReferences}) {
            for (const Row& row : *rows) {
                const std::uint32_t word = 0x1000 + n++;
                const CitizenParameter& p = d->parameters.at(row.key);
                // Index 1 is the integer alternative and 0 the float. This has to be an ASSERT
                // because std::get on the wrong alternative throws.
                ASSERT_EQ(p.index(), row.integer ? 1u : 0u) << std::hex << row.key;
                if (row.integer) {
                    EXPECT_EQ(std::get<1>(p), static_cast<std::int32_t>(word)) << std::hex << row.key;
                } else {
                    // The float is compared by its bits, since the stored pattern 0x1000 + n is
                    // what matters and not its numeric value.
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<0>(p)), word) << std::hex << row.key;
                }
            }
        }
    }
}

TEST(CitizenDescription, Errors) {
    struct Case {
        const char* name;
        std::function<void(CrsBuilder&)> body;
        FormatError error;
    };
    // The offsets follow from the layout: 35 words end at 140, where the 36th is missing. In the
    // list case, 144 bytes of words, 4 of count and 1 for the absent entry put the missing second
    // reference at body + 149. The last case writes a complete body plus one word, because
    // leftover bytes are an error too.
    const std::vector<Case> cases = {
        {"35 words only",
         [](CrsBuilder& b) {
             for (int i = 0; i < 35; ++i) b.f32(1.0f);
         },
         FormatError::truncated(kDescriptionBodyOffset + 35 * 4, 4)},
        {"negative count",
         [](CrsBuilder& b) {
             for (int i = 0; i < 36; ++i) b.u32(0);
             b.i32(-1);
         },
         FormatError::format("negative count -1")},
        {"list longer than the block",
         [](CrsBuilder& b) {
             for (int i = 0; i < 36; ++i) b.u32(0);
             b.i32(2).no_ref();
         },
         FormatError::truncated(kDescriptionBodyOffset + 36 * 4 + 4 + 1, 1)},
        {"bytes after the last word",
         [](CrsBuilder& b) {
             for (int i = 0; i < 36; ++i) b.u32(0);
             b.i32(0);
             for (int i = 0; i < 15; ++i) b.u32(0);
             b.no_ref().no_ref().no_ref();
             for (int i = 0; i < 8; ++i) b.u32(0);
             b.u32(0xDEAD);
         },
         FormatError::format("block at 0x1c has 4 unread bytes")},
    };
    for (const Case& c : cases) {
        auto d = parse_citizen_description(make_resource("CitizenDescription", 0, c.body));
        ASSERT_FALSE(d) << c.name;
        EXPECT_EQ(d.error(), c.error) << c.name << ": " << d.error().to_string();
    }
    auto wrong = parse_citizen_description(make_resource("Disease", 0, [](CrsBuilder&) {}));
    ASSERT_FALSE(wrong);
    // rfind with position 0 tests only the start of the text, so the type id after 0x is left
    // open.
    EXPECT_EQ(wrong.error().to_string().rfind("format error: expected CitizenDescription, found 0x", 0), 0u)
        << wrong.error().to_string();
}

TEST(CitizenDescription, FloatAndIntegerViews) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        CitizenParameter value;
        float as_f32;
        std::int32_t as_i32;
    };
    // Floats turn into integers by cutting toward zero, and values outside int32 are held at its
    // limits, since a plain cast would be undefined there. 16777217 is 2^24 + 1, which a float
    // cannot hold.
    const std::vector<Case> cases = {
        {std::int32_t{7}, 7.0f, 7},
        {2.9f, 2.9f, 2},
        {-2.9f, -2.9f, -2},
        {3.0e9f, 3.0e9f, 2147483647},
        {-3.0e9f, -3.0e9f, std::numeric_limits<std::int32_t>::min()},
        {std::int32_t{16777217}, 16777216.0f, 16777217},  // the nearest float
    };
    for (const Case& c : cases) {
        CitizenDescription d;
        // The accessors go by the kind of value that is held: 0x118 is an integer in the layout,
        // yet a float stored under it is read as a float.
        d.parameters[0x118] = c.value;
        EXPECT_EQ(citizen_parameter_f32(d, 0x118), c.as_f32);
        EXPECT_EQ(citizen_parameter_i32(d, 0x118), c.as_i32);
    }
    // NaN gets its own check because it never equals itself, so EXPECT_EQ in the table could not
    // pass.
    CitizenDescription d;
    d.parameters[0x44] = nan;
    EXPECT_TRUE(std::isnan(citizen_parameter_f32(d, 0x44)));
    EXPECT_EQ(citizen_parameter_i32(d, 0x44), 0);
    // A key outside the layout.
    EXPECT_EQ(citizen_parameter_f32(d, 0x94), 0.0f);
    // A key that is absent from the map reads as 0 in both views.
    EXPECT_EQ(citizen_parameter_i32(d, 0x94), 0);
}

}  // namespace
}  // namespace hm::formats
