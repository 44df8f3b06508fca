// The entity windows on a test-kit dialog and a hand-made town: opening and
// the page factory, the refresh, the click answers and closing; and on the
// demo town, a window's commands through the screen's one door.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../gameplay/game_support.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app::entity_ui_tests {
namespace {

// Opens entity windows over a small package and a town made by hand, then checks the window list,
// the dialog stack and the nodes after each step. An entity's key leads to its template's name,
// the name to a window description, and that description's slots to elements and pages. Refreshing
// carries the town's state into the nodes, and a click on a node comes back as an action. The list
// of windows and the stack of dialogs are separate and have to agree, so many tests check both.
// The last test runs the same path inside the running game.
constexpr const char* kHouse = "Template\\House.rsc";
constexpr const char* kHut = "Template\\Hut.rsc";
constexpr const char* kOdd = "Template\\Odd.rsc";
constexpr const char* kBare = "Template\\Bare.rsc";
constexpr const char* kNoColon = "Template\\NoColon.rsc";
// No page kind has this id; the page made for it is empty, keeps the id and logs it in
// hexadecimal.
constexpr std::uint32_t kUnknownId = 0x12345678;

// Placed entities: 0 a house, 1 a hut, 2 the odd one, 3 without a window,
// 4 named without ':', 5 a second house.
enum Placed : std::uint64_t { kHouse0 = 0, kHut1 = 1, kOdd2 = 2, kBare3 = 3, kNoColon4 = 4, kHouse5 = 5 };

// The windows the builder makes by itself. The odd entity and the one without a colon get their
// descriptions in window_package(), and the bare one gets none.
const datagen::EntityWindowTemplates kTemplates{"Template\\Citizen.rsc", kHouse, kHut, "Template\\Hall.rsc", {}};

// The node comes second here but last in the description, so that the optional parts can be left
// off a call.
formats::UIDescriptionSlot slot(std::uint32_t id, std::string node, std::optional<std::string> element = {},
                                std::optional<std::string> argument = {}, std::optional<std::string> label = {}) {
    return formats::UIDescriptionSlot{id, std::move(element), std::move(argument), std::move(label), std::move(node)};
}

// The odd window's slots, one per rule of the binding, in this order.
std::vector<formats::UIDescriptionSlot> odd_slots() {
    const std::string tab(datagen::kTabInfoElement);
    // Of these eight slots six are kept and five get a page: the two marked as dropped go, and the
    // element with id 0 stays without a page.
    return {
        slot(kControlPageId, "nowhere"),                                       // missing node: dropped
        slot(0, "controlSlot", tab),                                           // an element, no page
        slot(kControlPageId, "upgradeSlot", "Dialog\\Nope.rsc:none",           // a failed element: the
             std::string(datagen::kProductionControlKey)),                     //   page works on the root
        slot(kPageTogglePageId, "upgradeSlot", tab),                           // a toggle without a check box
        slot(kPageTogglePageId, "upgradeSlot", tab),                           // the same id again
        slot(0, "icons"),                                                      // nothing to bind: dropped
        slot(kEmptyPageId, "tabs", tab),                                       // a tab without a label
        slot(kUnknownId, "controlSlot"),                                       // an id without a kind
    };
}

std::shared_ptr<formats::ResourceIndex> window_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    datagen::add_entity_windows(b, kTemplates);
    const std::string dialog(datagen::kEntityWindowDialogKey);
    // The 1 is the page the window reports as its default.
    b.add(std::string(kOdd) + ":ui", datagen::make_ui_description(formats::UIDescription{dialog, 1, odd_slots(), 0}));
    // The whole name serves as the base here, with ":ui" put after it.
    b.add(std::string(kNoColon) + ":ui",
          datagen::make_ui_description(formats::UIDescription{dialog, 0, {slot(kEmptyPageId, "icons")}, 0}));
    return b.index();
}

