// Tooltips: the target at the pointer, the dialog opened once per target and
// placed at the pointer on every move, its filling with the key and caption
// texts, when painting shows it, and that old tooltips give their storage back.
#include "hm/ui/input/tooltip.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../ui_fixture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/ui_input.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/input/pointer.hpp"

namespace hm::ui {
namespace {

using namespace fixture;
using formats::CrsReference;

constexpr std::string_view kTips = "Dialog\\TipStrings.rsc:tips";
constexpr std::string_view kKeyTip = "Dialog\\Tip.rsc";
constexpr std::string_view kCaptionTip = "Dialog\\TipCaption.rsc";

formats::TextPart tip_text(std::string_view key) {
    formats::TextPart t;
    t.font = std::string(testkit::kTestFontKey);
    t.string_table = std::string(kTips);
    t.text_key = std::string(key);
    return t;
}

// Two tooltip dialogs: one with the key-binding host and "@0 (@1)", one with
// the caption host and a title and description.
std::shared_ptr<formats::ResourceIndex> tooltip_package() {
    testkit::UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    b.string_table(kTips, {{"fmt", "@0 (@1)"}, {"one", "@0"}});
    const auto el = [](std::string_view dialog, std::string_view name) {
        return std::string(dialog) + ".rsc:" + std::string(name);
    };
    b.element(el("Dialog\\Tip", "textToolTip"), formats::TextDescription{tip_text("fmt")});
    b.element(el("Dialog\\Tip", "textHotKey"), formats::TextDescription{tip_text("one")});
    b.element(el("Dialog\\Tip", "root"),
              formats::GroupDescription{{el("Dialog\\Tip", "textToolTip"), el("Dialog\\Tip", "textHotKey")}});
    formats::Dialog key_tip;
    key_tip.root = el("Dialog\\Tip", "root");
    key_tip.hosts = {{kTooltipKeyController, std::nullopt, std::nullopt, ""}};
    b.dialog(el("Dialog\\Tip", "resource"), key_tip);

    for (const char* name : {"text", "textTitle", "textDesc"}) {
        b.element(el("Dialog\\TipCaption", name), formats::TextDescription{tip_text("one")});
    }
    b.element(el("Dialog\\TipCaption", "root"),
              formats::GroupDescription{{el("Dialog\\TipCaption", "text"), el("Dialog\\TipCaption", "textTitle"),
                                         el("Dialog\\TipCaption", "textDesc")}});
    formats::Dialog caption_tip;
    caption_tip.root = el("Dialog\\TipCaption", "root");
    caption_tip.hosts = {{kTooltipCaptionController, std::nullopt, std::nullopt, ""}};
    b.dialog(el("Dialog\\TipCaption", "resource"), caption_tip);
    return b.index();
}

// A screen of nodes with tooltips, by rectangle:
//   b  (10, 10)-(60, 30)      button "Build" with the key tooltip, key text B
//   g  (100, 10)-(200, 60)    group with the caption tooltip, holding
//   c  (110, 20)-(150, 40)    a button with a text and no tooltip dialog
//   e  (300, 10)-(350, 30)    button with a tooltip dialog and no text
//   g2 (400, 10)-(500, 60)    group "Outer" with the caption tooltip, holding
//   d  (410, 20)-(450, 40)    a button without a text
//   m  (600, 10)-(680, 26)    combo whose open list (600, 26)-(680, 80) has the
//                             key tooltip, over u (600, 30)-(680, 50), "Under"
//   f  (700, 10)-(750, 30)    button whose tooltip dialog does not exist
struct TipScreen {
    UiContext ctx = new_ui_context(tooltip_package());
    NodeId root = 0, b = 0, g = 0, c = 0, e = 0, g2 = 0, d = 0, m = 0, list = 0, u = 0, f = 0;

    template <class Setup>
    NodeId put(NodeKind kind, Rect r, Setup&& setup, std::optional<NodeId> parent) {
        const NodeId id = add(ctx, std::move(kind), [&](UiNode& n) {
            n.rect = r;
            setup(n);
        });
        if (parent) ctx.nodes[*parent].children.push_back(id);
        return id;
    }
    static auto tip(std::string text, std::optional<std::string_view> dialog) {
        return [text = std::move(text), dialog](UiNode& n) {
            n.tooltip_text = text;
            if (dialog) n.tooltip_dialog = std::string(*dialog);
        };
    }

