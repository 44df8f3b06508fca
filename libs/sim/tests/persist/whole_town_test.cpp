// Whole towns through a save and a load: a town holding every kind of
// component the saver writes, and towns grown from the new-game package,
// saved, loaded as a simulation and saved again give the same bytes, and
// the loaded town runs on as the one that was saved.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/every_kind_templates.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "save_difference.hpp"

namespace hm::sim::test::whole_town {
namespace {

void run(SimState& sim, const formats::ResourceIndex& index, int n) {
    for (int i = 0; i < n; ++i) (void)simulation_step(sim, index, 1.0f / 60.0f);
}

// A new game on the new-game package (with the templates of every kind when
// asked), its map record kept for the save.
struct NewGame {
    testkit::ResourceSet set;
    formats::ResourceIndex index;
    NewGameParams params = new_game_params_default();
    std::optional<MapData> map;
    SimState sim;

    NewGame(bool every_kind, std::uint32_t seed, std::int32_t map_size) : sim(new_sim_state(seed)) {
        testkit::put_new_game(set, map_size);
        set.put("Game/Climate/Fair.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                    b.no_ref().str("Fair").boolean(true);
                    for (int i = 0; i < 55; ++i) b.f32(1.0f);
                }));
        if (every_kind) testkit::put_every_kind_templates(set);
        index = set.mount();
        params.seed = seed;
        auto generated = map_generate(index, params);
        EXPECT_TRUE(generated) << generated.error().to_string();
        if (!generated) return;
        map = std::move(*generated);
        set_map(sim, *map);
        auto town = assemble_new_town(index, every_kind ? testkit::kEveryKindStart : testkit::kNewGameStartCondition,
                                      map->size / 2, *sim.terrain, sim.rng, sim.scheduler);
        EXPECT_TRUE(town);
        if (!town) return;
        testkit::install_walking_clips(*town);
        town->river_points = map_river_points(*map);
        set_town(sim, std::move(*town));
        // The climate and weather, as a new game of the game has them.
        std::vector<std::optional<std::string>> weathers;
        for (const formats::ReferencePair& pair : map->environment.reference_pairs) weathers.push_back(pair.first);
        auto climate = simulation_state_load(sim.environment, index, params, weathers, nullptr);
        EXPECT_TRUE(climate) << climate.error().to_string();
    }

    game::Town& town() { return *sim.town; }

    // The new game's save state, encoded.
    std::vector<std::uint8_t> first_save() {
        SimStringTables texts(index);
        NewGameSaveInput input;
        input.map = make_generated_map_record(*map);
        input.params = params;
        auto bytes = formats::save_write_state(new_game_save_state(sim, index, texts, input));
        EXPECT_TRUE(bytes) << bytes.error().to_string();
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    }
};

// A save file of the state and the simulation's continuity record, loaded
// again; the loaded state is kept as the base of the next save.
struct Loaded {
    LoadedSave base;
    std::optional<SimState> sim;
};

Loaded load(const std::vector<std::uint8_t>& state, const formats::ResourceIndex& index, const SimState& from) {
    Loaded out;
    const auto file =
        save_write_container_with_record(testkit::make_save_summary(), state, make_continuity_record(from));
    EXPECT_TRUE(file);
    if (!file) return out;
    auto parsed = parse_save_file(*file);
    EXPECT_TRUE(parsed) << parsed.error().to_string();
    if (!parsed) return out;
    out.base = std::move(parsed->state);
    auto sim = simulation_from_save(index, out.base);
    EXPECT_TRUE(sim) << sim.error().to_string();
    if (!sim) return out;
    out.sim.emplace(std::move(*sim));
    testkit::install_walking_clips(*out.sim->town);
    if (const auto record = read_continuity_record(*file)) apply_continuity_record(*out.sim, *record);
    return out;
}

