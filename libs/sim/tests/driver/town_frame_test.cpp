// The simulation step runs the town's own frame: the fixture town moved into a
// simulation and stepped by the driver with the production passes lives as it
// does in the test kit's frame (its hungry eat, its sawmill makes planks, its
// piles are carried in), keeps its goods and repeats its digest, and its
// rules see the weather as the step began.
#include <gtest/gtest.h>

#include <optional>

#include "hm/core/scheduler.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/testkit/sim_town.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::sim {
namespace {

constexpr std::uint64_t kSteps = 3'000;

// A kit town in a simulation, every citizen scheduled in the citizens'
// bucket as a town's construction registers them, and the fixture's
// production limits. The kit keeps the name tables the town points at.
struct SimTown {
    testkit::TownKit kit;
    SimState sim;
    explicit SimTown(testkit::TownKit k = testkit::fixture_town(50)) : kit(std::move(k)), sim(testkit::sim_from_kit(kit)) {
        // The player's production limits, as the fixture sets them: none.
        for (std::size_t c = 0; c < kStockCategories; ++c) sim.stock.limit[c] = 1000;
    }
    void step() { simulation_step(sim, formats::ResourceIndex{}, 1.0f / 60.0f, production_passes()); }
};

// Every living citizen holds one active slot in the citizens' bucket whose
// value names it; the dead hold none; the bucket holds nothing else.
::testing::AssertionResult schedule_matches_citizens(const SimState& sim) {
    const auto& citizens = sim.town->citizens;
    std::size_t living = 0;
    for (std::size_t i = 0; i < citizens.size(); ++i) {
        const bool registered = i < sim.citizen_schedule.size() && sim.citizen_schedule[i].has_value();
        if (citizens[i].alive != registered)
            return ::testing::AssertionFailure() << "citizen " << i << (registered ? " dead but scheduled" : " unscheduled");
        if (!registered) continue;
        ++living;
        const core::SchedulerSlot* slot = core::scheduler_slot(sim.scheduler, *sim.citizen_schedule[i]);
        if (slot == nullptr || !slot->active || slot->bucket != 1 || slot->value != game::kCitizenAgentBase + i)
            return ::testing::AssertionFailure() << "citizen " << i << " has a wrong slot";
    }
    if (sim.scheduler.buckets[1].size() != living)
        return ::testing::AssertionFailure() << sim.scheduler.buckets[1].size() << " in the citizens' bucket for "
                                             << living << " living citizens";
    return ::testing::AssertionSuccess();
}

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

// Citizens that the town gains in a step (a wave of nomads admitted at the
// town hall, a newborn) are scheduled in that step and live in the
// simulation's own steps: they age and walk. Those that die leave the
// scheduler in the step they die.
TEST(SimTownFrame, NewcomersAndNewbornsLiveAndTheDeadLeaveTheSchedule) {
    testkit::TownKit kit = testkit::fixture_town(20);
    const game::EntityId hall = testkit::add_counting_town_hall(
        kit, 4, 14, {{0.5f, -2.0f, 0.0f}, {-0.5f, -2.0f, 0.0f}}, game::NewcomerDescription{.leaving_month = 12});
    // A mother near her time.
    constexpr game::CitizenIndex kMother = 2;
    ASSERT_EQ(kit.town().citizens[kMother].sex, 0);
    kit.town().agents.citizen_records[kMother].reproduction = 0.05f;
    SimTown t(std::move(kit));
    game::Town& town = *t.sim.town;
    const std::size_t founders = town.citizens.size();
    ASSERT_TRUE(schedule_matches_citizens(t.sim));

    // The hall is visited by the scheduler (five buildings a step), so it may
    // count its waves before the builder's death and the birth: wait for all.
    const auto settled = [&] {
        return town.sites.at(hall).machine.state == game::state_id(game::SiteState::NewcomersArrived) &&
               !town.citizens[0].alive && town.citizens.size() > founders;
    };
    for (int i = 0; i < 12'000 && !settled(); ++i) {
        t.step();
        ASSERT_TRUE(schedule_matches_citizens(t.sim)) << "step " << i;
    }
    ASSERT_EQ(town.sites.at(hall).machine.state, 17);
    EXPECT_FALSE(town.citizens[0].alive);  // the old builder
    ASSERT_EQ(town.citizens.size(), founders + 1);
    const game::CitizenIndex child = founders;
    EXPECT_EQ(town.citizens[child].guardian, kMother);
    const std::size_t waves = town.sites.at(hall).immigration->newcomers.size();
    EXPECT_EQ(waves, 20u);

    town.changes.commands.push_back(game::command::StateMessage{hall, 7});
    t.step();
    ASSERT_TRUE(schedule_matches_citizens(t.sim));
    ASSERT_EQ(town.citizens.size(), founders + 1 + waves);
    std::vector<game::Vec3> start;
    std::vector<float> born_age;
    for (std::size_t k = child; k < town.citizens.size(); ++k) {
        start.push_back(town.agents.character_records[k].position);
        born_age.push_back(town.citizens[k].age);
    }
    for (int i = 0; i < 3'000; ++i) {
        t.step();
        ASSERT_TRUE(schedule_matches_citizens(t.sim)) << "step " << i;
    }
    // 50 s at a year an hour, to within a few visits.
    const float fifty_seconds = 50.0f / 3600.0f;
    for (std::size_t k = child; k < town.citizens.size(); ++k) {
        const std::size_t j = k - child;
        ASSERT_TRUE(town.citizens[k].alive) << k;
        EXPECT_NEAR(town.citizens[k].age - born_age[j], fifty_seconds, fifty_seconds * 0.05f) << k;
        const game::Vec3 p = town.agents.character_records[k].position;
        EXPECT_TRUE(p.x != start[j].x || p.y != start[j].y) << k << " never moved";
    }
}

// The kit's seeded wood with its clocks run four times as fast: growth and
// seed drops take a quarter of the months, so the wood's whole life (growth,
// seeds, shrubs, ends) fits in five minutes of steps instead of twenty and
// the test runs a quarter of the steps (it is slow under the sanitizers).
// The counts at the end are of the same order as the slow wood's.
testkit::TownKit quick_wood_town() {
    testkit::TownKit kit = testkit::wood_town();
    for (game::EntityTemplate& t : kit.town().templates) {
        if (!t.growth_params) continue;
        t.growth_params->growth_months *= 0.25f;
        t.growth_params->seed_months *= 0.25f;
    }
    return kit;
}

// The seeded wood of the kit's nature tests lives in the simulation's own
// step as in the kit's frame: it grows, drops seeds, spawns shrubs and ends,
// the placed list, the map and the scheduler agreeing after every step, and
// two runs agree.
TEST(SimTownFrame, ASeededWoodLivesInTheSimulationsStep) {
    constexpr std::uint64_t kFiveMinutes = 5 * 60 * 60;
    SimTown a(quick_wood_town());
    SimTown b(quick_wood_town());
    const std::uint64_t first_new = a.sim.town->placed.size();
    const testkit::WoodCount start = testkit::count_wood(*a.sim.town);
    ASSERT_GT(start.trees, 10u);
    for (std::uint64_t i = 0; i < kFiveMinutes; ++i) {
        a.step();
        const auto wrong = testkit::nature_disagreement(*a.sim.town, a.sim.scheduler);
        ASSERT_FALSE(wrong) << "step " << i << ": " << *wrong;
        b.step();
    }
    const testkit::WoodCount end = testkit::count_wood(*a.sim.town, first_new);
    EXPECT_GT(end.seeded_trees, 0u);
    EXPECT_GT(end.grown_seedlings, 0u);
    EXPECT_GT(end.shrubs, 0u);
    EXPECT_GT(end.ended, start.trees / 2);
    EXPECT_EQ(testkit::town_digest(*a.sim.town, a.sim.rng), testkit::town_digest(*b.sim.town, b.sim.rng));
}

// A house on fire amid eight neighbours that can burn, on the seed given.
// The fire's first spread attempt comes a second after the start and the
// next only after five minutes; the neighbours it sets alight make their
// own first attempt a second later.
struct FireSimTown {
    testkit::TownKit kit;
    SimState sim;
    std::vector<game::EntityId> neighbours;

