// Nature costs: seeding a new map with a wood at two map sizes, and the
// natural animation pass of one step in a town of 100,000 placed entities of
// which a few hundred are falling.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hm/game/nature/growth/growth.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;

// A tree of the seeding tests: density noise of three octaves, one cell in
// twelve taken where the noise allows.
std::uint64_t add_tree(hm::testkit::TownKit& kit) {
    EntityTemplate tree;
    tree.key = "b:tree";
    tree.natural = true;
    tree.bucket = 2;
    tree.map = MapPart{"#\n", kKindHigh, true, false};
    tree.growth_params = GrowthParams{.maximum_base = 1.2f, .maximum_tolerance = 0.3f, .growth_months = 2.0f,
                                      .seed_months = 0.5f, .spread_odds = 2, .max_neighbours = 4,
                                      .max_same_neighbours = 3, .drops_seeds = true};
    tree.nature.variants = std::vector<NaturalVariant>{{2}, {3}};
    tree.nature.random_variant = true;
    tree.nature.seeding = SeedingParams{.noise_persistence = 0.5f, .noise_octaves = 3.0f, .noise_scale = 16.0f,
                                        .noise_threshold = 0.45f, .density = 0.08f, .min_height = -5.0f,
                                        .max_height = 5.0f, .min_flatness = 0.9f, .jitter = 0.3f};
    return kit.add_template(std::move(tree));
}

void BM_SeedNewMap(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    std::uint64_t placed = 0;
    std::unique_ptr<hm::testkit::TownKit> kit;
    for (auto _ : state) {
        // A town is not copied (its agents own their actions): each round
        // seeds a fresh map, made and dropped outside the timing.
        state.PauseTiming();
        kit.reset();
        kit = std::make_unique<hm::testkit::TownKit>(width);
        const std::vector<std::uint64_t> list{add_tree(*kit)};
        state.ResumeTiming();
        SeedingContext ctx{kit->town(), kit->rng(), kit->heights()};
        placed = seed_new_map(ctx, list, width / 2, width / 2, 64);
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = static_cast<double>(placed);
    state.SetItemsProcessed(state.iterations() * width * width);
}
BENCHMARK(BM_SeedNewMap)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// 100,000 placed entities, 400 of them falling with a looping clip of their
// own (so they fall for ever and the pass does the same work each step).
void BM_NaturalAnimations(benchmark::State& state) {
    hm::testkit::TownKit kit(64);
    const std::uint64_t tree = add_tree(kit);
    AnimationClipData clip;
    clip.duration = 2'000'000;
    clip.loops = true;
    kit.town().templates[tree].nature.variant_clips = {std::vector<AnimationClipData>(3, clip)};
    Town& town = kit.town();
    town.placed.resize(100'000);
    for (EntityId e = 0; e < town.placed.size(); ++e) {
        PlacedEntity& p = town.placed[e];
        p.template_index = tree;
        p.x = static_cast<std::int32_t>(e % 64);
        p.y = static_cast<std::int32_t>((e / 64) % 64);
        if (e % 250 == 0) {
            p.animation_playing = 1;
            p.clip = 2;
        }
    }
    hm::core::Scheduler scheduler;
    SeedingContext ctx{town, kit.rng(), kit.heights()};
    for (auto _ : state) benchmark::DoNotOptimize(update_natural_animations(ctx, scheduler, 1.0f / 60.0f));
    state.counters["animating"] = static_cast<double>(town.animating.size());
}
BENCHMARK(BM_NaturalAnimations)->Unit(benchmark::kMicrosecond);

}  // namespace
