// The utility windows on the test kit's status bar and limits window:
// opening as a toggle, positions, closing, the controllers' binding and
// their click answers; the status bar's refresh and status clicks; the limit
// editors' binding and refresh, also as an entity window's limit page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/entity_ui/limit_page.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/utility_window_builders.hpp"
#include "hm/formats/ui_assets/controller_ids.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/controls/values.hpp"

namespace hm::app::utility_tests {
namespace {

using formats::UIDescriptionSlot;

// Runs the utility windows against a small asset package held in memory. package() writes the
// window descriptions, good and damaged, and Rig holds the resource index, UI context, dialog
// stack and window list that the calls under test share. A test opens windows through Rig, then
// reads back the node tree, the remembered positions or the bindings a window keeps. The panel
// tests also fill a HudValues: a refresh writes it into the controls, and a click returns a
// UtilityAction worked out from the clicked node, the window's bindings and the same values.
const std::string kStatus(datagen::kStatusBarWindow);
const std::string kLimits(datagen::kLimitsWindow);
// Windows are asked for under ":resource", while package() stores these descriptions under ":ui"
// of the same path. Opening therefore goes by the path before the colon, not by the whole name.
constexpr const char* kOdd = "Game\\UI\\Odd.rsc:resource";
constexpr const char* kTwice = "Game\\UI\\Twice.rsc:resource";
constexpr const char* kBroken = "Game\\UI\\Broken.rsc:resource";
constexpr const char* kNoDialog = "Game\\UI\\NoDialog.rsc:resource";
// package() adds nothing under this path, so the lookup itself fails; kBroken differs in that its
// bytes are found but cannot be read.
constexpr const char* kMissing = "Game\\UI\\Missing.rsc:resource";
constexpr const char* kLimitRow = "Dialog\\Limits.rsc:limitWood";
constexpr const char* kPanel = "Dialog\\StatusBar.rsc:statusPanel";
constexpr std::uint32_t kUnknownId = 0x12345678;

// Builds one controller slot of a description. Leaving out the element gives a slot that names a
// controller and a node but has nothing to put there.
UIDescriptionSlot slot(std::uint32_t id, std::string node, std::optional<std::string> element = {},
                       std::optional<std::string> parameter = {}) {
    // The values go in by position. Element and parameter have the same type, so exchanging them
    // would still compile and quietly build a different slot.
    return UIDescriptionSlot{id, std::move(element), std::move(parameter), std::nullopt, std::move(node)};
}

// A page resource whose content is one 32-bit number. The limit slots name such a resource as
// their parameter, and the number becomes the editor's category.
std::vector<std::uint8_t> count_resource(std::uint32_t value) {
    return datagen::make_page_resource(0, [value](datagen::CrsBuilder& b) { b.u32(value); });
}

// Builds the index every Rig starts from: the standard assets and window resources first, then
// four descriptions of its own. The dialogs those reuse, status bar and limits, come from the
// datagen resources, so these must stay in the package.
std::shared_ptr<formats::ResourceIndex> package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::entity_page_resources()) b.add(key, std::move(bytes));  // the ratings' pictures
    for (auto& [key, bytes] : datagen::utility_window_resources()) b.add(key, std::move(bytes));
    const std::string status_dialog(datagen::kStatusBarDialogKey), limits_dialog(datagen::kLimitsDialogKey);
    // Eight slots, tried in this order: one without an element, one with an unknown controller id,
    // one whose node does not exist, then five limit editors on the same node that differ only in
    // their parameter. The last of them names a resource that is not in the package.
    b.add("Game\\UI\\Odd.rsc:ui",
          datagen::make_ui_description(formats::UIDescription{
              limits_dialog, 0,
              {slot(formats::kStatusBarControllerId, "limitSlot0"),  // an id without an element binds nothing
               slot(kUnknownId, "limitSlot0", kLimitRow), slot(formats::kResourceLimitPageId, "nowhere", kLimitRow),
               slot(formats::kResourceLimitPageId, "limitSlot1", kLimitRow, "Game\\UI\\Odd.rsc:limit25"),
               slot(formats::kResourceLimitPageId, "limitSlot1", kLimitRow, "Game\\UI\\Odd.rsc:limitHuge"),
               slot(formats::kResourceLimitPageId, "limitSlot1", kLimitRow, "Game\\UI\\Odd.rsc:limit3"),
               slot(formats::kResourceLimitPageId, "limitSlot1", kLimitRow, "Game\\UI\\Odd.rsc:limit7"),
               slot(formats::kResourceLimitPageId, "limitSlot1", kLimitRow, "Game\\UI\\Odd.rsc:nothing")},
              0}));
    b.add("Game\\UI\\Odd.rsc:limit25", count_resource(25));
    // 0x80000005 is 2147483653, above the signed 32-bit maximum of 2147483647, so read as signed
    // it is negative. The category has to come out as 0, not as the upper bound that 25 is held
    // to.
    b.add("Game\\UI\\Odd.rsc:limitHuge", count_resource(0x80000005u));
    b.add("Game\\UI\\Odd.rsc:limit3", count_resource(3));
    b.add("Game\\UI\\Odd.rsc:limit7", count_resource(7));
    // Both slots name the same controller, node and element, so the second binding meets one that
    // is already there.
    b.add("Game\\UI\\Twice.rsc:ui", datagen::make_ui_description(formats::UIDescription{
                                        status_dialog, 0,
                                        {slot(formats::kStatusBarControllerId, "statusSlot", kPanel),
                                         slot(formats::kStatusBarControllerId, "statusSlot", kPanel)},
                                        0}));
    // Three bytes are too few for a description, so reading ends in a "truncated" message.
    b.add("Game\\UI\\Broken.rsc:ui", {1, 2, 3});
    // A readable description that was given no dialog. It separates "nothing to open" from "cannot
    // be read": no window appears, and nothing is logged either.
    b.add("Game\\UI\\NoDialog.rsc:ui", datagen::make_ui_description(formats::UIDescription{}));
    return b.index();
}

