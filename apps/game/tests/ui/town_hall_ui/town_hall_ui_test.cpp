// The town hall page on hand-made dialogs and small towns: the population
// overview, the month, the professions table and its events, the crops, the
// stock and inventory tables and the graph.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hm/app/ui/town_hall_ui/graph.hpp"
#include "hm/app/ui/town_hall_ui/inventory.hpp"
#include "hm/app/ui/town_hall_ui/pages.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/town_hall_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::town_hall_tests {
namespace {

// The tables are registered under these names in package(), and the month label and the crop
// records refer to them by the same constants, so the lookups meet the same key.
constexpr const char* kMonths = "Dialog\\StringTable.rsc:months";
constexpr const char* kCropTexts = "Dialog\\StringTable.rsc:crops";

// Builds the resources for the dialogs made by hand. The months are keyed m0 to m11 and read
// "Month 0" to "Month 11", so a shown text gives away the month index that was chosen. Only Wheat
// and Corn get a select record; the crops test relies on Template/Missing.rsc having none.
std::shared_ptr<formats::ResourceIndex> package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    std::vector<std::pair<std::string, std::string>> months;
    for (int m = 0; m < 12; ++m) months.emplace_back("m" + std::to_string(m), "Month " + std::to_string(m));
    b.string_table(kMonths, months);
    b.string_table(kCropTexts, {{"wheat", "Wheat"}, {"corn", "Corn"}});
    b.string_table(std::string(kGraphKeysTable), {{"a", "Citizens"}, {"b", "Adults"}, {"c", "Students"}, {"d", "Children"}});
    // Each record holds no name itself, only a table and a key, so a crop's shown name has to pass
    // through the crops string table.
    for (const auto& [name, key] : {std::pair{"Wheat", "wheat"}, std::pair{"Corn", "corn"}}) {
        formats::SelectRecord r;
        r.text_table = kCropTexts;
        r.text_key = key;
        b.add(std::string("Template/") + name + ".rsc:select",
              datagen::make_page_resource(0, [r](datagen::CrsBuilder& c) { datagen::write_select_body(c, r); }));
    }
    return b.index();
}

// A dialog assembled node by node under one root group. The member initialisers run in declaration
// order and each uses the one before: the context needs the resources and the root is pushed into
// the context. Keep that order, also for derived fixtures, whose own initialisers add nodes to
// this root.
struct Dialog {
    std::shared_ptr<formats::ResourceIndex> resources = package();
    ui::UiContext ui = ui::new_ui_context(resources);
    ui::NodeId root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));

    // The name is the link to the page: build_town_hall_page gets only the root, so a control is
    // picked up by what it is called here. Children keep the order of the calls, which matters
    // where several nodes share a name, as the crop slots do.
    ui::NodeId add(ui::NodeId parent, std::string name, ui::NodeKind kind) {
        ui::UiNode node = ui::make_node(std::move(kind));
        node.name = std::move(name);
        const ui::NodeId id = ui::push_node(ui, std::move(node));
        ui.nodes[parent].children.push_back(id);
        return id;
    }
    ui::NodeId text(std::string name, std::string shown = "") {
        ui::TextNode t;
        t.text.text = std::move(shown);
        return add(root, std::move(name), t);
    }
    // The edit node is pushed first because the spinner stores its id. It is not a child of any
    // node and is reached only through the spinner's edit field.
    ui::NodeId spinner(ui::NodeId parent) {
        ui::EditControl e;
        const ui::NodeId edit = ui::push_node(ui, ui::make_node(ui::ControlNode{e}));
        ui::SpinnerControl s;
        s.edit = edit;
        return add(parent, "spinnerCount", ui::ControlNode{s});
    }
    std::string shown(ui::NodeId id) const { return static_text(ui, id); }
    bool hidden(ui::NodeId id) const { return (ui.nodes[id].flags & ui::kHidden) != 0; }
    // Precondition for this and edit_of: the id must be a node that spinner() made, since the
    // control lookup is dereferenced without a check.
    ui::SpinnerControl& spin(ui::NodeId id) { return *ui::control_as<ui::SpinnerControl>(ui.nodes[id]); }
    ui::EditControl& edit_of(ui::NodeId id) { return *ui::control_as<ui::EditControl>(ui.nodes[*spin(id).edit]); }
};

// A town with the rules the overview reads: adults from age 2, educated from
// 3 lessons, hearts and stars out of 10.
sim::SimState town_state() {
    sim::SimState sim;
    sim.town.emplace();
    game::Town& t = *sim.town;
    t.rules.floats[game::RuleKey::AdultAge] = 2.0f;
    t.rules.ints[game::RuleKey::LessonsNeeded] = 3;
    t.rules.floats[game::RuleKey::MaxHealth] = 10.0f;
    t.rules.floats[game::RuleKey::MaxHappiness] = 10.0f;
    return sim;
}

