// The input nodes of a tree and the active parts of controls.
#include "hm/ui/input/input_nodes.hpp"

#include <gtest/gtest.h>

#include "../ui_fixture.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// The expected order is parent before children, and children in list order. Hidden and disabled
// groups vanish with everything below them, while an input-off group drops out alone and its child
// in_off is still collected.
TEST(CollectInputNodes, PreOrderSkippingHiddenAndDisabledSubtrees) {
    UiContext ctx = context();
    const NodeId face = image(ctx, 1, 1);
    ButtonNode b;
    // A face belongs to the button's looks, so it must not show up in the collected nodes.
    b.faces[0] = face;
    const NodeId button = add(ctx, b);
    const NodeId in_hidden = image(ctx, 1, 1);
    const NodeId hidden = add(ctx, GroupNode{}, [&](UiNode& n) {
        n.flags = kHidden;
        n.children = {in_hidden};
    });
    const NodeId in_disabled = image(ctx, 1, 1);
    const NodeId disabled = add(ctx, GroupNode{}, [&](UiNode& n) {
        n.enabled = false;
        n.children = {in_disabled};
    });
    const NodeId in_off = image(ctx, 1, 1);
    const NodeId off = add(ctx, GroupNode{}, [&](UiNode& n) {
        n.flags = kInputOff;
        n.children = {in_off};
    });
    const NodeId mark = image(ctx, 1, 1);
    const NodeId check_button = add(ctx, ButtonNode{});
    // The mark is present but the check starts unticked, so at first only its button is entered.
    const NodeId check = control(ctx, CheckControl{mark, check_button, false});
    const NodeId background = image(ctx, 1, 1);
    const NodeId root = add(ctx, GroupNode{}, [&](UiNode& n) {
        n.children = {button, hidden, disabled, off, check};
        n.background = background;  // not an input child
    });
    std::vector<NodeId> nodes;
    collect_input_nodes(ctx, root, nodes);
    EXPECT_EQ(nodes, (std::vector<NodeId>{root, button, in_off, check, check_button}));
    payload<CheckControl>(ctx, check).ticked = true;
    // Emptied so that back() can only come from the second walk, where the ticked check adds its
    // mark after its button.
    nodes.clear();
    collect_input_nodes(ctx, root, nodes);
    EXPECT_EQ(nodes.back(), mark);
}

// The ids are plain numbers with no nodes behind them, since active_parts is only asked which ids
// it lists and in what order.
TEST(ActiveParts, WhatInputAndPaintingEnter) {
    UiContext ctx = context();
    TabsControl tabs;
    tabs.backdrops = {1, std::nullopt, 2};
    tabs.tabs = {{3, 4}, {5, 6}};
    tabs.selected = 1;
    // Index 2 is one past the two tabs. No content is entered then, but the backdrops and tab
    // buttons remain.
    TabsControl past = tabs;
    past.selected = 2;
    PageControl page{{7, 8}, 1};
    PageControl page_past{{7, 8}, 2};
    // With one column and one row, just the cell at 0, 0 lies inside the table. Parts 10 and 11
    // sit past the last column or row and are left out.
    TableControl table;
    table.column_widths = {0};
    table.row_heights = {0};
    table.cells = {{0, 0, 9}, {1, 0, 10}, {0, 1, 11}};
    ComboControl combo{12, 13, false};
    ComboControl open = combo;
    open.open = true;
    // For tabs the selected content comes first (6), then the backdrops that are set (1, 2), then
    // the tab buttons (3, 5).
    const std::pair<ControlKind, std::vector<NodeId>> cases[] = {
        {tabs, {6, 1, 2, 3, 5}},
        {past, {1, 2, 3, 5}},
        {page, {8}},
        {page_past, {}},
        {table, {9}},
        {combo, {12}},
        {open, {12, 13}},
        {CheckControl{14, 15, false}, {15}},
        {CheckControl{14, 15, true}, {15, 14}},
        {RadioControl{{16, 17}, 0}, {16, 17}},
    };
    for (const auto& [kind, parts] : cases) {
        EXPECT_EQ(active_parts(ctx.nodes[control(ctx, kind)]), parts) << control_kind_name(kind);
    }
}

TEST(IsInteractive, ByKindAndFlag) {
    UiContext ctx = context();
    // A default edit takes no input. Giving it a length of 4 is what makes the other one
    // interactive, just as a document needs a link.
    EditControl read_only;
    EditControl editable;
    editable.max_length = 4;
    DocumentControl linked;
    linked.document.links.push_back({"target", 0, 0, 1, 1});
    const std::pair<NodeKind, bool> cases[] = {
        {GroupNode{}, false},
        {ButtonNode{}, true},
        {ListNode{}, true},
        {ControlNode{SliderControl{}}, true},
        {ControlNode{ScrollControl{}}, true},
        {ControlNode{read_only}, false},
        {ControlNode{editable}, true},
        {ControlNode{DocumentControl{}}, false},
        {ControlNode{linked}, true},
        {ControlNode{ProgressControl{}}, false},
    };
    for (const auto& [kind, interactive] : cases) EXPECT_EQ(is_interactive(ctx.nodes[add(ctx, kind)]), interactive);
    EXPECT_TRUE(is_interactive(ctx.nodes[add(ctx, GroupNode{}, [](UiNode& n) { n.flags = kInteractive; })]));
}

}  // namespace
}  // namespace hm::ui