std::vector<std::uint8_t> save_again(const Loaded& loaded, const formats::ResourceIndex& index) {
    SimStringTables texts(index);
    auto bytes = formats::save_write_state(simulation_save(*loaded.sim, index, texts, loaded.base, loaded.base.town_name));
    EXPECT_TRUE(bytes) << bytes.error().to_string();
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

void expect_same_run(const SimState& a, const SimState& b, const std::string& when) {
    EXPECT_EQ(a.calendar.time, b.calendar.time) << when;
    EXPECT_TRUE(a.rng == b.rng) << when;
    EXPECT_EQ(testkit::town_digest(*a.town, a.rng), testkit::town_digest(*b.town, b.rng)) << when;
}

// A free w × h rectangle with a free border, searched row by row from the
// corner; none when the map has no room.
std::optional<CellArea> free_rect(const game::Town& town, std::int32_t w, std::int32_t h) {
    const game::TownMap& map = town.town_map;
    const std::int32_t side = map.side();
    const auto free = [&](std::int32_t x, std::int32_t y) {
        const auto cell = static_cast<std::size_t>(y * side + x);
        return map.occupancy[cell].set == 0 && map.ground_cells[cell].set == 0 &&
               !game::kind_in(game::kWaterKindMask, map.cell_types[cell]);
    };
    for (std::int32_t y = 2; y + h + 2 <= side; ++y)
        for (std::int32_t x = 2; x + w + 2 <= side; ++x) {
            bool ok = true;
            for (std::int32_t dy = -1; ok && dy <= h; ++dy)
                for (std::int32_t dx = -1; ok && dx <= w; ++dx) ok = free(x + dx, y + dy);
            if (ok) return CellArea{x, y, w, h};
        }
    return std::nullopt;
}

game::EntityId place(NewGame& g, const char* path, std::int32_t w, std::int32_t h) {
    const auto rect = free_rect(g.town(), w, h);
    EXPECT_TRUE(rect) << path;
    if (!rect) return game::kNoIndex;
    EXPECT_TRUE(place_entity_in_rect(g.sim, g.index, path, *rect)) << path;
    return g.town().placed.size() - 1;
}

// A merchant's boat moored at the post, as the trade rules leave one that
// has sailed in along its route (the map has no water to plan one on). The
// boat is sent inside a town frame, whose close registers it with the
// component scheduler under its template's class.
std::optional<game::EntityId> moor_boat(SimState& sim, game::EntityId post) {
    game::Town& town = *sim.town;
    game::Site& site = town.sites.at(post);
    const auto& trade = town.site_templates.at(site.template_index).trade;
    if (!trade || !site.trade) return std::nullopt;
    const std::uint64_t kind = trade->boat_template;
    const formats::CharacterDescription& d = town.boat_characters.at(kind);
    const game::PlacedEntity& at = town.placed[post];
    const game::Vec3 dock{at.position.x + 2.0f, at.position.y, at.position.z};
    game::PlacedEntity boat_entity;
    boat_entity.template_index = kind;
    boat_entity.bucket = town.templates[kind].bucket;
    boat_entity.w = 1;
    boat_entity.h = 1;
    boat_entity.model = game::kNoIndex;
    boat_entity.position = dock;
    boat_entity.alive = 1;
    const game::EntityId id = town.placed.size();
    town.placed.push_back(boat_entity);
    game::TradeBoat boat;
    boat.post = post;
    boat.character.values.values = {d.float_1, d.float_2, d.float_3, d.float_4, d.float_5,
                                    d.float_6, d.float_7, d.float_8, d.float_9};
    boat.character.radius = d.float_1;
    boat.character.position = dock;
    boat.character.animation_set = 0;
    boat.yaw_offset = d.float_2;
    boat.route = {{dock.x + 30.0f, dock.y, 0.0f}, {dock.x + 10.0f, dock.y, 0.0f}, dock};
    boat.template_index = kind;
    boat.dock = dock;
    boat.dock_yaw = 90.0f;
    boat.target = dock;
    boat.index = 2;
    boat.state = game::BoatState::Docked;
    boat.character.tree_slot = game::character_tree_add(town.characters, 2, id, dock, boat.character.radius);
    town.characters.boats.insert_or_assign(id, std::move(boat));
    site.trade->merchant = id;
    schedule_new_entities(sim, id);
    return id;
}

// Every site kind the packages describe, with its parts in use; the sheep
// in the fold; a merchant's boat at the trading post; a second well square.
struct EveryKindTown : NewGame {
    game::EntityId field = 0, orchard = 0, fold = 0, post = 0, forester = 0, dock = 0, lodge = 0, market = 0,
                   cemetery = 0, camp = 0, well = 0, mill = 0;
    std::optional<game::EntityId> boat;

    explicit EveryKindTown(bool with_boat = false) : NewGame(true, 290, 64) {
        if (!sim.town) return;
        field = place(*this, testkit::kEveryKindField, 4, 4);
        orchard = place(*this, testkit::kEveryKindOrchard, 4, 4);
        fold = place(*this, testkit::kEveryKindFold, 4, 4);
        post = place(*this, testkit::kEveryKindTradingPost, 3, 3);
        forester = place(*this, testkit::kEveryKindForester, 2, 2);
        dock = place(*this, testkit::kEveryKindFishingDock, 2, 2);
        lodge = place(*this, testkit::kEveryKindHuntingLodge, 2, 2);
        market = place(*this, testkit::kEveryKindMarket, 3, 3);
        cemetery = place(*this, testkit::kEveryKindCemetery, 3, 3);
        camp = place(*this, testkit::kEveryKindCamp, 2, 2);
        well = place(*this, testkit::kEveryKindWell, 1, 1);
        for (const auto& [id, site] : town().sites)
            if (town().templates[town().placed[id].template_index].key == resource_path_key(testkit::kNewGameWorkshop))
                mill = id;
        // Two hands for the mill: they fetch logs and carry them.
        town().changes.commands.push_back(game::command::AddWorker{mill});
        town().changes.commands.push_back(game::command::AddWorker{mill});
        run(sim, index, 300);
        // The stray sheep go into the fold, as its pasture work puts them.
        game::PastureLivestock& pen = town().characters.pasture_livestock.at(fold);
        for (const auto& [id, a] : town().characters.animals)
            if (a.owner.kind == game::LivestockOwnerKind::Stray) pen.livestock_template = a.template_index;
        pen.capacity = 4;
        game::Wildlife w = game::town_wildlife(town(), sim.rng, *sim.terrain, sim.scheduler);
        game::fill_pasture(w, fold);
        if (with_boat) boat = moor_boat(sim, post);
        // The well is registered with the fire fighters in its square.
        game::FireFighting& fire = town().fire_fighting;
        const game::PlacedEntity& at = town().placed[well];
        if (fire.squares_per_row > 0) {
            const auto square = static_cast<std::size_t>((at.y / game::kFireSquare) * fire.squares_per_row +
                                                          at.x / game::kFireSquare);
            if (square < fire.wells.size()) fire.wells[square].push_back(at.y * town().town_map.side() + at.x);
        }
    }
};

// Saved as a new game, loaded and saved again: the same bytes. Gives the
// loaded simulation.
Loaded expect_identity(NewGame& g, const std::string& what) {
    const std::vector<std::uint8_t> first = g.first_save();
    Loaded loaded = load(first, g.index, g.sim);
    EXPECT_TRUE(loaded.sim) << what;
    if (!loaded.sim) return loaded;
    const std::vector<std::uint8_t> again = save_again(loaded, g.index);
    if (again != first) {
        auto a = formats::save_parse_block_tree(first);
        auto b = formats::save_parse_block_tree(again);
        EXPECT_TRUE(a && b);
        if (a && b) ADD_FAILURE() << what << ", saved again, the state differs:\n" << save_difference(*a, *b);
    }
    return loaded;
}

TEST(WholeTownSave, ATownOfEveryKindLoadedAndSavedAgainGivesTheSameBytes) {
    EveryKindTown t;
    ASSERT_TRUE(t.sim.town);
    Loaded loaded = expect_identity(t, "every kind");
    ASSERT_TRUE(loaded.sim);
    // What the town holds: herds of deer, sheep in the fold, every site.
    const game::Town& town = *loaded.sim->town;
    EXPECT_FALSE(town.characters.herds.empty());
    EXPECT_FALSE(town.characters.pasture_livestock.at(t.fold).animals.empty());
    for (const game::EntityId e : {t.field, t.orchard, t.fold, t.post, t.forester, t.dock, t.lodge, t.market,
                                   t.cemetery, t.camp, t.well})
        EXPECT_TRUE(town.sites.contains(e)) << e;
}

// A merchant's boat at the post keeps its scheduling entry: the loaded boat
// sits in its class list again, at the place the save gave it.
TEST(WholeTownSave, ATownWithABoatAtThePostLoadedAndSavedAgainGivesTheSameBytes) {
    EveryKindTown t(true);
    ASSERT_TRUE(t.sim.town);
    ASSERT_TRUE(t.boat);
    Loaded loaded = expect_identity(t, "a boat at the post");
    ASSERT_TRUE(loaded.sim);
    const game::Town& town = *loaded.sim->town;
    ASSERT_TRUE(town.characters.boats.contains(*t.boat));
    EXPECT_EQ(town.characters.boats.at(*t.boat).post, std::optional<game::EntityId>(t.post));
    EXPECT_EQ(town.sites.at(t.post).trade->merchant, t.boat);
    const core::SchedulerSlot* slot = core::scheduler_slot(loaded.sim->scheduler, *t.boat);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->bucket, static_cast<std::int64_t>(t.town().placed[*t.boat].bucket));
}

