// Pointer input: hit testing, presses, drags, releases, the wheel, button
// looks, the cursor and the degenerate values, over small trees with set
// rectangles and over the dialog of every element class.
#include "hm/ui/input/pointer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../ui_fixture.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/ui_input.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/input/keyboard.hpp"

namespace hm::ui {
namespace {

using namespace fixture;

// The two extremes of a 32-bit coordinate or wheel delta. Cases below use them where plain int
// arithmetic would overflow, so results there have to saturate or clamp.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A root group over (0, 0, 1000, 1000); nodes are added with their rectangle
// as children of the root or of another node.
struct Board {
    UiContext ctx = context();
    NodeId root = 0;

    Board() {
        root = add(ctx, GroupNode{}, [](UiNode& n) { n.rect = {0, 0, 1000, 1000}; });
    }
    // Without a parent the node becomes the root's last child. The all-ones id stands for no
    // parent at all, and the node is then reachable only through a control that stores its id. The
    // setup runs after the rectangle is set, so it may replace it.
    template <class Setup>
    NodeId put(NodeKind kind, Rect r, Setup&& setup, std::optional<NodeId> parent = std::nullopt) {
        const NodeId id = add(ctx, std::move(kind), [&](UiNode& n) {
            n.rect = r;
            setup(n);
        });
        // An empty parent also differs from the all-ones id, so it passes this test and value_or
        // turns it into the root. Children are appended, so a later put lies over an earlier one
        // where rectangles overlap.
        if (parent != std::optional<NodeId>(0xFFFFFFFFFFFFFFFFull)) ctx.nodes[parent.value_or(root)].children.push_back(id);
        return id;
    }
    NodeId put(NodeKind kind, Rect r) {
        return put(std::move(kind), r, [](UiNode&) {});
    }
    // A node that no parent lists (a control's part).
    NodeId part(NodeKind kind, Rect r) {
        return put(std::move(kind), r, [](UiNode&) {}, 0xFFFFFFFFFFFFFFFFull);
    }
    void move(std::int32_t x, std::int32_t y) { pointer_move(ctx, x, y, root); }
    // The second argument is the button's state, down or up. The result is the event of this one
    // update; changes made by a drag, a scroll bar or a focus move arrive in ctx.events instead,
    // so a test may need to look at both.
    std::optional<UiEvent> press() { return pointer_update(ctx, true, root); }
    std::optional<UiEvent> release() { return pointer_update(ctx, false, root); }
    // Taking the cues empties the list, so each call shows only what was added since the one
    // before. events() works the same way, and a check placed between two steps therefore
    // separates their effects.
    std::vector<std::uint64_t> cues() { return std::exchange(ctx.sound_cues, {}); }
    std::vector<UiEvent> events() { return std::exchange(ctx.events, {}); }
};

// ---- presses and releases on buttons ----

struct Step {
    char what;  // 'm' move, 'p' press, 'r' release
    // Read only for a move. A press or release acts where the last move left the pointer.
    std::int32_t x = 0, y = 0;
};

// The click comes with the release, not the press. Leaving the button ends the chance of a click
// for good: moving off to (50, 50) and back to (5, 5) before the release gives neither the event
// nor the up cue.
TEST(PointerUpdate, ButtonClicksOnlyWhenReleasedOverThePressedButton) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::vector<Step> steps;
        bool clicks;
        std::vector<std::uint64_t> cues;
    };
    const Case cases[] = {
        {"press and release", 0, {{'m', 5, 5}, {'p'}, {'r'}}, true, {kCueButtonDown, kCueButtonUp}},
        {"off and back", 0, {{'m', 5, 5}, {'p'}, {'m', 50, 50}, {'m', 5, 5}, {'r'}}, false, {kCueButtonDown}},
        {"released elsewhere", 0, {{'m', 5, 5}, {'p'}, {'m', 50, 50}, {'r'}}, false, {kCueButtonDown}},
        {"input off", kInputOff, {{'m', 5, 5}, {'p'}, {'r'}}, false, {}},
    };
    for (const Case& c : cases) {
        Board b;
        const NodeId button = b.put(ButtonNode{}, {0, 0, 20, 20}, [&](UiNode& n) { n.flags = c.flags; });
        std::optional<UiEvent> last;
        for (const Step& s : c.steps) {
            if (s.what == 'm') b.move(s.x, s.y);
            if (s.what == 'p') {
                // A press on a button gives no event yet, even when the release that follows will
                // click it.
                EXPECT_EQ(b.press(), std::nullopt) << c.name;
            }
            if (s.what == 'r') last = b.release();
        }
        EXPECT_EQ(last, c.clicks ? std::optional(clicked_event(button)) : std::nullopt) << c.name;
        EXPECT_EQ(b.cues(), c.cues) << c.name;
        // The release clears the press record in all four cases, whether or not it made a click,
        // so nothing carries over into the next press.
        EXPECT_EQ(b.ctx.pressed, std::nullopt) << c.name;
    }
}

// The input-off flag blocks presses but not hit testing, so such a node still becomes the hovered
// one. A node with enabled set to false is not hit at all, as the hit test cases further down
// show.
TEST(PointerMove, AnInputOffNodeIsHoveredButDrawnDisabled) {
    Board b;
    const NodeId button = b.put(ButtonNode{}, {0, 0, 20, 20}, [](UiNode& n) { n.flags = kInputOff; });
    b.move(5, 5);
    EXPECT_EQ(b.ctx.hovered, button);
    EXPECT_EQ(node_as<ButtonNode>(b.ctx.nodes[button])->state, kStateDisabled);
}

