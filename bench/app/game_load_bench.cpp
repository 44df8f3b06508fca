// Loading a game: load_world of a generated 256² and 1024² map with one
// worker and with all, and the two-stage load of 200 models that share 50
// textures.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/assets/scene_assets.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/core/par.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/testkit/game_world.hpp"
#include "hm/testkit/model_builders.hpp"

namespace {

using namespace hm;

// Prepares in-memory packages and times two parts of loading over them: a whole load_world on a
// generated map, and the collecting of model assets alone. Both benchmarks build their packages
// once, before the loop, and take the worker count from their arguments, so runs that differ only
// in that argument show what the extra threads gain. What a load fills in, the screen or the
// texture cache, is made anew in each iteration, so no iteration profits from the one before.
app::AppContext world_context(std::int32_t map_size) {
    datagen::ResourceSet set;
    datagen::put_new_game(set, map_size);
    auto [ground_name, ground] = testkit::game_ground_package();
    std::vector<app::BasePackage> packages{{ground_name, std::move(ground)}, {"data0.pkg", set.package()}};
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) std::abort();
    return std::move(*made);
}

void BM_LoadWorld(benchmark::State& state) {
    app::AppContext ctx = world_context(static_cast<std::int32_t>(state.range(0)));
    // Here 0 stands for all workers and any other value for one; {1024, 0} is the large map on
    // every worker.
    const app::JobThreads threads{state.range(1) == 0 ? core::par_thread_count() : 1};
    for (auto _ : state) {
        // A fresh screen for each load, while the context and its packages are shared by all
        // iterations.
        auto screen = app::game_screen_new(sim::new_game_params_default());
        app::LoopContext loop = app::loop_context(ctx);
        app::load_world(*screen, loop, threads);
        benchmark::DoNotOptimize(screen->world_view);
    }
    state.SetLabel(state.range(1) == 0 ? "all workers" : "1 worker");
}
BENCHMARK(BM_LoadWorld)->Args({256, 1})->Args({256, 0})->Args({1024, 1})->Args({1024, 0})->Unit(benchmark::kMillisecond);

void BM_CollectSceneAssetJobs(benchmark::State& state) {
    testkit::ResourcePackage p;
    for (int t = 0; t < 50; ++t) {
        const std::string material = "Materials/M" + std::to_string(t) + ".rsc";
        p.add(material, testkit::material_resource("Materials/Base/Model.rsc",
                                                   {{"diffuse", "Textures/T" + std::to_string(t) + ".rsc"}}));
        p.add("Textures/T" + std::to_string(t) + ".rsc",
              testkit::solid_image_resource({static_cast<std::uint8_t>(t), 100, 50, 255}, 64));
    }
    std::vector<app::ModelJob> jobs;
    for (int m = 0; m < 200; ++m) {
        const std::string name = "Models/M" + std::to_string(m) + ".rsc";
        // The remainder spreads 200 models over 50 materials, four to each: models 7, 57, 107 and
        // 157 all use M7 and through it texture T7.
        p.add_mesh(name, testkit::box_model_mesh(1, 1, 2, "Materials/M" + std::to_string(m % 50) + ".rsc"));
        app::ModelJob job;
        job.name = name;
        jobs.push_back(std::move(job));
    }
    const auto index = p.index();
    const app::JobThreads threads{static_cast<std::size_t>(state.range(0))};
    for (auto _ : state) {
        // A cache kept across iterations could hand back textures already loaded, and the later
        // iterations would no longer measure the loading.
        app::TextureCache cache;
        auto assets = app::collect_scene_asset_jobs(index, jobs, cache, threads);
        benchmark::DoNotOptimize(assets);
    }
}
BENCHMARK(BM_CollectSceneAssetJobs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