sim::SimState window_town() {
    sim::SimState sim;
    game::Town town;
    // The first four names end in ":resource", which is cut at the colon to find the window; the
    // last has nothing to cut.
    for (const std::string& key : {std::string(kHouse) + ":resource", std::string(kHut) + ":resource",
                                  std::string(kOdd) + ":resource", std::string(kBare) + ":resource",
                                  std::string(kNoColon)})
        town.templates.push_back(game::EntityTemplate{.key = key});
    // The order must match Placed. The final 0 gives entity 5 the house's template again, so two
    // entities share one description.
    for (const std::uint64_t t : {0u, 1u, 2u, 3u, 4u, 0u}) town.placed.push_back(game::PlacedEntity{.template_index = t});
    game::CitizenBase ada;
    ada.name = "Ada";
    town.citizens.push_back(ada);
    town.agents.citizen_records.resize(1);
    // Bits 0 and 2 are set, so of three status icons the first and the last show.
    town.agents.citizen_records[0].status_bits = 0b101;
    // The hut works (state 13) and wants a worker (status bit 4).
    town.site_templates.emplace_back();
    game::Site hut;
    hut.machine.state = 13;
    // Sites and workplaces are both keyed by the placed entity's index, not by its template's.
    town.sites[kHut1] = hut;
    town.professions.workplaces[kHut1].flags = game::bits_of(game::WorkplaceFlag::Unstaffed);
    sim.town = std::move(town);
    return sim;
}

// The members are built in the order they are declared: the context needs the package, and the
// dialog stack needs the context. Moving one of these above what it is made from would read an
// object that does not exist yet.
struct Rig {
    std::shared_ptr<formats::ResourceIndex> resources = window_package();
    ui::UiContext ui = ui::new_ui_context(resources);
    DialogStack dialogs = new_dialog_state(ui);
    sim::SimState sim = window_town();
    EntityWindows windows;

    void open(EntityKey key) { open_entity_info(windows, ui, dialogs, *resources, sim, key); }
    void open(std::uint64_t placed) { open(EntityKey{kPlacedEntityKey, placed}); }
    std::vector<EntityKey> keys() const {
        std::vector<EntityKey> out;
        for (const EntityWindow& w : windows.windows) out.push_back(w.key);
        return out;
    }
    // A missing node fails the test but gives the window's root back, so the caller goes on with a
    // valid id. The search starts at this window's root, which keeps equal names in other windows
    // apart.
    ui::NodeId named(const EntityWindow& w, std::string_view name) const {
        const auto id = ui::find_node_by_name(ui, w.root, name);
        EXPECT_TRUE(id) << name;
        return id.value_or(w.root);
    }
    // An index past the end throws instead of reading beyond the list. The reference is good only
    // until a window is opened or closed, because that changes the vector.
    const EntityWindow& window(std::size_t i) const { return windows.windows.at(i); }
};

EntityKey placed(std::uint64_t i) { return EntityKey{kPlacedEntityKey, i}; }

// Reads the first window, so the window meant must be at the front of the list.
std::string page_text(const Rig& rig, std::string_view name) {
    return static_text(rig.ui, rig.named(rig.window(0), name));
}

TEST(OpenEntityInfo, AnOpenWindowStaysAsItIsAndTheOtherUnpinnedOnesClose) {
    Rig rig;
    rig.open(kHouse0);
    rig.open(kHut1);
    // The house was not pinned, so opening the hut closed it.
    EXPECT_EQ(rig.keys(), std::vector<EntityKey>{placed(kHut1)});
    rig.windows.windows[0].pinned = true;
    const ui::NodeId hut_root = rig.window(0).root;
    // Each opening closes the unpinned window before it: house 0 gives way to house 5, that to the
    // odd one, and that to house 0 again. The pinned hut keeps its place at the front.
    for (const std::uint64_t e : {kHouse0, kHouse5, kOdd2, kHouse0}) rig.open(e);
    // The pinned hut survives them all; the last unpinned one is the house.
    EXPECT_EQ(rig.keys(), (std::vector<EntityKey>{placed(kHut1), placed(kHouse0)}));
    EXPECT_EQ(rig.window(0).root, hut_root);
    // The closed windows took their dialogs with them; a leftover one would make this larger than
    // 2.
    EXPECT_EQ(rig.dialogs.dialogs.size(), 2u);

    // The house again: its window is neither rebuilt nor moved.
    const ui::NodeId house_root = rig.window(1).root;
    rig.open(kHouse0);
    EXPECT_EQ(rig.keys(), (std::vector<EntityKey>{placed(kHut1), placed(kHouse0)}));
    // An equal root id shows that the dialog was not built again.
    EXPECT_EQ(rig.window(1).root, house_root);
    EXPECT_EQ(rig.window(1).pages.size(), 5u);
}