// One button is taken through the looks in turn. Pressed wins over hovered while the button is
// held, and focus alone is enough for the hovered look once the pointer has gone.
TEST(UpdateButtonStates, DisabledHoveredFocusedPressedNormal) {
    Board b;
    const NodeId a = b.put(ButtonNode{}, {0, 0, 20, 20});
    const NodeId off = b.put(ButtonNode{}, {30, 0, 50, 20}, [](UiNode& n) { n.enabled = false; });
    const NodeId plain = b.put(ButtonNode{}, {60, 0, 80, 20});
    // The face covers the same rectangle as the check but is in no child list. Only the check's
    // own field leads to it, which is why the hit goes to the check while the look lands on the
    // face.
    const NodeId face = b.part(ButtonNode{}, {100, 0, 120, 20});
    const NodeId check = b.put(ControlNode{CheckControl{std::nullopt, face, false}}, {100, 0, 120, 20});
    const auto state = [&](NodeId id) { return node_as<ButtonNode>(b.ctx.nodes[id])->state; };
    b.move(5, 5);
    EXPECT_EQ(state(a), kStateHovered);
    EXPECT_EQ(state(off), kStateDisabled);
    EXPECT_EQ(state(plain), kStateNormal);
    b.press();
    EXPECT_EQ(state(a), kStatePressed);
    b.release();
    b.move(105, 5);  // the check is hit as a whole; its button shows the look
    EXPECT_EQ(b.ctx.hovered, check);
    EXPECT_EQ(state(face), kStateHovered);
    EXPECT_EQ(state(a), kStateHovered) << "still focused by the press";
}

// ---- lists ----

TEST(PointerUpdate, APressOnAListRowSelectsItAtOnce) {
    Board b;
    ListNode list;
    list.items = {"a", "b", "c"};
    list.row_height = 10;
    list.scroll = 5;
    const NodeId id = b.put(list, {0, 100, 100, 200});
    b.move(5, 121);  // 21 + scroll 5 = row 2
    EXPECT_EQ(node_as<ListNode>(b.ctx.nodes[id])->hovered_row, 2u);
    EXPECT_EQ(b.press(), selected_event(id, 2));
    EXPECT_EQ(node_as<ListNode>(b.ctx.nodes[id])->selected, 2u);
    // A plain list selects without a sound. A row chosen in a combo's list does give a cue, as the
    // combo test checks.
    EXPECT_EQ(b.cues(), std::vector<std::uint64_t>{});
    b.release();
    // 90 below the top plus scroll 5 is 95, which would be row 9 of a list with three rows. An
    // index past the last item counts as no row, so the press gives no event.
    b.move(5, 190);  // below the last row
    EXPECT_EQ(node_as<ListNode>(b.ctx.nodes[id])->hovered_row, std::nullopt);
    EXPECT_EQ(b.press(), std::nullopt);
    b.move(500, 500);
    EXPECT_EQ(node_as<ListNode>(b.ctx.nodes[id])->hovered_row, std::nullopt) << "marks live until the next move";
}

// A height of 0 used as it stands would be a division by zero when the row is worked out. Taken as
// 1, y 7 falls in row 7, and the ten items keep that index in range.
TEST(PointerMove, ARowHeightBelowOneCountsAsOne) {
    Board b;
    ListNode list;
    list.items = std::vector<std::string>(10, "x");
    list.row_height = 0;
    const NodeId id = b.put(list, {0, 0, 100, 100});
    b.move(5, 7);
    EXPECT_EQ(node_as<ListNode>(b.ctx.nodes[id])->hovered_row, 7u);
}

// ---- sliders ----

// A slider over (100, 0, 300, 20) without sprites: a 12-wide thumb on a track
// of 188, at 50 of 0..100 its thumb is (194, 0, 206, 20).
NodeId slider(Board& b, float value = 50, std::int32_t steps = 10, float lo = 0, float hi = 100) {
    SliderControl s;
    s.minimum = lo;
    s.maximum = hi;
    s.value = value;
    s.steps = steps;
    return b.put(ControlNode{s}, {100, 0, 300, 20});
}

