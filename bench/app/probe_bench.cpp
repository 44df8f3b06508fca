// The probe's "ui" command over a dialog stack of 500 nodes (a root, 20
// rows and 479 text cells), with the answer line written as the boot
// capture writes it. The budget is one frame (16 ms) for a query that
// answers every node: probes run between frames of a capture run, and a
// test may ask several in one frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/native/boot/timed_input.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/probe/probe.hpp"
#include "hm/testkit/boot_package.hpp"

namespace {

using namespace hm;

constexpr int kProbeRows = 20;
constexpr int kProbePerRow = 24;
constexpr int kProbeLastRow = 23;

class ProbeStayScreen final : public app::ScreenLoop {
public:
    std::string_view name() const override { return "Bench"; }
    app::Transition update(app::LoopContext&, float) override { return app::Transition::stay(); }
    app::DialogStack* dialogs() override { return &stack; }
    app::DialogStack stack;
};

std::optional<app::AppContext> cells_context() {
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    b.string_table("Dialog/Cells.rsc:strings", {{"cell", "A \"cell\"\twith text"}});
    formats::TextPart text;
    text.font = std::string(datagen::kTestFontKey);
    text.text_key = "cell";
    text.string_table = std::string("Dialog/Cells.rsc:strings");
    b.element("Dialog/Cells.rsc:cell", formats::TextDescription{text}, datagen::ui_common(24, 24));
    b.element("Dialog/Cells.rsc:row",
              formats::RibbonDescription{false, false, 0,
                                         std::vector<formats::CrsReference>(kProbePerRow, std::string("Dialog/Cells.rsc:cell"))},
              datagen::ui_common());
    b.element("Dialog/Cells.rsc:last",
              formats::RibbonDescription{false, false, 0,
                                         std::vector<formats::CrsReference>(kProbeLastRow, std::string("Dialog/Cells.rsc:cell"))},
              datagen::ui_common());
    std::vector<formats::CrsReference> rows(kProbeRows - 1, std::string("Dialog/Cells.rsc:row"));
    rows.push_back(std::string("Dialog/Cells.rsc:last"));
    b.element("Dialog/Cells.rsc:root", formats::RibbonDescription{true, false, 0, rows}, datagen::ui_common());
    formats::Dialog d;
    d.root = std::string("Dialog/Cells.rsc:root");
    b.dialog("Dialog/Cells.rsc:resource", d);

    std::vector<app::PackageFile> packages{{"data0.pkg", testkit::package_bytes(b)}};
    auto ctx = app::app_context_new(std::move(packages), {}, std::nullopt, app::headless_options());
    if (!ctx) return std::nullopt;
    auto screen = std::make_unique<ProbeStayScreen>();
    ProbeStayScreen& s = *screen;
    ctx->screens = app::new_screens(std::move(screen));
    s.stack = app::new_dialog_state(ctx->ui);
    const app::OpenResult open = app::open_dialog(s.stack, ctx->ui, "Dialog/Cells.rsc:resource");
    if (!open.opened) return std::nullopt;
    const ui::LoadedDialog& cells = s.stack.dialogs[open.index];
    if (cells.end_node - cells.first_node != 500) return std::nullopt;
    return std::move(*ctx);
}

// range(0) 0: "ui *", every node answered; 1: "ui root cell", the 479 cells
// below the root; 2: "ui text:nothing", the walk with no answer to write.
void BM_ProbeUiOver500NodeDialogStack(benchmark::State& state) {
    auto ctx = cells_context();
    if (!ctx) {
        state.SkipWithError("the dialog of 500 nodes did not open");
        return;
    }
    const char* lines[] = {"ui *", "ui root cell", "ui text:nothing"};
    const app::TimedProbe probe{lines[state.range(0)], 1.0f};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string line = app::probe_answer_line(probe, app::probe_command(*ctx, 1280, 800, probe.command));
        bytes += line.size();
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["bytes_per_answer"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProbeUiOver500NodeDialogStack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
