// Weather: moving a box of 65,536 drops one update, preparing the GPU state
// of two layers of 4,096 drops, and a 1280 × 800 frame of a world with a rain
// and a snow layer beside the same frame without them (llvmpipe without a GPU).
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/gfx/weather.hpp"
#include "hm/app/view/weather.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/terrain/model/height_field.hpp"

#include "frame_target.hpp"

namespace {

using namespace hm;

// Rain (streaks) or snow (flakes) in a box of 16 around the eye.
formats::Weather bench_weather(std::int32_t drops, bool rain) {
    formats::Weather w;
    w.reference = rain ? "Materials/Weather/Rain.rsc" : "Materials/Weather/Snow.rsc";
    w.drop_count = drops;
    w.direction_x = rain ? 0.1f : 0.3f;
    w.direction_z = -1.0f;
    w.speed_min = rain ? 30.0f : 3.0f;
    w.speed_range = rain ? 5.0f : 1.0f;
    w.flag = rain;
    w.volume = {rain ? 0.04f : 0.12f, 16.0f, 200.0f, 300.0f, 4.0f, 1.0f};
    return w;
}

std::vector<app::WeatherDraw> bench_draws(std::int32_t drops) {
    std::vector<app::WeatherDraw> draws;
    for (const bool rain : {true, false})
        draws.push_back(*app::weather_draw_record(app::weather_view_new(bench_weather(drops, rain), 32423), 1.0f));
    return draws;
}

void BM_UpdateWeatherDrops(benchmark::State& state) {
    app::WeatherView view = app::weather_view_new(bench_weather(static_cast<std::int32_t>(state.range(0)), true), 32423);
    for (auto _ : state) {
        app::update_weather_drops(view, 1.0f / 60.0f);
        benchmark::DoNotOptimize(view.drops.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * view.drops.size()));
}
BENCHMARK(BM_UpdateWeatherDrops)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_PrepareWeatherDrawsTwoLayers(benchmark::State& state) {
    auto r = app::create_renderer({64, 64}, app::RendererConfig{});
    const std::vector<app::WeatherDraw> draws = bench_draws(static_cast<std::int32_t>(state.range(0)));
    const app::WorldView view = app::world_view_new(app::TerrainScene{}, app::OrbitCamera{}, app::Lighting{});
    const app::CameraGlobals camera = app::camera_view_globals(view, 1.6f, 0);
    for (auto _ : state) {
        app::prepare_weather_draws(r->weather, r->device, r->queue, draws, {}, camera);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_PrepareWeatherDrawsTwoLayers)->Arg(4096)->Unit(benchmark::kMicrosecond);

// A level 256-cell world seen by the player's camera, with (1) or without (0)
// a rain and a snow layer of 4,096 drops each.
void BM_WeatherWorldFrame1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    const terrain::HeightField field{std::vector<std::int16_t>(257 * 257, 0), 257};
    terrain::TerrainMesh mesh = terrain::build_terrain_mesh(field, 256);
    app::TerrainScene ground;
    ground.vertices = std::move(mesh.vertices);
    ground.indices = std::move(mesh.indices);
    ground.chunk_grid = mesh.chunks;
    ground.size = 256;
    app::WorldView view = app::world_view_new(std::move(ground), app::OrbitCamera{}, app::Lighting{});
    if (state.range(0) != 0) view.weather_draws = bench_draws(4096);
    app::set_scene(*r, view);
    const gfx::Texture target = bench::frame_target(*r);
    const auto target_view = target.create_view();
    app::FrameParams params;
    params.camera = app::camera_view_globals(view, 1.6f, 0);
    for (auto _ : state) {
        app::record_frame_passes(*r, target_view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_WeatherWorldFrame1280x800)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
