// The value setters: ranges, texts, table cells, spinners, combos, graphs and
// subtree images, and what they leave alone.
#include "hm/ui/controls/values.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "../ui_fixture.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

std::string text_of(UiContext& ctx, NodeId id) {
    if (const auto* t = node_as<TextNode>(ctx.nodes[id])) return t->text.text;
    if (const auto* e = control_as<EditControl>(ctx.nodes[id])) return e->text.text;
    return "<none>";
}

// The label node is added first because the slider refers to it by id. The local s only describes
// the slider; the stored one is read back through payload.
TEST(SetControlValue, SlidersHoldTheirRangeAndTheirLabelFollows) {
    UiContext ctx = context();
    SliderControl s;
    s.minimum = 10;
    s.maximum = 0;  // reversed
    s.value_label = add(ctx, TextNode{});
    const NodeId id = control(ctx, s);
    struct Case {
        float given, stored;
        std::string_view label;
    };
    // The bounds 10 and 0 hold values between 0 and 10 although they are reversed: 20 is stored as
    // 10 and -3 as 0. A whole value is shown without decimals, the others with two, so 2.5 reads
    // "2.50". The last case must stay last, since the checks below expect 2.5 to be stored still.
    const Case cases[] = {{5, 5, "5"}, {20, 10, "10"}, {-3, 0, "0"}, {3.333f, 3.333f, "3.33"}, {2.5f, 2.5f, "2.50"}};
    for (const Case& c : cases) {
        set_control_value(ctx, id, c.given);
        EXPECT_EQ(payload<SliderControl>(ctx, id).value, c.stored) << c.given;
        EXPECT_EQ(text_of(ctx, *s.value_label), c.label) << c.given;
    }
    // An infinity is not clamped to a bound: like NAN, it leaves 2.5 in place.
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        set_control_value(ctx, id, bad);
        EXPECT_EQ(payload<SliderControl>(ctx, id).value, 2.5f);
    }
    // One bound that is not a number takes the other's value; with neither,
    // nothing is stored.
    payload<SliderControl>(ctx, id).minimum = NAN;
    // With a minimum of NAN both bounds become the maximum, 0, so 4 is stored as 0.
    set_control_value(ctx, id, 4);
    EXPECT_EQ(payload<SliderControl>(ctx, id).value, 0.0f);
    payload<SliderControl>(ctx, id).maximum = NAN;
    set_control_value(ctx, id, 4);
    EXPECT_EQ(payload<SliderControl>(ctx, id).value, 0.0f);
}

TEST(SetControlValue, ScrollAndProgressHoldZeroToOne) {
    UiContext ctx = context();
    const NodeId scroll = control(ctx, ScrollControl{});
    const NodeId progress = control(ctx, ProgressControl{});
    // Neither control is given a range here; a value outside goes to the nearer end, so 1.5
    // becomes 1 and -0.2 becomes 0.
    const std::pair<float, float> cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& [given, stored] : cases) {
        set_control_value(ctx, scroll, given);
        set_control_value(ctx, progress, given);
        EXPECT_EQ(payload<ScrollControl>(ctx, scroll).position, stored);
        EXPECT_EQ(payload<ProgressControl>(ctx, progress).value, stored);
    }
}

