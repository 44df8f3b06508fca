// The event log, professions, minimap and help windows on the test kit's
// dialogs: their binding, clicks and per-update refresh.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/app/ui/utility/event_log.hpp"
#include "hm/app/ui/utility/help.hpp"
#include "hm/app/ui/utility/minimap.hpp"
#include "hm/app/ui/utility/professions.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/utility_window2_builders.hpp"
#include "hm/formats/datagen/utility_window_builders.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/ui/controls/values.hpp"

namespace hm::app::town_panels_tests {
namespace {

// Opens each utility window on a generated package and checks three steps: binding at opening, the
// action a click returns, and what a refresh writes into the nodes. Rig holds the context and the
// open windows; HudValues stands for the town and is filled by hand. A click can change the
// window's own state, such as a scroll offset or a cursor, but the nodes show it only after
// refresh_town_panels. Help events take a separate route through utility_help_event, which answers
// whether the event was taken.
const std::string kEventLog(datagen::kEventLogWindowKey);
const std::string kProfessions(datagen::kProfessionsWindowKey);
const std::string kMinimap(datagen::kMinimapWindowKey);
const std::string kHelp(datagen::kHelpWindowKey);

// Three professions, the second unreadable.
void add_professions(datagen::UiPackageBuilder& b) {
    const std::string file = "Game\\Profession\\Profession.rsc:";
    // The list names the unreadable entry between two good ones, so that a lost index would show
    // up in the third.
    b.add(file + "professionList",
          datagen::make_external_list({file + "laborer", file + "broken", file + "builder"}));
    for (const char* name : {"laborer", "builder"}) {
        formats::Profession p;
        p.name = name;
        p.tooltip = std::string(name) + "Tip";
        // All professions share one picture, which package() adds with the entity page resources;
        // the icon check needs it.
        p.image = std::string(datagen::kEntityPicturesKey);
        b.add(file + name, datagen::make_description(p));
    }
    // Three bytes are no profession description, so the key exists but its content cannot be read.
    b.add(file + "broken", {1, 2, 3});
}

std::shared_ptr<formats::ResourceIndex> package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::utility_window_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::utility_window2_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::entity_page_resources()) b.add(key, std::move(bytes));  // the icons
    add_professions(b);
    return b.index();
}

// Resources, context and dialogs are built in this order, each from the one before. The windows
// start empty.
struct Rig {
    std::shared_ptr<formats::ResourceIndex> resources;
    ui::UiContext ui;
    DialogStack dialogs;
    UtilityWindows windows;

    explicit Rig(std::shared_ptr<formats::ResourceIndex> r = package())
        : resources(std::move(r)), ui(ui::new_ui_context(resources)), dialogs(new_dialog_state(ui)) {}

    // Meant to be called once per rig, as the size check shows. The returned reference points into
    // windows.open, so opening another window could leave it dangling.
    UtilityWindow& open(std::string_view name, std::optional<NotifyFilters> filters = std::nullopt,
                        std::uint32_t minimap = 0) {
        open_utility_window(windows, ui, dialogs, *resources, name, filters, minimap);
        EXPECT_EQ(windows.open.size(), 1u);
        return windows.open.at(0);
    }
    // Returns the action without carrying it out, and refreshes nothing.
    UtilityAction click(ui::NodeId node, const HudValues& hud) {
        return utility_window_event(windows, ui, node, hud.town_events, hud);
    }
};

// A cell of -1 stands for an event with no place on the map.
game::TownEvent event(std::string text, std::uint32_t colour, std::int32_t cell) {
    game::TownEvent e;
    e.stored_text = std::move(text);
    e.color = colour;
    e.cell = cell;
    return e;
}

// Oldest first, as the log expects. Only the second has no cell, so the look buttons can be
// checked on both sorts.
HudValues three_events() {
    HudValues hud;
    hud.town_events.entries = {event("first", 0xFFFFFF00u, 12), event("second", 0xFF8080FFu, -1),
                               event("third", 0xFFFF6060u, 40)};
    return hud;
}

