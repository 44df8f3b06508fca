// Trade costs: a merchant's boat route over a 256-cell map (a sea along the
// south edge, the dock in its middle) and the automatic deal of a post with
// 20 standing orders over a storage of 40 items.
#include <benchmark/benchmark.h>

#include "hm/game/model/town_map.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;
namespace formats = hm::formats;

void BM_PlanBoatRoute(benchmark::State& state) {
    TownKit kit(256);
    kit.paint(0, 200, 255, 255, kKindShallow);
    // Has to come after the painting, since the planner is handed the town's path finder and would
    // otherwise work from the ground as it was before the sea.
    kit.refresh_paths();
    // The outer points, at x -200 and 200, lie beyond the 256-cell map, whose middle is the
    // origin; the boat enters and leaves across the edge.
    const std::vector<std::pair<std::int32_t, std::int32_t>> points = {{-200, 100}, {-120, 100}, {120, 100}, {200, 100}};
    Town& town = kit.town();
    const Vec3 dock{0.0f, 80.0f, 0.0f};
    // Kept outside the loop so the counter can report the last route's length after timing ends.
    // Every iteration plans from the same input.
    std::size_t length = 0;
    for (auto _ : state) {
        const BoatRoute r = plan_boat_route(256, kit.heights(), town.town_map.floors, town.agents.path_finder, points,
                                            dock, 30.0f);
        length = r.route.size();
        benchmark::DoNotOptimize(r.route.data());
    }
    state.counters["route_points"] = static_cast<double>(length);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlanBoatRoute)->Unit(benchmark::kMicrosecond);

void BM_TradeDeal(benchmark::State& state) {
    TownKit kit(32);
    Town& town = kit.town();
    // 40 materials in 8 classes, each a good of price 1 + i % 7.
    for (std::uint32_t i = 0; i < 40; ++i) {
        // Classes are single bits from 10 to 17, repeating every 8 materials: materials 1, 9, 17,
        // 25 and 33 share bit 11. The orders below use the same bits, so each finds five materials
        // of its class.
        const std::uint64_t m = kit.add_material("m:" + std::to_string(i), 1u << (10 + i % 8), 1 + i % 3);
        TradeValue v;
        v.raw_material = m;
        v.template_index = kit.building("g" + std::to_string(i), 1, 1);
        v.value.value = static_cast<std::int32_t>(1 + i % 7);
        v.value.word_2 = 5;
        town.trade_values.push_back(v);
    }
    SiteTemplate st;
    st.entity_template = kit.building("post", 2, 2);
    // All class bits are set here and in the inventory's accepts below, so no material is turned
    // away for its class.
    st.storage = StorageDescription{~0u, 100000, false};
    TradeTemplate t;
    formats::MerchantKind m;
    m.full_price = 0x3C00;
    m.reduced_price = 0x3C000;
    t.merchants = {m};
    st.trade = t;
    const std::uint64_t post_tmpl = kit.add_site_template(std::move(st));
    const EntityId post = kit.place_site(post_tmpl, 4, 4);
    Site& site = town.sites.at(post);
    TradeState trade;
    trade.current_merchant = 0;
    // Twenty orders over 8 classes: bits 10 to 13 get three orders each, bits 14 to 17 two.
    for (std::uint32_t o = 0; o < 20; ++o) trade.orders.push_back({1u << (10 + o % 8), o, 3});
    for (std::uint64_t g = 0; g < 40; ++g) trade.stock.push_back({g, 2, 50});
    Inventory storage;
    storage.capacity = 100000;
    storage.accepts = ~0u;
    // 40 items of 200 make 8,000 units, far below the capacity of 100,000, so the deal has room to
    // add goods.
    for (std::uint64_t i = 0; i < 40; ++i) storage.items.push_back({i, 200, 0});
    for (auto _ : state) {
        state.PauseTiming();
        // A deal changes the post's trade state and its storage, so both are put back from the
        // prepared copies before each one. Without this, later iterations would deal with what
        // earlier ones left. The copying falls in the paused part and is not timed.
        site.trade = trade;
        town.inventories[site.inventory] = storage;
        TownContext ctx = kit.context();
        state.ResumeTiming();
        trade_deal(ctx, post);
        benchmark::DoNotOptimize(town.inventories[site.inventory].items.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TradeDeal)->Unit(benchmark::kMicrosecond);

}  // namespace
