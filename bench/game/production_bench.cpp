// Production: 300 workshops, each with its inputs at hand, taking one worker
// through the job step into the start of a production cycle; and the output
// of 300 cycles split into piles.
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

// Times the start of a production cycle and the laying out of its output over the same 300
// workshops. Works builds the town, with fixed hooks in place of real activity maps and travel
// costs, and each benchmark makes a Works of its own. Both put back what a round changed, job
// fields in one and piles, jobs and ground in the other, so that the next round starts from a like
// state.
std::int32_t anchor_cell(TownContext& ctx, EntityId e) {
    const PlacedEntity& p = ctx.town.placed[e];
    return p.x + p.y * static_cast<std::int32_t>(ctx.width);
}
// The cost is a flat 1 for any two cells, so this hook does not tell near cells from far ones.
std::int32_t no_cost(TownContext&, std::int32_t, std::int32_t) { return 1; }
ActivitySpot no_spot(TownContext&, EntityId, std::int32_t) { return {}; }

// shops, workers and jobs run in parallel: index i means the same workshop in each. plank holds
// what add_template returned for the pile, not the id of the material with the same name.
struct Works {
    hm::testkit::TownKit kit{64};
    std::vector<EntityId> shops;
    std::vector<CitizenIndex> workers;
    std::vector<Job> jobs;
    std::uint64_t plank = 0;

    Works() {
        kit.hooks().activity_pick_cell = &anchor_cell;
        kit.hooks().cell_travel_cost = &no_cost;
        kit.hooks().activity_random_spot = &no_spot;
        kit.hooks().activity_nearest_spot = &no_spot;
        for (ProductionLimit& l : kit.town().production_limits) l = {0, 1000000};
        const std::uint64_t wood = kit.add_material("wood", 0x20);
        const std::uint64_t plank_material = kit.add_material("plank", 0x20);
        EntityTemplate pile;
        pile.key = "plank";
        pile.has_model = true;
        pile.raw_material = plank_material;
        pile.raw_material_values = {7, 9};
        pile.map = MapPart{"x\n", kKindFlat, true, false};
        plank = kit.add_template(std::move(pile));

        const std::uint64_t st = kit.workplace("shop", 1, 1, 0, 2);
        SiteTemplate& t = kit.town().site_templates[st];
        t.consume_produce = ConsumeProduceDescription{
            .recipes = {{{{wood, 2}}, plank, 0}}, .input_per_cycle = 2, .tool = 1, .work_time = 5.0f};
        // The shops share this template and the site template above, so both are completed before
        // the first shop is placed.
        EntityTemplate& e = kit.town().templates[t.entity_template];
        e.use_points = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
        e.create_points = {{1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}};
        for (std::int32_t i = 0; i < 300; ++i) {
            // Twenty shops to a row, 3 cells apart across and 4 down: i = 25 gives the shop (17,
            // 6) and its worker (18, 7). The last row starts at y = 58, inside the 64-cell map.
            const EntityId shop = kit.place_site(st, i % 20 * 3 + 2, i / 20 * 4 + 2);
            kit.town().sites.at(shop).consume_produce = ProductionPart{.weights = {1.0f}};
            kit.stock(kit.town().sites.at(shop).inventory, wood, 1000);
            shops.push_back(shop);
            workers.push_back(kit.add_citizen(i % 20 * 3 + 3, i / 20 * 4 + 3));
        }
        // The jobs wait for a loop of their own because their context is taken from the finished
        // town, after the last shop and worker are added.
        TownContext ctx = kit.context();
        for (const EntityId shop : shops) jobs.push_back(new_consume_produce_job(ctx, shop));
    }
};

void BM_ProductionCycle(benchmark::State& state) {
    Works w;
    JobStepTable table;
    add_production_job_steps(table);
    TownContext ctx = w.kit.context();
    std::int64_t started = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < w.shops.size(); ++i) {
            Job& job = w.jobs[i];
            auto& produce = std::get<job::ConsumeProduce>(job.kind);
            // Undoes what the previous step may have left in the job, so each round asks for a
            // fresh start. The lists are refilled at their present size, which keeps the number of
            // places the job was made with.
            produce.cycles = 2;
            produce.points.assign(produce.points.size(), 0);
            produce.citizens.assign(produce.citizens.size(), {false, 0});
            if (run_job_step(table, ctx, job, w.workers[i], 0) == JobStepResult::Assigned) ++started;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.shops.size()));
    // Every step should start a cycle: a share below 1 means the set-up broke.
    state.counters["started"] = static_cast<double>(started) /
                                static_cast<double>(state.iterations() * static_cast<std::int64_t>(w.shops.size()));
}
BENCHMARK(BM_ProductionCycle)->Unit(benchmark::kMillisecond);

// The output of one cycle per workshop: 7 planks in loads of 3 on the
// output cell and the ring around it, each counted by the tracker; the
// piles and their jobs are cleared between rounds outside the timing.
void BM_ProduceOutput(benchmark::State& state) {
    Works w;
    TownContext ctx = w.kit.context();
    for (const EntityId shop : w.shops) w.kit.town().trackers[shop] = TrackerEntry{.year = 1};
    // The ground and the entity count are saved before the first round, when the town holds its
    // shops but none of the output yet.
    const std::vector<CellEntity> ground = w.kit.town().town_map.ground_cells;
    const std::size_t placed = w.kit.town().placed.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < w.shops.size(); ++i) {
            const std::int32_t cell = site_point_cell(ctx, w.shops[i], 0);
            run_produce_sequence(ctx, w.kit.town().jobs, w.workers[i], w.plank, cell, false, 1.0f, w.shops[i]);
        }
        state.PauseTiming();
        w.kit.town().piles.clear();
        w.kit.town().jobs = JobRegistry{};
        w.kit.town().town_map.ground_cells = ground;
        // Cutting back to the saved count drops the entities appended during the round and keeps
        // the shops, whose ids are below it. The ground is restored with it, or its cells could
        // still name entities that are gone.
        w.kit.town().placed.resize(placed);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.shops.size()));
}
BENCHMARK(BM_ProduceOutput)->Unit(benchmark::kMillisecond);

}  // namespace
