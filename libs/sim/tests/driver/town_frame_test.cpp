// The simulation step runs the town's own frame: the fixture town moved into a
// simulation and stepped by the driver with the production passes lives as it
// does in the test kit's frame (its hungry eat, its sawmill makes planks, its
// piles are carried in), keeps its goods and repeats its digest.
#include <gtest/gtest.h>

#include "hm/core/scheduler.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::sim {
namespace {

constexpr std::uint64_t kSteps = 3'000;

// The fixture town in a simulation, every citizen scheduled in the citizens'
// bucket as the town model registers them, and the fixture's production
// limits. The kit keeps the name tables the
// town points at.
struct SimTown {
    testkit::TownKit kit = testkit::fixture_town(50);
    SimState sim;
    SimTown() {
        sim.terrain = kit.heights();
        sim.rng = kit.rng();
        sim.town = std::move(kit.town());
        // The player's production limits, as the fixture sets them: none.
        for (std::size_t c = 0; c < kStockCategories; ++c) sim.stock.limit[c] = 1000;
        for (std::size_t k = 0; k < sim.town->agents.character_records.size(); ++k)
            EXPECT_TRUE(core::scheduler_add(sim.scheduler, game::kCitizenAgentBase + k, 1).has_value());
    }
};

TEST(SimTownFrame, TheProductionDriverRunsTheTownsFrame) {
    EXPECT_TRUE(town_frame_ready());
    EXPECT_EQ(production_passes().town_frame_update, &town_frame_update);
}

TEST(SimTownFrame, TheFixtureTownLivesKeepsItsGoodsAndRepeatsItsDigest) {
    SimTown a;
    SimTown b;
    const formats::ResourceIndex resources;
    const auto goods = testkit::goods_by_category(*a.sim.town);
    const testkit::GoodsBooks books = testkit::goods_books(*a.sim.town);
    std::vector<game::Vec3> start;
    for (const auto& c : a.sim.town->agents.character_records) start.push_back(c.position);

    for (std::uint64_t i = 0; i < kSteps; ++i) {
        simulation_step(a.sim, resources, 1.0f / 60.0f, production_passes());
        if (i % 100 == 99) {
            ASSERT_EQ(testkit::goods_by_category(*a.sim.town), testkit::booked_goods(goods, books, *a.sim.town))
                << "step " << i;
        }
        simulation_step(b.sim, resources, 1.0f / 60.0f, production_passes());
    }
    EXPECT_EQ(testkit::town_digest(*a.sim.town, a.sim.rng), testkit::town_digest(*b.sim.town, b.sim.rng));

    const game::Town& town = *a.sim.town;
    std::size_t moved = 0;
    for (std::size_t k = 0; k < start.size(); ++k) {
        const game::Vec3 p = town.agents.character_records[k].position;
        if (p.x != start[k].x || p.y != start[k].y) ++moved;
    }
    EXPECT_GT(moved, 20u);
    constexpr std::size_t kFoodCategory = 5;
    EXPECT_GT(town.statistics.by_category[kFoodCategory], 0);
    ASSERT_EQ(town.trackers.size(), 1u);
    const auto& made = town.trackers.begin()->second.this_year;
    ASSERT_EQ(made.size(), 1u);
    EXPECT_GT(made[0].second, 0);
    EXPECT_GT(town.sites.rbegin()->second.build_progress, 0);
}

}  // namespace
}  // namespace hm::sim