TEST(OpenEntityInfo, WithoutADescriptionTheOthersCloseAndKeepTheirSettings) {
    Rig rig;
    rig.open(kHouse0);  // a house keeps 128 bytes of settings
    // Capturing starts after the house is open, so the text holds what opening the bare entity
    // logs.
    testkit::LogCapture log(kEntityUiLog);
    rig.open(kBare3);
    EXPECT_TRUE(rig.windows.windows.empty());
    EXPECT_TRUE(rig.dialogs.dialogs.empty());
    // The house's settings are kept even though no window takes its place.
    ASSERT_EQ(rig.windows.kept.size(), 1u);
    EXPECT_EQ(rig.windows.kept[0].entity, kHouse0);
    EXPECT_EQ(rig.windows.kept[0].blob.size(), 128u);
    // The log names the template with forward slashes and without ":resource", unlike the key in
    // the town.
    EXPECT_NE(log.text().find("Template/Bare.rsc: selected entity has no UIDescription"), std::string::npos)
        << log.text();
}

TEST(OpenEntityInfo, BaseNamesWithForwardSlashesWholeWithoutAColon) {
    Rig rig;
    rig.open(kNoColon4);
    ASSERT_EQ(rig.windows.windows.size(), 1u);
    // Finding this page shows that the name without a colon was used whole.
    EXPECT_EQ(rig.window(0).page_ids, std::vector<std::uint32_t>{kEmptyPageId});
    // The citizen's window: its description under Template/Citizen.rsc:ui,
    // titled with the citizen's name.
    rig.open(EntityKey{kCitizenKey, 0});
    ASSERT_EQ(rig.windows.windows.size(), 1u);
    EXPECT_EQ(rig.window(0).page_ids, (std::vector<std::uint32_t>{kStatusIconPageId, kCitizenPageId}));
    EXPECT_EQ(page_text(rig, "labelTitle"), "Ada");
}

