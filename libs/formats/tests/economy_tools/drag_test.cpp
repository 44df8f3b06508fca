/*
 * Checks the parsers for three descriptions of player-drawn actions (drag, road and removal)
 * together with the helpers that interpret them. Bodies are written field by field and parsed
 * back, then the decoded record is handed to the size check or the name filter, so those results
 * depend on the parse having put each value in the right field. Cut bodies and a negative count
 * must give exact errors.
 */
#include <gtest/gtest.h>

#include "hm/formats/economy/drag.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(CreateDragDescription, FieldsAndSizeChecks) {
    auto d = parse_create_drag_description(make_resource("CreateDragDescription", 0, [](CrsBuilder& b) {
        b.u32(0x6).i32(10).i32(4).i32(3).i32(1).u8(0).no_ref();
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    // The four numbers are, in order, the largest width and height and the smallest width and
    // height, as the size cases below rely on: 10 x 4 at most and 3 x 1 at least.
    EXPECT_EQ(*d, (CreateDragDescription{0x6, 10, 4, 3, 1, false, std::nullopt}));

    struct Case {
        std::int32_t x0, y0, x1, y1;
        DragSize size;
    };
    // Too small is decided first: 2 x 5 is too narrow and too tall at once.
    for (const Case& c : {Case{0, 0, 1, 4, DragSize::TooSmall}, Case{0, 0, 2, 0, DragSize::Accepted},
                          Case{9, 3, 0, 0, DragSize::Accepted}, Case{0, 0, 10, 0, DragSize::TooLarge},
                          Case{0, 0, 2, 4, DragSize::TooLarge}, Case{5, 5, 5, 5, DragSize::TooSmall}}) {
        EXPECT_EQ(drag_size_check(*d, c.x0, c.y0, c.x1, c.y1), c.size) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
    // A square counts as turned: the drag is unturned only when it is wider than it is tall.
    EXPECT_TRUE(drag_turned(0, 0, 2, 2));
    EXPECT_TRUE(drag_turned(0, 0, 1, 4));
    EXPECT_FALSE(drag_turned(0, 0, 4, 1));
}

TEST(CreateRoadDescription, KindIsAByteValue) {
    struct Case {
        std::vector<std::uint8_t> body;
        std::uint8_t kind;
    };
    // The value 255 shows that the kind is unsigned and is not limited to a known range. The zero
    // byte after it is the absent material.
    for (const Case& c : {Case{{0x07, 0x00}, 7}, Case{{0xFF, 0x00}, 255}}) {
        auto d = parse_create_road_description(make_resource("CreateRoadDescription", 0, [&](CrsBuilder& b) {
            b.bytes(c.body);
        }));
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(d->road_kind, c.kind);
        EXPECT_EQ(d->material, std::nullopt);
    }
    auto material = parse_create_road_description(make_resource("CreateRoadDescription", 0, [](CrsBuilder& b) {
        b.u8(2).ref("Template/Stone.rsc:resource");
    }));
    ASSERT_TRUE(material) << material.error().to_string();
    EXPECT_EQ(material->material, "Template/Stone.rsc:resource");

    auto cut = parse_create_road_description(make_resource("CreateRoadDescription", 0, [](CrsBuilder& b) { b.u8(7); }));
    ASSERT_FALSE(cut);
    // The kind takes one byte, so the missing presence byte of the material is reported at offset
    // 1.
    EXPECT_EQ(cut.error(), FormatError::truncated(kDescriptionBodyOffset + 1, 1));
}

TEST(CreateRemovalDescription, FilterNames) {
    auto removal = [](std::int32_t count, const std::vector<std::optional<std::string>>& names) {
        return parse_create_removal_description(make_resource("CreateRemovalDescription", 0, [&](CrsBuilder& b) {
            b.u8(1).i32(count);
            for (const auto& n : names) b.ref(n);
            b.ref("Template/Marker.rsc").u8(1).u8(0).u8(1).u8(0);
        }));
    };
    auto none = removal(0, {});
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_EQ(*none, (CreateRemovalDescription{true, {}, "Template/Marker.rsc", true, false, true, false}));
    // An empty filter places no restriction and accepts any name.
    EXPECT_TRUE(removal_filter_accepts(*none, "Template/Nature/Tree.rsc:resource"));

    auto absent = removal(1, {std::nullopt});
    ASSERT_TRUE(absent) << absent.error().to_string();
    // An absent reference becomes an empty string instead of being dropped. The filter is then not
    // empty, so it no longer accepts everything, and the empty entry does not match even an empty
    // name.
    EXPECT_EQ(absent->resource_filter, (std::vector<std::string>{""}));
    EXPECT_FALSE(removal_filter_accepts(*absent, "Template/Nature/Tree.rsc:resource"));
    EXPECT_FALSE(removal_filter_accepts(*absent, ""));

    auto named = removal(2, {"Template/Nature/Tree.rsc:resource", "Template/Nature/Rock.rsc:resource"});
    ASSERT_TRUE(named) << named.error().to_string();
    // Names match without regard to case or slash direction, and a match with any entry is enough;
    // here it is the second one.
    EXPECT_TRUE(removal_filter_accepts(*named, "TEMPLATE\\Nature\\rock.rsc:resource"));
    EXPECT_FALSE(removal_filter_accepts(*named, "Template/Nature/Bush.rsc:resource"));

    auto negative = removal(-1, {});
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().to_string(), "format error: negative count -1");
}

}  // namespace
}  // namespace hm::formats
