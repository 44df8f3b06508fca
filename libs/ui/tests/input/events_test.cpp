// Interface events: activation, translation by the owning control (tabs,
// checks, combos, radios, spinners), the link rule and the sound cues.
#include "hm/ui/input/events.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../ui_fixture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/ui_input.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// Each row builds its node in a fresh context, so an opened combo or a ticked check can't leak
// into the next row. A row with nullopt expects no event at all: disabled, hidden and input-off
// buttons stay silent, and so do a list and a plain group.
TEST(ActivateNode, ByKindAndFlags) {
    struct Case {
        const char* name;
        NodeKind kind;
        std::uint32_t flags;
        bool enabled;
        std::optional<std::uint64_t> kind_given;
    };
    // Link 0 is pressed and link 1 hovered, yet both point at "a". The indices differ but the
    // target is the same, so the "document" row still expects the link event.
    DocumentControl linked;
    linked.document.links = {{"a", 0, 0, 1, 1}, {"a", 0, 1, 1, 2}};
    linked.document.hovered_link = 1;
    linked.document.pressed_link = 0;
    const Case cases[] = {
        {"button", ButtonNode{}, 0, true, kEventClicked},
        {"disabled button", ButtonNode{}, 0, false, std::nullopt},
        {"hidden button", ButtonNode{}, kHidden, true, std::nullopt},
        {"input-off button", ButtonNode{}, kInputOff, true, std::nullopt},
        {"interactive group", GroupNode{}, kInteractive, true, kEventClicked},
        {"check", ControlNode{CheckControl{}}, 0, true, kEventChanged},
        {"interactive check", ControlNode{CheckControl{}}, kInteractive, true, kEventClicked},
        {"combo", ControlNode{ComboControl{}}, 0, true, kEventClicked},
        {"document", ControlNode{linked}, 0, true, kEventLinkActivated},
        {"list", ListNode{}, 0, true, std::nullopt},
        {"group", GroupNode{}, 0, true, std::nullopt},
    };
    for (const Case& c : cases) {
        UiContext ctx = context();
        const NodeId id = add(ctx, c.kind, [&](UiNode& n) {
            n.flags = c.flags;
            n.enabled = c.enabled;
        });
        // Copied by value, because activate_node changes the node in place and the checks below
        // compare against its earlier state.
        const UiNode before = ctx.nodes[id];
        const auto e = activate_node(ctx, id);
        // The missing event is mapped to nullopt, so one comparison covers both the wrong kind and
        // an event where none is due.
        EXPECT_EQ(e ? std::optional(e->kind) : std::nullopt, c.kind_given) << c.name;
        if (e) {
            EXPECT_EQ(e->node, id) << c.name;
        }
        if (const auto* check = control_as<CheckControl>(ctx.nodes[id])) {
            // A check toggles unless INTERACTIVE makes it a plain click.
            EXPECT_EQ(check->ticked, (c.flags & kInteractive) == 0) << c.name;
        }
        // Activating a combo does two things: it reports a click and opens the list.
        if (const auto* combo = control_as<ComboControl>(ctx.nodes[id])) {
            EXPECT_TRUE(combo->open);
        }
        // The kind holds the payload too, so this catches a change to a button, list, group or
        // document. Checks and combos are left out because activation may alter them, and they
        // have their own tests above.
        if (!control_as<CheckControl>(before) && !control_as<ComboControl>(before)) {
            EXPECT_EQ(ctx.nodes[id].kind, before.kind) << c.name << " changed";
        }
    }
}

TEST(SameLinkTarget, BothSetWithinTheLinksAndEqual) {
    struct Case {
        std::optional<std::size_t> hovered, pressed;
        bool want;
    };
    // Links 0 and 1 share the target "a" and link 2 has "b", so {0, 1} matches by target while {0,
    // 2} does not. An unset side never matches.
    const Case cases[] = {
        {0, 1, true},  {1, 1, true},  {0, 2, false}, {std::nullopt, 0, false}, {0, std::nullopt, false},
        {0, 7, false}, {7, 0, false},  // an index past the links never reads them
    };
    for (const Case& c : cases) {
        Document d;
        d.links = {{"a", 0, 0, 1, 1}, {"a", 0, 1, 1, 2}, {"b", 0, 2, 1, 3}};
        d.hovered_link = c.hovered;
        d.pressed_link = c.pressed;
        EXPECT_EQ(same_link_target(d), c.want);
    }
}

