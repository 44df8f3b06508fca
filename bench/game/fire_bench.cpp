// Fire: a fire fighter's search for the nearest burning building over a
// 256-cell map with 20 fires, ring by ring as the well's job step walks the
// squares.
#include <benchmark/benchmark.h>

#include "hm/core/random.hpp"
#include "hm/game/fire/fire.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

void BM_FireSearch(benchmark::State& state) {
    hm::testkit::TownKit kit(256);
    Town& town = kit.town();
    SiteTemplate st;
    st.entity_template = kit.building("house", 2, 2);
    const auto house = kit.add_site_template(std::move(st));
    ensure_fire_grid(town);
    hm::core::Mt19937 rng = hm::core::rand_seed(5);
    for (int i = 0; i < 20; ++i) {
        const auto x = static_cast<std::int32_t>(hm::core::rand_below(rng, 250));
        const auto y = static_cast<std::int32_t>(hm::core::rand_below(rng, 250));
        const EntityId b = kit.place_site(house, x, y);
        fire_grid_add(town.fire_fighting, b, x, y);
    }
    TownContext ctx = kit.context();
    const std::int32_t cell = kit.cell(128, 128);
    const std::int32_t side = town.fire_fighting.squares_per_row;
    for (auto _ : state) {
        std::int32_t radius = 256;
        FireTarget best;
        const auto scan = [&](std::int32_t dx, std::int32_t dy) {
            const std::int32_t x = 16 + dx, y = 16 + dy;
            if (x < 0 || y < 0 || x >= side || y >= side) return;
            fire_search_square(ctx, y * side + x, dx, dy, cell, radius, best);
        };
        for (std::int32_t r = 0; r < side; ++r) {
            for (std::int32_t dy = -r; dy <= r; ++dy) {
                scan(-r, dy);
                scan(r, dy);
            }
            for (std::int32_t dx = -r + 1; dx <= r - 1; ++dx) {
                scan(dx, -r);
                scan(dx, r);
            }
            if (r * 8 >= radius) break;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_FireSearch);

}  // namespace