TEST(OpenEntityInfo, EachSlotBindsByItsRules) {
    Rig rig;
    // Slot warnings and page warnings go to different logs, so each is captured on its own.
    testkit::LogCapture windows_log(kEntityUiLog);
    testkit::LogCapture pages_log(kBuildingUiLog);
    rig.open(kOdd2);
    ASSERT_EQ(rig.windows.windows.size(), 1u);
    const EntityWindow& w = rig.window(0);
    EXPECT_EQ(w.page_ids, (std::vector<std::uint32_t>{kControlPageId, kPageTogglePageId, kPageTogglePageId,
                                                      kEmptyPageId, kUnknownId}));
    ASSERT_EQ(w.pages.size(), w.page_ids.size());
    // The slots kept: the element without a page, then every slot with a page.
    ASSERT_EQ(w.slots.size(), 6u);
    EXPECT_EQ(w.slots[0].slot.controller, 0u);
    // The element was built, so the slot holds the element's node and not the root.
    EXPECT_NE(w.slots[0].node, w.root);
    // The failed element's page works on the dialog root.
    EXPECT_EQ(w.slots[1].node, w.root);
    // Pages are numbered without the element that has none, so page i belongs to slot i + 1 here.
    const auto* control = std::get_if<ControlPage>(&w.pages[0]);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->node, w.root);
    // Both toggles exist without a check box below their element.
    for (const std::size_t i : {1u, 2u}) {
        const auto* toggle = std::get_if<PageTogglePage>(&w.pages[i]);
        ASSERT_TRUE(toggle) << i;
        EXPECT_FALSE(toggle->found);
        EXPECT_TRUE(toggle->pages);
    }
    // The same id and node name twice still give two elements, each with a node of its own.
    EXPECT_NE(w.slots[2].node, w.slots[3].node);
    // An empty page keeps the id it was asked for, so a known empty id and an unknown one can be
    // told apart.
    EXPECT_EQ(std::get<Empty>(w.pages[3]).id, kEmptyPageId);
    EXPECT_EQ(std::get<Empty>(w.pages[4]).id, kUnknownId);
    EXPECT_EQ(w.default_page, 1);
    const std::string warnings = windows_log.text();
    EXPECT_NE(warnings.find("Template/Odd.rsc: missing slot nowhere"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Template/Odd.rsc: tab tabs has no label"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("entity host has 6 controllers"), std::string::npos) << warnings;
    // The whole text is compared, so the toggles without a check box and the known empty id must
    // log nothing here.
    EXPECT_EQ(pages_log.text(), "warning entity controller 0x12345678: unknown\n");
    // The toggles' refresh changes nothing.
    EXPECT_TRUE(rig.ui.nodes[rig.named(w, "checkPin")].enabled);
}

TEST(CreateEntityPage, KindsNotBuiltOrNotMadeGiveAnEmptyPageWithTheWarning) {
    Rig rig;
    // A group with no children: a page that comes out of this needs no named node to exist.
    const ui::NodeId root = ui::push_node(rig.ui, ui::make_node(ui::GroupNode{}));
    const std::string control(datagen::kProductionControlKey);
    struct Case {
        std::uint32_t id;
        std::optional<std::string> argument;
        bool warns;
    } cases[] = {
        {kControlPageId, std::nullopt, true},           {kControlPageId, "Dialog\\EntityWindow.rsc:gone", true},
        {kControlPageId, control, false},               {kStatusIconPageId, std::nullopt, true},
        {kEmptyPageId, std::nullopt, false},            {kStorageCapacityPageId, std::nullopt, true},
        {kTradePageId, std::nullopt, false},            {kUpgradePageId, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a warning found below belongs to this id and not to an
        // earlier one.
        testkit::LogCapture log(kBuildingUiLog);
        const EntityWindowPage page = create_entity_page(rig.ui, *rig.resources, c.id, root, root, c.argument);
        // The empty id gives an empty page by right and without a warning; for the other ids an
        // empty page and a warning go together.
        EXPECT_EQ(std::holds_alternative<Empty>(page), c.warns || c.id == kEmptyPageId) << std::hex << c.id;
        EXPECT_EQ(log.text().find(fmt::format("entity controller {:#x}: unknown", c.id)) != std::string::npos,
                  c.warns)
            << std::hex << c.id;
    }
}

TEST(RefreshEntityWindows, PagesFollowTheTownAndACitizensWindowAnswersNothing) {
    Rig rig;
    rig.open(kHut1);
    const EntityWindow& hut = rig.window(0);
    const ui::NodeId check = rig.named(hut, "checkControl");
    // The hut works (state 13): its switch is on and can be used.
    EXPECT_TRUE(ui::control_as<ui::CheckControl>(rig.ui.nodes[check])->ticked);
    EXPECT_TRUE(rig.ui.nodes[check].enabled);
    // State 14 takes the tick away but leaves the switch usable, while state 9 further down
    // disables it.
    rig.sim.town->sites.at(kHut1).machine.state = 14;
    // The nodes do not follow the town by themselves; without this call the switch would still
    // show state 13.
    refresh_entity_windows(rig.windows, rig.ui, *rig.resources, rig.sim, ResourceLimits{}, "", std::nullopt);
    EXPECT_FALSE(ui::control_as<ui::CheckControl>(rig.ui.nodes[check])->ticked);
    EXPECT_TRUE(rig.ui.nodes[check].enabled);
    rig.sim.town->sites.at(kHut1).machine.state = 9;
    refresh_entity_windows(rig.windows, rig.ui, *rig.resources, rig.sim, ResourceLimits{}, "", std::nullopt);
    EXPECT_FALSE(rig.ui.nodes[check].enabled);
    // The status icons always show (the description's flag): icon i with bit i.
    const std::vector<ui::NodeId> icons = ui::node_children(rig.ui, rig.named(hut, "icons"));
    ASSERT_EQ(icons.size(), datagen::kEntityWindowIcons);
    // The three icons stand for bits 0 to 2, and the hut's one flag is none of these, so they stay
    // hidden.
    for (const ui::NodeId icon : icons) EXPECT_TRUE(rig.ui.nodes[icon].flags & ui::kHidden);

    // This closes the unpinned hut, so the reference and the node ids taken from its window must
    // not be used from here on.
    rig.open(EntityKey{kCitizenKey, 0});
    const EntityWindow& citizen = rig.window(0);
    const std::vector<ui::NodeId> marks = ui::node_children(rig.ui, rig.named(citizen, "icons"));
    std::string shown;
    for (const ui::NodeId icon : marks) shown += (rig.ui.nodes[icon].flags & ui::kHidden) ? '.' : 'X';
    EXPECT_EQ(shown, "X.X");  // status bits 0b101
    for (const ui::NodeId node : {citizen.root, rig.named(citizen, "icons"), marks[0]})
        EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, node), std::nullopt);
}