// Row k shows event count - rows - offset + k, or nothing when that falls outside the list. With 8
// events, 3 rows and offset 2, row 0 shows event 3; with offset 7, only the last row has one,
// event 0. The largest offset checks that the sum does not overflow.
TEST(EventLogRows, TheNewestAtTheBottomScrolledBackByTheOffset) {
    struct Case {
        std::size_t count, rows;
        std::int32_t offset;
        std::vector<std::optional<std::size_t>> want;
    };
    const std::optional<std::size_t> none;
    const Case cases[] = {
        {3, 5, 0, {none, none, 0, 1, 2}},
        {8, 3, 0, {5, 6, 7}},
        {8, 3, 2, {3, 4, 5}},
        {8, 3, 7, {none, none, 0}},
        {8, 3, 100, {none, none, none}},
        {8, 3, std::numeric_limits<std::int32_t>::max(), {none, none, none}},
        {0, 2, 0, {none, none}},
    };
    for (const Case& c : cases) {
        std::vector<std::optional<std::size_t>> got;
        for (std::size_t k = 0; k < c.rows; ++k) got.push_back(event_log_row_event(c.count, c.rows, c.offset, k));
        EXPECT_EQ(got, c.want) << c.count << " events, " << c.rows << " rows, offset " << c.offset;
    }
}

TEST(EventLog, RowsShowTheEventsInTheirColoursAndEmptyRowsKeepTheirTemplate) {
    Rig rig;
    UtilityWindow& w = rig.open(kEventLog, NotifyFilters{});
    ASSERT_TRUE(w.event_log);
    const EventLogWindow& log = *w.event_log;
    ASSERT_EQ(log.rows.size(), datagen::kEventLogRows);
    const HudValues hud = three_events();
    refresh_town_panels(rig.windows, rig.ui, hud);
    // Three events in five rows leave the top two empty, so "first" stands in row 2 and the newest
    // in row 4.
    const std::string want[] = {"", "", "first", "second", "third"};
    for (std::size_t k = 0; k < log.rows.size(); ++k) {
        ASSERT_TRUE(log.rows[k].text && log.rows[k].go_to) << k;
        EXPECT_EQ(log.rows[k].pattern, "@0");
        EXPECT_EQ(static_text(rig.ui, *log.rows[k].text), want[k]) << k;
    }
    // Row 0 has no event, so it keeps the white of the dialog's template.
    EXPECT_EQ(rig.ui.nodes[*log.rows[0].text].colour, 0xFFFFFFFFu);
    EXPECT_EQ(rig.ui.nodes[*log.rows[3].text].colour, 0xFF8080FFu);
    EXPECT_EQ(rig.ui.nodes[*log.rows[4].text].colour, 0xFFFF6060u);
    // Only a row whose event points at a cell offers to look there.
    const bool enabled[] = {false, false, true, false, true};
    for (std::size_t k = 0; k < log.rows.size(); ++k)
        EXPECT_EQ(rig.ui.nodes[*log.rows[k].go_to].enabled, enabled[k]) << k;
}

TEST(EventLog, ScrollButtonsMoveTheViewAndOnlyAScrolledViewCanReturn) {
    Rig rig;
    UtilityWindow& w = rig.open(kEventLog);
    EventLogWindow& log = *w.event_log;
    ASSERT_TRUE(log.previous && log.next && log.bottom);
    const HudValues hud = three_events();
    // The refresh belongs here because the buttons are switched on or off only by it; the offset
    // is read afterwards so that a limit applied in either step counts.
    const auto offset_after = [&](ui::NodeId button) {
        EXPECT_EQ(rig.click(button, hud), UtilityAction{utility_action::Consumed{}});
        refresh_town_panels(rig.windows, rig.ui, hud);
        return log.scroll_offset;
    };
    // The view already shows the newest event, so moving towards newer ones is taken but stays at
    // 0.
    EXPECT_EQ(offset_after(*log.next), 0);
    EXPECT_FALSE(rig.ui.nodes[*log.next].enabled);
    EXPECT_FALSE(rig.ui.nodes[*log.bottom].enabled);
    EXPECT_EQ(offset_after(*log.previous), 1);
    EXPECT_EQ(offset_after(*log.previous), 2);
    EXPECT_TRUE(rig.ui.nodes[*log.next].enabled);
    EXPECT_TRUE(rig.ui.nodes[*log.bottom].enabled);
    // At offset 2 the bottom row is 3 - 5 - 2 + 4 = 0, the oldest event.
    EXPECT_EQ(static_text(rig.ui, *log.rows[4].text), "first");
    EXPECT_EQ(offset_after(*log.next), 1);
    EXPECT_EQ(offset_after(*log.bottom), 0);
    EXPECT_FALSE(rig.ui.nodes[*log.next].enabled);
    // No number of clicks runs the offset past its largest value.
    log.scroll_offset = std::numeric_limits<std::int32_t>::max();
    // Adding one to the largest 32-bit value would overflow, so the offset must stay where it is.
    EXPECT_EQ(offset_after(*log.previous), std::numeric_limits<std::int32_t>::max());
    for (const EventLogRow& row : log.rows) EXPECT_EQ(static_text(rig.ui, *row.text), "");
}

