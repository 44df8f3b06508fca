// Control measurement and arrangement: sizes of every control kind, the
// relative layout, tables, tabs, sliders, containers, combos, spinners, radios.
#include <gtest/gtest.h>

#include "../ui_fixture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/controls/measure.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// Each kind is measured on its own through measured(), so the sizes pinned here are what a parent
// would have to make room for. Controls built without sprites fall back to fixed sizes, such as 32
// x 12 for a scroll bar.
TEST(MeasureControl, SizesWithoutSprites) {
    UiContext ctx = context();
    ScrollControl vertical;
    vertical.vertical = true;
    ScrollControl sized_scroll;
    // The widths 6 + 8 + 6 = 20 stay under the minimum of 32. The height stays 12 as well,
    // although two of the sprites are 14 and 40 high.
    sized_scroll.sprites = {sprite(6, 12), sprite(8, 14), sprite(6, 12), sprite(3, 40)};
    SliderControl slider;
    // The first two sprites add up to the width, 4 + 100 = 104. The last one, 10 x 14, adds
    // nothing to the width but is the tallest, so it sets the height of 14.
    slider.sprites = {sprite(4, 8), sprite(100, 8), std::nullopt, sprite(10, 14)};
    ProgressControl bare_progress;
    ProgressControl progress;
    // The width of 8 counts two of the three present sprites, each 4 wide, while the 30 high one
    // still decides the height.
    progress.sprites = {sprite(4, 10), std::nullopt, sprite(4, 10), sprite(4, 30)};
    GraphControl graph;
    graph.fixed_width = 60;
    graph.fixed_height = 30;
    const std::pair<ControlKind, Size> cases[] = {
        {ScrollControl{}, {32, 12}}, {vertical, {12, 32}},
        {sized_scroll, {32, 12}},  // sprites 0 to 2 sum to 20, under the 32
        {SliderControl{}, {80, 16}}, {slider, {104, 14}},
        {bare_progress, {0, 12}},    {progress, {8, 30}},  // the tallest of all present sprites
        {EditControl{}, {24, 16}},   {graph, {60, 30}},
        {LayoutControl{}, {0, 0}},   {DocumentControl{}, {1, 0}},  // an empty document at width 1
    };
    for (const auto& [kind, size] : cases)
        EXPECT_EQ(measured(ctx, control(ctx, kind)), size) << control_kind_name(kind);
}

// Measuring fills the column widths and row heights from the visible cells, and arranging then
// places the cells by those stored numbers. The width is 50 + 4 + 30 = 84 and the height 20 + 4 +
// 5 = 29.
TEST(MeasureControl, TablesSumTheirColumnsWithSpacingBetweenUsedOnes) {
    UiContext ctx = context();
    TableControl t;
    t.column_widths = {0, 0, 0};
    t.row_heights = {0, 0};
    t.spacing = 4;
    // A cell gives its column, then its row, then its node. The hidden image leaves column 1 at 0,
    // so that column takes neither width nor spacing. Row 7 lies outside the two rows, so the 1000
    // x 1000 image must not affect any size.
    t.cells = {{0, 0, image(ctx, 50, 10)},
               {2, 0, image(ctx, 30, 20)},
               {1, 1, image(ctx, 99, 99, kHidden)},
               {0, 1, image(ctx, 10, 5)},
               {0, 7, image(ctx, 1000, 1000)}};
    const NodeId table = control(ctx, t);
    EXPECT_EQ(measured(ctx, table), (Size{84, 29}));
    // The measured widths are in the control stored in the context, which is why they are read
    // back through payload and not from t. The cells of t still serve below, because they hold
    // node ids.
    EXPECT_EQ(payload<TableControl>(ctx, table).column_widths, (std::vector<std::int32_t>{50, 0, 30}));
    EXPECT_EQ(payload<TableControl>(ctx, table).row_heights, (std::vector<std::int32_t>{20, 5}));
    relayout_subtree(ctx, table, {0, 0, 500, 500});
    EXPECT_EQ(ctx.nodes[t.cells[1].node].rect.left, 54);  // the third column starts after one spacing
    // The second row starts at 20 + 4 = 24. The image keeps its own 10 x 5 and does not grow to
    // the 50 wide column.
    EXPECT_EQ(ctx.nodes[t.cells[3].node].rect, (Rect{0, 24, 10, 29}));

    // A table without columns takes its cells nowhere, and stops nothing.
    TableControl empty;
    empty.cells = {{0, 0, image(ctx, 50, 10)}, {0, 7, image(ctx, 5, 5)}};
    // Eight rows make row 7 a valid one, so the missing columns alone keep both cells out of the
    // table.
    empty.row_heights.assign(8, 0);
    const NodeId no_columns = control(ctx, empty);
    EXPECT_EQ(measured(ctx, no_columns), (Size{0, 0}));
    relayout_subtree(ctx, no_columns, {0, 0, 500, 500});
    EXPECT_EQ(ctx.nodes[empty.cells[0].node].rect, Rect{});
}