// The defaults describe a single adult, 3 years against an adult age of 2, who has no school,
// education or clothing. Cases name only what differs, and designated initialisers must follow the
// order of these fields.
struct Person {
    float age = 3;
    bool school = false;
    std::optional<game::CitizenIndex> spouse{};
    std::uint8_t sex = 0;
    std::int32_t education = 0;
    std::int32_t clothing = 0;
    std::uint64_t profession = 0;
};

// Citizens and their records are parallel lists, so both get an entry on each call and share one
// index. A spouse is such an index, that is, the position in the order of adding. Health and
// happiness are fixed at 8 and 4, so a town of n people sums to 8n and 4n.
void add_citizen(game::Town& t, const Person& p) {
    game::CitizenBase c;
    c.age = p.age;
    c.spouse = p.spouse;
    c.sex = p.sex;
    c.education = p.education;
    t.citizens.push_back(c);
    game::CitizenRecord r;
    // A school that is set is what makes a student; the number itself matches no building in these
    // towns.
    if (p.school) r.school = 99;
    r.clothing = p.clothing;
    r.health = 8;
    r.happiness = 4;
    r.profession = p.profession;
    t.agents.citizen_records.push_back(r);
}

// --- Population ------------------------------------------------------------

TEST(TownHallPopulation, CountsEachCitizenOnceAsStudentChildOrAdult) {
    struct Case {
        const char* what;
        std::vector<Person> people;
        PopulationCounts want;
    };
    // The wanted counts start with citizens, adults, students, children, families, educated and
    // clothed. For families, a single adult adds 1 and a married adult adds the sex byte, so a
    // couple gives 0 + 1 = 1. In the last case the adults are persons 0 and 2: 0 from the one
    // married to a child and 1 from the one married to a student, again 1 family.
    const std::vector<Case> cases = {
        {"no citizens", {}, {}},
        {"a student below the adult age", {{.age = 1, .school = true}}, {1, 0, 1, 0, 0, 0, 0, 8, 4}},
        {"an adult student is neither adult nor educated",
         {{.age = 5, .school = true, .education = 9}},
         {1, 0, 1, 0, 0, 0, 0, 8, 4}},
        {"the adult age itself is adult, a child is below it",
         {{.age = 2, .education = 3, .clothing = 1}, {.age = 1.99f}},
         {2, 1, 0, 1, 1, 1, 1, 16, 8}},
        {"a couple counts once", {{.spouse = 1, .sex = 0}, {.spouse = 0, .sex = 1}}, {2, 2, 0, 0, 1, 0, 0, 16, 8}},
        {"a married adult whose spouse is a child or student adds its own sex byte",
         {{.spouse = 1, .sex = 0}, {.age = 1, .spouse = 0, .sex = 1}, {.spouse = 3, .sex = 1}, {.school = true}},
         {4, 2, 1, 1, 1, 0, 0, 32, 16}},
    };
    for (const Case& c : cases) {
        // A fresh town for each case keeps the spouse indices valid, as they count from the first
        // person of that case.
        sim::SimState sim = town_state();
        for (const Person& p : c.people) add_citizen(*sim.town, p);
        const PopulationCounts got = count_population(*sim.town);
        EXPECT_EQ(got.citizens, c.want.citizens) << c.what;
        EXPECT_EQ(got.adults, c.want.adults) << c.what;
        EXPECT_EQ(got.students, c.want.students) << c.what;
        EXPECT_EQ(got.children, c.want.children) << c.what;
        EXPECT_EQ(got.families, c.want.families) << c.what;
        EXPECT_EQ(got.educated, c.want.educated) << c.what;
        EXPECT_EQ(got.clothed, c.want.clothed) << c.what;
        EXPECT_EQ(got.health, c.want.health) << c.what;
    }
}

