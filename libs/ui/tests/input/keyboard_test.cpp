// The keyboard: focus traversal, list, combo, slider and edit keys, hot keys,
// typed text and its character rules, the commit of edits, parse_leading_int
// and the per-update tick.
#include "hm/ui/input/keyboard.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../ui_fixture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/ui_input.hpp"
#include "hm/ui/input/events.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// A root group; nodes are added as its children.
struct Keys {
    // Declared before root, because root's initializer adds its node to this context.
    UiContext ctx = context();
    NodeId root = add(ctx, GroupNode{});

    template <class Setup>
    NodeId put(NodeKind kind, Setup&& setup) {
        // The root is looked up by id after the node is added, so no reference into ctx.nodes is
        // held while the container may grow.
        const NodeId id = add(ctx, std::move(kind), std::forward<Setup>(setup));
        ctx.nodes[root].children.push_back(id);
        return id;
    }
    NodeId put(NodeKind kind) {
        return put(std::move(kind), [](UiNode&) {});
    }
    NodeId button(std::optional<std::uint32_t> hot_key = std::nullopt) {
        return put(ButtonNode{}, [&](UiNode& n) { n.hot_key = hot_key; });
    }
    NodeId list(std::size_t rows, std::optional<std::size_t> selected = std::nullopt) {
        ListNode l;
        l.items = std::vector<std::string>(rows, "row");
        l.selected = selected;
        return put(l);
    }
    // An edit that is unlimited unless told otherwise, with the caret after its last character.
    // The font matters because typed characters beyond ASCII are dropped when the font doesn't map
    // them.
    NodeId edit(std::string text, std::uint64_t max_length = EditControl::kUnlimited, std::string allowed = {}) {
        EditControl e;
        e.text.text = std::move(text);
        // Counted from the member, since the parameter has been moved from by now. The caret is in
        // characters, not bytes, so "ü" counts as one.
        e.caret = utf8_char_count(e.text.text);
        e.max_length = max_length;
        e.allowed_chars = std::move(allowed);
        e.text.font = load_font(ctx.resources, testkit::kTestFontKey);
        return put(ControlNode{e});
    }
    // A closed combo with a list of the three items.
    NodeId combo() {
        // The button and the list are not children of root. They are reached through the combo, so
        // keys and focus must find them by its fields.
        const NodeId b = add(ctx, ButtonNode{});
        ListNode l;
        l.items = {"One", "Two", "Three"};
        const NodeId list_id = add(ctx, l);
        return put(ControlNode{ComboControl{b, list_id, false}});
    }
    bool key(UiKey k) { return key_event(ctx, root, k); }
    // Takes the queue and leaves it empty, so each check sees just the events since the previous
    // call. Comparing with an empty vector therefore proves that the last key queued nothing.
    std::vector<UiEvent> events() { return std::exchange(ctx.events, {}); }
    EditControl& edit_of(NodeId id) { return payload<EditControl>(ctx, id); }
};

TEST(KeyEvent, TabAndBackTabWalkTheFocusableNodesAndWrap) {
    struct Case {
        int focused;  // index into the buttons, -1 none
        UiKey key;
        int want;
    };
    // Without a focus, Tab enters at the first button and BackTab at the last. From button 2 Tab
    // goes round to 0, and from 0 BackTab goes round to 2.
    const Case cases[] = {
        {-1, kKeyTab, 0}, {0, kKeyTab, 1}, {2, kKeyTab, 0}, {-1, kKeyBackTab, 2}, {0, kKeyBackTab, 2}, {2, kKeyBackTab, 1},
    };
    for (const Case& c : cases) {
        Keys k;
        const NodeId buttons[] = {k.button(), k.button(), k.button()};
        // Added after the buttons, so Tab from the last button would land here if text could take
        // the focus.
        k.put(TextNode{});  // not focusable
        if (c.focused >= 0) k.ctx.focused = buttons[c.focused];
        EXPECT_TRUE(k.key(c.key));
        EXPECT_EQ(k.ctx.focused, buttons[c.want]) << c.focused;
    }
    // With nothing to focus the key is reported as not handled.
    Keys none;
    none.put(TextNode{});
    EXPECT_FALSE(none.key(kKeyTab));
    EXPECT_EQ(none.ctx.focused, std::nullopt);
    // A focus that left the tree is dropped first.
    Keys gone;
    // The focused node is added to the context but never hung under root. Once that focus is
    // dropped, BackTab starts from none and takes the last focusable node, which is this one.
    const NodeId b = gone.button();
    gone.ctx.focused = add(gone.ctx, ButtonNode{});
    EXPECT_TRUE(gone.key(kKeyBackTab));
    EXPECT_EQ(gone.ctx.focused, b);
}

