// A saved town on the new-game package's templates becomes a simulation and
// lives on through the production passes: its citizens are visited through
// the slots the load gave them, and a citizen saved mid-walk arrives.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../load/load_fixture.hpp"
#include "complete_objects.hpp"
#include "hm/core/byte_reader.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/command.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/sim/load/context.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "deer_templates.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/new_game_builders.hpp"

namespace hm::sim::test {
namespace {

constexpr int kSteps = 3'000;

Fields rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return fields_of({{"map.x", x}, {"map.y", y}, {"map.w", w}, {"map.h", h}});
}

struct SavedTown {
    testkit::ResourceSet set;
    LoadFixture f;
    std::uint32_t walker = 0;
    // `carrying`: the walker sets out with two logs in hand.
    explicit SavedTown(bool carrying = false) {
        testkit::put_new_game(set, 32);
        set.put("Game/Climate/Temperate.rsc",
                testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                    b.no_ref().str("Temperate").boolean(true);
                    for (int i = 0; i < 55; ++i) b.f32(1.0f);
                }));
        LoadedSave& save = f.save;
        save.header[1] = f.ref(testkit::kNewGameStartCondition);
        save.header[7] = 0;
        save.map = testkit::make_save_map(32);
        save.spawner_word = 16;
        save.spawners.assign(256, formats::SpawnerEntry{});
        for (auto& cell : save.spawners) cell.word_2 = 2u << 8;  // flat ground
        save.class_lists.assign(5, {});

        const auto citizen = [&](std::string name, game::Vec3 at, std::vector<std::uint32_t> actions,
                                 std::optional<SaveValue> goods = std::nullopt) {
            std::vector<Fields> records;
            for (const std::uint32_t a : actions) records.push_back(fields_of({{"action", SavePtr{a}}}));
            Fields character = fields_of({{"character.stack", list_of(std::move(records))}});
            if (!actions.empty()) put(character, "character.stack_top", std::int32_t{0});
            std::vector<std::pair<std::string_view, Fields>> components{
                {"CitizenComponent", fields_of({{"citizen.name", std::move(name)}, {"citizen.age", 3.0f}, {"citizen.lifespan", 60.0f}})},
                {"CharacterComponent", std::move(character)},
                {"ModelComponent", fields_of({{"model.position", std::vector<float>{at.x, at.y, at.z}}})}};
            if (goods) components.emplace_back("StorageComponent", fields_of({{"storage.items", std::move(*goods)}}));
            const auto [e, parts] = f.saved_entity("Template/Citizen.rsc", std::move(components), 1);
            save.class_lists[1].push_back(SavePtr{e});
            return parts[0];
        };
        // Saved on its way, to be planned again from where it stands.
        std::vector<std::uint32_t> path;
        for (std::uint32_t x = 4, y = 4; x <= 11; ++x, y = std::min(y + 1, 9u)) path.push_back(y * 16 + x);
        const std::uint32_t walk = f.object(
            "MoveTo", fields_of({{"move.target", std::vector<float>{3.5f, 1.5f, 0}}, {"move.path", path},
                                 {"move.path_index", std::int32_t{1}}, {"move.walk_clip", std::int32_t{1}},
                                 {"action.started", false}}));
        // The map's cells are centred on the origin: cell (4, 4) of 16 is at (-3.5, -3.5).
        const auto logs_of = [&](std::int32_t count) {
            return list_of({fields_of({{"material", f.ext("Template/Logs.rsc")}, {"count", count}})});
        };
        walker = citizen("Ada", {-3.5f, -3.5f, 0}, {walk},
                         carrying ? std::optional<SaveValue>(logs_of(2)) : std::nullopt);
        const std::uint32_t bert = citizen("Bert", {-1.5f, -3.5f, 0}, {});
        const auto logs = logs_of(6);
        const auto [store, store_parts] = f.saved_entity(
            "Template/Storehouse.rsc",
            {{"MapComponent", rect(2, 10, 3, 3)},
             {"StorageComponent", fields_of({{"storage.items", logs}})},
             {"StateMachineComponent", fields_of({{"machine.state", std::int32_t{2}}})}},
            2);
        save.class_lists[2].push_back(SavePtr{store});
        put(save.town, "town.citizens",
            list_of({fields_of({{"entity", SavePtr{walker}}}), fields_of({{"entity", SavePtr{bert}}})}));
        put(save.town, "town.storages", list_of({fields_of({{"entity", SavePtr{store}}})}));
    }
};

