// Placeholders: the named "@0" replacement, the rescanning fill of text and
// label nodes with its size cap, and the one-pass fill of texts with names.
#include "hm/ui/tree/placeholders.hpp"

#include <gtest/gtest.h>

#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::ui {
namespace {

// Builds a flat tree for one case: the constructor pushes the root group, which must be in place
// before add, because add hangs each new node under it.
struct PlaceholderTree {
    UiContext ctx = new_ui_context(testkit::UiPackageBuilder{}.index());
    NodeId root = 0;

    NodeId add(std::string name, NodeKind kind, std::string text = {}) {
        UiNode n = make_node(std::move(kind));
        n.name = std::move(name);
        // A node is of one kind, so at most one of these two lines moves the text; a node of
        // another kind leaves it unused.
        if (auto* t = node_as<TextNode>(n)) t->text.text = std::move(text);
        if (auto* l = node_as<LabelNode>(n)) l->text.text = std::move(text);
        const NodeId id = push_node(ctx, std::move(n));
        ctx.nodes[root].children.push_back(id);
        return id;
    }
    std::string shown(NodeId id) const {
        const UiNode& n = ctx.nodes[id];
        if (const auto* t = node_as<TextNode>(n)) return t->text.text;
        if (const auto* l = node_as<LabelNode>(n)) return l->text.text;
        return "<none>";
    }