TEST(TownHallPopulation, MonthOfTheTimeWithinTheYear) {
    // A year is 3600 seconds and a month 300, so 3599.99 is still month 11 and 3600 starts again
    // at 0. Negative times do not wrap backwards to month 11: they give 0, as do NaN and infinity,
    // which have no usable remainder.
    const std::vector<std::pair<float, std::int32_t>> cases = {
        {0.0f, 0}, {299.9f, 0}, {300.0f, 1}, {3599.99f, 11}, {3600.0f, 0}, {7200.0f, 0},
        {-1.0f, 0}, {-1e30f, 0}, {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& [seconds, month] : cases) EXPECT_EQ(town_hall_month(seconds), month) << seconds;
}

// A dialog with the overview's controls; the month names its table.
struct Overview : Dialog {
    // The "@0" in the two percentage texts is the place of the number. The test refreshes the page
    // twice and expects a new number each time, so the pattern has to outlive the first fill. The
    // "?" shows whether the month text was replaced at all.
    ui::NodeId year = text("numberYear"), month = text("textMonth", "?"), homes = text("numberHomes"),
               citizens = text("numberCitizens"), adults = text("numberAdults"), children = text("numberChildren"),
               families = text("numberFamily"), clothed = text("percentClothed", "@0% clothed"),
               educated = text("percentEducated", "@0% educated");
    // The month text is looked up in the table named by the node itself, so this must be set
    // before the page is refreshed.
    Overview() { ui.nodes[month].string_table = kMonths; }
};

TEST(TownHallPopulation, TheOverviewShowsTheCountsPercentagesAndMonth) {
    Overview d;
    sim::SimState sim = town_state();
    TownHallPage page = build_town_hall_page(d.ui, *d.resources, sim.resources, d.root);
    sim.calendar.year = 4;
    // The calendar counts microseconds while town_hall_month takes seconds. This is the last
    // moment of the year that the month test also uses, 10 ms before the wrap.
    sim.calendar.time = 3'599'990'000;  // 3599.99 s
    town_hall_pages(page, d.ui, *d.resources, sim, TownHallData{});
    // The town has no citizens yet, so both percentages would divide by zero; they must come out
    // as 0.
    EXPECT_EQ(d.shown(d.citizens), "0");
    EXPECT_EQ(d.shown(d.clothed), "0% clothed");
    EXPECT_EQ(d.shown(d.educated), "0% educated");
    EXPECT_EQ(d.shown(d.month), "Month 11");
    EXPECT_EQ(d.shown(d.year), "4");

    // Three adults of whom one is clothed and two educated, and a child.
    for (const Person& p : {Person{.education = 3, .clothing = 1}, Person{.education = 5}, Person{}, Person{.age = 1}})
        add_citizen(*sim.town, p);
    // A default building record is enough to count as a home; the key 7 only has to be new.
    sim.town->building_records[7] = {};
    sim.calendar.time = 3'600'000'000;
    town_hall_pages(page, d.ui, *d.resources, sim, TownHallData{});
    EXPECT_EQ(d.shown(d.citizens), "4");
    EXPECT_EQ(d.shown(d.adults), "3");
    EXPECT_EQ(d.shown(d.children), "1");
    EXPECT_EQ(d.shown(d.families), "3");
    EXPECT_EQ(d.shown(d.homes), "1");
    // The two percentages have different bases. Clothed is taken of all citizens, 1 of 4, while
    // educated is taken of the adults, 2 of 3, which is 66.7 and rounds to 67.
    EXPECT_EQ(d.shown(d.clothed), "25% clothed");
    EXPECT_EQ(d.shown(d.educated), "67% educated");
    EXPECT_EQ(d.shown(d.month), "Month 0");
}

// --- Construction on the test kit's page --------------------------------------

// The page of the demo with three professions (the second without a
// readable resource) and two goods.
std::shared_ptr<formats::ResourceIndex> hall_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::entity_page_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::town_hall_resources()) b.add(key, std::move(bytes));
    b.string_table("Dialog\\StringTable.rsc:jobs", {{"idle", "Laborer"}, {"cutter", "Woodcutter"}});
    for (const auto& [name, key] : {std::pair{"laborer", "idle"}, std::pair{"woodcutter", "cutter"}}) {
        formats::Profession p;
        p.name = key;
        p.string_table = "Dialog\\StringTable.rsc:jobs";
        b.add(std::string("Game/Profession/Profession.rsc:") + name, datagen::make_description(p));
    }
    // The middle entry names a resource that is never added. The list uses backslashes and the
    // resources were added with slashes, so finding the other two also depends on the index
    // treating both spellings alike.
    b.add("Game/Profession/Profession.rsc:professionList",
          datagen::make_external_list({"Game\\Profession\\Profession.rsc:laborer", "Game\\Profession\\Profession.rsc:gone",
                                       "Game\\Profession\\Profession.rsc:woodcutter"}));
    for (const char* good : {"Template/Logs.rsc:rawmaterial", "Template/Bread.rsc:rawmaterial"})
        b.add(good, datagen::make_raw_material(0x20));
    return b.index();
}