// One test's private UI. The members are initialised in the order they are declared, and ui is
// built from resources and dialogs from ui, so that order must be kept.
struct Rig {
    std::shared_ptr<formats::ResourceIndex> resources = package();
    ui::UiContext ui = ui::new_ui_context(resources);
    DialogStack dialogs = new_dialog_state(ui);
    UtilityWindows windows;

    // Opens the named window, or closes it if it is open already, as the toolbar does. A test that
    // calls this twice with one name ends up without the window.
    void open(std::string_view name) {
        open_utility_window(windows, ui, dialogs, *resources, name, std::nullopt, 0);
    }
    // Uses at(), so a wrong index throws instead of reading past the list. The result refers into
    // the open list; fetch it again after a window has been opened or closed.
    const UtilityWindow& window(std::size_t i) const { return windows.open.at(i); }
    // Finds a node below root by name. A missing name is recorded as a failure and root is
    // returned in its place, so the test runs on without reading an empty optional.
    ui::NodeId named(ui::NodeId root, std::string_view name) const {
        const auto id = ui::find_node_by_name(ui, root, name);
        EXPECT_TRUE(id) << name;
        return id.value_or(root);
    }
    // Gives the window's position as its left and top margins. Those are a position only while the
    // alignment is 0 and the right and bottom margins are 0, so these are checked first.
    std::pair<std::int32_t, std::int32_t> placed(std::size_t i) const {
        const ui::UiNode& n = ui.nodes[window(i).root];
        EXPECT_EQ(n.alignment, 0u);
        EXPECT_EQ(n.margin_right, 0);
        EXPECT_EQ(n.margin_bottom, 0);
        return {n.margin_left, n.margin_top};
    }
    std::string text(ui::NodeId root, std::string_view name) const { return static_text(ui, named(root, name)); }
    // Returns "?" when the node is not an edit control, which keeps a wrong node apart from an
    // edit that is merely empty.
    std::string edit_text(ui::NodeId node) const {
        const auto* e = ui::control_as<ui::EditControl>(ui.nodes[node]);
        return e ? e->text.text : std::string("?");
    }
};