TEST(LoadedTownSteps, CitizensLiveOnThroughTheirRestoredSlots) {
    SavedTown t;
    const formats::ResourceIndex index = t.set.mount();
    auto sim = simulation_from_save(index, t.f.save);
    ASSERT_TRUE(sim) << sim.error().to_string();
    ASSERT_TRUE(sim->town);
    testkit::install_walking_clips(*sim->town);
    ASSERT_EQ(sim->town->citizens.size(), 2u);

    // Every living citizen is scheduled once, in the slot the load gave it.
    const auto one_slot_each = [&] {
        std::map<std::uint64_t, int> listed;
        for (const std::uint64_t id : sim->scheduler.buckets[1]) ++listed[id];
        for (std::size_t i = 0; i < sim->town->citizens.size(); ++i) {
            if (!sim->town->citizens[i].alive) continue;
            ASSERT_TRUE(sim->citizen_schedule.at(i));
            EXPECT_EQ(listed[*sim->citizen_schedule[i]], 1) << i;
        }
    };
    one_slot_each();
    EXPECT_EQ(sim->scheduler.extra_slots.size(), 2u);

    // The walk's target, reached before the citizen goes on to other things.
    float closest = 1e9f;
    for (int i = 0; i < kSteps; ++i) {
        (void)simulation_step(*sim, index, 1.0f / 60.0f);
        const game::Vec3 at = sim->town->agents.character_records[0].position;
        closest = std::min(closest, std::hypot(at.x - 3.5f, at.y - 1.5f));
    }
    one_slot_each();
    EXPECT_EQ(sim->scheduler.extra_slots.size(), 2u);
    EXPECT_LT(closest, 0.1f);
    EXPECT_TRUE(sim->town->citizens[0].alive);
}

// Deer land with one herd of two deer: the kinds come from the package's
// population, herd and animal templates, and the town steps with them.
struct WildSavedTown : SavedTown {
    std::uint32_t land = 0, herd = 0, doe = 0, stag = 0;
    WildSavedTown() {
        put_deer_templates(set);
        LoadedSave& save = f.save;
        std::vector<Fields> cells(16, fields_of({{"a", std::int32_t{3}}, {"b", std::int32_t{1}}, {"c", std::int32_t{1}}}));
        const auto [land_entity, land_parts] = f.saved_entity(
            kDeerLand,
            {{"PopulationComponent", fields_of({{"population.width", std::int32_t{4}}, {"population.cells", list_of(cells)},
                                                {"population.herd_width", std::int32_t{2}}})}},
            2);
        land = land_parts[0];
        const auto deer = [&](float x, bool male) {
            const auto [e, parts] = f.saved_entity(
                kDeer,
                {{"AnimalComponent", fields_of({{"animal.age", 1.0f}, {"animal.life", 30.0f}, {"animal.male", male}})},
                 {"WildAnimalComponent", Fields{}},
                 {"ModelComponent", fields_of({{"model.position", std::vector<float>{x, 5.0f, 0}}})},
                 {"CharacterComponent", Fields{}}},
                2);
            save.class_lists[2].push_back(SavePtr{e});
            return parts;
        };
        const auto doe_parts = deer(4.0f, false);
        const auto stag_parts = deer(5.0f, true);
        doe = doe_parts[0];
        stag = stag_parts[0];
        const auto [herd_entity, herd_parts] = f.saved_entity(
            kDeerHerd,
            {{"HerdComponent",
              fields_of({{"herd.population", SavePtr{land}},
                         {"herd.animals", list_of({fields_of({{"animal", SavePtr{doe}}}),
                                                   fields_of({{"animal", SavePtr{stag}}})})},
                         {"herd.target", std::int32_t{5 * 16 + 8}}})}},
            2);
        herd = herd_parts[0];
        for (const std::uint32_t animal : {doe_parts[1], stag_parts[1]}) put(f.fields(animal), "wild.herd", SavePtr{herd});
        save.class_lists[2].push_back(SavePtr{land_entity});
        save.class_lists[2].push_back(SavePtr{herd_entity});
    }
};