TEST(KeyEvent, EnterActivatesTheFocusedNodeOrFallsBackToHotKeyThirteen) {
    Keys k;
    const NodeId ok = k.button(kHotKeyEnter);
    const NodeId other = k.button();
    // Focused below to show the fallback: Enter on the list yields no event, so the key goes on to
    // the button that has the Enter hot key.
    const NodeId list = k.list(3, 1);
    k.ctx.focused = other;
    EXPECT_TRUE(k.key(kKeyEnter));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{clicked_event(other)});
    k.ctx.focused = list;  // a list gives no click
    EXPECT_TRUE(k.key(kKeyEnter));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{clicked_event(ok)});
    k.ctx.focused = other;
    EXPECT_TRUE(k.key(kKeySpace));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{clicked_event(other)});
    // With no focus, both keys are looked up as hot keys. Enter finds the OK button, while Space
    // finds nothing and stays unhandled.
    k.ctx.focused.reset();
    EXPECT_FALSE(k.key(kKeySpace)) << "no node has the hot key 32";
    EXPECT_TRUE(k.key(kKeyEnter));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{clicked_event(ok)});
}

TEST(KeyEvent, EscapeClosesPopUpsBeforeReachingHotKeyTwentySeven) {
    Keys k;
    const NodeId combo = k.combo();
    const NodeId cancel = k.button(kHotKeyEscape);
    // Opened directly and not focused, so Escape has to find the open combo itself. The first
    // press is used up by closing it, without an event, and only the second one clicks the cancel
    // button.
    payload<ComboControl>(k.ctx, combo).open = true;
    EXPECT_TRUE(k.key(kKeyEscape));
    EXPECT_FALSE(payload<ComboControl>(k.ctx, combo).open);
    EXPECT_EQ(k.events(), std::vector<UiEvent>{});
    EXPECT_TRUE(k.key(kKeyEscape));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{clicked_event(cancel)});
}

TEST(KeyEvent, CharactersLookForTheirUpperCaseHotKeyUnlessAnEditTakesThem) {
    Keys k;
    const NodeId a = k.button('A');
    const NodeId e = k.edit("");
    // The hot key is stored as 'A', so both 'a' and 'A' must reach it.
    EXPECT_TRUE(k.key('a'));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{clicked_event(a)});
    EXPECT_TRUE(k.key('A'));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{clicked_event(a)});
    EXPECT_FALSE(k.key('b')) << "no such hot key";
    k.ctx.focused = e;
    // The button with hot key 'A' is still in the tree, but the focused edit comes first. The key
    // is left unhandled so that the same character can arrive through type_text, which would
    // otherwise act on top of a click.
    EXPECT_FALSE(k.key('a')) << "the edit leaves characters to typed text";
    EXPECT_TRUE(type_text(k.ctx, "a"));
    EXPECT_EQ(k.edit_of(e).text.text, "a");
    EXPECT_EQ(k.events(), std::vector<UiEvent>{changed_event(e)});
}

// The search stops at the first node with a matching hot key, even if activating that node gives
// no event. The button with the same key is therefore never clicked.
TEST(KeyEvent, AHotKeyNodeWithoutAnEventEndsTheSearch) {
    Keys k;
    k.put(GroupNode{}, [](UiNode& n) { n.hot_key = 'Q'; });  // listed first, activates to nothing
    k.button('Q');
    EXPECT_FALSE(k.key('q'));
    EXPECT_EQ(k.events(), std::vector<UiEvent>{});
}