TEST(EventLog, ChecksShowTheTownsFiltersOrTheTutorialsDefaultAndReportTheirNewState) {
    struct Case {
        std::optional<NotifyFilters> filters;
        std::vector<bool> want;
    };
    // Without filters from a town only the first check is off. With filters each check takes its
    // own flag in order; the pattern is uneven so that swapped checks would be noticed.
    const Case cases[] = {
        {std::nullopt, {false, true, true, true, true, true}},
        {NotifyFilters{true, false, false, true, false, false}, {true, false, false, true, false, false}},
    };
    for (const Case& c : cases) {
        Rig rig;
        const EventLogWindow& log = *rig.open(kEventLog, c.filters).event_log;
        ASSERT_EQ(log.checks.size(), 6u);
        std::vector<bool> got;
        for (const ui::NodeId check : log.checks) got.push_back(ui::control_as<ui::CheckControl>(rig.ui.nodes[check])->ticked);
        EXPECT_EQ(got, c.want);
    }
    Rig rig;
    const EventLogWindow& log = *rig.open(kEventLog).event_log;
    // Check 2 starts ticked by default, so turning it over reports false.
    auto* check = ui::control_as<ui::CheckControl>(rig.ui.nodes[log.checks[2]]);
    check->ticked = !check->ticked;  // as the click does before it is reported
    const HudValues hud = three_events();
    // The click arrives on the check's inner button node, while the action names the check by its
    // index.
    EXPECT_EQ(rig.click(check->button, hud), UtilityAction{(utility_action::SetNotifyFilter{2, false})});
    refresh_town_panels(rig.windows, rig.ui, hud);
    // Changing a filter does not thin out the rows: the window shows the events it is handed.
    EXPECT_EQ(static_text(rig.ui, *log.rows[4].text), "third");
}

TEST(EventLog, ALookButtonCentresOnItsEventsCellOrIsTakenWithoutOne) {
    Rig rig;
    const EventLogWindow& log = *rig.open(kEventLog).event_log;
    const HudValues hud = three_events();
    EXPECT_EQ(rig.click(*log.rows[4].go_to, hud), UtilityAction{(utility_action::GoToCell{40})});
    EXPECT_EQ(rig.click(*log.rows[2].go_to, hud), UtilityAction{utility_action::GoToCell{12}});
    // A row without a target still takes its click, so it is not reported as unhandled like the
    // click on the window's root below.
    EXPECT_EQ(rig.click(*log.rows[3].go_to, hud), UtilityAction{utility_action::Consumed{}});  // cell -1
    EXPECT_EQ(rig.click(*log.rows[0].go_to, hud), UtilityAction{utility_action::Consumed{}});  // an empty row
    EXPECT_EQ(rig.click(rig.windows.open[0].root, hud), UtilityAction{utility_action::Unhandled{}});
}

// The number at each index belongs to the profession with that index; index 0 is the pool of
// workers without another profession.
HudValues workers(std::vector<std::int32_t> by_profession) {
    HudValues hud;
    hud.workers_by_profession = std::move(by_profession);
    hud.available_by_profession = {0, 6, 2};
    return hud;
}

std::int32_t spinner_value(const ui::UiContext& ui, ui::NodeId id) {
    return ui::control_as<ui::SpinnerControl>(ui.nodes[id])->value;
}

