// The create bar's updates: size, costs, status, icon tint and the eased,
// clamped position, on a bar of plain nodes (no string table: a key is its
// own text).
#include <gtest/gtest.h>

#include <limits>

#include "hm/app/tools/create_bar/create_bar.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::create_bar_tests {
namespace {

// std::get throws if the node is no TextNode, so a wrong id fails the test instead of reading
// another kind of node.
std::string text_of(const ui::UiContext& ui, ui::NodeId id) {
    return std::get<ui::TextNode>(ui.nodes[id].kind).text.text;
}

// Holds a bar with known texts and amounts, built by hand instead of from a dialog, so that each
// test can change one input of update_create_bar and read the nodes back.
struct Bar {
    ui::UiContext ui = ui::new_ui_context(nullptr);
    CreateBar bar;

    // A bar of 100 × 40 pixels; each part may be left out.
    explicit Bar(bool status = true, bool icon = true, bool size = true) {
        bar.root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
        // The rectangle supplies the bar's size, from which half a width of 50 and half a height
        // of 20 are taken when it is placed.
        ui.nodes[bar.root].rect = ui::Rect{0, 0, 100, 40};
        auto text = [&](std::string t) {
            const ui::NodeId id = ui::push_node(ui, ui::make_node(ui::TextNode{}));
            ui::set_node_text(ui, id, std::move(t));
            return id;
        };
        if (status) bar.text_status = text("");
        if (icon) bar.image_icon = ui::push_node(ui, ui::make_node(ui::ImageNode{}));
        // The template is kept beside the node because filling the node overwrites its "@0"; the
        // next size is filled from the kept copy.
        if (size) bar.text_size = std::pair{text("Size @0"), std::string("Size @0")};
        // A row is its template, its node and the amount for one building. The amount is
        // multiplied by the count on each refresh.
        bar.cost_rows = {{"@0 wood", text("5 wood"), 5}, {"@0 stone", text("2 stone"), 2}};
        bar.name_key = "Hut";
        // The status number is the index into these keys: 0 has an empty message, 1 a refusal with
        // a place for the name.
        bar.status_keys = {"", "@0 cannot stand here"};
    }
    const ui::UiNode& root() const { return ui.nodes[bar.root]; }
};

TEST(CreateBar, SizeTextFillsItsTemplateAndAnEmptyOneClearsIt) {
    Bar b;
    // After the context come the new size, whether to refresh the costs, the count, the status,
    // the rectangle to place the bar by, and whether to centre it vertically on that rectangle
    // instead of on its top edge.
    update_create_bar(b.bar, b.ui, "3x2", false, 1, 0, std::nullopt, false);
    EXPECT_EQ(text_of(b.ui, b.bar.text_size->first), "Size 3x2");
    // No new size keeps the last; an empty one clears the line.
    update_create_bar(b.bar, b.ui, std::nullopt, false, 1, 0, std::nullopt, false);
    EXPECT_EQ(text_of(b.ui, b.bar.text_size->first), "Size 3x2");
    update_create_bar(b.bar, b.ui, "", false, 1, 0, std::nullopt, false);
    EXPECT_EQ(text_of(b.ui, b.bar.text_size->first), "");
}

TEST(CreateBar, CostRowsFollowTheCountAndBack) {
    Bar b;
    struct Step {
        bool update;
        std::int32_t count;
        const char* wood;
        const char* stone;
    };
    // The steps share one bar, so their order matters. A refresh at count 3 would read "15 wood",
    // so the unchanged 60 shows that the flag was obeyed. The last step returns to 5, which shows
    // that costs come from the stored amount and not from the text on show.
    const Step steps[] = {
        {true, 12, "60 wood", "24 stone"},
        {false, 3, "60 wood", "24 stone"},  // costs not asked for
        {true, 1, "5 wood", "2 stone"},
    };
    for (const Step& s : steps) {
        update_create_bar(b.bar, b.ui, std::nullopt, s.update, s.count, 0, std::nullopt, false);
        EXPECT_EQ(text_of(b.ui, b.bar.cost_rows[0].node), s.wood) << s.count;
        EXPECT_EQ(text_of(b.ui, b.bar.cost_rows[1].node), s.stone) << s.count;
    }
}

TEST(CreateBar, CostTextsSaturateInsteadOfOverflowing) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t count, amount;
        const char* want;
    };
    // 65536 · 65536 is 2^32, which would wrap to 0 in 32 bits; the text shows the largest 32-bit
    // value instead. The sign of the true product picks the limit: kMax · −2 goes to the smallest
    // value, kMin · kMin to the largest.
    const Case cases[] = {{12, 5, "60"},
                          {65536, 65536, "2147483647"},
                          {kMax, 2, "2147483647"},
                          {kMax, -2, "-2147483648"},
                          {kMin, kMin, "2147483647"},
                          {-3, 7, "-21"}};
    for (const Case& c : cases) EXPECT_EQ(create_bar_cost_text(c.count, c.amount), c.want) << c.count << " " << c.amount;
}