// The town of every kind loaded runs on as the town that was saved: the
// same draws, generator and calendar for 600 steps; then both saved and
// loaded, the same town. (Compared after a load of both: a loaded animal's
// flags keep its component's low bits and a loaded citizen's flags its
// educated bit, which the new town's records do not have and no rule reads.)
TEST(WholeTownSave, ATownOfEveryKindLoadedRunsOnAsTheSavedOne) {
    EveryKindTown t;
    ASSERT_TRUE(t.sim.town);
    Loaded loaded = load(t.first_save(), t.index, t.sim);
    ASSERT_TRUE(loaded.sim);
    auto a_draws = std::make_shared<core::DrawTrace>();
    auto b_draws = std::make_shared<core::DrawTrace>();
    t.sim.rng.trace.attach(a_draws);
    loaded.sim->rng.trace.attach(b_draws);
    run(t.sim, t.index, 600);
    run(*loaded.sim, t.index, 600);
    t.sim.rng.trace.detach();
    loaded.sim->rng.trace.detach();
    EXPECT_FALSE(a_draws->entries.empty());
    EXPECT_EQ(testkit::first_draw_difference(*a_draws, *b_draws), std::nullopt);
    EXPECT_EQ(t.sim.calendar.time, loaded.sim->calendar.time);
    EXPECT_TRUE(t.sim.rng == loaded.sim->rng);

    Loaded a = load(t.first_save(), t.index, t.sim);
    Loaded b = load(save_again(loaded, t.index), t.index, *loaded.sim);
    ASSERT_TRUE(a.sim && b.sim);
    expect_same_run(*a.sim, *b.sim, "both saved and loaded after 600 steps");
}