// The three lists stay parallel to the profession list, with empty entries where there is no node.
// Closing the gap would make the builder's controls act on profession 1.
TEST(Professions, AnUnreadableProfessionKeepsItsIndexWithoutARow) {
    Rig rig;
    const ProfessionsWindow& w = *rig.open(kProfessions).professions;
    ASSERT_EQ(w.spinners.size(), 3u);
    ASSERT_EQ(w.available.size(), 3u);
    ASSERT_EQ(w.gotos.size(), 3u);
    EXPECT_TRUE(w.spinners[0] && w.spinners[2]);
    EXPECT_FALSE(w.spinners[1] || w.available[1] || w.gotos[1]);
    // The pool's row shows neither places nor a go-to button.
    EXPECT_FALSE(w.available[0] || w.gotos[0]);
    EXPECT_TRUE(w.available[2] && w.gotos[2]);
    const auto table = ui::find_node_by_name(rig.ui, rig.windows.open[0].root, "professionTable");
    ASSERT_TRUE(table);
    std::vector<std::size_t> rows;
    for (const ui::TableCell& cell : ui::control_as<ui::TableControl>(rig.ui.nodes[*table])->cells) rows.push_back(cell.row);
    // The table also keeps the profession's index as its row number, so row 1 is simply missing.
    EXPECT_EQ(rows, (std::vector<std::size_t>{0, 2}));
    // The lookup by name finds the first row, that of the laborer, as the label shows.
    const auto label = ui::find_node_by_name(rig.ui, *ui::find_node_by_name(rig.ui, *table, "professionRow"), "labelProfession");
    ASSERT_TRUE(label);
    EXPECT_EQ(static_text(rig.ui, *label), "laborer");
    EXPECT_EQ(rig.ui.nodes[*label].tooltip_text, "laborerTip");
    EXPECT_TRUE(ui::node_as<ui::LabelNode>(rig.ui.nodes[*label])->icon);
}

TEST(Professions, SpinnersShowTheWorkersInTheRangeThePoolAllowsAndClicksAskWithinIt) {
    Rig rig;
    const ProfessionsWindow& w = *rig.open(kProfessions).professions;
    HudValues hud = workers({4, 0, 3});
    refresh_town_panels(rig.windows, rig.ui, hud);
    EXPECT_EQ(spinner_value(rig.ui, *w.spinners[0]), 4);
    EXPECT_EQ(spinner_value(rig.ui, *w.spinners[2]), 3);
    // The places come from available_by_profession, whose entry at index 2 is 2.
    EXPECT_EQ(ui::control_as<ui::EditControl>(rig.ui.nodes[*w.available[2]])->text.text, "2");
    // A typed 9 is more than the pool can give.
    const auto* spinner = ui::control_as<ui::SpinnerControl>(rig.ui.nodes[*w.spinners[2]]);
    // Written into the inner edit, as typing would do; the click has to take the number from that
    // text, not from the spinner's last value.
    ui::set_node_text(rig.ui, *spinner->edit, "9");
    // The limit is the pool's 4 plus the 3 already in the profession, so 9 becomes 7.
    EXPECT_EQ(rig.click(*w.spinners[2], hud), UtilityAction{(utility_action::SetWorkerCount{2, 7})});
    // The pool's own row always asks for what it has.
    set_spinner_value(rig.ui, *w.spinners[0], 1);
    // The 1 set on the pool's spinner is ignored and its present 4 is asked for.
    EXPECT_EQ(rig.click(*w.spinners[0], hud), UtilityAction{(utility_action::SetWorkerCount{0, 4})});
    // The town hall's case: 10 in the pool and 4 in profession 2.
    hud = workers({10, 0, 4});
    refresh_town_panels(rig.windows, rig.ui, hud);
    // The refresh replaces the typed 9 with the town's number.
    EXPECT_EQ(spinner_value(rig.ui, *w.spinners[2]), 4);
    ui::set_node_text(rig.ui, *spinner->edit, "14");
    // Exactly the limit, 10 + 4, passes unchanged; 15 below is cut to it.
    EXPECT_EQ(rig.click(*w.spinners[2], hud), UtilityAction{(utility_action::SetWorkerCount{2, 14})});
    ui::set_node_text(rig.ui, *spinner->edit, "15");
    EXPECT_EQ(rig.click(*w.spinners[2], hud), UtilityAction{(utility_action::SetWorkerCount{2, 14})});
}

