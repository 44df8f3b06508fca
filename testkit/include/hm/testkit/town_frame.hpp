// Runs a TownKit town step by step with the game passes in the town frame's
// order (the pending town changes, shared clips, animals and nomads, natural
// animations, citizens, scheduled agents, spawning of buckets 0 to 2, the
// construction step of the per-site pass for every site, spawning of
// buckets 3 and 4, removed entities, lives, new entities scheduled, then the
// views and the commute cycle), so that a test watches a small town live for
// many steps. Placed entities go through the component scheduler by their
// template's bucket; citizens through a round-robin stand-in.
// The calls whose rules are not built yet run as production's stand-ins.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/core/scheduler.hpp"

#include "hm/game/model/environment.hpp"
#include "hm/game/model/goals.hpp"
#include "hm/game/model/model.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/game/passes/calls.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::testkit {

struct FrameTables {
    // The production tables (`stand_in_pass_calls`) and the production
    // think step.
    FrameTables();
    FrameTables(const FrameTables&) = delete;
    FrameTables& operator=(const FrameTables&) = delete;

    game::PassCalls calls{};
    // The production job steps; `calls.job_steps` points here, so the
    // tables stay where they were made.
    game::JobStepTable job_steps{};
    // The production rule hooks.
    game::RuleHooks hooks{};
    // The production goal handlers running `job_steps`, with the fire test
    // and the loiter spot search; `calls.goals` points here.
    game::GoalTable goals{};
    // The component scheduler of the placed entities, and how many of them
    // it has seen (later ones are registered at the next frame).
    core::Scheduler scheduler{};
    std::size_t placed_seen = 0;
    // The stand-in scheduler: up to `per_step` citizens a step, in turn,
    // each with the time since its last visit.
    std::size_t per_step = 15;
    std::size_t next = 0;
    std::vector<game::Micros> last_visit{};
    game::Micros clock = 0;
    std::uint64_t steps = 0;
};

// The production pass calls with the town model's site set-up, as the
// simulation fills them.
game::PassCalls stand_in_pass_calls();

// The walk and stand clips every citizen of the kit plays (the kit's
// citizens have no animation of their own and would not move).
void install_walk_animations(TownKit& kit);

// The agents due in this step, as the stand-in scheduler picks them.
std::vector<game::ScheduledAgent> due_agents(TownKit& kit, FrameTables& tables, game::Micros dt_us);

void run_town_frame(TownKit& kit, FrameTables& tables, float dt);

void run_town_steps(TownKit& kit, FrameTables& tables, std::uint64_t n, float dt = 1.0f / 60.0f);

// The fixture town's life and needs values: no production limits, a year
// passes in an hour, hunger and cold come slowly, hungry and cold at 60,
// starving and freezing at 90 of at most 100, nobody unhappy or unwell enough
// to idle, and work without a tool takes 1.5 times as long.
void set_fixture_needs(TownKit& kit);

// The first disagreement between the placed list, the map and the scheduler,
// or none: every living natural entity that marks its cell holds it, every
// held cell names a living entity standing on it, every living entity of
// buckets 0 to 4 is listed in its own bucket and no ended natural entity is
// listed.
std::optional<std::string> nature_disagreement(const game::Town& town, const core::Scheduler& scheduler);

// A 32 × 32 map seeded with a wood by `seed_new_map`: trees (bucket 2) that
// grow by 1 in two months (600 s) up to about 1.2, drop seeds every half
// month from a growth of 0.3 and spawn shrubs (bucket 3) from 0.6, keeping
// the disc around the centre free.
TownKit wood_town();
// The wood's entities: living trees and shrubs, the living trees from index
// `first_new` on (seeds) and how many of them are half grown, and how many
// natural entities ended.
struct WoodCount {
    std::uint64_t trees = 0;
    std::uint64_t shrubs = 0;
    std::uint64_t seeded_trees = 0;
    std::uint64_t grown_seedlings = 0;
    std::uint64_t ended = 0;
};

