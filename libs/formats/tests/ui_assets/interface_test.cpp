/*
 * Tests the parsers for UI descriptions, toolbars, toolbar descriptions and status icons. Full
 * objects go through a testkit builder and back, and default objects check the empty forms. Bodies
 * written field by field pin the binary layout, where an optional reference starts with a presence
 * byte and a text with its length. Each parser is also given a resource of another type and must
 * name the id it found.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_assets/status_icon.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// The ids are written out as constants so that a change to the hash is caught here. The error
// texts further down contain the same numbers, for example 0xc9dd0172 for a Toolbar.
TEST(InterfaceTypes, TypeIds) {
    EXPECT_EQ(crs_type_id("UIDescription"), 0x0F7635FBu);
    EXPECT_EQ(crs_type_id("Toolbar"), 0xC9DD0172u);
    EXPECT_EQ(crs_type_id("ToolbarDescription"), 0x852EC05Bu);
    EXPECT_EQ(crs_type_id("StatusIconDescription"), 0x1FBCF488u);
}

TEST(UIDescription, ReadsBack) {
    UIDescription d;
    d.dialog = "Dialog\\BuildingWindow.rsc:resource";
    d.default_page = -1;
    // The first slot lacks its third reference and the second has nothing but the third, so a
    // reader that shifted references after an absent one would not compare equal.
    d.slots = {{0xCD3B5953, "Dialog\\Pages.rsc:townHall", "Game\\Page.rsc:resource", std::nullopt, "pageSlot"},
               {0, std::nullopt, std::nullopt, "Dialog\\Tabs.rsc:tab", ""}};
    d.state_size = -1;
    auto got = parse_u_i_description(testkit::make_ui_description(d));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, d);
    EXPECT_EQ(parse_u_i_description(testkit::make_ui_description({})), UIDescription{});
}

TEST(UIDescription, HandLaidBodiesAndFailures) {
    // A slot with every reference absent is 4 + 1 + 1 + 1 bytes and its name;
    // a state size of 0xFFFFFFFF counts as -1.
    auto got = parse_u_i_description(make_resource("UIDescription", 0, [](CrsBuilder& b) {
        // In order: no dialog, default page 2, one slot with id 9 and three absent references, its
        // name, then the state size.
        b.u8(0).u32(2).i32(1).u32(9).u8(0).u8(0).u8(0).str("slot").u32(0xFFFFFFFF);
    }));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->default_page, 2);
    EXPECT_EQ(got->slots, (std::vector<UIDescriptionSlot>{{9, std::nullopt, std::nullopt, std::nullopt, "slot"}}));
    EXPECT_EQ(got->state_size, -1);

    // The type id is checked first, so the toolbar's body is not interpreted as slots.
    EXPECT_EQ(parse_u_i_description(testkit::make_toolbar({})).error(),
              FormatError::format("expected UIDescription, found 0xc9dd0172"));
    EXPECT_EQ(parse_u_i_description(make_resource("UIDescription", 0, [](CrsBuilder& b) { b.u8(0).u32(0).i32(-1); }))
                  .error(),
              FormatError::format("negative count -1"));
    // A presence byte, the page and a slot count of 0 make 9 bytes. The state size is required
    // even without slots, so the error points just past them and asks for 4 bytes.
    EXPECT_EQ(parse_u_i_description(make_resource("UIDescription", 0, [](CrsBuilder& b) { b.u8(0).u32(0).i32(0); }))
                  .error(),
              FormatError::truncated(12 + 16 + 12 + 9, 4));
}

// The filled toolbar gives its references, texts, flags and numbers distinct values where it can,
// so that two swapped fields show up in the comparison. The hand-written one then fixes the
// minimum size.
TEST(Toolbar, ReadsBackAndTheSmallestBodyIs30Bytes) {
    Toolbar t;
    t.string_table = "Dialog\\StringTable.rsc:resource";
    t.sheet = "Dialog\\Toolbar.rsc:sheet";
    t.text = "toolbarHouse";
    t.sprite = "iconHouse";
    t.action = 1;
    t.parent = "Game\\Toolbar\\Build.rsc:resource";
    t.entity_template = "Template\\House.rsc:resource";
    t.key_action = 12;
    t.shown = true;
    t.auto_key = true;
    t.camera = 3;
    t.order = -1;
    auto got = parse_toolbar(testkit::make_toolbar(t));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, t);

    // Four presence bytes, two string lengths of 0, four words and two bools;
    // an order of 0xFFFFFFFF sorts before 0.
    const auto smallest = make_resource("Toolbar", 0, [](CrsBuilder& b) {
        // 4 presence bytes, 2 * 4 for the lengths, 4 * 4 for the words and 2 flag bytes add up to
        // 30.
        b.u8(0).u8(0).i32(0).i32(0).u32(0).u8(0).u8(0).u32(0).u8(0).u8(0).u32(0).u32(0xFFFFFFFF);
    });
    // The root block starts at 28, after the 12-byte outer header and the 16-byte resource header,
    // and its size word is 4 bytes in. That size counts the version word as well as the body,
    // hence 4 + 30.
    EXPECT_EQ(core::load_u32le(smallest.data() + 28 + 4), 4u + 30u);
    auto small = parse_toolbar(smallest);
    ASSERT_TRUE(small) << small.error().to_string();
    // The stored word is read as signed, so all bits set becomes -1 and not a huge order.
    EXPECT_EQ(small->order, -1);
    EXPECT_FALSE(small->shown);

    EXPECT_EQ(parse_toolbar(testkit::make_ui_description({})).error(),
              FormatError::format("expected Toolbar, found 0x0f7635fb"));
}

TEST(ToolbarDescription, ReadsBackWithItsLimit) {
    ToolbarDescription d;
    d.sheet = "Dialog\\Icons.rsc:resource";
    d.sprite = "house";
    d.string_table = "Dialog\\StringTable.rsc:resource";
    d.title = "nameHouse";
    d.text_2 = "descHouse";
    d.tooltip = "tipHouse";
    // The empty name in the middle must keep its place in the list rather than be dropped.
    d.names = {"a", "", "c"};
    d.value_1 = 5;
    d.limit = -1;
    auto got = parse_toolbar_description(testkit::make_toolbar_description(d));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, d);
    EXPECT_EQ(parse_toolbar_description(testkit::make_toolbar_description({})), ToolbarDescription{});

    auto negative = parse_toolbar_description(make_resource("ToolbarDescription", 0, [](CrsBuilder& b) {
        // A presence byte and a text, a second presence byte and three more texts, all absent or
        // empty, lead up to the name count. The body ends there, yet the error is the negative
        // count and not truncation, because the count is checked before anything more is read.
        b.u8(0).i32(0).u8(0).i32(0).i32(0).i32(0).i32(-2);
    }));
    EXPECT_EQ(negative.error(), FormatError::format("negative count -2"));
    EXPECT_EQ(parse_toolbar_description(testkit::make_toolbar({})).error(),
              FormatError::format("expected ToolbarDescription, found 0xc9dd0172"));
}

// A status icon is a presence byte, a float and a flag byte, and the block must hold exactly that.
// One byte fewer is truncation; one byte more is reported as unread, at the root block's offset
// 0x1c = 12 + 16.
TEST(StatusIconDescription, BodyOfSixBytes) {
    const std::uint64_t body_at = 12 + 16 + 12;
    struct Case {
        const char* name;
        // Every lambda has a type of its own, so the table stores them as std::function.
        std::function<void(CrsBuilder&)> body;
        // Holds either the value or the error that is expected, which lets a single comparison in
        // the loop serve both outcomes.
        FormatResult<StatusIconDescription> expected;
    };
    const Case cases[] = {
        {"six bytes", [](CrsBuilder& b) { b.u8(0).f32(0.75f).u8(0); },
         StatusIconDescription{std::nullopt, 0.75f, false}},
        {"flag byte 2", [](CrsBuilder& b) { b.u8(0).f32(1.0f).u8(2); }, StatusIconDescription{std::nullopt, 1.0f, true}},
        {"no flag", [](CrsBuilder& b) { b.u8(0).f32(1.0f); }, std::unexpected(FormatError::truncated(body_at + 5, 1))},
        {"seven bytes", [](CrsBuilder& b) { b.u8(0).f32(1.0f).u8(1).u8(0); },
         std::unexpected(FormatError::format("block at 0x1c has 1 unread bytes"))},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(parse_status_icon_description(make_resource("StatusIconDescription", 0, k.body)), k.expected);
    }
    const StatusIconDescription full{"Dialog\\StatusIcons.rsc:resource", 0.05f, true};
    // A present reference makes the body longer than six bytes; the float and flag then follow the
    // reference text.
    EXPECT_EQ(parse_status_icon_description(testkit::make_status_icon_description(full)), full);
    EXPECT_EQ(parse_status_icon_description(testkit::make_toolbar({})).error(),
              FormatError::format("expected StatusIconDescription, found 0xc9dd0172"));
}

}  // namespace
}  // namespace hm::formats