TEST(CreateBar, StatusMessageNameAndIconTint) {
    struct Case {
        std::uint64_t status;
        std::string name;
        const char* message;
        bool hidden;
        std::uint32_t tint;
    };
    // Message and tint are decided separately. An empty message hides the line, while any status
    // but 0 tints the icon as refused, so status 7 has no text and still the refused tint. The
    // name is put in once and not searched again, which keeps the "@0" of "@0 Mill".
    const Case cases[] = {
        {0, "Hut", "", true, kCreateBarIconGood},                      // status 0 with an empty message
        {1, "Hut", "Hut cannot stand here", false, kCreateBarIconRefused},
        {1, "@0 Mill", "@0 Mill cannot stand here", false, kCreateBarIconRefused},  // a name with "@0" stays
        {7, "Hut", "", true, kCreateBarIconRefused},                   // past the status keys
    };
    for (const Case& c : cases) {
        Bar b;
        // The name must be set before the update, which fills it into the message.
        b.bar.name_key = c.name;
        update_create_bar(b.bar, b.ui, std::nullopt, false, 1, c.status, std::nullopt, false);
        EXPECT_EQ(text_of(b.ui, *b.bar.text_status), c.message) << c.status;
        EXPECT_EQ((b.ui.nodes[*b.bar.text_status].flags & ui::kHidden) != 0, c.hidden) << c.status;
        EXPECT_EQ(b.ui.nodes[*b.bar.image_icon].colour, c.tint) << c.status;
    }
    // A message holding "@0" twice names the template twice, once each.
    Bar twice;
    twice.bar.status_keys = {"@0 and @0"};
    update_create_bar(twice.bar, twice.ui, std::nullopt, false, 1, 0, std::nullopt, false);
    EXPECT_EQ(text_of(twice.ui, *twice.bar.text_status), "Hut and Hut");
}

TEST(CreateBar, ABarWithoutItsPartsSkipsThem) {
    Bar b(false, false, false);
    // Counted before the update, so that a node created for a missing part would show up as a
    // difference.
    const std::size_t live = b.ui.nodes.live_count();
    update_create_bar(b.bar, b.ui, "3x2", true, 4, 1, ScreenRect{300, 200, 340, 260}, false);
    EXPECT_EQ(b.ui.nodes.live_count(), live);
    // The cost rows are there even in this bar, and 4 · 5 gives 20: a missing part does not stop
    // the work on the rest.
    EXPECT_EQ(text_of(b.ui, b.bar.cost_rows[0].node), "20 wood");
    EXPECT_EQ(b.root().margin_left, 270);
}