// An entry that is not positive takes no spacing but still counts in the sum: {-5, 10, 10} gives
// -5 + 10 + 4 + 10 = 19. A single entry has no neighbour and so no spacing, and an empty list
// gives 0.
TEST(MeasureControl, SumWithSpacing) {
    const std::vector<std::int32_t> a{50, 0, 30}, b{7}, c{}, d{-5, 10, 10};
    EXPECT_EQ(sum_with_spacing(a, 4), 84);
    EXPECT_EQ(sum_with_spacing(b, 4), 7);
    EXPECT_EQ(sum_with_spacing(c, 4), 0);
    EXPECT_EQ(sum_with_spacing(d, 4), 19);
}

// Item A has no anchor and B hangs on it horizontally. When an item ends up left of 0 the whole
// set is shifted: B left of A spans -20 to 0, so both move right by 20 and A starts at 20. An
// anchor or a mode that cannot be used leaves B at 0, as if it had none.
TEST(ResolveLayoutItems, AnchorsModesAndNormalisation) {
    struct Case {
        const char* what;
        std::string b_anchor;
        std::uint32_t b_mode;
        Rect a, b;
    };
    const Case cases[] = {
        {"right of A", "A", 2, {0, 0, 40, 10}, {40, 0, 60, 10}},
        {"left of A, then moved to 0", "A", 3, {20, 0, 60, 10}, {0, 0, 20, 10}},
        {"centred on A", "A", 5, {0, 0, 40, 10}, {10, 0, 30, 10}},
        {"a missing anchor", "Z", 2, {0, 0, 40, 10}, {0, 0, 20, 10}},
        {"anchored to itself", "B", 2, {0, 0, 40, 10}, {0, 0, 20, 10}},
        {"an unknown mode", "A", 9, {0, 0, 40, 10}, {0, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        UiContext ctx = context();
        const std::vector<LayoutItem> items{{"A", "", "", 1, 1, 0, 0, image(ctx, 40, 10)},
                                            {"B", c.b_anchor, "", c.b_mode, 1, 0, 0, image(ctx, 20, 10)}};
        // The layout stamp decides whether a node is measured again, and relayout_subtree is not
        // there to start a new pass, so the test does it before resolving the items directly.
        next_layout_generation(ctx);
        const auto rects = resolve_layout_items(ctx, items);
        EXPECT_EQ(rects[0], c.a) << c.what;
        EXPECT_EQ(rects[1], c.b) << c.what;
    }
}

// The resolver has to end on a cycle, and on a chain so long that one nested call for each anchor
// would go 20000 deep.
TEST(ResolveLayoutItems, CyclesAndLongChainsEnd) {
    UiContext ctx = context();
    std::vector<LayoutItem> items;
    // Each item is right of the next one and below the one before: a chain
    // through every item, closed into a cycle.
    const std::size_t n = 20000;
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0, where the
        // previous item is 19999.
        items.push_back({std::to_string(i), std::to_string((i + 1) % n), std::to_string((i + n - 1) % n), 2, 2, 1, 0,
                         image(ctx, 2, 3)});
    }
    next_layout_generation(ctx);
    const auto rects = resolve_layout_items(ctx, items);
    ASSERT_EQ(rects.size(), n);
    // Only the normalised left edge is pinned, since the place where the cycle gets cut is not
    // part of what this test asks for.
    std::int32_t min_left = rects[0].left;
    for (const Rect& r : rects) min_left = std::min(min_left, r.left);
    EXPECT_EQ(min_left, 0);
}

// Tabs take a strip of buttons above one page area. The strip is 20 + 2 * 2 = 24 high and 2 * (40
// + 2) = 84 wide. With a margin on both sides the control is 88 wide, and 24 + 50 + 2 * 2 = 78
// high, where 50 is the tallest page.
TEST(MeasureControl, TabsAndSpinners) {
    UiContext ctx = context();
    TabsControl tabs;
    tabs.margin = 2;
    tabs.tabs = {{image(ctx, 40, 20), image(ctx, 30, 50)}, {image(ctx, 40, 20), image(ctx, 60, 10)}};
    const NodeId tabs_id = control(ctx, tabs);
    EXPECT_EQ(measured(ctx, tabs_id), (Size{88, 78}));
    EXPECT_EQ(payload<TabsControl>(ctx, tabs_id).strip_height, 24);
    relayout_subtree(ctx, tabs_id, {0, 0, 300, 200});
    EXPECT_EQ(ctx.nodes[tabs.tabs[0].first].rect, (Rect{2, 2, 42, 22}));
    EXPECT_EQ(ctx.nodes[tabs.tabs[1].first].rect, (Rect{44, 2, 84, 22}));
    // The page area starts one margin below the strip, at 24 + 2 = 26, and the image keeps its own
    // width of 30 inside it.
    EXPECT_EQ(ctx.nodes[tabs.tabs[0].second].rect, (Rect{2, 26, 32, 76}));  // the page in (2, 26, 86, 76)
    EXPECT_EQ(ctx.nodes[tabs.tabs[1].second].rect, Rect{});                 // not selected: not arranged

    SpinnerControl spinner;
    spinner.edit = image(ctx, 50, 20);
    // The stretch flags let the buttons fill the halves of the spinner. Without them both would
    // stay 10 high when the spinner grows.
    spinner.up = image(ctx, 16, 10, kStretchWidth | kStretchHeight);
    spinner.down = image(ctx, 16, 10, kStretchWidth | kStretchHeight);
    const NodeId spinner_id = control(ctx, spinner);
    // The width is the edit plus the buttons, 50 + 16 = 66. The height of 20 is reached both by
    // the edit and by the two buttons stacked, 10 + 10.
    EXPECT_EQ(measured(ctx, spinner_id), (Size{66, 20}));
    // An odd height shows who gets the spare pixel: the upper button takes 31 / 2 = 15 and the
    // lower one the remaining 16.
    ctx.nodes[spinner_id].min_height = 31;
    relayout_subtree(ctx, spinner_id, {0, 0, 100, 100});
    EXPECT_EQ(ctx.nodes[*spinner.up].rect, (Rect{50, 0, 66, 15}));
    EXPECT_EQ(ctx.nodes[*spinner.down].rect, (Rect{50, 15, 66, 31}));
}

TEST(ArrangeControl, TheSliderLabelGoesBesideTheThumb) {
    struct Case {
        float value;
        std::int32_t label_left;
    };
    // The slider is 200 wide. Less the margins of 4 and the thumb of 10, 182 remain for travel. At
    // 50 the thumb spans 95 to 105 and the label starts 4 further on, at 109. The value -20 counts
    // as 0, which puts the thumb at 4 to 14 and the label at 18. At 100 the thumb starts at 186
    // and the right side has no room for 30, so the label ends there, at 156 + 30.
    for (const Case& c : {Case{50, 109}, Case{100, 156}, Case{-20, 18}}) {
        UiContext ctx = context();
        SliderControl s;
        s.value_label = image(ctx, 30, 10);
        s.sprites = {std::nullopt, std::nullopt, std::nullopt, sprite(10, 14)};
        s.minimum = 0;
        s.maximum = 100;
        s.value = c.value;
        s.margin = 4;
        s.label_offset = 3;
        const NodeId id = add(ctx, ControlNode{s}, [](UiNode& n) { n.min_width = 200; });
        relayout_subtree(ctx, id, {0, 0, 1280, 720});
        EXPECT_EQ(ctx.nodes[*s.value_label].rect, (Rect{c.label_left, 3, c.label_left + 30, 13})) << c.value;
    }
}

// The test sets no stretch flag, yet each bar fills the offered 200 x 100 along its own axis.
// Across it, the bar keeps its measured thickness of 12.
TEST(ArrangeControl, ScrollBarsStretchAlongTheirAxis) {
    UiContext ctx = context();
    ScrollControl vertical;
    vertical.vertical = true;
    const NodeId h = control(ctx, ScrollControl{});
    const NodeId v = control(ctx, vertical);
    relayout_subtree(ctx, h, {10, 10, 210, 110});
    relayout_subtree(ctx, v, {10, 10, 210, 110});
    EXPECT_EQ(ctx.nodes[h].rect, (Rect{10, 10, 210, 22}));
    EXPECT_EQ(ctx.nodes[v].rect, (Rect{10, 10, 22, 110}));
}

// The two bars depend on each other. The content is 150 high in a box of 100, so a vertical bar is
// needed. Its 10 pixels leave only 90 for content 100 wide, so a horizontal bar follows and the
// viewport becomes 90 x 90.
TEST(ArrangeControl, ContainerViewportScrollAndBars) {
    UiContext ctx = context();
    ScrollControl bar;
    bar.sprites = {sprite(10, 10)};
    ScrollControl vbar = bar;
    vbar.vertical = true;
    ContainerControl box;
    box.content = image(ctx, 100, 150);
    box.horizontal_bar = control(ctx, bar);
    box.vertical_bar = control(ctx, vbar);
    box.fixed_width = 100;
    box.fixed_height = 100;
    // An offset far past the end is pulled back to the content height less the viewport height,
    // 150 - 90 = 60.
    box.scroll_y = 500;
    const NodeId id = control(ctx, box);
    relayout_subtree(ctx, id, {0, 0, 1280, 720});
    const auto& c = payload<ContainerControl>(ctx, id);
    EXPECT_EQ(c.viewport, (Rect{0, 0, 90, 90}));
    EXPECT_EQ(c.scroll_y, 60);
    EXPECT_EQ(c.scroll_x, 0);
    const auto& v = payload<ScrollControl>(ctx, *box.vertical_bar);
    EXPECT_EQ(v.position, 1.0f);
    // The share in view is 90 / 150 = 0.6, taken from the viewport that the horizontal bar has
    // already shortened. The position is 60 of 60, the end of the range.
    EXPECT_EQ(v.visible_fraction, 0.6f);
    // Each bar stops at the viewport's edge, which leaves the 10 x 10 corner between them empty.
    EXPECT_EQ(ctx.nodes[*box.vertical_bar].rect, (Rect{90, 0, 100, 90}));
    EXPECT_EQ(ctx.nodes[*box.horizontal_bar].rect, (Rect{0, 90, 90, 100}));
    EXPECT_EQ(ctx.nodes[*box.content].rect, (Rect{0, -60, 100, 90}));

    // Content that fits: offsets clamped to 0, bars put away.
    ctx.nodes[*box.content].kind = ImageNode{std::nullopt, 50, 50};
    // A leftover horizontal offset must also be cleared, and the vertical one is still 60 from the
    // pass above.
    payload<ContainerControl>(ctx, id).scroll_x = 30;
    relayout_subtree(ctx, id, {0, 0, 1280, 720});
    EXPECT_EQ(payload<ContainerControl>(ctx, id).scroll_x, 0);
    EXPECT_EQ(payload<ContainerControl>(ctx, id).scroll_y, 0);
    // Offered (0, 0, 0, 0), a bar is pushed back to end at the origin.
    EXPECT_EQ(ctx.nodes[*box.horizontal_bar].rect, (Rect{-32, -10, 0, 0}));
    EXPECT_EQ(ctx.nodes[*box.vertical_bar].rect, (Rect{-10, -32, 0, 0}));
    EXPECT_EQ(payload<ContainerControl>(ctx, id).viewport, (Rect{0, 0, 100, 100}));
}

// A list opens below its button if it ends on the 720 high screen, and otherwise ends at the
// button's top. With three rows of 20 and a button ending at 715, the list would reach 775, so it
// goes up to 695 - 60 = 635.
TEST(ArrangeControl, ComboListsDropDownOrOpenUpward) {
    struct Case {
        std::int32_t top;
        std::size_t items;
        Rect list;
    };
    const Case cases[] = {
        {100, 3, {0, 120, 80, 180}},                                // below
        {695, 3, {0, 635, 80, 695}},                                // 5 above the screen's bottom: upward
        {30, 30, {0, 50, 80, 250}},                                 // at most ten rows
        {650, 30, {0, 450, 80, 650}}, {695, 0, {0, 675, 80, 695}},  // no items: one row high
    };
    for (const Case& c : cases) {
        UiContext ctx = context();
        ListNode list;
        list.row_height = 20;
        list.items.assign(c.items, "item");
        ComboControl combo{image(ctx, 80, 20), add(ctx, list), false};
        const NodeId id = control(ctx, combo);
        relayout_subtree(ctx, id, {0, c.top, 80, c.top + 20});
        EXPECT_EQ(ctx.nodes[combo.button].rect, (Rect{0, c.top, 80, c.top + 20}));
        EXPECT_EQ(ctx.nodes[combo.list].rect, c.list) << c.top << " " << c.items;
    }
}

// Five rows need 100. Below the button they would end at 150, past the screen of 100, and above it
// they would start at 30 - 100 = -70. The list keeps its full height from 0 instead and so covers
// the button.
TEST(ArrangeControl, NearTheTopAnUpwardListStartsAt0) {
    UiContext ctx = context();
    ctx.screen_height = 100;
    ListNode list;
    list.row_height = 20;
    list.items.assign(5, "item");
    ComboControl combo{image(ctx, 80, 20), add(ctx, list), false};
    const NodeId id = control(ctx, combo);
    relayout_subtree(ctx, id, {0, 30, 80, 50});
    EXPECT_EQ(ctx.nodes[combo.list].rect, (Rect{0, 0, 80, 100}));
}

TEST(ArrangeControl, RadiosTickTheirSelectedOptionAndTabsSetButtonStates) {
    UiContext ctx = context();
    RadioControl radio;
    // Option 0 starts out ticked, so the arrangement has to clear the old tick as well as set the
    // one for option 1.
    for (int i = 0; i < 3; ++i)
        radio.options.push_back(control(ctx, CheckControl{std::nullopt, image(ctx, 5, 5), i == 0}));
    radio.selected = 1;
    const NodeId radio_id = control(ctx, radio);
    relayout_subtree(ctx, radio_id, {0, 0, 100, 100});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(payload<CheckControl>(ctx, radio.options[i]).ticked, i == 1) << i;

    TabsControl tabs;
    for (int i = 0; i < 3; ++i) tabs.tabs.emplace_back(add(ctx, ButtonNode{}), image(ctx, 5, 5));
    tabs.selected = 2;
    const NodeId tabs_id = control(ctx, tabs);
    // The hovered button is another one than the selected tab, so all three states appear at once:
    // pressed for the selected tab, hovered under the pointer, normal for the rest.
    ctx.hovered = tabs.tabs[0].first;
    relayout_subtree(ctx, tabs_id, {0, 0, 100, 100});
    std::vector<int> states;
    for (const auto& [button, page] : tabs.tabs) states.push_back(node_as<ButtonNode>(ctx.nodes[button])->state);
    EXPECT_EQ(states, (std::vector<int>{kStateHovered, kStateNormal, kStatePressed}));
}

TEST(ArrangeControl, ClipsPagesChecksAndProgress) {
    UiContext ctx = context();
    ClipControl clip;
    clip.content = image(ctx, 300, 40);
    clip.fixed_width = 100;
    clip.fixed_height = 20;
    // The scroll offset moves the content to the left, and the content keeps its full 300 x 40, so
    // it spans -15 to 285 and reaches past the 100 x 20 clip.
    clip.scroll_x = 15;
    const NodeId clip_id = control(ctx, clip);
    EXPECT_EQ(measured(ctx, clip_id), (Size{100, 20}));
    relayout_subtree(ctx, clip_id, {0, 0, 1280, 720});
    EXPECT_EQ(ctx.nodes[*clip.content].rect, (Rect{-15, 0, 285, 40}));

    PageControl page;
    page.pages = {image(ctx, 5, 5), image(ctx, 7, 7)};
    page.current = 1;
    const NodeId page_id = control(ctx, page);
    relayout_subtree(ctx, page_id, {10, 10, 100, 100});
    // Only the current page is arranged. The other one still has the empty rectangle it was
    // created with.
    EXPECT_EQ(ctx.nodes[page.pages[0]].rect, Rect{});
    EXPECT_EQ(ctx.nodes[page.pages[1]].rect, (Rect{10, 10, 17, 17}));
}

}  // namespace
}  // namespace hm::ui
