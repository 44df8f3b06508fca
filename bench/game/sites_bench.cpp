// Site machines and stock searches: 5,000 producing sites switched between
// work and idle and stepped with updates, and the storage searches over 200
// storages.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

// Stand-ins for the actions built apart: they answer "passed on".
bool sites_pass_on(TownContext&, JobRegistry&, EntityId, std::uint8_t) { return false; }

// Works on its own copy of the table and fills only the null entries, so real actions keep running
// and every code below kSiteActionCodes has a function to call.
SiteActionTable sites_bench_actions() {
    SiteActionTable t = site_action_table();
    for (std::size_t c = 0; c < kSiteActionCodes; ++c)
        if (t.at(static_cast<SiteAction>(c)) == nullptr) t.set(static_cast<SiteAction>(c), &sites_pass_on);
    return t;
}

// Packs the entity's position row by row: x 3, y 2 on a 64-wide map gives 3 + 2 * 64 = 131.
// travel() unpacks cells with the same width.
std::int32_t pick_cell(TownContext& ctx, EntityId e) {
    const PlacedEntity& p = ctx.town.placed[e];
    return p.x + p.y * static_cast<std::int32_t>(ctx.width);
}
// The larger of the column and row distances, so a diagonal step costs the same as a straight one.
// On a 64-wide map, cells 131 (3, 2) and 0 are max(3, 2) = 3 apart. No path is searched, which
// keeps path finding out of the measured time.
std::int32_t travel(TownContext& ctx, std::int32_t a, std::int32_t b) {
    const auto w = static_cast<std::int32_t>(ctx.width);
    return std::max(std::abs(a % w - b % w), std::abs(a / w - b / w));
}
// Answers with the entity's own cell and its distance from the asked cell. It serves as both the
// random and the nearest hook, so neither draws random numbers and runs stay repeatable.
ActivitySpot spot(TownContext& ctx, EntityId e, std::int32_t cell) {
    const std::int32_t at = pick_cell(ctx, e);
    return {true, travel(ctx, at, cell), {}, at};
}

void BM_SiteMachinesStepped(benchmark::State& state) {
    TownKit kit(128);
    const SiteActionTable table = sites_bench_actions();
    // The hooks keep a pointer, so the table has to live as long as the sites are stepped.
    kit.hooks().site_actions = &table;
    SiteTemplate st;
    st.entity_template = kit.building("mill", 1, 1);
    // Production stands at position 3 counting from 0, the value written to each machine's index
    // below; reordering this list means changing that too.
    st.machine_kinds = {MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Build, MachineKind::Production};
    const std::uint64_t tmpl = kit.add_site_template(st);
    std::vector<EntityId> sites;
    const auto count = state.range(0);
    // Rows of 100 sites: site 4,999 lands on (99, 49), inside the 128-cell map. More than 12,800
    // sites would run off its lower edge.
    for (std::int64_t i = 0; i < count; ++i)
        sites.push_back(kit.place_site(tmpl, static_cast<std::int32_t>(i % 100), static_cast<std::int32_t>(i / 100)));
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    for (EntityId e : sites) {
        // Straight into the working state of the producing layer.
        StateMachine& m = kit.town().sites.at(e).machine;
        m.state = 13;
        m.index = 3;
        m.state_index = 1;
        m.pending = -1;
    }
    for (auto _ : state) {
        // Each event is followed at once by a step of the same site, and the pair of events ends
        // on Working, so both directions are timed in every iteration.
        for (EntityId e : sites) {
            machine_post_event(kit.town().sites.at(e).machine, SiteState::Idle);
            construction_machine_step(ctx, reg, e, true, true);
            machine_post_event(kit.town().sites.at(e).machine, SiteState::Working);
            construction_machine_step(ctx, reg, e, true, true);
        }
    }
    // One item is one site, which covers two events and two steps.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SiteMachinesStepped)->Arg(5000);

struct StorageTown {
    TownKit kit{64};
    // This initializer calls kit, so kit must stay declared above it: members are initialized in
    // order of declaration.
    std::uint64_t bread = kit.add_material("bread", 0x20, 1);
    std::vector<StockCandidate> candidates;
    explicit StorageTown(std::int64_t n) {
        kit.hooks().activity_pick_cell = &pick_cell;
        kit.hooks().cell_travel_cost = &travel;
        kit.hooks().activity_random_spot = &spot;
        kit.hooks().activity_nearest_spot = &spot;
        // Twenty storages a row, 3 cells apart: storage 199 stands at (57, 27), within the 64-cell
        // map. They take class 0x20, the one bread was given.
        for (std::int64_t i = 0; i < n; ++i) {
            const EntityId s = kit.place_storage(static_cast<std::int32_t>(i % 20) * 3, static_cast<std::int32_t>(i / 20) * 3,
                                                 1, 1, 100, 0x20);
            // Amounts cycle from 0 to 6, so two storages in every seven hold at least the 5 units
            // that BM_FindStockSite passes.
            kit.stock(kit.town().sites.at(s).inventory, bread, static_cast<std::int32_t>(i % 7));
        }
        candidates = town_storage_candidates(kit.town());
        // Every second candidate, from the first, gets kind 1, so the searches meet a mixed list.
        for (std::size_t i = 0; i < candidates.size(); i += 2) candidates[i].kind = 1;
    }
};

void BM_FindStockSite(benchmark::State& state) {
    StorageTown t(state.range(0));
    TownContext ctx = t.kit.context();
    const auto mode = state.range(1) == 0 ? StockMode::Take : StockMode::Place;
    std::int32_t origin = 0;
    for (auto _ : state) {
        // 997 is odd and so shares no factor with 4,096: the origin visits every cell of the 64 ×
        // 64 map before it repeats, starting 997, 1994, 2991, 3988, 889. The modulus must follow
        // the kit's size.
        origin = (origin + 997) % (64 * 64);
        benchmark::DoNotOptimize(find_stock_site(ctx, t.candidates, t.bread, 5, mode, origin, std::nullopt));
    }
    // Counted in storages, not searches: one search of 200 storages adds 200 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindStockSite)->Args({200, 0})->Args({200, 1});

void BM_FindNeedSupply(benchmark::State& state) {
    StorageTown t(state.range(0));
    TownContext ctx = t.kit.context();
    std::int32_t origin = 0;
    for (auto _ : state) {
        origin = (origin + 997) % (64 * 64);
        benchmark::DoNotOptimize(find_need_supply(ctx, t.candidates, 0, origin, true, 0, 1 << 20));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindNeedSupply)->Arg(200);

}  // namespace
