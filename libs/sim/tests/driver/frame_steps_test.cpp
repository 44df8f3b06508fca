// The town model's own steps of the frame and around it: the frame's result,
// entities that appear and end keeping the scheduler in step, fruit on a
// visit, the terrain works, and the fixture town stepped by the production
// driver with every queue drained.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "hm/core/scheduler.hpp"
#include "hm/game/model/command.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim {
namespace {

using game::EntityId;
using testkit::TownKit;

constexpr float kStepDt = 1.0f / 60.0f;

SimState kit_sim(TownKit& kit) {
    SimState sim;
    sim.terrain = kit.heights();
    sim.rng = kit.rng();
    sim.town = std::move(kit.town());
    return sim;
}

std::size_t bucket_listings(const core::Scheduler& s, std::uint64_t id) {
    std::size_t n = 0;
    for (const auto& list : s.buckets) n += static_cast<std::size_t>(std::count(list.begin(), list.end(), id));
    return n;
}

bool run_frame(SimState& sim) { return town_frame_update(sim, formats::ResourceIndex{}, kStepDt, 0.0f, StockPairs{}); }

TEST(TownFrameSteps, TheResultIsWhetherTheTownHasACharacter) {
    TownKit empty(16);
    SimState a = kit_sim(empty);
    EXPECT_FALSE(run_frame(a));
    TownKit one(16);
    one.add_citizen(4, 4);
    SimState b = kit_sim(one);
    sync_citizen_schedule(b);
    EXPECT_TRUE(run_frame(b));
}

TEST(TownFrameSteps, ARequestedEntityIsScheduledOnceAndTheEndedLeaveInTheirFrame) {
    TownKit kit(16);
    const std::uint64_t shed = kit.building("Template/Shed.rsc", 2, 2);
    const EntityId old = kit.place(shed, 10, 10);
    SimState sim = kit_sim(kit);
    ASSERT_TRUE(core::schedule_components(sim.scheduler, old, old, 0));
    game::Town& town = *sim.town;
    town.spawn_requests.push_back({shed, {2, 2, 4, 4}, 0, 0, {}});
    run_frame(sim);
    ASSERT_EQ(town.placed.size(), 2u);
    EXPECT_TRUE(town.spawn_requests.empty());
    EXPECT_TRUE(town.town_changed);
    EXPECT_EQ(bucket_listings(sim.scheduler, 1), 1u);
    run_frame(sim);
    EXPECT_EQ(bucket_listings(sim.scheduler, 1), 1u);

    // The old shed ends; an id past the placed list and a living entity
    // named in the list are left alone.
    town.placed[old].alive = 0;
    town.ended = {1'000'000, old, 1, old};
    run_frame(sim);
    EXPECT_EQ(bucket_listings(sim.scheduler, old), 0u);
    EXPECT_EQ(bucket_listings(sim.scheduler, 1), 1u);
    EXPECT_TRUE(town.ended.empty());
}

// A tornado that is spent leaves the scheduler in the frame it ends, as a
// save and load would take it out: a town run on and the same town reloaded
// visit the same entities.
TEST(TownFrameSteps, ASpentTornadoLeavesTheSchedulerInItsFrame) {
    TownKit kit(16);
    const std::uint64_t funnel = kit.natural("Template/Tornado.rsc");
    kit.town().templates[funnel].tornado_part = game::TornadoPart{};
    const EntityId tornado = kit.place(funnel, 8, 8);
    SimState sim = kit_sim(kit);
    ASSERT_TRUE(core::schedule_components(sim.scheduler, tornado, tornado, 0));
    game::Tornado spent;
    spent.active = 0;
    sim.town->tornado_state.tornadoes[tornado] = spent;
    run_frame(sim);
    ASSERT_FALSE(sim.town->tornado_state.tornadoes.contains(tornado));
    EXPECT_EQ(sim.town->placed[tornado].alive, 0);
    EXPECT_EQ(bucket_listings(sim.scheduler, tornado), 0u);
}

// The ended entities leave their buckets in the order a walk over every
// bucket would find them, so the lists keep the order such a walk leaves.
TEST(TownFrameSteps, TheEndedLeaveInTheOrderOfAWalkOverTheBuckets) {
    TownKit kit(16);
    const std::uint64_t stone = kit.natural("Template/Stone.rsc");
    for (std::int32_t i = 0; i < 12; ++i) kit.place(stone, i, 0);
    SimState sim = kit_sim(kit);
    for (std::uint64_t e = 0; e < 12; ++e) ASSERT_TRUE(core::schedule_components(sim.scheduler, e, e, e % 3 == 0 ? 2 : 0));
    const std::vector<EntityId> dying{9, 1, 6, 4, 10, 3};
    for (const EntityId e : dying) sim.town->placed[e].alive = 0;

    core::Scheduler walked = sim.scheduler;
    const auto dead = core::collect_dead_bucket_ids(walked, sim.town->placed.size(),
                                                    [&](std::uint64_t id) { return sim.town->placed[id].alive == 0; });
    for (const std::uint64_t id : dead) core::unschedule_components(walked, id);

    sim.town->ended = dying;
    unschedule_ended(sim);
    EXPECT_EQ(sim.scheduler, walked);
}

TEST(TownFrameSteps, FruitRipensOnAVisitByTheOrchardsRule) {
    struct Case {
        const char* name;
        float temperature;
        std::int32_t month;
        float growth;
        bool picked;
        float want_ripeness;
        bool want_picked;
    };
    // One month to ripen, best at 60 within 20; each visit is 30 s, a tenth
    // of the month, from ripeness 0.5.
    const Case cases[] = {
        {"best weather", 60.0f, 3, 1.0f, false, 0.6f, false},
        {"frost at 32 outside the range", 32.0f, 3, 1.0f, false, 0.0f, false},
        {"33 outside the range", 33.0f, 3, 1.0f, false, 0.5f, false},
        {"not grown", 60.0f, 3, 0.5f, false, 0.5f, false},
        {"picked in the harvest months", 60.0f, 8, 1.0f, true, 0.5f, true},
        {"picked, cleared after them", 60.0f, 2, 1.0f, true, 0.6f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TownKit kit(16);
        const std::uint64_t tree = kit.natural("Template/Apple.rsc");
        kit.town().templates[tree].fruit = game::FruitParams{std::nullopt, 1.0f, 60.0f, 20.0f};
        const EntityId e = kit.place(tree, 3, 3);
        kit.town().placed[e].growth_value = c.growth;
        kit.town().tree_fruit[e] = {0.5f, 0, c.picked};
        SimState sim = kit_sim(kit);
        const DueEntityValues values{static_cast<float>(c.month) * 300.0f + 150.0f, c.temperature};
        EXPECT_FALSE(due_entity_step(sim, e, 30'000'000, values));
        EXPECT_NEAR(sim.town->tree_fruit[e].ripeness, c.want_ripeness, 1e-6f);
        EXPECT_EQ(sim.town->tree_fruit[e].picked, c.want_picked);
    }
}

TEST(TownFrameSteps, ATombstoneEndsWhenItsTimeRunsOut) {
    TownKit kit(16);
    const EntityId stone = kit.place(kit.building("Template/Tombstone.rsc", 1, 1), 3, 3);
    kit.town().cemetery_timers[stone] = 40'000'000;
    SimState sim = kit_sim(kit);
    due_entity_step(sim, stone, 30'000'000, {});
    EXPECT_EQ(sim.town->placed[stone].alive, 1);
    due_entity_step(sim, stone, 30'000'000, {});
    EXPECT_EQ(sim.town->placed[stone].alive, 0);
    EXPECT_EQ(sim.town->ended, (std::vector<EntityId>{stone}));
}

TEST(TerrainWorks, LevelsAndUndoesQueuedWork) {
    TownKit kit(16);
    kit.raise(0, 0, 16, 16, 1.0f);
    const EntityId hut = kit.place(kit.building("Template/Hut.rsc", 1, 1), 3, 3);
    SimState sim = kit_sim(kit);
    game::Town& town = *sim.town;
    const terrain::HeightField raised = *sim.terrain;

    // An undo without a recorded terraform changes nothing.
    town.terrain_jobs.push_back({game::TerrainJobKind::Restore, 0, 0.0f, hut});
    EXPECT_FALSE(apply_terrain_works(sim));
    EXPECT_EQ(*sim.terrain, raised);
    EXPECT_TRUE(town.terrain_jobs.empty());

    // A hut of 2 × 1 cells at (4, 5): the height points of its cells.
    town.terraform_requests.push_back({4, 5, 6, 6});
    EXPECT_TRUE(apply_terrain_works(sim));
    EXPECT_TRUE(town.terraform_requests.empty());
    for (std::int32_t y = 0; y <= 16; ++y)
        for (std::int32_t x = 0; x <= 16; ++x) {
            const bool levelled = x >= 4 && x <= 6 && y >= 5 && y <= 6;
            EXPECT_EQ(sim.terrain->heights[static_cast<std::size_t>(x + y * 17)], levelled ? 0 : 256) << x << ", " << y;
        }
    town.terraform_requests.push_back({4, 5, 6, 6});
    EXPECT_FALSE(apply_terrain_works(sim));

    // A quarry digs its one point, 0.5 under the hut's origin, down to the
    // job's floor of -0.25; a hut without dig points digs nothing.
    const terrain::HeightField levelled = *sim.terrain;
    town.terrain_jobs.push_back({game::TerrainJobKind::DigQuarry, 0, -0.25f, hut});
    EXPECT_FALSE(apply_terrain_works(sim));
    EXPECT_EQ(*sim.terrain, levelled);
    town.templates[town.placed[hut].template_index].quarry_part =
        game::QuarryPart{std::make_shared<const std::vector<game::Vec3>>(std::vector<game::Vec3>{{0, 0, -0.5f}}), {}};
    town.terrain_jobs.push_back({game::TerrainJobKind::DigQuarry, 0, -0.25f, hut});
    EXPECT_TRUE(apply_terrain_works(sim));
    std::vector<std::size_t> dug;
    for (std::size_t i = 0; i < levelled.heights.size(); ++i)
        if (sim.terrain->heights[i] != levelled.heights[i]) dug.push_back(i);
    ASSERT_EQ(dug.size(), 1u);
    EXPECT_EQ(sim.terrain->heights[dug[0]], -64);
    // The hut stands at the centre of its cell (3, 3); the dig truncates to
    // the cell's first height point.
    EXPECT_EQ(dug[0], 3u + 3u * 17u);
    town.terrain_jobs.push_back({game::TerrainJobKind::DigQuarry, 0, -0.25f, hut});
    EXPECT_FALSE(apply_terrain_works(sim));
}

// A town set into the state (a loaded one) may hold entities that ended
// before: they leave the scheduler at the first frame, as later ones do.
TEST(TownFrameSteps, ASetTownsEndedEntitiesLeaveAtTheFirstFrame) {
    TownKit kit(16);
    const std::uint64_t shed = kit.building("Template/Shed.rsc", 2, 2);
    const EntityId gone = kit.place(shed, 2, 2);
    const EntityId standing = kit.place(shed, 8, 8);
    kit.town().placed[gone].alive = 0;
    SimState sim;
    sim.terrain = kit.heights();
    for (const EntityId e : {gone, standing}) ASSERT_TRUE(core::schedule_components(sim.scheduler, e, e, 0));
    set_town(sim, std::move(kit.town()));
    EXPECT_EQ(sim.town->ended, (std::vector<EntityId>{gone}));
    run_frame(sim);
    EXPECT_EQ(bucket_listings(sim.scheduler, gone), 0u);
    EXPECT_EQ(bucket_listings(sim.scheduler, standing), 1u);
    EXPECT_TRUE(sim.town->ended.empty());
}

// What must never pile up while a town runs.
::testing::AssertionResult queues_drained(const SimState& sim) {
    const game::Town& t = *sim.town;
    const std::pair<const char*, std::size_t> sizes[] = {
        {"spawn requests", t.spawn_requests.size()},   {"terraform requests", t.terraform_requests.size()},
        {"terrain jobs", t.terrain_jobs.size()},       {"event requests", t.event_requests.size()},
        {"view updates", t.view_updates.size()},       {"road views", t.road_views.size()},
        {"entity toggles", t.entity_toggles.size()},   {"cleared roads", t.changes.cleared_roads.size()},
        {"storage events", t.storage_events.size()},   {"removed", t.removed.size()},
        {"ended", t.ended.size()},                     {"commands", t.changes.commands.size()},
    };
    for (const auto& [name, size] : sizes)
        if (size != 0) return ::testing::AssertionFailure() << size << " " << name;
    const auto dead = core::collect_dead_bucket_ids(sim.scheduler, t.placed.size(),
                                                    [&](std::uint64_t id) { return t.placed[id].alive == 0; });
    if (!dead.empty()) return ::testing::AssertionFailure() << "entity " << dead.front() << " ended but is scheduled";
    return ::testing::AssertionSuccess();
}

class KeyText final : public TextLookup {
public:
    std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
    TextAt text_at(std::string_view, std::int32_t) override { return {}; }
};

// The first w × h rectangle of free flat cells, rows first.
std::pair<std::int32_t, std::int32_t> first_free_area(const game::Town& town, std::int32_t w, std::int32_t h) {
    const std::int32_t n = town.town_map.side();
    for (std::int32_t y = 0; y + h <= n; ++y)
        for (std::int32_t x = 0; x + w <= n; ++x) {
            bool free = true;
            for (std::int32_t j = y; j < y + h && free; ++j)
                for (std::int32_t i = x; i < x + w && free; ++i) {
                    const auto c = static_cast<std::size_t>(i + j * n);
                    free = town.town_map.occupancy[c].set == 0 && town.town_map.ground_cells[c].set == 0 &&
                           town.town_map.cell_types[c] == game::kKindFlat && town.town_map.road_types[c] == game::kNoRoad;
                }
            if (free) return {x, y};
        }
    return {-1, -1};
}

TEST(TownFrameSteps, TheFixtureTownRunsTenThousandStepsWithItsQueuesDrained) {
    EXPECT_TRUE(town_frame_ready());
    testkit::TownKit kit = testkit::fixture_town(50);
    SimState sim = kit_sim(kit);
    for (std::size_t c = 0; c < kStockCategories; ++c) sim.stock.limit[c] = 1000;
    sync_citizen_schedule(sim);
    game::Town& town = *sim.town;
    // The houses' site template is found by its template's key, as a site
    // template read from the packages is.
    std::uint64_t house = 0;
    for (std::uint64_t s = 0; s < town.site_templates.size(); ++s)
        if (town.site_templates[s].residence) house = s;
    const std::uint64_t house_template = town.site_templates[house].entity_template;
    town.site_templates[house].key = town.templates[house_template].key;

    const formats::ResourceIndex resources;
    KeyText text;
    const NewGameParams game;
    std::optional<EntityId> rebuilt, marker;
    std::int32_t road = -1;
    std::pair<std::int32_t, std::int32_t> levelled{-1, -1};
    for (int i = 0; i < 10'000; ++i) {
        if (i == 500) {
            // A demolished building's rebuild, a levelled site, a notice and
            // a cleared road, as the rules and the player queue them.
            const auto [x, y] = first_free_area(town, 2, 2);
            ASSERT_GE(x, 0);
            town.spawn_requests.push_back({house_template, {x, y, x + 2, y + 2}, 0, 0, {}});
            rebuilt = town.placed.size();
            levelled = first_free_area(town, 3, 3);
            sim.terrain->heights[static_cast<std::size_t>(levelled.first + 1 + (levelled.second + 1) * 33)] = 200;
            town.terraform_requests.push_back({levelled.first, levelled.second, levelled.first + 2, levelled.second + 2});
            town.event_requests.push_back({14, 2, town.professions.residences.front()});
        }
        if (i == 501) {
            const auto [x, y] = first_free_area(town, 1, 1);
            road = x + y * town.town_map.side();
            town.town_map.road_types[static_cast<std::size_t>(road)] = 1;
            town.changes.commands.push_back(game::command::ClearRoad{road, house_template});
            marker = town.placed.size();
        }
        const std::size_t log_before = sim.event_log.entries.size();
        simulation_iterate(sim, resources, text, game, 1, kStepDt, false);
        ASSERT_TRUE(queues_drained(sim)) << "step " << i;
        if (i == 500) {
            ASSERT_LT(*rebuilt, town.placed.size());
            EXPECT_EQ(town.placed[*rebuilt].template_index, house_template);
            EXPECT_TRUE(town.sites.contains(*rebuilt));
            EXPECT_EQ(bucket_listings(sim.scheduler, *rebuilt), 1u);
            EXPECT_EQ(sim.terrain->heights[static_cast<std::size_t>(levelled.first + 1 + (levelled.second + 1) * 33)], 0);
            EXPECT_EQ(sim.event_log.entries.size(), log_before + 1);
            EXPECT_EQ(sim.event_log.entries.back().kind, 14);
        }
        if (i == 501) {
            ASSERT_LT(*marker, town.placed.size());
            const game::PlacedEntity& m = town.placed[*marker];
            EXPECT_EQ(m.template_index, house_template);
            EXPECT_EQ(m.x + m.y * town.town_map.side(), road);
            EXPECT_TRUE(town.sites.contains(*marker));
        }
    }
}

}  // namespace
}  // namespace hm::sim
