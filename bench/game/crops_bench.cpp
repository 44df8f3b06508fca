// Crop-field costs per step: the recount and the ripeness that the season
// machines of a town's fields ask for, and the growth step of one tending.
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/game/production/crops/crops.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

constexpr std::int32_t kSide = 64;
constexpr std::int32_t kFieldSide = 4;
// The map has room for 64 / 4 = 16 fields a side, 256 in all; a larger count would run off its
// edge.
constexpr std::int32_t kFields = 250;  // 4 rounds make 1,000 calls

// 250 fields of 4 × 4 cells, every cell planted with a half-grown plant that
// still stands.
struct Farms {
    hm::testkit::TownKit kit{kSide};
    std::vector<EntityId> fields;

    Farms() {
        EntityTemplate wheat;
        wheat.key = "b:wheat";
        wheat.natural = true;
        wheat.growth_params = GrowthParams{.growth_months = 1.0f};
        const std::uint64_t crop = kit.add_template(std::move(wheat));
        SiteTemplate st;
        // The pattern is written out for a side of 4, one line of four cells per row, and has to
        // be changed together with kFieldSide.
        st.entity_template = kit.building("b:field", kFieldSide, kFieldSide, "....\n....\n....\n....\n");
        st.has_crop_field = true;
        const std::uint64_t field_tmpl = kit.add_site_template(std::move(st));
        const std::int32_t per_row = kSide / kFieldSide;
        for (std::int32_t f = 0; f < kFields; ++f) {
            // Fields lie edge to edge, row by row: field 17 is the second of the second row, with
            // its corner at 4, 4.
            const std::int32_t x0 = (f % per_row) * kFieldSide;
            const std::int32_t y0 = (f / per_row) * kFieldSide;
            const EntityId e = kit.place_site(field_tmpl, x0, y0);
            // Reads the optional part without a test, which relies on has_crop_field being set in
            // the template above.
            CropFieldPart& part = *kit.town().sites.at(e).crop_field;
            for (std::int32_t i = 0; i < kFieldSide * kFieldSide; ++i) {
                const std::int32_t x = x0 + i % kFieldSide;
                const std::int32_t y = y0 + i / kFieldSide;
                const EntityId plant = kit.place(crop, x, y);
                kit.town().placed[plant].growth_value = 0.5f;
                kit.town().placed[plant].growth.growing = 1;
                // The cell record keeps the id of the plant just placed, so the plant must be
                // placed first. Cells go row by row: i = 6 is x0 + 2, y0 + 1.
                part.cells.push_back({kit.cell(x, y), kCellPlanted, plant, 0});
            }
            fields.push_back(e);
        }
    }
};

void BM_CropFieldRecount(benchmark::State& state) {
    Farms farms;
    TownContext ctx = farms.kit.context();
    for (auto _ : state) {
        for (int round = 0; round < 4; ++round)
            for (const EntityId e : farms.fields) benchmark::DoNotOptimize(crop_field_recount(ctx, e));
    }
    // An item is one call on one field, 1,000 in each pass, so the rate can be compared with that
    // of the ripeness benchmark.
    state.SetItemsProcessed(state.iterations() * 4 * kFields);
}
BENCHMARK(BM_CropFieldRecount);

void BM_CropFieldRipeness(benchmark::State& state) {
    Farms farms;
    TownContext ctx = farms.kit.context();
    for (auto _ : state) {
        for (int round = 0; round < 4; ++round)
            for (const EntityId e : farms.fields) benchmark::DoNotOptimize(crop_field_ripeness(ctx, e));
    }
    state.SetItemsProcessed(state.iterations() * 4 * kFields);
}
BENCHMARK(BM_CropFieldRipeness);

void BM_PlantGrowthStep(benchmark::State& state) {
    const GrowthParams params{.growth_months = 1.0f, .best_temperature = 60.0f, .temperature_range = 20.0f,
                              .temperature_sensitive = true};
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // State and growth start afresh for every call, so each one computes the same step
            // from 0.25. Carried over, the plant would move on through its growth and later calls
            // would time another case. The temperature, 55, is 5 below the best of 60 and within
            // the range of 20.
            GrowthState g{.growing = 1, .state = GrowthKind::Mortal};
            float growth = 0.25f;
            benchmark::DoNotOptimize(plant_growth_step(g, params, growth, 75'000'000, 55.0f, false));
            benchmark::DoNotOptimize(growth);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlantGrowthStep);

}  // namespace