TEST(Professions, GoToStepsThroughTheProfessionsAdultsAndWraps) {
    Rig rig;
    ProfessionsWindow& w = *rig.open(kProfessions).professions;
    HudValues hud = workers({4, 0, 3});
    // Ids start at the first citizen id, but the action carries the place in the citizens list,
    // not the id.
    const std::uint64_t first = game::kFirstCitizenAgent;
    // Adults of profession 2 at list places 1 and 3; a child of it at 2.
    hud.citizens = {{first + 0, 0, true, 0}, {first + 1, 2, true, 0}, {first + 2, 2, false, 0},
                    {first + 3, 2, true, 0}, {first + 4, 0, true, 0}};
    std::vector<UtilityAction> got;
    for (int i = 0; i < 3; ++i) got.push_back(rig.click(*w.gotos[2], hud));
    // From the start the search finds place 1, passes over the child at 2, finds 3, and then wraps
    // round to 1. The cursor lives in the window between clicks.
    EXPECT_EQ(got, (std::vector<UtilityAction>{utility_action::SelectCitizen{1}, utility_action::SelectCitizen{3},
                                               utility_action::SelectCitizen{1}}));
    // Nobody of the profession: taken, and the cursor went once around.
    hud.citizens = {{first + 0, 0, true, 0}, {first + 1, 0, true, 0}};
    w.goto_cursor = 0;
    EXPECT_EQ(rig.click(*w.gotos[2], hud), UtilityAction{utility_action::Consumed{}});
    // The search must end after one round of the two citizens, leaving the cursor on the last
    // place.
    EXPECT_EQ(w.goto_cursor, 1);
    hud.citizens.clear();
    // An empty list has no place to step to, so the click is taken without a search.
    EXPECT_EQ(rig.click(*w.gotos[2], hud), UtilityAction{utility_action::Consumed{}});
}

TEST(Minimap, TheOutlinesCornersInTheNodesPixels) {
    struct Case {
        ui::Rect node;
        std::uint32_t map_size;
        HudPoint corner;
        std::pair<std::int32_t, std::int32_t> want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0, 0, 256, 256}, 512, {0, 0}, {128, 127}},
        {{10, 20, 138, 148}, 256, {0, 0}, {64, 63}},
        {{10, 20, 138, 148}, 256, {128, 128}, {128, -1}},
        {{0, 0, 100, 100}, 0, {10, 0}, {1050, 49}},  // map size 0 scales by w / 1
        {{0, 0, 100, 100}, 1, {1e30f, -1e30f}, {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}},
        {{0, 0, 100, 100}, 1, {nan, nan}, {0, 0}},
    };
    for (const Case& c : cases) {
        // All four corners are the same point, so looking at the first result is enough.
        const auto points = frustum_outline_points(c.node, {c.corner, c.corner, c.corner, c.corner}, c.map_size);
        EXPECT_EQ(points[0], c.want) << c.map_size << " " << c.corner.x;
    }
    const std::pair<std::int32_t, std::int32_t> points[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Indexes into the points, giving a closed outline: 0 to 1, 1 to 3, 3 to 2 and back to 0.
    const std::pair<std::size_t, std::size_t> pairs[] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    EXPECT_EQ(resolve_index_pairs(pairs, points),
              (std::vector<ui::LineSegment>{{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}}));
}

