// Node queries: the language, its evaluation over trees, node texts and the
// summaries with their one-line form, over small trees and over the dialog of
// every element class.
#include "hm/ui/query/query.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/layout/layout.hpp"
#include "hm/ui/text/value_text.hpp"

namespace hm::ui {
namespace {

using Steps = std::vector<QueryStep>;

// Unquoted white space, the Unicode spaces included, separates steps. Quotes only group and are
// removed, so a\"\"b is the name ab, and a query made of empty quotes has no step at all.
TEST(ParseQuery, StepsAndErrors) {
    struct Case {
        std::string text;
        // The wanted result is either the steps or the exact message, so one comparison covers
        // both outcomes.
        std::expected<Steps, std::string> want;
    };
    const auto error = [](std::string e) { return std::unexpected(std::move(e)); };
    // Only the first colon divides a step, and a prefix must be in lower case. A plain word that
    // is no known prefix is an error, so that a typing mistake does not pass for a name. If the
    // part before the colon is empty or looks like a path, as in Dialog/X.rsc:buttonOk, the whole
    // step is a name.
    const Case cases[] = {
        {"", error("empty query")},
        {" \t\n ", error("empty query")},
        {"\"\" \"\"\"\"", error("empty query")},
        {"\xC2\xA0\xE3\x80\x80", error("empty query")},  // no-break and ideographic spaces
        {"\"ok button\"", Steps{NameStep{"ok button"}}},
        {"dialog\"", error("unclosed quote in dialog\"")},
        {" dialog \"", error("unclosed quote in  dialog \"")},  // the query as passed
        {"foo:bar", error("unknown step foo:bar (use text:, kind: or ref:)")},
        {"group foo:bar", error("unknown step foo:bar (use text:, kind: or ref:)")},
        {"Dialog/X.rsc:buttonOk", Steps{NameStep{"Dialog/X.rsc:buttonOk"}}},
        {":x", Steps{NameStep{":x"}}},
        {"kind:Button", Steps{KindStep{"button"}}},
        {"KIND:button", error("unknown step KIND:button (use text:, kind: or ref:)")},
        {"text:", Steps{TextStep{""}}},
        {"ref:", Steps{RefStep{""}}},
        {"text:a:b", Steps{TextStep{"a:b"}}},
        {"*", Steps{AnyStep{}}},
        {"**", Steps{NameStep{"**"}}},
        {"  group\t\tbutton  ", Steps{NameStep{"group"}, NameStep{"button"}}},
        {"text:\"Start game\" *", Steps{TextStep{"Start game"}, AnyStep{}}},
        {"a\"\"b", Steps{NameStep{"ab"}}},
        {"a\xC2\xA0" "b", Steps{NameStep{"a"}, NameStep{"b"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_query(c.text), c.want) << c.text;
}

// R (group) holds A (group) holding B (button with label L "Start"), then C
// (text "Start!"), H (hidden, holding Hc "Start") and E (edit).
struct QueryTree {
    UiContext ctx = new_ui_context(testkit::UiPackageBuilder{}.index());
    NodeId r = 0, a = 0, b = 0, l = 0, c = 0, h = 0, hc = 0, e = 0, hidden_root = 0, hidden_child = 0;

    NodeId node(std::string name, NodeKind kind, std::vector<NodeId> children = {}, std::string text = {}) {
        UiNode n = make_node(std::move(kind));
        n.name = std::move(name);
        // The name is read back from the node, because the parameter has already been moved from.
        n.source = "Dialog\\Query.rsc:" + n.name;
        n.children = std::move(children);
        // A node is of one kind, so at most one of these two lines matches and moves the text. For
        // other kinds the text is dropped.
        if (auto* t = node_as<TextNode>(n)) t->text.text = std::move(text);
        if (auto* lb = node_as<LabelNode>(n)) lb->text.text = std::move(text);
        return push_node(ctx, std::move(n));
    }
    // Nodes are pushed from the leaves up, since a parent lists the ids of its children and those
    // exist only after the push.
    QueryTree() {
        l = node("L", LabelNode{}, {}, "Start");
        ButtonNode button;
        // The label hangs on the button's own member and not in its children, so the queries also
        // test that the walk goes into labels.
        button.label = l;
        b = node("B", button);
        a = node("A", GroupNode{}, {b});
        c = node("C", TextNode{}, {}, "Start!");
        hc = node("Hc", TextNode{}, {}, "Start");
        h = node("H", GroupNode{}, {hc});
        ctx.nodes[h].flags = kHidden;
        EditControl edit;
        edit.text.text = "Start";
        e = node("E", ControlNode{edit});
        r = node("R", GroupNode{}, {a, c, h, e});
        hidden_child = node("HRc", TextNode{}, {}, "Start");
        hidden_root = node("HR", GroupNode{}, {hidden_child});
        ctx.nodes[hidden_root].flags = kHidden;
    }
    std::vector<NodeId> run(std::string_view query) {
        const auto steps = parse_query(query);
        // A gtest ASSERT cannot be used in a function that returns a value, so a failed parse is
        // recorded and then left by the return below, before the steps are dereferenced.
        EXPECT_TRUE(steps) << query;
        if (!steps) return {};
        const NodeId roots[] = {hidden_root, r};
        return run_query(ctx, roots, *steps);
    }
};

// The first step looks at the roots and everything under them, and each later step looks strictly
// below a match of the one before. So \"R *\" leaves out R, and \"* * *\" keeps only B and L,
// which have two visible ancestors or more.
TEST(RunQuery, MatchesInPreOrderBelowThePreviousStep) {
    QueryTree t;
    struct Case {
        std::string query;
        std::vector<NodeId> want;
    };
    // An empty ref: matches every visible node, while an empty text: matches none. A text has to
    // match as a whole, ignoring case, so START does not find \"Start!\", but a ref may give just
    // a part of the source. A control answers to its own kind, such as edit, and not to control.
    const Case cases[] = {
        {"*", {t.r, t.a, t.b, t.l, t.c, t.e}},  // hidden root and hidden subtree left out
        {"ref:", {t.r, t.a, t.b, t.l, t.c, t.e}},
        {"ref:QUERY.rsc:b", {t.b}},
        {"text:", {}},
        {"text:START", {t.b, t.l, t.e}},  // the button through its label, the label after it
        {"text:start!", {t.c}},
        {"kind:button", {t.b}},
        {"kind:edit", {t.e}},
        {"kind:control", {}},
        {"kind:label", {t.l}},
        {"A B", {t.b}},
        {"A A", {}},
        {"B A", {}},
        {"R *", {t.a, t.b, t.l, t.c, t.e}},
        {"* *", {t.a, t.b, t.l, t.c, t.e}},
        {"* * *", {t.b, t.l}},
        {"H", {}},
        {"Hc", {}},
        {"HR", {}},
        {"HRc", {}},
        {"R text:Start", {t.b, t.l, t.e}},
    };
    for (const Case& c : cases) EXPECT_EQ(t.run(c.query), c.want) << c.query;
}

TEST(RunQuery, RepeatsBelowSeveralMatchesComeOnce) {
    // R, child A, grandchild B: "* *" finds A below R, and B below R and A.
    UiContext ctx = new_ui_context(testkit::UiPackageBuilder{}.index());
    const NodeId b = push_node(ctx, make_node(GroupNode{}));
    UiNode a_node = make_node(GroupNode{});
    a_node.children = {b};
    const NodeId a = push_node(ctx, std::move(a_node));
    UiNode r_node = make_node(GroupNode{});
    r_node.children = {a};
    const NodeId r = push_node(ctx, std::move(r_node));
    const Steps any2{AnyStep{}, AnyStep{}};
    const NodeId roots[] = {r};
    EXPECT_EQ(run_query(ctx, roots, any2), (std::vector<NodeId>{a, b}));
    // The caller's roots in the caller's order, a root inside another root
    // and a repeated root searched as the literal reading would.
    const NodeId nested[] = {a, r, a};
    const Steps any1{AnyStep{}};
    // Root A gives A and B. Root R then adds only itself, since A and B are already in the result,
    // and the repeated A adds nothing.
    EXPECT_EQ(run_query(ctx, nested, any1), (std::vector<NodeId>{a, b, r}));
    // The second step goes through the first step's matches in their order A, B, R: below A it
    // finds B, and below R it finds A, with B already taken.
    EXPECT_EQ(run_query(ctx, nested, any2), (std::vector<NodeId>{b, a}));
}

// The whole text has to be a number: a space on either side, a decimal comma or a double sign
// gives no value. A number too large for a float becomes infinite with its sign, and one too small
// becomes 0.
TEST(NodeSummary, EditValuesReadWhole) {
    struct Case {
        std::string text;
        std::optional<float> want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"12.5", 12.5f}, {"12,5", std::nullopt}, {"", std::nullopt},  {"-3", -3.0f},     {"+3", 3.0f},
        {"+-3", std::nullopt}, {"1e3", 1000.0f},  {"1e999", inf},     {"-1e999", -inf},  {"1e-999", 0.0f},
        {"inf", inf},          {"-Infinity", -inf}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        UiContext ctx = new_ui_context(testkit::UiPackageBuilder{}.index());
        EditControl edit;
        edit.text.text = c.text;
        const NodeId id = push_node(ctx, make_node(ControlNode{edit}));
        EXPECT_EQ(node_summary(ctx, id).value, c.want) << c.text;
    }
    // A NaN is not equal to itself, so it cannot go into the table above and is tested with isnan.
    const auto nan = read_float_text("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// The line can be split at spaces because the three free texts are quoted, with quotes,
// backslashes and control characters escaped. A missing tick or value is written as a dash, so the
// number of tokens stays the same.
TEST(SummaryLine, EveryMemberIsOneToken) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        NodeSummary summary;
        std::string want;
    };
    // Floats appear in a short form, 0.1 and not the longer decimal expansion of the nearest
    // float. Infinity and NaN have words of their own, which can be compared here as text.
    const Case cases[] = {
        {{"buttonOk", "Dialog\\X.rsc:buttonOk", "Start \"now\"", "button", 42, {10, 20, 110, 40}, true, {}, {}},
         R"("buttonOk" "Dialog\\X.rsc:buttonOk" "Start \"now\"" button 42 10 20 110 40 true - -)"},
        {{"check", "", "", "check", 3, {-5, 0, 7, 9}, false, true, {}}, R"("check" "" "" check 3 -5 0 7 9 false true -)"},
        {{"s", "", "a\tb\nc\x01", "slider", 1, {}, true, {}, 0.1f}, R"("s" "" "a\tb\nc\u0001" slider 1 0 0 0 0 true - 0.1)"},
        {{"e", "", "", "edit", 1, {}, true, {}, inf}, R"("e" "" "" edit 1 0 0 0 0 true - inf)"},
        {{"e", "", "", "edit", 1, {}, true, {}, -inf}, R"("e" "" "" edit 1 0 0 0 0 true - -inf)"},
        {{"e", "", "", "edit", 1, {}, true, {}, std::nanf("")}, R"("e" "" "" edit 1 0 0 0 0 true - nan)"},
        {{"e", "", "", "edit", 1, {}, true, false, 1e20f}, R"("e" "" "" edit 1 0 0 0 0 true false 1e+20)"},
    };
    for (const Case& c : cases) EXPECT_EQ(summary_line(c.summary), c.want);
}

std::string read_query_file(const std::string& path) {
    // Binary mode keeps the line endings as they are in the file. If the file cannot be opened the
    // result is an empty string, which then differs from the summaries and fails the test below.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each control of the every-class dialog is found by name, by kind and (when
// it shows a text) by text; the summary lines of all of them are pinned.
TEST(QueryEveryClass, EachControlByNameKindAndTextWithItsSummary) {
    UiContext ctx = new_ui_context(testkit::every_class_package());
    const auto dialog = load_dialog(ctx, "Dialog\\Every.rsc");
    ASSERT_TRUE(dialog);
    // The summaries contain rectangles, so the dialog has to be laid out before the first one is
    // taken.
    relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    // A tick set by hand makes the pinned line of this control show a ticked state.
    control_as<CheckControl>(ctx.nodes[*find_node_by_name(ctx, dialog->root, "check")])->ticked = true;
    const NodeId roots[] = {dialog->root};
    const auto query = [&](const std::string& q) {
        const auto steps = parse_query(q);
        EXPECT_TRUE(steps) << q;
        return steps ? run_query(ctx, roots, *steps) : std::vector<NodeId>{};
    };
    std::string lines;
    for (const std::string& name : testkit::every_class_element_names()) {
        const auto by_name = query(name);
        // The name must be unique in the dialog. The ASSERT also stops the test before the element
        // is read from an empty result.
        ASSERT_EQ(by_name.size(), 1u) << name;
        const NodeId id = by_name[0];
        const NodeSummary s = node_summary(ctx, id);
        EXPECT_EQ(s.name, name);
        const auto by_kind = query("kind:" + std::string(s.kind));
        EXPECT_NE(std::find(by_kind.begin(), by_kind.end(), id), by_kind.end()) << name;
        // Controls without a text are skipped, because an empty text: step matches nothing.
        if (!s.text.empty()) {
            // The quotes keep a text with spaces together as one step.
            const auto by_text = query("text:\"" + s.text + "\"");
            EXPECT_NE(std::find(by_text.begin(), by_text.end(), id), by_text.end()) << name;
        }
        // The file name is given in lower case although the dialog was loaded as Every.rsc, so
        // this also relies on ref: ignoring case.
        const auto by_ref = query("ref:every.rsc:" + name);
        EXPECT_NE(std::find(by_ref.begin(), by_ref.end(), id), by_ref.end()) << name;
        lines += summary_line(s) + "\n";
    }
    const std::string golden = std::string(HM_TEST_DATA_DIR) + "/every_class_summaries.txt";
    if (lines != read_query_file(golden)) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before FAIL leaves the test. It can then be compared with the pinned one.
        std::ofstream("every_class_summaries.actual.txt", std::ios::binary) << lines;
        FAIL() << "the summaries differ from " << golden << "; see every_class_summaries.actual.txt beside the test";
    }
}

}  // namespace
}  // namespace hm::ui