TEST(RefreshEntityWindows, TheStatusIconsFollowTheBitsOnlyOnTheBuildingPagesWithoutTheFlag) {
    Rig rig;
    rig.open(kHut1);
    // The status icons are the hut's first page. The reference stays good because no window is
    // opened or closed below.
    auto& icons_page = std::get<StatusIconPage>(rig.windows.windows[0].pages[0]);
    // With the flag off, the icons depend on which page is shown.
    icons_page.show = false;
    const ui::NodeId pages = *rig.window(0).pages_node;
    const auto shown = [&] {
        std::string out;
        for (const ui::NodeId icon : icons_page.icons) out += (rig.ui.nodes[icon].flags & ui::kHidden) ? '.' : 'X';
        return out;
    };
    // Two flags that light the first two icons, which gives "XX." where icons show at all.
    rig.sim.town->professions.workplaces[kHut1].flags = game::bits_of(game::WorkplaceFlag::DisabledByCause) | game::bits_of(game::WorkplaceFlag::DisabledByPlayer);
    // The same flags on four pages: 2 and 3 show the icons, 0 and 4 hide them.
    const std::pair<std::int32_t, const char*> cases[] = {{0, "..."}, {2, "XX."}, {3, "XX."}, {4, "..."}};
    for (const auto& [page, want] : cases) {
        // A default page of `page`: the hut has no site template parts.
        rig.windows.windows[0].default_page = page;
        refresh_entity_windows(rig.windows, rig.ui, *rig.resources, rig.sim, ResourceLimits{}, "", std::nullopt);
        // The refresh turns the page control to the default page, and the icons are judged by that
        // page.
        EXPECT_EQ(ui::control_as<ui::PageControl>(rig.ui.nodes[pages])->current, static_cast<std::size_t>(page));
        EXPECT_EQ(shown(), want) << page;
    }
}

TEST(EntityWindowEvent, TheFirstWindowHoldingTheNodeAndItsFirstPageThatAnswers) {
    Rig rig;
    rig.open(kHut1);
    const EntityWindow& hut = rig.window(0);
    const ui::NodeId check = rig.named(hut, "checkControl");
    // What a click on the working hut's switch should ask for: the hut's index, the component's
    // kind and the value 0.
    const game::Command hut_control = game::command::Control{kHut1, datagen::component_kind("ConsumeProduceComponent"), 0};
    // Inside the switch (its label) answers as the switch does; beside it, nothing.
    const ui::NodeId label = ui::node_children(rig.ui, check).back();
    for (const ui::NodeId node : {check, label})
        EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, node),
                  std::optional<EntityWindowAction>(entity_action::Command{hut_control}));
    EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, rig.named(hut, "labelTitle")), std::nullopt);

    // A second window whose dialog also holds the node (its root inside the
    // first one's) is not asked.
    EntityWindow inner;
    inner.key = placed(kOdd2);
    inner.root = rig.named(hut, "controlSlot");
    // The page holds value 1 and kind 0x99; the entity comes from the window's key, so its answer
    // is Control{kOdd2, 0x99, 1}.
    inner.pages = {ControlPage{check, 1, 0x99}};
    // Adding to the vector may move the windows, so hut must not be used after this.
    rig.windows.windows.push_back(std::move(inner));
    EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, check),
              std::optional<EntityWindowAction>(entity_action::Command{hut_control}));
    // With the order turned round, the same click is answered by the other window: the place in
    // the list decides.
    std::swap(rig.windows.windows[0], rig.windows.windows[1]);
    EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, check),
              std::optional<EntityWindowAction>(entity_action::Command{game::command::Control{kOdd2, 0x99, 1}}));

    // Of two pages over the node, the first in the list answers.
    const ui::NodeId inner_root = rig.windows.windows[0].root;
    // This page's node is the window's root, which also holds the switch. It answers although the
    // other page's node is the one clicked, because it stands first.
    rig.windows.windows[0].pages.insert(rig.windows.windows[0].pages.begin(), ControlPage{inner_root, 5, 0x77});
    EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, check),
              std::optional<EntityWindowAction>(entity_action::Command{game::command::Control{kOdd2, 0x77, 5}}));
}