TEST(KeyEvent, DownOpensAClosedComboAndEnterChoosesTheRow) {
    Keys k;
    const NodeId combo = k.combo();
    const NodeId list = payload<ComboControl>(k.ctx, combo).list;
    k.ctx.focused = combo;
    // One key does three things: it opens the list, selects the first row and moves the focus into
    // the list so that further keys go there. Nothing has been chosen yet, so no event is queued.
    EXPECT_TRUE(k.key(kKeyDown));
    EXPECT_TRUE(payload<ComboControl>(k.ctx, combo).open);
    EXPECT_EQ(node_as<ListNode>(k.ctx.nodes[list])->selected, 0u);
    EXPECT_EQ(k.ctx.focused, list);
    EXPECT_EQ(k.events(), std::vector<UiEvent>{});
    EXPECT_TRUE(k.key(kKeyEnd));
    EXPECT_EQ(node_as<ListNode>(k.ctx.nodes[list])->selected, 2u);
    EXPECT_TRUE(k.key(kKeyEnter));
    // The queue was not emptied after End, so this also proves that moving within a combo's list
    // reports nothing. A list on its own reports each move, as the next test shows.
    EXPECT_EQ(k.events(), std::vector<UiEvent>{selected_event(combo, 2)});
    EXPECT_FALSE(payload<ComboControl>(k.ctx, combo).open);
    // The focus goes back to the combo, since its list is closed now and could no longer take
    // keys.
    EXPECT_EQ(k.ctx.focused, combo);
    EXPECT_EQ(k.ctx.sound_cues, std::vector<std::uint64_t>{kCueButtonUp});
}

TEST(KeyEvent, ListKeysMoveTheSelection) {
    struct Case {
        std::size_t rows;
        std::optional<std::size_t> selected;
        UiKey key;
        std::optional<std::size_t> want;  // none: not taken by the list
    };
    // A page is ten rows: 12 - 10 = 2, while 8 + 10 is held at the last row, 14, and 8 - 10 at 0.
    // Without a selection both Down and Up choose row 0. Left is not a list key and stays
    // unhandled.
    const Case cases[] = {
        {15, 8, kKeyPageDown, 14},  {15, 12, kKeyPageUp, 2}, {15, 8, kKeyPageUp, 0},   {15, std::nullopt, kKeyDown, 0},
        {15, std::nullopt, kKeyUp, 0}, {15, 0, kKeyUp, 0},    {15, 14, kKeyDown, 14}, {15, 3, kKeyHome, 0},
        {15, 3, kKeyEnd, 14},        {15, 3, kKeyLeft, std::nullopt},
    };
    for (const Case& c : cases) {
        Keys k;
        const NodeId list = k.list(c.rows, c.selected);
        k.ctx.focused = list;
        EXPECT_EQ(k.key(c.key), c.want.has_value());
        if (c.want) {
            EXPECT_EQ(node_as<ListNode>(k.ctx.nodes[list])->selected, c.want);
            // The scroll request and the event are expected even when the selection stays put, as
            // with Up on row 0 or Down on row 14.
            EXPECT_TRUE(node_as<ListNode>(k.ctx.nodes[list])->scroll_to_selection);
            EXPECT_EQ(k.events(), std::vector<UiEvent>{selected_event(list, *c.want)});
        }
    }
}

TEST(KeyEvent, SliderKeysStepAndReachTheEnds) {
    struct Case {
        UiKey key;
        std::int32_t steps;
        float want;
    };
    // Down acts like Left and Up like Right. Ten steps over a maximum of 100 move the value by 10,
    // so 50 becomes 40 or 60. With zero steps the key still moves it, here by 1 to 51.
    const Case cases[] = {
        {kKeyLeft, 10, 40}, {kKeyDown, 10, 40}, {kKeyRight, 10, 60}, {kKeyUp, 10, 60},
        {kKeyHome, 10, 0},  {kKeyEnd, 10, 100}, {kKeyRight, 0, 51},
    };
    for (const Case& c : cases) {
        Keys k;
        SliderControl s;
        s.maximum = 100;
        s.value = 50;
        s.steps = c.steps;
        const NodeId slider = k.put(ControlNode{s});
        k.ctx.focused = slider;
        EXPECT_TRUE(k.key(c.key));
        EXPECT_FLOAT_EQ(payload<SliderControl>(k.ctx, slider).value, c.want);
        EXPECT_EQ(k.events(), std::vector<UiEvent>{changed_event(slider)});
    }
}

