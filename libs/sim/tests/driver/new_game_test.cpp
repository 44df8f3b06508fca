// A new game from the test kit's package: a new state, the generated map, the
// assembled town set into the state, then two thousand steps of the
// production passes. Its citizens are scheduled by the town model, its
// workshop works, and the same seed and data give the same town.
#include <gtest/gtest.h>

#include <map>

#include "hm/game/model/command.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::sim {
namespace {

constexpr std::uint64_t kGameSteps = 2'000;
// The digest of the town after kGameSteps from seed 290, kept so that every build
// (release, sanitizers, without FMA) is compared with the same run.
constexpr std::uint64_t kKeptDigest = 12496952113016541792ull;

struct Game {
    SimState sim;
    formats::ResourceIndex resources;
    explicit Game(std::uint32_t seed) : sim(new_sim_state(seed)) {
        testkit::ResourceSet set;
        testkit::put_new_game(set, 64);
        resources = set.mount();
        NewGameParams params = new_game_params_default();
        params.seed = seed;
        const auto map = map_generate(resources, params);
        EXPECT_TRUE(map) << map.error().to_string();
        set_map(sim, *map);
        auto town = assemble_new_town(resources, testkit::kNewGameStartCondition, map->size / 2, *sim.terrain, sim.rng,
                                      sim.scheduler);
        EXPECT_TRUE(town);
        testkit::install_walking_clips(*town);
        set_town(sim, std::move(*town));
    }
    std::optional<game::EntityId> site_of(std::string_view key) const {
        for (const auto& [id, site] : sim.town->sites)
            if (sim.town->templates[sim.town->placed[id].template_index].key == key) return id;
        return std::nullopt;
    }
    void run(std::uint64_t steps) {
        for (std::uint64_t i = 0; i < steps; ++i) (void)simulation_step(sim, resources, 1.0f / 60.0f);
    }
};

// Every living citizen holds exactly one active slot of the citizens' bucket.
void expect_one_slot_each(const SimState& sim) {
    const core::Scheduler& s = sim.scheduler;
    std::map<std::uint64_t, int> listed;
    for (const std::uint64_t id : s.buckets[1]) ++listed[id];
    for (std::size_t i = 0; i < sim.town->citizens.size(); ++i) {
        if (!sim.town->citizens[i].alive) continue;
        ASSERT_LT(i, sim.citizen_schedule.size());
        ASSERT_TRUE(sim.citizen_schedule[i]) << i;
        const std::uint64_t id = *sim.citizen_schedule[i];
        const core::SchedulerSlot* slot = core::scheduler_slot(s, id);
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(slot->active);
        EXPECT_EQ(slot->bucket, 1);
        EXPECT_EQ(slot->value, game::kFirstCitizenAgent + i);
        EXPECT_EQ(listed[id], 1) << i;
    }
}

TEST(NewGame, ATownFromThePackageLivesItsFirstSteps) {
    Game g(290);
    const game::Town& town = *g.sim.town;
    ASSERT_GE(town.citizens.size(), 6u);
    expect_one_slot_each(g.sim);
    const auto mill = g.site_of(std::string(testkit::kNewGameWorkshop) + ":resource");
    ASSERT_TRUE(mill);
    // Two hands for the sawmill, as a player hires them.
    g.sim.town->changes.commands.push_back(game::command::AddWorker{*mill});
    g.sim.town->changes.commands.push_back(game::command::AddWorker{*mill});
    std::vector<game::Vec3> start;
    for (const auto& c : town.agents.character_records) start.push_back(c.position);
    g.run(kGameSteps);
    expect_one_slot_each(g.sim);
    const game::Town& after = *g.sim.town;
    // The state's default limits let the workshop work: its workers are in and
    // its production cycle has run.
    EXPECT_EQ(after.professions.workplaces.at(*mill).workers.size(), 2u);
    ASSERT_TRUE(after.sites.at(*mill).consume_produce);
    EXPECT_GT(after.sites.at(*mill).consume_produce->produced, 0);
    EXPECT_EQ(after.professions.workplaces.at(*mill).flags & game::bits_of(game::WorkplaceFlag::Stopped), 0u);
    std::size_t moved = 0;
    for (std::size_t k = 0; k < start.size(); ++k) {
        const game::Vec3 p = after.agents.character_records[k].position;
        if (p.x != start[k].x || p.y != start[k].y) ++moved;
    }
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(testkit::town_digest(after, g.sim.rng), kKeptDigest);
    Game again(290);
    again.sim.town->changes.commands.push_back(game::command::AddWorker{*mill});
    again.sim.town->changes.commands.push_back(game::command::AddWorker{*mill});
    again.run(kGameSteps);
    EXPECT_EQ(testkit::town_digest(*again.sim.town, again.sim.rng), testkit::town_digest(after, g.sim.rng))
        << testkit::town_digest(after, g.sim.rng);
}

// Over ten thousand steps of the player's iterations, the queues that the
// rules fill are emptied by the step that fills them: none grows.
TEST(NewGame, NoQueueOfTheNewTownGrows) {
    Game g(290);
    class KeyText final : public TextLookup {
    public:
        std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
        TextAt text_at(std::string_view, std::int32_t) override { return {}; }
    } text;
    const NewGameParams params;
    const game::Town& town = *g.sim.town;
    for (int i = 0; i < 10'000; ++i) {
        simulation_iterate(g.sim, g.resources, text, params, 1, 1.0f / 60.0f, false);
        const std::size_t waiting = town.spawn_requests.size() + town.terraform_requests.size() +
                                    town.terrain_jobs.size() + town.event_requests.size() + town.view_updates.size() +
                                    town.road_views.size() + town.entity_toggles.size() +
                                    town.changes.cleared_roads.size() + town.storage_events.size() +
                                    town.removed.size() + town.ended.size() + town.changes.commands.size();
        ASSERT_EQ(waiting, 0u) << "step " << i;
    }
}

TEST(NewGame, TheSeedDecidesTheTown) {
    const Game a(290);
    const Game b(290);
    const Game c(291);
    const auto shape = [](const game::Town& t) {
        std::vector<std::tuple<std::uint64_t, std::int32_t, std::int32_t>> out;
        for (const auto& p : t.placed) out.emplace_back(p.template_index, p.x, p.y);
        return out;
    };
    EXPECT_EQ(shape(*a.sim.town), shape(*b.sim.town));
    EXPECT_EQ(a.sim.town->citizens, b.sim.town->citizens);
    EXPECT_EQ(a.sim.town->known, b.sim.town->known);
    EXPECT_EQ(a.sim.town->characters.herds, b.sim.town->characters.herds);
    EXPECT_NE(shape(*a.sim.town), shape(*c.sim.town));
    EXPECT_NE(a.sim.town->citizens, c.sim.town->citizens);
}

}  // namespace
}  // namespace hm::sim