TEST(Minimap, PicturesOfTheTwoTexturesKeepTheDialogsRoomAndTheLinesFollowTheCamera) {
    Rig rig;
    const MinimapWindow& w = *rig.open(kMinimap, std::nullopt, 0).minimap;
    ASSERT_TRUE(w.map && w.overlay && w.frustum);
    const auto* map = ui::node_as<ui::PictureNode>(rig.ui.nodes[*w.map]);
    const auto* overlay = ui::node_as<ui::PictureNode>(rig.ui.nodes[*w.overlay]);
    ASSERT_TRUE(map && overlay);
    EXPECT_EQ(*map, (ui::PictureNode{0, 0, 1}));
    EXPECT_EQ(*overlay, (ui::PictureNode{0, 0, 2}));
    // Replacing the dialog's node with a picture must not drop its minimum size, or the layout
    // would give the map no room.
    EXPECT_EQ(rig.ui.nodes[*w.map].min_width, datagen::kMinimapSide);
    EXPECT_EQ(rig.ui.nodes[*w.map].min_height, datagen::kMinimapSide);
    HudValues hud;
    refresh_town_panels(rig.windows, rig.ui, hud);  // no camera outline: nothing drawn
    EXPECT_TRUE(ui::node_as<ui::LinesNode>(rig.ui.nodes[*w.frustum])->segments.empty());
    // No layout runs in this test, so the node gets its size by hand; the outline is scaled to it.
    rig.ui.nodes[*w.frustum].rect = {0, 0, 128, 128};
    // Three corners at the map's centre and one away from it show which lines meet at the last
    // corner.
    hud.frustum = std::array<HudPoint, 4>{HudPoint{0, 0}, HudPoint{0, 0}, HudPoint{0, 0}, HudPoint{128, 128}};
    hud.map_size = 256;
    refresh_town_panels(rig.windows, rig.ui, hud);
    // The centre falls on (64, 63) and the last corner on (128, -1). The second line ends there
    // and the third starts there, so corner 3 follows corner 1 and comes before corner 2.
    EXPECT_EQ(ui::node_as<ui::LinesNode>(rig.ui.nodes[*w.frustum])->segments,
              (std::vector<ui::LineSegment>{{64, 63, 64, 63}, {64, 63, 128, -1}, {128, -1, 64, 63}, {64, 63, 64, 63}}));
    rig.ui.nodes[*w.map].rect = {5, 6, 133, 134};
    EXPECT_EQ(minimap_image_rects(rig.windows, rig.ui), (std::vector<ui::Rect>{{5, 6, 133, 134}}));
}

// The help pointer refers to the window held in this rig's own windows list. A copied rig would
// still point into the original, and opening another window could move what it points to.
struct HelpRig : Rig {
    HelpWindow* help = nullptr;
    HelpRig() { help = &*open(kHelp).help; }
    std::string text() const { return node_text_of(*help->document); }
    std::string node_text_of(ui::NodeId id) const {
        const auto* doc = ui::control_as<ui::DocumentControl>(ui.nodes[id]);
        // Returns "?" when the node holds no document, so a failed comparison differs from an
        // empty page.
        return doc ? doc->document.text : std::string("?");
    }
    // A reference, so a test can scroll the page as the player would and later read what the
    // window restored.
    std::int32_t& scroll() { return ui::control_as<ui::ContainerControl>(ui.nodes[*help->scroller])->scroll_y; }
    // The result says whether the help window took the event. The value carries the chosen combo
    // item or the index of the link.
    bool send(std::uint64_t kind, ui::NodeId node, std::uint64_t value = 0) {
        return utility_help_event(windows, ui, ui::UiEvent{kind, node, value});
    }
    bool enabled(const std::optional<ui::NodeId>& id) {
        // Back and forward are switched only by a refresh, so one runs before the state is read.
        refresh_town_panels(windows, ui, HudValues{});
        return ui.nodes[*id].enabled;
    }
    // The document's links as the layout would give them, by target.
    void give_links(std::vector<std::string> targets) {
        // Link events name a link by its place in this list, and without a layout the list has to
        // be filled by hand.
        auto& links = ui::control_as<ui::DocumentControl>(ui.nodes[*help->document])->document.links;
        links.clear();
        for (std::string& t : targets) links.push_back(ui::DocumentLink{std::move(t), 0, 0, 1, 1});
    }
};