TEST(KeyEvent, EditKeysMoveTheCaretAndDeleteWholeCharacters) {
    struct Case {
        std::string text;
        std::uint64_t caret;
        UiKey key;
        std::string want_text;
        std::uint64_t want_caret;
        bool changed;
    };
    // "aüb" is four bytes but three characters, so caret 2 stands after the ü and Backspace
    // removes bytes 1 and 2. Literals are split before "b" because a hex escape would otherwise
    // swallow it as a further digit. Up and PageDown do nothing here but still count as handled,
    // which keeps them from going elsewhere.
    const Case cases[] = {
        {"abc", 0, kKeyBackspace, "abc", 0, false}, {"abc", 2, kKeyBackspace, "ac", 1, true},
        {"abc", 3, kKeyDelete, "abc", 3, false},    {"abc", 1, kKeyDelete, "ac", 1, true},
        {"a\xC3\xBC" "b", 2, kKeyBackspace, "ab", 1, true},  // the two bytes of ü go together
        {"a\xC3\xBC" "b", 1, kKeyDelete, "ab", 1, true},
        {"abc", 9, kKeyLeft, "abc", 2, false},  // a caret past the end is held to it first
        {"abc", 3, kKeyRight, "abc", 3, false},   {"abc", 0, kKeyLeft, "abc", 0, false},
        {"abc", 1, kKeyEnd, "abc", 3, false},     {"abc", 2, kKeyHome, "abc", 0, false},
        {"abc", 1, kKeyUp, "abc", 1, false},      {"abc", 1, kKeyPageDown, "abc", 1, false},
    };
    for (const Case& c : cases) {
        Keys k;
        const NodeId e = k.edit(c.text);
        // Replaces the end position that edit() set, including the deliberate 9 in a text of three
        // characters.
        k.edit_of(e).caret = c.caret;
        k.ctx.focused = e;
        EXPECT_TRUE(k.key(c.key)) << c.text;
        EXPECT_EQ(k.edit_of(e).text.text, c.want_text) << c.text << " " << c.caret;
        EXPECT_EQ(k.edit_of(e).caret, c.want_caret) << c.text << " " << c.caret;
        // Caret moves, and deletions with nothing to delete, queue no event.
        EXPECT_EQ(k.events().size(), c.changed ? 1u : 0u);
    }
}

TEST(KeyEvent, EnterOrEscapeInAnEditCommitsIt) {
    for (const UiKey key : {kKeyEnter, kKeyEscape}) {
        Keys k;
        // Would be clicked if Escape went past the edit. The single commit event shows that the
        // edit used up the key.
        k.button(kHotKeyEscape);
        const NodeId e = k.edit("x");
        k.ctx.focused = e;
        EXPECT_TRUE(k.key(key));
        EXPECT_EQ(k.events(), std::vector<UiEvent>{committed_event(e)});
        // Committing also drops the focus, so the next Enter or Escape can reach the hot keys.
        EXPECT_EQ(k.ctx.focused, std::nullopt);
    }
}