// A new town of the new-game package grown until its citizens walk, work and
// carry goods, saved as a new game, loaded and saved again: the same bytes;
// and the same once the loaded town has run 600 steps more.
TEST(WholeTownSave, AGrownTownLoadedAndSavedAgainGivesTheSameBytes) {
    NewGame g(false, 77, 64);
    ASSERT_TRUE(g.sim.town);
    for (const auto& [id, site] : g.town().sites)
        if (g.town().templates[g.town().placed[id].template_index].key == resource_path_key(testkit::kNewGameWorkshop))
            for (int k = 0; k < 2; ++k) g.town().changes.commands.push_back(game::command::AddWorker{id});
    run(g.sim, g.index, 6'000);
    const game::Town& grown = g.town();
    std::size_t carrying = 0;
    std::size_t walking = 0;
    for (std::size_t i = 0; i < grown.citizens.size(); ++i) {
        carrying += grown.agents.citizen_records[i].carried.empty() ? 0 : 1;
        walking += grown.agents.character_records[i].actions.levels.empty() ? 0 : 1;
    }
    EXPECT_FALSE(grown.jobs.works.empty());
    EXPECT_GT(walking, 0u);
    std::printf("grown town: %zu citizens, %zu busy, %zu carrying, %zu works, %zu piles\n", grown.citizens.size(), walking,
                carrying, grown.jobs.works.size(), grown.piles.size());

    const std::vector<std::uint8_t> first = g.first_save();
    Loaded loaded = load(first, g.index, g.sim);
    ASSERT_TRUE(loaded.sim);
    // The new town's adults are educated; the save keeps that among the
    // citizen's flags.
    std::size_t educated = 0;
    ASSERT_EQ(loaded.sim->town->citizens.size(), grown.citizens.size());
    for (std::size_t i = 0; i < grown.citizens.size(); ++i) {
        educated += grown.citizens[i].educated ? 1 : 0;
        EXPECT_EQ(loaded.sim->town->citizens[i].educated, grown.citizens[i].educated) << i;
    }
    EXPECT_GT(educated, 0u);
    const std::vector<std::uint8_t> again = save_again(loaded, g.index);
    if (again != first) {
        auto a = formats::save_parse_block_tree(first);
        auto b = formats::save_parse_block_tree(again);
        ASSERT_TRUE(a && b);
        ADD_FAILURE() << "at 0 steps, saved again, the state differs:\n" << save_difference(*a, *b);
    }

    run(*loaded.sim, g.index, 600);
    const std::vector<std::uint8_t> on = save_again(loaded, g.index);
    Loaded reloaded = load(on, g.index, *loaded.sim);
    ASSERT_TRUE(reloaded.sim);
    const std::vector<std::uint8_t> on_again = save_again(reloaded, g.index);
    if (on_again != on) {
        auto a = formats::save_parse_block_tree(on);
        auto b = formats::save_parse_block_tree(on_again);
        ASSERT_TRUE(a && b);
        ADD_FAILURE() << "after 600 steps, saved again, the state differs:\n" << save_difference(*a, *b);
    }
}

}  // namespace
}  // namespace hm::sim::test::whole_town
