/*
 * Checks the happiness description, the test whether a source of happiness is active, and the
 * small descriptions for attendance, cemeteries and tombstones. Bodies are built in stored order
 * or as raw bytes, and errors are compared with their exact offset. The rule tests fill structs
 * directly and need no bytes; the grave test works back from known lifetimes to the range a random
 * factor may produce.
 */
#include <gtest/gtest.h>

#include "hm/formats/economy/happiness.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(HappinessDescription, UnalignedWordsAfterTheFlags) {
    auto d = parse_happiness_description(make_resource("HappinessDescription", 1, [](CrsBuilder& b) {
        // Two flag bytes after the first word put the next words at body + 6 and body + 10, so
        // they must be read without padding to a multiple of 4. The byte 0x02 has to read as true.
        b.u32(3).u8(0x02).u8(0x00).u32(0x4020).u32(9);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (HappinessDescription{3, true, false, 0x4020, 9}));
}

TEST(HappinessDescription, ShortBodies) {
    struct Case {
        std::vector<std::uint8_t> body;
        FormatError error;
    };
    // Each body ends inside a different field. In the last, 12 bytes leave 2 of the 4 bytes of the
    // final word; the error still names the start of that word, 10, and its full size.
    const std::vector<Case> cases = {
        {{1, 0, 0, 0}, FormatError::truncated(kDescriptionBodyOffset + 4, 1)},
        {{1, 0, 0, 0, 1, 1}, FormatError::truncated(kDescriptionBodyOffset + 6, 4)},
        {{1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, FormatError::truncated(kDescriptionBodyOffset + 10, 4)},
    };
    for (const Case& c : cases) {
        auto d = parse_happiness_description(
            make_resource("HappinessDescription", 0, [&](CrsBuilder& b) { b.bytes(c.body); }));
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error(), c.error) << d.error().to_string();
    }
}

TEST(HappinessDescription, GridCategoryAndActiveTests) {
    // Categories above 5 are shown as 5, so 7 and the largest uint32 both end there.
    EXPECT_EQ(happiness_grid_category({3}), 3u);
    EXPECT_EQ(happiness_grid_category({7}), 5u);
    EXPECT_EQ(happiness_grid_category({0xFFFFFFFF}), 5u);

    // Each number is the flag word of one good in stock. A need of 0x20 is met by the second entry
    // of food, while 0x400 in wood shares no bit with it.
    const std::vector<std::uint32_t> food = {0x40, 0x20};
    const std::vector<std::uint32_t> wood = {0x400};
    struct Case {
        const char* name;
        std::optional<HappinessDescription> part;
        HappinessSourceState state;
        bool active;
    };
    // A description holds category, needs workers, needs goods and the goods mask; the state holds
    // the worker count, a flag and the stock. Needing workers means a count above 0 and the flag
    // set. If goods are needed as well, both needs must be met. Category 5 skips the needs
    // altogether, but 7 does not, although the grid shows it as 5: the test uses the raw category.
    const std::vector<Case> cases = {
        {"no part", std::nullopt, {}, false},
        {"category 5 needs nothing", HappinessDescription{5, true, true, 0x20, 0}, {}, true},
        {"category 7 is not always active", HappinessDescription{7, true, false, 0, 0}, {}, false},
        {"plain source", HappinessDescription{1, false, false, 0, 0}, {}, true},
        {"workers without the flag", HappinessDescription{1, true, false, 0, 0}, {2, false, {}}, false},
        {"flag without workers", HappinessDescription{1, true, false, 0, 0}, {0, true, {}}, false},
        {"workers and flag", HappinessDescription{1, true, false, 0, 0}, {1, true, {}}, true},
        {"goods present", HappinessDescription{1, false, true, 0x20, 0}, {0, false, food}, true},
        {"goods missing", HappinessDescription{1, false, true, 0x20, 0}, {0, false, wood}, false},
        {"goods but no workers", HappinessDescription{1, true, true, 0x20, 0}, {0, true, food}, false},
    };
    for (const Case& c : cases) {
        // A missing part is passed as a null pointer and counts as inactive.
        EXPECT_EQ(happiness_source_active(c.part ? &*c.part : nullptr, c.state), c.active) << c.name;
    }
}

TEST(ServiceAndBurial, SmallParts) {
    auto attendance = parse_attendance_description(make_resource("AttendanceDescription", 0, [](CrsBuilder& b) {
        b.u32(40);
    }));
    ASSERT_TRUE(attendance) << attendance.error().to_string();
    EXPECT_EQ(attendance->capacity, 40u);

    // A lone zero byte is an absent reference, so this is the shortest valid cemetery.
    auto cemetery = parse_cemetery_description(make_resource("CemeteryDescription", 0, [](CrsBuilder& b) { b.u8(0); }));
    ASSERT_TRUE(cemetery) << cemetery.error().to_string();
    EXPECT_EQ(cemetery->tombstone_template, std::nullopt);

    auto named = parse_cemetery_description(make_resource("CemeteryDescription", 0, [](CrsBuilder& b) {
        b.ref("Template/Grave.rsc:resource");
    }));
    ASSERT_TRUE(named) << named.error().to_string();
    EXPECT_EQ(named->tombstone_template, "Template/Grave.rsc:resource");

    auto tombstone = parse_tombstone_description(make_resource("TombstoneDescription", 0, [](CrsBuilder& b) {
        b.f32(60.0f).f32(24.0f);
    }));
    ASSERT_TRUE(tombstone) << tombstone.error().to_string();
    EXPECT_EQ(*tombstone, (TombstoneDescription{60.0f, 24.0f}));

    auto long_tombstone = parse_tombstone_description(make_resource("TombstoneDescription", 0, [](CrsBuilder& b) {
        // The third word is surplus, and its 4 bytes must be refused.
        b.f32(60.0f).f32(24.0f).u32(0);
    }));
    ASSERT_FALSE(long_tombstone);
    EXPECT_EQ(long_tombstone.error().to_string(), "format error: block at 0x1c has 4 unread bytes");
}

TEST(ServiceAndBurial, GraveLifetime) {
    const TombstoneDescription t{60.0f, 24.0f};
    // The lifetime is (60 + 24 x u) units of 300 seconds, in microseconds: u = 0 gives 60 x 300 =
    // 18,000 seconds and u = 0.5 gives 72 x 300 = 21,600.
    EXPECT_EQ(grave_lifetime_micros(t, 0.0f), 18'000'000'000);
    EXPECT_EQ(grave_lifetime_micros(t, 0.5f), 21'600'000'000);
    // u stays below 1, so every grave lasts less than 25,200 seconds.
    const std::int64_t longest = grave_lifetime_micros(t, 0.99999994f);
    // The upper bound is 84 x 300 = 25,200 seconds and is inclusive, because 60 + 24 x 0.99999994
    // rounds to 84 in single precision.
    EXPECT_GT(longest, 25'199'000'000);
    EXPECT_LE(longest, 25'200'000'000);
    // At u = 0 only the first value counts, so this ties the default tombstone to the same base of
    // 18,000 seconds.
    EXPECT_EQ(grave_lifetime_micros(kDefaultTombstone, 0.0f), 18'000'000'000);
}

}  // namespace
}  // namespace hm::formats