TEST(TypeText, EachCharacterIsTakenOrDroppedByTheEditsRules) {
    // A font that maps ü as well, for the characters beyond ASCII.
    testkit::UiPackageBuilder pkg;
    testkit::add_standard_ui_assets(pkg);
    formats::Font wide = testkit::test_font();
    // The map is indexed by code point, so it has to reach past 0xFC, the code of ü, before that
    // entry is set. The ü borrows the glyph of u, which is enough to count as mapped.
    wide.char_map.resize(256, 0xFFFF);
    wide.char_map[0xFC] = wide.char_map['u'];
    pkg.font("Font\\Wide.rsc:resource", wide);
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t max_length;
        std::string allowed;
        bool wide_font;
        std::string typed;
        std::string want;
    };
    // An empty list of allowed characters still refuses ':' and ';', while a list holding ':' lets
    // that through and drops the letters. With a list set, ü is dropped even though the list names
    // it and the font maps it. Length counts characters: three of four ü fit into a maximum of 3,
    // though they take six bytes.
    const Case cases[] = {
        {"full", "abc", 3, "", false, "de", "abc"},
        {"digits only", "", 10, "0123456789", false, "a1b2", "12"},
        {"colon refused", "", 10, "", false, "a:b;c", "abc"},
        {"colon allowed", "", 10, ":", false, "a:b", ":"},
        {"control characters", "", 10, "", false, "a\tb\x7F" "c", "abc"},
        {"beyond ASCII, mapped", "", 10, "", true, "Z\xC3\xBCrich", "Z\xC3\xBCrich"},
        {"beyond ASCII, unmapped", "", 10, "", false, "Z\xC3\xBCrich", "Zrich"},
        {"beyond ASCII, restricted", "", 10, "Zrich\xC3\xBC", true, "Z\xC3\xBCrich", "Zrich"},
        {"counted in characters", "", 3, "", true, "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", "\xC3\xBC\xC3\xBC\xC3\xBC"},
        {"C1 control", "", 10, "", true, "a\xC2\x85" "b", "ab"},
    };
    for (const Case& c : cases) {
        UiContext ctx = new_ui_context(pkg.index());
        EditControl e;
        e.text.text = c.text;
        e.caret = utf8_char_count(c.text);
        e.max_length = c.max_length;
        e.allowed_chars = c.allowed;
        e.text.font = load_font(ctx.resources, c.wide_font ? "Font\\Wide.rsc:resource" : testkit::kTestFontKey);
        // Not attached to any root: type_text gets no tree and finds the edit through the focus
        // alone.
        const NodeId id = push_node(ctx, make_node(ControlNode{e}));
        ctx.focused = id;
        // Text is handled once an editable edit has the focus, even if no character is taken, as
        // in the "full" row.
        EXPECT_TRUE(type_text(ctx, c.typed)) << c.name;
        EXPECT_EQ(payload<EditControl>(ctx, id).text.text, c.want) << c.name;
        EXPECT_EQ(payload<EditControl>(ctx, id).caret, utf8_char_count(c.want)) << c.name;
        // One call queues at most one change event, however many characters it inserts: "a1b2"
        // puts in two digits and reports once.
        EXPECT_EQ(ctx.events.size(), c.want != c.text ? 1u : 0u) << c.name;
    }
}

TEST(TypeText, InsertsAtTheCaretAndNeedsAnEditableFocus) {
    Keys k;
    const NodeId e = k.edit("ad");
    // The caret stands between "a" and "d", so "bc" lands there and the caret moves on by the two
    // inserted characters, to 3.
    k.edit_of(e).caret = 1;
    k.ctx.focused = e;
    EXPECT_TRUE(type_text(k.ctx, "bc"));
    EXPECT_EQ(k.edit_of(e).text.text, "abcd");
    EXPECT_EQ(k.edit_of(e).caret, 3u);
    // A maximum of 0 makes the edit read-only. Unlike a full edit, it doesn't handle the text at
    // all, so the call returns false.
    const NodeId read_only = k.edit("x", 0);
    k.ctx.focused = read_only;
    EXPECT_FALSE(type_text(k.ctx, "y"));
    k.ctx.focused = k.button();
    EXPECT_FALSE(type_text(k.ctx, "y"));
    k.ctx.focused.reset();
    EXPECT_FALSE(type_text(k.ctx, "y"));
}

TEST(CommitEdit, ANumericEditHoldsItsLeadingNumberInItsRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string text;
        float lo, hi;
        std::string want;
    };
    // The leading number is read first and then held in the range: "x" reads as 0 and becomes 1,
    // and "-7" becomes 1. NaN bounds both count as 0, which forces "12" to "0". As a float
    // 2147483647 rounds up to 2147483648, one past i32, so that bound must saturate before it is
    // compared.
    const Case cases[] = {
        {"150", 1, 99, "99"},
        {"x", 1, 99, "1"},
        {"42abc", 99, 1, "42"},  // the bounds in either order
        {"-7", 1, 99, "1"},
        {"99999999999", -1e30f, 3e9f, "2147483647"},  // bounds beyond i32 saturate
        {"-99999999999", -1e30f, 3e9f, "-2147483648"},
        {"12", nan, nan, "0"},
        {"12", 2147483647.0f, 0, "12"},
    };
    for (const Case& c : cases) {
        Keys k;
        const NodeId e = k.edit(c.text);
        k.edit_of(e).numeric = true;
        k.edit_of(e).range_start = c.lo;
        k.edit_of(e).range_end = c.hi;
        commit_edit(k.ctx, e);
        EXPECT_EQ(k.edit_of(e).text.text, c.want) << c.text;
        // The rewritten text can be shorter than the typed one. For "150" the caret stood at 3 and
        // has to come back to 2 or less once the text is "99".
        EXPECT_LE(k.edit_of(e).caret, utf8_char_count(c.want));
        // Rewriting the text adds no change event of its own. The commit is the only one queued.
        EXPECT_EQ(k.events(), std::vector<UiEvent>{committed_event(e)});
    }
}