// A root holding the controls whose parts the events come from.
struct Controls {
    // Must stay declared before root, whose initializer already adds a node to this context.
    UiContext ctx = context();
    NodeId root = add(ctx, GroupNode{});

    // The new node becomes a child of root, the tree that translate hands to translate_event. Use
    // this for the control itself.
    NodeId put(NodeKind kind) {
        const NodeId id = add(ctx, std::move(kind));
        ctx.nodes[root].children.push_back(id);
        return id;
    }
    // Neither this nor add_part attaches the node to root. Such a part belongs to a control only
    // through the control's own fields, which is the link that the translation has to follow.
    NodeId button() { return add(ctx, ButtonNode{}); }
    NodeId add_part(NodeKind kind) { return add(ctx, std::move(kind)); }
    // Besides returning the owner's event, the call updates the owner, such as its selected index,
    // tick or value, so repeated calls on one Controls build on each other.
    UiEvent translate(UiEvent e) { return translate_event(ctx, root, e); }
};

TEST(TranslateEvent, PartsSpeakForTheirControl) {
    Controls c;
    TabsControl tabs;
    const NodeId tab_a = c.button(), tab_b = c.button();
    // The first node of a pair is the tab's button, whose events select the tab. The second is
    // what the tab shows, and no event is sent from it here.
    tabs.tabs = {{tab_a, c.button()}, {tab_b, c.button()}};
    const NodeId tabs_id = c.put(ControlNode{tabs});
    const NodeId check_button = c.button();
    const NodeId check = c.put(ControlNode{CheckControl{std::nullopt, check_button, false}});
    const NodeId option_a = c.button(), option_b = c.button();
    const NodeId radio = c.put(ControlNode{RadioControl{{option_a, option_b}, 0}});
    const NodeId loose = c.put(ButtonNode{});
    struct Case {
        UiEvent in;
        UiEvent want;
    };
    // The rows run in order on one shared tree. The click on tab_b selects index 1 and the
    // following event of tab_a selects 0 again, which is why the check after the loop expects 0.
    // Adding or reordering rows changes those final states.
    const Case cases[] = {
        {clicked_event(tab_b), selected_event(tabs_id, 1)},
        {changed_event(tab_a), selected_event(tabs_id, 0)},  // the kind does not matter
        {clicked_event(check_button), changed_event(check)},
        {clicked_event(option_b), selected_event(radio, 1)},
        {clicked_event(loose), clicked_event(loose)},
    };
    for (const Case& k : cases) EXPECT_EQ(c.translate(k.in), k.want);
    EXPECT_EQ(payload<TabsControl>(c.ctx, tabs_id).selected, 0u);
    EXPECT_TRUE(payload<CheckControl>(c.ctx, check).ticked);
    EXPECT_EQ(payload<RadioControl>(c.ctx, radio).selected, 1u);
    // Translating parts of tabs, checks and radios queues no sound, unlike choosing a combo row in
    // the next test.
    EXPECT_EQ(c.ctx.sound_cues, std::vector<std::uint64_t>{});
}

TEST(TranslateEvent, AComboListsRowChoosesTheItem) {
    struct Case {
        std::uint64_t index;
        std::string shown;
        bool icon;
    };
    // Index 5 lies past the three items. The combo still reports it and closes, but its label ends
    // up empty and without an icon.
    const Case cases[] = {{2, "Three", true}, {1, "Two", false}, {5, "", false}};
    for (const Case& k : cases) {
        // The dialog is loaded anew for each row, so neither the label's text and icon nor the
        // queued cues carry over.
        testkit::ScriptedUi ui(testkit::every_class_package(), "Dialog\\Every.rsc");
        const NodeId combo = ui.node("combo");
        const NodeId list = control_as<ComboControl>(ui.ctx.nodes[combo])->list;
        // Only "Three" has an icon, so the row for "Two" shows that an item without one leaves the
        // label without one.
        set_list_items(ui.ctx, list, {"One", "Two", "Three"}, {std::nullopt, std::nullopt, sprite(3, 3)});
        // Opened by hand, so the closed state checked below must come from the translation.
        control_as<ComboControl>(ui.ctx.nodes[combo])->open = true;
        EXPECT_EQ(translate_event(ui.ctx, ui.root(), selected_event(list, k.index)), selected_event(combo, k.index));
        EXPECT_FALSE(control_as<ComboControl>(ui.ctx.nodes[combo])->open);
        const auto* label = node_as<LabelNode>(ui.ctx.nodes[ui.node("comboLabel")]);
        EXPECT_EQ(label->text.text, k.shown) << k.index;
        EXPECT_EQ(label->icon == sprite(3, 3), k.icon) << k.index;
        // The list's own event passes through no button here, yet the choice sounds like a button
        // release, once, even for the index past the items.
        EXPECT_EQ(ui.take_cues(), std::vector<std::uint64_t>{kCueButtonUp});
    }
}

