// A saved town's file made into a simulation: the game's parameters from the
// header, the stock table, the generator and calendar, the notification log,
// the environment, and the whole road from file bytes to a state.
#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "deer_templates.hpp"
#include "expect_elements.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::sim {
namespace {

using formats::Fields;
using formats::SaveList;
using formats::SaveValue;

// Sets (or adds) a field of a top-level block, making the block when needed.
void put(Fields& fields, std::string_view block, std::string_view name, SaveValue value) {
    formats::SaveBlock* b = nullptr;
    for (auto& f : fields)
        if (f.name == block) b = std::get_if<formats::SaveBlock>(&f.value);
    if (b == nullptr) {
        fields.push_back({block, formats::SaveBlock{}});
        b = &std::get<formats::SaveBlock>(fields.back().value);
    }
    for (auto& f : b->fields) {
        if (f.name == name) {
            f.value = std::move(value);
            return;
        }
    }
    b->fields.push_back({name, std::move(value)});
}

void drop(Fields& fields, std::string_view block, std::string_view name) {
    for (auto& f : fields)
        if (auto* b = std::get_if<formats::SaveBlock>(&f.value); b != nullptr && f.name == block)
            std::erase_if(b->fields, [&](const formats::SaveField& e) { return e.name == name; });
}

std::vector<std::uint8_t> climate_bytes(float first_value) {
    return testkit::make_resource("ClimateGenerator", 0, [&](testkit::CrsBuilder& b) {
        b.no_ref().str("Temperate").boolean(true);
        b.f32(first_value);
        for (int i = 1; i < 55; ++i) b.f32(0.5f * static_cast<float>(i));
    });
}

TEST(GameSnapshot, FileStems) {
    for (const auto& [text, stem] : std::vector<std::pair<std::string, std::string>>{
             {"Game\\Climate\\Fair.rsc:resource", "Fair"},
             {"Valleys", "Valleys"},
             {"Game/Terrain/Valleys.rsc", "Valleys"},
             {"a.b/c.d.e", "c"},
             {"Game\\", ""},
             {"", ""}}) {
        EXPECT_EQ(file_stem(text), stem) << text;
    }
}

TEST(GameSnapshot, HeaderWords) {
    LoadedSave save = testkit::make_minimal_state();
    save.town_name = "Riverford";
    NewGameParams p = game_snapshot(save);
    EXPECT_EQ(p.town_name, "Riverford");
    EXPECT_EQ(p.climate, "Game/Climate/Temperate.rsc:resource");
    EXPECT_EQ(p.climate_name, "Temperate");
    EXPECT_EQ(p.start_condition, "Game/Start/Normal.rsc:resource");
    EXPECT_EQ(p.start_condition_name, "Normal");
    EXPECT_EQ(p.terrain, "Valleys");
    EXPECT_EQ(p.seed, 4u);
    EXPECT_EQ(p.size, 5u);
    EXPECT_EQ(p.scenario, 7u);
    EXPECT_TRUE(p.disasters);  // option word 6

    struct Case {
        std::uint32_t size, option, index;
        std::uint64_t want_size;
        bool want_disasters;
        std::optional<std::uint64_t> want_scenario;
    };
    for (const Case& c : std::vector<Case>{{0xFFFFFFFFu, 16, 0xFFFFFFFFu, 0, false, std::nullopt},
                                           {2, 256, 0, 2, true, 0},
                                           {3, 0x10F, 12, 3, true, 12},
                                           {1, 0xF0, 0x80000000u, 1, false, std::nullopt}}) {
        save.header[4] = c.size;
        save.header[5] = c.option;
        save.header[6] = c.index;
        p = game_snapshot(save);
        EXPECT_EQ(p.size, c.want_size) << c.size;
        EXPECT_EQ(p.disasters, c.want_disasters) << c.option;
        EXPECT_EQ(p.scenario, c.want_scenario) << c.index;
    }
    // A reference the table lacks is the empty text.
    save.header[0] = 999;
    EXPECT_EQ(game_snapshot(save).climate, "");
    EXPECT_EQ(game_snapshot(save).climate_name, "");
}

TEST(StockTable, EntriesAndTheirKinds) {
    LoadedSave save = testkit::make_minimal_state();
    const auto entries = [](std::size_t n) {
        std::vector<Fields> items;
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<std::int32_t>(i);
            items.push_back({{"count", SaveValue{v + 1}}, {"previous", SaveValue{v}}, {"limit", SaveValue{v * 10}},
                             {"cooldown", SaveValue{std::int64_t{v} * 1000}}});
        }
        return items;
    };
    put(save.town, "town", "stock", SaveList{entries(25)});
    game::StockTable t = read_stock_table(save);
    EXPECT_EQ(t.count[20], 21);
    EXPECT_EQ(t.limit[20], 200u);
    EXPECT_EQ(t.cooldown[20], 20000);

