// The screens and their fades, the dialog host and its utilities, and the
// loader screens, on a context booted from a test package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/dialog_utils.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::app {
namespace {

using datagen::UiPackageBuilder;

// Drives the screen loop, the dialog stack and the loader screens by hand, one fixed step at a
// time, so timing is asserted as a count of updates and not as elapsed time. Each test boots its
// own application context from packages built in memory, puts a recording screen or a bare dialog
// stack on it, and then checks both the public state and what the screen recorded. A screen switch
// is first requested and stays pending while the fade runs, so most switch tests need several
// updates. The step lies just under 1/60, which pushes several thresholds one update later than
// round numbers suggest.
constexpr float kDt = 0.016666f;

// The context over these packages with default options.
std::expected<AppContext, std::string> new_context(std::vector<PackageFile> packages) {
    // The options are moved into the new context along with the packages, so each call starts from
    // fresh defaults and no state passes between tests.
    GameOptions options;
    return app_context_new(std::move(packages), {}, std::nullopt, std::move(options));
}


// What a fake screen saw.
struct Seen {
    int enters = 0, leaves = 0, updates = 0, loads = 0;
    bool destroyed = false;
    std::vector<UiPointerEvent> events;
};

class FakeScreen : public ScreenLoop {
public:
    FakeScreen(std::string name, Seen& seen) : name_(std::move(name)), seen_(seen) {}
    ~FakeScreen() override { seen_.destroyed = true; }
    std::string_view name() const override { return name_; }
    void load(LoopContext&) override { ++seen_.loads; }
    void enter(LoopContext& ctx) override {
        ++seen_.enters;
        // The hook is optional and runs after the count is raised. It gets the live context, which
        // is how tests open dialogs from inside enter.
        if (on_enter) on_enter(ctx);
    }
    void leave(LoopContext&) override { ++seen_.leaves; }
    Transition update(LoopContext& ctx, float) override {
        ++seen_.updates;
        // Without a hook the screen asks for nothing, so it stays current until a test applies a
        // transition itself.
        return on_update ? on_update(ctx) : Transition::stay();
    }
    Transition ui_event(LoopContext&, const UiPointerEvent& e) override {
        seen_.events.push_back(e);
        return Transition::stay();
    }
    // Null until a test fills the stack, usually in on_enter. The pointer leads into this screen,
    // so it is good only while the screen lives.
    DialogStack* dialogs() override { return stack ? &*stack : nullptr; }

    std::function<void(LoopContext&)> on_enter;
    std::function<Transition(LoopContext&)> on_update;
    std::optional<DialogStack> stack;

private:
    std::string name_;
    Seen& seen_;
};

// A dialog whose root group holds one text, optionally with a backdrop.
void add_small_dialog(UiPackageBuilder& b, std::string_view file, bool backdrop, std::int32_t min_size = 40) {
    // The file name prefixes every element key, so two dialogs built by this helper never share a
    // label or a root.
    const std::string base = std::string(file) + ":";
    formats::TextPart text;
    text.font = std::string(datagen::kTestFontKey);
    text.text_key = "hello";
    b.element(base + "label", formats::TextDescription{text}, datagen::ui_common());
    // The root's minimum size leaves room around the label. The cursor test relies on that to find
    // a point inside the dialog but outside its text.
    b.element(base + "root", formats::GroupDescription{{base + "label"}}, datagen::ui_common(min_size, min_size));
    formats::Dialog d;
    d.root = base + "root";
    if (backdrop) {
        d.backdrop_sheet = std::string(datagen::kInterfaceSheetKey);
        d.backdrop_sprite = "Icon";
    }
    // The dialog is stored under the file name plus ":resource", while the tests open it by the
    // bare file name.
    b.dialog(base + "resource", d);
}

// A dialog of n nodes: a root group of n - 1 empty groups.
void add_big_dialog(UiPackageBuilder& b, std::size_t n) {
    b.element("Dialog/Big.rsc:cell", formats::GroupDescription{}, datagen::ui_common(2, 2));
    // All the children refer to one cell element, yet each reference becomes a node of its own:
    // for n = 500 that is 499 cells and the root. n must be at least 1, because n - 1 is unsigned
    // and would wrap at zero.
    std::vector<formats::CrsReference> children(n - 1, std::string("Dialog/Big.rsc:cell"));
    b.element("Dialog/Big.rsc:root", formats::GroupDescription{children}, datagen::ui_common());
    formats::Dialog d;
    d.root = std::string("Dialog/Big.rsc:root");
    b.dialog("Dialog/Big.rsc:resource", d);
}

// The builder comes in by value, so a caller can add its own resources first and the three test
// dialogs are added on top before the package is serialised.
AppContext boot_context(UiPackageBuilder b = testkit::boot_package_builder()) {
    add_small_dialog(b, "Dialog/Plain.rsc", false);
    add_small_dialog(b, "Dialog/Back.rsc", true);
    add_big_dialog(b, 500);
    std::vector<PackageFile> packages{{"data0.pkg", testkit::package_bytes(b)}};
    auto ctx = new_context(std::move(packages));
    EXPECT_TRUE(ctx) << ctx.error();
    return std::move(*ctx);
}

// A context whose screens start with a fake screen.
struct Fixture {
    AppContext app = boot_context();
    Seen first;

