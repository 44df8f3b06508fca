// The renderer on the machine's OpenGL device (llvmpipe without a GPU):
// texture upload in bytes per second, a frame captured at 1280 × 800, an
// empty frame and a frame of a world with sun shadows, each recorded,
// submitted and waited for; the scene upload of a new world; the first frame
// after a load against the next; and the culling of a large terrain's chunks
// for the three pass slots.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/minimap.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/model/height_field.hpp"

#include "frame_target.hpp"

#include <cmath>

namespace {

using namespace hm;

void BM_TextureUpload(benchmark::State& state) {
    auto r = app::create_renderer({64, 64}, app::RendererConfig{});
    const auto side = static_cast<std::uint32_t>(state.range(0));
    // A full mip chain, as the package textures have.
    std::vector<std::vector<std::uint8_t>> levels;
    std::size_t bytes = 0;
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        levels.emplace_back(std::size_t{s} * s * 4, 0x5A);
        bytes += levels.back().size();
    }
    for (auto _ : state) {
        auto t = gfx::create_texture_2d(r->device, r->queue, "upload", side, side, levels,
                                        static_cast<std::uint32_t>(levels.size()), gfx::TextureFormat::Rgba8Unorm);
        benchmark::DoNotOptimize(t.texture);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TextureUpload)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_CaptureFrame1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    app::FrameParams params;
    params.clear_colour = {0.75, 0.75, 0.75, 1.0};
    for (auto _ : state) {
        auto px = app::capture_frame(*r, params);
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(BM_CaptureFrame1280x800)->Unit(benchmark::kMillisecond);

void BM_EmptyFrame1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    const gfx::Texture target = bench::frame_target(*r);
    const auto view = target.create_view();
    app::FrameParams params;
    for (auto _ : state) {
        app::record_frame_passes(*r, view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_EmptyFrame1280x800)->Unit(benchmark::kMillisecond);

// A rolling terrain of cells × cells with plain 64 × 64 ground images.
app::TerrainScene rolling_terrain(std::uint32_t cells) {
    const std::uint32_t side = cells + 1;
    terrain::HeightField field{std::vector<std::int16_t>(std::size_t{side} * side), side};
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            field.heights[std::size_t{y} * side + x] =
                static_cast<std::int16_t>(1024 * (std::sin(x * 0.05) + std::cos(y * 0.07)));
        }
    }
    auto mesh = terrain::build_terrain_mesh(field, cells);
    app::TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.transition_size = cells;
    s.transition_texels.assign(std::size_t{cells} * cells * 4, 90);
    formats::ImageBuffer img;
    img.width = img.height = 64;
    img.format = formats::ImageFormat::Bgra8;
    for (std::uint32_t side_px = 64; side_px >= 1; side_px /= 2) img.levels.emplace_back(std::size_t{side_px} * side_px * 4, 120);
    s.grass = s.dirt = s.snow = s.rock = img;
    s.size = cells;
    return s;
}

app::Lighting bench_light() {
    app::LightingKey key;
    key.word_1 = 0x405060;
    key.word_2 = 0xFFF0D0;
    key.word_3 = 0xB0C0D0;
    key.value_1 = 30;
    key.value_2 = 160;
    key.value_3 = 0.6f;
    key.value_4 = 135;
    key.value_5 = 35;
    return app::blend_lighting(key, key, 0);
}

void BM_SetSceneNewWorld(benchmark::State& state) {
    auto r = app::create_renderer({64, 64}, app::RendererConfig{});
    const app::TerrainScene scene = rolling_terrain(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const app::WorldView view = app::world_view_new(scene, app::OrbitCamera{}, bench_light());
        state.ResumeTiming();
        app::set_scene(*r, view);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_SetSceneNewWorld)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// The first frame after a world of cells² is loaded against the frame that
// follows, both with their minimap: the scene upload, the minimap's band and
// the frame's passes, each waited for. The iteration's time is the first
// frame; "next_ms" the second and "first_extra_ms" the difference, measured
// in the same iteration so that the machine's load moves both alike. The
// second argument 0 draws the whole picture in the first frame, for
// comparison with the bands.
void BM_FirstFrameAfterLoad(benchmark::State& state) {
    const auto cells = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t rows = state.range(1) != 0 ? app::minimap_band_rows(cells) : cells;
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    const app::TerrainScene scene = rolling_terrain(cells);
    const gfx::Texture target = bench::frame_target(*r);
    const auto target_view = target.create_view();
    // Each part waited for on its own, so that the first frame's extra time
    // can be told apart: the scene upload, the minimap, the frame's passes.
    using Parts = std::array<double, 3>;
    const auto frame = [&](const app::WorldView& view) {
        Parts parts{};
        auto start = std::chrono::steady_clock::now();
        const auto lap = [&](double& into) {
            (void)r->device.poll(gfx::Maintain::Wait);
            const auto now = std::chrono::steady_clock::now();
            into = std::chrono::duration<double>(now - start).count();
            start = now;
        };
        app::set_scene(*r, view);
        lap(parts[0]);
        app::render_minimap(*r, view, rows);
        lap(parts[1]);
        app::FrameParams params;
        params.camera = app::camera_view_globals(view, 1.6f, 0);
        app::record_frame_passes(*r, target_view, params);
        lap(parts[2]);
        return parts;
    };
    {
        // A world drawn whole first: the device compiles its shaders on their
        // first use, which no load after the program's first pays again.
        app::WorldView warm = app::world_view_new(rolling_terrain(64), app::OrbitCamera{}, bench_light());
        warm.minimap_source = app::MinimapSource{1, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
        for (int i = 0; i < 3; ++i) frame(warm);
        warm.minimap_source->size = cells;
        warm.minimap_source->pixels.assign(std::size_t{cells} * cells * 4, 0);
        r->minimap = app::MinimapState{};
        app::render_minimap(*r, warm, 1);
        app::finish_minimap_picture(*r);
        frame(warm);
    }
    Parts first_total{}, next_total{};
    for (auto _ : state) {
        app::WorldView view = app::world_view_new(scene, app::OrbitCamera{0, 0, 0, -40, 60, 0, 0.75f, 0}, bench_light());
        view.minimap_source = app::MinimapSource{1, cells, std::vector<std::uint8_t>(std::size_t{cells} * cells * 4, 0)};
        const Parts first = frame(view);
        const Parts next = frame(view);
        state.SetIterationTime(first[0] + first[1] + first[2]);
        for (std::size_t i = 0; i < 3; ++i) {
            first_total[i] += first[i];
            next_total[i] += next[i];
        }
    }
    const double ms = 1000.0 / static_cast<double>(state.iterations());
    const char* names[3] = {"scene", "minimap", "passes"};
    double first_sum = 0.0, next_sum = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        state.counters[std::string("first_") + names[i] + "_ms"] = first_total[i] * ms;
        state.counters[std::string("next_") + names[i] + "_ms"] = next_total[i] * ms;
        first_sum += first_total[i];
        next_sum += next_total[i];
    }
    state.counters["next_ms"] = next_sum * ms;
    state.counters["first_extra_ms"] = (first_sum - next_sum) * ms;
}
BENCHMARK(BM_FirstFrameAfterLoad)
    ->Args({256, 1})
    ->Args({1024, 1})
    ->Args({1024, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WorldFrameWithShadows1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    const app::WorldView view = app::world_view_new(rolling_terrain(256), app::OrbitCamera{0, 0, 0, -40, 60, 0, 0.75f, 0},
                                                    bench_light());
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
BENCHMARK(BM_WorldFrameWithShadows1280x800)->Unit(benchmark::kMillisecond);

void BM_CullTerrainChunksThreeSlots(benchmark::State& state) {
    const app::TerrainScene scene = rolling_terrain(1024);  // 32 × 32 chunks
    const auto bounds = app::terrain_chunk_bounds(scene.vertices, terrain::kChunkVertices);
    const app::WorldView view = app::world_view_new({}, app::OrbitCamera{0, 0, 0, -40, 60, 0, 0.75f, 0}, bench_light());
    const app::CameraGlobals camera = app::camera_view_globals(view, 1.6f, 0);
    const app::ShadowFit fit = app::fit_sun_shadow(camera, 1024);
    const gfx::Mat4 mirrored = app::mirror_view_proj(camera.view_proj, -1.0f);
    for (auto _ : state) {
        auto shadow = app::cull_terrain_chunks(bounds, app::frustum_planes(fit.pass));
        auto reflection = app::cull_terrain_chunks(bounds, app::frustum_planes(mirrored), -1.0f);
        auto scene_slot = app::cull_terrain_chunks(bounds, app::frustum_planes(camera.view_proj));
        benchmark::DoNotOptimize(shadow.data());
        benchmark::DoNotOptimize(reflection.data());
        benchmark::DoNotOptimize(scene_slot.data());
    }
    state.counters["chunks"] = static_cast<double>(bounds.size());
}
BENCHMARK(BM_CullTerrainChunksThreeSlots)->Unit(benchmark::kMicrosecond);

}  // namespace