TEST(EntityWindowEvent, TheLimitSpinnerGivesItsValueHeldInZeroTo999999) {
    Rig rig;
    rig.open(kHut1);
    ui::SpinnerControl spinner;
    const ui::NodeId inner = ui::push_node(rig.ui, ui::make_node(ui::GroupNode{}));
    // The inner node is reached through the spinner's edit field and is in no child list, yet a
    // click on it must count as one on the spinner.
    spinner.edit = inner;
    const ui::NodeId spin = ui::push_node(rig.ui, ui::make_node(ui::ControlNode{spinner}));
    rig.ui.nodes[spin].name = "editLimit";
    // The spinner needs its name and its place below the window's root before the editor is bound,
    // since binding looks for it there.
    rig.ui.nodes[rig.named(rig.window(0), "controlSlot")].children.push_back(spin);
    // The other pages are thrown out, so an answer can come only from the limit editor.
    rig.windows.windows[0].pages = {ResourceLimitPage{bind_limit_editor(rig.ui, *rig.resources, rig.window(0).root, std::nullopt)}};
    const std::pair<std::int32_t, std::int32_t> cases[] = {{1234567, 999999}, {-5, 0}, {42, 42}};
    for (const auto& [value, want] : cases) {
        // Set past the range on purpose: 1234567 comes back as 999999 and -5 as 0, while 42 passes
        // unchanged.
        ui::control_as<ui::SpinnerControl>(rig.ui.nodes[spin])->value = value;
        for (const ui::NodeId node : {spin, inner})
            EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, node),
                      std::optional<EntityWindowAction>(entity_action::SetResourceLimit{0, want}))
                << value;
    }
    EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, rig.window(0).root), std::nullopt);
}

TEST(CloseEntityWindow, TheButtonAndTheSelectionKeepTheSettingsAVanishedEntityDoesNot) {
    Rig rig;
    rig.open(kHouse0);
    // Pinned before the next opening, which would otherwise close it.
    rig.windows.windows[0].pinned = true;
    rig.open(kHouse5);
    rig.windows.windows[1].pinned = true;
    rig.open(kHut1);  // keeps no settings
    ASSERT_EQ(rig.windows.windows.size(), 3u);
    EXPECT_TRUE(close_entity_window(rig.windows, rig.ui, rig.dialogs, placed(kHouse0)));
    // Closing by the entity's key drops the settings, although a house has some to keep.
    EXPECT_TRUE(rig.windows.kept.empty());
    // A pinned window refuses this way of closing and stays open.
    EXPECT_FALSE(close_unpinned_entity_window(rig.windows, rig.ui, rig.dialogs, placed(kHouse5)));
    // With house 0 gone, house 5 has moved to the front, so its close button is found in window 0.
    // The answer is the key of the window that was closed.
    EXPECT_EQ(close_entity_window_at_node(rig.windows, rig.ui, rig.dialogs, rig.named(rig.window(0), "buttonClose")),
              std::optional<EntityKey>(placed(kHouse5)));
    ASSERT_EQ(rig.windows.kept.size(), 1u);
    EXPECT_EQ(rig.windows.kept[0].entity, kHouse5);
    EXPECT_TRUE(close_unpinned_entity_window(rig.windows, rig.ui, rig.dialogs, placed(kHut1)));
    // The hut has no settings to save, so the count stays at the one entry from house 5.
    EXPECT_EQ(rig.windows.kept.size(), 1u);
    EXPECT_TRUE(rig.windows.windows.empty());
    EXPECT_TRUE(rig.dialogs.dialogs.empty());
    // Closing a window that is no longer open answers false and changes nothing.
    EXPECT_FALSE(close_entity_window(rig.windows, rig.ui, rig.dialogs, placed(kHut1)));
}