TEST(LoadedTownSteps, TheSavedHerdAndItsPopulationComeBackAndLiveOn) {
    WildSavedTown t;
    const formats::ResourceIndex index = t.set.mount();
    testkit::LogCapture log("hollenmark_sim::town::load::wildlife");
    auto sim = simulation_from_save(index, t.f.save);
    ASSERT_TRUE(sim) << sim.error().to_string();
    ASSERT_TRUE(sim->town);
    EXPECT_EQ(log.text(), "info wildlife: 1 populations, 1 herds, 2 animals, 0 boats\n");

    const game::Town& town = *sim->town;
    const game::CharacterStore& store = town.characters;
    const auto key_of = [&](std::uint64_t t) { return town.templates.at(t).key; };
    ASSERT_EQ(store.populations.size(), 1u);
    const game::PopulationParameters& land = store.population_parameters.at(store.populations[0].template_index);
    EXPECT_EQ(land.name, "deer");
    EXPECT_EQ(key_of(land.herd_template), "Wild\\DeerHerd.rsc:resource");
    ASSERT_EQ(store.herds.size(), 1u);
    EXPECT_EQ(store.herds[0].template_index, land.herd_template);
    EXPECT_EQ(store.herd_parameters.at(land.herd_template).max_size, 4);
    ASSERT_EQ(store.herds[0].animals.size(), 2u);
    for (const game::EntityId e : store.herds[0].animals) {
        const game::Animal& a = store.animals.at(e);
        EXPECT_EQ(key_of(a.template_index), "Wild\\Deer.rsc:resource");
        EXPECT_EQ(a.herd, std::optional<std::uint64_t>(0));
        // A deer of one month, half its full-size age of two.
        EXPECT_FLOAT_EQ(a.size, 0.665f);
        EXPECT_EQ(store.animal_parameters.at(a.template_index).life, 40.0f);
        EXPECT_NE(core::scheduler_slot(sim->scheduler, e), nullptr);
    }
    const std::vector<game::EntityId> saved_animals = store.herds[0].animals;

    testkit::LogCapture rules("hollenmark::game::wildlife");
    for (int i = 0; i < kSteps; ++i) (void)simulation_step(*sim, index, 1.0f / 60.0f);
    // The herd is still the town's, with its saved deer alive in it, and the
    // deer were visited all along: 50 seconds older (ages are in months).
    ASSERT_EQ(store.herds.size(), 1u);
    for (const game::EntityId e : saved_animals) {
        ASSERT_TRUE(store.animals.contains(e)) << e;
        EXPECT_THAT(store.herds[0].animals, ::testing::Contains(e));
        EXPECT_TRUE(town.placed.at(e).alive);
        EXPECT_NEAR(store.animals.at(e).age, 1.0f + 50.0f / 3600.0f, 3e-4f) << e;
    }
    // The herd visit gave the herd its area around the saved target.
    EXPECT_NE(store.animals.at(saved_animals[0]).area, game::AnimalArea{});
    EXPECT_EQ(rules.text().find("no parameters"), std::string::npos) << rules.text();
}

// The game-state bytes of a simulation saved into the save it came from.
std::vector<std::uint8_t> saved_bytes(const SimState& sim, const formats::ResourceIndex& index,
                                      const LoadedSave& base) {
    SimStringTables texts(index);
    const LoadedSave state = simulation_save(sim, index, texts, base, "Testburg");
    auto bytes = formats::save_write_state(state);
    EXPECT_TRUE(bytes) << bytes.error().to_string();
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// A file of those bytes, loaded again as a simulation; the loaded state is
// kept beside it as the base of the next save.
struct Reloaded {
    LoadedSave base;
    std::optional<SimState> sim;
};
Reloaded reload(const std::vector<std::uint8_t>& state, const formats::ResourceIndex& index,
                const ContinuityRecord* record = nullptr) {
    Reloaded out;
    const auto file = save_write_container_with_record(testkit::make_save_summary(), state,
                                                       record ? *record : ContinuityRecord{});
    EXPECT_TRUE(file);
    auto parsed = parse_save_file(*file);
    EXPECT_TRUE(parsed) << parsed.error().to_string();
    if (!parsed) return out;
    out.base = std::move(parsed->state);
    auto sim = simulation_from_save(index, out.base);
    EXPECT_TRUE(sim) << sim.error().to_string();
    if (!sim) return out;
    out.sim.emplace(std::move(*sim));
    testkit::install_walking_clips(*out.sim->town);
    if (record != nullptr) {
        if (const auto carried = read_continuity_record(*file)) apply_continuity_record(*out.sim, *carried);
    }
    return out;
}

void step(SimState& sim, const formats::ResourceIndex& index, int n) {
    for (int i = 0; i < n; ++i) (void)simulation_step(sim, index, 1.0f / 60.0f);
}

// Every unit of the material in the town: in storages and sites, in piles and
// in citizens' hands.
std::int64_t goods_in_town(const game::Town& town, std::uint64_t material) {
    std::int64_t n = 0;
    for (const game::Inventory& inventory : town.inventories)
        for (const game::InventoryItem& item : inventory.items) n += item.material == material ? item.count : 0;
    for (const auto& [e, pile] : town.piles) n += pile.material == material ? pile.count : 0;
    for (std::size_t i = 0; i < town.citizens.size(); ++i) {
        if (!town.citizens[i].alive) continue;
        for (const game::InventoryItem& item : town.agents.citizen_records[i].carried)
            n += item.material == material ? item.count : 0;
    }
    return n;
}

std::uint64_t material_of(const game::Town& town, std::string_view path) {
    const std::string key = resource_path_key(path);
    for (std::uint64_t m = 0; m < town.raw_materials.size(); ++m)
        if (town.raw_materials[m].key == key) return m;
    ADD_FAILURE() << "no material " << key;
    return 0;
}

constexpr std::int32_t kPlanksACycle = 3;

// The new-game package's town (seed 290) on a map of 64 cells, the first
// thing a player saves.
struct NewGameTown {
    testkit::ResourceSet set;
    formats::ResourceIndex index;
    NewGameParams params = new_game_params_default();
    SimState game = new_sim_state(290);
    std::optional<MapData> map;

    NewGameTown() {
        testkit::put_new_game(set, 64);
        set.put("Game/Climate/Fair.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                    b.no_ref().str("Fair").boolean(true);
                    for (int i = 0; i < 55; ++i) b.f32(1.0f);
                }));
        // The citizens of this package all count as educated (the lessons
        // they need are none), and a plank's yield for the educated is 0.
        set.put("Template\\Planks.rsc:rawmaterial", testkit::make_raw_material(0x400, 1, 1, kPlanksACycle));
        index = set.mount();
        params.seed = 290;
        auto generated = map_generate(index, params);
        EXPECT_TRUE(generated) << generated.error().to_string();
        if (!generated) return;
        map = std::move(*generated);
        set_map(game, *map);
        auto built = assemble_new_town(index, testkit::kNewGameStartCondition, map->size / 2, *game.terrain, game.rng,
                                       game.scheduler);
        EXPECT_TRUE(built);
        if (!built) return;
        testkit::install_walking_clips(*built);
        set_town(game, std::move(*built));
    }
    // The game state as a new game's save holds it.
    std::vector<std::uint8_t> saved() const {
        SimStringTables texts(index);
        NewGameSaveInput input;
        input.map = make_generated_map_record(*map);
        input.params = params;
        auto bytes = formats::save_write_state(new_game_save_state(game, index, texts, input));
        EXPECT_TRUE(bytes) << bytes.error().to_string();
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    }
};

