/*
 * Checks how goods records are read from built resource bytes, and the arithmetic that decides
 * whether goods fit a storage. A parsing test writes a body with CrsBuilder, lets make_resource
 * wrap it under a type name and version, and compares the parsed struct or the exact error. The
 * order of the builder calls is the stored field order, so moving a call changes the layout under
 * test. The key and storage tests call plain functions on values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/economy/raw_material.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

// Absent image and string table, two empty 8-bit strings: the words start at
// body offset 10.
void bare_head(CrsBuilder& b) {
    // An absent reference takes one byte and each string only its 4-byte length word: 1 + 1 + 4 +
    // 4 = 10. The length word is the smallest int32 instead of 0 and must still read as an empty
    // string.
    b.no_ref().no_ref().raw_str(std::numeric_limits<std::int32_t>::min(), {}).raw_str(std::numeric_limits<std::int32_t>::min(), {});
}

TEST(RawMaterialDescription, FieldsInOrder) {
    // Version 0 and the largest uint32 must give the same struct, so neither may change the
    // layout.
    for (std::uint32_t version : {0u, 0xFFFFFFFFu}) {
        auto d = parse_raw_material_description(make_resource("RawMaterialDescription", version, [](CrsBuilder& b) {
            b.ref("UI/Goods.rsc").ref("Dialog/StringTable.rsc").str("wood").str("wood_small");
            // The numbers differ from each other so that two swapped fields fail the comparison.
            // The flag byte is 2 to show that a value other than 1 also reads as true.
            b.u32(1).u32(2).i32(-3).i32(4).u32(0x420).f32(1.5f).u32(7).u8(2);
        }));
        ASSERT_TRUE(d) << d.error().to_string();
        const RawMaterialDescription want{"UI/Goods.rsc", "Dialog/StringTable.rsc", "wood", "wood_small", 1, 2, -3, 4,
                                          0x420, 1.5f, 7, true};
        EXPECT_EQ(*d, want);
    }
}

TEST(RawMaterialDescription, EmptyNamesAndShortBodies) {
    auto bare = parse_raw_material_description(make_resource("RawMaterialDescription", 0, [](CrsBuilder& b) {
        bare_head(b);
        for (int i = 0; i < 7; ++i) b.u32(0);
        b.u8(0);
    }));
    ASSERT_TRUE(bare) << bare.error().to_string();
    EXPECT_EQ(*bare, RawMaterialDescription{});

    auto without_word_7 = parse_raw_material_description(make_resource("RawMaterialDescription", 0, [](CrsBuilder& b) {
        bare_head(b);
        // Six of the seven words fill 24 bytes after the 10-byte head, so reading the seventh
        // fails at body + 34 and asks for 4 bytes.
        for (int i = 0; i < 6; ++i) b.u32(0);
    }));
    ASSERT_FALSE(without_word_7);
    EXPECT_EQ(without_word_7.error(), FormatError::truncated(kDescriptionBodyOffset + 10 + 24, 4));

    auto without_flag = parse_raw_material_description(make_resource("RawMaterialDescription", 0, [](CrsBuilder& b) {
        bare_head(b);
        // All seven words are there (28 bytes), so only the single flag byte is wanted, at body +
        // 38.
        for (int i = 0; i < 7; ++i) b.u32(0);
    }));
    ASSERT_FALSE(without_flag);
    EXPECT_EQ(without_flag.error(), FormatError::truncated(kDescriptionBodyOffset + 10 + 28, 1));
}

TEST(ValueDescription, FieldsInOrder) {
    auto d = parse_value_description(make_resource("ValueDescription", 3, [](CrsBuilder& b) {
        b.ref("UI/Stock.rsc").str("icon_wood").no_ref().str("wood").i32(12).u32(5).u32(6);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (ValueDescription{"UI/Stock.rsc", "icon_wood", std::nullopt, "wood", 12, 5, 6}));
}

TEST(RawMaterialDescription, ObjectKeysOfATemplate) {
    EXPECT_EQ(raw_material_key("Template/Goods/Wood.rsc:resource"), "Template/Goods/Wood.rsc:rawmaterial");
    EXPECT_EQ(value_key("Template/Goods/Wood.rsc:resource"), "Template/Goods/Wood.rsc:value");
    // Without the :resource suffix there is nothing to replace and the name comes back unchanged.
    EXPECT_EQ(raw_material_key("Template/Goods/Wood.rsc"), "Template/Goods/Wood.rsc");
}

TEST(RawMaterialDescription, StorageArithmetic) {
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(goods_space(3, 4), 12);
    // 2^30 x 4 is 2^32, past int32, so the result stops at the limit on the side of its sign.
    EXPECT_EQ(goods_space(1 << 30, 4), max);
    EXPECT_EQ(goods_space(-(1 << 30), 4), std::numeric_limits<std::int32_t>::min());
    struct Case {
        std::int32_t n, units, used, capacity;
        bool fits;
    };
    // Used plus needed space may equal the capacity: 10 + 5 x 2 = 20 fits, 10 + 6 x 2 = 22 does
    // not. In the max case a product held at max plus max used would wrap to -2 in 32 bits and
    // seem to fit, so the sum must not wrap either. Negative units lower the need: 3 - 5 = -2 fits
    // a capacity of 0.
    for (const Case& c : {Case{5, 2, 10, 20, true}, Case{6, 2, 10, 20, false}, Case{0, 2, 20, 20, true},
                          // 2^30 x 4 wraps to 0 in 32 bits; it must not fit.
                          Case{1 << 30, 4, 0, 100, false}, Case{max, max, max, max, false},
                          Case{1, -5, 3, 0, true}}) {
        EXPECT_EQ(storage_fits(c.n, c.units, c.used, c.capacity), c.fits) << c.n << " x " << c.units;
    }
}

}  // namespace
}  // namespace hm::formats