TEST(CloseEntityWindow, AWindowWhoseDialogWentIsLeftAloneAndForgotten) {
    Rig rig;
    rig.open(kHut1);
    const ui::NodeId check = rig.named(rig.window(0), "checkControl");
    // The dialogs go without the window list being told, so it still holds a window whose nodes no
    // longer exist.
    close_all_dialogs(rig.dialogs, rig.ui);
    rig.dialogs = new_dialog_state(rig.ui);
    // The refresh, the click and the close button must each get past such a window without reading
    // its nodes.
    refresh_entity_windows(rig.windows, rig.ui, *rig.resources, rig.sim, ResourceLimits{}, "", std::nullopt);
    EXPECT_EQ(entity_window_event(rig.windows, rig.ui, rig.sim, check), std::nullopt);
    EXPECT_EQ(close_entity_window_at_node(rig.windows, rig.ui, rig.dialogs, check), std::nullopt);
    // The next opening forgets it and opens the window anew.
    rig.open(kHut1);
    ASSERT_EQ(rig.windows.windows.size(), 1u);
    EXPECT_EQ(rig.dialogs.dialogs.size(), 1u);
    // The new window's root must be a live node, not the id left from the dialog that went.
    EXPECT_TRUE(rig.ui.nodes.contains(rig.window(0).root));
    EXPECT_TRUE(close_entity_window(rig.windows, rig.ui, rig.dialogs, placed(kHut1)));
}

TEST(SaveEntityWindowState, ThePagesInChunksPaddedToTheSettingsSize) {
    Rig rig;
    rig.open(kHouse0);
    const auto kept = save_entity_window_state(rig.window(0), rig.ui);
    ASSERT_TRUE(kept);
    const std::vector<std::uint8_t>& b = kept->blob;
    ASSERT_EQ(b.size(), 128u);
    const auto word = [&](std::size_t at) {
        // Puts four bytes together with the lowest first. Each is widened before its shift, so the
        // top byte cannot run into a sign bit.
        return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
               std::uint32_t{b[at + 3]} << 24;
    };
    // Magic, chunk (size 4 + 4 + 5 × 20), count 5, then per page its id and
    // an empty chunk; 124 bytes, then zeros up to the house's settings size.
    constexpr std::size_t kPagesBytes = 124;
    EXPECT_EQ(word(0), 0xDEADBEEFu);
    EXPECT_EQ(word(4), 0xAAAAAAAAu);
    // The size counts from just after itself to the end mark: from offset 12 to 120 is 108 bytes.
    EXPECT_EQ(word(8), 108u);
    EXPECT_EQ(word(12), 0u);
    EXPECT_EQ(word(16), 5u);
    const std::uint32_t ids[] = {kStatusIconPageId, kResidencePageId, kUpgradePageId, kRemovalPageId,
                                 kConstructionPageId};
    // Page i starts at 20 + 20 × i, so the fifth starts at 100 and ends at 120, where the outer
    // end mark stands.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(word(20 + 20 * i), ids[i]) << i;
        EXPECT_EQ(word(24 + 20 * i), 0xAAAAAAAAu) << i;
        // An empty chunk still holds one word, so its size is 4 and its end mark follows at 36.
        EXPECT_EQ(word(28 + 20 * i), 4u) << i;
        EXPECT_EQ(word(36 + 20 * i), 0xBBBBBBBBu) << i;
    }
    EXPECT_EQ(word(120), 0xBBBBBBBBu);
    // For the house this is 128 - 124 = 4 bytes of padding.
    EXPECT_TRUE(std::all_of(b.begin() + kPagesBytes, b.end(), [](std::uint8_t x) { return x == 0; }));
    // Zeros up to a larger size (64 KiB at most); a size below the pages'
    // adds none.
    for (const auto& [size, want] : std::vector<std::pair<std::uint64_t, std::size_t>>{
             {136, 136}, {8, kPagesBytes}, {kMaxWindowSettingsSize, 65536}}) {
        // The size is read when saving, so changing it on the open window is enough.
        rig.windows.windows[0].settings_size = size;
        const auto padded = save_entity_window_state(rig.window(0), rig.ui);
        ASSERT_TRUE(padded);
        EXPECT_EQ(padded->blob.size(), want) << size;
        // The pages' bytes are the same whatever the size; padding is added behind them and
        // nothing is cut, even at a size of 8.
        EXPECT_EQ(std::vector<std::uint8_t>(padded->blob.begin(), padded->blob.begin() + kPagesBytes),
                  std::vector<std::uint8_t>(b.begin(), b.begin() + kPagesBytes));
        // At size 8 nothing lies past the pages, and this holds for an empty range.
        EXPECT_TRUE(std::all_of(padded->blob.begin() + kPagesBytes, padded->blob.end(),
                                [](std::uint8_t x) { return x == 0; }));
    }
    // A size of 0 means that nothing is kept. The largest size is still accepted above, and one
    // byte more is refused whole, not cut down.
    for (const std::uint64_t refused : {std::uint64_t{0}, kMaxWindowSettingsSize + 1, std::uint64_t{INT32_MAX}}) {
        rig.windows.windows[0].settings_size = refused;
        EXPECT_FALSE(save_entity_window_state(rig.window(0), rig.ui)) << refused;
    }
}