    PlaceholderTree() { root = push_node(ctx, make_node(GroupNode{})); }
};

TEST(ReplaceNamedTextPlaceholder, EveryZeroOnceWithoutRescanning) {
    struct Case {
        std::string text;
        std::string replacement;
        std::string want;
    };
    // "@01" becomes "x1" because the two characters "@0" are matched without reading a number,
    // unlike fill_placeholders_once, which takes all the digits.
    const Case cases[] = {
        {"@0 made @0", "Anna", "Anna made Anna"},
        {"no placeholder", "Anna", "no placeholder"},
        {"v@0", "@0@0", "v@0@0"},  // the replacement is not scanned again
        {"@01", "x", "x1"},        // the literal "@0", wherever it stands
        {"", "x", ""},
    };
    for (const Case& c : cases) {
        PlaceholderTree t;
        const NodeId label = t.add("textName", LabelNode{}, c.text);
        replace_named_text_placeholder(t.ctx, t.root, "textName", c.replacement);
        EXPECT_EQ(t.shown(label), c.want) << c.text;
    }
}

TEST(ReplaceNamedTextPlaceholder, NoSuchNameChangesNothingAndANodeWithoutTextIsReported) {
    PlaceholderTree t;
    const NodeId text = t.add("textName", TextNode{}, "@0");
    t.add("image", ImageNode{});
    testkit::LogCapture log(kTreeLogTarget);
    replace_named_text_placeholder(t.ctx, t.root, "textAuthor", "x");
    EXPECT_EQ(t.shown(text), "@0");
    EXPECT_EQ(log.text(), "");
    // The name is found, but an image has no text to set, so this is reported; the unknown name
    // above passed in silence.
    replace_named_text_placeholder(t.ctx, t.root, "image", "x");
    EXPECT_EQ(log.text(), "warning set_text on non-text node image\n");
}

TEST(FillTextPlaceholders, ArgumentsApplyInTurnToTheGrowingText) {
    struct Case {
        std::string text;
        std::vector<PlaceholderArg> args;
        std::string want;
    };
    // Each argument searches the whole text left by the one before. In the first case "<@0>"
    // becomes "<a @1 b>" and then "<a Z b>"; with the arguments in the other order the @1 would
    // arrive too late and stay.
    const Case cases[] = {
        {"<@0>", {{0, "a @1 b"}, {1, "Z"}}, "<a Z b>"},  // @1 brought in by the first argument
        {"@1 then @0", {{0, "x"}, {1, "y"}}, "y then x"},
        {"@10 @1", {{1, "Z"}}, "Z0 Z"},  // @1 matches the start of @10
        {"@0 (@1)", {{0, "Build"}}, "Build (@1)"},
        {"@2", {}, "@2"},
    };
    for (const Case& c : cases) {
        PlaceholderTree t;
        const NodeId text = t.add("text", TextNode{}, c.text);
        const NodeId label = t.add("label", LabelNode{}, c.text);
        fill_text_placeholders(t.ctx, text, c.args);
        fill_text_placeholders(t.ctx, label, c.args);
        EXPECT_EQ(t.shown(text), c.want) << c.text;
        EXPECT_EQ(t.shown(label), c.want) << c.text;
    }
}

TEST(FillTextPlaceholders, AButtonIsLeftAlone) {
    PlaceholderTree t;
    const NodeId label = t.add("buttonLabel", LabelNode{}, "@0");
    ButtonNode b;
    b.label = label;
    const NodeId button = t.add("button", b);
    testkit::LogCapture log(kTreeLogTarget);
    const std::vector<PlaceholderArg> args{{0, "x"}};
    // The fill does not follow the button's label id, and unlike the named replacement it logs
    // nothing for a node without text of its own.
    fill_text_placeholders(t.ctx, button, args);
    EXPECT_EQ(t.shown(label), "@0");
    EXPECT_EQ(log.text(), "");
}

TEST(FillTextPlaceholders, ASelfDoublingArgumentIsCutAtTheCapWithOneWarning) {
    PlaceholderTree t;
    // "é" is two bytes: the cut must not split it.
    const NodeId text = t.add("textToolTip", TextNode{}, "@0");
    // Without a cap, each pass turns every "@0" into "é@0@0" and so doubles the placeholders: 6
    // bytes after one pass, 4 * 2^k - 2 after k. Pass 14 gives 65534 bytes and pass 15 would give
    // 131070, over the cap of 65536, so 40 arguments are more than enough.
    std::vector<PlaceholderArg> args(40, {0, "\xC3\xA9@0@0"});
    testkit::LogCapture log(kTreeLogTarget);
    fill_text_placeholders(t.ctx, text, args);
    const std::string s = t.shown(text);
    EXPECT_LE(s.size(), kMaxFilledText);
    EXPECT_GT(s.size(), kMaxFilledText - 8);
    EXPECT_EQ(s.substr(0, 5), "\xC3\xA9\xC3\xA9\xC3");
    // A two-byte lead has the top bits 110, so 0xC3 & 0xE0 is 0xC0, while the continuation byte
    // 0xA9 gives 0xA0.
    EXPECT_NE(static_cast<unsigned char>(s.back()) & 0xE0, 0xC0u) << "a lead byte without its continuation";
    EXPECT_EQ(log.text(), "warning filled text of textToolTip cut at 65536 bytes\n");
}

TEST(FillTextPlaceholders, ATextLongerThanTheCapAsWrittenStaysWhole) {
    PlaceholderTree t;
    // The text starts 12 bytes over the cap and the fill makes it one byte shorter, so being too
    // long at the start is no reason to cut.
    const std::string long_text = std::string(kMaxFilledText + 10, 'x') + "@0";
    const NodeId text = t.add("text", TextNode{}, long_text);
    const std::vector<PlaceholderArg> args{{0, "y"}};
    fill_text_placeholders(t.ctx, text, args);
    EXPECT_EQ(t.shown(text), std::string(kMaxFilledText + 10, 'x') + "y");
}

TEST(FillPlaceholdersOnce, EachPlaceholderOnceNeverInsideAnArgument) {
    struct Case {
        std::string text;
        std::vector<PlaceholderArg> args;
        std::string want;
    };
    // What does not resolve stays as written: "@2" has no argument, "@ 5" has no digit right after
    // the sign, the final "@" has nothing after it, and the long run of nines matches no argument.
    // "@007" is read as 7, and of two arguments for 0 the first wins.
    const Case cases[] = {
        {"@0 saved @1", {{0, "Anna"}, {1, "Hollen"}}, "Anna saved Hollen"},
        {"@0 and @1", {{0, "@1"}, {1, "z"}}, "@1 and z"},  // a name holding a placeholder stays
        {"@10|@1", {{1, "a"}, {10, "b"}}, "b|a"},          // N takes all its digits
        {"@1@1", {{1, "x"}}, "xx"},
        {"@2 @ 5@", {{0, "a"}}, "@2 @ 5@"},
        {"@99999999999999999999999", {{0, "a"}}, "@99999999999999999999999"},
        {"@0", {{0, "first"}, {0, "second"}}, "first"},
        {"mail@007", {{7, "x"}}, "mailx"},
        {"", {{0, "a"}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fill_placeholders_once(c.text, c.args), c.want) << c.text;
}

}  // namespace
}  // namespace hm::ui
