// Element instantiation: id order, the table's templates and limits, the
// recursion guard, the data of every class, and the node budget of a load.
#include "hm/ui/instantiate/instantiate.hpp"

#include <gtest/gtest.h>

#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::ui {
namespace {

using formats::CrsReference;
using testkit::UiPackageBuilder;

// Puts each object name under one shared file part, so that the log checks further down can spell
// the whole key: "self" becomes "Dialog\T.rsc:self". Reference maps are the exception, as they are
// keyed by the bare object name.
std::string instantiate_key(std::string_view name) { return "Dialog\\T.rsc:" + std::string(name); }
// The same key in the form that descriptions hold. A CrsReference may also be std::nullopt, which
// the tests use for a slot that names nothing.
CrsReference instantiate_elem(std::string_view name) { return instantiate_key(name); }

// Returns a fresh builder by value, so each test can reuse short names such as "X" or "leaf"
// without meeting the elements of another test.
UiPackageBuilder standard() {
    UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    return b;
}

// The element a node was built from, by object name, for every node.
std::string source_names(const UiContext& ctx, const std::vector<NodeId>& ids) {
    // The space goes in only once there is some text, so an empty id list gives "". The table case
    // in which no template matches depends on that.
    std::string out;
    for (const NodeId id : ids) out += std::string(out.empty() ? "" : " ") + ctx.nodes[id].name;
    return out;
}

// Build order is read from the ids: in this new context a node made later has a larger id, so A <
// B < O < G means children in slot order, then the background, then the node that owns them.
TEST(InstantiateElement, ChildrenAndBackgroundComeBeforeTheirNode) {
    UiPackageBuilder b = standard();
    b.element(instantiate_key("A"), formats::GroupDescription{}).element(instantiate_key("B"), formats::GroupDescription{});
    formats::ElementCommon common = testkit::ui_common();
    common.background = instantiate_elem("O");
    common.string_table = std::string(testkit::kTestStringsKey);
    // The key is looked up in the string table named just above, and the result "A tip" lands in
    // the tooltip, since a group has no text of its own.
    common.text_key = "tip";
    common.margin_left = 3;
    // Sets the top bit as well as a low one, so the check below also shows that the 32-bit value
    // arrives whole.
    common.flags = 0x80000004u;
    b.element(instantiate_key("O"), formats::GroupDescription{});
    // Four slots, two of them unusable: one is empty and "Gone" was never added to the package.
    // Both are dropped without leaving a gap, so B moves from slot 3 to children[1], and the group
    // itself is still built.
    b.element(instantiate_key("G"), formats::GroupDescription{{instantiate_elem("A"), std::nullopt, instantiate_elem("Gone"), instantiate_elem("B")}}, common);
    UiContext ctx = new_ui_context(b.index());
    const auto g = instantiate_element(ctx, instantiate_key("G"));
    ASSERT_TRUE(g);
    const UiNode& node = ctx.nodes[*g];
    ASSERT_EQ(node.children.size(), 2u);
    const NodeId a = node.children[0], bb = node.children[1];
    ASSERT_TRUE(node.background);
    EXPECT_LT(a, bb);
    EXPECT_LT(bb, *node.background);
    EXPECT_LT(*node.background, *g);
    EXPECT_EQ(source_names(ctx, {a, bb, *node.background, *g}), "A B O G");
    EXPECT_EQ(node.source, instantiate_key("G"));
    EXPECT_EQ(node.tooltip_text, "A tip");
    EXPECT_EQ(node.string_table, common.string_table);
    EXPECT_EQ(node.margin_left, 3);
    EXPECT_EQ(node.flags, 0x80000004u);
    EXPECT_EQ(node.colour, 0xFFFFFFFFu);
    // Whatever was pushed while descending must be popped again by the time the outermost call
    // returns, even with a child that could not be built. Entries left behind would still count as
    // part of the path in the next load.
    EXPECT_TRUE(ctx.instantiation_stack.empty());
}

// A template is {column, row, element}, with -1 matching any column or row. For each cell the
// template with more fixed coordinates wins, and among equals the one listed last, so list order
// matters only on a tie.
TEST(InstantiateElement, TableCellsTakeTheMostSpecificLastTemplate) {
    using formats::TableCellTemplate;
    // One template list with the cells it must give in a 2 by 2 table. In the third case the list
    // runs from specific to general, yet cell (1,1) still takes Z, row 1 otherwise takes Y and row
    // 0 takes X, which gives "X X Y Z".
    struct Case {
        std::vector<TableCellTemplate> templates;
        // A cell that gets no node is left out, so the text may hold fewer than four names. With Y
        // for column 0 and Z for row 0, cell (0,0) is a tie won by the later Z, (1,0) is Z, (0,1)
        // is Y and (1,1) matches nothing: "Z Z Y".
        std::string cells;  // per cell in row-major order
    };
    // In the case with a std::nullopt element, the {0, 0} template still wins its cell and leaves
    // it empty; there is no falling back to the general X. The last case names column 5 and row 7,
    // which lie outside the table, so it yields no cells.
    const Case cases[] = {
        {{{-1, -1, instantiate_elem("X")}, {1, -1, instantiate_elem("Y")}}, "X Y X Y"},
        {{{-1, -1, instantiate_elem("X")}, {1, -1, instantiate_elem("Y")}, {1, -1, instantiate_elem("Z")}}, "X Z X Z"},
        {{{1, 1, instantiate_elem("Z")}, {-1, 1, instantiate_elem("Y")}, {-1, -1, instantiate_elem("X")}}, "X X Y Z"},
        {{{0, -1, instantiate_elem("Y")}, {-1, 0, instantiate_elem("Z")}}, "Z Z Y"},     // equal specificity: the later wins
        {{{-1, -1, instantiate_elem("X")}, {0, 0, std::nullopt}}, "X X X"},  // a chosen template without an element
        {{{5, -1, instantiate_elem("X")}, {-1, 7, instantiate_elem("Y")}}, ""},
    };
    for (const Case& c : cases) {
        UiPackageBuilder b = standard();
        for (const char* n : {"X", "Y", "Z"}) b.element(instantiate_key(n), formats::GroupDescription{});
        // The numbers are columns, rows and spacing, in that order.
        b.element(instantiate_key("table"), formats::TableDescription{2, 2, 3, c.templates});
        UiContext ctx = new_ui_context(b.index());
        const auto table = instantiate_element(ctx, instantiate_key("table"));
        ASSERT_TRUE(table);
        const auto& t = *control_as<TableControl>(ctx.nodes[*table]);
        std::vector<NodeId> nodes;
        for (const TableCell& cell : t.cells) nodes.push_back(cell.node);
        EXPECT_EQ(source_names(ctx, nodes), c.cells);
        // There is one entry per column and per row even when no cell was made, and each is still
        // zero after instantiation.
        EXPECT_EQ(t.column_widths, (std::vector<std::int32_t>{0, 0}));
        EXPECT_EQ(t.row_heights, (std::vector<std::int32_t>{0, 0}));
        EXPECT_EQ(t.spacing, 3);
    }
}

// Columns are held to 0..256 and rows to 0..4096 before any cell is made, so the sizes written in
// a dialog file cannot set the amount of work by themselves.
TEST(InstantiateElement, TableSizesAreClamped) {
    UiPackageBuilder b = standard();
    b.element(instantiate_key("X"), formats::GroupDescription{});
    b.element(instantiate_key("rows"), formats::TableDescription{1, 5000, 0, {{-1, -1, instantiate_elem("X")}}});
    // Goes past both ends at once: 300 columns become 256 and -4 rows become 0. With no rows there
    // are no cells, yet the column widths are still set up.
    b.element(instantiate_key("wide"), formats::TableDescription{300, -4, 0, {{-1, -1, instantiate_elem("X")}}});
    UiContext ctx = new_ui_context(b.index());
    const auto rows = instantiate_element(ctx, instantiate_key("rows"));
    ASSERT_TRUE(rows);
    const auto& t = *control_as<TableControl>(ctx.nodes[*rows]);
    EXPECT_EQ(t.row_heights.size(), 4096u);
    EXPECT_EQ(t.cells.size(), 4096u);
    // Rows count from zero, so the last of 4096 is 4095.
    EXPECT_EQ(t.cells.back().row, 4095u);
    const auto wide = instantiate_element(ctx, instantiate_key("wide"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(control_as<TableControl>(ctx.nodes[*wide])->column_widths.size(), 256u);
    EXPECT_TRUE(control_as<TableControl>(ctx.nodes[*wide])->cells.empty());
}

// The guard looks at the path from the root down to the element, not at the keys seen so far. That
// is why "back" may be built twice side by side, while "root" below itself is refused. A refusal
// drops just that child, and the parent is still built.
TEST(InstantiateElement, AnElementOnItsOwnPathIsRefusedOnce) {
    UiPackageBuilder b = standard();
    b.element(instantiate_key("self"), formats::GroupDescription{{instantiate_elem("leaf"), instantiate_elem("self")}});
    b.element(instantiate_key("leaf"), formats::GroupDescription{});
    // Each "back" names the root again: one report however often it is met.
    b.element(instantiate_key("root"), formats::GroupDescription{{instantiate_elem("back"), instantiate_elem("back"), instantiate_elem("root")}});
    // Gives five refusals of "root" in one load: two under each of the two "back" nodes and one
    // directly under the root. The log must still hold a single line for it.
    b.element(instantiate_key("back"), formats::GroupDescription{{instantiate_elem("root"), instantiate_elem("root")}});
    // The capture spans both loads, so the second check expects the line about "self" again,
    // followed by the one about "root".
    testkit::LogCapture log(kInstantiateLogTarget);
    UiContext ctx = new_ui_context(b.index());
    const auto self = instantiate_element(ctx, instantiate_key("self"));
    ASSERT_TRUE(self);
    EXPECT_EQ(source_names(ctx, ctx.nodes[*self].children), "leaf");
    EXPECT_EQ(log.text(), "warning recursive UI reference: Dialog\\T.rsc:self\n");
    const auto root = instantiate_element(ctx, instantiate_key("root"));
    ASSERT_TRUE(root);
    EXPECT_EQ(source_names(ctx, ctx.nodes[*root].children), "back back");
    EXPECT_EQ(log.text(),
              "warning recursive UI reference: Dialog\\T.rsc:self\n"
              "warning recursive UI reference: Dialog\\T.rsc:root\n");
}

// Names count from zero, so n127 is the 128th nested element and the last one built, and n128 is
// refused. The refusal removes only that child: the load succeeds with 128 nodes.
TEST(InstantiateElement, The129thNestedElementIsRefused) {
    UiPackageBuilder b = standard();
    // The chain is longer than the limit, so it is the limit that ends the descent and not the
    // last element, whose only slot is empty. n129 is never reached.
    for (int i = 0; i < 130; ++i) {
        b.element(instantiate_key("n" + std::to_string(i)),
                  formats::GroupDescription{{i + 1 < 130 ? instantiate_elem("n" + std::to_string(i + 1)) : std::nullopt}});
    }
    testkit::LogCapture log(kInstantiateLogTarget);
    UiContext ctx = new_ui_context(b.index());
    ASSERT_TRUE(instantiate_element(ctx, instantiate_key("n0")));
    EXPECT_EQ(log.text(), "warning recursive UI reference: Dialog\\T.rsc:n128\n");
    EXPECT_EQ(ctx.nodes.live_count(), 128u);
}

// Only the map pushed last is consulted; maps are not merged. The outer one would suppress "kept",
// but the inner one has no entry for it, so it is built as written.
TEST(InstantiateElement, TheInnermostReferenceMapReplacesAndSuppresses) {
    UiPackageBuilder b = standard();
    b.element(instantiate_key("group"), formats::GroupDescription{{instantiate_elem("kept"), instantiate_elem("gone"), instantiate_elem("swapped")}});
    for (const char* n : {"kept", "gone", "swapped", "other"}) b.element(instantiate_key(n), formats::GroupDescription{});
    UiContext ctx = new_ui_context(b.index());
    ReferenceMap outer;
    outer.emplace("kept", std::nullopt);
    ctx.reference_maps.push_back(outer);
    ReferenceMap inner;
    // A name mapped to std::nullopt drops the child, and a name mapped to a key builds that
    // element in its place. The slots kept, gone, swapped therefore become "kept other".
    inner.emplace("gone", std::nullopt);
    inner.emplace("swapped", instantiate_key("other"));
    ctx.reference_maps.push_back(inner);
    const auto group = instantiate_element(ctx, instantiate_key("group"));
    ASSERT_TRUE(group);
    const auto& children = ctx.nodes[*group].children;
    EXPECT_EQ(source_names(ctx, children), "kept other");
    // The node records the key it was really built from, not the one the group named.
    EXPECT_EQ(ctx.nodes[children[1]].source, instantiate_key("other"));
}

TEST(InstantiateElement, EditsNumbersAndTheirTexts) {
    UiPackageBuilder b = standard();
    // The text is "hé" in UTF-8: three bytes but two characters. The caret below is 2, so it
    // counts characters. The length of 0 stands for no limit in a plain edit and becomes
    // kUnlimited.
    b.element(instantiate_key("edit0"), formats::EditDescription{std::string(testkit::kTestFontKey), "h\xc3\xa9", 0, true, "ab"});
    b.element(instantiate_key("edit5"), formats::EditDescription{std::nullopt, "abc", 5, false, ""});
    // The range is given backwards, from 3 to -20, and is kept in that order. Its negative end
    // does not bring in the minus sign: the final flag decides that, as "negatives" shows with a
    // range of 0 to 9 and the flag set.
    b.element(instantiate_key("numberEdit"), formats::NumberEditDescription{std::nullopt, -12, 3, -20, 0, false});
    b.element(instantiate_key("negatives"), formats::NumberEditDescription{std::nullopt, 7, 0, 9, 4, true});
    // A whole value is written without decimals and any other with two, so 2.0 gives "2" and 2.5
    // gives "2.50".
    b.element(instantiate_key("whole"), formats::NumberDescription{std::nullopt, 0, 0, 2.0f, false});
    b.element(instantiate_key("half"), formats::NumberDescription{std::nullopt, 0, 0, 2.5f, false});
    UiContext ctx = new_ui_context(b.index());
    // Each call builds a new node and returns a copy of its control, so the result stays valid
    // while later calls add nodes. EXPECT_TRUE is used because the ASSERT macros need a function
    // that returns void.
    const auto edit = [&](std::string_view name) {
        const auto id = instantiate_element(ctx, instantiate_key(name));
        EXPECT_TRUE(id) << name;
        return *control_as<EditControl>(ctx.nodes[*id]);
    };
    const EditControl e0 = edit("edit0");
    EXPECT_EQ(e0.text.text, "h\xc3\xa9");
    EXPECT_EQ(e0.caret, 2u);
    EXPECT_EQ(e0.max_length, EditControl::kUnlimited);
    EXPECT_TRUE(e0.masked);
    EXPECT_EQ(e0.allowed_chars, "ab");
    EXPECT_TRUE(e0.text.font);
    EXPECT_FALSE(e0.numeric);
    EXPECT_EQ(edit("edit5").max_length, 5u);

    const EditControl n = edit("numberEdit");
    EXPECT_EQ(n.text.text, "-12");
    EXPECT_TRUE(n.numeric);
    EXPECT_EQ(n.range_start, 3.0f);
    EXPECT_EQ(n.range_end, -20.0f);
    // Unlike in a plain edit, a length of 0 does not mean unlimited here. The starting text "-12"
    // is kept although it is longer than the limit.
    EXPECT_EQ(n.max_length, 1u);
    EXPECT_EQ(n.allowed_chars, "0123456789");
    // The caret stops at the maximum length: the text has three characters but the limit is 1. For
    // "whole" below the limit is 0, so the caret stays at 0 in front of "2".
    EXPECT_EQ(n.caret, 1u);
    EXPECT_EQ(edit("negatives").allowed_chars, "0123456789-");
    EXPECT_EQ(edit("negatives").max_length, 4u);

    const EditControl whole = edit("whole");
    EXPECT_EQ(whole.text.text, "2");
    EXPECT_EQ(whole.max_length, 0u);
    EXPECT_EQ(whole.caret, 0u);
    EXPECT_TRUE(whole.allowed_chars.empty());
    EXPECT_EQ(edit("half").text.text, "2.50");
}

// Missing or unusable parts of a list or combo must fall back to defaults and not fail the load.
TEST(InstantiateElement, ListsAndComboPopUps) {
    UiPackageBuilder b = standard();
    // A list without a font still needs a usable row height, and gets 20. With the 12-high test
    // font it would be 12 + 4 = 16.
    b.element(instantiate_key("noFont"), formats::ListDescription{std::nullopt, std::nullopt,
                                                      std::string(testkit::kInterfaceSheetKey), "White", 0, 0});
    formats::ComboDescription plain;  // no font element, no label, no items
    b.element(instantiate_key("combo"), plain);
    formats::ComboDescription broken;
    // Names an element that exists but is a group and so has no font to offer, while the item
    // table names strings that cannot be found. The result must match the plain combo: default
    // font, no items.
    broken.list_font_element = instantiate_elem("notText");
    broken.item_table = std::string("Dialog\\StringTable.rsc:none");
    b.element(instantiate_key("notText"), formats::GroupDescription{});
    b.element(instantiate_key("brokenCombo"), broken);
    testkit::LogCapture tree_log(kTreeLogTarget);
    UiContext ctx = new_ui_context(b.index());

    const auto list_clip = instantiate_element(ctx, instantiate_key("noFont"));
    ASSERT_TRUE(list_clip);
    // A list element becomes a clip with the ListNode as its content. The content is built first,
    // hence its smaller id, and list properties have to be read through clip.content.
    const auto& clip = *control_as<ClipControl>(ctx.nodes[*list_clip]);
    ASSERT_TRUE(clip.content);
    EXPECT_LT(*clip.content, *list_clip);
    const auto& list = *node_as<ListNode>(ctx.nodes[*clip.content]);
    EXPECT_EQ(list.row_height, 20);
    EXPECT_EQ(list.font, std::nullopt);
    EXPECT_TRUE(list.highlight);
    EXPECT_EQ(clip.fixed_width, 0);

    for (const char* name : {"combo", "brokenCombo"}) {
        const auto combo_id = instantiate_element(ctx, instantiate_key(name));
        ASSERT_TRUE(combo_id);
        const auto& combo = *control_as<ComboControl>(ctx.nodes[*combo_id]);
        // The combo refers to its pop-up by id, and that id leads straight to a ListNode, with no
        // clip in between as there is for a list element.
        const auto& popup = *node_as<ListNode>(ctx.nodes[combo.list]);
        ASSERT_TRUE(popup.font) << name;
        EXPECT_EQ(ctx.resources.font_by_name.count(testkit::kTestFontKey), 1u);
        EXPECT_EQ(popup.row_height, 16);  // the default font's 12 + 4
        EXPECT_TRUE(popup.items.empty());
        // Masks out the two stretch bits and requires both; other flags on the generated button do
        // not matter here.
        EXPECT_EQ(ctx.nodes[combo.button].flags & (kStretchWidth | kStretchHeight), kStretchWidth | kStretchHeight);
        EXPECT_FALSE(combo.open);
    }
    // Clearing the text of a button without a label: the generated button has no name.
    EXPECT_EQ(tree_log.text(), "warning set_text on non-text node \nwarning set_text on non-text node \n");
}

// An entry survives only if both its button and its page can be built. The others vanish from the
// list without failing the tab control.
TEST(InstantiateElement, TabEntriesWithoutAPageAreDropped) {
    UiPackageBuilder b = standard();
    formats::TabDescription tabs;
    tabs.backdrop_2 = instantiate_elem("back");
    tabs.margin = 3;
    // Six nodes are left at the end: the backdrop, the button and page of the first entry, the
    // buttons of the second and fourth, and the tab control. The third entry adds none, so a page
    // is not built once its button has failed.
    tabs.entries = {{instantiate_elem("button"), instantiate_elem("page")},
                    {instantiate_elem("button"), std::nullopt},
                    {instantiate_elem("gone"), instantiate_elem("page")},
                    {instantiate_elem("button"), instantiate_elem("gone")}};
    for (const char* n : {"back", "button", "page"}) b.element(instantiate_key(n), formats::GroupDescription{});
    b.element(instantiate_key("tabs"), tabs);
    UiContext ctx = new_ui_context(b.index());
    const auto id = instantiate_element(ctx, instantiate_key("tabs"));
    ASSERT_TRUE(id);
    const auto& t = *control_as<TabsControl>(ctx.nodes[*id]);
    ASSERT_EQ(t.tabs.size(), 1u);
    // Backdrops keep their position: only the second was given, so index 0 stays empty and index 1
    // is filled.
    EXPECT_EQ(t.backdrops[0], std::nullopt);
    EXPECT_TRUE(t.backdrops[1]);
    EXPECT_EQ(t.margin, 3);
    EXPECT_EQ(t.selected, 0u);
    // Buttons of the dropped entries stay in the arena, reached from nowhere.
    EXPECT_EQ(ctx.nodes.live_count(), 6u);
}

// Builds one tree that holds an element of each class, then looks nodes up by name and checks that
// the values of the description reached the node.
TEST(InstantiateElement, EveryClassFromTheTestPackage) {
    UiContext ctx = new_ui_context(testkit::every_class_package());
    const auto root = instantiate_element(ctx, "Dialog\\Every.rsc:root");
    ASSERT_TRUE(root);
    // Returns a reference into the node arena. That holds here because nothing is instantiated
    // after the root.
    const auto find = [&](std::string_view name) -> const UiNode& {
        const auto id = find_node_by_name(ctx, *root, name);
        EXPECT_TRUE(id) << name;
        return ctx.nodes[*id];
    };
    // Pairs of object name and expected kind. They differ where a class has no kind of its own:
    // "list" is built as a clip around a list, "outline" as lines, and both "number" and
    // "numberEdit" as edits.
    const std::pair<std::string_view, std::string_view> kinds[] = {
        {"group", "group"},       {"page", "page"},     {"radio", "radio"},         {"ribbon", "ribbon"},
        {"border", "border"},     {"image", "image"},   {"outline", "lines"},       {"animation", "animation"},
        {"buttonOk", "button"},   {"check", "check"},   {"combo", "combo"},         {"text", "text"},
        {"label", "label"},       {"clip", "clip"},     {"container", "container"}, {"edit", "edit"},
        {"graph", "graph"},       {"layout", "layout"}, {"list", "clip"},           {"numberEdit", "edit"},
        {"number", "edit"},       {"slider", "slider"}, {"spinner", "spinner"},     {"tabs", "tabs"},
        {"progress", "progress"}, {"scroll", "scroll"}, {"table", "table"},         {"document", "document"},
    };
    for (const auto& [name, kind] : kinds) {
        const UiNode& n = find(name);
        // Kinds have two levels. A ControlNode is named by the control inside it, and other nodes
        // by the node kind, so both have to be asked to tell the classes apart.
        const auto* c = node_as<ControlNode>(n);
        EXPECT_EQ(c ? control_kind_name(c->control) : node_kind_name(n.kind), kind) << name;
    }

    // Indices count from zero, so the second of the two pages is the current one.
    EXPECT_EQ(control_as<PageControl>(find("page"))->current, 1u);
    EXPECT_EQ(control_as<PageControl>(find("page"))->pages.size(), 2u);
    EXPECT_EQ(control_as<RadioControl>(find("radio"))->selected, 1u);
    EXPECT_EQ(node_as<RibbonNode>(find("ribbon"))->spacing, 3);
    EXPECT_EQ(find("ribbon").children.size(), 2u);  // one element listed twice, built twice
    const auto& border = *node_as<BorderNode>(find("border"));
    for (const auto& slice : border.slices) EXPECT_TRUE(slice);
    EXPECT_EQ(border.slices[1]->width, 8);
    EXPECT_EQ(node_as<ImageNode>(find("image"))->sprite->width, 16);
    const auto& outline = *node_as<LinesNode>(find("outline"));
    EXPECT_EQ(outline.width, 40);
    EXPECT_TRUE(outline.segments.empty());
    const auto& anim = *node_as<AnimationNode>(find("animation"));
    EXPECT_EQ(anim.frames.size(), 2u);
    EXPECT_EQ(anim.frame_rate, 4);
    const auto& button = *node_as<ButtonNode>(find("buttonOk"));
    for (const auto& face : button.faces) EXPECT_TRUE(face);
    EXPECT_TRUE(button.label);
    EXPECT_EQ(button.label_colours[3], 0xFFFF0000u);
    EXPECT_TRUE(control_as<CheckControl>(find("check"))->mark);
    const auto& combo = *control_as<ComboControl>(find("combo"));
    EXPECT_EQ(node_as<ListNode>(ctx.nodes[combo.list])->items, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(node_as<TextNode>(find("text"))->text.text, "Hello");
    const auto& label = *node_as<LabelNode>(find("label"));
    EXPECT_EQ(label.text.text, "Title");
    EXPECT_EQ(label.min_text_width, 40);
    EXPECT_EQ(label.icon_colour, 0xFFFFFFFFu);
    EXPECT_EQ(control_as<ClipControl>(find("clip"))->fixed_width, 50);
    const auto& box = *control_as<ContainerControl>(find("container"));
    EXPECT_TRUE(box.content && box.horizontal_bar && box.vertical_bar);
    EXPECT_LT(*box.content, *box.horizontal_bar);  // the content is built first
    EXPECT_TRUE(control_as<ScrollControl>(ctx.nodes[*box.vertical_bar])->vertical);
    EXPECT_EQ(control_as<EditControl>(find("edit"))->text.text, "abc");
    const auto& graph = *control_as<GraphControl>(find("graph"));
    EXPECT_EQ(graph.grid_rows, 4);
    EXPECT_EQ(graph.sample_count, 12);
    EXPECT_EQ(graph.max_value, 1.0f);
    EXPECT_EQ(graph.tick_length, 2);
    const auto& layout = *control_as<LayoutControl>(find("layout"));
    ASSERT_EQ(layout.items.size(), 2u);
    EXPECT_EQ(layout.items[1].horizontal_anchor, "a");
    EXPECT_EQ(layout.items[1].horizontal_offset, 4);
    // This list has a font, so its rows are 12 + 4 = 16 high and not the 20 used without one.
    EXPECT_EQ(node_as<ListNode>(ctx.nodes[*control_as<ClipControl>(find("list"))->content])->row_height, 16);
    EXPECT_EQ(control_as<EditControl>(find("number"))->text.text, "3.14");
    const auto& slider = *control_as<SliderControl>(find("slider"));
    EXPECT_EQ(slider.sprites.size(), 5u);
    // The slider starts at the lower end of its range.
    EXPECT_EQ(slider.value, slider.minimum);
    EXPECT_EQ(slider.maximum, 100.0f);
    EXPECT_EQ(slider.margin, 2);
    EXPECT_TRUE(slider.value_label);
    const auto& spinner = *control_as<SpinnerControl>(find("spinner"));
    EXPECT_TRUE(spinner.edit && spinner.up && spinner.down);
    EXPECT_EQ(spinner.value, 3);
    EXPECT_EQ(control_as<TabsControl>(find("tabs"))->tabs.size(), 2u);
    EXPECT_EQ(control_as<ProgressControl>(find("progress"))->sprites.size(), 6u);
    const auto& scroll = *control_as<ScrollControl>(find("scroll"));
    EXPECT_EQ(scroll.visible_fraction, 0.25f);
    EXPECT_EQ(scroll.thumb_colour, 0xFFC0C0C0u);
    EXPECT_EQ(scroll.margin, 1);
    EXPECT_EQ(control_as<TableControl>(find("table"))->cells.size(), 4u);
    const Document& doc = control_as<DocumentControl>(find("document"))->document;
    // The text is stored with its caret codes still in it; creating the document does not strip or
    // convert them.
    EXPECT_EQ(doc.text, "^lb^li^c1Hello ^abtip world^ae");
    EXPECT_EQ(doc.width, 100);
    EXPECT_TRUE(doc.fonts.size() == 1 && doc.fonts[0] && doc.bullets.size() == 1 && doc.bullets[0]);
    EXPECT_TRUE(doc.underline_sprite);
    EXPECT_TRUE(doc.items.empty()) << "laid out by the layout passes, not at creation";
}

TEST(InstantiateElement, AHostileDialogIsCutAtTheLoadsNodeBudget) {
    // Ten children per level, ten levels: ten billion nodes if built whole.
    UiPackageBuilder b = standard();
    // The names run from level0 to level9. The elements of level9 have ten empty slots, which ends
    // the tree.
    for (int level = 0; level < 10; ++level) {
        std::vector<CrsReference> children(10,
                                           level + 1 < 10 ? instantiate_elem("level" + std::to_string(level + 1)) : std::nullopt);
        b.element(instantiate_key("level" + std::to_string(level)), formats::GroupDescription{children});
    }
    // And a table of tables.
    b.element(instantiate_key("cell"), formats::TableDescription{256, 4096, 0, {{-1, -1, instantiate_elem("leaf")}}});
    b.element(instantiate_key("leaf"), formats::GroupDescription{});
    // Each table has 256 * 4096 = 1,048,576 cells, and each cell of the outer one is another table
    // of that size. Clamping alone does not bound such nesting, so the node budget has to.
    b.element(instantiate_key("tables"), formats::TableDescription{256, 4096, 0, {{-1, -1, instantiate_elem("cell")}}});

    for (const char* root : {"level0", "tables"}) {
        testkit::LogCapture log(kInstantiateLogTarget);
        UiContext ctx = new_ui_context(b.index());
        // Set before the load, and small enough for both dialogs to run into it quickly.
        ctx.node_budget = 5000;
        ASSERT_TRUE(instantiate_element(ctx, instantiate_key(root))) << root;
        // The count may pass the budget a little. Nodes are made after their children, so when the
        // budget runs out the elements still open on the path are finished, at most one for each
        // level of depth.
        EXPECT_LE(ctx.nodes.live_count(), 5000u + kMaxInstantiationDepth) << root;
        EXPECT_GE(ctx.nodes.live_count(), 5000u) << root;
        const std::string text = log.text();
        // Counting line ends shows that the budget is reported once per load, however many
        // elements are skipped afterwards. The element named in the message is left open, as the
        // check covers only the start of the line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_TRUE(text.starts_with("warning dialog node budget of 5000 reached: Dialog\\T.rsc:")) << text;
        // The next load has a budget of its own.
        EXPECT_TRUE(instantiate_element(ctx, instantiate_key("leaf")));
        // The nodes of the cut dialog are still alive at this point. The leaf can be built only
        // because the budget counts the nodes of one load and not the live total, and the flag is
        // cleared with it.
        EXPECT_FALSE(ctx.load_over_budget);
    }
}

// Guards the other side of the limit: a big but honest dialog must not be cut. Each cell takes
// three nodes, a row and two leaves, so 4 * 4096 cells need 49,152 nodes plus the table. A lower
// default budget would fail here.
TEST(InstantiateElement, TheDefaultBudgetHoldsALargeTable) {
    UiPackageBuilder b = standard();
    b.element(instantiate_key("leaf"), formats::GroupDescription{});
    b.element(instantiate_key("row"), formats::GroupDescription{{instantiate_elem("leaf"), instantiate_elem("leaf")}});
    b.element(instantiate_key("table"), formats::TableDescription{4, 4096, 0, {{-1, -1, instantiate_elem("row")}}});
    UiContext ctx = new_ui_context(b.index());
    const auto table = instantiate_element(ctx, instantiate_key("table"));
    ASSERT_TRUE(table);
    EXPECT_EQ(control_as<TableControl>(ctx.nodes[*table])->cells.size(), 4u * 4096u);
    EXPECT_FALSE(ctx.load_over_budget);
}

}  // namespace
}  // namespace hm::ui
