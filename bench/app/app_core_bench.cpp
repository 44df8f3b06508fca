// The application's core: building the context on the demo data, one fixed
// update with a 500-node dialog open (its layout included), and the boot
// capture's frames, undrawn and drawn.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/native/boot/boot_capture.hpp"
#include "hm/app/native/boot/timed_input.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/testkit/boot_package.hpp"

namespace {

using namespace hm;

void BM_AppContextNewOnDemoData(benchmark::State& state) {
    const std::span<const std::uint8_t> demo = app::demo_package();
    for (auto _ : state) {
        std::vector<app::PackageFile> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
        auto ctx = app::app_context_new(std::move(packages), {}, std::nullopt, app::headless_options());
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_AppContextNewOnDemoData)->Unit(benchmark::kMillisecond);

// A screen that shows one dialog of 500 nodes and stays.
class DialogScreen final : public app::ScreenLoop {
public:
    std::string_view name() const override { return "Bench"; }
    void enter(app::LoopContext& ctx) override {
        stack_ = app::new_dialog_state(ctx.ui());
        (void)app::open_dialog(*stack_, ctx.ui(), "Dialog/Big.rsc");
    }
    app::Transition update(app::LoopContext&, float) override { return app::Transition::stay(); }
    app::DialogStack* dialogs() override { return stack_ ? &*stack_ : nullptr; }

private:
    std::optional<app::DialogStack> stack_;
};

void BM_LoopUpdateWith500NodeDialog(benchmark::State& state) {
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    const formats::TextPart text{.font = std::string(datagen::kTestFontKey), .string_table = {}, .text_key = "x"};
    b.element("Dialog/Big.rsc:label", formats::TextDescription{text}, datagen::ui_common());
    b.element("Dialog/Big.rsc:root",
              formats::GroupDescription{std::vector<formats::CrsReference>(499, std::string("Dialog/Big.rsc:label"))},
              datagen::ui_common());
    formats::Dialog d;
    d.root = std::string("Dialog/Big.rsc:root");
    b.dialog("Dialog/Big.rsc:resource", d);
    std::vector<app::PackageFile> packages{{"data0.pkg", testkit::package_bytes(b)}};
    auto ctx = app::app_context_new(std::move(packages), {}, std::nullopt, app::headless_options());
    ctx->screens = app::new_screens(std::make_unique<DialogScreen>());
    app::app_update(*ctx, 0.016666f);
    for (auto _ : state) app::app_update(*ctx, 0.016666f);
}
BENCHMARK(BM_LoopUpdateWith500NodeDialog)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The boot on the demo data, booted to the main menu's slot.
std::optional<hm::app::AppContext> booted_demo() {
    const std::span<const std::uint8_t> demo = hm::app::demo_package();
    std::vector<hm::app::PackageFile> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto ctx = hm::app::app_context_new(std::move(packages), {}, std::nullopt, hm::app::headless_options());
    if (!ctx) return std::nullopt;
    for (int i = 0; i < 400; ++i) hm::app::app_update(*ctx, hm::app::kBootUpdateStep);
    return std::move(*ctx);
}

// One undrawn frame of a boot capture: two updates and the timed inputs.
void BM_BootFrameUndrawn(benchmark::State& state) {
    auto ctx = booted_demo();
    hm::app::TimedInputs inputs;
    const hm::app::TimedInputRun run{1280, 800, nullptr, nullptr};
    float elapsed = 0;
    for (auto _ : state) {
        hm::app::app_update(*ctx, hm::app::kBootUpdateStep);
        hm::app::app_update(*ctx, hm::app::kBootUpdateStep);
        elapsed += hm::app::kBootFrameStep;
        hm::app::apply_timed_inputs(inputs, *ctx, elapsed, run);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BootFrameUndrawn)->UseRealTime();

// One drawn 1280 × 800 frame of the loading dialog, rendered off screen on
// the machine's GPU (llvmpipe in CI) and read back, as the capture's frame is.
void BM_DrawnFrame1280x800(benchmark::State& state) {
    auto ctx = booted_demo();
    auto renderer = hm::app::create_renderer(hm::app::Size2{1280, 800}, hm::app::renderer_config_from(ctx->options.video));
    renderer->wait_readbacks = true;
    for (auto _ : state) benchmark::DoNotOptimize(hm::app::draw_frame(*ctx, *renderer, true));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawnFrame1280x800)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