TEST(OpenUtilityWindow, ATogglePlacedWhereItWasLastPutNeverAboveOrLeftOfTheScreen) {
    struct Case {
        std::optional<std::pair<std::int32_t, std::int32_t>> moved;
        std::pair<std::int32_t, std::int32_t> want;
    };
    // Each axis is held at 0 on its own: (-30, 12) opens at (0, 12) and (7, -1) at (7, 0). Without
    // a move the window comes back at (0, 0).
    const Case cases[] = {{std::nullopt, {0, 0}}, {{{120, 45}}, {120, 45}}, {{{-30, 12}}, {0, 12}}, {{{7, -1}}, {7, 0}}};
    for (const Case& c : cases) {
        Rig rig;
        rig.open(kStatus);
        ASSERT_EQ(rig.windows.open.size(), 1u);
        EXPECT_EQ(rig.placed(0), (std::pair{0, 0}));
        // The position changes while the window is still open, so the close that follows must not
        // write the old place back over it. The returned earlier position is not needed here.
        if (c.moved) (void)remember_window_position(rig.windows, kStatus, c.moved->first, c.moved->second);
        rig.open(kStatus);  // the toolbar entry again: closed
        EXPECT_TRUE(rig.windows.open.empty());
        EXPECT_TRUE(rig.dialogs.dialogs.empty());
        rig.open(kStatus);  // and open again where it was put
        ASSERT_EQ(rig.windows.open.size(), 1u);
        EXPECT_EQ(rig.placed(0), c.want);
        // The remembered pair stays as it was given: after (-30, 12) the window stands at (0, 12),
        // but the map still holds (-30, 12). Holding in range belongs to placing, not to
        // remembering. The case without a move also has an entry, (0, 0), made by opening.
        EXPECT_EQ(rig.windows.positions.at(kStatus), c.moved.value_or(std::pair{0, 0}));
    }
}

TEST(OpenUtilityWindow, TitledFromItsToolbarDescriptionWithItsControllersIds) {
    Rig rig;
    rig.open(kStatus);
    rig.open(kLimits);
    ASSERT_EQ(rig.windows.open.size(), 2u);
    EXPECT_EQ(rig.text(rig.window(0).root, "labelTitle"), "Town of");
    EXPECT_EQ(rig.text(rig.window(1).root, "labelTitle"), "Limits");
    // info is the status bar's binding and limit_editors are the limits window's, so each window
    // must have its own kind and not the other's.
    EXPECT_TRUE(rig.window(0).info);
    EXPECT_TRUE(rig.window(0).limit_editors.empty());
    EXPECT_FALSE(rig.window(1).info);
    EXPECT_EQ(rig.window(1).limit_editors.size(), 2u);
    EXPECT_EQ(rig.window(0).controller_ids, std::vector<std::uint32_t>{formats::kStatusBarControllerId});
    // The editors stand in the order of their slots, and each has read its category from its own
    // parameter resource.
    EXPECT_EQ(rig.window(1).limit_editors[0].category, datagen::kFirstLimitCategory);
    EXPECT_EQ(rig.window(1).limit_editors[1].category, datagen::kSecondLimitCategory);
}

TEST(OpenUtilityWindow, NamesDifferingAfterTheColonAreTwoWindowsOfOneDescription) {
    Rig rig;
    // The package has no entry for this name; it shares only the path with the status bar's. The
    // description found is the same, while the window list and the positions go by the full name.
    const std::string other = "Game\\UI\\StatusBar.rsc:second";
    rig.open(kStatus);
    (void)remember_window_position(rig.windows, other, 50, 60);
    rig.open(other);
    ASSERT_EQ(rig.windows.open.size(), 2u);
    EXPECT_EQ(rig.window(1).name, other);
    EXPECT_EQ(rig.placed(0), (std::pair{0, 0}));
    EXPECT_EQ(rig.placed(1), (std::pair{50, 60}));
    EXPECT_EQ(rig.text(rig.window(1).root, "labelTitle"), "Town of");
    // One entry per full name. Were positions kept per path, the second window's (50, 60) would
    // have moved the first one as well.
    EXPECT_EQ(rig.windows.positions.size(), 2u);
}

