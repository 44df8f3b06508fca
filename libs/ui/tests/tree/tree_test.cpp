// The node arena and the tree operations: walk order, texts and their
// forwarding, list items and combo selection, and released storage.
#include "hm/ui/tree/tree.hpp"

#include <gtest/gtest.h>

#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::ui {
namespace {

// These tests build small node trees by hand, call the tree functions on them and check what is
// returned or changed. A parent stores the ids that pushing its children returned, so every tree
// is built from the leaves up, mostly through named. node_text_of then reads a text from the node
// that finally holds it, which lets a test call a function on an outer node and check an inner
// one. Tests of the arena alone, and of the parts of a control, need no context.
UiContext standard_context() {
    testkit::UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    formats::Font tall = testkit::test_font();
    tall.line_height = 20;
    b.font("Font\\Tall.rsc:resource", tall);
    return new_ui_context(b.index());
}

// The children are ids, so they must have been pushed before this call. Names need not be unique
// and may be empty, but a lookup by name then depends on the walk order.
NodeId named(UiContext& ctx, std::string name, NodeKind kind = GroupNode{}, std::vector<NodeId> children = {}) {
    UiNode node = make_node(std::move(kind));
    node.name = std::move(name);
    node.children = std::move(children);
    return push_node(ctx, std::move(node));
}

NodeId text_node(UiContext& ctx, std::string name) { return named(ctx, std::move(name), TextNode{}); }

std::string node_text_of(const UiContext& ctx, NodeId id) {
    const UiNode& n = ctx.nodes[id];
    if (const auto* t = node_as<TextNode>(n)) return t->text.text;
    if (const auto* l = node_as<LabelNode>(n)) return l->text.text;
    if (const auto* e = control_as<EditControl>(n)) return e->text.text;
    if (const auto* d = control_as<DocumentControl>(n)) return d->document.text;
    return "<none>";
}

TEST(NodeChildren, ExplicitChildrenThenBackgroundThenParts) {
    UiContext ctx = standard_context();
    // Two nodes are named "dup", this one below a and another as a button face, so the walk order
    // decides which one a search finds.
    const NodeId a1 = named(ctx, "dup");
    const NodeId a = named(ctx, "a", GroupNode{}, {a1});
    const NodeId face = named(ctx, "dup");
    const NodeId label = text_node(ctx, "label");
    ButtonNode button_kind;
    // Just one face slot is filled. The button's expected list is {face, label}, so empty slots
    // must leave no gap or placeholder.
    button_kind.faces[2] = face;
    button_kind.label = label;
    const NodeId button = named(ctx, "button", button_kind);
    const NodeId mark = named(ctx, "mark");
    const NodeId background = named(ctx, "background");
    UiNode check = make_node(ControlNode{CheckControl{mark, button, false}});
    check.name = "check";
    check.children = {a};
    check.background = background;
    const NodeId root = push_node(ctx, std::move(check));

    // Only direct children are listed: a1, face and label are missing because they sit one level
    // deeper. The button comes before the mark although CheckControl is given the mark first.
    EXPECT_EQ(node_children(ctx, root), (std::vector<NodeId>{a, background, button, mark}));
    EXPECT_EQ(node_children(ctx, button), (std::vector<NodeId>{face, label}));
    EXPECT_EQ(find_node_by_name(ctx, root, "check"), root);
    EXPECT_EQ(find_node_by_name(ctx, root, "dup"), a1);  // a1 comes first in pre-order
    // A search sees only what lies below its start, so from the button the face is found and a1 is
    // not.
    EXPECT_EQ(find_node_by_name(ctx, button, "dup"), face);
    EXPECT_EQ(find_node_by_name(ctx, root, "Mark"), std::nullopt);  // case matters
    ctx.nodes[mark].flags |= kHidden;
    EXPECT_EQ(find_node_by_name(ctx, root, "mark"), mark);  // hidden nodes are searched
    // A node counts as its own descendant.
    EXPECT_TRUE(is_descendant_of(ctx, root, root));
    // The label is no explicit child of anything. It is reached through the check's button part
    // and then the button's label, so the test must follow parts at each level.
    EXPECT_TRUE(is_descendant_of(ctx, root, label));
    EXPECT_FALSE(is_descendant_of(ctx, button, mark));
}

// The ids here are plain numbers that no arena knows. That works because control_parts gets only
// the control and no context to look them up in.
TEST(ControlParts, EveryKindInItsOrder) {
    TabsControl tabs;
    // The empty first backdrop is skipped, so the expected list starts with 1 and 2 and goes on
    // with the tab pairs flattened to 3, 4, 5, 6.
    tabs.backdrops = {std::nullopt, 1, 2};
    tabs.tabs = {{3, 4}, {5, 6}};
    ContainerControl box;
    box.content = 7;
    box.vertical_bar = 8;
    TableControl table;
    // The third value of each cell is the node id; the other two must not show up among the parts.
    table.cells = {{0, 0, 9}, {1, 0, 10}};
    const std::pair<ControlKind, std::vector<NodeId>> cases[] = {
        {[] {
             SliderControl s;
             s.value_label = 1;
             return s;
         }(),
         {1}},
        {ScrollControl{}, {}},
        {tabs, {1, 2, 3, 4, 5, 6}},
        {box, {7, 8}},
        {table, {9, 10}},
        {ComboControl{3, 4, false}, {3, 4}},
        {SpinnerControl{std::nullopt, 5, 6, 0, 1}, {5, 6}},
        {PageControl{{1, 2, 3}, 5}, {1, 2, 3}},
        {DocumentControl{}, {}},
    };
    // The kind name is printed on failure, as the ids alone would not tell which case broke.
    for (const auto& [control, parts] : cases) EXPECT_EQ(control_parts(control), parts) << control_kind_name(control);
}

// Texts are set on outer nodes and read from inner ones. A button passes its text to its label; a
// check or combo passes it to its button's label, two steps down. The label may be a TextNode or a
// LabelNode.
TEST(SetNodeText, ForwardsToWhatShowsTheText) {
    UiContext ctx = standard_context();
    const NodeId label = text_node(ctx, "label");
    ButtonNode with_label;
    with_label.label = label;
    const NodeId button = named(ctx, "button", with_label);
    const NodeId check_label = named(ctx, "checkLabel", LabelNode{});
    ButtonNode check_button;
    check_button.label = check_label;
    const NodeId check =
        named(ctx, "check", ControlNode{CheckControl{std::nullopt, named(ctx, "", check_button), false}});
    const NodeId combo_label = text_node(ctx, "comboLabel");
    ButtonNode combo_button;
    combo_button.label = combo_label;
    const NodeId list = new_list_node(ctx, testkit::kTestFontKey);
    const NodeId combo = named(ctx, "combo", ControlNode{ComboControl{named(ctx, "", combo_button), list, false}});
    // With the default fields the text is still set, but the caret stays at 0. The edit below
    // differs only in its max_length and gets its caret moved to the end.
    EditControl read_only;
    const NodeId number = named(ctx, "number", ControlNode{read_only});
    EditControl editable;
    editable.max_length = EditControl::kUnlimited;
    const NodeId edit = named(ctx, "edit", ControlNode{editable});
    const NodeId doc = named(ctx, "doc", ControlNode{DocumentControl{}});

    // The capture covers both halves of the test. The empty log after the first six calls shows
    // that forwarding gives no warning, so the later text comes from the three failing calls
    // alone.
    testkit::LogCapture log(kTreeLogTarget);
    set_node_text(ctx, button, "a");
    set_node_text(ctx, check, "b");
    set_node_text(ctx, combo, "c");
    set_node_text(ctx, number, "12");
    // Six bytes for five characters, so the caret check can tell the two counts apart. The hex
    // escape ends before the "l", which is no hex digit.
    set_node_text(ctx, edit, "h\xc3\xa9llo");
    set_node_text(ctx, doc, "^b doc");
    EXPECT_EQ(node_text_of(ctx, label), "a");
    EXPECT_EQ(node_text_of(ctx, check_label), "b");
    EXPECT_EQ(node_text_of(ctx, combo_label), "c");
    EXPECT_EQ(node_text_of(ctx, number), "12");
    EXPECT_EQ(control_as<EditControl>(ctx.nodes[number])->caret, 0u);
    EXPECT_EQ(node_text_of(ctx, edit), "h\xc3\xa9llo");
    EXPECT_EQ(control_as<EditControl>(ctx.nodes[edit])->caret, 5u);  // characters, not bytes
    EXPECT_EQ(node_text_of(ctx, doc), "^b doc");
    EXPECT_EQ(log.text(), "");

    // A button without a label has nowhere to pass the text, so it warns just as a slider does.
    const NodeId bare = named(ctx, "bare", ButtonNode{});
    const NodeId slider = named(ctx, "slider", ControlNode{SliderControl{}});
    set_node_text(ctx, bare, "x");
    set_node_text(ctx, slider, "x");
    // The list has no name, which is why the last expected warning ends in a space.
    set_node_text(ctx, list, "x");
    EXPECT_EQ(log.text(),
              "warning set_text on non-text node bare\nwarning set_text on non-text node slider\n"
              "warning set_text on non-text node \n");
}

TEST(ListItems, SetItemsClearsTheSelectionAndOnlyListsTakeThem) {
    UiContext ctx = standard_context();
    const NodeId list = new_list_node(ctx, testkit::kTestFontKey);
    auto& l = *node_as<ListNode>(ctx.nodes[list]);
    // The state is filled with values that differ from a cleared list, since a fresh one could
    // pass the checks below without any reset.
    l.selected = 1;
    l.hovered_row = 0;
    l.scroll = 40;
    l.row_cache.resize(2);
    set_list_items(ctx, list, {"a", "b"}, {std::nullopt, std::nullopt});
    EXPECT_EQ(l.items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(l.selected, std::nullopt);
    EXPECT_EQ(l.hovered_row, std::nullopt);
    EXPECT_EQ(l.scroll, 0);
    EXPECT_TRUE(l.row_cache.empty());

    const NodeId group = named(ctx, "g");
    // The call on a group must do nothing, and above all must not turn the node into a list.
    set_list_items(ctx, group, {"a"}, {});
    EXPECT_TRUE(std::holds_alternative<GroupNode>(ctx.nodes[group].kind));
}

// The tall font's line height of 20 gives rows of 24, four more than the line. A font key that is
// not found falls back to 16.
TEST(NewListNode, RowHeightFromTheFontOr16) {
    UiContext ctx = standard_context();
    const struct {
        std::string_view font;
        std::int32_t row_height;
    } cases[] = {{"Font\\Tall.rsc:resource", 24}, {"Font\\Missing.rsc:resource", 16}};
    for (const auto& c : cases) {
        const NodeId id = new_list_node(ctx, c.font);
        const UiNode& n = ctx.nodes[id];
        const auto& list = *node_as<ListNode>(n);
        EXPECT_EQ(list.row_height, c.row_height) << c.font;
        // An ASSERT, because the next line dereferences the highlight.
        ASSERT_TRUE(list.highlight);
        EXPECT_EQ(list.highlight->width, 4);  // "White" of the interface sheet
        EXPECT_EQ(n.colour, 0xFFFFFFFFu);
        EXPECT_TRUE(n.name.empty() && n.enabled && n.flags == 0);
    }
}

TEST(SelectComboItem, SetsTheTextAndStyleUnlessTheIndexIsPastTheItems) {
    UiContext ctx = standard_context();
    const NodeId inner_label = named(ctx, "inner", LabelNode{});
    // inner_label hangs below the label to show that the style stops at the label itself.
    const NodeId label = named(ctx, "label", LabelNode{}, {inner_label});
    // This label is not the button's own label; it can be reached only through the face.
    const NodeId face = named(ctx, "face", GroupNode{}, {named(ctx, "faceLabel", LabelNode{})});
    ButtonNode button_kind;
    button_kind.faces[0] = face;
    button_kind.label = label;
    const NodeId button = named(ctx, "", button_kind);
    const NodeId list = new_list_node(ctx, testkit::kTestFontKey);
    const NodeId combo = named(ctx, "combo", ControlNode{ComboControl{button, list, false}});
    const UiSprite style{0, 0, 1, 1, 0, 8, 8};
    set_list_items(ctx, list, {"One", "Two"}, {std::nullopt, style});

    // With two items, index 2 is the first one past the end: neither the selection nor the text
    // may change.
    select_combo_item(ctx, combo, 2);
    EXPECT_EQ(node_as<ListNode>(ctx.nodes[list])->selected, std::nullopt);
    EXPECT_EQ(node_text_of(ctx, label), "");

    select_combo_item(ctx, combo, 0);
    EXPECT_EQ(node_text_of(ctx, label), "One");
    EXPECT_EQ(node_as<LabelNode>(ctx.nodes[label])->icon, std::nullopt);

    // Item 1 has a style, unlike item 0. It must reach the button's label and also the label
    // inside the face, while the text is checked on the button's label.
    select_combo_item(ctx, combo, 1);
    const auto& l = *node_as<ListNode>(ctx.nodes[list]);
    EXPECT_EQ(l.selected, 1u);
    EXPECT_TRUE(l.scroll_to_selection);
    EXPECT_EQ(node_text_of(ctx, label), "Two");
    EXPECT_EQ(node_as<LabelNode>(ctx.nodes[label])->icon, style);
    EXPECT_EQ(node_as<LabelNode>(ctx.nodes[*find_node_by_name(ctx, face, "faceLabel")])->icon, style);
    EXPECT_EQ(node_as<LabelNode>(ctx.nodes[inner_label])->icon, std::nullopt);  // labels are not entered
    select_combo_item(ctx, label, 0);                                           // not a combo: nothing
}

TEST(AddTab, OnlyTabsTakePairs) {
    UiContext ctx = standard_context();
    const NodeId tabs = named(ctx, "tabs", ControlNode{TabsControl{}});
    const NodeId group = named(ctx, "g");
    add_tab(ctx, tabs, 1, 2);
    // Must leave no trace: the single pair expected below comes from the first call.
    add_tab(ctx, group, 1, 2);
    EXPECT_EQ(control_as<TabsControl>(ctx.nodes[tabs])->tabs, (std::vector<std::pair<NodeId, NodeId>>{{1, 2}}));
}

TEST(NodeArena, IdsRiseAndReleasedStorageGoesBack) {
    NodeArena arena;
    std::vector<NodeId> ids;
    for (int i = 0; i < 200; ++i) ids.push_back(arena.push(UiNode{}));
    EXPECT_EQ(ids.front(), 0u);
    EXPECT_EQ(ids.back(), 199u);
    const std::size_t pages = arena.page_count();
    // Releases ids 0 to 149 and leaves 50 nodes. The page count must fall, so emptied pages are
    // given up and not kept for reuse.
    for (NodeId id = 0; id < 150; ++id) arena.release(id);
    EXPECT_FALSE(arena.contains(10));
    EXPECT_TRUE(arena.contains(150));
    EXPECT_EQ(arena.live_count(), 50u);
    EXPECT_LT(arena.page_count(), pages);
    EXPECT_EQ(arena.push(UiNode{}), 200u);  // ids are never handed out again
    std::vector<NodeId> seen;
    arena.for_each([&](NodeId id, const UiNode&) { seen.push_back(id); });
    // The 50 survivors and the node pushed after the release make 51, running from id 150 to 200.
    ASSERT_EQ(seen.size(), 51u);
    EXPECT_EQ(seen.front(), 150u);
    EXPECT_EQ(seen.back(), 200u);
}

TEST(NodeArenaDeathTest, AReleasedOrUnknownIdStops) {
    NodeArena arena;
    const NodeId id = arena.push(UiNode{});
    arena.release(id);
    // A death test runs the statement in a child process and matches the message on stderr, so the
    // test itself goes on to the next check. A released id and one never pushed stop with the same
    // message.
    EXPECT_DEATH((void)arena[id], "node id beyond the arena or released");
    EXPECT_DEATH((void)arena[5], "node id beyond the arena or released");
}

TEST(ReleaseTree, ReleasesWhatTheTreeReachesAndForgetsInputState) {
    UiContext ctx = standard_context();
    const NodeId keep = named(ctx, "keep");
    const NodeId label = text_node(ctx, "label");
    ButtonNode b;
    b.label = label;
    const NodeId button = named(ctx, "button", b);
    const NodeId background = named(ctx, "bg");
    UiNode root_node = make_node(GroupNode{});
    root_node.children = {button, button};  // reached twice, released once
    root_node.background = background;
    const NodeId root = push_node(ctx, std::move(root_node));
    // The hovered node lies in the tree and the focused one outside it, so only the first may be
    // cleared.
    ctx.hovered = button;
    ctx.focused = keep;
    // Only one of the two ids is released, and that is enough to drop the whole tooltip.
    ctx.tooltip = {{button, keep}};
    release_tree(ctx, root);
    for (const NodeId id : {label, button, background, root}) EXPECT_FALSE(ctx.nodes.contains(id)) << id;
    EXPECT_TRUE(ctx.nodes.contains(keep));
    EXPECT_EQ(ctx.hovered, std::nullopt);
    EXPECT_EQ(ctx.focused, keep);
    EXPECT_EQ(ctx.tooltip, std::nullopt);
}

}  // namespace
}  // namespace hm::ui
