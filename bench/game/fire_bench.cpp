// Fire: a fire fighter's search for the nearest burning building over a
// 256-cell map with 20 fires, ring by ring as the well's job step walks the
// squares.
#include <benchmark/benchmark.h>

#include "hm/core/random.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/nature/site_pass/site_pass.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

// Times two passes over buildings on a 256-cell map. The fire search scans the grid's squares
// outward from one cell, handing radius and best on from square to square; the site pass gives
// batches of homes to update_site_pass. Both fill their town once, before the timed loop, and
// reuse one context made after the last house is placed.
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
            // The start cell 128 lies in square 16, as 128 / 8 = 16 with the 8-cell squares that
            // the ring test below counts in.
            const std::int32_t x = 16 + dx, y = 16 + dy;
            if (x < 0 || y < 0 || x >= side || y >= side) return;
            scan_fire_square(ctx, y * side + x, dx, dy, cell, radius, best);
        };
        for (std::int32_t r = 0; r < side; ++r) {
            for (std::int32_t dy = -r; dy <= r; ++dy) {
                scan(-r, dy);
                scan(r, dy);
            }
            // The two columns above already took the corners, so the rows leave them out: ring 1
            // takes 6 squares there and 2 here.
            for (std::int32_t dx = -r + 1; dx <= r - 1; ++dx) {
                scan(dx, -r);
                scan(dx, r);
            }
            // With radius still at 256 this needs r = 32, so an earlier stop depends on a scan
            // having lowered radius.
            if (r * 8 >= radius) break;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_FireSearch);

}  // namespace

namespace {

// The per-site pass among 2,000 homes: one step's five due sites (the
// building bucket's visits), and every site at once for comparison.
void BM_SitePass(benchmark::State& state) {
    hm::testkit::TownKit kit(256);
    Town& town = kit.town();
    town.raw_materials = {{"wood", 0x40, 1, 0}};
    SiteTemplate st;
    st.entity_template = kit.building("house", 2, 2);
    const auto house = kit.add_site_template(std::move(st));
    std::vector<EntityId> homes;
    // Rows of 48 homes, 5 cells apart: the last, i = 1,999, stands at x = 8 + 31 * 5 = 163 and y =
    // 8 + 41 * 5 = 213.
    for (std::int32_t i = 0; homes.size() < 2000; ++i) {
        const EntityId b = kit.place_site(house, 8 + (i % 48) * 5, 8 + (i / 48) * 5);
        ResidenceRecord r;
        r.families = {{1}};
        r.burn_time = 20;
        r.inventory = town.inventories.size();
        town.inventories.emplace_back();
        town.inventories.back().items = {{0, 1'000'000, 0}};
        town.building_records[b] = r;
        homes.push_back(b);
    }
    TownContext ctx = kit.context();
    const auto per_step = static_cast<std::size_t>(state.range(0));
    std::vector<SitePassItem> items;
    std::size_t cursor = 0;
    for (auto _ : state) {
        items.clear();
        // The cursor outlives the round, so batches of 5 come back to the first home after 400
        // rounds, while a batch of 2,000 takes in the whole town.
        for (std::size_t k = 0; k < per_step; ++k, cursor = (cursor + 1) % homes.size())
            items.emplace_back(homes[cursor], 16'667);
        update_site_pass(ctx, items, 16'667);
    }
}
BENCHMARK(BM_SitePass)->Arg(5)->Arg(2000);

}  // namespace
