// The UI sprite renderer: the CPU time of recording 5,000 items of 8 sheets
// under 20 clips into the screen pass (their vertices, batches, uniform and
// buffer writes and draws), in runs of one sheet and with every item on
// another sheet; and a 1280 × 800 frame of the dialog of every element class
// on the machine's OpenGL device (llvmpipe without a GPU), submitted and
// waited for.
#include <benchmark/benchmark.h>

#include <vector>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/testkit/ui_textures.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/layout/layout.hpp"

#include "frame_target.hpp"

namespace {

using namespace hm;

using bench::frame_target;

// range(0): how many items in a row share a sheet.
void BM_RenderUi5000Items8Sheets20Clips(benchmark::State& state) {
    constexpr std::uint32_t kW = 1280, kH = 800;
    auto r = app::create_renderer({kW, kH}, app::RendererConfig{});
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    for (int s = 0; s < 8; ++s) {
        (void)ui::add_ui_image_pixels(ctx.resources, "sheet" + std::to_string(s), 64, 64,
                                      std::vector<std::uint8_t>(64 * 64 * 4, static_cast<std::uint8_t>(30 * s)));
    }
    const auto run = static_cast<std::size_t>(state.range(0));
    std::vector<ui::DrawItem> items(5000);
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        const std::size_t clip = i * 20 / items.size();
        item.sheet = (i / run) % 8;
        item.left = static_cast<float>((i * 37) % kW);
        item.top = static_cast<float>((i * 53) % kH);
        item.right = item.left + 12;
        item.bottom = item.top + 16;
        item.has_clip = 1;
        item.clip = {static_cast<std::int32_t>(clip * 64), 0, static_cast<std::int32_t>(clip * 64 + 640), 800};
        item.rotation = i % 50 == 0 ? 15.0f : 0.0f;
    }
    const gfx::Texture target = frame_target(*r, kW, kH);
    const auto view = target.create_view();
    std::size_t draws = 0;
    for (auto _ : state) {
        auto encoder = r->device.create_command_encoder();
        gfx::RenderPassDescriptor d;
        d.label = "screen";
        d.color_attachments.push_back(gfx::RenderPassColorAttachment{view, std::nullopt, {}});
        d.depth_stencil_attachment =
            gfx::RenderPassDepthStencilAttachment{r->targets.screen_depth.view, gfx::DepthOps{}, std::nullopt};
        {
            auto pass = encoder.begin_render_pass(d);
            gfx::render_ui(r->ui, r->device, r->queue, pass, ctx, items, kW, kH);
        }
        benchmark::DoNotOptimize(encoder.finish());
        draws = r->ui.batches.size();
    }
    state.counters["batches"] = static_cast<double>(draws);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}
BENCHMARK(BM_RenderUi5000Items8Sheets20Clips)->Arg(32)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EveryClassDialogFrame1280x800(benchmark::State& state) {
    constexpr std::uint32_t kW = 1280, kH = 800;
    auto r = app::create_renderer({kW, kH}, app::RendererConfig{});
    ui::UiContext ctx = ui::new_ui_context(testkit::textured_every_class_package());
    ctx.screen_width = kW;
    ctx.screen_height = kH;
    const auto dialog = ui::load_dialog(ctx, "Dialog\\Every.rsc");
    if (!dialog) {
        state.SkipWithError("the dialog does not load");
        return;
    }
    ui::relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    app::FrameParams params;
    params.ui = app::FrameUi{&ctx, ui::paint_tree(ctx, dialog->root)};
    const gfx::Texture target = frame_target(*r, kW, kH);
    const auto view = target.create_view();
    for (auto _ : state) {
        app::record_frame_passes(*r, view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
    state.counters["items"] = static_cast<double>(params.ui->items.size());
}
BENCHMARK(BM_EveryClassDialogFrame1280x800)->Unit(benchmark::kMillisecond);

}  // namespace
