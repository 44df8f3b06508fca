/*
 * Checks the parsers of storage, pickup and residence descriptions and the small rules applied to
 * the parsed values, such as capacity and family slots. Bodies are built field by field in stored
 * order and wrapped by make_resource; results are compared as values or as errors that carry the
 * offset where reading stopped. The last test hands one valid resource to parsers of other types,
 * which must refuse it by its type.
 */
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <limits>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(StorageDescription, FieldsAndEntries) {
    auto d = parse_storage_description(make_resource("StorageDescription", 5, [](CrsBuilder& b) {
        // The entry count 2 stands before the entries, and an entry is a word followed by a
        // reference. The second reference is absent, yet its entry must stay in the list with an
        // empty name.
        b.u32(0x420).u8(1).u8(0).i32(10).i32(2).u32(3).ref("Template/Shelf.rsc").u32(4).no_ref();
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    const StorageDescription want{0x420, true, false, 10, {{3, "Template/Shelf.rsc"}, {4, std::nullopt}}};
    EXPECT_EQ(*d, want);

    auto empty = make_resource("StorageDescription", 0, [](CrsBuilder& b) { b.u32(1).u8(0).u8(1).i32(5).i32(0); });
    // The fixed part takes 4 + 1 + 1 + 4 bytes and the count 4 more, which makes 14. Another 8
    // bytes follow the body, so a short body must be reported as truncated and not read on into
    // them.
    EXPECT_EQ(empty.size(), kDescriptionBodyOffset + 14 + 8);
    auto e = parse_storage_description(empty);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_TRUE(e->entries.empty());
    EXPECT_TRUE(e->flag_2);
}

TEST(StorageDescription, Errors) {
    auto negative = parse_storage_description(make_resource("StorageDescription", 0, [](CrsBuilder& b) {
        // A count below zero is an error here, not an empty list.
        b.u32(1).u8(0).u8(0).i32(5).i32(-1);
    }));
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().to_string(), "format error: negative count -1");

    auto one_of_two = parse_storage_description(make_resource("StorageDescription", 0, [](CrsBuilder& b) {
        // Two entries are announced and one is written. It takes 4 bytes for the word and 1 for
        // the absent reference, so the second word is missing at body + 14 + 5.
        b.u32(1).u8(0).u8(0).i32(5).i32(2).u32(3).no_ref();
    }));
    ASSERT_FALSE(one_of_two);
    EXPECT_EQ(one_of_two.error(), FormatError::truncated(kDescriptionBodyOffset + 14 + 5, 4));
}

TEST(StorageDescription, CapacityOfAPlacedStorage) {
    StorageDescription d;
    d.capacity = 10;
    d.capacity_per_extent = true;
    // With capacity_per_extent set, both extents multiply the capacity: 10 x 3 x 4 = 120.
    EXPECT_EQ(storage_capacity(&d, 3, 4), 120);
    EXPECT_EQ(storage_capacity(&d, 1, 1), 10);
    // A null description is a valid argument and means no capacity.
    EXPECT_EQ(storage_capacity(nullptr, 3, 4), 0);
    // Saturates instead of wrapping into a negative capacity.
    d.capacity = 100000;
    // 100000 x 200 x 200 is 4,000,000,000, while an int32 ends at 2,147,483,647.
    EXPECT_EQ(storage_capacity(&d, 200, 200), std::numeric_limits<std::int32_t>::max());
    d.capacity_per_extent = false;
    // Without the flag the extents 3 and 4 play no part.
    EXPECT_EQ(storage_capacity(&d, 3, 4), 100000);
}

TEST(StorageDescription, SmallParts) {
    auto location = parse_storage_location_description(make_resource("StorageLocationDescription", 0, [](CrsBuilder& b) {
        b.u32(0xABCD);
    }));
    ASSERT_TRUE(location) << location.error().to_string();
    EXPECT_EQ(location->location_word, 0xABCDu);

    // The byte is 3, so the parser has to test for nonzero and not for 1.
    auto on = parse_auto_pickup_description(make_resource("AutoPickupDescription", 9, [](CrsBuilder& b) { b.u8(3); }));
    ASSERT_TRUE(on) << on.error().to_string();
    EXPECT_TRUE(on->enabled);
    auto empty = parse_auto_pickup_description(make_resource("AutoPickupDescription", 0, [](CrsBuilder&) {}));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), FormatError::truncated(kDescriptionBodyOffset, 1));

    auto residence = parse_residence_description(make_resource("ResidenceDescription", 0, [](CrsBuilder& b) {
        b.i32(2).u32(7).f32(0.5f).f32(-1.0f);
    }));
    ASSERT_TRUE(residence) << residence.error().to_string();
    EXPECT_EQ(*residence, (ResidenceDescription{2, 7, 0.5f, -1.0f}));
    // A residence has room for at least one family: 0 and -3 slots both give 1, and from 1 upward
    // the slot count itself is the result.
    for (auto [slots, families] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {4, 4}}) {
        EXPECT_EQ(residence_family_slots(ResidenceDescription{slots, 0, 0, 0}), families) << slots;
    }
}

TEST(StorageDescription, TypeChecks) {
    const auto residence = testkit::make_description(ResidenceDescription{1, 0, 0, 0});
    auto as_location = parse_storage_location_description(residence);
    ASSERT_FALSE(as_location);
    // The two parsers word a wrong type differently: this one names only the expected type, the
    // storage parser below also prints the id it found. Whole texts are compared, so both forms
    // are fixed here.
    EXPECT_EQ(as_location.error().to_string(), "format error: expected StorageLocationDescription");
    auto as_storage = parse_storage_description(residence);
    ASSERT_FALSE(as_storage);
    EXPECT_EQ(as_storage.error().to_string(),
              fmt::format("format error: expected StorageDescription, found {:#010x}", crs_type_id("ResidenceDescription")));
}

}  // namespace
}  // namespace hm::formats