TEST(CreateBar, PositionEasesAQuarterOfTheWayEachUpdate) {
    Bar b;
    // The bar's centre on the rectangle's top edge: (320 - 50, 200 - 20).
    update_create_bar(b.bar, b.ui, std::nullopt, false, 1, 0, ScreenRect{300, 200, 340, 260}, false);
    // A bar without an earlier position jumps straight to its place; easing starts with the second
    // rectangle.
    EXPECT_EQ(b.root().margin_left, 270);
    EXPECT_EQ(b.root().margin_top, 180);
    EXPECT_EQ(b.root().flags & ui::kHidden, 0u);
    // A new target 400 pixels to the right and 160 down, centred vertically
    // on a rectangle from 300 to 420: 25 %, 43.75 %, 57.8125 % of the way.
    const ScreenRect moved{700, 300, 740, 420};
    // Each update covers a quarter of what is left: 400 to go gives 370, then 300 gives 445, then
    // 225 gives 501.25, shown as 501. Down the screen the target is 360 − 20 = 340, so 180 becomes
    // 220, 250 and 272.5, shown as 272.
    const std::int32_t xs[] = {370, 445, 501};
    const std::int32_t ys[] = {220, 250, 272};
    for (int i = 0; i < 3; ++i) {
        update_create_bar(b.bar, b.ui, std::nullopt, false, 1, 0, moved, true);
        EXPECT_EQ(b.root().margin_left, xs[i]) << i;
        EXPECT_EQ(b.root().margin_top, ys[i]) << i;
    }
    // The position keeps its fraction while the margins are whole pixels. Easing from the margins
    // instead would add up the rounding.
    EXPECT_FLOAT_EQ(b.bar.position[0], 270.0f + 400.0f * 0.578125f);
    // No rectangle hides the bar and keeps its place.
    update_create_bar(b.bar, b.ui, std::nullopt, false, 1, 0, std::nullopt, true);
    EXPECT_NE(b.root().flags & ui::kHidden, 0u);
    EXPECT_EQ(b.root().margin_left, xs[2]);
}

TEST(CreateBar, APositionPastTheLeftOrTopEdgeStaysAtZero) {
    // Past the left, past the top, and past both. The first has its centre at x = −190, which
    // would put the margin at −240; it is clamped to 0 while the top stays at 110 − 20 = 90.
    const ScreenRect cases[] = {{-200, 100, -180, 120}, {100, -300, 120, -280}, {-5000, -5000, -4990, -4990}};
    for (const ScreenRect& r : cases) {
        Bar b;
        update_create_bar(b.bar, b.ui, std::nullopt, false, 1, 0, r, true);
        EXPECT_GE(b.root().margin_left, 0);
        EXPECT_GE(b.root().margin_top, 0);
        EXPECT_TRUE(b.root().margin_left == 0 || b.root().margin_top == 0) << r[0] << " " << r[1];
    }
}

TEST(CreateBar, DragSummaryByDisplayKind) {
    struct Case {
        std::uint8_t display;
        const char* size;
        const char* wood;
    };
    // Kind 0 shows both sides of the drag, kind 1 the first side alone, kind 2 no size and the
    // cost of one piece. The other two charge for all 12 pieces: 12 · 5 = 60.
    const Case cases[] = {{0, "Size 4x3", "60 wood"}, {1, "Size 4", "60 wood"}, {2, "", "5 wood"}};
    for (const Case& c : cases) {
        Bar b;
        sim::DragStatus summary{1, 4, 3, 12, c.display};
        // Centred vertically on the rectangle.
        show_drag_summary(b.bar, b.ui, summary, ScreenRect{300, 200, 340, 260});
        EXPECT_EQ(text_of(b.ui, b.bar.text_size->first), c.size) << int(c.display);
        EXPECT_EQ(text_of(b.ui, b.bar.cost_rows[0].node), c.wood) << int(c.display);
        EXPECT_EQ(text_of(b.ui, *b.bar.text_status), "Hut cannot stand here");
        // The rectangle's middle is at 230, less half the bar's height of 20.
        EXPECT_EQ(b.root().margin_top, 210);
    }
}

}  // namespace
}  // namespace hm::app::create_bar_tests
