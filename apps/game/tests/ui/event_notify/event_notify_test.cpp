// Event notifications on the test kit's dialogs: which events are
// announced, their texts, expiry, the ribbon's slide and slots, clicks, and
// the pop-ups with their cap.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/ui/event_notify/event_notify.hpp"
#include "hm/game/people/events/events.hpp"
#include "hm/testkit/game_ui.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/app/native/demo_data.hpp"

namespace hm::app {
namespace event_notify_tests {
namespace {

// One frame at 60 frames a second. A handful of such updates takes almost nothing from a
// notification's 30 seconds, so nothing expires by accident.
constexpr float kDt = 1.0f / 60.0f;
constexpr std::int32_t kScreenW = 1280;
constexpr std::int32_t kScreenH = 720;

// An event as the town logs it, with a ready text.
game::TownEvent event(std::int32_t kind, std::int32_t severity, std::string text, std::int32_t cell = -1) {
    game::TownEvent e;
    e.kind = kind;
    e.severity = severity;
    // Colour, icon and category come from the game's own functions of severity and kind, so a case
    // has to choose only those two. A case that needs another icon overwrites the field
    // afterwards.
    e.color = game::event_color(severity);
    e.cell = cell;
    e.icon = game::event_icon(static_cast<std::uint32_t>(kind));
    e.category = game::event_category(static_cast<std::uint32_t>(kind));
    e.stored_text = std::move(text);
    return e;
}

// The test kit's package with the strings that events need added to it. Tests that want a broken
// dialog take this builder and replace one entry before making the index.
datagen::UiPackageBuilder notify_builder() {
    datagen::UiPackageBuilder b = testkit::game_ui_builder();
    std::vector<std::pair<std::string, std::string>> events;
    for (int k = 0; k < 32; ++k) events.emplace_back("event" + std::to_string(k), "Event " + std::to_string(k));
    // Only this kind gets a sentence with placeholders. @0 is filled with the season, @1 with the
    // year and @2 with the first payload string.
    events[12].second = "@0 @1: The @2 burns";
    b.string_table("Dialog/StringTable.rsc:events", events);
    std::vector<std::pair<std::string, std::string>> seasons;
    // Months 0 to 2 read "Spring" and the other nine "Later", so a wrong month index shows up in
    // the text.
    for (int m = 0; m < 12; ++m) seasons.emplace_back("m" + std::to_string(m), m < 3 ? "Spring" : "Later");
    b.string_table("Dialog/StringTable.rsc:seasons", seasons);
    return b;
}

// Everything one test needs: the UI, the stack of dialogs, the log and the open ribbon. Members
// are initialised in the order of declaration, so ui has to stay above dialogs, which is built
// from it. Tests append to log.entries and call update() to have the new entries announced.
struct Rig {
    ui::UiContext ui;
    DialogStack dialogs;
    game::EventLog log;
    std::optional<EventNotifyState> state;