TEST(Help, TopicsFromTheComboAndLinksWithAHistoryThatRestoresEachPagesScroll) {
    HelpRig rig;
    HelpWindow& h = *rig.help;
    ASSERT_EQ(h.topics.size(), 3u);
    ASSERT_TRUE(h.combo && h.document && h.scroller && h.back && h.forward);
    EXPECT_NE(rig.text().find("Getting started"), std::string::npos);
    EXPECT_FALSE(rig.enabled(h.back));
    EXPECT_FALSE(rig.enabled(h.forward));
    EXPECT_TRUE(rig.send(ui::kEventClicked, *h.back));  // taken, nothing happens
    // Back on the first page must add no entry and not move before the start.
    EXPECT_EQ(h.history.size(), 1u);
    // Topic 2 from the combo, scrolled; then a link to topic 1.
    EXPECT_TRUE(rig.send(ui::kEventSelected, *h.combo, 2));
    EXPECT_NE(rig.text().find("Your people"), std::string::npos);
    // Set after the page is shown, so that leaving the page has a position to remember.
    rig.scroll() = 40;
    rig.give_links({"building", "nowhere"});
    EXPECT_TRUE(rig.send(ui::kEventLinkActivated, *h.document, 0));
    EXPECT_NE(rig.text().find("Choose a building"), std::string::npos);
    // A page reached by a link starts at its top, whatever the last page's scroll was.
    EXPECT_EQ(rig.scroll(), 0);
    rig.scroll() = 15;
    EXPECT_TRUE(rig.enabled(h.back));
    EXPECT_TRUE(rig.send(ui::kEventClicked, *h.back));
    EXPECT_NE(rig.text().find("Your people"), std::string::npos);
    // The 40 was stored in the history when the link left the page.
    EXPECT_EQ(rig.scroll(), 40);
    EXPECT_TRUE(rig.enabled(h.forward));
    EXPECT_TRUE(rig.send(ui::kEventClicked, *h.forward));
    EXPECT_NE(rig.text().find("Choose a building"), std::string::npos);
    // Going back stores the position too, which is how forward can restore the 15.
    EXPECT_EQ(rig.scroll(), 15);
    EXPECT_FALSE(rig.enabled(h.forward));
    // After Back a new topic drops the pages ahead.
    EXPECT_TRUE(rig.send(ui::kEventClicked, *h.back));
    EXPECT_TRUE(rig.send(ui::kEventSelected, *h.combo, 0));
    // Back left the cursor on the second entry. Choosing topic 0 stores that page's 40, drops the
    // entry of topic 1 after it and adds a new one at the end, so topic 0 appears twice.
    EXPECT_EQ(h.history, (std::vector<HelpHistoryEntry>{{0, 0}, {2, 40}, {0, 0}}));
    EXPECT_FALSE(rig.enabled(h.forward));
    // A link that names no topic is taken and goes nowhere; other nodes are
    // not the window's.
    rig.give_links({"nowhere"});
    // A copy, because a reference would change together with the history and the comparison would
    // prove nothing.
    const auto before = h.history;
    EXPECT_TRUE(rig.send(ui::kEventLinkActivated, *h.document, 0));
    // The list holds a single link, so index 7 is past its end and must be refused without being
    // read.
    EXPECT_TRUE(rig.send(ui::kEventLinkActivated, *h.document, 7));
    EXPECT_EQ(h.history, before);
    // The kind of event and the node must fit together: a click on the document or a selection on
    // a button is not taken.
    EXPECT_FALSE(rig.send(ui::kEventClicked, *h.document));
    EXPECT_FALSE(rig.send(ui::kEventSelected, *h.back, 1));
}

TEST(Help, WithoutTopicsTheWindowIsEmptyAndGoesNowhere) {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    // Leaves out only the topics, so the window's dialog can still be opened.
    for (auto& [key, bytes] : datagen::utility_window2_resources())
        if (key != datagen::kHelpTopicsKey) b.add(key, std::move(bytes));
    Rig rig(b.index());
    HelpWindow& h = *rig.open(kHelp).help;
    EXPECT_TRUE(h.topics.empty());
    EXPECT_EQ(ui::control_as<ui::DocumentControl>(rig.ui.nodes[*h.document])->document.text, "");
    EXPECT_TRUE(utility_help_event(rig.windows, rig.ui, ui::UiEvent{ui::kEventClicked, *h.forward, 0}));
    // The history starts with one entry even when there is no topic for it, and forward has
    // nothing to move to.
    EXPECT_EQ(h.history, (std::vector<HelpHistoryEntry>{{0, 0}}));
}

}  // namespace
}  // namespace hm::app::town_panels_tests