    FireSimTown(std::uint32_t seed, std::optional<std::int32_t> weather) : kit(16, seed) {
        const game::FireValues fire{.burn_seconds = 0,
                                    .burn_periods = 100,
                                    .spread_period = 1,
                                    .spread_chance = 1,
                                    .margin = 1,
                                    .steps = 4,
                                    .ignition_years = 0,
                                    .ignition_factor = 0};
        game::SiteTemplate st;
        st.entity_template = kit.building("ft:house", 2, 2);
        st.machine_kinds = {game::MachineKind::Workplace,
                            game::MachineKind::Build,
                            game::MachineKind::Destroy};
        st.demolition_tag = 0;
        st.fire = game::fire_description(fire);
        const std::uint64_t house = kit.add_site_template(std::move(st));
        game::EntityId burning = 0;
        for (std::int32_t y = 4; y <= 8; y += 2)
            for (std::int32_t x = 4; x <= 8; x += 2) {
                const game::EntityId e = kit.place_site(house, x, y);
                kit.town().sites.at(e).build_progress = 1;
                kit.town().placed[e].stage = 1;
                kit.put_in_state(e, 2);
                kit.town().sites.at(e).fire = game::FireState{};
                if (x == 6 && y == 6) burning = e;
                else neighbours.push_back(e);
            }
        sim = testkit::sim_from_kit(kit);
        if (weather) {
            game::Environment env;
            env.state = *weather;
            // The weather is drawn again at the start of each 48th of the
            // year: the run stays within the first.
            env.slice = 0;
            sim.environment = env;
        }
        game::TownContext ctx =
            game::build_town_context(*sim.town, sim.rng, *sim.terrain, town_frame_hooks(), game::TownContextValues{});
        EXPECT_TRUE(game::ignite_site(ctx, sim.town->jobs, burning));
        game::keep_town_context_lists(ctx);
    }
    void step_once() { simulation_step(sim, formats::ResourceIndex{}, 1.0f / 60.0f, production_passes()); }
    std::int32_t burning_neighbours() const {
        std::int32_t n = 0;
        for (const game::EntityId e : neighbours) {
            const auto site = sim.town->sites.find(e);
            n += site != sim.town->sites.end() && site->second.fire && site->second.fire->burn_left != 0 ? 1 : 0;
        }
        return n;
    }
};

// While the weather is in its state 0 as a step begins, the frame's fire
// rule halves a spread's chance: a sure spread becomes an even one. With the
// same seed the draws are the same up to the spread, so the halved fire
// never spreads where the whole one did not; over forty seeds it spreads
// about half as often. Other weather, or none, halves nothing.
TEST(SimTownFrame, TheWeatherAsTheStepBeginsHalvesAFiresSpread) {
    constexpr int kSeeds = 40;
    constexpr int kSteps = 90;  // a second and a half
    std::int32_t whole = 0;
    std::int32_t halved = 0;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        std::int32_t spread[3] = {};
        const std::optional<std::int32_t> weathers[3] = {std::nullopt, 3, 0};
        for (int w = 0; w < 3; ++w) {
            FireSimTown t(seed, weathers[w]);
            for (int step = 0; step < kSteps; ++step) t.step_once();
            spread[w] = t.burning_neighbours();
        }
        EXPECT_EQ(spread[1], spread[0]);
        EXPECT_LE(spread[2], spread[0]);
        whole += spread[0];
        halved += spread[2];
    }
    // A sure spread misses only when the attempt falls on the fire's own house.
    EXPECT_GT(whole, kSeeds * 3 / 4);
    EXPECT_GT(halved, kSeeds / 4);
    EXPECT_LT(halved, kSeeds * 3 / 4);
}

}  // namespace
}  // namespace hm::sim