    std::vector<Fields> three = entries(3);
    three[1][2].value = SaveValue{true};                // a Bool limit keeps the default
    three[2][0].value = SaveValue{std::uint16_t{9}};    // a U16 count reads as 0
    three[2][3].value = SaveValue{std::int32_t{5}};     // a cooldown that is no time
    put(save.town, "town", "stock", SaveList{three});
    put(save.town, "town", "capacity_records",
        SaveList{{{{"used", SaveValue{std::int8_t{-2}}}, {"capacity", SaveValue{std::uint32_t{40}}}},
                  {{"cooldown", SaveValue{std::int64_t{7}}}},
                  {{"used", SaveValue{std::int32_t{99}}}}}});
    t = read_stock_table(save);
    EXPECT_EQ(t.count[0], 1);
    EXPECT_EQ(t.limit[0], 0u);
    EXPECT_EQ(t.limit[1], game::kDefaultStockLimits[1]);
    EXPECT_EQ(t.count[2], 0);
    EXPECT_EQ(t.cooldown[2], 0);
    for (std::size_t i = 3; i < game::kMaterialCategories; ++i) {
        EXPECT_EQ(t.limit[i], game::kDefaultStockLimits[i]) << i;
        EXPECT_EQ(t.count[i], 0) << i;
    }
    EXPECT_EQ(t.capacity_records[0], (game::CapacityRecord{-2, 40, 0}));
    EXPECT_EQ(t.capacity_records[1], (game::CapacityRecord{0, 0, 7}));
}

TEST(CalendarLoad, GeneratorCalendarAndLog) {
    LoadedSave save = testkit::make_minimal_state();
    // A generator that made three draws from seed 290 goes on with the fourth.
    core::Mt19937 g = core::rand_seed(290);
    for (int i = 0; i < 3; ++i) core::rand_next_u32(g);
    generator_save(g, save);
    put(save.components, "calendar", "value", SaveValue{std::int32_t{-3}});
    put(save.components, "calendar", "time", SaveValue{std::int64_t{1'234'567}});
    drop(save.components, "event_log", "notify_0");
    drop(save.components, "event_log", "notify_3");
    put(save.components, "event_log", "notify_1", SaveValue{false});
    put(save.components, "event_log", "notify_2", SaveValue{std::int8_t{0}});  // no Bool: the default stays
    put(save.components, "event_log", "notify_4", SaveValue{true});
    put(save.components, "event_log", "notify_5", SaveValue{false});

    SimState sim = new_sim_state(1);
    ASSERT_TRUE(calendar_load(sim, save));
    std::mt19937 reference(290);
    for (int i = 0; i < 3; ++i) reference();
    EXPECT_EQ(core::rand_next_u32(sim.rng), reference());
    EXPECT_EQ(sim.calendar.year, 0);
    EXPECT_EQ(sim.calendar.time, 1'234'567);
    EXPECT_EQ(sim.event_log.notify, (std::array<bool, 6>{false, false, true, true, true, false}));

    // 623 words: the generator stays as seeded, the position is not looked at.
    LoadedSave short_words = save;
    short_words.generator_words.pop_back();
    short_words.header[7] = 5000;
    SimState fresh = new_sim_state(77);
    ASSERT_TRUE(calendar_load(fresh, short_words));
    core::Mt19937 seeded = core::rand_seed(77);
    EXPECT_EQ(core::rand_next_u32(fresh.rng), core::rand_next_u32(seeded));

    // A position past the words is refused, and nothing is loaded.
    save.header[7] = 625;
    SimState refused = new_sim_state(77);
    const auto result = calendar_load(refused, save);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("625"), std::string::npos) << result.error();
    EXPECT_EQ(refused.calendar, Calendar{});
}