WoodCount count_wood(const game::Town& town, std::uint64_t first_new = ~std::uint64_t{0});

// Sheep kept on 6 × 4 pastures (capacity 6) and a 3 × 3 storehouse at
// (2, 2): a pasture's sheep give a unit of wool every 30 s and one meat
// when slaughtered; they are adults at 0.3 years and a breeder is ready 7
// to 15 s after a herder's tending. The frame's production step is the
// herders' own until the gatherers' step carries it. Set up before any
// animal is placed: the town gets a new character tree.
struct PastureFarm {
    std::uint64_t herder = 0;
    std::uint64_t sheep = 0;
    std::uint64_t wool = 0;
    std::uint64_t meat = 0;
    std::uint64_t fence = 0;
    game::EntityId store = 0;
};
PastureFarm add_pasture_farm(TownKit& kit, FrameTables& tables);
// A finished pasture at (x, y) without a kind, in service (code 48), with
// `herders` herders standing below it (appended to `hired`).
game::EntityId add_pasture(TownKit& kit, FrameTables& tables, const PastureFarm& farm, std::int32_t x,
                           std::int32_t y, std::int32_t herders, std::vector<game::CitizenIndex>* hired = nullptr);
// `n` stray sheep around the centre of cell (x, y).
void add_stray_sheep(TownKit& kit, FrameTables& tables, const PastureFarm& farm, std::int32_t n, std::int32_t x,
                     std::int32_t y);

// A town of about `citizens` citizens on 32 × 32 cells: laborers, four
// builders and two carpenters with their walk animations, houses, a
// storehouse holding logs, bread and firewood, a sawmill that turns its own
// logs into planks, two workplaces, piles of logs waiting for their pick-up
// jobs and a construction site with its build job. The needs' thresholds are
// set, the town is cold and the first house has a fire; two laborers start
// hungry and one cold.
TownKit fixture_town(std::size_t citizens);

// A 2×2 town hall at cell (x, y) whose immigration countdown is up, so the
// next site pass sends a wave of nomads (one walker each time, of a template
// of its own) toward its arrival points. Returns the hall's entity id.
game::EntityId add_counting_town_hall(TownKit& kit, std::int32_t x, std::int32_t y,
                                      std::vector<game::Vec3> arrival_points,
                                      std::optional<game::NewcomerDescription> newcomers = std::nullopt);

// A digest of the town's deterministic records (citizens with their age
// clocks, characters' places and plans, goods, piles, jobs, sites, placed
// entities with their growth, growth states and spawn timers, the soil, the
// commute cycle's progress) and of the generator's state; display values
// (animation layers, growth smoothing) are left out.
std::uint64_t town_digest(const game::Town& town, const core::Mt19937& rng);
// The same of every field of an environment.
std::uint64_t environment_digest(const game::Environment& env);

// Units of each material held anywhere: inventories, citizens' hands, piles.
std::map<std::uint64_t, std::int64_t> count_goods(const game::Town& town);
// The town's own books of goods by stock category: made (the production
// counters) and used up (the consumption statistics and the goods that
// buildings burn or consume).
struct GoodsBooks {
    std::map<std::uint64_t, std::int64_t> made{};
    std::map<std::uint64_t, std::int64_t> used{};
};
GoodsBooks goods_books(const game::Town& town);
// Units held anywhere by stock category; a material without a category
// counts under `kMaterialCategories` + its index.
std::map<std::uint64_t, std::int64_t> goods_by_category(const game::Town& town);
// What `goods_by_category` should give now: the goods at `start` with what
// the books say was made since added and what was used up taken away.
std::map<std::uint64_t, std::int64_t> booked_goods(const std::map<std::uint64_t, std::int64_t>& start,
                                                   const GoodsBooks& books_at_start, const game::Town& town);

// The first draw at which two traces part, described with both call sites,
// or none when one trace is the start of the other and both are as long.
std::optional<std::string> first_draw_difference(const core::DrawTrace& a, const core::DrawTrace& b);

}  // namespace hm::testkit