    FakeScreen& start() {
        auto s = std::make_unique<FakeScreen>("First", first);
        // The reference is taken before ownership moves to the loop. Moving the pointer does not
        // move the screen, so it stays valid until a switch destroys the screen. Enter has not run
        // yet at this point, which lets a test set hooks on the returned screen.
        FakeScreen& ref = *s;
        app.screens = new_screens(std::move(s));
        return ref;
    }
    void update() {
        LoopContext ctx = loop_context(app);
        loop_update(app.screens, ctx, kDt);
    }
};

// ---- screens and fades ----

TEST(Screens, TheFirstUpdateEntersAndTheFadeInTakesSixteenUpdates) {
    Fixture f;
    f.start();
    f.update();
    EXPECT_EQ(f.first.enters, 1);
    EXPECT_EQ(f.first.updates, 1);  // enter, fade and update in one
    // Starts at 1 because the update above already took the first fade step; together they make
    // fifteen.
    for (int i = 1; i < 15; ++i) f.update();
    EXPECT_GT(f.app.screens.fade_level, 0.0f);  // fifteen steps reach 0.99996 only
    EXPECT_EQ(f.app.screens.fade_direction, -1.0f);
    // Each step takes 0.016666 * 4 = 0.066664 off the level. About 0.00004 is left after fifteen,
    // so the sixteenth would overshoot; the level must stop at exactly zero and the direction must
    // clear.
    f.update();
    EXPECT_EQ(f.app.screens.fade_level, 0.0f);
    EXPECT_EQ(f.app.screens.fade_direction, 0.0f);
    f.update();
    EXPECT_EQ(f.app.screens.fade_level, 0.0f);
}

TEST(Screens, ASwitchDuringTheFadeInTurnsItAroundFromWhereItStands) {
    Fixture f;
    FakeScreen& first = f.start();
    Seen second;
    int calls = 0;
    first.on_update = [&](LoopContext&) {
        // The counter equals 5 once, so the switch is requested once, from inside the fifth update
        // and after that update's own fade step.
        return ++calls == 5 ? Transition::to(std::make_unique<FakeScreen>("Second", second)) : Transition::stay();
    };
    for (int i = 0; i < 5; ++i) f.update();
    const float level = f.app.screens.fade_level;
    // Five steps take off 5 * 0.066664 = 0.33332, which leaves about 0.66668. The comparison is a
    // near one because the loop subtracts step by step and rounds differently from this product.
    EXPECT_NEAR(level, 1.0f - 5 * kDt * 4.0f, 1e-5);
    EXPECT_EQ(f.app.screens.fade_direction, 1.0f);
    // The level climbs back from where it stood: the switch comes when it
    // reaches 1.0, five updates later, not after a fixed time.
    int updates = 0;
    while (second.enters == 0) {
        f.update();
        ++updates;
        // A bound for the loop: if the switch never came, the test would fail here instead of
        // running forever.
        ASSERT_LT(updates, 40);
    }
    EXPECT_EQ(updates, 5);
    EXPECT_EQ(f.first.leaves, 1);
    EXPECT_TRUE(f.first.destroyed);
    EXPECT_EQ(f.first.updates, 5);  // no update while the switch was pending
    // The new screen starts fully faded out with the direction already turned, so its own fade-in
    // begins with the next update.
    EXPECT_EQ(f.app.screens.fade_level, 1.0f);
    EXPECT_EQ(f.app.screens.fade_direction, -1.0f);
    EXPECT_EQ(second.updates, 0);  // its update runs from the next update on
    EXPECT_EQ(f.app.screens.time, 0.0f);
}

TEST(Screens, OnlyTheLastOfTwoSwitchesIsEntered) {
    Fixture f;
    f.start();
    f.update();
    Seen a, b;
    // Both requests are applied directly with no update between them, so the second finds the
    // first still pending.
    apply_loop_transition(f.app.screens, Transition::to(std::make_unique<FakeScreen>("A", a)));
    apply_loop_transition(f.app.screens, Transition::to(std::make_unique<FakeScreen>("B", b)));
    // The replaced screen is destroyed at once, not when the switch completes. It was never
    // entered, so it must not get a leave either.
    EXPECT_TRUE(a.destroyed);
    // One update has run, so the level is only a step or so below 1.0 and twenty updates carry the
    // switch well past its end.
    for (int i = 0; i < 20; ++i) f.update();
    EXPECT_EQ(a.enters, 0);
    EXPECT_EQ(a.leaves, 0);
    EXPECT_EQ(b.enters, 1);
    EXPECT_EQ(f.app.screens.current->name(), "B");
}

TEST(Screens, QuitWhileASwitchIsPendingKeepsTheSwitchPending) {
    Fixture f;
    f.start();
    f.update();
    Seen next;
    apply_loop_transition(f.app.screens, Transition::to(std::make_unique<FakeScreen>("Next", next)));
    apply_loop_transition(f.app.screens, Transition::quit());
    // Quitting is a flag beside the pending screen, not a transition that takes its place, so both
    // can be set at the same time.
    EXPECT_TRUE(f.app.screens.quit);
    ASSERT_TRUE(f.app.screens.pending);
    EXPECT_EQ(f.app.screens.pending->name(), "Next");
}

TEST(Screens, UiEventsOfAPendingSwitchAreLostAndTheQueueEmptied) {
    Fixture f;
    f.start();
    f.update();
    f.app.ui.events = {{0, 7, 0}, {1, 8, 2}};
    LoopContext ctx = loop_context(f.app);
    feed_ui_events(f.app.screens, ctx);
    // Stops the test on a wrong count, since the next check indexes the second event.
    ASSERT_EQ(f.first.events.size(), 2u);
    EXPECT_EQ(f.first.events[1], (UiPointerEvent{1, 8, 2}));
    EXPECT_TRUE(f.app.ui.events.empty());

    Seen next;
    apply_loop_transition(f.app.screens, Transition::to(std::make_unique<FakeScreen>("Next", next)));
    // Queued after the switch was requested. The feed must drop it: the old screen no longer
    // receives input, and an event kept in the queue would reach a screen it was not meant for.
    f.app.ui.events = {{0, 9, 0}};
    feed_ui_events(f.app.screens, ctx);
    EXPECT_EQ(f.first.events.size(), 2u);
    EXPECT_TRUE(f.app.ui.events.empty());
    // Enough updates to bring the next screen in, so its empty list also covers the time after it
    // became current.
    for (int i = 0; i < 20; ++i) f.update();
    EXPECT_TRUE(next.events.empty());
}

TEST(Screens, FlushingHandsTheEventsOverAndEmptiesTheSoundQueue) {
    Fixture f;
    f.start();
    f.update();
    f.app.ui.events = {{0, 3, 0}};
    f.app.ui.sound_cues = {2, 5};
    // Takes the whole application context and no loop context, and finds the current screen
    // through it. Events reach that screen, while the sound cues are simply discarded.
    flush_ui_events(f.app);
    ASSERT_EQ(f.first.events.size(), 1u);
    EXPECT_EQ(f.first.events[0].node, 3u);
    EXPECT_TRUE(f.app.ui.events.empty());
    EXPECT_TRUE(f.app.ui.sound_cues.empty());
}

TEST(Screens, TheSwitchIsLoggedWithBothNames) {
    Fixture f;
    f.start();
    testkit::LogCapture log(kLoopsLog);
    Seen next;
    apply_loop_transition(f.app.screens, Transition::to(std::make_unique<FakeScreen>("Next", next)));
    // No update has run, so the line is written when the switch is requested and not when it is
    // carried out.
    EXPECT_NE(log.text().find("info First -> Next"), std::string::npos) << log.text();
}

TEST(Screens, AZeroSizedScreenSkipsTheLayoutButStillUpdates) {
    Fixture f;
    FakeScreen& s = f.start();
    s.on_enter = [&](LoopContext& ctx) {
        // The stack is built on entry because it needs the UI context, which the screen first gets
        // here.
        s.stack = new_dialog_state(ctx.ui());
        ASSERT_TRUE(open_dialog(*s.stack, ctx.ui(), "Dialog/Plain.rsc").opened);
    };
    // A zero width alone is enough to skip the layout; the height is left as it was.
    f.app.ui.screen_width = 0;
    f.update();
    EXPECT_EQ(f.first.updates, 1);
    const ui::NodeId root = s.stack->dialogs[0].root;
    // The dialog is open and has its nodes, but its rectangle is still the default one because no
    // layout has run. The later update with a real size fills it in.
    EXPECT_EQ(f.app.ui.nodes[root].rect, ui::Rect{});
    f.app.ui.screen_width = 200;
    f.app.ui.screen_height = 100;
    f.update();
    EXPECT_NE(f.app.ui.nodes[root].rect, ui::Rect{});
}

// ---- the dialog host ----

struct Host {
    // Must be declared before the stack, whose initialiser creates its layers in this context's
    // UI.
    AppContext app = boot_context();
    DialogStack stack = new_dialog_state(app.ui);