TEST(SimulationStateLoad, ClimateWeatherAndSavedValues) {
    testkit::ResourceSet set;
    set.put("Game/Climate/Fair.rsc", climate_bytes(11.0f));
    const formats::ResourceIndex index = set.mount();
    NewGameParams params;  // Fair, disasters on

    std::optional<game::Environment> slot;
    ASSERT_TRUE(simulation_state_load(slot, index, params, {std::string("Game/Weather/Rain.rsc"), std::nullopt}, nullptr));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->baseline, 11.0f);
    EXPECT_EQ(slot->baseline_target, 11.0f);
    EXPECT_EQ(slot->monthly_weather[0][0], 2.0f);  // the fifth value
    EXPECT_EQ(slot->bias_spread, 27.0f);
    EXPECT_EQ(slot->tornado_switch, 0);
    EXPECT_EQ(slot->level, 4);
    EXPECT_EQ(slot->slice, -1);
    EXPECT_EQ(slot->transition_times, (std::array<std::optional<float>, 2>{}));  // the weather is missing

    // From a save: the option word, the saved members; a season of three
    // values reads as zeros; an inactive effect is empty.
    LoadedSave save = testkit::make_minimal_state();
    save.header[5] = 0x1F0;
    put(save.components, "environment", "season", SaveValue{std::vector<float>{1, 2, 3}});
    put(save.components, "environment", "level", SaveValue{std::int32_t{2}});
    put(save.components, "environment", "effects",
        SaveList{{{{"active", SaveValue{false}}, {"intensity", SaveValue{1.0f}}, {"direction", SaveValue{2.0f}}},
                  {{"active", SaveValue{true}}, {"direction", SaveValue{0.5f}}, {"intensity", SaveValue{3.0f}}},
                  {{"active", SaveValue{true}}}}});
    drop(save.components, "environment", "baseline");
    params.disasters = false;
    ASSERT_TRUE(simulation_state_load(slot, index, params, {}, &save));
    EXPECT_EQ(slot->tornado_switch, -16);  // the word's low byte, signed
    EXPECT_EQ(slot->season, (std::array<float, 4>{}));
    EXPECT_EQ(slot->level, 2);
    EXPECT_EQ(slot->baseline, 0.0f);  // missing: 0, not the climate's
    EXPECT_FALSE(slot->effects[0]);
    ASSERT_TRUE(slot->effects[1]);
    EXPECT_EQ(slot->effects[1]->intensity, 3.0f);
    EXPECT_EQ(slot->effects[1]->direction, 0.5f);

    // Without a save and with disasters off the word is 240.
    ASSERT_TRUE(simulation_state_load(slot, index, params, {}, nullptr));
    EXPECT_EQ(slot->tornado_switch, -16);  // 240 as a signed byte: no tornadoes

    // A missing climate fails and leaves the slot alone.
    const game::Environment before = *slot;
    params.climate = "Game\\Climate\\Arctic.rsc:resource";
    const auto failed = simulation_state_load(slot, index, params, {}, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no such resource: Game/Climate/Arctic_resource.crs");
    EXPECT_EQ(slot, before);
}

// The new-game package with the save's climate, and a minimal saved town on
// its 2-cell map.
struct SavedGame {
    testkit::ResourceSet set;
    LoadedSave save = testkit::make_minimal_state();
    SavedGame() {
        testkit::put_new_game(set, 32);
        set.put("Game/Climate/Temperate.rsc", climate_bytes(4.0f));
        save.header[1] = testkit::save_reference(save, testkit::kNewGameStartCondition);
        save.spawner_word = 2;
        save.spawners.assign(4, formats::SpawnerEntry{});
    }
};

TEST(SimulationFromSave, FileBytesBecomeAState) {
    SavedGame g;
    const auto bytes = testkit::make_save_file(g.save);
    const auto file = parse_save_file(bytes);
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_EQ(file->summary.name, "Testburg");
    const formats::ResourceIndex index = g.set.mount();
    auto a = simulation_from_save(index, file->state);
    ASSERT_TRUE(a) << a.error().to_string();
    EXPECT_TRUE(a->town);
    EXPECT_TRUE(a->terrain);
    ASSERT_TRUE(a->environment);
    EXPECT_EQ(a->environment->tornado_switch, 6);
    EXPECT_EQ(a->town->option_word, 6u);
    EXPECT_TRUE(a->save_link);

    // The same save twice: equal towns and equal next draws.
    auto b = simulation_from_save(index, file->state);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->town->placed, b->town->placed);
    EXPECT_EQ(a->town->citizens, b->town->citizens);
    EXPECT_EQ(a->town->sites, b->town->sites);
    EXPECT_EQ(a->town->inventories, b->town->inventories);
    EXPECT_EQ(a->town->town_map, b->town->town_map);
    EXPECT_EQ(a->stock, b->stock);
    EXPECT_EQ(a->environment, b->environment);
    EXPECT_EQ(core::rand_next_u32(a->rng), core::rand_next_u32(b->rng));
}

