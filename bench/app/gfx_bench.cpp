// The renderer on the machine's OpenGL device (llvmpipe without a GPU):
// texture upload in bytes per second, a frame captured at 1280 × 800, and an
// empty frame recorded, submitted and waited for.
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"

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
    gfx::TextureDescriptor d;
    d.label = "frame";
    d.size = {1280, 800, 1};
    d.format = r->output_format;
    d.usage = gfx::TextureUsage::RenderAttachment;
    const gfx::Texture target = r->device.create_texture(d);
    const auto view = target.create_view();
    app::FrameParams params;
    for (auto _ : state) {
        app::record_frame_passes(*r, view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_EmptyFrame1280x800)->Unit(benchmark::kMillisecond);

}  // namespace