    TipScreen() {
        root = put(GroupNode{}, {0, 0, 1000, 1000}, [](UiNode&) {}, std::nullopt);
        b = put(ButtonNode{}, {10, 10, 60, 30}, tip("Build", kKeyTip), root);
        ctx.nodes[b].hot_key_text = "B";
        g = put(GroupNode{}, {100, 10, 200, 60}, tip("Group", kCaptionTip), root);
        c = put(ButtonNode{}, {110, 20, 150, 40}, tip("Inner", std::nullopt), g);
        e = put(ButtonNode{}, {300, 10, 350, 30}, tip("", kKeyTip), root);
        g2 = put(GroupNode{}, {400, 10, 500, 60}, tip("Outer", kCaptionTip), root);
        ctx.nodes[g2].tooltip_caption = std::pair<std::string, std::string>{"Title", "Desc"};
        d = put(ButtonNode{}, {410, 20, 450, 40}, tip("", std::nullopt), g2);
        u = put(ButtonNode{}, {600, 30, 680, 50}, tip("Under", kKeyTip), root);
        const NodeId face = put(ButtonNode{}, {600, 10, 680, 26}, [](UiNode&) {}, std::nullopt);
        ListNode rows;
        rows.items = {"One", "Two"};
        rows.row_height = 16;
        list = put(rows, {600, 26, 680, 80}, tip("List", kKeyTip), std::nullopt);
        m = put(ControlNode{ComboControl{face, list, true}}, {600, 10, 680, 26}, [](UiNode&) {}, root);
        f = put(ButtonNode{}, {700, 10, 750, 30}, tip("Lost", "Dialog\\Missing.rsc"), root);
    }
    void move(std::int32_t x, std::int32_t y) { pointer_move(ctx, x, y, root); }
    std::string text_in_tip(std::string_view name) {
        const auto id = find_node_by_name(ctx, ctx.tooltip->second, name);
        if (!id) return "<none>";
        return node_as<TextNode>(ctx.nodes[*id])->text.text;
    }
};

TEST(TooltipTarget, TheDeepestTextOnTheLastNodeHitOrItsAncestors) {
    TipScreen s;
    struct Case {
        std::int32_t x, y;
        std::optional<NodeId> target;
        std::optional<NodeId> opened;  // the target whose tooltip opens
    };
    const Case cases[] = {
        {20, 20, s.b, s.b},
        {120, 30, s.c, std::nullopt},    // a deeper text without a dialog shows none
        {160, 50, s.g, s.g},             // the group around it, beside the button
        {310, 20, std::nullopt, std::nullopt},  // an empty text never gives a tooltip
        {420, 30, s.g2, s.g2},           // an ancestor's text over a button without one
        {610, 35, s.list, s.list},       // the open list's nodes, not the button under it
        {720, 20, s.f, std::nullopt},    // a dialog that does not load
        {900, 900, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        TipScreen t;
        t.ctx.pointer_x = c.x;
        t.ctx.pointer_y = c.y;
        EXPECT_EQ(tooltip_target(t.ctx, t.root), c.target) << c.x;
        t.move(c.x, c.y);
        EXPECT_EQ(t.ctx.tooltip ? std::optional(t.ctx.tooltip->first) : std::nullopt, c.opened) << c.x;
        EXPECT_EQ(t.ctx.tooltip_opened.has_value(), c.opened.has_value()) << c.x;
    }
}

TEST(UpdateTooltip, TheFirstMoveOpensItAndLaterMovesCarryIt) {
    TipScreen s;
    s.move(20, 20);
    ASSERT_TRUE(s.ctx.tooltip);
    const NodeId tip = s.ctx.tooltip->second;
    ASSERT_TRUE(s.ctx.tooltip_opened);
    EXPECT_EQ(s.ctx.tooltip_opened->target, s.b);
    EXPECT_EQ(s.ctx.tooltip_opened->controllers, std::vector<std::uint32_t>{kTooltipKeyController});
    // "@0 (@1)" with the tooltip text and the key text.
    EXPECT_EQ(s.text_in_tip("textToolTip"), "Build (B)");
    EXPECT_EQ(s.text_in_tip("textHotKey"), "B");
    const Rect first = s.ctx.nodes[tip].rect;
    EXPECT_EQ(first.left, 20);
    EXPECT_EQ(first.bottom, 20);
    EXPECT_GT(first.right - first.left, 0);
    EXPECT_EQ(first.bottom - first.top, s.ctx.nodes[tip].height);
    const NodeId next_id = s.ctx.nodes.next_id();
    s.move(40, 25);
    EXPECT_EQ(s.ctx.tooltip->second, tip);
    EXPECT_EQ(s.ctx.nodes.next_id(), next_id) << "the same target loads nothing";
    const Rect moved = s.ctx.nodes[tip].rect;
    EXPECT_EQ(moved, (Rect{40, 25 - (first.bottom - first.top), 40 + first.right - first.left, 25}));
}

TEST(UpdateTooltip, TheCaptionHostFillsTitleAndDescription) {
    TipScreen s;
    s.move(420, 30);
    ASSERT_TRUE(s.ctx.tooltip);
    EXPECT_EQ(s.text_in_tip("text"), "Outer");
    EXPECT_EQ(s.text_in_tip("textTitle"), "Title");
    EXPECT_EQ(s.text_in_tip("textDesc"), "Desc");
}

TEST(TooltipPaint, TheTooltipShowsOnlyOverItsTargetWithNoButtonHeld) {
    TipScreen s;
    s.move(20, 20);
    const std::size_t with = paint_tree(s.ctx, s.root).size();
    std::vector<DrawItem> tip_items;
    draw_node(s.ctx, s.ctx.tooltip->second, 0xFFFFFFFFu, std::nullopt, tip_items);
    ASSERT_FALSE(tip_items.empty());
    EXPECT_TRUE(tooltip_shown(s.ctx));
    pointer_update(s.ctx, true, s.root);
    EXPECT_FALSE(tooltip_shown(s.ctx)) << "a held button hides it";
    const std::size_t held = paint_tree(s.ctx, s.root).size();
    EXPECT_EQ(held + tip_items.size(), with);
    pointer_update(s.ctx, false, s.root);
    EXPECT_TRUE(tooltip_shown(s.ctx)) << "released over the same node";
    s.move(900, 900);
    EXPECT_FALSE(tooltip_shown(s.ctx)) << "the pointer left its target";
    EXPECT_TRUE(s.ctx.tooltip) << "still recorded";
    s.move(720, 20);  // a target whose dialog does not load keeps the old record hidden
    EXPECT_EQ(s.ctx.tooltip->first, s.b);
    EXPECT_FALSE(tooltip_shown(s.ctx));
}

TEST(UpdateTooltip, OldTooltipsGiveTheirStorageBack) {
    TipScreen s;
    s.move(20, 20);
    s.move(420, 30);
    const std::size_t live = s.ctx.nodes.live_count();
    for (int i = 0; i < 10000; ++i) s.move(i % 2 == 0 ? 20 : 420, i % 2 == 0 ? 20 : 30);
    EXPECT_EQ(s.ctx.nodes.live_count(), live);
    EXPECT_LE(s.ctx.nodes.page_count(), live / NodeArena::kPageSize + 4);
    EXPECT_EQ(s.ctx.tooltip->first, s.g2);
}

std::string read_tooltip_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The scene of the interface pictures: the every-class dialog with its edit
// focused and the OK button's tooltip open, its draw items pinned.
TEST(EveryClassScene, AFocusedEditAndATooltipOverTheOkButton) {
    testkit::ScriptedUi ui(testkit::every_class_tooltip_package(), "Dialog\\Every.rsc");
    testkit::show_focused_edit_and_tooltip(ui);
    EXPECT_EQ(ui.ctx.focused, ui.node("edit"));
    EXPECT_TRUE(control_as<EditControl>(ui.ctx.nodes[ui.node("edit")])->caret_visible);
    ASSERT_TRUE(ui.ctx.tooltip);
    EXPECT_EQ(ui.ctx.tooltip->first, ui.node("buttonOk"));
    EXPECT_TRUE(tooltip_shown(ui.ctx));
    const NodeId tip = ui.ctx.tooltip->second;
    const auto text = find_node_by_name(ui.ctx, tip, "textToolTip");
    ASSERT_TRUE(text);
    EXPECT_EQ(node_as<TextNode>(ui.ctx.nodes[*text])->text.text, "Confirm (Enter)");
    EXPECT_EQ(ui.ctx.nodes[tip].rect.left, ui.ctx.pointer_x);
    EXPECT_EQ(ui.ctx.nodes[tip].rect.bottom, ui.ctx.pointer_y);

    const std::string dump = dump_draw_items(paint_tree(ui.ctx, ui.root()), &ui.ctx.resources);
    const std::string golden = std::string(HM_TEST_DATA_DIR) + "/every_class_tooltip.txt";
    if (dump != read_tooltip_file(golden)) {
        std::ofstream("every_class_tooltip.actual.txt", std::ios::binary) << dump;
        FAIL() << "the dump differs from " << golden << "; see every_class_tooltip.actual.txt beside the test";
    }
}

}  // namespace
}  // namespace hm::ui