TEST(SimulationFromSave, TheFilesOwnRecordIsTakenBack) {
    SavedGame g;
    ContinuityRecord record;
    record.job_clock = 12345;
    const auto bytes =
        save_write_container_with_record(testkit::make_save_summary(), testkit::make_state_bytes(g.save), record);
    ASSERT_TRUE(bytes) << bytes.error();
    const auto file = parse_save_file(*bytes);
    ASSERT_TRUE(file) << file.error().to_string();
    ASSERT_TRUE(file->continuity);
    const formats::ResourceIndex index = g.set.mount();
    const auto with = simulation_from_save(index, *file);
    ASSERT_TRUE(with && with->town);
    EXPECT_EQ(with->town->jobs.clock, 12345);
    // The game state alone knows nothing of the record.
    const auto without = simulation_from_save(index, file->state);
    ASSERT_TRUE(without && without->town);
    EXPECT_EQ(without->town->jobs.clock, 0);
}

// A save's tree may take a bounded multiple of its file: LZF lets repeated
// bytes expand some 85 times, and one-byte list elements take some 90 times
// their bytes, so a small file of a repeated list would take hundreds of
// megabytes. Such a file is refused with the reason; the same town with the
// list once loads.
TEST(SimulationFromSave, AFileWhoseTreeWouldTakeFarMoreThanItsBytesIsRefused) {
    SavedGame g;
    const auto citizen = formats::save_new_object(g.save, "CitizenComponent");
    ASSERT_TRUE(citizen);
    const formats::Fields item{{"entity", formats::SavePtr{*citizen}}};
    LoadedSave repeated = g.save;
    formats::fields_replace(repeated.town, "town.citizens", formats::SaveList{std::vector<formats::Fields>(400'000, item)});
    const auto bytes = testkit::make_save_file(repeated);
    ASSERT_LT(bytes.size(), 100'000u);
    const auto refused = parse_save_file(bytes);
    ASSERT_FALSE(refused);
    // The section's own bound stops it first: it may decode to at most a
    // megabyte (or twelve times what it stores), long before its tree grows.
    const std::string reason = refused.error().to_string();
    EXPECT_TRUE(reason.find("section may decode to") != std::string::npos ||
                reason.find(fmt::format("game state needs more than {} bytes of memory",
                                        formats::kSaveTreeMemoryFloor)) != std::string::npos)
        << reason;
    formats::fields_replace(g.save.town, "town.citizens", formats::SaveList{{item}});
    EXPECT_TRUE(parse_save_file(testkit::make_save_file(g.save)));

    // The budget: 64 times the file, within its floor and its cap.
    EXPECT_EQ(formats::save_tree_budget_for_file(0), formats::kSaveTreeMemoryFloor);
    EXPECT_EQ(formats::save_tree_budget_for_file(1'000'000), 64'000'000u);
    EXPECT_EQ(formats::save_tree_budget_for_file(std::uint64_t{1} << 40), formats::kSaveTreeMemoryBudget);
}

TEST(SimulationFromSave, Failures) {
    SavedGame g;
    // Damaged bytes fail in the container.
    auto bytes = testkit::make_save_file(g.save);
    bytes.resize(bytes.size() / 2);
    EXPECT_FALSE(parse_save_file(bytes));

    const formats::ResourceIndex index = g.set.mount();
    LoadedSave no_map = g.save;
    no_map.map.reset();
    const auto map_failed = simulation_from_save(index, no_map);
    ASSERT_FALSE(map_failed);
    EXPECT_EQ(map_failed.error().message, "save has no terrain");

    LoadedSave short_heights = g.save;
    short_heights.map->heights.pop_back();
    const auto heights_failed = simulation_from_save(index, short_heights);
    ASSERT_FALSE(heights_failed);
    EXPECT_EQ(heights_failed.error().message, "the saved terrain holds 24 heights for a map of size 4 (25 expected)");

    LoadedSave broken_generator = g.save;
    broken_generator.header[7] = 700;
    EXPECT_FALSE(simulation_from_save(index, broken_generator));

    // A map without cells gives a state without a town, with the reason.
    LoadedSave no_cells = g.save;
    no_cells.spawner_word = 0;
    testkit::LogCapture log("hollenmark_sim::persist::load");
    const auto townless = simulation_from_save(index, no_cells);
    ASSERT_TRUE(townless) << townless.error().to_string();
    EXPECT_FALSE(townless->town);
    EXPECT_EQ(log.text(), "warning no town loaded: the saved map has no cells (size 0)\n");
}

// A small town written by an independent generator (scripts/make_minimal_save.py,
// its output committed as data/small_town.sav), from the file layout alone:
// the town loads onto the new-game package into exactly the saved records.
TEST(SimulationFromSave, IndependentlyWrittenSmallTown) {
    std::ifstream in(std::string(HM_TEST_DATA_DIR) + "/small_town.sav", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    const auto file = parse_save_file(bytes);
    ASSERT_TRUE(file) << file.error().to_string();
    testkit::ResourceSet set;
    testkit::put_new_game(set, 32);
    test::put_deer_templates(set);
    set.put("Game/Climate/Temperate.rsc", climate_bytes(4.0f));
    const formats::ResourceIndex index = set.mount();
    testkit::LogCapture log("hollenmark_sim::town::load");
    testkit::LogCapture wildlife_log("hollenmark_sim::town::load::wildlife");
    auto state = simulation_from_save(index, *file);
    ASSERT_TRUE(state) << state.error().to_string();
    ASSERT_TRUE(state->town);
    // The logs are a template too; the citizens are no placed entities.
    EXPECT_EQ(log.text(), "info loaded Riverford: 8 placed entities, 8 templates; not restored yet: "
                          "{\"Template/Citizen.rsc\": 2}\n");
    EXPECT_EQ(wildlife_log.text(), "info wildlife: 1 populations, 1 herds, 2 animals, 0 boats\n");
    const game::Town& town = *state->town;
    EXPECT_EQ(file->summary.name, "Riverford");
    EXPECT_EQ(state->calendar.time, 3'600'000);
    EXPECT_EQ(state->calendar.year, 2);

    // The generator stored at position 0 draws what the standard generator
    // draws from the same words.
    std::ostringstream words;
    for (std::uint32_t w = 0; w < 624; ++w) words << (w * 7 + 1) << ' ';
    words << 624;
    std::mt19937 reference;
    std::istringstream(words.str()) >> reference;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(core::rand_next_u32(state->rng), reference());

    // The house, the storehouse, the oak and the pile on the package's
    // templates and the saved cells; the deer land, herd and deer where the
    // wildlife stands.
    ASSERT_EQ(town.placed.size(), 8u);
    const auto key_of = [&](game::EntityId e) { return town.templates.at(town.placed.at(e).template_index).key; };
    const std::array<std::string, 8> keys{
        resource_path_key(testkit::kNewGameHouse), resource_path_key(testkit::kNewGameStorehouse),
        resource_path_key(testkit::kNewGameTree),  resource_path_key(testkit::kNewGameLogs),
        resource_path_key(test::kDeerLand),        resource_path_key(test::kDeerHerd),
        resource_path_key(test::kDeer),            resource_path_key(test::kDeer)};
    for (game::EntityId e = 0; e < 8; ++e) EXPECT_EQ(key_of(e), keys[e]) << "entity " << e;
    const std::array<std::array<std::int32_t, 4>, 4> rects{{{2, 2, 2, 2}, {6, 2, 3, 3}, {12, 12, 1, 1}, {10, 8, 1, 1}}};
    for (game::EntityId e = 0; e < 4; ++e) {
        const game::PlacedEntity& p = town.placed[e];
        EXPECT_EQ((std::array<std::int32_t, 4>{p.x, p.y, p.w, p.h}), rects[e]) << "entity " << e;
    }
    ASSERT_TRUE(state->save_link);
    EXPECT_ELEMENTS(state->save_link->entity_objects, 1u, 3u, 6u, 15u, 18u, 20u, 22u, 25u);
    // The saved cells name their occupants.
    const auto occupant = [&](std::int32_t x, std::int32_t y) { return town.town_map.occupancy.at(y * 16 + x); };
    EXPECT_EQ(occupant(3, 3), (game::CellEntity{1, 0}));
    EXPECT_EQ(occupant(8, 4), (game::CellEntity{1, 1}));
    EXPECT_EQ(occupant(12, 12), (game::CellEntity{1, 2}));
    EXPECT_EQ(occupant(10, 8), (game::CellEntity{1, 3}));
    EXPECT_EQ(occupant(0, 0), game::CellEntity{});
    // Both buildings are in service on their own site templates; the oak is no site.
    ASSERT_EQ(town.sites.size(), 2u);
    for (const game::EntityId e : {game::EntityId{0}, game::EntityId{1}}) {
        const game::Site& site = town.sites.at(e);
        EXPECT_EQ(town.site_templates.at(site.template_index).entity_template, town.placed[e].template_index);
        EXPECT_EQ(site.machine.state, 2);
        EXPECT_TRUE(site.machine_active);
    }
    // The storehouse keeps its six logs, in the package's raw material.
    const game::Inventory& goods = town.inventories.at(town.sites.at(1).inventory);
    ASSERT_EQ(goods.items.size(), 1u);
    EXPECT_EQ(goods.items[0].count, 6);
    const std::uint64_t logs = goods.items[0].material;
    EXPECT_EQ(town.raw_materials.at(logs).key, resource_path_key(testkit::kNewGameLogs));
    // The pile of four logs, aged a quarter of a second.
    ASSERT_EQ(town.piles.size(), 1u);
    const game::Pile& pile = town.piles.at(3);
    EXPECT_EQ(std::tuple(pile.material, pile.count, pile.age), std::tuple(logs, 4, 250'000));

    // Ada and Bert, a family of two living in the house, each other's spouse.
    ASSERT_EQ(town.citizens.size(), 2u);
    EXPECT_EQ(std::tuple(town.citizens[0].name, town.citizens[0].sex, town.citizens[0].age),
              std::tuple(std::string("Ada"), std::uint8_t{1}, 3.0f));
    EXPECT_EQ(std::tuple(town.citizens[1].name, town.citizens[1].sex, town.citizens[1].age),
              std::tuple(std::string("Bert"), std::uint8_t{0}, 4.0f));
    EXPECT_EQ(town.citizens[0].spouse, std::optional<game::CitizenIndex>(1));
    EXPECT_EQ(town.citizens[1].spouse, std::optional<game::CitizenIndex>(0));
    EXPECT_EQ(town.building_records.at(0).families, (std::vector<std::vector<game::CitizenIndex>>{{0, 1}}));
    for (const game::CitizenRecord& r : town.agents.citizen_records) {
        EXPECT_EQ(r.home, std::optional<game::EntityId>(0));
        EXPECT_EQ(r.home_slot, 0);
        EXPECT_FLOAT_EQ(r.hunger, 0.25f);
        EXPECT_FLOAT_EQ(r.health, 0.9f);
    }
    EXPECT_ELEMENTS(town.agents.citizen_records[0].children, 0u, 1u);

    // The deer land of 2 x 2 cells, its herd and its two deer.
    const game::CharacterStore& store = town.characters;
    ASSERT_EQ(store.populations.size(), 1u);
    const game::Population& land = store.populations[0];
    EXPECT_EQ(land.entity, 4u);
    EXPECT_EQ(std::tuple(land.width, land.herd_width), std::tuple(2, 1));
    EXPECT_THAT(land.cells, ::testing::Each(game::PopulationCell{3, 1, 1}));
    EXPECT_EQ(land.cells.size(), 4u);
    EXPECT_EQ(store.population_parameters.at(land.template_index).name, "deer");
    ASSERT_EQ(store.herds.size(), 1u);
    const game::Herd& herd = store.herds[0];
    EXPECT_EQ(std::tuple(herd.entity, herd.population, herd.target), std::tuple(game::EntityId{5}, std::uint64_t{0}, 88));
    EXPECT_ELEMENTS(herd.animals, 6u, 7u);
    const game::Animal& doe = store.animals.at(6);
    const game::Animal& stag = store.animals.at(7);
    EXPECT_EQ(std::tuple(doe.herd, doe.male, doe.age, doe.life), std::tuple(std::optional<std::uint64_t>(0), false, 1.0f, 30.0f));
    EXPECT_EQ(std::tuple(stag.herd, stag.male, stag.age), std::tuple(std::optional<std::uint64_t>(0), true, 3.0f));
    // A yearling deer is two thirds grown; the stag, past its full-size age, is grown.
    EXPECT_FLOAT_EQ(doe.size, 0.665f);
    EXPECT_FLOAT_EQ(stag.size, 1.0f);
}

}  // namespace
}  // namespace hm::sim
