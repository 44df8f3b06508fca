// The main menu: loading the demo data's menu scene and a scene of 200
// placements over 50 models (loaded in parallel), and one update of the menu
// with its scene; a 40-step tutorial read with its parts at game entry.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/menu/game_loop/game_loop.hpp"
#include "hm/app/menu/scene/scene.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/scene_builders.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/formats/pkg/package.hpp"

namespace {

using namespace hm;

// Measures the menu's loaders and its update against packages held in memory, so no disk access is
// timed. Demo cases start from the embedded demo package, while the larger scene and the tutorial
// are assembled with a package builder, indexed once and then loaded again on each iteration. The
// loading cases check their results, so a missing resource is reported instead of passing as a
// fast load. The update case needs a booted context and a menu that has been loaded and entered,
// in that order.
formats::ResourceIndex demo_index() {
    const std::span<const std::uint8_t> demo = app::demo_package();
    formats::ResourceIndex index;
    auto parsed = formats::pkg_parse_header(std::vector<std::uint8_t>(demo.begin(), demo.end()));
    // A package that does not parse leaves the index empty without reporting it here, so a caller
    // learns of it from its own load.
    if (parsed) formats::pkg_mount(index, std::move(*parsed));
    return index;
}

void BM_LoadMenuSceneDemo(benchmark::State& state) {
    const formats::ResourceIndex index = demo_index();
    for (auto _ : state) {
        auto view = app::load_menu_scene(index, 0);
        if (!view) state.SkipWithError(view.error().c_str());
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_LoadMenuSceneDemo)->Unit(benchmark::kMillisecond);

// The demo scene's ground with 50 box models of their own, placed four
// times each.
void BM_LoadMenuScene200Placements(benchmark::State& state) {
    datagen::UiPackageBuilder b;
    for (auto& [key, bytes] : datagen::menu_scene_ground_resources()) b.add(key, std::move(bytes));
    formats::MenuScene scene = datagen::demo_menu_scene();
    // Names and placements are cleared together because a placement refers to its model by
    // position in mesh_names. A placement left over from the demo would point at one of the new
    // boxes.
    scene.mesh_names.clear();
    scene.placed_meshes.clear();
    for (std::uint16_t m = 0; m < 50; ++m) {
        const std::string name = "Models/Bench/Box" + std::to_string(m) + ".rsc";
        // The resource is stored under the name with ":resource" added, while the scene lists the
        // bare name. The width grows with m, from 0.5 to 0.99, so the 50 meshes differ.
        b.add(name + ":resource", datagen::make_graphics_mesh(
                                      datagen::box_model_mesh(0.5f + 0.01f * m, 0.5f, 1.0f, "Materials/Menu/House.rsc"), 1));
        scene.mesh_names.push_back(name);
        // Four placements a model make 200. Model 31 stands at x = 31 % 30 = 1 with y at 0, 7, 14
        // and 21, the same spots as model 1; the overlap does not matter to loading.
        for (int k = 0; k < 4; ++k)
            scene.placed_meshes.push_back(formats::PlacedMesh{static_cast<float>(m % 30), static_cast<float>(k * 7),
                                                              1.0f, 1.0f, 1.0f, 1.0f, 15.0f * k, m, 0});
    }
    // The scene is encoded after the loop because it must already hold all names and placements.
    // The number 0 has to match the one passed to load_menu_scene below.
    b.add(app::menu_scene_resource(0), datagen::make_menu_scene(scene, 0));
    const auto index = b.index();
    for (auto _ : state) {
        auto view = app::load_menu_scene(*index, 0);
        // Counts distinct models, not placements: 200 placements still give 50.
        if (!view || view->models->models.size() != 50) state.SkipWithError("the scene did not build whole");
        benchmark::DoNotOptimize(view);
    }
}
// Wall time is used because the models load on other threads, whose work the calling thread's CPU
// time would leave out.
BENCHMARK(BM_LoadMenuScene200Placements)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MenuUpdateWithScene(benchmark::State& state) {
    const std::span<const std::uint8_t> demo = app::demo_package();
    std::vector<app::PackageFile> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto ctx = app::app_context_new(std::move(packages), {}, std::nullopt, app::headless_options());
    if (!ctx) {
        state.SkipWithError(ctx.error().c_str());
        return;
    }
    app::MenuScreen menu;
    app::LoopContext loop = app::loop_context(*ctx);
    menu.load(loop);
    menu.enter(loop);
    // Without a scene the loop would time a much lighter update, so this is reported as an error.
    if (!menu.scene()) state.SkipWithError("no menu scene");
    for (auto _ : state) {
        // The loop context is made anew for each update, so its small cost is part of the result.
        app::LoopContext c = app::loop_context(*ctx);
        // The step is about 1/60 of a second. The same menu is updated throughout, so its state
        // moves on from one iteration to the next.
        benchmark::DoNotOptimize(menu.update(c, 0.016666f));
    }
}
BENCHMARK(BM_MenuUpdateWithScene);

void BM_LoadTutorial40Steps(benchmark::State& state) {
    datagen::UiPackageBuilder b;
    for (auto& [key, bytes] : datagen::tutorial_resources("Game/Tutorial/Long", 40)) b.add(key, std::move(bytes));
    const auto index = b.index();
    for (auto _ : state) {
        // The path is written with backslashes although the resources were added under forward
        // slashes, so the load also depends on the lookup treating the two alike.
        auto tutorial = app::load_tutorial(*index, "Game\\Tutorial\\Long\\Tutorial.rsc:resource");
        if (!tutorial || tutorial->steps.size() != 40) state.SkipWithError("the tutorial did not load whole");
        benchmark::DoNotOptimize(tutorial);
    }
}
BENCHMARK(BM_LoadTutorial40Steps);

}  // namespace