    explicit Rig(std::vector<game::TownEvent> before = {}, datagen::UiPackageBuilder b = notify_builder())
        : ui(ui::new_ui_context(b.index())), dialogs(new_dialog_state(ui)) {
        // Filled before the ribbon opens, so these entries count as already seen and raise
        // nothing.
        log.entries = std::move(before);
        // One switch per category, indexed by the result of notify_category, which runs from 0 to
        // 5. A test turns one off to filter its events.
        log.notify = {true, true, true, true, true, true};
        // Empty when the ribbon's dialog can't be read. The other methods dereference it
        // unchecked, so a Rig needs a package with a working ribbon.
        state = open_event_notify(ui, dialogs, log);
        layout();
    }
    void layout() { layout_screen_dialogs(dialogs, ui, kScreenW, kScreenH); }
    // True when this update announced at least one new event, even if no pop-up could open for it.
    // The reserved width goes into the place the ribbon slides to.
    bool update(float dt = kDt, std::int32_t reserved = 0) {
        return show_event_popups(*state, ui, dialogs, log, dt, reserved);
    }
    // Positions in log.entries of the notifications on the ribbon, oldest first.
    std::vector<std::uint64_t> shown_indices() const {
        std::vector<std::uint64_t> out;
        for (const ShownNotification& n : state->shown) out.push_back(n.event_index);
        return out;
    }
    // The node has to exist and be a text node, since neither is checked here.
    std::string text_of(std::optional<ui::NodeId> id) const {
        return ui::node_as<ui::TextNode>(ui.nodes[*id])->text.text;
    }
};

TEST(EventNotify, CategoriesOfTheKinds) {
    // Kinds grouped by the category expected for them. The last row is the catch-all: it also
    // holds numbers that are no ordinary kind, such as 40 and -1, which must still give a valid
    // index.
    const std::vector<std::pair<std::vector<std::int32_t>, std::size_t>> table = {
        {{2}, 0},
        {{0, 1, 3, 4, 5, 6, 7}, 1},
        {{11, 12, 30, 31}, 2},
        {{17, 18, 19, 20, 21, 22, 23, 24}, 3},
        {{13, 14}, 4},
        {{8, 9, 10, 15, 16, 25, 26, 27, 28, 29, 32, 40, -1}, 5},
    };
    for (const auto& [kinds, category] : table)
        for (const std::int32_t kind : kinds) EXPECT_EQ(notify_category(kind), category) << kind;
}

TEST(EventNotify, WhichEventsAreAnnounced) {
    // Events from before the session raise nothing.
    Rig rig({event(0, 1, "old"), event(1, 2, "older")});
    // The index of the newest entry already handled: 1 for a log of two, and -1 for an empty one.
    EXPECT_EQ(rig.state->last_seen_event, 1);
    EXPECT_FALSE(rig.update());

    struct Case {
        std::string name;
        game::TownEvent event;
        bool shown;
        std::uint32_t colour = 0;
    };
    // Kind 0 normally has an icon, as the first case shows. Clearing the field proves that the
    // event's own icon decides and not its kind.
    game::TownEvent no_icon = event(0, 2, "no icon");
    no_icon.icon = -1;
    const std::vector<Case> cases = {
        {"severity 1", event(0, 1, "a"), true, 0xFFFFFF00u},
        {"severity 2", event(2, 2, "b"), true, 0xFF8080FFu},
        {"severity 3", event(11, 3, "c"), true, 0xFFFF6060u},
        {"severity 4", event(13, 4, "d"), true, 0xFFEA7517u},
        {"another severity", event(25, 7, "e"), true, 0xFFFFFFFFu},
        {"severity 0", event(0, 0, "f"), false},
        {"kind without an icon", event(9, 3, "g"), false},
        {"icon taken away", no_icon, false},
    };
    // All cases share one rig and one growing log, so each event is found at the last index of the
    // log at that moment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied each time so that the size afterwards is 1 or 0 for this case alone.
        rig.state->shown.clear();
        rig.log.entries.push_back(c.event);
        EXPECT_EQ(rig.update(), c.shown);
        ASSERT_EQ(rig.state->shown.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(rig.state->shown[0].colour, c.colour);
            EXPECT_EQ(rig.state->shown[0].event_index, rig.log.entries.size() - 1);
            EXPECT_EQ(rig.state->shown[0].icon, c.event.icon);
            // A new notification keeps its full 30 seconds: the time of the update that announces
            // it is not taken off.
            EXPECT_FLOAT_EQ(rig.state->shown[0].time_left, 30.0f);
        }
        // The mark moves on past events that were not shown too, which is why they are never
        // considered again.
        EXPECT_EQ(rig.state->last_seen_event, static_cast<std::int64_t>(rig.log.entries.size()) - 1);
    }
}

TEST(EventNotify, FiveEventsInOneUpdateWithFourSlots) {
    Rig rig;
    ASSERT_EQ(rig.state->capacity, 4u);
    // One event more than the ribbon has slots. The oldest, e0, gives way, which leaves the log
    // indices 1 to 4.
    for (int i = 0; i < 5; ++i) rig.log.entries.push_back(event(0, 1, "e" + std::to_string(i)));
    EXPECT_TRUE(rig.update());
    EXPECT_EQ(rig.shown_indices(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(rig.state->shown[0].text, "e1");
}

TEST(EventNotify, FilteredEventIsSkippedForGood) {
    Rig rig;
    // Kind 3 belongs to category 1, so this switch is the one that silences it.
    rig.log.notify[1] = false;
    rig.log.entries.push_back(event(3, 2, "filtered"));
    EXPECT_FALSE(rig.update());
    // Turning the category back on brings nothing back, because the first update already moved
    // last_seen_event past the entry.
    rig.log.notify[1] = true;
    EXPECT_FALSE(rig.update());
    EXPECT_TRUE(rig.state->shown.empty());
    // A log that became shorter (a load) announces nothing and starts over.
    rig.log.entries.clear();
    EXPECT_FALSE(rig.update());
    EXPECT_EQ(rig.state->last_seen_event, -1);
    // The new event lands at index 0, the same index the filtered one had. It is announced only
    // because the mark went back to -1 when the log was found empty.
    rig.log.entries.push_back(event(3, 2, "new"));
    EXPECT_TRUE(rig.update());
}

TEST(EventNotify, TextAfterTheTitle) {
    // The body starts two bytes after the start of the first colon, for the colon and one more
    // byte, normally a space. In "A:B: C" this drops the B and leaves ": C". If the cut would fall
    // inside a multi-byte character the result is empty, so no broken UTF-8 comes out. Without a
    // colon the whole text is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Fire: The bakery burns", "The bakery burns"},
        {"No title here", "No title here"},
        {"", ""},
        {"Fire:", ""},                     // the colon is the last byte
        {"Fire: ", ""},                    // nothing after the space
        {":x", ""},
        {"A:B: C", ": C"},                 // only the first colon counts
        {"Fire:\xC3\xA9t\xC3\xA9", ""},    // a two-byte character right after the colon
        {"Fire:\xE2\x82\xAC!", ""},        // a three-byte one
        {"Fire: \xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(notification_text(text), want) << text;
}

TEST(EventNotify, TooltipShowsTheBodyAndThePopupTheWholeText) {
    Rig rig;
    rig.layout();
    rig.log.entries.push_back(event(26, 4, "Goal met: Every goal is done"));
    rig.log.entries.push_back(event(27, 4, "Scenario failed"));
    rig.log.entries.push_back(event(0, 1, "Title: body only"));
    EXPECT_TRUE(rig.update());
    // Three events, but two pop-ups: kinds 26 and 27 open one, while kind 0 goes to the ribbon
    // only.
    ASSERT_EQ(rig.state->popups.size(), 2u);
    const std::vector<std::string> popups = {"Goal met: Every goal is done", "Scenario failed"};
    for (std::size_t k = 0; k < 2; ++k) {
        const ui::NodeId root = rig.state->popups[k].root;
        EXPECT_EQ(rig.text_of(ui::find_node_by_name(rig.ui, root, "textEvent")), popups[k]);
        EXPECT_EQ(rig.state->popups[k].ok, ui::find_node_by_name(rig.ui, root, "buttonOk"));
        // The pop-up's icon is the event's pop-up icon.
        const auto icon = ui::find_node_by_name(rig.ui, root, "imageIcon");
        // Pop-ups have an icon number of their own. Kind 26 shows 12 here, while on the ribbon the
        // same kind shows EventIcon10, as the demo data test expects.
        const std::int32_t number = k == 0 ? 12 : 13;
        EXPECT_EQ(ui::node_as<ui::ImageNode>(rig.ui.nodes[*icon])->sprite,
                  ui::find_sprite(rig.ui.resources, std::string(kEventIconSheet), "EventIcon" + std::to_string(number)));
    }
    const std::vector<std::string> tooltips = {"Every goal is done", "Scenario failed", "body only"};
    // Slot q shows the q-th entry of state->shown. The second text has no colon, so its tooltip is
    // the whole sentence.
    for (std::size_t q = 0; q < 3; ++q) EXPECT_EQ(rig.ui.nodes[rig.state->slots[q].node].tooltip_text, tooltips[q]);

    // A kind's sentence from the string tables, with season, year and payload.
    game::EventLog log;
    // Kind 12 selects the sentence with placeholders, month 1 gives "Spring", the year is 7 and
    // "bakery" is the first payload, which together make "Spring 7: The bakery burns".
    game::push_town_event(log, 12, 3, 5, 1, 7, {"bakery", "", ""}, false);
    EXPECT_EQ(season_event_strings(rig.ui.resources, log.entries[0]), "Spring 7: The bakery burns");
}

TEST(EventNotify, ExpiresAfterThirtySeconds) {
    Rig rig;
    rig.log.entries.push_back(event(0, 1, "short-lived"));
    ASSERT_TRUE(rig.update(0.0f));
    // 30 s in steps of a quarter second: still shown after 119 of them, gone
    // in the 120th, whose end leaves no time.
    for (int i = 0; i < 119; ++i) rig.update(0.25f);
    ASSERT_EQ(rig.state->shown.size(), 1u);
    // 30 - 119 × 0.25 = 0.25. A quarter is exact in binary, so the steps add up without rounding
    // and the next one ends at 0 precisely.
    EXPECT_FLOAT_EQ(rig.state->shown[0].time_left, 0.25f);
    rig.update(0.25f);
    EXPECT_TRUE(rig.state->shown.empty());
}

TEST(EventNotify, RibbonSlidesAndSlotsAfterThreeNotifications) {
    Rig rig;
    const ui::NodeId root = rig.state->root;
    const std::int32_t width = rig.ui.nodes[root].rect.right - rig.ui.nodes[root].rect.left;
    ASSERT_EQ(width, datagen::kNotifyPadding + 4 * datagen::kNotifySlotWidth);
    EXPECT_EQ((rig.ui.nodes[*rig.state->ribbon].flags & ui::kHidden), 0u);

    rig.log.entries.push_back(event(12, 3, "Fire: near the well", 77));
    rig.log.entries.push_back(event(0, 1, "Born: a child"));
    rig.log.entries.push_back(event(17, 2, "Short: of food"));
    // Toward 300 - 164 + 44 + 2 × 40 = 260, a fifth of the way each update.
    const std::vector<std::int32_t> margins = {52, 94, 127};
    for (const std::int32_t margin : margins) {
        rig.update(kDt, 300);
        // The update only sets margins. The rectangles checked below follow them after a new
        // layout.
        rig.layout();
        const ui::UiNode& r = rig.ui.nodes[root];
        EXPECT_EQ(r.margin_right, margin);
        EXPECT_EQ(r.margin_bottom, 2);
        EXPECT_EQ(r.margin_left, 0);
        EXPECT_EQ(r.rect.right, kScreenW - margin);
        EXPECT_EQ(r.rect.bottom, kScreenH - 2);
    }

    const auto sprite = [&](std::int32_t icon) {
        return ui::find_sprite(rig.ui.resources, std::string(kEventIconSheet), "EventIcon" + std::to_string(icon));
    };
    const auto image_of = [&](std::optional<ui::NodeId> id) {
        return ui::node_as<ui::ImageNode>(rig.ui.nodes[*id])->sprite;
    };
    const auto hidden = [&](std::optional<ui::NodeId> id) { return (rig.ui.nodes[*id].flags & ui::kHidden) != 0; };
    struct Want {
        bool button;  // the event has a cell
        std::uint32_t colour;
        std::int32_t icon;
        std::string tooltip;
    };
    // Only the first event carries a cell, 77, so only its slot offers a button. The icons 2, 0
    // and 6 are the ribbon icons of kinds 12, 0 and 17.
    const std::vector<Want> want = {{true, 0xFFFF6060u, 2, "near the well"},
                                    {false, 0xFFFFFF00u, 0, "a child"},
                                    {false, 0xFF8080FFu, 6, "of food"}};
    for (std::size_t q = 0; q < want.size(); ++q) {
        SCOPED_TRACE(q);
        const NotifySlot& slot = rig.state->slots[q];
        // Each slot has a plain image and a button in the same role, and exactly one of them is
        // visible. The colour is set on both, whichever is hidden.
        EXPECT_EQ(hidden(slot.image), want[q].button);
        EXPECT_EQ(hidden(slot.button), !want[q].button);
        EXPECT_EQ(rig.ui.nodes[*slot.image].colour, want[q].colour);
        EXPECT_EQ(rig.ui.nodes[*slot.button].colour, want[q].colour);
        EXPECT_EQ(image_of(slot.image), sprite(want[q].icon));
        EXPECT_EQ(rig.ui.nodes[slot.node].tooltip_text, want[q].tooltip);
    }
    // The fourth slot has no notification: it falls back to the plain image in white with no
    // tooltip.
    const NotifySlot& spare = rig.state->slots[3];
    EXPECT_FALSE(hidden(spare.image));
    EXPECT_TRUE(hidden(spare.button));
    EXPECT_EQ(rig.ui.nodes[*spare.image].colour, 0xFFFFFFFFu);
    EXPECT_TRUE(rig.ui.nodes[spare.node].tooltip_text.empty());

    // Once the notifications are gone the ribbon slides back in.
    rig.update(30.0f, 300);
    EXPECT_TRUE(rig.state->shown.empty());
    // Only the direction is checked: the margin must be smaller than the 127 it had reached.
    EXPECT_LT(rig.ui.nodes[root].margin_right, 127);
}

TEST(EventNotify, ClicksOnSlotsAndPopups) {
    Rig rig;
    rig.log.entries.push_back(event(12, 3, "Fire: here", 77));
    rig.log.entries.push_back(event(0, 1, "Born: nowhere"));
    rig.log.entries.push_back(event(26, 4, "Goal: one"));
    rig.log.entries.push_back(event(28, 4, "Goal: two"));
    ASSERT_TRUE(rig.update());
    // The log is passed along because a notification holds only the index of its event; the cell
    // to go to is read from the entry.
    const auto click = [&](ui::NodeId node) { return event_notify_click(*rig.state, rig.ui, rig.dialogs, rig.log, node); };
    using K = NotifyClick::Kind;

    const std::vector<std::pair<std::size_t, NotifyClick>> slots = {
        {0, {K::GoToCell, 77}},
        {1, {K::Consumed, -1}},  // an event without a cell: taken, nothing moves
    };
    for (const auto& [q, want] : slots) {
        EXPECT_EQ(click(*rig.state->slots[q].button), want) << q;
        // A part of the button counts as the button.
        EXPECT_EQ(click(ui::node_children(rig.ui, *rig.state->slots[q].button).front()), want) << q;
    }
    EXPECT_EQ(rig.state->shown.size(), 4u);  // clicks leave notifications shown
    // The ribbon's own background is no slot, so the answer is the default NotifyClick and the
    // click stays free for others.
    EXPECT_EQ(click(rig.state->root), NotifyClick{});

    // OK closes only its own pop-up.
    ASSERT_EQ(rig.state->popups.size(), 2u);
    // Remembered by its root, because closing the first pop-up moves the second one to index 0.
    const ui::NodeId second = rig.state->popups[1].root;
    EXPECT_EQ(click(*rig.state->popups[0].ok), (NotifyClick{K::Consumed, -1}));
    ASSERT_EQ(rig.state->popups.size(), 1u);
    EXPECT_EQ(rig.state->popups[0].root, second);
    EXPECT_TRUE(dialog_index_of_root(rig.dialogs, second));
    // The ribbon and the remaining pop-up: the closed one has left the stack as well as the list.
    EXPECT_EQ(rig.dialogs.dialogs.size(), 2u);

    // A slot without a notification, or whose event the log no longer
    // holds, is not the notifications' click.
    rig.state->shown.resize(1);
    EXPECT_EQ(click(*rig.state->slots[1].button), NotifyClick{});
    // The first notification is still shown but its index 0 now lies beyond the log. The click has
    // to notice this before it reads the entry.
    rig.log.entries.resize(0);
    EXPECT_EQ(click(*rig.state->slots[0].button), NotifyClick{});
}

TEST(EventNotify, AtMostEightPopupsStandOpen) {
    Rig rig;
    // The capture has to exist before the update that logs the warning.
    testkit::LogCapture log("hollenmark::ui::event_notify");
    for (int i = 0; i < 10; ++i) rig.log.entries.push_back(event(26, 4, "Goal: " + std::to_string(i)));
    EXPECT_TRUE(rig.update());
    EXPECT_EQ(rig.state->popups.size(), kMaxOpenPopups);
    // The ribbon is a dialog too, which accounts for the 1.
    EXPECT_EQ(rig.dialogs.dialogs.size(), 1 + kMaxOpenPopups);
    EXPECT_EQ(rig.shown_indices(), (std::vector<std::uint64_t>{6, 7, 8, 9}));  // the ribbon has them all
    rig.log.entries.push_back(event(29, 4, "Failed: again"));
    EXPECT_TRUE(rig.update());
    EXPECT_EQ(rig.state->popups.size(), kMaxOpenPopups);
    // The eleventh goal event gets no pop-up but still reaches the ribbon, with its title cut off
    // as usual.
    EXPECT_EQ(rig.state->shown.back().text, "again");
    const std::string text = log.text();
    EXPECT_NE(text.find("8 event pop-ups are open"), std::string::npos) << text;
    // First and last occurrence are the same, so the warning appears once even though three
    // pop-ups were turned away: two in the first update and one in the second.
    EXPECT_EQ(text.find("pop-ups"), text.rfind("pop-ups")) << "logged once: " << text;

    // With one closed, the next pop-up opens.
    ASSERT_EQ(event_notify_click(*rig.state, rig.ui, rig.dialogs, rig.log, *rig.state->popups[0].ok).kind,
              NotifyClick::Kind::Consumed);
    rig.log.entries.push_back(event(28, 4, "Goal: later"));
    rig.update();
    EXPECT_EQ(rig.state->popups.size(), kMaxOpenPopups);
    EXPECT_EQ(rig.text_of(ui::find_node_by_name(rig.ui, rig.state->popups.back().root, "textEvent")), "Goal: later");
}

TEST(EventNotify, MissingDialogs) {
    datagen::UiPackageBuilder no_ribbon = notify_builder();
    // Puts a single zero byte in place of the ribbon's description, which cannot be read as a
    // dialog. Opening must then return nothing and leave the stack empty.
    no_ribbon.add(datagen::kEventNotifyDialogKey, std::vector<std::uint8_t>{0});
    ui::UiContext ui = ui::new_ui_context(no_ribbon.index());
    DialogStack dialogs = new_dialog_state(ui);
    EXPECT_FALSE(open_event_notify(ui, dialogs, game::EventLog{}));
    EXPECT_TRUE(dialogs.dialogs.empty());

    // Without the pop-up dialog the notification still shows.
    datagen::UiPackageBuilder no_popup = notify_builder();
    no_popup.add(datagen::kEventPopupDialogKey, std::vector<std::uint8_t>{0});
    Rig rig({}, no_popup);
    rig.log.entries.push_back(event(26, 4, "Goal: met"));
    EXPECT_TRUE(rig.update());
    EXPECT_TRUE(rig.state->popups.empty());
    EXPECT_EQ(rig.state->shown.size(), 1u);
    // Only the ribbon is on the stack; the pop-up that failed to open left no dialog behind.
    EXPECT_EQ(rig.dialogs.dialogs.size(), 1u);
}

// The demo data set, mounted alone.
std::shared_ptr<formats::ResourceIndex> demo_index() {
    const std::span<const std::uint8_t> demo = demo_package();
    auto package = formats::pkg_parse_header(std::vector<std::uint8_t>(demo.begin(), demo.end()));
    auto index = std::make_shared<formats::ResourceIndex>();
    // If the header can't be parsed the index stays empty, and the test then fails where it
    // asserts that the ribbon opened.
    if (package) pkg_mount(*index, std::move(*package));
    return index;
}

TEST(EventNotify, DemoDataHasTheRibbonAndThePopup) {
    ui::UiContext ui = ui::new_ui_context(demo_index());
    DialogStack dialogs = new_dialog_state(ui);
    game::EventLog log;
    auto notify = open_event_notify(ui, dialogs, log);
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->capacity, datagen::kNotifySlots);
    // Each slot needs both parts, because a notification switches between them depending on
    // whether its event has a cell.
    for (const NotifySlot& slot : notify->slots) {
        EXPECT_TRUE(slot.image);
        EXPECT_TRUE(slot.button);
    }
    log.entries.push_back(event(26, 4, "Goal: met"));
    EXPECT_TRUE(show_event_popups(*notify, ui, dialogs, log, kDt, 0));
    ASSERT_EQ(notify->popups.size(), 1u);
    EXPECT_TRUE(notify->popups[0].ok);
    EXPECT_EQ(ui::node_as<ui::ImageNode>(ui.nodes[*notify->slots[0].image])->sprite,
              ui::find_sprite(ui.resources, std::string(kEventIconSheet), "EventIcon10"));
}

}  // namespace
}  // namespace event_notify_tests
}  // namespace hm::app