TEST(TownHallPage, BuiltFromTheTestKitsDialog) {
    const auto resources = hall_package();
    ui::UiContext ui = ui::new_ui_context(resources);
    const ui::NodeId node = *ui::instantiate_element(ui, datagen::kTownHallPageElement);
    const TownHallPage page = build_town_hall_page(ui, *resources, sim::SimResources{}, node);
    ASSERT_EQ(page.profession_rows.size(), 3u);
    // One goto cursor per row, each starting at the first work place.
    EXPECT_EQ(page.goto_cursors, (std::vector<std::uint64_t>{0, 0, 0}));
    // Collects the labels in the order in which the node store visits them, which the checks below
    // take to be the row order.
    const std::vector<ui::NodeId> labels = [&] {
        std::vector<ui::NodeId> out;
        ui.nodes.for_each([&](ui::NodeId id, const ui::UiNode& n) {
            if (n.name == "labelProfession") out.push_back(id);
        });
        return out;
    }();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(static_text(ui, labels[0]), "Laborer");
    // The unreadable profession keeps its row, so a row index stays equal to the index of the
    // profession in the list.
    EXPECT_EQ(static_text(ui, labels[1]), "");  // as the dialog made it
    EXPECT_EQ(static_text(ui, labels[2]), "Woodcutter");
    // The idle workers' row: no goto button, its counts hidden.
    EXPECT_EQ(page.profession_rows[0].go_to, std::nullopt);
    ASSERT_TRUE(page.profession_rows[0].jobs && page.profession_rows[2].go_to);
    EXPECT_TRUE(ui.nodes[*page.profession_rows[0].jobs].flags & ui::kHidden);
    EXPECT_FALSE(ui.nodes[*page.profession_rows[2].jobs].flags & ui::kHidden);
    EXPECT_EQ(page.stock_rows.size(), datagen::kTownHallStockRows);
    EXPECT_EQ(page.inventory_rows.size(), 2u);
    EXPECT_EQ(page.crop_slots.size(), datagen::kTownHallCropSlots);
    EXPECT_EQ(combo_choice(ui, page.time_combo), std::optional<std::size_t>(0));
    // The combo holds only the id of its drop-down list; the items are in that separate list node.
    const auto* list = ui::node_as<ui::ListNode>(ui.nodes[ui::control_as<ui::ComboControl>(ui.nodes[*page.graph_combo])->list]);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items.size(), 13u);
    EXPECT_EQ(list->items[2], "Food");
    ASSERT_TRUE(page.used_header && page.clothed && page.month && page.graph && page.legend[3] && page.scale[4]);
    // The header keeps its pattern with the "@0" still in it, ready to be filled on a refresh.
    EXPECT_EQ(page.used_header->pattern, "Used @0y");
}

// --- Professions -------------------------------------------------------------

struct Professions : Dialog {
    std::vector<ui::NodeId> spinners, jobs, locations, buttons;
    TownHallPage page;
    explicit Professions(std::size_t rows) {
        for (std::size_t i = 0; i < rows; ++i) {
            const ui::NodeId row = add(root, "row", ui::GroupNode{});
            spinners.push_back(spinner(row));
            jobs.push_back(add(row, "numberJobs", ui::TextNode{}));
            locations.push_back(add(row, "numberLocations", ui::TextNode{}));
            buttons.push_back(add(row, "buttonGoto", ui::ButtonNode{}));
            page.profession_rows.push_back({spinners[i], jobs[i], locations[i], buttons[i]});
        }
        page.goto_cursors.assign(rows, 0);
    }
};

// Idle laborers 2, woodcutters 1; profession 1 has five work places, 2 none.
sim::SimState working_town() {
    sim::SimState sim = town_state();
    game::Town& t = *sim.town;
    t.profession_settings.professions.resize(3);
    // The numbers are professions, not people: two citizens in profession 0, the idle laborers,
    // and one in profession 1.
    for (const std::uint64_t p : {0, 0, 1}) add_citizen(t, Person{.profession = p});
    for (game::EntityId e = 10; e < 15; ++e) {
        t.professions.profession_workplaces[1].push_back(e);
        t.professions.workplaces[e] = game::Workplace{};
        t.professions.workplaces[e].enabled = true;
        // Five enabled places with a limit of 2 each give the 10 jobs that row 1 shows.
        t.professions.workplaces[e].default_limit = 2;
    }
    // An entry with an empty list differs from no entry at all, which is the situation of a row 3.
    // Both must leave the goto button disabled.
    t.professions.profession_workplaces[2] = {};
    return sim;
}