    ui::NodeId open(std::string_view name, bool modal = false) {
        const OpenResult r = modal ? open_modal_dialog(stack, app.ui, name) : open_dialog(stack, app.ui, name);
        EXPECT_TRUE(r.opened) << name;
        // Returns the root and not the index, since closing one dialog shifts the indices of those
        // after it while the root id stays the same.
        return stack.dialogs[r.index].root;
    }
    // Children are ordered from bottom to top, so the last one is the topmost dialog.
    const std::vector<ui::NodeId>& layer() { return app.ui.nodes[stack.dialog_layer].children; }
    // Looks the index up afresh at each close. The root must belong to an open dialog, because the
    // optional result is dereferenced unchecked.
    void close(ui::NodeId root) { close_dialog_at(stack, app.ui, *dialog_index_of_root(stack, root)); }
};

TEST(DialogHost, TheSameResourceTwiceGivesTwoDialogs) {
    Host h;
    const ui::NodeId a = h.open("Dialog/Plain.rsc");
    const ui::NodeId b = h.open("Dialog/Plain.rsc");
    EXPECT_NE(a, b);
    h.close(a);
    ASSERT_EQ(h.stack.dialogs.size(), 1u);
    EXPECT_EQ(h.stack.dialogs[0].root, b);
    EXPECT_EQ(h.layer(), std::vector<ui::NodeId>{b});
    EXPECT_TRUE(h.app.ui.nodes.contains(b));
    EXPECT_FALSE(h.app.ui.nodes.contains(a));  // its nodes went back to the arena
}

TEST(DialogHost, AMissingResourceIsLoggedAndChangesNothing) {
    Host h;
    testkit::LogCapture log(kLoopsLog);
    const OpenResult r = open_dialog(h.stack, h.app.ui, "Dialog/Missing.rsc");
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(h.stack.dialogs.empty());
    EXPECT_NE(log.text().find("error cannot load dialog Dialog/Missing.rsc"), std::string::npos) << log.text();
}

TEST(DialogHost, StackingInsideEnterAndInsideAnUpdate) {
    Fixture f;
    FakeScreen& s = f.start();
    std::vector<ui::NodeId> in_enter, in_update;
    const auto open3 = [&](LoopContext& ctx, std::vector<ui::NodeId>& out) {
        for (int i = 0; i < 3; ++i) {
            const OpenResult r = open_dialog(*s.stack, ctx.ui(), "Dialog/Plain.rsc");
            out.push_back(s.stack->dialogs[r.index].root);
        }
    };
    s.on_enter = [&](LoopContext& ctx) {
        s.stack = new_dialog_state(ctx.ui());
        open3(ctx, in_enter);
    };
    s.on_update = [&](LoopContext& ctx) {
        // The guard opens the three dialogs once, however many updates run.
        if (in_update.empty()) open3(ctx, in_update);
        return Transition::stay();
    };
    f.update();
    // Opened before the first update, each lands beneath the earlier ones:
    // the first on top, the third lowest; then the update's three go above
    // them all, again the first of them on top.
    const std::vector<ui::NodeId> want{in_enter[2], in_enter[1], in_enter[0],
                                       in_update[2], in_update[1], in_update[0]};
    EXPECT_EQ(f.app.ui.nodes[s.stack->dialog_layer].children, want);
}

TEST(DialogHost, TheBackdropBelongsToTheLastDialogThatBroughtOne) {
    Host h;
    const ui::NodeId first = h.open("Dialog/Back.rsc");
    ASSERT_EQ(h.stack.backdrop_owner, first);
    const ui::NodeId first_image = h.app.ui.nodes[h.stack.backdrop_layer].children.at(0);
    EXPECT_EQ(h.app.ui.nodes[first_image].flags, 12u);
    const ui::NodeId second = h.open("Dialog/Back.rsc");
    (void)h.open("Dialog/Plain.rsc");
    // The plain dialog opened last brought no backdrop, so it leaves both the owner and the image
    // alone.
    EXPECT_EQ(h.stack.backdrop_owner, second);
    ASSERT_EQ(h.app.ui.nodes[h.stack.backdrop_layer].children.size(), 1u);
    // The layer holds one image at a time: the second dialog's image replaces the first, whose
    // node is released and not merely hidden.
    EXPECT_NE(h.app.ui.nodes[h.stack.backdrop_layer].children[0], first_image);
    EXPECT_FALSE(h.app.ui.nodes.contains(first_image));
    // Closing the owner removes the backdrop though another dialog with one
    // stays open.
    h.close(second);
    EXPECT_FALSE(h.stack.backdrop_owner);
    EXPECT_TRUE(h.app.ui.nodes[h.stack.backdrop_layer].children.empty());
    // This dialog lost its backdrop when the second one opened, so closing it has nothing left to
    // remove.
    h.close(first);
    EXPECT_FALSE(h.stack.backdrop_owner);
}

TEST(DialogHost, ClosingAModalDialogGivesTheInputBack) {
    Host h;
    EXPECT_EQ(input_root(h.stack), h.stack.root);
    (void)h.open("Dialog/Plain.rsc");
    EXPECT_EQ(input_root(h.stack), h.stack.root);  // a dialog that is not modal never takes it
    // Focus and a queued event are planted by hand so that opening a modal dialog has something to
    // clear. Left in place, they would let input meant for the screen beneath act after the dialog
    // took over.
    h.app.ui.focused = 5;
    h.app.ui.events = {{0, 1, 0}};
    const ui::NodeId m1 = h.open("Dialog/Plain.rsc", true);
    EXPECT_FALSE(h.app.ui.focused);
    EXPECT_TRUE(h.app.ui.events.empty());
    const ui::NodeId m2 = h.open("Dialog/Plain.rsc", true);
    EXPECT_EQ(input_root(h.stack), m2);
    // Modal dialogs nest: closing the newest hands input to the one below it, and closing the last
    // hands it back to the stack's root, even with the plain dialog still open.
    h.close(m2);
    EXPECT_EQ(input_root(h.stack), m1);
    h.close(m1);
    EXPECT_EQ(input_root(h.stack), h.stack.root);
}

TEST(DialogHost, TheCursorOverAHiddenDialogComesFromTheOneBeneath) {
    Host h;
    const ui::NodeId low = h.open("Dialog/Plain.rsc");
    const ui::NodeId high = h.open("Dialog/Plain.rsc");  // insert_at 0: beneath low
    // Moves the insertion place to the end so the next dialog lands on top. The layer then reads
    // high, low, top from the bottom up, so the node called high is in fact the lowest.
    h.stack.insert_at = h.layer().size();
    const ui::NodeId top = h.open("Dialog/Plain.rsc");
    // The hit test works on rectangles, so the layout has to run first. All three dialogs come
    // from one resource and cover the same area.
    layout_screen_dialogs(h.stack, h.app.ui, 100, 100);
    ASSERT_EQ(h.layer().back(), top);
    h.app.ui.nodes[low].cursor = 1;
    h.app.ui.nodes[high].cursor = 4;
    h.app.ui.nodes[top].cursor = 3;
    const ui::Rect r = h.app.ui.nodes[top].rect;
    // The right and bottom edges lie outside the rectangle, so one is taken off each to land on
    // its last point.
    const std::int32_t x = r.right - 1, y = r.bottom - 1;  // beside the label
    EXPECT_EQ(dialog_cursor(h.stack, h.app.ui, x, y), 3);
    // The deepest visible node under the point answers for its dialog.
    const ui::NodeId label = h.app.ui.nodes[top].children.at(0);
    h.app.ui.nodes[label].cursor = 5;
    const ui::Rect lr = h.app.ui.nodes[label].rect;
    // The label's own cursor 5 wins over the 3 of the dialog that contains it.
    EXPECT_EQ(dialog_cursor(h.stack, h.app.ui, lr.left, lr.top), 5);
    h.app.ui.nodes[top].flags |= ui::kHidden;
    // With the top dialog hidden, the next one down is low, which gives 1. The 4 of high would
    // mean that opening order was used instead of layer order. A point outside every dialog gives
    // 0.
    EXPECT_EQ(dialog_cursor(h.stack, h.app.ui, x, y), 1);
    EXPECT_EQ(dialog_cursor(h.stack, h.app.ui, -50, -50), 0);
}

TEST(DialogHost, LayoutSetsTheScreenSizeAndPlacesEveryDialog) {
    Host h;
    const ui::NodeId a = h.open("Dialog/Plain.rsc");
    layout_screen_dialogs(h.stack, h.app.ui, 640, 360);
    EXPECT_EQ(h.app.ui.screen_width, 640);
    EXPECT_EQ(h.app.ui.screen_height, 360);
    EXPECT_EQ(h.app.ui.nodes[h.stack.root].rect, (ui::Rect{0, 0, 640, 360}));
    const ui::Rect r = h.app.ui.nodes[a].rect;
    // The width is the root's minimum of 40, not the 640 of the screen: a dialog is placed on the
    // screen, not stretched to it.
    EXPECT_EQ(r.right - r.left, 40);
    EXPECT_EQ(h.layer(), std::vector<ui::NodeId>{a});
}

// The arena frees a page once every id in it was handed out and released, so
// whether a page is left behind depends on where a dialog's 500 ids fall
// across the 64-id pages. That place moves on by 500 mod 64 ids a cycle and
// comes round within kPageSize cycles: four rounds, checked after every
// cycle, meet each place four times.
TEST(DialogHost, RepeatedOpensAndClosesKeepTheArenaFlat) {
    // With 64-id pages this makes 256 cycles. 500 mod 64 is 52, so each cycle starts 52 ids
    // further into a page.
    constexpr std::size_t kCycles = 4 * ui::NodeArena::kPageSize;
    Host h;
    const auto cycle = [&] {
        const OpenResult r = open_dialog(h.stack, h.app.ui, "Dialog/Big.rsc");
        // An assertion in a lambda returns from the lambda only, so a failed open skips the close
        // and the counts checked after it show the failure.
        ASSERT_TRUE(r.opened);
        close_dialog_at(h.stack, h.app.ui, r.index);
    };
    const OpenResult probe = open_dialog(h.stack, h.app.ui, "Dialog/Big.rsc");
    // Proves that the dialog really takes its 500 nodes; otherwise flat counts in the loop would
    // say nothing.
    const std::size_t nodes = h.app.ui.nodes.live_count();
    ASSERT_GE(nodes, 500u);
    close_dialog_at(h.stack, h.app.ui, probe.index);
    // One more full cycle before the baseline is read, so the counts compared below come from a
    // context that has already opened and closed this dialog.
    cycle();
    const std::size_t live = h.app.ui.nodes.live_count();
    const std::size_t pages = h.app.ui.nodes.page_count();
    for (std::size_t i = 0; i < kCycles; ++i) {
        cycle();
        // Live nodes must match exactly, since one node leaked per cycle would show at once. Pages
        // get a margin of one.
        ASSERT_EQ(h.app.ui.nodes.live_count(), live) << "cycle " << i;
        ASSERT_LE(h.app.ui.nodes.page_count(), pages + 1) << "cycle " << i;  // the page the next ids are handed from
    }
    // Ids are not reused: 256 cycles of 500 nodes hand out at least 128000 of them, so the loop
    // really did move through fresh pages.
    EXPECT_GT(h.app.ui.nodes.next_id(), kCycles * 500u);
}

// ---- shared utilities ----

TEST(DialogUtils, FormatVersionNumber) {
    // The upper three bytes print as decimal numbers and the lowest byte picks the suffix. 0xFB to
    // 0xFE give R, P, A and B; their neighbours 0xFA and 0xFF give none, which pins both ends of
    // that range.
    const struct {
        std::uint32_t v;
        const char* want;
    } cases[] = {
        {0x01020300, "1.2.3"}, {0x010203FB, "1.2.3R"}, {0x010203FC, "1.2.3P"}, {0x010203FD, "1.2.3A"},
        {0x010203FE, "1.2.3B"}, {0x010203FA, "1.2.3"}, {0x010203FF, "1.2.3"}, {0xFFFFFF00, "255.255.255"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_version_number(c.v), c.want) << std::hex << c.v;
}

TEST(DialogUtils, SettingsGetText) {
    Settings s;
    // A key is the section and the name joined without a separator. Values are trimmed on reading,
    // and one with nothing left counts as missing.
    s.entries = {{"ModKey", "  value \t"}, {"ModBlank", "   "}, {"ModEmpty", ""}};
    EXPECT_EQ(settings_get_text(s, "Mod", "Key"), "value");
    EXPECT_EQ(settings_get_text(s, "Mod", "Blank"), std::nullopt);
    EXPECT_EQ(settings_get_text(s, "Mod", "Empty"), std::nullopt);
    EXPECT_EQ(settings_get_text(s, "Mod", "Missing"), std::nullopt);
    EXPECT_EQ(settings_get_text(s, "", "ModKey"), "value");  // the section is only the key's first half
}

TEST(DialogUtils, ModSiteSettings) {
    ::unsetenv("HOLLENMARK_NEXUS_API_KEY");
    const ModSiteSource nexus_empty{0, ""};
    const ModSiteSource site{1, ""};
    // A site is listed unless its setting reads "false". The value is trimmed before the
    // comparison but its case matters, so " false " removes the site and "False" does not. Order
    // is fixed, and with both switched off the list is empty.
    const struct {
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<ModSiteSource> want;
    } cases[] = {
        {{}, {nexus_empty, site}},
        {{{"ModBrowseNexus", "False"}}, {nexus_empty, site}},
        {{{"ModBrowseNexus", " false "}}, {site}},
        {{{"ModBrowseTarrowinInfo", "false"}}, {nexus_empty}},
        {{{"ModBrowseNexus", "false"}, {"ModBrowseTarrowinInfo", "false"}}, {}},
        {{{"NexusApiKey", " stored "}}, {{0, "stored"}, site}},
    };
    for (const auto& c : cases) {
        Settings s;
        for (const auto& [k, v] : c.entries) s.entries[k] = v;
        EXPECT_EQ(mod_site_settings(s), c.want) << (c.entries.empty() ? "" : c.entries[0].first);
    }
    // The variable wins over the setting, even when it trims to nothing.
    Settings stored;
    stored.entries["NexusApiKey"] = "stored";
    ::setenv("HOLLENMARK_NEXUS_API_KEY", "  from-env ", 1);
    EXPECT_EQ(mod_site_settings(stored), (std::vector<ModSiteSource>{{0, "from-env"}, site}));
    ::setenv("HOLLENMARK_NEXUS_API_KEY", "   ", 1);
    EXPECT_EQ(mod_site_settings(stored), (std::vector<ModSiteSource>{{0, ""}, site}));
    ::unsetenv("HOLLENMARK_NEXUS_API_KEY");
}

TEST(DialogUtils, ComboAndButtonHelpers) {
    Host h;
    UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    testkit::add_every_class_dialog(b);
    std::vector<PackageFile> packages{{"data0.pkg", testkit::package_bytes(b)}};
    auto app = new_context(std::move(packages));
    ASSERT_TRUE(app) << app.error();
    DialogStack stack = new_dialog_state(app->ui);
    // The path uses a backslash where the other tests use a slash; both forms find the dialog.
    const OpenResult r = open_dialog(stack, app->ui, "Dialog\\Every.rsc");
    ASSERT_TRUE(r.opened);
    ui::UiContext& ui = app->ui;
    const ui::NodeId root = stack.dialogs[r.index].root;
    const ui::NodeId combo = *ui::find_node_by_name(ui, root, "combo");
    // The combo keeps its rows in a separate list node, so the checks below read that node and not
    // the combo.
    const ui::NodeId list_node = ui::control_as<ui::ComboControl>(ui.nodes[combo])->list;
    // A selection is made first so that the refill has one to clear. A kept index could point at
    // an unrelated row of the new items.
    ui::select_combo_item(ui, combo, 1);
    fill_combo_box(ui, combo, {"x", "y"});
    // The pointer is used again after the later fill, which works because filling replaces the
    // items inside the same node.
    const auto* list = ui::node_as<ui::ListNode>(ui.nodes[list_node]);
    EXPECT_EQ(list->items, (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(list->selected);
    EXPECT_TRUE(list->scroll_to_selection);
    // The combo is optional, the type a name lookup returns, so a lookup that found nothing can be
    // passed straight in.
    fill_combo_box(ui, std::nullopt, {"dropped"});

    const std::vector<ComboRecord> records{{true, std::string(datagen::kTestStringsKey), "hello"},
                                           {false, std::nullopt, "hidden"},
                                           {true, std::nullopt, "raw"}};
    // The result maps rows back to records: the second record is not shown, so row 1 stands for
    // record 2. Code that acts on a selected row has to go through this mapping.
    EXPECT_EQ(fill_resource_combo(ui, combo, records), (std::vector<std::size_t>{0, 2}));
    // The first record names a string table, so "hello" is looked up and shown as "Hello"; the one
    // without a table shows its text unchanged.
    EXPECT_EQ(list->items, (std::vector<std::string>{"Hello", "raw"}));

    const ui::NodeId edit = *ui::find_node_by_name(ui, root, "edit");
    const ui::NodeId button = *ui::find_node_by_name(ui, root, "buttonOk");
    update_button_for_edit_text(ui, edit, button);
    EXPECT_TRUE(ui.nodes[button].enabled);  // "abc"
    ui::control_as<ui::EditControl>(ui.nodes[edit])->text.text.clear();
    update_button_for_edit_text(ui, edit, button);
    EXPECT_FALSE(ui.nodes[button].enabled);
    update_button_for_edit_text(ui, std::nullopt, button);
    EXPECT_FALSE(ui.nodes[button].enabled);

    // The two ids bound the range to search; 0 up to the next id to be handed out takes in every
    // node made so far. Results come in ascending order, which the empty range past the last one
    // relies on.
    const std::vector<ui::NodeId> texts = text_nodes_under(ui, root, 0, ui.nodes.next_id());
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    for (const ui::NodeId id : texts) EXPECT_TRUE(ui::node_as<ui::TextNode>(ui.nodes[id]));
    EXPECT_TRUE(text_nodes_under(ui, root, texts.back() + 1, texts.back() + 1).empty());

    EXPECT_EQ(resolution_labels({VideoMode{1280, 720, {}}, VideoMode{800, 600, {}}}),
              (std::vector<std::string>{"1280x720", "800x600"}));
    (void)h;
}

// ---- the loader screens ----

struct LoaderRun {
    AppContext app;
    Seen target;
    // Only observes: the loop owns the loader, so this pointer is good until the switch to the
    // target has been carried out.
    DialogLoaderLoop* loader = nullptr;
    int updates_to_switch = 0;

    LoaderRun(float min_time, UiPackageBuilder b = testkit::boot_package_builder(),
              std::function<void()> on_load = {})
        : app(boot_context(std::move(b))) {
        auto t = std::make_unique<LoadCounter>("Target", target, std::move(on_load));
        auto l = std::make_unique<DialogLoaderLoop>("Dialog/Loading.rsc:resource", std::move(t), min_time);
        loader = l.get();
        app.screens = new_screens(std::move(l));
    }
    // Updates until the switch is asked for; the number of updates run.
    int run_to_switch(int limit = 400) {
        // Counts from 1, so the result is the number of the very update that requested the switch.
        // The loop stops while the target is still pending, before it is entered, and -1 says that
        // the limit passed without a request.
        for (int i = 1; i <= limit; ++i) {
            LoopContext ctx = loop_context(app);
            loop_update(app.screens, ctx, kDt);
            if (app.screens.pending) return i;
        }
        return -1;
    }

    class LoadCounter final : public FakeScreen {
    public:
        LoadCounter(std::string name, Seen& seen, std::function<void()> on_load)
            : FakeScreen(std::move(name), seen), on_load_(std::move(on_load)) {}
        void load(LoopContext& ctx) override {
            // The callback runs inside the load and before it is counted, so it can observe the
            // loader in the middle of its update.
            if (on_load_) on_load_();
            FakeScreen::load(ctx);
        }

    private:
        std::function<void()> on_load_;
    };
};

TEST(Loaders, DialogLoaderSwitchesByStepsAfterItsThirdUpdate) {
    const struct {
        float min_time;
        // The load happens in the third update, which is the floor for a minimum time of zero. For
        // 0.5, thirty steps reach only 0.49998, so it takes 31; for 2.0, 120 steps reach 1.99992,
        // so it takes 121.
        int switch_update;
    } cases[] = {{0.0f, 3}, {0.5f, 31}, {2.0f, 121}};
    for (const auto& c : cases) {
        LoaderRun run(c.min_time);
        EXPECT_EQ(run.run_to_switch(), c.switch_update) << c.min_time;
        // Loaded once even when the loader keeps running for over a hundred further updates.
        EXPECT_EQ(run.target.loads, 1);
        EXPECT_EQ(run.target.enters, 0);
    }
}

TEST(Loaders, ALoadThatBlocksDoesNotCountAsTime) {
    int load_update = 0;
    // The callback is handed to the constructor of the object it needs, so it goes through this
    // pointer, set just after construction. That is early enough because loading waits for the
    // third update.
    LoaderRun* self = nullptr;
    LoaderRun run(0.5f, testkit::boot_package_builder(), [&] {
        load_update = self->loader->updates();
        // However long the load takes, the loader counts update steps.
        volatile std::uint64_t spin = 0;
        for (int i = 0; i < 2'000'000; ++i) spin = spin + 1;
    });
    self = &run;
    // The same 31 updates as for a load that returns at once.
    EXPECT_EQ(run.run_to_switch(), 31);
    EXPECT_EQ(load_update, 3);
}

TEST(Loaders, TheDetailLineComesFromTheGroupAndNeverItsFirstEntry) {
    const auto detail_after = [](std::vector<std::pair<std::string, std::string>> entries, int updates) {
        UiPackageBuilder b = testkit::boot_package_builder();
        b.string_table(datagen::kLoadingDetailsKey, entries);
        // A minimum time of 10 needs about 600 updates, so the loader is still current after 241
        // and its dialog can be read.
        LoaderRun run(10.0f, std::move(b));
        for (int i = 0; i < updates; ++i) {
            LoopContext ctx = loop_context(run.app);
            loop_update(run.app.screens, ctx, kDt);
        }
        const DialogStack* stack = run.loader->dialogs();
        const ui::NodeId desc = *ui::find_node_by_name(run.app.ui, stack->dialogs[0].root, "descText");
        return ui::node_as<ui::TextNode>(run.app.ui.nodes[desc])->text.text;
    };
    const std::vector<std::pair<std::string, std::string>> two{{"a", "First"}, {"b", "Second"}};
    // The line appears once two seconds of steps have passed: 120 steps give 1.99992 and leave it
    // blank, and the next one fills it.
    EXPECT_EQ(detail_after(two, 120), "");
    EXPECT_EQ(detail_after(two, 121), "Second");
    // With the first entry excluded, a group of two has a single candidate, so the text stays the
    // same after twice the time.
    EXPECT_EQ(detail_after(two, 241), "Second");
    // One entry: the index drawn lies past the group; the line stays.
    EXPECT_EQ(detail_after({{"a", "Only"}}, 121), "");
    EXPECT_EQ(detail_after({}, 121), "");
}

TEST(Loaders, ALoaderLoopRunsItsJobLoadsAndSwitchesAtOnce) {
    for (const bool with_job : {true, false}) {
        AppContext app = boot_context();
        Seen target;
        int jobs = 0;
        // Stays empty in the second round, where the loader has to skip the job and still load the
        // target.
        std::optional<LoaderJob> job;
        if (with_job) job = [&](LoopContext&) { ++jobs; };
        app.screens = new_screens(
            std::make_unique<LoaderLoop>("Game/Test", std::move(job), std::make_unique<FakeScreen>("T", target)));
        LoopContext ctx = loop_context(app);
        // A single update runs the job, loads the target and requests the switch; unlike the
        // dialog loader, this one has no minimum time. The target is then pending and not yet
        // entered.
        loop_update(app.screens, ctx, kDt);
        EXPECT_EQ(jobs, with_job ? 1 : 0);
        EXPECT_EQ(target.loads, 1);
        ASSERT_TRUE(app.screens.pending);
        EXPECT_EQ(app.screens.pending->name(), "T");
    }
}

}  // namespace
}  // namespace hm::app
