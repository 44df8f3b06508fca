// The town queries of the entity windows (page choice, component switches,
// production lists, cemetery graves) on small hand-made towns, and the
// control and upgrade pages' resources.
#include <gtest/gtest.h>

#include <zlib.h>

#include <climits>
#include <string>
#include <vector>

#include "hm/app/ui/building_ui/control.hpp"
#include "hm/app/ui/building_ui/town.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app::building_ui_tests {
namespace {

// Checks the entity windows' town queries by building a town with one site, changing just the
// fields a rule reads, and comparing the query's answer with a fixed value. town_with_site gives
// the starting state and site_of hands back a reference into it, so a test edits the same town it
// then queries. Tables of cases drive the page choice and the component switches; the pasture,
// production and cemetery tests write their town data by hand. The last two tests read packed
// resources from page_resources instead, and the upgrade test also needs live dialog nodes.
constexpr std::uint64_t kEntity = 3;

// A town with one building site of a template with the given parts.
sim::SimState town_with_site(std::vector<game::MachineKind> parts, std::int8_t state) {
    sim::SimState sim;
    game::Town town;
    game::SiteTemplate t;
    t.machine_kinds = std::move(parts);
    t.work_per_stage = 10;
    town.site_templates.push_back(std::move(t));
    game::Site site;
    site.entity = kEntity;
    site.machine.state = state;
    // One stage of 10 work with 10 done makes the building finished from the start. Tests that
    // need an unfinished one lower build_progress or change these factors.
    site.build_stages = 1;
    site.build_progress = 10;
    town.sites[kEntity] = site;
    sim.town = std::move(town);
    return sim;
}
// Returns a reference, so writes through it change the given state. at() throws when the entity
// has no site, where operator[] would quietly add one.
game::Site& site_of(sim::SimState& sim) { return sim.town->sites.at(kEntity); }

// Computes the CRC over the name as little-endian UTF-16 without a terminator: "AB" is hashed as
// the bytes 41 00 42 00. The fixed zero high byte is right only for ASCII names, which the
// component names are.
std::uint32_t utf16_crc(std::string_view name) {
    std::vector<Bytef> bytes;
    for (const char c : name) {
        bytes.push_back(static_cast<Bytef>(c));
        bytes.push_back(0);
    }
    return static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Ties the numeric component constants to their names, so a mistyped digit in a constant fails
// here and the message shows which name it belongs to.
TEST(ControlKinds, AreTheCrcOfTheComponentNamesInUtf16) {
    const std::pair<std::uint32_t, const char*> kinds[] = {
        {kCropFieldComponent, "CropFieldComponent"}, {kOrchardComponent, "OrchardComponent"},
        {kForesterComponent, "ForesterComponent"},   {kAttendanceComponent, "AttendanceComponent"},
        {kTradeComponent, "TradeComponent"},         {kPastureComponent, "PastureComponent"},
    };
    for (const auto& [kind, name] : kinds) EXPECT_EQ(kind, utf16_crc(name)) << name;
}

// The cases fix the order of the checks. A removal state wins even at 3 of 10 work, then comes
// unfinished work or state 0, then the toggle. The toggle and the work count only with a Build
// part: the Production case ignores current page 4, and the clearing at work gets the default with
// 0 of 10 done.
TEST(ChooseEntityPage, RemovalThenConstructionThenTheToggleOrTheDefault) {
    constexpr auto kCost = game::MachineKind::Build, kClear = game::MachineKind::ClearArea,
                   kOther = game::MachineKind::Production;
    struct Case {
        const char* what;
        std::vector<game::MachineKind> parts;
        std::int8_t state;
        std::int32_t done;  // work done of 10
        // The page shown before the choice; 4 is the value that leads to kToggledPage on a
        // finished building.
        std::int32_t current;
        std::int32_t want;
    } cases[] = {
        {"removed while unfinished", {kCost}, 5, 3, 0, kRemovalPage},
        {"ruined", {kCost}, 7, 10, 0, kRemovalPage},
        {"state 3 starts the removal pages", {kCost}, 3, 10, 4, kRemovalPage},
        {"unfinished", {kCost}, 9, 3, 4, kConstructionPage},
        {"finished, still in state 0", {kCost}, 0, 10, 0, kConstructionPage},
        {"finished, toggled to 4", {kCost}, 9, 10, 4, kToggledPage},
        {"finished, on another page", {kCost}, 9, 10, 1, 6},
        {"no cost part, toggled", {kOther}, 9, 10, 4, 6},
        {"a clearing in state 0", {kClear}, 0, 0, 0, kConstructionPage},
        {"a clearing at work", {kClear}, 9, 0, 0, 6},
    };
    for (const Case& c : cases) {
        sim::SimState sim = town_with_site(c.parts, c.state);
        site_of(sim).build_progress = c.done;
        // The 6 is the window's default page, so a want of 6 in the table means that no special
        // page applied.
        EXPECT_EQ(choose_entity_page(sim, EntityKey{kPlacedEntityKey, kEntity}, 6, c.current), c.want) << c.what;
    }
    // State 5 would give the removal page, so a 6 below shows that the site was not consulted:
    // once for the citizen key kind, once for entity 4, which has no site.
    sim::SimState sim = town_with_site({kCost}, 5);
    EXPECT_EQ(choose_entity_page(sim, EntityKey{kCitizenKey, kEntity}, 6, 0), 6);
    EXPECT_EQ(choose_entity_page(sim, EntityKey{kPlacedEntityKey, kEntity + 1}, 6, 0), 6);
    // A pending state counts before the current one.
    site_of(sim).machine.pending = 9;
    // The state itself is still 5, which alone would give the removal page. With 9 pending the
    // site is judged as a finished one in state 9, and current page 4 leads to the toggled page.
    EXPECT_EQ(choose_entity_page(sim, EntityKey{kPlacedEntityKey, kEntity}, 6, 4), kToggledPage);
    // Stages times work from a save wrap as 32 bits do: 2^31 - 1 stages of
    // 2 make -2, below the work done, so the site counts as built.
    sim.town->site_templates[0].work_per_stage = 2;
    site_of(sim).build_stages = INT32_MAX;
    site_of(sim).build_progress = 0;
    // The pending 9 set above still applies, so state 5 does not pull in the removal page, and
    // current page 1 is no toggle. That leaves the default, provided the wrapped product makes the
    // site count as built.
    EXPECT_EQ(choose_entity_page(sim, EntityKey{kPlacedEntityKey, kEntity}, 6, 1), 6);
}

TEST(ControlState, EachComponentsRules) {
    // The answer is a set of two independent bits: a switch can be checked yet not enabled, as the
    // kind 0x1234 is in state 9.
    constexpr std::uint8_t kNone = 0, kOn = kControlEnabled, kChecked = kControlChecked,
                           kBoth = kControlEnabled | kControlChecked;
    struct Case {
        const char* what;
        std::int8_t state;
        // Changes the fresh town before the query, or is null when the state number alone decides.
        // It is a plain function pointer, so the lambdas in the table cannot capture anything.
        void (*setup)(sim::SimState&);
        std::uint32_t kind, index;
        std::uint8_t want;
    } cases[] = {
        {"another kind in state 14", 14, nullptr, 0x1234, 0, kOn},
        {"another kind in state 13", 13, nullptr, 0x1234, 0, kBoth},
        {"another kind in state 9", 9, nullptr, 0x1234, 0, kChecked},
        {"another kind with its recipe done", 13,
         [](sim::SimState& s) { site_of(s).consume_produce = game::ProductionPart{.done = 1}; }, 0x1234, 0, kChecked},
        {"trade without a work place", 9, nullptr, kTradeComponent, 0, kOn},
        {"attendance, work place on", 9,
         [](sim::SimState& s) { s.town->professions.workplaces[kEntity].enabled = true; }, kAttendanceComponent, 7,
         kBoth},
        {"attendance, work place off", 9,
         [](sim::SimState& s) { s.town->professions.workplaces[kEntity].enabled = false; }, kAttendanceComponent, 0,
         kOn},
        {"forester planting", 9, [](sim::SimState& s) { site_of(s).forester_plant = 1; }, kForesterComponent, 1, kBoth},
        {"no forester part", 9, nullptr, kForesterComponent, 1, kOn},
        {"forester cutting", 9, [](sim::SimState& s) { site_of(s).forester_plant = 0, site_of(s).forester_cut = true; },
         kForesterComponent, 2, kBoth},
        {"no crop field", 2, nullptr, kCropFieldComponent, 0, kNone},
        {"crop field idle", 2, [](sim::SimState& s) { site_of(s).crop_field = game::CropFieldPart{}; },
         kCropFieldComponent, 0, kOn},
        {"crop field harvest in state 9", 9, [](sim::SimState& s) { site_of(s).crop_field = game::CropFieldPart{}; },
         kCropFieldComponent, 1, kNone},
        {"crop field switched on", 9,
         [](sim::SimState& s) { site_of(s).crop_field = game::CropFieldPart{.flag_48 = 1}; }, kCropFieldComponent, 2,
         kBoth},
        {"orchard harvested this year", 10,
         [](sim::SimState& s) { site_of(s).orchard = game::OrchardPart{.value_4c = 3}; }, kOrchardComponent, 1, kNone},
        {"orchard harvested last year", 10,
         [](sim::SimState& s) { site_of(s).orchard = game::OrchardPart{.value_4c = 2}; }, kOrchardComponent, 1, kOn},
        {"orchard without trees plants", 9, [](sim::SimState& s) { site_of(s).orchard = game::OrchardPart{}; },
         kOrchardComponent, 0, kOn},
        {"orchard with a planted tree clears", 9,
         [](sim::SimState& s) { site_of(s).orchard = game::OrchardPart{.trees = {game::OrchardTree{.state = 1}}}; },
         kOrchardComponent, 3, kOn},
        {"orchard clearing its trees", 20,
         [](sim::SimState& s) { site_of(s).orchard = game::OrchardPart{.trees = {game::OrchardTree{.state = 1}}}; },
         kOrchardComponent, 3, kNone},
    };
    for (const Case& c : cases) {
        sim::SimState sim = town_with_site({}, c.state);
        // The orchard cases are measured against this year: a value_4c of 3 means harvested this
        // year and turns the harvest off, while 2 means last year and leaves it on. Changing the
        // year means changing those cases too.
        sim.calendar.year = 3;
        if (c.setup) c.setup(sim);
        EXPECT_EQ(control_state(sim, kEntity, c.kind, c.index), c.want) << c.what;
    }
    sim::SimState sim = town_with_site({}, 14);
    // The town's own site is in state 14, where kind 0x1234 is enabled, so the 0 comes from the
    // absent site and not from the state.
    EXPECT_EQ(control_state(sim, kEntity + 1, 0x1234, 0), 0) << "an entity without a site";
}

TEST(ControlState, APastureOfNineNeverSplits) {
    // Pasture 3 keeps `animals`; pasture 5 of the same kind has room for 20.
    for (const std::size_t animals : {9u, 10u}) {
        sim::SimState sim = town_with_site({}, 9);
        auto& store = sim.town->characters;
        store.pasture_list = {kEntity, 5};
        // The animals are default ids that name no real character; the two rounds differ only in
        // how many there are.
        store.pasture_livestock[kEntity] = game::PastureLivestock{.livestock_template = 1,
                                                                  .animals = std::vector<game::EntityId>(animals),
                                                                  .capacity = 12};
        // The same livestock_template as pasture 3 makes this one a possible destination, and
        // while it is empty its 20 places hold either herd.
        store.pasture_livestock[5] = game::PastureLivestock{.livestock_template = 1, .capacity = 20};
        EXPECT_EQ(control_state(sim, kEntity, kPastureComponent, 1), animals >= 10 ? kControlEnabled : 0) << animals;
        EXPECT_EQ(control_state(sim, kEntity, kPastureComponent, 0), kControlEnabled) << animals;
        EXPECT_EQ(control_state(sim, kEntity, kPastureComponent, 2), kControlEnabled) << animals;
        // Without room elsewhere the herd cannot move.
        store.pasture_livestock[5].animals = std::vector<game::EntityId>(18);
        EXPECT_EQ(control_state(sim, kEntity, kPastureComponent, 0), 0) << animals;
    }
}

TEST(ProductionLists, ThisYearsRecordOrLastYearsAsTheOld) {
    sim::SimState sim = town_with_site({}, 9);
    sim.calendar.year = 4;
    // The entry holds its year, that year's amounts and the amounts of the year before: 5 of
    // material 1, then 7 of material 2.
    sim.town->trackers[kEntity] = game::TrackerEntry{4, {{1, 5}}, {{2, 7}}};
    using Lists = std::pair<MaterialAmounts, MaterialAmounts>;
    // The parentheses around Lists{...} are needed: the preprocessor does not group by braces and
    // would split the macro's arguments at the inner commas.
    EXPECT_EQ(entity_production_lists(sim, kEntity), (Lists{{{1, 5}}, {{2, 7}}}));
    sim.calendar.year = 5;
    // One year on, the record is stale: its current list moves to the old side, the new side is
    // empty, and the 7 of material 2 drop out. The query works this out from the year without the
    // entry being rewritten.
    EXPECT_EQ(entity_production_lists(sim, kEntity), (Lists{{}, {{1, 5}}}));
    EXPECT_EQ(entity_production_lists(sim, kEntity + 1), std::nullopt);
}

TEST(CemeteryGraves, TombstonesOnTheGraveCellsAndNoCellOutsideTheMap) {
    sim::SimState sim = town_with_site({}, 9);
    game::Town& town = *sim.town;
    town.town_map.width = 4;
    // Four columns by four rows, so the valid cells are 0 to 15 and 16 is the first one past the
    // end.
    town.town_map.occupancy.resize(16);
    town.town_map.occupancy[5] = {1, 40};  // a tombstone
    town.town_map.occupancy[6] = {1, 41};  // something else
    // A timer under the occupant's id is what makes cell 5 a tombstone; 41 in cell 6 has none and
    // is not counted.
    town.cemetery_timers[40] = 1000;
    // A crafted save's cells past the map's ends hold nothing.
    site_of(sim).graves = {5, 6, 7, -1, 16, INT32_MAX};
    // The graves are already set here, so it is the missing entry in the cemeteries list that
    // gives no answer.
    EXPECT_EQ(cemetery_graves(sim, kEntity), std::nullopt) << "not a cemetery";
    town.cemeteries = {kEntity};
    // One tombstone of six graves: the cells outside the map are never looked up as tombstones,
    // but they still count in the second number.
    EXPECT_EQ(cemetery_graves(sim, kEntity), (std::pair<std::int32_t, std::int32_t>{1, 6}));
}

// The page resources: a control's two numbers, an upgrade's target (one
// with backslashes, whose toolbar description is found by its '/' form).
std::shared_ptr<formats::ResourceIndex> page_resources() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    const auto page = [](auto body) { return datagen::make_page_resource(0, body); };
    // The order of the two numbers matters: the index comes first, then the component kind.
    b.add("Game\\Pages.rsc:control", page([](datagen::CrsBuilder& c) { c.u32(2).u32(kOrchardComponent); }));
    b.add("Game\\Pages.rsc:short", page([](datagen::CrsBuilder& c) { c.u32(2); }));
    // One byte more than the two numbers, to show that leftover data also refuses the page.
    b.add("Game\\Pages.rsc:long", page([](datagen::CrsBuilder& c) { c.u32(2).u32(kOrchardComponent).u8(0); }));
    std::vector<std::uint8_t> truncated =
        page([](datagen::CrsBuilder& c) { c.u32(2).u32(kOrchardComponent); });
    // Cuts the finished resource, not its body, so the damage differs from the "short" page, which
    // is well formed but holds one number.
    truncated.resize(truncated.size() - 3);
    b.add("Game\\Pages.rsc:truncated", std::move(truncated));
    b.add("Game\\Pages.rsc:upgrade", page([](datagen::CrsBuilder& c) { c.ref("Template\\Hall.rsc:resource"); }));
    b.add("Game\\Pages.rsc:flag", page([](datagen::CrsBuilder& c) { c.boolean(true); }));
    formats::ToolbarDescription toolbar;
    toolbar.sheet = std::string(datagen::kInterfaceSheetKey);
    toolbar.sprite = "Icon";
    b.add("Template/Hall.rsc:toolbar", datagen::make_toolbar_description(toolbar));
    b.element("Dialog\\Pages.rsc:button", formats::ButtonDescription{});
    b.element("Dialog\\Pages.rsc:image", formats::ImageDescription{});
    return b.index();
}

TEST(ControlPage, TwoNumbersReadWholeOrNoPage) {
    const auto resources = page_resources();
    const auto page = control_page_new(*resources, 9, std::string("Game\\Pages.rsc:control"));
    // ASSERT and not EXPECT, because the lines below dereference the page and must not run when it
    // is empty.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->node, 9u);
    EXPECT_EQ(page->index, 2u);
    EXPECT_EQ(page->kind, kOrchardComponent);
    for (const char* argument : {"Game\\Pages.rsc:short", "Game\\Pages.rsc:long", "Game\\Pages.rsc:truncated",
                                 "Game\\Pages.rsc:missing"})
        EXPECT_FALSE(control_page_new(*resources, 9, std::string(argument))) << argument;
    EXPECT_FALSE(control_page_new(*resources, 9, std::nullopt));
    EXPECT_EQ(read_status_icon_flag(*read_named_resource(*resources, "Game\\Pages.rsc:flag")), true);
    // The control page's two numbers are not a lone boolean, so the reader gives no value instead
    // of taking the first byte as a flag.
    EXPECT_EQ(read_status_icon_flag(*read_named_resource(*resources, "Game\\Pages.rsc:control")), std::nullopt);
}

TEST(UpgradePage, TheTargetAsStoredAndItsToolbarIconOnTheFirstImage) {
    const auto resources = page_resources();
    ui::UiContext ui = ui::new_ui_context(resources);
    const auto image = ui::instantiate_element(ui, "Dialog\\Pages.rsc:image");
    const auto button = ui::instantiate_element(ui, "Dialog\\Pages.rsc:button");
    ASSERT_TRUE(image && button);
    // The image has to hang under the button before the page is made, since upgrade_page_new looks
    // for the image to fill among the nodes below the one it is given.
    ui.nodes[*button].children.push_back(*image);

    const UpgradePage page = upgrade_page_new(ui, *resources, *button, std::string("Game\\Pages.rsc:upgrade"));
    EXPECT_EQ(page.target, std::optional<std::string>("Template\\Hall.rsc:resource"));
    EXPECT_TRUE(ui::node_as<ui::ImageNode>(ui.nodes[*image])->sprite);

    sim::SimState sim;
    const EntityPageData data{sim, 5};
    // The press lands on the image, a child of the button, and still counts as a press of the
    // upgrade. The 5 from the page data comes back in the action as the entity to upgrade.
    const auto action = page_event(page, ui, data, *image);
    ASSERT_TRUE(action);
    EXPECT_EQ(*action, EntityWindowAction(entity_action::Upgrade{"Template\\Hall.rsc:resource", 5}));

    // A missing resource still makes the page, which keeps the dialog's
    // image and answers no press.
    const auto other = ui::instantiate_element(ui, "Dialog\\Pages.rsc:image");
    // Replaces the first image, which already carries the icon, with a fresh one, so that a sprite
    // found below could only come from the second page.
    ui.nodes[*button].children = {*other};
    const UpgradePage none = upgrade_page_new(ui, *resources, *button, std::string("Game\\Pages.rsc:missing"));
    EXPECT_EQ(none.target, std::nullopt);
    EXPECT_FALSE(ui::node_as<ui::ImageNode>(ui.nodes[*other])->sprite);
    EXPECT_EQ(page_event(none, ui, data, *other), std::nullopt);
}

}  // namespace
}  // namespace hm::app::building_ui_tests