TEST(SetControlValue, EditsShowTheValueText) {
    struct Case {
        bool numeric;
        float start, end;
        float given;
        std::string_view text;
    };
    // A numeric edit shows a whole number inside its range if there is one. 7.9 truncates to 7;
    // 0.7 would truncate to 0, below 0.5, so it shows 1; -0.7 would also give 0, above -0.5, so it
    // shows -1. A plain edit ignores its range: with bounds 0 and 0 it still shows 7.90.
    const Case cases[] = {
        {true, 0, 10, 7.9f, "7"},      {false, 0, 0, 7.9f, "7.90"},
        {true, 10, 0, 12, "10"},       {true, 0.5f, 2.5f, 0.7f, "1"},  // truncation would leave the range
        {true, 0.5f, 2.5f, 2.4f, "2"}, {true, -2.5f, -0.5f, -0.7f, "-1"},
        {true, 0.2f, 0.8f, 0.5f, "0"},  // no whole number inside: truncated
        {false, 0, 0, 5, "5"},
    };
    for (const Case& c : cases) {
        UiContext ctx = context();
        EditControl e;
        e.numeric = c.numeric;
        e.range_start = c.start;
        e.range_end = c.end;
        e.text.text = "old";
        const NodeId id = control(ctx, e);
        set_control_value(ctx, id, c.given);
        EXPECT_EQ(text_of(ctx, id), c.text) << c.given;
        // The caret goes to the end of the new text, so it can't point past a text shorter than
        // "old".
        EXPECT_EQ(payload<EditControl>(ctx, id).caret, c.text.size());
    }
}

TEST(SetControlValue, OtherNodesAreLeftAlone) {
    UiContext ctx = context();
    const NodeId text = add(ctx, TextNode{});
    const NodeId graph = control(ctx, GraphControl{});
    set_control_value(ctx, text, 3);
    set_control_value(ctx, graph, 3);
    EXPECT_EQ(text_of(ctx, text), "");
    // A graph is a control with no single value to set; comparing the whole payload with a default
    // one catches a change in any compared field.
    EXPECT_EQ(payload<GraphControl>(ctx, graph), GraphControl{});
}

TEST(SetTableCell, IndexesRunRowMajorAndReplace) {
    UiContext ctx = context();
    TableControl t;
    t.column_widths.assign(3, 0);
    t.row_heights.assign(1, 0);
    const NodeId table = control(ctx, t);
    // Three columns put index 7 at column 7 % 3 = 1 and row 7 / 3 = 2; a TableCell lists the
    // column first. The third call finds that cell taken, and its 102 replaces 100.
    set_table_cell(ctx, table, 7, 100);
    set_table_cell(ctx, table, 0, 101);
    set_table_cell(ctx, table, 7, 102);
    const auto& cells = payload<TableControl>(ctx, table).cells;
    EXPECT_EQ(cells, (std::vector<TableCell>{{0, 0, 101}, {1, 2, 102}}));
    // One row was given; reaching row 2 makes it three.
    EXPECT_EQ(payload<TableControl>(ctx, table).row_heights.size(), 3u);

    const NodeId no_columns = control(ctx, TableControl{});
    // With no columns the table counts as one column wide: index 7 is column 0, row 7, which needs
    // eight rows.
    set_table_cell(ctx, no_columns, 7, 103);
    EXPECT_EQ(payload<TableControl>(ctx, no_columns).cells, (std::vector<TableCell>{{0, 7, 103}}));
    EXPECT_EQ(payload<TableControl>(ctx, no_columns).row_heights.size(), 8u);

    const NodeId group = add(ctx, GroupNode{});
    set_table_cell(ctx, group, 0, 104);  // not a table: nothing
}

TEST(SetSpinnerRange, ClampsTheValueAndRewritesOnlyAChangedText) {
    // The reversed range 10 to 0 turns 12 into 10 and rewrites the text. 5 fits, so the text stays
    // "keep", which a rewrite would have turned into "5".
    for (const auto& [value, stored, text] :
         std::vector<std::tuple<std::int32_t, std::int32_t, std::string>>{{12, 10, "10"}, {5, 5, "keep"}}) {
        UiContext ctx = context();
        EditControl e;
        e.text.text = "keep";
        SpinnerControl s;
        s.edit = control(ctx, e);
        s.value = value;
        const NodeId id = control(ctx, s);
        set_spinner_range(ctx, id, 10, 0);
        EXPECT_EQ(payload<SpinnerControl>(ctx, id).value, stored);
        EXPECT_EQ(text_of(ctx, *s.edit), text);
        const auto& edit = payload<EditControl>(ctx, *s.edit);
        EXPECT_TRUE(edit.numeric);
        // The bounds reach the edit in the order given, not sorted.
        EXPECT_EQ(edit.range_start, 10.0f);
        EXPECT_EQ(edit.range_end, 0.0f);
    }
    UiContext ctx = context();
    SpinnerControl bare;
    bare.value = 50;
    const NodeId id = control(ctx, bare);
    set_spinner_range(ctx, id, 0, 10);
    EXPECT_EQ(payload<SpinnerControl>(ctx, id).value, 50);  // without an edit nothing is clamped
}