TEST(TownHallProfessions, RowsShowWorkersJobsAndPlacesWithTheSpinnersRanges) {
    Professions d(4);  // one row more than the town has professions
    const sim::SimState sim = working_town();
    // Focus lies on the edit node inside the spinner, not on the spinner node. The value 3 differs
    // from the real count of 1, so a refresh that overwrote the typing would be noticed.
    d.ui.focused = *d.spin(d.spinners[1]).edit;  // the player types into row 1
    d.spin(d.spinners[1]).value = 3;
    refresh_professions(d.page, d.ui, *sim.town);
    // The laborers' range starts and ends at their own count, 2, so the spinner cannot be moved.
    // They are what is left over once the other professions are staffed.
    EXPECT_EQ(d.spin(d.spinners[0]).value, 2);
    EXPECT_EQ(d.edit_of(d.spinners[0]).range_end, 2.0f);
    EXPECT_EQ(d.edit_of(d.spinners[0]).range_start, 2.0f);
    // Typed into: the value stays, the range is set (0 .. 1 + 2).
    EXPECT_EQ(d.spin(d.spinners[1]).value, 3);
    EXPECT_EQ(d.edit_of(d.spinners[1]).range_end, 3.0f);
    // Nobody works here yet, so the range runs from 0 to the 2 idle laborers.
    EXPECT_EQ(d.spin(d.spinners[2]).value, 0);
    EXPECT_EQ(d.edit_of(d.spinners[2]).range_end, 2.0f);
    EXPECT_EQ(d.edit_of(d.spinners[3]).range_end, 2.0f);  // beyond the list: 0 .. idle
    EXPECT_EQ(d.shown(d.jobs[1]), "10");
    EXPECT_EQ(d.shown(d.locations[1]), "5");
    EXPECT_EQ(d.shown(d.locations[3]), "0");
    EXPECT_TRUE(d.ui.nodes[d.buttons[1]].enabled);
    EXPECT_FALSE(d.ui.nodes[d.buttons[2]].enabled);  // an empty list
    EXPECT_FALSE(d.ui.nodes[d.buttons[3]].enabled);  // no entry
}

TEST(TownHallProfessions, GotoCyclesThroughTheWorkPlacesWithACursorPerRow) {
    Professions d(3);
    const sim::SimState sim = working_town();
    std::vector<std::uint64_t> opened;
    // Six presses on five places: the sixth comes round to entity 10 again. A press that opened
    // nothing would show up as 99, which is no work place here.
    for (int i = 0; i < 6; ++i) opened.push_back(town_hall_goto(d.page, d.ui, *sim.town, d.buttons[1]).value_or(99));
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{10, 11, 12, 13, 14, 10}));
    // With nothing to visit there is no target, and the cursor must not move.
    EXPECT_EQ(town_hall_goto(d.page, d.ui, *sim.town, d.buttons[2]), std::nullopt);
    EXPECT_EQ(d.page.goto_cursors[2], 0u);
}

TEST(TownHallProfessions, ASpinnerChangeSetsTheCountHeldToIdlePlusCurrent) {
    Professions d(3);
    const sim::SimState sim = working_town();
    // Sets the value first and then reports the change, as the command is read from the spinner.
    // The town is const and no command is applied, so each call is judged against the same 2 idle,
    // 1 and 0 workers.
    const auto command = [&](std::size_t row, std::int32_t value) {
        d.spin(d.spinners[row]).value = value;
        return town_hall_spinner_command(d.page, d.ui, *sim.town, d.spinners[row]);
    };
    EXPECT_EQ(command(1, 2), game::Command(game::command::SetCount{1, 2}));
    // The limit is the idle laborers plus those already in the profession, 2 + 1 = 3, so 50 is cut
    // to 3. At the other end -4 is raised to 0.
    EXPECT_EQ(command(1, 50), game::Command(game::command::SetCount{1, 3}));
    EXPECT_EQ(command(2, -4), game::Command(game::command::SetCount{2, 0}));
    EXPECT_EQ(command(0, 1), std::nullopt);  // the laborers' row never
    // The player types into the edit node, so that node must be recognised as part of the
    // profession spinner that owns it.
    EXPECT_TRUE(in_profession_spinner(d.page, d.ui, *d.spin(d.spinners[0]).edit));
    // A node that is not a spinner of the page gives no command.
    EXPECT_EQ(town_hall_spinner_command(d.page, d.ui, *sim.town, d.jobs[1]), std::nullopt);
}

// --- Crops ---------------------------------------------------------------------

