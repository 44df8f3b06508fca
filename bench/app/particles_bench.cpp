// Particles: one update of 50,000 live particles in 200 emitters and the
// gathering of their quads into batches, the upload of those batches, and a
// 1280 × 800 frame on llvmpipe without and with them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/particles.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/particles.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/datagen/particle_builders.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

#include "frame_target.hpp"

namespace particle_bench {
namespace {

using namespace hm;

// With 250 particles in each emitter this gives the 50,000 of the benchmarks; changing either
// number changes the load.
constexpr int kEmitters = 200;
// The emitters take their materials from this list and bench_materials registers the same keys, so
// a key added here is known to both. The choice below counts in fours, though, and has to follow
// the length of the list.
constexpr const char* kMaterials[] = {"Materials/Fx/Smoke.rsc", "Materials/Fx/Sparks.rsc", "Materials/Fx/Dust.rsc",
                                      "Materials/Fx/Spray.rsc"};

formats::ResourceIndex bench_materials() {
    testkit::ResourcePackage p;
    for (const char* m : kMaterials) p.add(m, testkit::scene_material_resource("Materials/Base/Particle.rsc", {}));
    return p.index();
}

// 200 sprays of 250 particles each in their steady state (50 a second
// living 5 s), spread over a 40 × 40 square, four materials in turn.
app::ParticleView steady_view() {
    app::ParticleView view;
    for (int i = 0; i < kEmitters; ++i) {
        datagen::SprayRecipe r;
        r.material = kMaterials[i % 4];
        // The limit equals rate times lifetime, 50 × 5 = 250, so it is just high enough for the
        // steady state. Raising the rate or the lifetime alone would make the limit cut the number
        // of particles.
        r.limit = 250;
        r.rate = 50;
        r.lifetime = 5;
        r.speed = 1.5f;
        r.elevation_spread = 20;
        r.azimuth_spread = 180;
        r.size = 0.4f;
        r.growth_acceleration = 0.2f;
        // The fade times are in microseconds, 0.5 s and 2 s, while the lifetime above is in
        // seconds.
        r.fade_in_us = 500'000;
        r.fade_out_us = 2'000'000;
        auto system = std::make_shared<const app::EmitterSystem>(app::spray_system_of("bench", datagen::spray_record(r)));
        // Twenty emitters stand in a row, 2 apart, and the ten rows are 4 apart, so x runs from
        // -20 to 18 and y from -20 to 16. Emitter 45 is in column 5 of row 2, at (-10, -12), and
        // takes material 45 % 4 = 1, the sparks.
        const gfx::Vec3 at{static_cast<float>(i % 20) * 2 - 20, static_cast<float>(i / 20) * 4 - 20, 1};
        // The loop index serves as the key, so the 200 emitters stay distinct.
        app::set_emitter_state(view, static_cast<std::uint64_t>(i), 0, false, app::EmitterSpawn{system, at, 0, 6});
    }
    return view;
}

std::size_t live_particles(const app::ParticleView& view) {
    std::size_t n = 0;
    for (const auto& [key, e] : view.emitters) n += e.particles.size();
    return n;
}

void BM_UpdateParticleInstances(benchmark::State& state) {
    // The view is carried from one iteration to the next, so each step works on what the last one
    // left. In the steady state a step of 1/60 s replaces about 200 × 50 / 60, or 167, of the
    // particles, and the load stays level.
    app::ParticleView view = steady_view();
    for (auto _ : state) {
        app::update_particle_instances(view, 1.0f / 60.0f);
        benchmark::DoNotOptimize(view.emitters.size());
    }
    state.counters["particles"] = static_cast<double>(live_particles(view));
}
BENCHMARK(BM_UpdateParticleInstances)->Unit(benchmark::kMillisecond);

void BM_CollectParticleSources(benchmark::State& state) {
    app::ParticleView view = steady_view();
    const formats::ResourceIndex resources = bench_materials();
    (void)app::collect_particle_sources(view, resources);
    // One collection has already run untimed, so whatever a first call has to set up stays out of
    // the figures.
    for (auto _ : state) {
        // The batches are moved back into the view at the end of the iteration, so anything that
        // reads them has to come before that.
        auto batches = app::collect_particle_sources(view, resources);
        benchmark::DoNotOptimize(batches.data());
        app::recycle_particle_batches(view, std::move(batches));  // as the game frame does
    }
    state.counters["particles"] = static_cast<double>(live_particles(view));
}
BENCHMARK(BM_CollectParticleSources)->Unit(benchmark::kMillisecond);

app::TerrainScene flat_terrain(std::uint32_t cells) {
    // A field of n cells has n + 1 heights along a side: 64 cells need 65 × 65 = 4,225 values, all
    // zero here. The product is widened to size_t before multiplying.
    const terrain::HeightField field{std::vector<std::int16_t>(std::size_t{cells + 1} * (cells + 1), 0), cells + 1};
    auto mesh = terrain::build_terrain_mesh(field, cells);
    app::TerrainScene s;
    // Vertices and indices are moved out of the mesh, which is not used for them again; the
    // heights are copied from the field.
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.heights = field.heights;
    s.size = cells;
    return s;
}

// The view and the material index are gone once this returns, so callers rely on batches that
// refer to neither.
std::vector<app::ParticleBatch> steady_batches() {
    app::ParticleView view = steady_view();
    return app::collect_particle_sources(view, bench_materials());
}

void BM_UploadParticleBuffers(benchmark::State& state) {
    auto r = app::create_renderer({64, 64}, app::RendererConfig{});
    app::WorldView view;
    view.particle_draws = steady_batches();
    // This first upload is untimed, so buffers it may have to create do not count towards the
    // loop.
    app::upload_particle_buffers(r->particles, r->device, r->queue, view.particle_draws, view);
    for (auto _ : state) {
        // Each iteration then waits for the device, so submitted work cannot pile up from one
        // iteration to the next and its completion is part of the time.
        app::upload_particle_buffers(r->particles, r->device, r->queue, view.particle_draws, view);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_UploadParticleBuffers)->Unit(benchmark::kMillisecond);

// Argument 1 draws the 50,000 particles over the same world.
void BM_ParticleFrame1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    app::WorldView view = app::world_view_new(flat_terrain(64), app::OrbitCamera{0, 0, 0, -40, 60}, {});
    // With argument 0 the list of draws stays empty, so the difference between the two results is
    // the cost of the particles.
    if (state.range(0) == 1) view.particle_draws = steady_batches();
    app::set_scene(*r, view);
    const gfx::Texture target = bench::frame_target(*r);
    const auto target_view = target.create_view();
    app::FrameParams params;
    // The aspect ratio 1.6 is 1280 / 800 and has to follow the size of the renderer. The camera
    // does not move, so its values are worked out once.
    params.camera = app::camera_view_globals(view, 1.6f, 0);
    for (auto _ : state) {
        // The scene was already set once before the loop; setting it again here makes the repeated
        // cost part of the frame, without the first call's share.
        app::set_scene(*r, view);
        app::record_frame_passes(*r, target_view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_ParticleFrame1280x800)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace particle_bench
