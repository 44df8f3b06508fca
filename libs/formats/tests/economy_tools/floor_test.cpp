/*
 * Checks the floor and terraform parsers on bodies written byte by byte. Both formats mix optional
 * references with fixed-size values, so the position of each value depends on whether the
 * reference before it is present. The tests therefore cover absent and named references, and cut
 * bodies whose errors must give the exact offset and size of the failed read.
 */
#include <gtest/gtest.h>

#include "hm/formats/economy/floor.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(FloorDescription, ReferenceThenFlag) {
    // The version does not change this layout, so even the largest value must parse to the same
    // record.
    for (std::uint32_t version : {0u, 1u, 0xFFFFFFFFu}) {
        auto d = parse_floor_description(make_resource("FloorDescription", version, [](CrsBuilder& b) {
            b.u8(0x00).u8(0x01);
        }));
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(*d, (FloorDescription{std::nullopt, true}));
    }
    auto named = parse_floor_description(make_resource("FloorDescription", 0, [](CrsBuilder& b) {
        // A flag byte of 2 must also read as true: any test for exactly 1 would fail here.
        b.ref("Model/Bridge/Floor.rsc").u8(0x02);
    }));
    ASSERT_TRUE(named) << named.error().to_string();
    EXPECT_EQ(*named, (FloorDescription{"Model/Bridge/Floor.rsc", true}));

    auto cut = parse_floor_description(make_resource("FloorDescription", 0, [](CrsBuilder& b) { b.u8(0); }));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), FormatError::truncated(kDescriptionBodyOffset + 1, 1));
}

TEST(TerraformDescription, EachReferenceBeforeItsMask) {
    auto absent = make_resource("TerraformDescription", 0, [](CrsBuilder& b) {
        // Each absent reference is one zero byte, so the body is 1 + 4 + 1 + 4 = 10 bytes.
        b.u8(0).u32(0xFFFFFFFF).u8(0).u32(0xFFFFFFFF);
    });
    // Frame, header and root frame around a 10-byte body.
    EXPECT_EQ(absent.size(), kDescriptionBodyOffset + 10 + 4 + 4);
    auto d = parse_terraform_description(absent);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(*d, (TerraformDescription{std::nullopt, 0xFFFFFFFF, std::nullopt, 0xFFFFFFFF}));

    auto named = parse_terraform_description(make_resource("TerraformDescription", 7, [](CrsBuilder& b) {
        b.ref("Points/Low.rsc").u32(0x6).ref("Points/High.rsc").u32(0x18);
    }));
    ASSERT_TRUE(named) << named.error().to_string();
    EXPECT_EQ(*named, (TerraformDescription{"Points/Low.rsc", 0x6, "Points/High.rsc", 0x18}));

    auto cut = parse_terraform_description(make_resource("TerraformDescription", 0, [](CrsBuilder& b) {
        b.u8(0).u32(1).u8(0).u8(1);
    }));
    ASSERT_FALSE(cut);
    // The second mask starts after 1 + 4 + 1 = 6 bytes. The error gives the start of that word and
    // its full size of 4, not the three bytes that are lacking.
    EXPECT_EQ(cut.error(), FormatError::truncated(kDescriptionBodyOffset + 6, 4));
}

}  // namespace
}  // namespace hm::formats