TEST(TownHallCrops, FilledOnceInOrderWithSurplusSlotsHidden) {
    Dialog d;
    const ui::NodeId table = d.add(d.root, "agriTable", ui::GroupNode{});
    std::vector<ui::NodeId> slots;
    for (int i = 0; i < 3; ++i) slots.push_back(d.add(table, "crop", ui::LabelNode{}));
    sim::SimState sim = town_state();
    for (const char* name : {"Template\\Wheat.rsc", "Template\\Missing.rsc", "Template\\Corn.rsc"}) {
        game::EntityTemplate t;
        t.key = std::string(name) + ":resource";
        // known holds indices into templates, so the size is taken before the template is pushed:
        // at that moment it is the index the new template will get.
        sim.town->known.push_back(sim.town->templates.size());
        sim.town->templates.push_back(t);
    }
    TownHallPage page = build_town_hall_page(d.ui, *d.resources, sim.resources, d.root);
    town_hall_pages(page, d.ui, *d.resources, sim, TownHallData{});
    EXPECT_EQ(d.ui.nodes[slots[0]].tooltip_text, "Wheat");
    EXPECT_EQ(d.ui.nodes[slots[1]].tooltip_text, "Corn");  // the unreadable one is left out
    EXPECT_TRUE(d.hidden(slots[2]));
    // A crop learnt later does not show while the window stays open.
    sim.town->known.push_back(0);
    town_hall_pages(page, d.ui, *d.resources, sim, TownHallData{});
    EXPECT_TRUE(d.hidden(slots[2]));
}

// --- Stock and inventory -------------------------------------------------------