// On the demo town, through the game screen's door: the woodcutter's switch
// stops its work, which the next refresh shows; an upgrade of an entity the
// town does not have is refused.
TEST(EntityWindowCommands, GoThroughTheScreensDoorAndTheirEffectShows) {
    AppContext app = game_support::demo_context();
    auto screen = game_support::demo_game(app);
    LoopContext ctx = loop_context(app);
    // The screen may not have a dialog stack yet, and opening a window needs one.
    if (!screen->dialog_stack) screen->dialog_stack = new_dialog_state(ctx.ui());
    const game::Town& town = *screen->sim.town;
    std::optional<std::uint64_t> hut;
    // The search ends at the first woodcutter, and the index found is the entity's number in the
    // town.
    for (std::uint64_t e = 0; e < town.placed.size() && !hut; ++e)
        if (town.templates[town.placed[e].template_index].key.find("Woodcutter") != std::string::npos) hut = e;
    ASSERT_TRUE(hut);
    // Half a second of game in steps of a sixtieth, run before the window is opened.
    for (int i = 0; i < 30; ++i) (void)game_frame_update(*screen, ctx, 1.0f / 60.0f);
    open_entity_info(screen->entity_windows, ctx.ui(), *screen->dialog_stack, *ctx.resources, screen->sim,
                     placed(*hut));
    ASSERT_EQ(screen->entity_windows.windows.size(), 1u);
    const auto check = ui::find_node_by_name(ctx.ui(), screen->entity_windows.windows[0].root, "checkControl");
    ASSERT_TRUE(check);
    // Looks the node up again on each call, so it gives the switch as the latest frame left it.
    const auto ticked = [&] { return ui::control_as<ui::CheckControl>(ctx.ui().nodes[*check])->ticked; };
    const bool before = ticked();
    const auto action = entity_window_event(screen->entity_windows, ctx.ui(), screen->sim, *check);
    ASSERT_TRUE(action);
    // A click gives an action; only some actions turn into a command for the town, so this can
    // come back empty.
    const auto command = player_command_of(*action);
    ASSERT_TRUE(command);
    const CommandOutcome outcome = submit_player_command(*screen, *ctx.resources, *command);
    EXPECT_FALSE(std::holds_alternative<sim::command_result::Refused>(outcome));
    // The command changes the town, and the frames after it refresh the window, so the tick is
    // read only then.
    for (int i = 0; i < 3; ++i) (void)game_frame_update(*screen, ctx, 1.0f / 60.0f);
    EXPECT_NE(ticked(), before);

    // Opening a citizen's window concerns the screen and not the town, so no command comes of it.
    EXPECT_EQ(player_command_of(entity_action::OpenCitizen{1}), std::nullopt);
    const auto upgrade =
        player_command_of(entity_action::Upgrade{"Template\\Storehouse.rsc:resource", town.placed.size() + 5});
    ASSERT_TRUE(upgrade);
    EXPECT_TRUE(std::holds_alternative<sim::command_result::Refused>(
        submit_player_command(*screen, *ctx.resources, *upgrade)));
}

}  // namespace
}  // namespace hm::app::entity_ui_tests
