// The weather and tornadoes: one environment update (a step of the game's
// frame), and one tornado damage tick with destroy radius 10 among 1,000
// characters on a 256-cell map.
#include <benchmark/benchmark.h>

#include "hm/core/random.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/nature/environment/environment.hpp"
#include "hm/game/nature/tornado/tornado.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

void BM_UpdateEnvironment(benchmark::State& state) {
    hm::formats::ClimateGenerator climate;
    climate.climate_values = {40.0f, 25.0f, 5.0f, 4.0f};
    climate.climate_values_2 = {5.0f, 1.0f, 0.2f};
    for (auto& row : climate.monthly_weather) row = {0.5f, 0.7f, 0.9f, 0.0f};
    Environment env = new_environment(climate, 0);
    env.transition_times = {30.0f, 40.0f};
    hm::core::Mt19937 rng = hm::core::rand_seed(7);
    const float dt = 0.016666f;
    float s = 0;
    for (auto _ : state) {
        s = s + dt;
        if (s >= 3600.0f) s = 0;
        benchmark::DoNotOptimize(update_environment(env, s, dt, rng));
    }
}
BENCHMARK(BM_UpdateEnvironment);

void BM_TornadoDamageTick(benchmark::State& state) {
    hm::testkit::TownKit kit(256);
    Town& town = kit.town();
    EntityTemplate t;
    t.key = "tornado";
    // A tick every step, standing still.
    t.tornado_part = TornadoPart{.damage_period = 1, .duration = 3'000'000, .speed = 0.0f, .min_path_length = 0,
                                 .destroy_radius = 10, .scatter_radius = 5};
    const auto tmpl = kit.add_template(std::move(t));
    const auto tree = kit.natural("tree");
    hm::core::Mt19937 rng = hm::core::rand_seed(3);
    for (int i = 0; i < 2000; ++i)
        kit.place(tree, static_cast<std::int32_t>(hm::core::rand_below(rng, 256)),
                  static_cast<std::int32_t>(hm::core::rand_below(rng, 256)));
    // 1,000 characters, a tenth of them around the tornado.
    for (std::uint64_t i = 0; i < 1000; ++i) {
        const float spread = i % 10 == 0 ? 12.0f : 128.0f;
        const Vec3 at{hm::core::rand_float_tol(rng) * spread, hm::core::rand_float_tol(rng) * spread, 0.0f};
        character_tree_add(town.characters.tree, i % 2 == 0 ? CharacterKind::Citizen : CharacterKind::Animal, i, at,
                           0.3f);
    }
    PlacedEntity p;
    p.template_index = tmpl;
    p.w = p.h = 1;
    p.x = p.y = 128;
    const auto id = static_cast<EntityId>(town.placed.size());
    town.placed.push_back(p);
    Tornado record;
    record.active = 1;
    record.strength = 1.0f;
    record.moving = 1;
    record.position = {0.5f, 0.5f, 0.0f};
    record.target = record.position;
    for (auto& point : record.path) point = {100.0f, 100.0f, 0.0f};
    // Hits on trees end them once; keep them standing so every tick does
    // the same work.
    const TornadoHitCalls calls{.end_natural = [](TownContext&, EntityId) {},
                                .remove_animal = [](TownContext&, JobRegistry&, EntityId) {}};
    TownContext ctx = kit.context();
    for (auto _ : state) {
        town.tornado_state.tornadoes[id] = record;
        update_tornadoes(ctx, town.jobs, 16'666, calls);
        ctx.removals.clear();
    }
}
BENCHMARK(BM_TornadoDamageTick);

}  // namespace