// A new town whose sawmill has just hired two hands is saved as a file and
// loaded: the mill's saved produce work is taken up by loaded citizens, and
// the goods keep to the cycles the mill's own count records: two logs leave
// the town and three planks come into it a cycle.
TEST(LoadedTownSteps, ASavedWorkIsTakenUpAndTheGoodsKeepToTheMillsCount) {
    NewGameTown n;
    ASSERT_TRUE(n.game.town);
    SimState& game = n.game;
    const formats::ResourceIndex& index = n.index;
    std::optional<game::EntityId> mill;
    for (const auto& [id, site] : game.town->sites)
        if (game.town->templates[game.town->placed[id].template_index].key ==
            resource_path_key(testkit::kNewGameWorkshop))
            mill = id;
    ASSERT_TRUE(mill);
    game.town->changes.commands.push_back(game::command::AddWorker{*mill});
    game.town->changes.commands.push_back(game::command::AddWorker{*mill});
    step(game, index, 2);

    testkit::LogCapture jobs_log("hollenmark_sim::town::load::construction::jobs");
    Reloaded loaded = reload(n.saved(), index);
    ASSERT_TRUE(loaded.sim);
    EXPECT_EQ(jobs_log.text().find("warning"), std::string::npos) << jobs_log.text();
    SimState& sim = *loaded.sim;
    game::Town& town = *sim.town;
    // The loaded citizens stand where they stood.
    ASSERT_EQ(town.citizens.size(), game.town->citizens.size());
    for (std::size_t k = 0; k < town.citizens.size(); ++k)
        EXPECT_EQ(town.agents.character_records[k].position, game.town->agents.character_records[k].position) << k;

    // The mill's produce work came back, and nobody works it yet.
    std::optional<game::JobId> produce;
    for (const auto& [id, job] : town.jobs.works)
        if (job.entity == *mill && std::holds_alternative<game::job::ConsumeProduce>(job.kind)) produce = id;
    ASSERT_TRUE(produce);
    const auto working = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < town.citizens.size(); ++i)
            n += town.citizens[i].alive && town.agents.citizen_records[i].job == *produce ? 1 : 0;
        return n;
    };
    EXPECT_EQ(working(), 0u);

    const std::uint64_t logs = material_of(town, testkit::kNewGameLogs);
    const std::uint64_t planks = material_of(town, testkit::kNewGamePlanks);
    const std::int64_t logs_at_load = goods_in_town(town, logs);
    const std::int64_t planks_at_load = goods_in_town(town, planks);
    ASSERT_TRUE(town.sites.at(*mill).consume_produce);
    const std::int32_t cycles_at_load = town.sites.at(*mill).consume_produce->produced;
    std::size_t most_working = 0;
    for (int i = 0; i < kSteps; ++i) {
        (void)simulation_step(sim, index, 1.0f / 60.0f);
        most_working = std::max(most_working, working());
    }
    EXPECT_EQ(most_working, 2u);
    // The hands fetch their first logs from the storehouse; a while on, the
    // mill has run cycles.
    step(sim, index, kSteps);
    const std::int32_t cycles = town.sites.at(*mill).consume_produce->produced - cycles_at_load;
    EXPECT_GT(cycles, 0);
    // A cycle counts when a hand starts it; its logs go and its planks come
    // at the end of the work, so a cycle under way has moved nothing yet.
    std::int32_t under_way = 0;
    for (std::size_t i = 0; i < town.citizens.size(); ++i)
        for (const auto& level : town.agents.character_records[i].actions.levels)
            for (const game::ActionEntry& e : level)
                if (const auto* make = std::get_if<game::action::CreateRawMaterial>(&e.action))
                    under_way += make->workplace == mill ? 1 : 0;
    const std::int32_t done = cycles - under_way;
    EXPECT_EQ(logs_at_load - goods_in_town(town, logs), 2 * done);
    // Every cycle's planks are somewhere in the town; nothing uses them.
    EXPECT_EQ(goods_in_town(town, planks) - planks_at_load, kPlanksACycle * done);
}