TEST(OpenUtilityWindow, UnreadableDescriptionsOpenNothingAndSayWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> said;  // in this order
    };
    // A missing resource gives one message. A damaged one gives two, the reader's reason first and
    // then the general one. A description without a dialog is silent.
    const Case cases[] = {
        {kMissing, {"Game\\UI\\Missing.rsc:resource: no UIDescription"}},
        {kBroken, {"Game\\UI\\Broken.rsc:resource: truncated", "Game\\UI\\Broken.rsc:resource: no UIDescription"}},
        {kNoDialog, {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Capturing starts after the Rig is built, so the text holds what opening says and not
        // what building the package may have said.
        testkit::LogCapture log(kUtilityLog);
        rig.open(c.name);
        EXPECT_TRUE(rig.windows.open.empty()) << c.name;
        EXPECT_TRUE(rig.dialogs.dialogs.empty()) << c.name;
        // Each search starts where the previous line was found, which checks the order as well as
        // the presence. A line not found leaves the position at npos, so the lines after it fail
        // too.
        std::size_t at = 0;
        for (const std::string& line : c.said) {
            at = log.text().find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << log.text();
        }
        if (c.said.empty()) {
            EXPECT_EQ(log.text(), "") << c.name;
        }
    }
}

TEST(OpenUtilityWindow, SlotsThatBindNothingStillListTheirIdsAndUnknownIdsAreLoggedAsWritten) {
    Rig rig;
    testkit::LogCapture log(kUtilityLog);
    rig.open(kOdd);
    ASSERT_EQ(rig.windows.open.size(), 1u);
    const UtilityWindow& w = rig.window(0);
    EXPECT_FALSE(w.info);  // its slot has no element
    // Eight slots, eight ids: the list takes an id from a slot whether or not the slot could be
    // bound, in the order of the description.
    EXPECT_EQ(w.controller_ids.size(), 8u);
    EXPECT_EQ(w.controller_ids[0], formats::kStatusBarControllerId);
    EXPECT_NE(log.text().find("info Game\\UI\\Odd.rsc:resource: controller 0x12345678 not implemented yet"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("warning Game\\UI\\Odd.rsc:resource: slot nowhere not found"), std::string::npos)
        << log.text();
    // Limit editors accumulate, each with its own category: 25 → 20, a
    // value past the signed range → 0, 3, 7, and no resource → 0.
    std::vector<std::uint32_t> categories;
    // Read in binding order, so the comparison also shows that a later editor on the same node
    // does not replace an earlier one.
    for (const LimitBinding& b : w.limit_editors) categories.push_back(b.category);
    EXPECT_EQ(categories, (std::vector<std::uint32_t>{20, 0, 3, 7, 0}));
    // The status bar slot bound nothing, yet the window closes under that id. Closing by id goes
    // by controller_ids, not by info.
    close_utility_windows_with_id(rig.windows, rig.ui, rig.dialogs, formats::kStatusBarControllerId);
    EXPECT_TRUE(rig.windows.open.empty());
    EXPECT_TRUE(rig.dialogs.dialogs.empty());
}

TEST(OpenUtilityWindow, TwoStatusBarSlotsLeaveOneStatusBar) {
    Rig rig;
    rig.open(kTwice);
    ASSERT_EQ(rig.windows.open.size(), 1u);
    EXPECT_TRUE(rig.window(0).info);
    // A window has room for one info binding, but the id list counts both slots.
    EXPECT_EQ(rig.window(0).controller_ids.size(), 2u);
}

TEST(ShowUtilityWindow, AnOpenWindowStaysWhereItIsAnUnreadableOneStillRemembersThePlace) {
    Rig rig;
    rig.open(kStatus);
    const ui::NodeId root = rig.window(0).root;
    // For an open window the call hands back its root and drops the given place: neither the
    // margins nor the remembered (0, 0) change to (300, 200). Unlike Rig::open, it does not close
    // the window.
    EXPECT_EQ(show_utility_window(rig.windows, rig.ui, rig.dialogs, *rig.resources, kStatus, 300, 200, 0), root);
    EXPECT_EQ(rig.placed(0), (std::pair{0, 0}));
    EXPECT_EQ(rig.windows.positions.at(kStatus), (std::pair{0, 0}));
    // The place is stored before the description is known to be usable, so the call returns
    // nullopt and still leaves an entry for (30, 20).
    EXPECT_EQ(show_utility_window(rig.windows, rig.ui, rig.dialogs, *rig.resources, kMissing, 30, 20, 0), std::nullopt);
    EXPECT_EQ(rig.windows.positions.at(kMissing), (std::pair{30, 20}));
    const auto limits = show_utility_window(rig.windows, rig.ui, rig.dialogs, *rig.resources, kLimits, 30, 20, 0);
    ASSERT_EQ(rig.windows.open.size(), 2u);
    EXPECT_EQ(limits, rig.window(1).root);
    EXPECT_EQ(rig.placed(1), (std::pair{30, 20}));
    // remember_window_position returns the pair it replaces, here the place the window was just
    // shown at.
    EXPECT_EQ(remember_window_position(rig.windows, kLimits, 1, 2), (std::pair{30, 20}));
}

TEST(CloseUtilityWindow, ByRootByANodeInsideAndADialogClosedElsewhere) {
    Rig rig;
    rig.open(kStatus);
    rig.open(kLimits);
    // Taken while the window is open, because after the close there is no window left to search.
    const ui::NodeId limits_close = rig.named(rig.window(1).root, "buttonClose");
    // The dialog root contains the windows but lies in none of them, so nothing closes. The close
    // button lies inside one, and its window is found from there.
    EXPECT_FALSE(close_utility_window_at_node(rig.windows, rig.ui, rig.dialogs, rig.dialogs.root));
    EXPECT_TRUE(close_utility_window_at_node(rig.windows, rig.ui, rig.dialogs, limits_close));
    ASSERT_EQ(rig.windows.open.size(), 1u);
    EXPECT_EQ(rig.window(0).name, kStatus);
    // A dialog closed by other means leaves its window until it is toggled.
    close_all_dialogs(rig.dialogs, rig.ui);
    ASSERT_EQ(rig.windows.open.size(), 1u);
    close_utility_window(rig.windows, rig.ui, rig.dialogs, rig.window(0).root);
    EXPECT_TRUE(rig.windows.open.empty());
    // Closing removes windows but not their remembered places, which is what lets a window open
    // again where it stood.
    EXPECT_EQ(rig.windows.positions.size(), 2u);
}

// A HUD whose fields can be told apart on screen. The town name contains "@1" on purpose: it must
// appear unchanged and not be taken for a placeholder.
HudValues sample_hud() {
    HudValues h;
    h.town_name = "Hollen @1";
    h.month = 3;
    h.year = 7;
    h.temperature = 50.0f;
    h.weather = 2;
    h.population = {4, 1, 2};
    h.status_counts = {0, 1, 0, 2, 0, 0};
    // Stock j holds 10 * j - 5, so a displayed number tells which entry it came from: -5 is entry
    // 0, 45 is entry 5 and 195 is entry 20.
    for (std::size_t j = 0; j < h.stock.size(); ++j) h.stock[j] = static_cast<std::int32_t>(j * 10) - 5;
    h.hearts = 1.0f;
    h.stars = 0.5f;
    return h;
}

TEST(StatusBar, EveryControlFollowsTheHud) {
    Rig rig;
    rig.open(kStatus);
    const ui::NodeId root = rig.window(0).root;
    HudValues hud = sample_hud();
    refresh_town_panels(rig.windows, rig.ui, hud);
    EXPECT_EQ(rig.text(root, "labelTitleParam"), "Hollen @1");
    EXPECT_EQ(rig.text(root, "textPopulation"), "4 adults, 1 marked, 2 children");
    EXPECT_EQ(rig.edit_text(rig.named(root, "numberYear")), "7");
    EXPECT_EQ(rig.text(root, "textSeason"), "Early summer");
    EXPECT_EQ(rig.edit_text(rig.named(root, "numberTemperature")), "50");
    EXPECT_EQ(rig.edit_text(rig.named(root, "numberWood")), "-5");
    EXPECT_EQ(rig.edit_text(rig.named(root, "numberFood")), "45");
    EXPECT_EQ(rig.edit_text(rig.named(root, "numberCustom9")), "195");
    const auto hidden = [&](std::string_view name) { return (rig.ui.nodes[rig.named(root, name)].flags & ui::kHidden) != 0; };
    // A status with a count of 0 loses its icon and its number. The food status has a count of 1,
    // so both stay and the icon can be clicked.
    EXPECT_TRUE(hidden("imageStatusHome"));
    EXPECT_TRUE(hidden("numberStatusHome"));
    EXPECT_FALSE(hidden("imageStatusFood"));
    EXPECT_EQ(rig.text(root, "numberStatusFood"), "1");
    EXPECT_EQ(rig.text(root, "numberStatusJob"), "2");
    EXPECT_TRUE(rig.ui.nodes[rig.named(root, "imageStatusFood")].flags & ui::kInteractive);
    for (const auto& [name, shown] : {std::pair{"imageRain", false}, std::pair{"imagePartlySunny", true}})
        EXPECT_EQ(hidden(name), !shown) << name;
    // The template stays: a later refresh fills it afresh.
    hud.status_counts[1] = 12;
    hud.month = 12;
    refresh_town_panels(rig.windows, rig.ui, hud);
    // Had the first refresh overwritten the pattern with "1", there would be no placeholder left
    // to fill, and the 12 could not appear.
    EXPECT_EQ(rig.text(root, "numberStatusFood"), "12");
    EXPECT_EQ(rig.text(root, "textSeason"), "Early spring");
}

TEST(StatusBar, TemperatureAndWeatherInBothUnits) {
    struct Case {
        float fahrenheit;
        std::int32_t weather;
        bool celsius;
        const char* shown;
        const char* image;
    };
    // 50 °F is 10 °C. 31.1 °F is about -0.5 °C and shows as "0" without a minus sign. Weather 0 is
    // snow up to and including 32 °F and rain at 40 °F; the choice uses Fahrenheit in both units,
    // or the 4 °C row would be snow.
    const Case cases[] = {
        {50.0f, 3, true, "10", "imageSunny"},  {31.1f, 1, true, "0", "imageCloudy"},
        {30.0f, 0, false, "30", "imageSnow"},  {30.0f, 0, true, "-1", "imageSnow"},
        {40.0f, 0, false, "40", "imageRain"},  {40.0f, 0, true, "4", "imageRain"},
        {32.0f, 0, false, "32", "imageSnow"},
    };
    // One window serves all the rows, so each refresh must also hide the picture the row before it
    // had shown.
    Rig rig;
    rig.open(kStatus);
    const ui::NodeId root = rig.window(0).root;
    for (const Case& c : cases) {
        HudValues hud = sample_hud();
        hud.temperature = c.fahrenheit;
        hud.weather = c.weather;
        hud.show_celsius = c.celsius ? 1 : 0;
        refresh_town_panels(rig.windows, rig.ui, hud);
        EXPECT_EQ(rig.edit_text(rig.named(root, "numberTemperature")), c.shown) << c.fahrenheit;
        // Goes over all the weather images, so exactly the expected one may be visible.
        for (const std::string_view image : kWeatherImageNames)
            EXPECT_EQ((rig.ui.nodes[rig.named(root, image)].flags & ui::kHidden) == 0, image == c.image)
                << c.fahrenheit << " " << image;
    }
}

TEST(InfoPanelClick, StatusIconsStepThroughTheCitizensWithThatStatus) {
    Rig rig;
    rig.open(kStatus);
    const ui::NodeId root = rig.window(0).root;
    HudValues hud = sample_hud();
    // Makes a citizen with the given status bits. The agent id is the index plus a fixed base,
    // while the answers to the clicks carry the bare index.
    const auto citizen = [](std::uint64_t index, std::uint32_t mask) {
        return HudCitizen{game::kFirstCitizenAgent + index, 0, true, mask};
    };
    // Bit 1 is the food status: citizens 0 and 2 have it, citizen 1 has none, and citizen 3 has
    // only bit 3. A food click must therefore skip 1 and 3.
    hud.citizens = {citizen(0, 0b10), citizen(1, 0), citizen(2, 0b10), citizen(3, 0b1000)};
    const ui::NodeId food = rig.named(root, "imageStatusFood");
    const ui::NodeId home = rig.named(root, "imageStatusHome");
    // Holds hud by reference, so changes made to it further down count for the later clicks.
    const auto click = [&](ui::NodeId node) {
        return utility_window_event(rig.windows, rig.ui, node, game::EventLog{}, hud);
    };
    UtilityWindow& w = rig.windows.open[0];
    // The search begins after the citizen chosen last and wraps at the end of the list, which
    // gives 0, 2, 0.
    EXPECT_EQ(click(food), UtilityAction(utility_action::SelectCitizen{0}));
    EXPECT_EQ(click(food), UtilityAction(utility_action::SelectCitizen{2}));
    EXPECT_EQ(click(food), UtilityAction(utility_action::SelectCitizen{0}));  // round again
    w.info->status_cursor = 3;  // the last entry: wraps to the first
    EXPECT_EQ(click(food), UtilityAction(utility_action::SelectCitizen{0}));
    EXPECT_EQ(w.info->status_cursor, 0);
    // Nobody homeless: a full turn, not consumed.
    EXPECT_EQ(click(home), UtilityAction(utility_action::Unhandled{}));
    // The fruitless turn started at 0 and leaves the cursor at 1. It moves on even when nobody was
    // found.
    EXPECT_EQ(w.info->status_cursor, 1);
    // The list shrank under the cursor.
    w.info->status_cursor = 3;
    // The cursor is now 3 in a list of two. The search must bring it back into range before it
    // reads an entry, and then finds citizen 0.
    hud.citizens.resize(2);
    EXPECT_EQ(click(food), UtilityAction(utility_action::SelectCitizen{0}));
    // A town that forbids saving ignores the icons; a click elsewhere is no one's.
    hud.town_flags = 0x400;
    // Citizen 0 still has the status, so the flag alone changes the answer.
    EXPECT_EQ(click(food), UtilityAction(utility_action::Unhandled{}));
    EXPECT_EQ(click(rig.dialogs.root), UtilityAction(utility_action::Unhandled{}));
}

TEST(SetTextWithArgs, EveryPlaceholderFilledOnceNamesThatHoldPlaceholdersStayAsTheyAre) {
    struct Case {
        const char* pattern;
        std::vector<std::string> args;
        const char* want;
    };
    std::vector<std::string> eleven;
    for (int i = 0; i <= 10; ++i) eleven.push_back("a" + std::to_string(i));
    // Filling must be a single pass over the pattern. In the third row, replacing @0 first and
    // then searching again for @1 would also change the "@1" in the town's name and give "Town Ann
    // of Ann".
    const Case cases[] = {
        {"@0 and @1", {"first", "second"}, "first and second"},
        {"no placeholders", {"x"}, "no placeholders"},
        {"@0 of @1", {"Town @1", "Ann"}, "Town @1 of Ann"},
        {"@1 @10", eleven, "a1 a10"},
    };
    Rig rig;
    rig.open(kStatus);
    const ui::NodeId node = rig.named(rig.window(0).root, "textSeason");
    for (const Case& c : cases) {
        set_text_with_args(rig.ui, node, c.pattern, c.args);
        EXPECT_EQ(static_text(rig.ui, node), c.want) << c.pattern;
    }
}

TEST(LimitEditor, ShowsTheTownsLimitHeldInRangeUnlessThePlayerIsTyping) {
    Rig rig;
    rig.open(kLimits);
    const UtilityWindow& w = rig.window(0);
    ASSERT_EQ(w.limit_editors.size(), 2u);
    // These are the spinner nodes. Each spinner has an edit node of its own inside, which is where
    // the typed text, the focus and the clicks below go.
    const ui::NodeId wood = *w.limit_editors[0].edit, food = *w.limit_editors[1].edit;
    const auto value = [&](ui::NodeId n) { return ui::control_as<ui::SpinnerControl>(rig.ui.nodes[n])->value; };
    HudValues hud;
    // The spinner holds 0 to 999999: both large limits show 999999, -5 shows 0, and 420 passes
    // unchanged.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{1500000, 999999}, {2000000, 999999}, {-5, 0}, {420, 420}};
    for (const auto& [limit, want] : cases) {
        hud.limits[datagen::kFirstLimitCategory] = limit;
        // Stays at 17 in every round, so a wood limit written to the wrong editor would show.
        hud.limits[datagen::kSecondLimitCategory] = 17;
        refresh_town_panels(rig.windows, rig.ui, hud);
        EXPECT_EQ(value(wood), want) << limit;
        EXPECT_EQ(rig.edit_text(*ui::control_as<ui::SpinnerControl>(rig.ui.nodes[wood])->edit), std::to_string(want));
        EXPECT_EQ(value(food), 17);
    }
    // Typing: the focus in the spinner's edit keeps what is typed; once it
    // leaves, the town's limit shows again.
    const ui::NodeId wood_edit = *ui::control_as<ui::SpinnerControl>(rig.ui.nodes[wood])->edit;
    ui::set_node_text(rig.ui, wood_edit, "77");
    rig.ui.focused = wood_edit;
    hud.limits[datagen::kFirstLimitCategory] = 5;
    refresh_town_panels(rig.windows, rig.ui, hud);
    EXPECT_EQ(rig.edit_text(wood_edit), "77");
    // The answer takes 77 from the text in the edit, not the town's 5, and the category from the
    // binding the node belongs to. The event log passed in is empty, so the number cannot come
    // from there.
    EXPECT_EQ(utility_window_event(rig.windows, rig.ui, wood_edit, game::EventLog{}, hud),
              UtilityAction(utility_action::SetLimit{datagen::kFirstLimitCategory, 77}));
    const ui::NodeId food_edit = *ui::control_as<ui::SpinnerControl>(rig.ui.nodes[food])->edit;
    EXPECT_EQ(utility_window_event(rig.windows, rig.ui, food_edit, game::EventLog{}, hud),
              UtilityAction(utility_action::SetLimit{datagen::kSecondLimitCategory, 17}));
    rig.ui.focused.reset();
    refresh_town_panels(rig.windows, rig.ui, hud);
    EXPECT_EQ(value(wood), 5);
    EXPECT_EQ(rig.edit_text(wood_edit), "5");
}

TEST(RefreshResourceLimit, TheEntityPageFollowsTheLimitsHeldInRangeUnlessTyping) {
    Rig rig;
    rig.open(kLimits);
    const ui::NodeId wood = *rig.window(0).limit_editors[0].edit;
    // Binds the limits window's wood spinner to category 4 by hand. The refresh needs no more than
    // a spinner node and a category, so no entity window is opened.
    ResourceLimitPage page{LimitBinding{wood, 4}};
    ResourceLimits limits{};
    const auto value = [&] { return ui::control_as<ui::SpinnerControl>(rig.ui.nodes[wood])->value; };
    for (const auto& [limit, want] : {std::pair{1500000, 999999}, std::pair{-5, 0}, std::pair{12, 12}}) {
        limits[4] = limit;
        refresh_resource_limit(page, rig.ui, limits);
        EXPECT_EQ(value(), want) << limit;
    }
    // Here the focus is on the spinner itself and not on the edit inside it; that counts as typing
    // too, and 99 is not taken over.
    rig.ui.focused = wood;
    limits[4] = 99;
    refresh_resource_limit(page, rig.ui, limits);
    EXPECT_EQ(value(), 12);
    // A category past the table is refused rather than read.
    rig.ui.focused.reset();
    // The focus is cleared before this, or the typing rule alone would keep the 12 and the
    // category check would go untested. 21 is just past 20, the highest category a binding gets
    // from its resource.
    page.editor.category = 21;
    refresh_resource_limit(page, rig.ui, limits);
    EXPECT_EQ(value(), 12);
}

}  // namespace
}  // namespace hm::app::utility_tests