TEST(TownHallStock, PeriodsOfTheYearAndThePastYears) {
    struct Case {
        std::int32_t year;
        float seconds;
        std::int32_t past;
        StockPeriods want;
    };
    // History steps are 75 seconds, 48 to a year, and year 1 starts at step 0. So 750 seconds is
    // step 10, and year 3 starts at (3 - 1) * 48 = 96. The past ends one step before this year and
    // begins up to 48 steps per year earlier, but not below 0; an end of -1 means an empty range.
    // The last case needs 64-bit steps: 1,999,999,999 * 48 is far beyond 32 bits.
    const std::vector<Case> cases = {
        {1, 750.0f, 5, {0, 10, 0, -1}},     // the first year: nothing before it
        {3, 0.0f, 5, {96, 96, 0, 95}},      // both earlier years
        {3, 3600.0f, 1, {96, 96, 48, 95}},  // a whole year is step 0
        {3, std::nanf(""), 1, {96, 96, 48, 95}},
        {2'000'000'000, 0.0f, 100, {95'999'999'952, 95'999'999'952, 95'999'995'152, 95'999'999'951}},
    };
    for (const Case& c : cases) {
        const StockPeriods p = stock_periods(c.year, c.seconds, c.past);
        EXPECT_EQ(p.this_year, c.want.this_year) << c.year;
        EXPECT_EQ(p.now, c.want.now) << c.year;
        EXPECT_EQ(p.past, c.want.past) << c.year;
        EXPECT_EQ(p.past_end, c.want.past_end) << c.year;
    }
}

TEST(TownHallStock, SumsStopAtTheHistoryAndWrap) {
    game::TownHistory h;
    h.series[9] = {1, 2, 3, 4};
    h.series[10] = {std::numeric_limits<std::int32_t>::max(), 1};
    // Both ends are inclusive and the end is cut to the samples there are: 2 + 3 + 4 = 9.
    EXPECT_EQ(history_sum(h, 9, 1, 100), 9);
    EXPECT_EQ(history_sum(h, 9, 3, 2), 0);
    // This is the range stock_periods gives for the first year, 0 to -1, and it must sum to
    // nothing.
    EXPECT_EQ(history_sum(h, 9, 0, -1), 0);
    // The sum wraps round like a 32-bit counter: the largest value plus 1 becomes the smallest.
    EXPECT_EQ(history_sum(h, 10, 0, 1), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(history_sum(h, 80, 0, 1), 0);
    // A first step far past the samples gives 0, and it must not be narrowed to 32 bits, where it
    // could land on another step.
    EXPECT_EQ(history_sum(h, 9, 95'999'999'952, 95'999'999'999), 0);
}

TEST(TownHallStock, TheTableAddsTheCurrentCountersToThisYear) {
    Dialog d;
    const ui::NodeId limits = d.add(d.root, "limits", ui::GroupNode{});
    std::vector<ui::NodeId> cells;
    // The cells are taken in groups of five, one group per stock row, so eight make one full row
    // and one with only three. In the second row the last cell, the use in earlier years, is
    // therefore absent.
    for (int i = 0; i < 8; ++i) cells.push_back(d.add(limits, "cell", ui::TextNode{}));
    const ui::NodeId header = d.text("limitPrevUsedHeader", "Used in @0 years");
    sim::SimState sim = town_state();
    sim.calendar.year = 2;
    // Year 2 starts at step 48, and 150 seconds are 2 steps of 75, so the current step is 50.
    sim.calendar.time = 150'000'000;  // step 2 of the year
    sim.town->production_counters.category_usage[0] = 100;
    game::StockTable stock;
    stock.count[0] = 42;
    game::TownHistory history;
    history.series[9] = std::vector<std::int32_t>(60, 1);  // used of category 0
    TownHallPage page = build_town_hall_page(d.ui, *d.resources, sim.resources, d.root);
    ASSERT_EQ(page.stock_rows.size(), 2u);
    EXPECT_EQ(page.stock_rows[1].used_before, std::nullopt);  // a short last group
    town_hall_pages(page, d.ui, *d.resources, sim, TownHallData{&stock, &history});
    EXPECT_EQ(d.shown(cells[1]), "42");
    // Three samples of 1 plus the 100 not yet written to the history. Samples 51 to 59 exist too
    // but lie after the current step and must not count.
    EXPECT_EQ(d.shown(cells[2]), "103");  // steps 48 .. 50 and the counter
    EXPECT_EQ(d.shown(cells[3]), "0");
    EXPECT_EQ(d.shown(cells[4]), "48");  // the previous year
    EXPECT_EQ(d.shown(header), "Used in 1 years");
}

// Each pair is a material index and an amount.
game::Inventory holding(std::vector<std::pair<std::uint64_t, std::int32_t>> items) {
    game::Inventory inv;
    for (const auto& [m, n] : items) inv.items.push_back({m, n, 0});
    return inv;
}

TEST(TownHallInventory, EachKindOfPlaceCountsItsHoldings) {
    sim::SimState sim = town_state();
    game::Town& t = *sim.town;
    // Two materials make a result of two amounts. The 9 units of material 7 in the first inventory
    // have no place in it and are dropped.
    t.raw_materials.resize(2);
    t.inventories = {holding({{0, 5}, {7, 9}}), holding({{1, 3}}), holding({{0, 1}}), holding({{1, 4}})};
    // Storages: one without a site, one working, one whose site is not.
    t.storages = {{0, 1, 0, 0}, {0, 2, 1, 0}, {0, 3, 2, 0}, {0, 4, 99, 0}};
    // State 2 is the working site and state 1 the one that is not, so storage 3 adds nothing.
    // Storage 1 has no site entry and still counts, and storage 4 points to inventory 99, which
    // does not exist, and is skipped. That leaves 5 of material 0 and 3 of material 1.
    t.sites[2].machine.state = 2;
    t.sites[3].machine.state = 1;
    t.trading_posts = {5, 6};
    // Only post 5 gets a site, with inventory 3; post 6 has none and adds nothing.
    t.sites[5].inventory = 3;
    t.building_records[8].inventory = 2;
    EXPECT_EQ(inventory_amounts(t, 0), (std::vector<std::int32_t>{5, 3}));
    EXPECT_EQ(inventory_amounts(t, 1), (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(inventory_amounts(t, 2), (std::vector<std::int32_t>{1, 0}));
    // A kind with no place of its own gives the same amounts as kind 2, the buildings.
    EXPECT_EQ(inventory_amounts(t, 9), (std::vector<std::int32_t>{1, 0}));
}

TEST(TownHallInventory, SortsByNameOrByAmountThenName) {
    // The items are passed by value, so each call sorts its own copy and the second order does not
    // start from the first one's result.
    const auto names = [](std::vector<InventoryItem> items, InventoryOrder order) {
        town_hall_sort_rows(items, order);
        std::string out;
        for (const InventoryItem& i : items) out += i.name + ",";
        return out;
    };
    // The names probe the byte order: a capital sorts before small letters, so Zinc comes before
    // apple, and a prefix before the longer word, so st before stone. An \x escape takes in every
    // hex digit that follows it; it ends here because t is not one.
    const std::vector<InventoryItem> items = {
        {"wood", {}, "", 3, {}}, {"stone", {}, "", 3, {}}, {"st", {}, "", 1, {}}, {"\xE9t\xE9", {}, "", 9, {}},
        {"bread", {}, "", 3, {}}, {"apple", {}, "", 0, {}}, {"Zinc", {}, "", 0, {}}, {"oil", {}, "", 3, {}},
        {"fish", {}, "", 2, {}}, {"nuts", {}, "", 1, {}}};
    // Bytes are signed: a byte above 127 sorts before every letter.
    EXPECT_EQ(names(items, InventoryOrder::ByName), "\xE9t\xE9,Zinc,apple,bread,fish,nuts,oil,st,stone,wood,");
    // Largest amount first, and equal amounts by name: the four items with 3 come out as bread,
    // oil, stone, wood.
    EXPECT_EQ(names(items, InventoryOrder::ByAmount), "\xE9t\xE9,bread,oil,stone,wood,fish,nuts,st,Zinc,apple,");
}

// --- Graph -----------------------------------------------------------------------

TEST(TownHallGraph, PointsPadAndSampleEveryStep) {
    // Each sample equals its own index, so a point's value tells which sample was taken.
    std::vector<std::int32_t> samples(300);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int32_t>(i);
    const std::vector<std::int32_t> full = graph_points(samples, graph_range(2));
    ASSERT_EQ(full.size(), 121u);
    // This range takes 121 points, two steps apart. The last is at 298, the last even index of 300
    // samples, and the first at 298 - 120 * 2 = 58.
    EXPECT_EQ(full.front(), 58);
    EXPECT_EQ(full.back(), 298);
    samples.resize(200);
    const std::vector<std::int32_t> short_one = graph_points(samples, graph_range(2));
    ASSERT_EQ(short_one.size(), 121u);
    // With 200 samples the last point is at 198 and the first would be at 198 - 240 = -42. The 21
    // points before index 0 are padded with 0, and point 21 is the real sample 0.
    EXPECT_EQ(std::count(short_one.begin(), short_one.begin() + 21, 0), 21);
    EXPECT_EQ(short_one[21], 0);
    EXPECT_EQ(short_one[22], 2);
    EXPECT_EQ(short_one.back(), 198);
    // An unknown range choice and an empty history still give a full row of points.
    EXPECT_EQ(graph_points({}, graph_range(99)).size(), 151u);
}

TEST(TownHallGraph, ScaleRoundsUpToItsGridUnit) {
    // The scale is at least 5, also for zero and negative tops. An exact multiple stays, while 101
    // goes up to the next hundred and 1001 to the next thousand. The largest 32-bit value has no
    // room to be rounded up, so it is kept.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {0, 5}, {-7, 5}, {5, 5}, {9, 9}, {10, 10}, {101, 200}, {1000, 1000}, {1001, 2000},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}};
    for (const auto& [top, scale] : cases) EXPECT_EQ(graph_scale(top), scale) << top;
    EXPECT_EQ(graph_type_series(1), (std::vector<std::size_t>{4, 6, 5, 7}));
    EXPECT_EQ(graph_type_series(2), (std::vector<std::size_t>{23}));
    EXPECT_EQ(graph_type_series(500), (std::vector<std::size_t>{68}));
}

// The page finds the five scale numbers and the four legend labels by their numbered names,
// number0 being the top of the scale.
struct GraphDialog : Dialog {
    ui::NodeId graph = add(root, "graphData", ui::ControlNode{ui::GraphControl{}});
    std::vector<ui::NodeId> numbers, labels;
    GraphDialog() {
        for (int j = 0; j < 5; ++j) numbers.push_back(text("number" + std::to_string(j)));
        for (int j = 0; j < 4; ++j) labels.push_back(add(root, "label" + std::to_string(j), ui::LabelNode{}));
    }
    std::string scale() const {
        std::string out;
        for (const ui::NodeId n : numbers) out += shown(n) + " ";
        return out;
    }
    const ui::GraphControl& control() const { return *ui::control_as<ui::GraphControl>(ui.nodes[graph]); }
};

TEST(TownHallGraph, DrawsTheCurvesScaleAndLegendOnlyWhenSomethingChanged) {
    GraphDialog d;
    TownHallPage page = build_town_hall_page(d.ui, *d.resources, sim::SimResources{}, d.root);
    // The first fill draws even without samples and without being forced: the curves are all
    // padding and the scale is the minimum of 5.
    fill_town_graph(page, d.ui, {}, false);
    // The labels are quarters of the scale with the fraction cut off: 3.75, 2.5 and 1.25 show as
    // 3, 2 and 1.
    EXPECT_EQ(d.scale(), "5 3 2 1 0 ");
    ASSERT_EQ(d.control().series.size(), 4u);
    EXPECT_EQ(d.control().series[0].values, std::vector<std::int32_t>(49, 0));
    EXPECT_EQ(d.control().series[3].colour, 0xFFFF0000u);
    EXPECT_EQ(d.shown(d.labels[1]), "Adults");

    HistorySeries history(71);
    // Only series 2 gets a sample. Series 0, whose length tells whether the history has grown,
    // stays empty, so the unforced fill below does nothing.
    history[2] = {10};
    fill_town_graph(page, d.ui, history, false);
    EXPECT_EQ(d.scale(), "5 3 2 1 0 ") << "the same sample count: kept";
    // The forced fill draws although the count is the same, and the top of 10 now sets the scale.
    fill_town_graph(page, d.ui, history, true);
    EXPECT_EQ(d.scale(), "10 7 5 2 0 ");
    history[0] = {1};
    // The new top of 1001 rounds up to a scale of 2000, so the redraw can be told from the old
    // scale of 10.
    history[2] = {1001};
    fill_town_graph(page, d.ui, history, false);  // a new sample in series 0
    EXPECT_EQ(d.scale(), "2000 1500 1000 500 0 ");
}

}  // namespace
}  // namespace hm::app::town_hall_tests
