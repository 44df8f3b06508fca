// A new town from data: the state with its defaults, the start cell, the
// first citizens and stock, the known kinds, the agents, the town's
// construction from its parts and the citizen template, and the map.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/sim/model/town_citizens.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/template_builders.hpp"

namespace hm::sim {
namespace {

using testkit::ResourceSet;

// The constant's bits are the float 2^-32, so a 32-bit draw is scaled to the range 0 to 1:
// 0x80000000 becomes 0.5. The largest draws round up to 2^32 when converted, so 1.0 itself can
// occur.
float ref_float(std::mt19937& r) { return static_cast<float>(r()) * std::bit_cast<float>(0x2F800000u); }

// --- the state ---------------------------------------------------------------------

TEST(NewSimState, Defaults) {
    const SimState s = new_sim_state(290);
    // One expression for five parts: a new state has no town, terrain, environment, tornado
    // template or town names until something sets them.
    EXPECT_FALSE(s.town || s.terrain || s.environment || s.tornado_template || s.town_names);
    EXPECT_EQ(s.calendar.year, 1);
    EXPECT_EQ(s.calendar.time, 0);
    // This is more than a signed 32-bit integer can hold (2147483647), so the calendar's
    // arithmetic needs a wider type.
    EXPECT_EQ(s.calendar.year_length, 3'600'000'000);
    EXPECT_EQ(s.stock.limit[5], 5000u);
    EXPECT_EQ(s.stock.limit[4], 50u);
    // Categories 11 to 20, the upper end of the 21, share one limit.
    for (std::size_t c = 11; c < 21; ++c) EXPECT_EQ(s.stock.limit[c], 1000u) << c;
    EXPECT_EQ(s.stock.count, (std::array<std::int32_t, 21>{}));
    // Of the six kinds of event, only the first starts without notification.
    EXPECT_EQ(s.event_log.notify, (std::array<bool, 6>{false, true, true, true, true, true}));
    EXPECT_EQ(s.history.series.size(), 71u);
    EXPECT_EQ(s.history.timer, 0);
    // Standard seeding: the first draw regenerates the table.
    SimState a = new_sim_state(290);
    std::mt19937 ref(290);
    // The generator's table has 624 words, so 700 draws pass through a second regeneration as well
    // as the first.
    for (int i = 0; i < 700; ++i) ASSERT_EQ(core::rand_next_u32(a.rng), ref()) << i;
}

// --- the start cell -----------------------------------------------------------------

// The town starts where the flat-spot search says: a start condition of
// negative radius asks for no flat ground and starts at the map's centre,
// on a map that has none.
TEST(AssembleNewTown, ANegativeStartRadiusStartsAtTheCentre) {
    ResourceSet set;
    // Supplies the templates that a start condition refers to, for a map of 16 by 16 cells; the
    // condition under test is added on top.
    testkit::put_new_game(set, 16);
    formats::MapGenerator start;
    start.citizen_template = testkit::kNewGameCitizen;
    start.start_radius = -1;
    set.put("Game/StartCondition/Anywhere.rsc", testkit::make_map_generator(start));
    const formats::ResourceIndex index = set.mount();
    // The height field has two steps per cell and one more at the edge, 2 * 16 + 1 = 33 to a side.
    // One raised level over the whole map gives cells of a kind that the flat-spot search does not
    // accept.
    terrain::HeightField high{std::vector<std::int16_t>(33 * 33, 4 * 256), 33};
    core::Mt19937 rng = core::rand_seed(5);
    core::Scheduler scheduler;
    const auto town = assemble_new_town(index, "Game\\StartCondition\\Anywhere.rsc:resource", 16, high, rng,
                                        scheduler, testkit::fake_new_town_rules());
    ASSERT_TRUE(town);
    // Checks the premise first: the centre cell, 8 + 8 * 16 = 136, really is not flat ground, so
    // the start there is owed to the negative radius.
    EXPECT_EQ(town->town_map.cell_types[8 + 8 * 16], 6);
    EXPECT_EQ(town->start_cell, (std::pair<std::int32_t, std::int32_t>{8, 8}));
}

// --- citizens and stock -------------------------------------------------------------

// A citizen template and name lists of one name each, so that every name
// takes four draws: the start, the length, one letter, the end.
ResourceSet one_name_citizens(std::optional<std::string> female = "Edith") {
    // Without a name for the female list, that database is left out altogether, which is how the
    // test of missing names gets its data.
    ResourceSet set;
    formats::CitizenDescription citizen;
    // The alternatives of a parameter are picked by position, 0 for a float and 1 for an integer.
    // Keys 80, 84, 56, 60, 68 and 280 end up in that order as the six household parameters 20, 80,
    // 60, 10, 14 and 3.
    for (const auto& [key, v] : {std::pair{80u, 20.0f}, {84u, 80.0f}, {56u, 60.0f}, {60u, 10.0f}, {68u, 14.0f}})
        citizen.parameters[key] = formats::CitizenParameter{std::in_place_index<0>, v};
    citizen.parameters[280] = formats::CitizenParameter{std::in_place_index<1>, 3};
    testkit::put_template(set, "Template/Citizen.rsc", 1, {{"citizen", testkit::make_description(citizen)}});
    set.put_entry("Game/Names/Male_resource.crs",
                  testkit::make_name_database(testkit::name_database_from_names({"Edwin"})));
    if (female)
        set.put_entry("Game/Names/Female_resource.crs",
                      testkit::make_name_database(testkit::name_database_from_names({*female})));
    return set;
}

TEST(TownCitizens, HouseholdsAndTheFirstAges) {
    const ResourceSet set = one_name_citizens();
    const formats::ResourceIndex index = set.mount();
    formats::MapGenerator start;
    start.citizen_template = "Template\\Citizen.rsc";
    start.citizen_spread = 2.0f;
    // Three households, each with a flag for its adults and the largest number of children it may
    // get.
    start.start_households = {{true, 0}, {false, 1}, {true, 2}};
    core::Mt19937 rng = core::rand_seed(77);
    const TownCitizens made = create_town_citizens(index, start, {1, 2, 0}, rng);
    // The values come from the citizen template and not from the defaults, which the next test
    // shows for the case without names.
    EXPECT_EQ(made.household, (game::HouseholdParameters{20, 80, 60, 10, 14, 3}));
    std::size_t adults = 0;
    // 14 is the adult age from key 68. Two adults in each of three households make six, so any
    // children created must be younger than that.
    for (const auto& c : made.citizens) adults += c.age >= 14.0f ? 1 : 0;
    EXPECT_EQ(adults, 6u);
    // Six adults and at most 0 + 1 + 2 = 3 children. The exact number depends on the draws, so
    // only the upper limit is checked.
    EXPECT_LE(made.citizens.size(), 9u);
    // The first man's age is the first draw, the woman's the eleventh: after
    // his placement (two), name (four) and looks and lifespan (three).
    std::mt19937 ref(77);
    // Adults start between 20 and half of 80, so a draw of 0.5 gives 0.5 * 20 + 20 = 30. The
    // comparison below is exact, which works only while this line keeps the same order of float
    // operations as the code under test.
    const float man = ref_float(ref) * (80.0f * 0.5f - 20.0f) + 20.0f;
    // Skips the 2 + 4 + 3 draws spent on the man after his age. The count rests on name lists of
    // one name each; other lists could change how many draws a name takes.
    for (int i = 0; i < 9; ++i) (void)ref();
    const float woman = ref_float(ref) * (80.0f * 0.5f - 20.0f) + 20.0f;
    EXPECT_EQ(made.citizens[0].age, man);
    EXPECT_EQ(made.citizens[1].age, woman);
    EXPECT_EQ(made.citizens[0].sex, 1u);
    // Spouses are linked by index in the list: the man is 0 and his wife 1.
    EXPECT_EQ(made.citizens[0].spouse, 1u);
    // A household's flag is kept by its adults only.
    EXPECT_TRUE(made.citizens[0].educated);
    EXPECT_EQ(made.citizens[0].education, 3);
}

// Names are needed for both sexes, so one missing list leaves the town without citizens instead of
// giving it men only.
TEST(TownCitizens, WithoutAFemaleNameListNobody) {
    const formats::ResourceIndex index = one_name_citizens(std::nullopt).mount();
    formats::MapGenerator start;
    start.citizen_template = "Template\\Citizen.rsc";
    start.start_households = {{true, 2}};
    core::Mt19937 rng = core::rand_seed(1);
    // A copy to compare with afterwards: the refusal has to come before the first draw, or later
    // results from the same seed would shift.
    const core::Mt19937 before = rng;
    testkit::LogCapture log("hollenmark_sim::town::citizens");
    const TownCitizens made = create_town_citizens(index, start, {}, rng);
    EXPECT_TRUE(made.citizens.empty());
    // These are not the template's values, although the template is present and holds 20 for key
    // 80: without the name lists its household parameters are not taken over either.
    EXPECT_EQ(made.household, (game::HouseholdParameters{2.2f, 8.0f, 15.0f, 3.0f, 2.0f, 0}));
    EXPECT_NE(log.text().find("warning households: citizen description or name databases missing"), std::string::npos);
    EXPECT_EQ(rng, before);
}

// The starting stock is handed out by distribute_goods.
TEST(DistributeStock, RoundsOverTheInventories) {
    // Each material has a name, a category bit and the weight of one unit. Meat and fish share
    // 0x20, so a request for that category can be met by either.
    const std::vector<game::RawMaterial> materials{{"meat", 0x20, 4}, {"wood", 0x800, 1}, {"fish", 0x20, 4}};
    struct Case {
        const char* name;
        // Each inventory is written as its items, its capacity in weight and the mask of
        // categories it accepts.
        std::vector<game::Inventory> inventories;
        std::uint32_t mask;
        std::int32_t amount;
        // The expected items for each inventory, as material index, number of units and a third
        // value that stays 0 here.
        std::vector<std::vector<game::InventoryItem>> items;
    };
    // In the second case five units go round as meat, fish, meat, fish, meat over the inventories
    // 0, 1, 2, 0, 1, so the first gets meat and fish, the second fish and meat, and the third
    // meat. In the first case two units weigh 8 and a third would make 12, over the capacity of
    // 10, so the other three are not stored.
    const std::vector<Case> cases{
        {"capacity 10 takes two units of weight 4", {{{}, 10, 0x20}}, 0x20, 5, {{{0, 1, 0}, {2, 1, 0}}}},
        {"units alternate between the materials", {{{}, 100, 0x20}, {{}, 100, 0x20}, {{}, 100, 0x20}}, 0x20, 5,
         {{{0, 1, 0}, {2, 1, 0}}, {{2, 1, 0}, {0, 1, 0}}, {{0, 1, 0}}}},
        {"a refused unit goes on to the next", {{{}, 100, 0x800}, {{}, 100, 0x20}}, 0x20, 2, {{}, {{0, 1, 0}, {2, 1, 0}}}},
        {"nothing for an amount of 0", {{{}, 100, 0x20}}, 0x20, 0, {{}}},
        {"nothing without a matching material", {{{}, 100, 0xFFFF}}, 0x4000, 3, {{}}},
    };
    // A copy for each round, because distribute_goods fills the inventories in place and the table
    // is const.
    for (Case c : cases) {
        game::distribute_goods(c.inventories, materials, {0, 1, 2}, c.mask, c.amount);
        // The sizes must agree before the loop below indexes both lists, so a mismatch ends the
        // test here.
        ASSERT_EQ(c.inventories.size(), c.items.size()) << c.name;
        for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(c.inventories[i].items, c.items[i]) << c.name;
    }
}

TEST(StartingStock, StoragesMarketsAndRawMaterials) {
    ResourceSet set;
    formats::StorageDescription storage;
    // The same bit as the category of the meat template, so that a storage of this kind can take
    // it. The market, store and stall share this description and differ only in their other parts.
    storage.accepts = 0x20;
    storage.capacity = 10;
    testkit::put_template(set, "Template/Meat.rsc", 6, {{"rawmaterial", testkit::make_raw_material(0x20, 4)}});
    // A plain store: its storagelocation part carries the 3 that comes back as location.
    testkit::put_template(set, "Template/Store.rsc", 0,
                          {{"storagelocation", testkit::make_description(formats::StorageLocationDescription{3})},
                           {"storage", testkit::make_description(storage)}});
    // A market with a radius part. That part is what sets it apart from the stall, and it decides
    // whether starting goods are put in.
    testkit::put_template(set, "Template/Market.rsc", 0,
                          {{"marketlocation", testkit::make_external_list({})},
                           {"radius", testkit::make_description(formats::RadiusDescription{8, std::nullopt})},
                           {"storage", testkit::make_description(storage)}});
    // The same market parts without a radius, so it is stocked like a store.
    testkit::put_template(set, "Template/Stall.rsc", 0,
                          {{"marketlocation", testkit::make_external_list({})}, {"storage", testkit::make_description(storage)}});
    const formats::ResourceIndex index = set.mount();
    std::vector<game::EntityTemplate> templates;
    std::vector<game::PlacedEntity> placed;
    // The order of this list fixes the order of the results: storages and inventories 0, 1 and 2
    // are the market, the store and the stall.
    for (const char* path : {"Template/Market.rsc", "Template/Store.rsc", "Template/Stall.rsc"}) {
        game::PlacedEntity p;
        // The result is dereferenced without a test, since the three paths were all put into the
        // set above. The call also adds the template to the list, which is why templates starts
        // empty.
        p.template_index = *template_index(index, path, templates);
        p.w = 2;
        p.h = 2;
        placed.push_back(p);
    }
    formats::MapGenerator start;
    // One template in two spellings and one that does not exist: the list must come down to a
    // single raw material.
    start.string_list_3 = {"Template/Meat.rsc", "Template\\Meat.rsc:resource", "Template/Missing.rsc"};
    // The 9 stands at position 5, and the meat's category is 0x20, which is 1 << 5: the position
    // in the list selects the category of the goods.
    start.counts = {0, 0, 0, 0, 0, 9, 0, 0};
    testkit::LogCapture log("hollenmark_sim::town::citizens");
    const StartingStock stock = create_starting_stock(index, start, placed, templates);
    ASSERT_EQ(stock.raw_materials.size(), 1u);
    // One storage for each placed entity, and that includes the market that receives nothing.
    ASSERT_EQ(stock.storages.size(), 3u);
    EXPECT_EQ(stock.storages[0].market_radius, 8.0f);
    EXPECT_EQ(stock.storages[1].location, 3);
    // The market with a radius keeps its inventory empty; the store and the
    // stall without a radius take two units of weight 4 each.
    EXPECT_TRUE(stock.inventories[0].items.empty());
    // Material 0, two units. Two weigh 8 and a third would exceed 10, so store and stall together
    // hold four of the nine units and the rest is dropped.
    EXPECT_EQ(stock.inventories[1].items, (std::vector<game::InventoryItem>{{0, 2, 0}}));
    EXPECT_EQ(stock.inventories[2].items, (std::vector<game::InventoryItem>{{0, 2, 0}}));
    // The debug line counts weight and not units: two units of weight 4 are 8 used out of 10.
    EXPECT_NE(log.text().find("debug storage cap 10 accepts 0x20 used 8"), std::string::npos) << log.text();
}

// --- known kinds ---------------------------------------------------------------------

TEST(AssembleNewTown, KnownKindDrawsAgainstTheGenerator) {
    ResourceSet set;
    testkit::put_new_game(set, 32);
    formats::MapGenerator start;
    start.citizen_template = testkit::kNewGameCitizen;
    start.start_radius = 2;
    // With a single template to choose from, three picks can add no more than one known kind.
    start.random_templates_1 = {testkit::kNewGameTree};
    start.random_pick_count_1 = 3;
    // The missing template still counts as a choice, so the draw is taken over three entries and
    // may come to nothing.
    start.random_templates_2 = {testkit::kNewGameStone, testkit::kNewGameTree, "Template\\Missing.rsc"};
    start.random_pick_count_2 = 4;
    start.livestock_count = 5;  // over an empty list: no draws
    set.put("Game/StartCondition/Small.rsc", testkit::make_map_generator(start));
    const formats::ResourceIndex index = set.mount();
    // A map of 32 cells needs 2 * 32 + 1 = 65 heights to a side. Height 0 throughout leaves room
    // for the start area of radius 2.
    terrain::HeightField flat{std::vector<std::int16_t>(65 * 65, 0), 65};
    core::Mt19937 rng = core::rand_seed(5);
    core::Scheduler scheduler;
    const auto town =
        assemble_new_town(index, "Game\\StartCondition\\Small.rsc:resource", 32, flat, rng, scheduler,
                          testkit::fake_new_town_rules());
    ASSERT_TRUE(town);
    // A standard generator with the same seed replays the draws, so the expected kinds follow from
    // the rule and are not copied from a run.
    std::mt19937 ref(5);
    std::vector<std::string> expected;
    // A remainder by 1 is always 0, yet each pick still takes a draw, and leaving these out would
    // shift the four that follow.
    for (int i = 0; i < 3; ++i) (void)(ref() % 1);
    expected.push_back("Template\\Oak.rsc:resource");
    for (int i = 0; i < 4; ++i) {
        // The remainder indexes random_templates_2 in its order: 0 is the stone, 1 the oak and 2
        // the missing template.
        const std::uint32_t k = ref() % 3;
        const std::string key = k == 0 ? "Template\\Stone.rsc:resource" : (k == 1 ? "Template\\Oak.rsc:resource" : "");
        // A kind is listed once, at the place of its first pick. The oak is known already from the
        // first list, so drawing it again adds nothing.
        if (!key.empty() && std::find(expected.begin(), expected.end(), key) == expected.end()) expected.push_back(key);
    }
    std::vector<std::string> known;
    for (const std::uint64_t t : town->known) known.push_back(town->templates[t].key);
    EXPECT_EQ(known, expected);
    // Seven draws in all: the generator is where the reference is.
    EXPECT_EQ(core::rand_next_u32(rng), ref());
}

TEST(AssembleNewTown, RefusedStartConditions) {
    ResourceSet set;
    testkit::put_new_game(set, 16);
    formats::MapGenerator greedy;
    // One above the limit, so the refusal is tested right at its edge. The log text below expects
    // that limit to be 4096.
    greedy.random_pick_count_1 = kMaxKnownPicks + 1;
    set.put("Game/StartCondition/Greedy.rsc", testkit::make_map_generator(greedy));
    formats::MapGenerator wide;
    // A radius of 40 cannot fit on a map of 16 cells, however flat it is.
    wide.start_radius = 40;
    set.put("Game/StartCondition/Wide.rsc", testkit::make_map_generator(wide));
    // The resource exists but holds another kind of description, which has to be told apart from
    // one that is absent.
    set.put("Game/StartCondition/Bad.rsc", testkit::make_external_list({}));
    const formats::ResourceIndex index = set.mount();
    terrain::HeightField flat{std::vector<std::int16_t>(33 * 33, 0), 33};
    core::Mt19937 rng = core::rand_seed(5);
    core::Scheduler scheduler;
    // The captured text is never cleared here, so the checks after the first look for their own
    // phrase and do not compare the whole log.
    testkit::LogCapture log("hollenmark_sim::town");
    const auto& rules = testkit::fake_new_town_rules();
    EXPECT_EQ(assemble_new_town(index, "Game\\StartCondition\\Missing.rsc:resource", 16, flat, rng, scheduler, rules),
              std::nullopt);
    // A missing start condition is refused without a word, unlike the three that follow. This has
    // to be checked before them, while the log is still empty.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(assemble_new_town(index, "Game\\StartCondition\\Bad.rsc:resource", 16, flat, rng, scheduler, rules),
              std::nullopt);
    EXPECT_NE(log.text().find("warning Game\\StartCondition\\Bad.rsc:resource: format error"), std::string::npos);
    EXPECT_EQ(assemble_new_town(index, "Game\\StartCondition\\Greedy.rsc:resource", 16, flat, rng, scheduler, rules),
              std::nullopt);
    EXPECT_NE(log.text().find("more than 4096 draws"), std::string::npos) << log.text();
    EXPECT_EQ(assemble_new_town(index, "Game\\StartCondition\\Wide.rsc:resource", 16, flat, rng, scheduler, rules),
              std::nullopt);
    EXPECT_NE(log.text().find("no flat start area of radius 40"), std::string::npos) << log.text();
}

// --- the town's construction ------------------------------------------------------

TEST(NewAgents, RecordsAndPathMaps) {
    // A map of 8 by 8 cells of one kind; its 64 cells are what regions and cells are measured
    // against below.
    const game::TownMap map = game::new_town_map(8, std::vector<std::uint8_t>(64, 2));
    // The second value, 1.5, is the one that appears as the speed of a new character.
    const game::CharacterValues values{{0.3f, 1.5f, 0, 0, 0, 0, 0, 0, 0}, false};
    game::Thresholds parameters{};
    // Thresholds are stored as raw 32-bit words, so floats go in by their bits. Slot 8 becomes the
    // starting health and slot 9 the starting happiness.
    parameters[8] = std::bit_cast<std::uint32_t>(90.0f);
    parameters[9] = std::bit_cast<std::uint32_t>(70.0f);
    game::HouseholdParameters household;
    household.adult_age = 14.0f;
    // No citizens: empty lists, whole path maps.
    const game::Agents none = new_agents({}, map, values, parameters, {5, 6}, household);
    // The path maps depend on the map and not on the citizens, so they have their full size even
    // in a town where nobody lives.
    EXPECT_TRUE(none.citizen_records.empty() && none.order.empty() && none.character_records.empty());
    EXPECT_EQ(none.regions.size(), 64u);
    EXPECT_EQ(none.cells.size(), 64u);
    std::vector<game::CitizenBase> citizens(4);
    // 14 is exactly the adult age and 13 just below it: the first citizen gets the scale 1.0 and
    // the second 0.66, so the age limit itself counts as adult.
    citizens[0].age = 14.0f;
    citizens[1].age = 13.0f;
    citizens[2].guardian = 0;
    citizens[3].guardian = 0;
    // There are four citizens, so index 9 must be ignored and not used to look up a guardian.
    citizens[1].guardian = 9;  // past the count, as a damaged save could hold
    citizens[0].position = {1, 2, 3};
    const game::Agents a = new_agents(citizens, map, values, parameters, {5, 6}, household);
    EXPECT_EQ(a.order, (std::vector<game::CitizenIndex>{0, 1, 2, 3}));
    // Children are gathered from the guardian fields of the others and listed by rising index; the
    // citizen with guardian 9 turns up nowhere.
    EXPECT_EQ(a.citizen_records[0].children, (std::vector<game::CitizenIndex>{2, 3}));
    EXPECT_EQ(a.character_records[0].scale, 1.0f);
    EXPECT_EQ(a.character_records[1].scale, 0.66f);
    EXPECT_EQ(a.character_records[0].position, (game::Vec3{1, 2, 3}));
    EXPECT_EQ(a.character_records[0].speed, 1.5f);
    EXPECT_EQ(a.character_records[0].tree_slot, -1);
    EXPECT_EQ(a.citizen_records[2].health, 90.0f);
    EXPECT_EQ(a.citizen_records[2].happiness, 70.0f);
    // The 5 is the first number of the pair passed to new_agents.
    EXPECT_EQ(a.citizen_records[2].capacity, 5);
    EXPECT_EQ(a.ai_records[3].current_goal, 12u);
}

TEST(CitizenParameters, KeysAndConversions) {
    formats::CitizenDescription d;
    // Key 304 is given as an integer here, while the table keeps it as a float; either form of a
    // parameter has to be converted to what its slot expects.
    d.parameters[304] = formats::CitizenParameter{std::in_place_index<1>, 2};
    d.parameters[188] = formats::CitizenParameter{std::in_place_index<0>, 1e10f};
    d.parameters[252] = formats::CitizenParameter{std::in_place_index<0>, std::numeric_limits<float>::quiet_NaN()};
    d.parameters[256] = formats::CitizenParameter{std::in_place_index<0>, -3.7f};
    d.parameters[68] = formats::CitizenParameter{std::in_place_index<1>, 15};
    // The result is one array of 32-bit words in which the slot decides whether the bits are a
    // float or an integer, so each check has to cast to the right type. The second argument goes
    // into slot 24.
    const game::Thresholds t = citizen_parameters(&d, 1);
    // Two months come out as 600 seconds, so a month counts as 300.
    EXPECT_EQ(std::bit_cast<float>(t[11]), 600.0f);            // 304 in months, kept in seconds
    EXPECT_EQ(std::bit_cast<std::int32_t>(t[10]), 2147483647);  // 188, saturating
    EXPECT_EQ(std::bit_cast<std::int32_t>(t[16]), 0);           // 252, NaN
    EXPECT_EQ(std::bit_cast<std::int32_t>(t[17]), -3);          // 256, toward zero
    EXPECT_EQ(std::bit_cast<float>(t[0]), 15.0f);               // 68, an integer as a float
    EXPECT_EQ(t[1], 0u);                                        // 116, missing
    EXPECT_EQ(t[24], 1u);
    // Without a description the whole table stays as it is by default, slot 24 included, although
    // the same argument 1 is passed.
    EXPECT_EQ(citizen_parameters(nullptr, 1), game::Thresholds{});
    const CitizenValueMaps maps = citizen_value_maps(d);
    // Key 148 is not set above, so 1.0 is its default; likewise 12 is the default of key 156.
    EXPECT_EQ(maps.f32.at(148), 1.0f);
    EXPECT_EQ(maps.i32.at(156), 12);
    // The integer map limits the value as the table does: 1e10 becomes the largest 32-bit integer.
    EXPECT_EQ(maps.i32.at(188), 2147483647);
    // Here the value keeps its unit: 2 months stay 2.0, where the table holds 600.
    EXPECT_EQ(maps.f32.at(304), 2.0f);
}

TEST(LoadEntityTemplates, ValuesFromTheCitizenTemplate) {
    ResourceSet set;
    formats::CitizenDescription citizen;
    citizen.parameters[68] = formats::CitizenParameter{std::in_place_index<0>, 15.0f};
    citizen.parameters[304] = formats::CitizenParameter{std::in_place_index<0>, 2.0f};
    // The profession is written with forward slashes here and with backslashes in the list below,
    // and the two must still be matched.
    citizen.reference_a = "Game/Profession/Profession.rsc:smith";
    testkit::put_template(set, "Template/Settler.rsc", 1, {{"citizen", testkit::make_description(citizen)}});
    // A template without a citizen part, to show what a town gets when nothing can be read from
    // it.
    testkit::put_template(set, "Template/Bare.rsc", 1, {});
    set.put_entry("Game/Names/Male_resource.crs",
                  testkit::make_name_database(testkit::name_database_from_names({"Alfred"})));
    formats::Profession smith;
    // This flag of the first profession reaches the thresholds as the 1 in slot 24.
    smith.works_anywhere = true;
    set.put("Game/Profession/Profession.rsc:smith", testkit::make_description(smith));
    set.put("Game/Profession/Profession.rsc:professionList",
            testkit::make_external_list({"Game\\Profession\\Profession.rsc:smith"}));
    const formats::ResourceIndex index = set.mount();

    // The town is handed in and returned, so each of the two calls starts from an empty one and
    // nothing carries over from Bare to Settler.
    const game::Town bare = load_entity_templates(index, "Template/Bare.rsc", game::Town{});
    // The character values used when there is no citizen part to supply them.
    EXPECT_EQ(bare.agents.character_values,
              (game::CharacterValues{{0.25f, 0.0f, 0.85f, 0.1f, 1.0f, 1.0f, 1.0f, 0.0f, -10.0f}, false}));
    EXPECT_EQ(bare.thresholds, game::Thresholds{});
    // Only the male name list: no name tables.
    EXPECT_FALSE(bare.male_names || bare.female_names);
    // No citizens' model: the town is built all the same.
    EXPECT_TRUE(bare.citizen_animations.empty() && bare.agents.anim_audio_events.empty());
    // A list without ":laborer": index 0.
    EXPECT_EQ(bare.profession_settings.laborer, 0u);

    const game::Town town = load_entity_templates(index, "Template/Settler.rsc", game::Town{});
    // The same 600 as from the integer form of key 304, this time given as a float and read
    // through the template.
    EXPECT_EQ(std::bit_cast<float>(town.thresholds[11]), 600.0f);
    EXPECT_EQ(std::bit_cast<float>(town.thresholds[0]), 15.0f);
    EXPECT_EQ(town.thresholds[24], 1u);  // the first profession works anywhere
    EXPECT_EQ(town.rules.floats.at(game::RuleKey::DiseaseLength), 1.0f);
    // Besides the table, the agents keep the values by their original key, so 68 is looked up
    // directly.
    EXPECT_EQ(town.agents.citizen_values_f32.at(68), 15.0f);
    // The reference was found, and the profession is number 0 in the list.
    EXPECT_EQ(town.agents.citizen_professions[0], (game::ProfessionLink{true, 0}));
    // The path is kept as it was given, without the ":resource" suffix that template keys carry.
    EXPECT_EQ(town.citizen_template, "Template/Settler.rsc");
}

// --- the map -------------------------------------------------------------------------

TEST(MapSetup, GeneratedMaps) {
    ResourceSet set;
    testkit::put_new_game(set, 16);
    const formats::ResourceIndex index = set.mount();
    NewGameParams p = new_game_params_default();
    p.size = 7;  // past the one size: the last
    const auto a = map_generate(index, p);
    ASSERT_TRUE(a) << a.error().to_string();
    // The size counts height steps, two to a cell, so the 16 cells give 32, and the heights need
    // one more in each direction.
    EXPECT_EQ(a->size, 32);
    EXPECT_EQ(a->heights.size(), 33u * 33u);
    // The same parameters must give the same map, since the seed is the only source of chance.
    const auto b = map_generate(index, p);
    EXPECT_EQ(a->heights, b->heights);
    EXPECT_EQ(a->surface, b->surface);
    p.seed = 291;
    // The next seed is enough to change the heights.
    EXPECT_NE(map_generate(index, p)->heights, a->heights);
    p.terrain = "Peaks";
    // An unknown terrain name is an error when generating; there is no fallback as there is for
    // saved maps.
    EXPECT_FALSE(map_generate(index, p));
    SimState s = new_sim_state(290);
    set_map(s, *a);
    ASSERT_TRUE(s.terrain);
    // The terrain in the state counts heights to a side, 33, while the map's own size is 32.
    EXPECT_EQ(s.terrain->size, 33u);
    EXPECT_EQ(s.environment_entries.size(), 12u);
}

TEST(MapSetup, KeysAndSavedMaps) {
    // Backslashes become slashes, and the suffix is added only where the path has none, so
    // ":other" is kept. An empty path turns into the bare suffix and not into an error.
    EXPECT_EQ(resource_path_default_suffix("Game\\Terrain\\Hills.rsc"), "Game/Terrain/Hills.rsc:resource");
    EXPECT_EQ(resource_path_default_suffix("Game\\Terrain\\Hills.rsc:other"), "Game/Terrain/Hills.rsc:other");
    EXPECT_EQ(resource_path_default_suffix(""), ":resource");
    ResourceSet set;
    testkit::put_new_game(set, 16);
    const formats::ResourceIndex index = set.mount();
    formats::SavedGameState save;
    // A save without a map component cannot be loaded at all, unlike one whose terrain generator
    // is missing.
    EXPECT_EQ(map_load(index, save).error().to_string(), "format error: save has no terrain");
    save.map = formats::MapComponent{};
    // A size of 2 needs 3 * 3 = 9 heights, the number given on the next line.
    save.map->size = 2;
    // Heights are saved as unsigned words and read back as signed ones: 0xFF00 is 65280, and 65280
    // - 65536 = -256.
    save.map->heights = std::vector<std::uint16_t>(9, 0xFF00);
    save.references[7] = "Game\\Terrain\\Gone.rsc";
    // The header holds the id of a reference, and the reference with id 7 names the terrain
    // generator, here one that is not in the set.
    save.header[2] = 7;
    testkit::LogCapture log("hollenmark_sim::town::map");
    const auto loaded = map_load(index, save);
    // The missing generator must not stop the load: the map comes back with Valleys in its place,
    // and the warning names the path that was not found.
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->terrain_generator.name, "Valleys");
    EXPECT_EQ(loaded->heights.front(), -256);
    EXPECT_NE(log.text().find("warning Game\\Terrain\\Gone.rsc: format error: no such resource"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("; using Valleys"), std::string::npos);
}

}  // namespace
}  // namespace hm::sim