TEST(TranslateEvent, SpinnerArrowsStepFromTheTypedValue) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        std::int32_t value, step;
        std::string typed;  // the edit's text
        bool numeric;
        float lo, hi;
        bool up;
        std::int32_t want;
        std::string shown;
    };
    // The arrow starts from the text, not the stored value: "12.7" with value 0 and step 5 gives
    // 12 + 5 = 17, or 15 when the range 0..15 applies. Text without a number falls back to the
    // value, so "x" with 8 gives 9, while "nan" counts as 0 and gives 1. Sums saturate: 0 minus
    // the lowest i32 would be 2147483648 and is held at 2147483647.
    const Case cases[] = {
        {"at the top", kMax, 1, "2147483647", false, 0, 0, true, kMax, "2147483647"},
        {"typed 12.7", 0, 5, "12.7", false, 0, 0, true, 17, "17"},
        {"typed 12.7 in 0..15", 0, 5, "12.7", true, 0, 15, true, 15, "15"},
        {"down", 3, 2, "3", false, 0, 0, false, 1, "1"},
        {"untyped", 8, 1, "x", false, 0, 0, true, 9, "9"},
        {"huge typed", 0, 1, "1e30", false, 0, 0, true, kMax, "2147483647"},
        {"NaN typed", 4, 1, "nan", false, 0, 0, true, 1, "1"},
        {"range past i32", 0, 1, "-1e30", true, 1e30f, -1e30f, false, kMin, "-2147483648"},
        {"step of the lowest", 0, kMin, "0", false, 0, 0, false, kMax, "2147483647"},
    };
    // A new tree per row keeps the value and text of one step from feeding the next.
    for (const Case& k : cases) {
        Controls c;
        EditControl edit;
        edit.text.text = k.typed;
        edit.numeric = k.numeric;
        edit.range_start = k.lo;
        edit.range_end = k.hi;
        const NodeId edit_id = c.add_part(ControlNode{edit});
        const NodeId up = c.button(), down = c.button();
        SpinnerControl s;
        s.edit = edit_id;
        s.up = up;
        s.down = down;
        s.value = k.value;
        s.step = k.step;
        const NodeId spinner = c.put(ControlNode{s});
        const UiEvent e = c.translate(clicked_event(k.up ? up : down));
        // The event carries the value as 32 unsigned bits. A negative result keeps its bit
        // pattern, so the lowest i32 is expected as 2147483648, not sign-extended to 64 bits.
        EXPECT_EQ(e, changed_event(spinner, static_cast<std::uint32_t>(k.want))) << k.name;
        EXPECT_EQ(payload<SpinnerControl>(c.ctx, spinner).value, k.want) << k.name;
        // The step is also written back into the edit, so that the next step, which reads the
        // text, goes on from the new value.
        EXPECT_EQ(payload<EditControl>(c.ctx, edit_id).text.text, k.shown) << k.name;
    }
}

// With a step of zero the arrow has no meaning for the spinner, so its click comes back
// untranslated, still naming the button. The edit's change is translated all the same, and the
// spinner takes 42 from the text.
TEST(TranslateEvent, ASpinnerWithStepZeroIgnoresItsButtonsAndTakesItsEdit) {
    Controls c;
    EditControl edit;
    edit.text.text = "42";
    const NodeId edit_id = c.add_part(ControlNode{edit});
    const NodeId up = c.button();
    SpinnerControl s;
    s.edit = edit_id;
    s.up = up;
    s.step = 0;
    const NodeId spinner = c.put(ControlNode{s});
    EXPECT_EQ(c.translate(clicked_event(up)), clicked_event(up));
    EXPECT_EQ(c.translate(changed_event(edit_id)), changed_event(spinner, 42));
    EXPECT_EQ(SpinnerControl{}.step, 1) << "spinners step by one unless told otherwise";
}

}  // namespace
}  // namespace hm::ui
