// One whole simulation step through the driver's production passes (the
// pending changes, shared clips, animals, the town frame with its citizens,
// scheduled agents, site machines and lives, the views and the commute
// cycle). The top game speed needs one step in under 1.67 ms; headless runs
// want 1,000 citizens at 100 times real time (167 µs a step).
//
// BM_StepFixtureTown is the kit's fixture town, whose map stays 32 × 32 at
// every size. BM_StepGrowingTown lays the same quarter out once per 32 × 32
// tile of a map whose area grows with the citizens (about 300 a tile), so
// that a larger town is not merely a denser one.
//
// A shared machine's load and clock move a step's microseconds by a third
// from one run to the next. BM_StepKernel times a fixed piece of work that no
// change of the town's code touches, and every step benchmark times it again
// right after its own steps: its `per_kernel` counter, the step's time over
// the kernel's, is the figure two builds compare.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>

#include "hm/core/scheduler.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/testkit/sim_town.hpp"
#include "hm/testkit/town_frame.hpp"
#include "growing_town.hpp"

namespace hm::bench_sim {

using namespace hm::game;

constexpr std::int32_t kTile = 32;
constexpr std::size_t kCitizensPerTile = 300;

std::int32_t tiles_per_side(std::size_t citizens) {
    std::int32_t k = 1;
    while (static_cast<std::size_t>(k * k) * kCitizensPerTile < citizens) ++k;
    return k;
}

// A town of `citizens` citizens on (32·k)² cells, k² ≥ citizens / 300: each
// 32 × 32 tile holds a storehouse of logs, bread and firewood, six houses
// (the first of the town with a fire), a sawmill with two carpenters, two
// shops hiring laborers, a hut being built by four builders and twelve piles
// of logs waiting for pick-up; the citizens stand in a 16 × 12 block of
// their tile, a few hungry or cold, the first builder about to die.
testkit::TownKit growing_town(std::size_t citizens) {
    const std::int32_t k = tiles_per_side(citizens);
    const auto tiles = static_cast<std::size_t>(k * k);
    testkit::TownKit kit(kTile * k);
    const std::uint64_t laborer = kit.add_profession("fx:laborer");
    const std::uint64_t builder = kit.add_profession("fx:builder");
    const std::uint64_t carpenter = kit.add_profession("fx:carpenter");
    kit.town().profession_settings.professions[laborer].job_order_hiring = true;
    testkit::install_walk_animations(kit);
    testkit::set_fixture_needs(kit);
    const std::uint64_t logs = kit.add_material("fx:logs", 0x800, 1);
    const std::uint64_t bread = kit.add_material("fx:bread", 0x20, 1);
    const std::uint64_t firewood = kit.add_material("fx:firewood", 0x40, 1);
    const std::uint64_t planks = kit.add_material("fx:planks", 0x400, 1);
    const std::uint64_t house = kit.residence("fx:house", 2, 2);

    EntityTemplate plank_pile;
    plank_pile.key = "fx:pile:planks";
    plank_pile.has_model = true;
    plank_pile.raw_material = planks;
    plank_pile.raw_material_values = {3, 4};
    const std::uint64_t plank_template = kit.add_template(std::move(plank_pile));
    const std::uint64_t sawmill_template = kit.workplace("fx:sawmill", 2, 2, carpenter, 2);
    {
        SiteTemplate& st = kit.town().site_templates[sawmill_template];
        EntityTemplate& t = kit.town().templates[st.entity_template];
        t.use_points = {{0.0f, -1.5f, 0.0f}, {1.5f, 0.0f, 0.0f}};
        t.use_point_facings = {90.0f};
        t.create_points = {{0.0f, -2.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}};
        st.consume_produce = ConsumeProduceDescription{
            .recipes = {{{{logs, 2}}, plank_template, 0}}, .input_per_cycle = 2, .tool = 0, .work_time = 5.0f,
            .value = 0, .target = -1};
    }
    const std::uint64_t shop = kit.workplace("fx:shop", 2, 2, laborer, 2);
    const std::uint64_t hut = kit.building("fx:hut", 2, 2);
    kit.town().templates[hut].build_points = {{-2.5f, 0.0f, 0.0f}, {2.5f, 0.0f, 0.0f}, {0.0f, -2.5f, 0.0f},
                                              {0.0f, 2.5f, 0.0f}};
    SiteTemplate hut_site;
    hut_site.entity_template = hut;
    const std::uint64_t hut_template = kit.add_site_template(hut_site);

    struct Quarter {
        EntityId sawmill = 0;
        EntityId site = 0;
        Workplace sawyers{};
        Workplace builders{};
        std::int32_t ox = 0;
        std::int32_t oy = 0;
        std::size_t placed = 0;
    };
    std::vector<Quarter> quarters(tiles);
    std::vector<EntityId> shops;
    for (std::size_t t = 0; t < tiles; ++t) {
        Quarter& q = quarters[t];
        q.ox = static_cast<std::int32_t>(t % static_cast<std::size_t>(k)) * kTile;
        q.oy = static_cast<std::int32_t>(t / static_cast<std::size_t>(k)) * kTile;
        const EntityId store = kit.place_storage(q.ox + 2, q.oy + 2, 4, 4, 2000);
        kit.stock(kit.town().sites.at(store).inventory, logs, 200);
        kit.stock(kit.town().sites.at(store).inventory, bread, 100);
        kit.stock(kit.town().sites.at(store).inventory, firewood, 100);
        for (std::int32_t i = 0; i < 6; ++i)
            kit.town().professions.residences.push_back(
                kit.place_site(house, q.ox + 10 + (i % 3) * 4, q.oy + 22 + (i / 3) * 4));
        q.sawmill = kit.place_site(sawmill_template, q.ox + 14, q.oy + 2);
        kit.town().sites.at(q.sawmill).consume_produce = ProductionPart{.weights = {1.0f}};
        kit.stock(kit.town().sites.at(q.sawmill).inventory, logs, 40);
        kit.town().trackers[q.sawmill] = TrackerEntry{};
        q.sawyers.profession = carpenter;
        q.sawyers.default_limit = 2;
        shops.push_back(kit.place_site(shop, q.ox + 24, q.oy + 4));
        shops.push_back(kit.place_site(shop, q.ox + 24, q.oy + 10));
        q.site = kit.place_site(hut_template, q.ox + 26, q.oy + 20);
        q.builders.profession = builder;
        q.builders.default_limit = 4;
    }
    {
        const EntityId warm = kit.town().professions.residences.front();
        ResidenceRecord r = new_residence_record(*kit.town().site_templates[house].residence,
                                                 kit.town().sites.at(warm).inventory);
        r.fuel = 20;
        r.warmth_threshold = 100.0f;
        r.burn_time = 60.0f;
        kit.town().building_records[warm] = std::move(r);
    }

    for (std::size_t i = 0; i < citizens; ++i) {
        Quarter& q = quarters[i % tiles];
        const std::size_t n = q.placed++;
        const bool builds = n < 4;
        const bool saws = n == 4 || n == 5;
        const auto x = static_cast<std::int32_t>(q.ox + 8 + static_cast<std::int32_t>(n % 16));
        const auto y = static_cast<std::int32_t>(q.oy + 8 + static_cast<std::int32_t>((n / 16) % 12));
        const CitizenIndex c =
            kit.add_citizen(x, y, {20.0f + static_cast<float>(i % 30), static_cast<std::uint8_t>(i % 2),
                                   builds ? builder : (saws ? carpenter : laborer), 10});
        if (i == 0) kit.town().citizens[c].age = 69.995f;
        if (n == 10 || n == 11) kit.town().agents.citizen_records[c].hunger = 70.0f;
        if (n == 12) kit.town().agents.citizen_records[c].cold = 70.0f;
        if (saws) {
            q.sawyers.workers.push_back(c);
            kit.town().agents.citizen_records[c].workplace = q.sawmill;
        }
        if (builds) {
            q.builders.workers.push_back(c);
            kit.town().agents.citizen_records[c].workplace = q.site;
        }
    }
    std::vector<EntityId> sawmills;
    for (Quarter& q : quarters) {
        kit.town().professions.workplaces[q.site] = q.builders;
        kit.town().professions.workplaces[q.sawmill] = q.sawyers;
        sawmills.push_back(q.sawmill);
        for (std::int32_t i = 0; i < 12; ++i)
            kit.town().new_piles.push_back(kit.place_pile(logs, 5, q.ox + 4 + (i % 6) * 4, q.oy + 28 - (i / 6) * 2));
    }
    kit.town().professions.profession_workplaces[laborer] = shops;
    kit.town().professions.profession_workplaces[carpenter] = sawmills;
    for (auto& [id, s] : kit.town().sites) s.machine.pending = -1;

    TownContext ctx = kit.context();
    queue_pickup_jobs(ctx, kit.town().jobs);
    for (Quarter& q : quarters) {
        Job build;
        build.kind = job::BuildStructure{};
        build.entity = q.site;
        build.profession = builder;
        build.cell = kit.cell(q.ox + 26, q.oy + 20);
        add_job(kit.town().jobs, std::move(build), 1u << kBuildersCategory, 0, 0, ctx);
        add_job(kit.town().jobs, new_consume_produce_job(ctx, q.sawmill), 0, 0, 0, ctx);
    }
    apply_job_queue_changes(kit.town().jobs, ctx);
    return kit;
}

// The kit town moved into a simulation as the town model leaves a new town:
// its buildings and citizens each scheduled once, in their own buckets.
sim::SimState step_state(testkit::TownKit kit) {
    sim::SimState s = testkit::sim_from_kit(kit);
    for (std::size_t c = 0; c < sim::kStockCategories; ++c) s.stock.limit[c] = 1000;
    return s;
}

namespace {

// About 100 µs of the standard library's generator and of float sums on a
// 2020s core: a step of 1,000 citizens should cost about one kernel.
constexpr int kKernelDraws = 24000;

// Aligned to a cache line, so that its loop sits the same way in every build:
// at another offset the same code ran 17 % slower, which moved every
// `per_kernel` figure between two builds of the step.
[[gnu::noinline, gnu::aligned(64)]] float kernel_work() {
    std::mt19937 rng(7);
    float x = 1.0f;
    float sum = 0.0f;
    for (int i = 0; i < kKernelDraws; ++i) {
        const float u = static_cast<float>(rng() >> 8) * 0x1p-24f;
        x = x * 0.999f + u;
        sum += x * u - 0.5f * u;
    }
    return sum;
}

void BM_StepKernel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kernel_work());
}
BENCHMARK(BM_StepKernel)->Unit(benchmark::kMicrosecond);