TEST(ParseLeadingInt, SignDigitsAndSaturation) {
    // Leading white space is skipped, including the three-byte ideographic space before "5". The
    // sign must touch its digits, so "- 3" gives 0. Digits past the range saturate instead of
    // wrapping, and the lowest i32 itself is read exactly.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"12abc", 12},       {" -7", -7},           {"+", 0},          {"", 0},
        {"99999999999", 2147483647}, {"-99999999999", -2147483648}, {"-2147483648", -2147483648},
        {"\xE3\x80\x80" "5", 5}, {"+3", 3}, {"- 3", 0}, {"abc", 0},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_leading_int(text), want) << text;
}

TEST(TickUi, AnimationsLoopAtTheirFrameRate) {
    Keys k;
    AnimationNode a;
    a.frames = std::vector<std::optional<UiSprite>>(10, sprite(1, 1));
    // Half a second at 5 frames a second is 2.5 frames. The fraction is carried over, so the
    // positions 2.5, 5, 7.5, 10 and 12.5 show frames 2, 5, 7, 0 and 2 of the ten. Dropping it
    // would give 2, 4, 6 instead.
    a.frame_rate = 5;
    const NodeId id = k.put(a);
    AnimationNode still = a;
    // A rate of zero holds the animation on its first frame.
    still.frame_rate = 0;
    const NodeId still_id = k.put(still);
    std::vector<std::size_t> frames;
    for (int i = 0; i < 5; ++i) {
        tick_ui(k.ctx, 0.5f);
        frames.push_back(node_as<AnimationNode>(k.ctx.nodes[id])->frame);
    }
    EXPECT_EQ(frames, (std::vector<std::size_t>{2, 5, 7, 0, 2}));
    EXPECT_EQ(node_as<AnimationNode>(k.ctx.nodes[still_id])->frame, 0u);
}

TEST(TickUi, TheFocusedEditsCaretBlinksInHalfSeconds) {
    Keys k;
    const NodeId e = k.edit("x");
    k.ctx.focused = e;
    std::vector<bool> shown;
    // The caret is still hidden after the first 0.3 s and flips on the second, fourth and sixth
    // tick, at about 0.6, 1.2 and 1.8 s. The fifth tick, at about 1.5 s, falls next to a
    // half-second boundary and must not flip it.
    for (int i = 0; i < 6; ++i) {
        tick_ui(k.ctx, 0.3f);
        shown.push_back(k.edit_of(e).caret_visible);
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true, false, false, true}));
}

TEST(ScriptedKeys, TypingATownNameIntoTheEveryClassDialog) {
    testkit::ScriptedUi ui(testkit::every_class_package(), "Dialog\\Every.rsc");
    ui.click("edit");
    EXPECT_EQ(ui.ctx.focused, ui.node("edit"));
    // Puts the caret at the end wherever the click left it, so that the letters are appended.
    ui.key(kKeyEnd);
    for (const char c : std::string("de")) ui.key(static_cast<UiKey>(c));
    // Takes the "e" away again, leaving one added letter, "d".
    ui.key(kKeyBackspace);
    EXPECT_EQ(control_as<EditControl>(ui.ctx.nodes[ui.node("edit")])->text.text, "abcd");
    ui.key(kKeyEnter);
    const auto events = ui.take_events();
    // An assertion that stops the test, because back() on an empty vector is undefined. The click
    // and the typing may have queued events too, so just the last one is compared.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), committed_event(ui.node("edit")));
    // The commit must have cleared the focus, or the next Enter would go to the edit again and not
    // to the hot key.
    EXPECT_EQ(ui.ctx.focused, std::nullopt);
    // Enter with nothing focused reaches the OK button's hot key.
    ui.key(kKeyEnter);
    EXPECT_EQ(ui.take_events(), std::vector<UiEvent>{clicked_event(ui.node("buttonOk"))});
}

}  // namespace
}  // namespace hm::ui