// After steps the job registry, the walks and the weather's progress are in
// the save too, so a town that has run is as good a case as a fresh one.
TEST(SaveLoadSave, ASavedTownLoadedAndSavedAgainGivesTheSameBytes) {
    for (const int steps : {0, 600, 18'001}) {
        SavedTown t;
        complete_objects(t.f.save);
        const formats::ResourceIndex index = t.set.mount();
        auto sim = simulation_from_save(index, t.f.save);
        ASSERT_TRUE(sim) << sim.error().to_string();
        testkit::install_walking_clips(*sim->town);
        step(*sim, index, steps);
        const std::vector<std::uint8_t> first = saved_bytes(*sim, index, t.f.save);
        const ContinuityRecord record = make_continuity_record(*sim);
        Reloaded again = reload(first, index, &record);
        ASSERT_TRUE(again.sim) << steps;
        EXPECT_EQ(saved_bytes(*again.sim, index, again.base), first) << "after " << steps << " steps";
    }
}

// Two runs of one town agree: calendar, generator and town digest.
void expect_same_town(const SimState& a, const SimState& b, const std::string& when) {
    EXPECT_EQ(a.calendar.time, b.calendar.time) << when;
    EXPECT_TRUE(a.rng == b.rng) << when;
    EXPECT_EQ(testkit::town_digest(*a.town, a.rng), testkit::town_digest(*b.town, b.rng)) << when;
}

// A simulation saved (with its continuity record) and loaded again.
Reloaded saved_and_loaded(const SimState& sim, const formats::ResourceIndex& index, const LoadedSave& base) {
    const ContinuityRecord record = make_continuity_record(sim);
    return reload(saved_bytes(sim, index, base), index, &record);
}

// The map grid and the scheduler of a town that has run come back from its
// save as they were: each map layer the save holds, and every bucket, cursor,
// slot and last visit.
TEST(SaveLoadSave, TheMapGridAndTheSchedulerComeBackAsTheyWere) {
    SavedTown t;
    complete_objects(t.f.save);
    const formats::ResourceIndex index = t.set.mount();
    auto sim = simulation_from_save(index, t.f.save);
    ASSERT_TRUE(sim);
    testkit::install_walking_clips(*sim->town);
    step(*sim, index, 600);
    // A road of two kinds across a row, built and half built.
    game::TownMap& map = sim->town->town_map;
    for (std::size_t x = 2; x < 9; ++x) {
        map.road_types[5 * 16 + x] = static_cast<std::uint8_t>(x % 2);
        map.road_variants[5 * 16 + x] = static_cast<std::uint8_t>(x < 6 ? 255 : 40);
    }
    // The cursors past the start of their buckets, and a slot visited late.
    for (std::size_t b = 0; b < sim->scheduler.buckets.size(); ++b)
        if (!sim->scheduler.buckets[b].empty()) sim->scheduler.cursors[b] = sim->scheduler.buckets[b].size() - 1;

    Reloaded back = saved_and_loaded(*sim, index, t.f.save);
    ASSERT_TRUE(back.sim);
    const game::TownMap& got = back.sim->town->town_map;
    EXPECT_EQ(got.width, map.width);
    EXPECT_EQ(got.cell_types, map.cell_types);
    EXPECT_EQ(got.occupancy, map.occupancy);
    EXPECT_EQ(got.ground_cells, map.ground_cells);
    EXPECT_EQ(got.clearance, map.clearance);
    EXPECT_EQ(got.road_types, map.road_types);
    EXPECT_EQ(got.road_variants, map.road_variants);

    const core::Scheduler& want = sim->scheduler;
    const core::Scheduler& have = back.sim->scheduler;
    EXPECT_EQ(have.clock, want.clock);
    EXPECT_EQ(have.buckets, want.buckets);
    EXPECT_EQ(have.cursors, want.cursors);
    ASSERT_EQ(have.slots.size(), want.slots.size());
    for (std::size_t i = 0; i < want.slots.size(); ++i) EXPECT_EQ(have.slots[i], want.slots[i]) << "slot " << i;
    ASSERT_EQ(have.extra_slots.size(), want.extra_slots.size());
    for (std::size_t i = 0; i < want.extra_slots.size(); ++i)
        EXPECT_EQ(have.extra_slots[i], want.extra_slots[i]) << "extra slot " << i;
}

// A file whose continuity record belongs to another game state, and a file
// without one, load as their game state says and run: the record is left
// aside with an info line, so both go on exactly alike.
TEST(SaveLoadSave, ASaveWithAForeignRecordOrNoneLoadsAsSavedAndRuns) {
    SavedTown t;
    complete_objects(t.f.save);
    const formats::ResourceIndex index = t.set.mount();
    auto sim = simulation_from_save(index, t.f.save);
    ASSERT_TRUE(sim);
    testkit::install_walking_clips(*sim->town);
    const std::vector<std::uint8_t> before = saved_bytes(*sim, index, t.f.save);
    step(*sim, index, 600);
    const std::vector<std::uint8_t> state = saved_bytes(*sim, index, t.f.save);
    const ContinuityRecord record = make_continuity_record(*sim);
    const auto file = save_write_container_with_record(testkit::make_save_summary(), state, record);
    // The same record written beside the town's state before its steps,
    // spliced into this file.
    const auto other = save_write_container_with_record(testkit::make_save_summary(), before, record);
    ASSERT_TRUE(file && other);
    const auto entry = [](const std::vector<std::uint8_t>& f) {
        return std::pair{core::load_u32le(f.data() + 12 + 24 + 4), core::load_u32le(f.data() + 12 + 24 + 8)};
    };
    std::vector<std::uint8_t> spliced = *file;
    const auto [at, length] = entry(spliced);
    const auto [other_at, other_length] = entry(*other);
    ASSERT_EQ(length, other_length);
    std::copy_n(other->begin() + other_at, length, spliced.begin() + at);
    const auto plain = formats::save_write_container(testkit::make_save_summary(), state);
    ASSERT_TRUE(plain);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    std::vector<std::uint64_t> digests;
    for (const Case& c : {Case{"another game state", spliced, "belongs to another game state"},
                          Case{"no record", *plain, "has no continuity record"}}) {
        testkit::LogCapture log("hollenmark_sim::town::save");
        EXPECT_EQ(read_continuity_record(c.bytes), std::nullopt) << c.name;
        EXPECT_NE(log.text().find(c.line), std::string::npos) << c.name << ": " << log.text();
        auto parsed = parse_save_file(c.bytes);
        ASSERT_TRUE(parsed) << c.name;
        auto loaded = simulation_from_save(index, parsed->state);
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().to_string();
        testkit::install_walking_clips(*loaded->town);
        EXPECT_EQ(loaded->calendar.time, sim->calendar.time) << c.name;
        step(*loaded, index, 600);
        EXPECT_EQ(loaded->town->citizens.size(), 2u) << c.name;
        digests.push_back(testkit::town_digest(*loaded->town, loaded->rng));
    }
    EXPECT_EQ(digests[0], digests[1]);
}

// The town digest of the walker's case after its run, saved and loaded and
// 600 steps on: the same in release, sanitizer and no-FMA builds.
constexpr std::uint64_t kKeptGoOnDigest = 0xa5aab9ba7e2085e4;

// A building placed after the load is saved with the components its
// template lists, and no template lists a state machine: the save still
// holds its machine, so it loads back as a building with the works it hosts.
TEST(SaveLoadSave, ABuildingPlacedSinceTheLoadComesBackWithItsMachineAndWorks) {
    SavedTown t;
    complete_objects(t.f.save);
    const formats::ResourceIndex index = t.set.mount();
    auto sim = simulation_from_save(index, t.f.save);
    ASSERT_TRUE(sim) << sim.error().to_string();
    testkit::install_walking_clips(*sim->town);
    ASSERT_TRUE(place_entity_in_rect(*sim, index, testkit::kNewGameWorkshop, CellArea{8, 10, 2, 2}));
    const game::EntityId mill = sim->town->placed.size() - 1;
    step(*sim, index, 600);
    ASSERT_TRUE(sim->town->sites.contains(mill));
    const game::StateMachine machine = sim->town->sites.at(mill).machine;
    // A produce work of the mill, as its machine files one once built.
    game::JobRegistry& jobs = sim->town->jobs;
    const game::JobId produce = jobs.next_id++;
    jobs.works[produce] = game::Job{.kind = game::job::ConsumeProduce{}, .entity = mill, .id = produce, .cell = 10 * 16 + 8};

    testkit::LogCapture jobs_log("hollenmark_sim::town::load::construction::jobs");
    Reloaded again = reload(saved_bytes(*sim, index, t.f.save), index);
    ASSERT_TRUE(again.sim);
    const game::Town& town = *again.sim->town;
    ASSERT_TRUE(again.sim->save_link);
    const auto object = again.sim->save_link->entity_objects.at(mill);
    ASSERT_TRUE(object);
    const std::string* saved_template = read_text_field(again.base, again.base.objects.at(*object).fields,
                                                        "entity.template");
    ASSERT_NE(saved_template, nullptr);
    EXPECT_EQ(resource_path_key(*saved_template), resource_path_key(testkit::kNewGameWorkshop));
    ASSERT_TRUE(town.sites.contains(mill));
    const game::StateMachine& back = town.sites.at(mill).machine;
    EXPECT_EQ(std::tuple(back.state, back.state_index, back.pending, back.transition),
              std::tuple(machine.state, machine.state_index, machine.pending, machine.transition));
    ASSERT_TRUE(town.jobs.works.contains(produce));
    EXPECT_EQ(town.jobs.works.at(produce).entity, mill);
    EXPECT_TRUE(std::holds_alternative<game::job::ConsumeProduce>(town.jobs.works.at(produce).kind));
    EXPECT_EQ(jobs_log.text().find("host without a site"), std::string::npos) << jobs_log.text();
}

// The pile of `material` lying on cell (x, y), if there is one.
std::optional<game::EntityId> pile_on(const game::Town& town, std::uint64_t material, std::int32_t x, std::int32_t y) {
    for (const auto& [e, pile] : town.piles)
        if (pile.material == material && town.placed.at(e).x == x && town.placed.at(e).y == y) return e;
    return std::nullopt;
}

// A pile dropped after the load lies on a goods template that lists no map:
// the save still holds its place and its pick-up work, so it loads back
// where it lay, with its count, its work and the citizen on the way to it.
TEST(SaveLoadSave, APileDroppedSinceTheLoadComesBackWithItsPlaceWorkAndPickUp) {
    NewGameTown n;
    ASSERT_TRUE(n.game.town);
    const formats::ResourceIndex& index = n.index;
    Reloaded first = reload(n.saved(), index);
    ASSERT_TRUE(first.sim);
    SimState* sim = &*first.sim;
    game::Town& town = *sim->town;
    const auto logs = template_index(index, testkit::kNewGameLogs, town.templates);
    ASSERT_TRUE(logs);
    resolve_template_materials(town, index);
    ASSERT_TRUE(town.templates.at(*logs).raw_material);
    const std::uint64_t material = *town.templates.at(*logs).raw_material;
    // Dropped where the first citizen stands, off every building.
    const game::Vec3 at = town.agents.character_records.at(0).position;
    const std::int32_t width = town.town_map.width;
    const std::int32_t cell = game::world_to_cell_index(width, at.x, at.y);
    const std::int32_t x = cell % width;
    const std::int32_t y = cell / width;
    game::EntityId dropped = 0;
    {
        game::TownContext ctx =
            game::build_town_context(town, sim->rng, *sim->terrain, town_frame_hooks(), game::TownContextValues{});
        dropped = game::create_pile(ctx, *logs, x, y, 3, 0.0f, 0, 0);
        game::queue_pickup_jobs(ctx, town.jobs);
    }
    ASSERT_TRUE(town.piles.contains(dropped));
    // Saved once a citizen has claimed it and is on the way.
    for (int i = 0; i < kSteps && !town.piles.at(dropped).claimer; ++i) {
        (void)simulation_step(*sim, index, 1.0f / 60.0f);
        ASSERT_TRUE(town.piles.contains(dropped)) << "picked up at once, after " << i << " steps";
    }
    const game::Pile want = town.piles.at(dropped);
    ASSERT_TRUE(want.claimer) << "nobody came for the pile";
    ASSERT_NE(want.pickup_job, game::kNoJob);

    testkit::LogCapture log("hollenmark_sim::town::load");
    Reloaded again = saved_and_loaded(*sim, index, first.base);
    ASSERT_TRUE(again.sim);
    const game::Town& back = *again.sim->town;
    // Every entity came back but the citizens, who are no placed entities.
    EXPECT_THAT(log.text(), ::testing::HasSubstr("not restored yet: {\"Template\\\\Citizen.rsc:resource\": 8}\n"));
    EXPECT_EQ(log.text().find("warning"), std::string::npos) << log.text();
    const std::optional<std::uint64_t> back_material = [&]() -> std::optional<std::uint64_t> {
        for (std::uint64_t m = 0; m < back.raw_materials.size(); ++m)
            if (back.raw_materials[m].key == town.raw_materials[material].key) return m;
        return std::nullopt;
    }();
    ASSERT_TRUE(back_material);
    const auto pile = pile_on(back, *back_material, x, y);
    ASSERT_TRUE(pile) << "the pile is not on its cell";
    const game::Pile& got = back.piles.at(*pile);
    EXPECT_EQ(got.count, 3);
    EXPECT_EQ(got.claimer, want.claimer);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.pickup_job, want.pickup_job);
    ASSERT_TRUE(back.jobs.works.contains(want.pickup_job));
    const game::Job& work = back.jobs.works.at(want.pickup_job);
    EXPECT_TRUE(std::holds_alternative<game::job::Pickup>(work.kind));
    EXPECT_EQ(work.entity, *pile);
    // The claimer's walk to the pile names the pile it came back as.
    bool walking_to_it = false;
    for (const auto& level : back.agents.character_records.at(*want.claimer).actions.levels)
        for (const auto& entry : level)
            if (const auto* p = std::get_if<game::action::PickupRawMaterial>(&entry.action))
                walking_to_it = walking_to_it || p->entity == *pile;
    EXPECT_TRUE(walking_to_it);

    // The claimer goes on to pick it up.
    step(*again.sim, index, kSteps);
    EXPECT_FALSE(back.piles.contains(*pile)) << "the pile was never picked up";
}

