/*
 * Checks the descriptions for placed objects, fenced areas and bridges, both as parsed bodies and
 * through the helpers that turn their fields into cell masks, footprints, size decisions and part
 * indices. The helpers are mostly fed hand-filled records, so a failure there points to the
 * calculation and not to the parser. Many cases sit at the edge of a range: the largest 32-bit
 * integer, characters outside the digits, and bodies that end in the middle of a list.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/economy/placed.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(CreatePlacedDescription, Fields) {
    auto d = parse_create_placed_description(make_resource("CreatePlacedDescription", 2, [](CrsBuilder& b) {
        // The mask count 2 stands before the two masks, and the text follows them. The angle of
        // -90 must come back unchanged, not normalised to 270.
        b.u32(0x3).i32(2).u32(0x10).u32(0x20).str("01x.").i32(3).i32(4).i32(-90).ref("Template/House.rsc");
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    const CreatePlacedDescription want{0x3, {0x10, 0x20}, "01x.", 3, 4, -90, "Template/House.rsc"};
    EXPECT_EQ(*d, want);

    // Zero masks and an empty 8-bit text (length word 0x80000000).
    auto bare = parse_create_placed_description(make_resource("CreatePlacedDescription", 0, [](CrsBuilder& b) {
        // The smallest 32-bit integer is written as the raw length word to reach the empty 8-bit
        // form, which must read as an empty string and take up no characters.
        b.u32(0x7).i32(0).raw_str(std::numeric_limits<std::int32_t>::min(), {}).i32(1).i32(1).i32(0).no_ref();
    }));
    ASSERT_TRUE(bare) << bare.error().to_string();
    EXPECT_TRUE(bare->masks.empty());
    EXPECT_EQ(bare->mask_chars, "");
    // The caller chooses how many cells to fill; with neither masks nor text, all three fall back
    // to the general mask.
    EXPECT_EQ(placed_cell_masks(*bare, 3), (std::vector<std::uint32_t>{0x7, 0x7, 0x7}));

    auto negative = parse_create_placed_description(make_resource("CreatePlacedDescription", 0, [](CrsBuilder& b) {
        b.u32(0).i32(-3);
    }));
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().to_string(), "format error: negative count -3");

    auto short_masks = parse_create_placed_description(make_resource("CreatePlacedDescription", 0, [](CrsBuilder& b) {
        b.u32(0).i32(2).u32(1);
    }));
    ASSERT_FALSE(short_masks);
    // The general mask, the count and the one stored mask take 4 + 4 + 4 = 12 bytes, which is
    // where the second mask should begin.
    EXPECT_EQ(short_masks.error(), FormatError::truncated(kDescriptionBodyOffset + 12, 4));
}

TEST(CreatePlacedDescription, CellMasksFromTheFootprintText) {
    CreatePlacedDescription d;
    d.mask = 0x1;
    d.masks = {0x10, 0x20};
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> masks;  // of the first four cells
    };
    // Each character describes one cell: a digit picks an entry of the mask list, while anything
    // else, a digit past the list or a cell after the end of the text gets the general mask. In
    // "01x" the four cells become 0x10, 0x20, 0x1 and 0x1. The non-ASCII literal is split into
    // pieces because a hex escape takes in every hex digit after it, so the following 1 would
    // become part of the escape.
    const std::vector<Case> cases = {
        {"digits select, others keep mask", "01x", {0x10, 0x20, 0x1, 0x1}},
        {"digit past the list", "2", {0x1, 0x1, 0x1, 0x1}},
        // Below the digit zero: an unsigned index past the list, never masks[-1].
        {"below zero", "/ !1", {0x1, 0x1, 0x1, 0x20}},
        {"non-ASCII characters count as one cell each", "\xc3\xa9" "1\xe2\x82\xac" "0", {0x1, 0x20, 0x1, 0x10}},
        {"empty", "", {0x1, 0x1, 0x1, 0x1}},
    };
    for (const Case& c : cases) {
        d.mask_chars = c.text;
        EXPECT_EQ(placed_cell_masks(d, 4), c.masks) << c.name;
        // The single-cell lookup must agree with the list version for each cell, including those
        // past the end of the text.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(placed_cell_mask(d, i), c.masks[i]) << c.name << " " << i;
    }
}

TEST(CreatePlacedDescription, FootprintTurnsAtNinetyAndTwoSeventy) {
    CreatePlacedDescription d;
    d.width = 3;
    d.height = 5;
    EXPECT_EQ(placed_footprint_size(d, 0), (FootprintSize{3, 5}));
    // A quarter turn swaps the sides, so 3 x 5 becomes 5 x 3; a half turn leaves them as they are.
    EXPECT_EQ(placed_footprint_size(d, 90), (FootprintSize{5, 3}));
    EXPECT_EQ(placed_footprint_size(d, 180), (FootprintSize{3, 5}));
    EXPECT_EQ(placed_footprint_size(d, 270), (FootprintSize{5, 3}));
}

TEST(CreateFencedDescription, SixPartsWithoutACount) {
    auto d = parse_create_fenced_description(make_resource("CreateFencedDescription", 0, [](CrsBuilder& b) {
        b.u32(0xF);
        // The number of parts is fixed at six and is not stored, so six presence bytes follow the
        // mask directly.
        for (int i = 0; i < 6; ++i) b.u8(0);
        b.i32(12).i32(10).i32(4).i32(3).u8(1).ref("Template/Field.rsc");
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    for (const auto& part : d->fence_parts) EXPECT_EQ(part, std::nullopt);
    EXPECT_EQ(d->max_width, 12);
    EXPECT_EQ(d->max_height, 10);
    EXPECT_EQ(d->min_width, 4);
    EXPECT_EQ(d->min_height, 3);
    EXPECT_TRUE(d->centred);
    EXPECT_EQ(d->replaces, "Template/Field.rsc");

    auto five = parse_create_fenced_description(make_resource("CreateFencedDescription", 0, [](CrsBuilder& b) {
        b.u32(0xF);
        for (int i = 0; i < 5; ++i) b.no_ref();
    }));
    ASSERT_FALSE(five);
    // The mask and five absent parts fill 4 + 5 = 9 bytes, so the sixth presence byte is the first
    // one missing.
    EXPECT_EQ(five.error(), FormatError::truncated(kDescriptionBodyOffset + 4 + 5, 1));

    // With the later fields present the missing sixth part shifts them, and
    // the body runs short further on.
    auto shifted = parse_create_fenced_description(make_resource("CreateFencedDescription", 0, [](CrsBuilder& b) {
        b.u32(0xF);
        for (int i = 0; i < 5; ++i) b.no_ref();
        b.i32(12).i32(10).i32(4).i32(3).u8(1).no_ref();
    }));
    // Only the failure is checked, because where the read stops depends on how the shifted bytes
    // are taken.
    EXPECT_FALSE(shifted);
}

TEST(CreateFencedDescription, SizeLimits) {
    CreateFencedDescription d;
    d.min_width = 4;
    d.min_height = 3;
    d.max_width = 12;
    d.max_height = 10;
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t x0, y0, x1, y1;
        bool accepted;
    };
    // Sides include both corners: 0,0 to 3,2 is 4 x 3, the smallest allowed, and 10,10 to 21,19 is
    // 12 x 10, the largest. The last case spans 2 * big + 1 cells, which a 32-bit difference
    // cannot hold, so the calculation has to be wider or it could accept the area.
    for (const Case& c : {Case{0, 0, 3, 2, true}, Case{3, 2, 0, 0, true}, Case{10, 10, 21, 19, true},
                          Case{0, 0, 12, 2, false}, Case{0, 0, 2, 2, false}, Case{0, 0, 3, 1, false},
                          Case{0, 0, 3, 10, false}, Case{-big, 0, big, 3, false}}) {
        EXPECT_EQ(fenced_size_accepted(d, c.x0, c.y0, c.x1, c.y1), c.accepted)
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST(CreateBridgeDescription, MasksWidthAndParts) {
    auto d = parse_create_bridge_description(make_resource("CreateBridgeDescription", 0, [](CrsBuilder& b) {
        b.u32(1).u32(2).u32(4).u32(8).u32(16).i32(0);
        b.ref("Template/BridgeEnd.rsc").ref("Template/Bridge1.rsc").no_ref().ref("Template/Bridge4.rsc").no_ref();
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    const CreateBridgeDescription want{
        1, 2, 4, 8, 16, 0, {"Template/BridgeEnd.rsc", "Template/Bridge1.rsc", std::nullopt, "Template/Bridge4.rsc", std::nullopt}};
    EXPECT_EQ(*d, want);
    // The width is twice the half width plus the middle cell, so 0 gives 1 and 2 gives 5.
    EXPECT_EQ(bridge_width(*d), 1);
    CreateBridgeDescription wide;
    wide.half_width = 2;
    EXPECT_EQ(bridge_width(wide), 5);
    wide.half_width = std::numeric_limits<std::int32_t>::max();
    // Twice the largest 32-bit integer plus one is 4294967295, so the result type must be wider
    // than the field.
    EXPECT_EQ(bridge_width(wide), 4294967295);

    // Lengths 1, 2, 4 and 8 have their own parts at indices 1 to 4. Any other length here,
    // including zero and -1, falls back to index 0, the end part in the body above.
    const std::vector<std::pair<std::int32_t, std::size_t>> parts = {{0, 0}, {1, 1}, {2, 2}, {3, 0},
                                                                     {4, 3}, {8, 4}, {16, 0}, {-1, 0}};
    for (auto [length, index] : parts) EXPECT_EQ(bridge_part_index(length), index) << length;
}

}  // namespace
}  // namespace hm::formats