TEST(SetListTexts, ListsAndCombosTakeTheTextsAndIconsOthersNothing) {
    UiContext ctx = context();
    const NodeId list = new_list_node(ctx, testkit::kTestFontKey);
    // A selection is set beforehand so that its reset to none by the new texts can be seen.
    node_as<ListNode>(ctx.nodes[list])->selected = 1;
    const NodeId combo = control(ctx, ComboControl{add(ctx, ButtonNode{}), list, false});
    const NodeId plain = new_list_node(ctx, testkit::kTestFontKey);
    const NodeId group = add(ctx, GroupNode{});
    set_list_texts(ctx, group, {"ignored"});
    set_list_texts(ctx, plain, {"x", "y"});
    const auto& p = *node_as<ListNode>(ctx.nodes[plain]);
    EXPECT_EQ(p.items, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(p.styles.empty());
    // The combo passes the texts on to its list. Icons pair with texts by position, and
    // std::nullopt leaves "a" without one.
    set_list_texts(ctx, combo, {"a", "b"}, {std::nullopt, sprite(4, 4)});
    const auto& l = *node_as<ListNode>(ctx.nodes[list]);
    EXPECT_EQ(l.items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(l.styles, (std::vector<std::optional<UiSprite>>{std::nullopt, sprite(4, 4)}));
    EXPECT_EQ(l.selected, std::nullopt);
}

TEST(SetGraphSeries, ReplacesTheSeries) {
    UiContext ctx = context();
    const NodeId graph = control(ctx, GraphControl{});
    set_graph_series(ctx, graph, 50.0f, 6, {{0xFF00FF00u, {1, 2, 3}}});
    const auto& g = payload<GraphControl>(ctx, graph);
    EXPECT_EQ(g.max_value, 50.0f);
    // The count is stored as given, though the series has three values.
    EXPECT_EQ(g.sample_count, 6);
    ASSERT_EQ(g.series.size(), 1u);
    EXPECT_EQ(g.series[0].values, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(VisitDescendants, EveryImageBelowTheRootIncludingPartsAndBackgrounds) {
    UiContext ctx = context();
    const NodeId background = image(ctx, 1, 1);
    const NodeId face = image(ctx, 1, 1);
    // The face and the progress fill are linked through fields of their owners, not through a
    // children list set here, so the walk has to follow those fields too.
    ButtonNode b;
    b.faces[0] = face;
    const NodeId button = add(ctx, b);
    const NodeId progress_fill = image(ctx, 1, 1);
    ProgressControl p;
    p.fill = progress_fill;
    const NodeId progress = control(ctx, p);
    // Made between the linked nodes but linked from none, so a walk by ids instead of links would
    // change it.
    const NodeId outside = image(ctx, 1, 1);
    // The root is an image itself, so its own sprite is set along with those below it.
    const NodeId root = add(ctx, ImageNode{}, [&](UiNode& n) {
        n.children = {button, progress};
        n.background = background;
    });
    const UiSprite icon{0, 0, 1, 1, 3, 24, 24};
    visit_descendants(ctx, root, icon);
    for (const NodeId id : {root, background, face, progress_fill}) {
        EXPECT_EQ(node_as<ImageNode>(ctx.nodes[id])->sprite, icon) << id;
    }
    EXPECT_EQ(node_as<ImageNode>(ctx.nodes[outside])->sprite, std::nullopt);
}

}  // namespace
}  // namespace hm::ui