// A town that stops, is saved and loaded, and goes on is the town that never
// stopped: its citizens' age clocks travel in the continuity record, since an
// age clock restarted from the saved age rounds differently. The commute
// cycle starts within the 18,001 steps; in the last case the walker is saved
// on her way with goods in hand. Where the runs part, the draw traces of the
// two halves name the first draw at which they did.
TEST(SaveLoadSave, ALoadedTownGoesOnAsTheTownThatNeverStopped) {
    struct Case {
        int n;
        bool carrying;
    };
    for (const Case c : {Case{1, false}, Case{600, false}, Case{18'001, false}, Case{120, true}}) {
        const std::string label = fmt::format("{} + {} steps{}", c.n, c.n, c.carrying ? ", carrying" : "");
        SavedTown t(c.carrying);
        complete_objects(t.f.save);
        const formats::ResourceIndex index = t.set.mount();
        auto straight = simulation_from_save(index, t.f.save);
        ASSERT_TRUE(straight);
        testkit::install_walking_clips(*straight->town);
        auto halted = simulation_from_save(index, t.f.save);
        ASSERT_TRUE(halted);
        testkit::install_walking_clips(*halted->town);
        step(*straight, index, c.n);
        step(*halted, index, c.n);
        if (c.carrying) {
            const game::ActionStack& stack = halted->town->agents.character_records[0].actions;
            ASSERT_FALSE(stack.levels.empty()) << label;
            ASSERT_TRUE(std::holds_alternative<std::unique_ptr<game::action::MoveTo>>(
                stack.levels.back().front().action))
                << label << ": the walker has arrived before the save";
            ASSERT_FALSE(halted->town->agents.citizen_records[0].carried.empty()) << label;
        }
        Reloaded resumed = saved_and_loaded(*halted, index, t.f.save);
        ASSERT_TRUE(resumed.sim) << label;

        auto straight_draws = std::make_shared<core::DrawTrace>();
        auto resumed_draws = std::make_shared<core::DrawTrace>();
        straight->rng.trace.attach(straight_draws);
        resumed.sim->rng.trace.attach(resumed_draws);
        step(*straight, index, c.n);
        step(*resumed.sim, index, c.n);
        straight->rng.trace.detach();
        resumed.sim->rng.trace.detach();
        // The commute cycle draws in the longest case, so the traces are not
        // empty there.
        if (c.n == 18'001) {
            EXPECT_FALSE(straight_draws->entries.empty());
        }
        EXPECT_EQ(testkit::first_draw_difference(*straight_draws, *resumed_draws), std::nullopt) << label;
        expect_same_town(*straight, *resumed.sim, label);

        // Both runs saved and loaded again, and on for 600 steps.
        Reloaded a = saved_and_loaded(*straight, index, t.f.save);
        Reloaded b = saved_and_loaded(*resumed.sim, index, resumed.base);
        ASSERT_TRUE(a.sim && b.sim) << label;
        expect_same_town(*a.sim, *b.sim, label + ", both saved and loaded");
        step(*a.sim, index, 600);
        step(*b.sim, index, 600);
        expect_same_town(*a.sim, *b.sim, label + ", both saved, loaded and 600 steps on");
        if (c.carrying) {
            const std::uint64_t digest = testkit::town_digest(*b.sim->town, b.sim->rng);
            std::printf("continued town digest: %016llx\n", static_cast<unsigned long long>(digest));
            EXPECT_EQ(digest, kKeptGoOnDigest);
        }
    }
}

}  // namespace
}  // namespace hm::sim::test
