// Reading the largest world resources: a mesh of several levels of detail and
// an animation group of many clips, each through the whole parse chain.
#include <benchmark/benchmark.h>

#include "hm/formats/world/animation.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/testkit/world_builders.hpp"

namespace {

using namespace hm::formats;

// 4 parts of 64 ranges of 1,024 vertices: about 7 MB of geometry.
void BM_ParseGraphicsMesh(benchmark::State& state) {
    const auto version = static_cast<std::uint32_t>(state.range(0));
    const auto bytes = hm::testkit::make_graphics_mesh(hm::testkit::sample_graphics_mesh(4, 64, 1024, 64), version);
    for (auto _ : state) {
        auto mesh = parse_graphics_mesh(bytes);
        if (!mesh) state.SkipWithError(mesh.error().to_string().c_str());
        benchmark::DoNotOptimize(mesh);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseGraphicsMesh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 40 clips of 120 frames of 64 bones: 307,200 samples, about 8.6 MB.
void BM_ParseAnimationGroup(benchmark::State& state) {
    const auto bytes = hm::testkit::make_animation_group(hm::testkit::sample_animation_group(40, 120, 64));
    for (auto _ : state) {
        auto group = parse_animation_group(bytes);
        if (!group) state.SkipWithError(group.error().to_string().c_str());
        benchmark::DoNotOptimize(group);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseAnimationGroup)->Unit(benchmark::kMillisecond);

// The skinning transforms of one frame of that group's skeleton size.
void BM_SkinTransforms(benchmark::State& state) {
    const GraphicsMesh mesh = hm::testkit::sample_graphics_mesh(0, 0, 0, 64);
    const AnimationGroup group = hm::testkit::sample_animation_group(1, 1, 64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pose_skin_transforms(mesh.bones, group.animations[0].frames[0]));
    }
}
BENCHMARK(BM_SkinTransforms);

}  // namespace