// The kernel's time in seconds under the load of this moment: the median of
// nine runs.
double kernel_seconds() {
    std::array<double, 9> t{};
    for (double& d : t) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(kernel_work());
        d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::nth_element(t.begin(), t.begin() + 4, t.end());
    return t[4];
}

// One timed step, kept out of line so that an instruction count
// (valgrind --tool=callgrind --toggle-collect='*timed_step*') covers the
// timed steps alone, without the town's set-up and the warm-up steps.
[[gnu::noinline]] sim::StepResult timed_step(sim::SimState& s, const formats::ResourceIndex& resources) {
    return sim::simulation_step(s, resources, 1.0f / 60.0f);
}

void run_steps(benchmark::State& state, sim::SimState& s, std::int64_t citizens) {
    const formats::ResourceIndex resources;
    // Past the first rush of work orders.
    for (int i = 0; i < 600; ++i) (void)sim::simulation_step(s, resources, 1.0f / 60.0f);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto r = timed_step(s, resources);
        benchmark::DoNotOptimize(r);
    }
    const double step = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations() * citizens);
    state.counters["per_kernel"] = step / kernel_seconds();
}

void BM_StepFixtureTown(benchmark::State& state) {
    sim::SimState s = step_state(testkit::fixture_town(static_cast<std::size_t>(state.range(0))));
    run_steps(state, s, state.range(0));
}
BENCHMARK(BM_StepFixtureTown)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_StepGrowingTown(benchmark::State& state) {
    const auto citizens = static_cast<std::size_t>(state.range(0));
    sim::SimState s = step_state(growing_town(citizens));
    state.counters["map_side"] = static_cast<double>(kTile * tiles_per_side(citizens));
    run_steps(state, s, state.range(0));
}
BENCHMARK(BM_StepGrowingTown)->Arg(300)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The fixture town of 300 citizens carrying the past of a long game: N
// entities that ended before the save (felled trees, used piles, old
// tombstones), left in the placed list as the saved town keeps them and
// taken out of the scheduler as a loaded town's are. A step's cost should
// follow the live town, so the figures at every N should match N = 0.
void BM_StepWithEndedEntities(benchmark::State& state) {
    testkit::TownKit kit = testkit::fixture_town(300);
    Town& town = kit.town();
    const auto ended = static_cast<std::size_t>(state.range(0));
    const std::int32_t side = static_cast<std::int32_t>(town.town_map.width);
    PlacedEntity gone = town.placed.front();
    gone.alive = 0;
    gone.animation_playing = 0;
    gone.dying = 0;
    for (std::size_t i = 0; i < ended; ++i) {
        gone.x = static_cast<std::int32_t>(i % static_cast<std::size_t>(side));
        gone.y = static_cast<std::int32_t>((i / static_cast<std::size_t>(side)) % static_cast<std::size_t>(side));
        gone.position = {static_cast<float>(gone.x - side / 2) + 0.5f, static_cast<float>(gone.y - side / 2) + 0.5f,
                         0.0f};
        town.placed.push_back(gone);
    }
    sim::SimState s = step_state(std::move(kit));
    for (EntityId e = 0; e < s.town->placed.size(); ++e)
        if (s.town->placed[e].alive == 0) s.town->ended.push_back(e);
    state.counters["placed"] = static_cast<double>(s.town->placed.size());
    run_steps(state, s, 300);
}
BENCHMARK(BM_StepWithEndedEntities)->Arg(0)->Arg(20000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same steps, always the first 200 after the warm-up, so that two builds'
// instruction counts (callgrind, --toggle-collect='*timed_step*') cover the
// very same work.
void BM_StepGrowingTownCounted(benchmark::State& state) { BM_StepGrowingTown(state); }
BENCHMARK(BM_StepGrowingTownCounted)->Arg(300)->Arg(1000)->Arg(4000)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hm::bench_sim