TEST(SliderThumbRect, FromValueRangeMarginAndThumbSprite) {
    Board b;
    struct Case {
        float value, lo, hi;
        std::int32_t margin;
        std::optional<UiSprite> thumb;
        Rect want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The thumb's left edge is the start of the track plus the value's share of the range times
    // the track. With margin 4 and the value at the maximum the thumb ends at 300 - 4 = 296. Equal
    // bounds would divide by zero and NaN has no place on the track, so both settle at the left
    // end. In the last case 3e38 / 1e-30 is beyond a float, and both edges stop at kMax, since
    // adding the width there would overflow.
    const Case cases[] = {
        {50, 0, 100, 0, std::nullopt, {194, 0, 206, 20}},
        {0, 0, 100, 0, std::nullopt, {100, 0, 112, 20}},
        {100, 0, 100, 4, std::nullopt, {284, 0, 296, 20}},
        {50, 0, 100, 0, sprite(9, 7), {196, 0, 205, 7}},  // 9 wide: track 200 - 8
        {5, 5, 5, 0, std::nullopt, {100, 0, 112, 20}},    // equal bounds: left end
        {nan, 0, 100, 0, std::nullopt, {100, 0, 112, 20}},
        {3e38f, 0, 1e-30f, 0, std::nullopt, {kMax, 0, kMax, 20}},  // saturates
    };
    for (const Case& c : cases) {
        SliderControl s;
        s.value = c.value;
        s.minimum = c.lo;
        s.maximum = c.hi;
        s.margin = c.margin;
        // The thumb is the fourth sprite; the first three stay empty here. Its size replaces the
        // default 12 and also the full height, hence the bottom edge of 7 in that case.
        if (c.thumb) s.sprites = {std::nullopt, std::nullopt, std::nullopt, c.thumb};
        // The sliders pile up on one board over the same rectangle. That does no harm because the
        // thumb is computed from the single node passed in, without hit testing.
        const NodeId id = b.put(ControlNode{s}, {100, 0, 300, 20});
        EXPECT_EQ(slider_thumb_rect(b.ctx.nodes[id]), c.want) << c.value;
    }
}

// The thumb covers 194 to 206, so x 150 lies before it and x 250 after it. Ten steps over a range
// of 100 move the value by 10; with no steps the move is a hundredth of the range, here 1.
TEST(PointerUpdate, APressBesideTheThumbPagesOneStep) {
    struct Case {
        std::int32_t x;
        std::int32_t steps;
        float want;
    };
    const Case cases[] = {
        {150, 10, 40}, {250, 10, 60}, {150, 0, 49}, {250, 0, 51},  // fewer than one step: a hundredth
    };
    for (const Case& c : cases) {
        Board b;
        const NodeId id = slider(b, 50, c.steps);
        b.move(c.x, 10);
        // A slider's page change is returned by the press itself, whereas a scroll bar's is queued
        // in ctx.events.
        EXPECT_EQ(b.press(), changed_event(id)) << c.x;
        EXPECT_FLOAT_EQ(payload<SliderControl>(b.ctx, id).value, c.want) << c.x;
        EXPECT_FALSE(payload<SliderControl>(b.ctx, id).dragging);
        EXPECT_EQ(b.cues(), std::vector<std::uint64_t>{kCueButtonDown});
    }
}

// The drag keeps the distance between pointer and thumb from the moment of the press, so only the
// pointer's travel counts. The band reaches 32 beyond the slider's bottom at 20, edge included: y
// 52 keeps the new value and y 53 restores the old one.
TEST(PointerUpdate, ADragOfTheThumbFollowsThePointerWithinTheBand) {
    struct Case {
        std::int32_t release_y;
        float want;
        std::vector<std::uint64_t> cues;
    };
    const Case cases[] = {
        {10, 75, {kCueButtonDown, kCueButtonUp}},
        {52, 75, {kCueButtonDown, kCueButtonUp}},  // 32 below the bottom: still in the band
        {53, 50, {kCueButtonDown}},                // beyond: back where the drag began, silently
    };
    for (const Case& c : cases) {
        Board b;
        const NodeId id = slider(b);
        b.move(200, 10);
        EXPECT_EQ(b.press(), std::nullopt);
        EXPECT_TRUE(payload<SliderControl>(b.ctx, id).dragging);
        b.move(247, 10);  // 47 of a track of 188: a quarter of the range
        EXPECT_FLOAT_EQ(payload<SliderControl>(b.ctx, id).value, 75);
        // A move returns nothing, so the change is queued. Reading the queue here also empties it,
        // which lets the later check see only what the second move and the release add.
        EXPECT_EQ(b.events(), std::vector<UiEvent>{changed_event(id)});
        b.move(247, c.release_y);
        EXPECT_EQ(b.release(), std::nullopt);
        EXPECT_FLOAT_EQ(payload<SliderControl>(b.ctx, id).value, c.want) << c.release_y;
        EXPECT_FALSE(payload<SliderControl>(b.ctx, id).dragging);
        EXPECT_EQ(b.events(), std::vector<UiEvent>{}) << "going back gives no event";
        EXPECT_EQ(b.cues(), c.cues) << c.release_y;
    }
}

// y 20 is the thumb's bottom edge, so the first two cases sit on its corners. x 206 still counts
// and x 207 is the first point outside.
TEST(PointerMove, TheSliderThumbIsHoveredWithInclusiveEdges) {
    Board b;
    const NodeId id = slider(b);
    for (const auto& [x, hovered] : std::vector<std::pair<std::int32_t, bool>>{{194, true}, {206, true}, {207, false}}) {
        b.move(x, 20);
        EXPECT_EQ(payload<SliderControl>(b.ctx, id).thumb_hovered, hovered) << x;
    }
}

// ---- scroll bars ----

// A horizontal bar over (0, 0, 200, 10) without sprites, a quarter visible:
// at position 0 its thumb is (0, 0, 50, 10).
NodeId bar(Board& b, float fraction = 0.25f, bool vertical = false) {
    ScrollControl s;
    s.visible_fraction = fraction;
    s.vertical = vertical;
    return b.put(ControlNode{s}, vertical ? Rect{0, 0, 10, 200} : Rect{0, 0, 200, 10});
}

TEST(ScrollThumbRect, FractionPositionMarginAndCapSprites) {
    Board b;
    struct Case {
        float fraction, position;
        bool vertical;
        std::int32_t margin;
        std::int32_t caps;  // width or height of each of the three thumb sprites
        Rect want;
    };
    // The thumb's length is the visible fraction of the track, and the position places it along
    // what is left: 0.5 of the remaining 150 is 75. Margin 5 leaves a track of 190, a quarter of
    // which is 47.5, cut to 47, so the thumb runs from 5 to 52. A fraction of 0.01 would give 2,
    // but three sprites of 10 need 30. A fraction above 1 fills the track and leaves the position
    // no effect.
    const Case cases[] = {
        {0.25f, 0, false, 0, 0, {0, 0, 50, 10}},     {0.25f, 1, false, 0, 0, {150, 0, 200, 10}},
        {0.25f, 0.5f, true, 0, 0, {0, 75, 10, 125}}, {0.25f, 0, false, 5, 0, {5, 0, 52, 10}},
        {0.01f, 0, false, 0, 10, {0, 0, 30, 10}},    {2.0f, 0.5f, false, 0, 0, {0, 0, 200, 10}},
    };
    for (const Case& c : cases) {
        ScrollControl s;
        s.visible_fraction = c.fraction;
        s.position = c.position;
        s.vertical = c.vertical;
        s.margin = c.margin;
        // The thumb's three pieces are the fourth to sixth sprites. The first three are left
        // empty, so they add nothing to the measured length.
        if (c.caps > 0) s.sprites = {std::nullopt, std::nullopt, std::nullopt, sprite(c.caps, c.caps),
                                     sprite(c.caps, c.caps), sprite(c.caps, c.caps)};
        const NodeId id = b.put(ControlNode{s}, c.vertical ? Rect{0, 0, 10, 200} : Rect{0, 0, 200, 10});
        EXPECT_EQ(scroll_thumb_rect(b.ctx.nodes[id]), c.want) << c.fraction << " " << c.position;
    }
}

// The position runs over the hidden part only. With a quarter visible, three quarters are hidden,
// so moving by one view is 0.25 / 0.75, a third of the whole travel. With everything visible that
// divisor would be 0, and the press is ignored, without a cue as well.
TEST(PointerUpdate, AScrollBarPagesOrGrabsItsThumb) {
    struct Case {
        float fraction;
        bool vertical;
        std::int32_t x, y;
        float want;
        bool dragging;
        bool changed;
    };
    const Case cases[] = {
        {0.25f, false, 150, 5, 1.0f / 3, false, true},  // beyond the thumb: one page of 0.25 / 0.75
        {0.25f, false, 20, 5, 0, true, false},          // on the thumb
        {0.25f, true, 5, 150, 1.0f / 3, false, true},   // below a vertical bar's thumb
        {1.0f, false, 150, 5, 0, false, false},          // all visible: ignored
    };
    for (const Case& c : cases) {
        Board b;
        const NodeId id = bar(b, c.fraction, c.vertical);
        b.move(c.x, c.y);
        // Paging returns no event even though it changes the position; the change is read from the
        // queue below.
        EXPECT_EQ(b.press(), std::nullopt);
        EXPECT_FLOAT_EQ(payload<ScrollControl>(b.ctx, id).position, c.want);
        EXPECT_EQ(payload<ScrollControl>(b.ctx, id).dragging, c.dragging);
        EXPECT_EQ(b.events(), c.changed ? std::vector<UiEvent>{changed_event(id)} : std::vector<UiEvent>{});
        EXPECT_EQ(b.cues().size(), c.fraction < 1 ? 1u : 0u);
    }
}

// The bar ends at y 10, so y 100 is far outside the band. The thumb goes back during the move,
// before any release, and reports it as a change. A slider going back stays silent, so the two
// controls must not be given one shared rule.
TEST(DragUpdate, AScrollThumbDraggedOutOfTheBandGoesBackWithAnEvent) {
    Board b;
    const NodeId id = bar(b);
    b.move(20, 5);
    b.press();
    b.move(95, 5);  // 75 of the 150 the thumb can travel
    EXPECT_FLOAT_EQ(payload<ScrollControl>(b.ctx, id).position, 0.5f);
    EXPECT_EQ(b.events(), std::vector<UiEvent>{changed_event(id)});
    b.move(95, 100);  // out of the band: back to the start, which changes the value
    EXPECT_FLOAT_EQ(payload<ScrollControl>(b.ctx, id).position, 0);
    EXPECT_EQ(b.events(), std::vector<UiEvent>{changed_event(id)});
    b.move(95, 120);  // no change, no event
    EXPECT_EQ(b.events(), std::vector<UiEvent>{});
    b.release();
    // Only the press is heard: a release outside the band gives no up cue.
    EXPECT_EQ(b.cues(), std::vector<std::uint64_t>{kCueButtonDown});
}

// The offset is the bar's position times what the content exceeds the view by. Vertically that is
// 0.5 of 300 - 100, horizontally 0.25 of 500 - 100, and both give 100. The bars are children of
// the root, so only the container's own fields tie them to it.
TEST(SyncScrollFromBar, TheOwningContainerScrollsByTheBarsShareOfTheOverflow) {
    Board b;
    const NodeId vbar = bar(b, 0.25f, true);
    const NodeId hbar = bar(b, 0.25f, false);
    const NodeId content = b.part(GroupNode{}, {});
    b.ctx.nodes[content].width = 500;
    b.ctx.nodes[content].height = 300;
    ContainerControl c;
    c.content = content;
    c.vertical_bar = vbar;
    c.horizontal_bar = hbar;
    c.viewport = {0, 0, 100, 100};
    const NodeId container = b.put(ControlNode{c}, {0, 0, 110, 110});
    // Setting the value alone is not relied on to move the content; the sync calls below carry
    // each bar's position over to the container.
    set_control_value(b.ctx, vbar, 0.5f);
    set_control_value(b.ctx, hbar, 0.25f);
    sync_scroll_from_bar(b.ctx, vbar);
    sync_scroll_from_bar(b.ctx, hbar);
    EXPECT_EQ(payload<ContainerControl>(b.ctx, container).scroll_y, 100);
    EXPECT_EQ(payload<ContainerControl>(b.ctx, container).scroll_x, 100);
    // Content of 50 in a view of 100 would make the overflow negative. It counts as none, and the
    // offset returns to 0 although the bar still stands at 0.5.
    b.ctx.nodes[content].height = 50;  // no overflow
    sync_scroll_from_bar(b.ctx, vbar);
    EXPECT_EQ(payload<ContainerControl>(b.ctx, container).scroll_y, 0);
}

// ---- the wheel ----

TEST(PointerWheel, TheSmallestContainerUnderThePointerScrollsSmoothly) {
    Board b;
    const NodeId inner_content = b.part(GroupNode{}, {});
    ContainerControl inner;
    inner.content = inner_content;
    inner.viewport = {10, 10, 110, 110};
    const NodeId inner_id = b.part(ControlNode{inner}, {10, 10, 110, 110});
    const NodeId outer_content = b.part(GroupNode{}, {0, 0, 400, 400});
    // The inner container hangs in the outer one's content, so (50, 50) lies in both. The inner
    // must take the wheel and the outer must keep its count at 0.
    b.ctx.nodes[outer_content].children = {inner_id};
    ContainerControl outer;
    outer.content = outer_content;
    outer.viewport = {0, 0, 400, 400};
    const NodeId outer_id = b.put(ControlNode{outer}, {0, 0, 400, 400});
    b.move(50, 50);
    EXPECT_TRUE(pointer_wheel(b.ctx, 40));
    // The wheel only stores updates still to run, seven for a notch, with the sign against the
    // delta's. No offset moves until step_container_scroll works them off.
    EXPECT_EQ(payload<ContainerControl>(b.ctx, inner_id).wheel_steps, -7);
    EXPECT_EQ(payload<ContainerControl>(b.ctx, outer_id).wheel_steps, 0);
    EXPECT_TRUE(pointer_wheel(b.ctx, -1));  // the size of delta does not matter
    EXPECT_TRUE(pointer_wheel(b.ctx, -4000));
    EXPECT_EQ(payload<ContainerControl>(b.ctx, inner_id).wheel_steps, 7);
    b.move(300, 300);
    // Only the sign is needed here. Negating the smallest 32-bit value would overflow, so the
    // delta must not be turned around before its sign is taken.
    EXPECT_TRUE(pointer_wheel(b.ctx, kMin));
    EXPECT_EQ(payload<ContainerControl>(b.ctx, outer_id).wheel_steps, 7);
    // A delta of 0 is not handled, even though the pointer is still over a container.
    EXPECT_FALSE(pointer_wheel(b.ctx, 0));
    b.move(700, 700);
    EXPECT_FALSE(pointer_wheel(b.ctx, 40)) << "nothing to scroll";
}

TEST(PointerWheel, AHoveredListScrollsByTheDeltaWithinItsRows) {
    // 15 rows of 10 in a list 50 high: the scroll stays in 0..100.
    struct Case {
        std::int32_t from, delta, want;
    };
    // The new scroll is the old one minus the delta, held to 0..100: 60 - 20 = 40, and 60 + 1000
    // stops at 100. Unlike a container, a list moves at once and by the delta's size. The cases
    // with kMin and kMax leave the 32-bit range when subtracted, so the clamp has to work on a
    // wider or saturating result.
    const Case cases[] = {
        {0, 40, 0}, {0, -40, 40}, {60, 20, 40}, {60, -1000, 100}, {60, kMin, 100}, {100, kMax, 0}, {50, kMin + 1, 100},
    };
    for (const Case& c : cases) {
        Board b;
        ListNode list;
        list.items = std::vector<std::string>(15, "x");
        list.row_height = 10;
        list.scroll = c.from;
        const NodeId id = b.put(list, {0, 0, 100, 50});
        b.move(5, 5);
        EXPECT_TRUE(pointer_wheel(b.ctx, c.delta));
        EXPECT_EQ(node_as<ListNode>(b.ctx.nodes[id])->scroll, c.want) << c.from << " " << c.delta;
    }
}

TEST(StepContainerScroll, ANotchMovesAThirdOfTheViewOverSevenUpdates) {
    Board b;
    const NodeId vbar = bar(b, 0.25f, true);
    const NodeId content = b.part(GroupNode{}, {});
    b.ctx.nodes[content].height = 300;
    ContainerControl c;
    c.content = content;
    c.vertical_bar = vbar;
    c.viewport = {0, 0, 100, 70};
    c.wheel_steps = 7;
    const NodeId id = b.put(ControlNode{c}, {0, 0, 110, 70});
    // A reference into the container's payload: the writes below reach it directly, and the
    // results of each update show without another lookup.
    auto& p = payload<ContainerControl>(b.ctx, id);
    std::vector<std::int32_t> offsets;
    for (int i = 0; i < 8; ++i) {
        step_container_scroll(b.ctx);
        offsets.push_back(p.scroll_y);
    }
    // A third of 70 is about 23.3, or 3.33 for each update. The fraction is kept from one update
    // to the next, since seven whole steps of 3 would only reach 21. The 9 and 19 also pin how the
    // sums are rounded, so reordering the float arithmetic can change them. The eighth update
    // finds no steps left.
    EXPECT_EQ(offsets, (std::vector<std::int32_t>{3, 6, 9, 13, 16, 19, 23, 23}));
    EXPECT_EQ(p.wheel_steps, 0);
    // The kept fraction belongs to the old place. When scroll_y no longer matches it, the count
    // restarts from scroll_y: 200 + 3.33 is cut to 203.
    p.scroll_y = 200;  // moved elsewhere: the running offset follows
    p.wheel_steps = 1;
    step_container_scroll(b.ctx);
    EXPECT_EQ(p.scroll_y, 203);
    // 700 updates of 3.33 would go up by more than 2300 from 203, so the offset must stop at 0 and
    // not turn negative.
    p.wheel_steps = -7 * 100;  // far up: held at 0
    for (int i = 0; i < 700; ++i) step_container_scroll(b.ctx);
    EXPECT_EQ(p.scroll_y, 0);
    // Content of 60 fits the view of 70. The update then leaves the steps unspent as well, so they
    // are still 7.
    b.ctx.nodes[content].height = 60;  // no overflow: nothing changes
    p.wheel_steps = 7;
    step_container_scroll(b.ctx);
    EXPECT_EQ(p.wheel_steps, 7);
}

// ---- combos, focus, edits, checks ----

// A combo over (0, 0, 80, 16), its button the same, its list of the three
// rows of 16 below it, open.
struct ComboBoard : Board {
    NodeId button = 0, list = 0, combo = 0;
    // Built from the inside out, because each piece stores the id of the one before: label,
    // button, list, combo. Only the combo is a child of the root; the others are reached through
    // its fields.
    ComboBoard() {
        LabelNode label;
        const NodeId label_id = part(label, {0, 0, 80, 16});
        ButtonNode face;
        face.label = label_id;
        button = part(face, {0, 0, 80, 16});
        ListNode rows;
        rows.items = {"One", "Two", "Three"};
        rows.row_height = 16;
        // The three rows end at y 64, but the list reaches down to 100. The blank strip between is
        // still part of the list, which a case below presses.
        list = part(rows, {0, 16, 80, 100});
        combo = put(ControlNode{ComboControl{button, list, true}}, {0, 0, 80, 16});
    }
    bool open() { return payload<ComboControl>(ctx, combo).open; }
    std::string shown() {
        return node_as<LabelNode>(ctx.nodes[*node_as<ButtonNode>(ctx.nodes[button])->label])->text.text;
    }
};

TEST(PointerUpdate, OutsidePressesCloseAnOpenCombo) {
    struct Case {
        std::int32_t x, y;
        bool open_after_press;
    };
    const Case cases[] = {
        {500, 500, false},  // outside
        {5, 90, true},      // on its list below the rows
    };
    for (const Case& c : cases) {
        ComboBoard b;
        b.move(c.x, c.y);
        b.press();
        EXPECT_EQ(b.open(), c.open_after_press) << c.x << " " << c.y;
    }
}

// y 51 is 35 below the list's top, and 35 / 16 is row 2, \"Three\". The choice happens on the
// press and the event names the combo, not the list. It also closes the list and copies the item's
// text into the button's label.
TEST(PointerUpdate, APressOnAComboRowChoosesTheItem) {
    ComboBoard b;
    b.move(5, 16 + 2 * 16 + 3);
    EXPECT_EQ(b.ctx.hovered, b.list);
    EXPECT_EQ(b.press(), selected_event(b.combo, 2));
    EXPECT_FALSE(b.open());
    EXPECT_EQ(b.shown(), "Three");
    // Choosing a row sounds the up cue alone, already at the press.
    EXPECT_EQ(b.cues(), std::vector<std::uint64_t>{kCueButtonUp});
}

TEST(PointerUpdate, AChecksAndACombosPartsHitTheWholeControl) {
    ComboBoard b;
    // The board starts with the combo open. It is closed first so that the click further down has
    // to open it.
    payload<ComboControl>(b.ctx, b.combo).open = false;
    const NodeId mark = b.part(ImageNode{}, {200, 0, 210, 10});
    const NodeId face = b.part(ButtonNode{}, {200, 0, 220, 20});
    const NodeId check = b.put(ControlNode{CheckControl{mark, face, true}}, {200, 0, 220, 20});
    b.move(205, 5);
    EXPECT_EQ(b.ctx.hovered, check);
    b.press();
    // The tick flips on the release, from the true it was built with to false.
    EXPECT_EQ(b.release(), changed_event(check));
    EXPECT_FALSE(payload<CheckControl>(b.ctx, check).ticked);
    b.move(5, 5);
    EXPECT_EQ(b.ctx.hovered, b.combo);
    b.press();
    EXPECT_EQ(b.release(), clicked_event(b.combo));
    EXPECT_TRUE(b.open());
    EXPECT_EQ(b.cues(), (std::vector<std::uint64_t>{kCueButtonDown, kCueButtonUp, kCueButtonDown, kCueButtonUp}));
}

// Pressing another node takes the focus from the edit, and that commits its text. The numeric
// range 1..99 is applied at this point, turning 150 into 99; the focusing press leaves no event in
// the queue.
TEST(PointerUpdate, FocusFollowsPressesAndLeavingAnEditCommitsIt) {
    Board b;
    EditControl edit;
    edit.max_length = EditControl::kUnlimited;
    edit.numeric = true;
    edit.range_start = 1;
    edit.range_end = 99;
    edit.text.text = "150";
    const NodeId e = b.put(ControlNode{edit}, {0, 0, 100, 12});
    const NodeId button = b.put(ButtonNode{}, {0, 50, 20, 70});
    b.move(5, 5);
    b.press();
    b.release();
    EXPECT_EQ(b.ctx.focused, e);
    EXPECT_TRUE(payload<EditControl>(b.ctx, e).caret_visible);
    b.move(5, 55);
    b.press();
    EXPECT_EQ(b.ctx.focused, button);
    EXPECT_EQ(payload<EditControl>(b.ctx, e).text.text, "99");
    EXPECT_EQ(b.events(), std::vector<UiEvent>{committed_event(e)});
    b.release();
    // A press on empty ground clears the focus. What loses it this time is the button, so no
    // commit follows.
    b.move(500, 500);
    b.press();
    EXPECT_EQ(b.ctx.focused, std::nullopt);
    EXPECT_EQ(b.events(), std::vector<UiEvent>{}) << "only an edit commits";
}

TEST(PointerUpdate, APressPutsTheCaretBeforeTheCharacterUnderThePointer) {
    // The test font: characters 6 wide.
    struct Case {
        std::int32_t x;
        std::uint64_t caret;
    };
    // The text starts at x 10, so the first character covers 10 to 16. Its right edge still
    // belongs to it: x 16 gives caret 0 and x 17 gives 1, and likewise 22 and 23 for the second.
    // Beyond the text the caret stops at the length, 4.
    const Case cases[] = {{10, 0}, {15, 0}, {16, 0}, {17, 1}, {22, 1}, {23, 2}, {60, 4}};
    for (const Case& c : cases) {
        Board b;
        EditControl edit;
        edit.max_length = 10;
        edit.text.text = "abcd";
        edit.text.font = load_font(b.ctx.resources, testkit::kTestFontKey);
        // A value other than 0, so that the press is seen to restart the blinking.
        edit.blink_time = 0.3f;
        const NodeId e = b.put(ControlNode{edit}, {10, 0, 100, 12});
        b.move(c.x, 5);
        b.press();
        EXPECT_EQ(payload<EditControl>(b.ctx, e).caret, c.caret) << c.x;
        EXPECT_EQ(payload<EditControl>(b.ctx, e).blink_time, 0);
        EXPECT_EQ(b.cues(), std::vector<std::uint64_t>{}) << "edits press silently";
    }
}

// ---- hit testing and the cursor ----

TEST(HitTest, ClipsViewportsAndDocuments) {
    Board b;
    // A button half outside its clip region.
    const NodeId clipped = b.part(ButtonNode{}, {0, 0, 100, 20});
    ClipControl clip;
    clip.content = clipped;
    const NodeId clip_id = b.put(ControlNode{clip}, {0, 0, 50, 20});
    // A document with one link at (10, 10)-(30, 20) of itself.
    DocumentControl doc;
    doc.document.links.push_back({"t", 10, 10, 30, 20});
    const NodeId doc_id = b.put(ControlNode{doc}, {200, 0, 300, 100});
    const NodeId hidden = b.put(ButtonNode{}, {400, 0, 420, 20}, [](UiNode& n) { n.flags = kHidden; });
    const NodeId disabled = b.put(ButtonNode{}, {450, 0, 470, 20}, [](UiNode& n) { n.enabled = false; });
    (void)hidden;
    (void)disabled;
    struct Case {
        std::int32_t x, y;
        std::optional<NodeId> want;
    };
    // (60, 5) is inside the button but past the clip's right edge at 50. In the document only
    // links are hit: (215, 15) is (15, 15) of the document, inside the link, while (205, 5) misses
    // it. Hidden and disabled nodes give nothing, and neither does the bare root group.
    const Case cases[] = {
        {10, 5, clipped}, {60, 5, std::nullopt},      {215, 15, doc_id}, {205, 5, std::nullopt},
        {410, 5, std::nullopt}, {460, 5, std::nullopt}, {600, 600, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(hit_test(b.ctx, b.root, c.x, c.y), c.want) << c.x << " " << c.y;
    (void)clip_id;
    // The same point hits the button in the first case above; only the clip passed in, which
    // starts at x 20, rules it out.
    EXPECT_EQ(hit_test(b.ctx, b.root, 10, 5, Rect{20, 0, 30, 10}), std::nullopt) << "outside the clip given";
}

// Among siblings the later one decides, and only its subtree is searched further. At (30, 30) the
// node with cursor 4 is deeper but belongs to the earlier sibling, so 3 wins. Where no child
// contains the point, the parent's own cursor holds, as at (90, 90).
TEST(CursorAtPoint, TheLastContainingChildWins) {
    Board b;
    b.ctx.nodes[b.root].cursor = 1;
    const NodeId a = b.put(GroupNode{}, {0, 0, 50, 50}, [](UiNode& n) { n.cursor = 2; });
    const NodeId c = b.put(GroupNode{}, {25, 25, 75, 75}, [](UiNode& n) { n.cursor = 3; });
    b.put(GroupNode{}, {30, 30, 40, 40}, [](UiNode& n) { n.cursor = 4; }, a);  // under c: c wins
    struct Case {
        std::int32_t x, y;
        std::uint32_t want;
    };
    const Case cases[] = {{30, 30, 3}, {10, 10, 2}, {60, 60, 3}, {90, 90, 1}};
    for (const Case& k : cases) EXPECT_EQ(cursor_at_point(b.ctx, b.root, k.x, k.y), k.want) << k.x;
    // With the later sibling hidden, the search goes into the earlier one and on to its child.
    b.ctx.nodes[c].flags = kHidden;
    EXPECT_EQ(cursor_at_point(b.ctx, b.root, 35, 35), 4u);
}

// ---- documents ----

TEST(PointerUpdate, ALinkFollowsWhenReleasedOverALinkWithTheSameTarget) {
    struct Case {
        std::int32_t release_x, release_y;
        std::optional<std::uint64_t> link;
    };
    // The press is on link 0 with target \"a\". Releasing on link 1, which has the same target,
    // still follows, and the event carries the index of the link released on. Link 2 has another
    // target, and (50, 50) has no link, so both give nothing.
    const Case cases[] = {{5, 5, 0}, {5, 15, 1}, {25, 5, std::nullopt}, {50, 50, std::nullopt}};
    for (const Case& c : cases) {
        Board b;
        DocumentControl doc;
        doc.document.links = {{"a", 0, 0, 10, 10}, {"a", 0, 10, 10, 20}, {"b", 20, 0, 30, 10}};
        const NodeId id = b.put(ControlNode{doc}, {0, 0, 100, 100});
        b.move(5, 5);
        EXPECT_EQ(payload<DocumentControl>(b.ctx, id).document.hovered_link, 0u);
        b.press();
        EXPECT_EQ(payload<DocumentControl>(b.ctx, id).document.pressed_link, 0u);
        b.move(c.release_x, c.release_y);
        EXPECT_EQ(b.release(), c.link ? std::optional(link_event(id, *c.link)) : std::nullopt);
        // The pressed link is forgotten on release, whether or not it was followed.
        EXPECT_EQ(payload<DocumentControl>(b.ctx, id).document.pressed_link, std::nullopt);
    }
}

// ---- the every-class dialog through the scripted pointer ----

TEST(ScriptedPointer, TheEveryClassDialogsControlsByClick) {
    testkit::ScriptedUi ui(testkit::every_class_package(), "Dialog\\Every.rsc");
    EXPECT_EQ(ui.click("buttonOk"), clicked_event(ui.node("buttonOk")));
    EXPECT_EQ(ui.click("check"), changed_event(ui.node("check")));
    EXPECT_TRUE(control_as<CheckControl>(ui.ctx.nodes[ui.node("check")])->ticked);
    // Clicking a part reports the control that owns it: the tab button gives the tabs' event with
    // index 1, an option gives the radio's, and the spin button the spinner's.
    EXPECT_EQ(ui.click("tabButtonB"), selected_event(ui.node("tabs"), 1));
    // The radio's options lie over each other: the later one is hit.
    EXPECT_EQ(ui.click("optionB"), selected_event(ui.node("radio"), 1));
    EXPECT_EQ(ui.click("spinUp"), changed_event(ui.node("spinner"), 4));
    EXPECT_EQ(ui.click("combo"), clicked_event(ui.node("combo")));
    EXPECT_TRUE(control_as<ComboControl>(ui.ctx.nodes[ui.node("combo")])->open);
    // Six clicks came before this, each with two cues. Adding a click above changes the count.
    EXPECT_EQ(ui.take_cues().size(), 12u) << "a ButtonDown and a ButtonUp per click";
    // The combo's list is open below it: its second row.
    const NodeId list = control_as<ComboControl>(ui.ctx.nodes[ui.node("combo")])->list;
    // The row's point is worked out from the list's rectangle, so the layout is run after the
    // click that opened the list and before the rectangle is read.
    ui.layout();
    const Rect rows = ui.ctx.nodes[list].rect;
    const std::int32_t row_height = node_as<ListNode>(ui.ctx.nodes[list])->row_height;
    // One row height plus 1 below the top is just inside the second row, index 1.
    ui.move(rows.left + 2, rows.top + row_height + 1);
    EXPECT_EQ(ui.press(), selected_event(ui.node("combo"), 1));
    ui.release();
    EXPECT_FALSE(control_as<ComboControl>(ui.ctx.nodes[ui.node("combo")])->open);
}

}  // namespace
}  // namespace hm::ui
