// Input routing: a pointer move dispatched over a dialog of 500 nodes, each
// an interactive image with a tooltip, through hover, button looks and the
// tooltip to the screen. The budget is 1,000 moves a second (1 ms a move):
// a pointer reports about as often as the display refreshes, and a frame
// may carry several moves.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/testkit/boot_package.hpp"

namespace {

using namespace hm;

// A root, 20 rows and 479 images: 19 rows of 24 and a last of 23.
constexpr int kRows = 20;
constexpr int kPerRow = 24;
constexpr int kLastRow = 23;
constexpr std::int32_t kCell = 24;

class StayScreen final : public app::ScreenLoop {
public:
    std::string_view name() const override { return "Bench"; }
    app::Transition update(app::LoopContext&, float) override { return app::Transition::stay(); }
    app::DialogStack* dialogs() override { return &stack; }
    app::DialogStack stack;
};

std::optional<app::AppContext> grid_context() {
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    b.string_table("Dialog/Grid.rsc:strings", {{"tip", "A cell"}});
    formats::TextPart text;
    text.font = std::string(datagen::kTestFontKey);
    text.text_key = "tip";
    text.string_table = std::string("Dialog/Grid.rsc:strings");
    b.element("Dialog/GridTip.rsc:text", formats::TextDescription{text}, datagen::ui_common());
    b.element("Dialog/GridTip.rsc:root", formats::GroupDescription{{std::string("Dialog/GridTip.rsc:text")}},
              datagen::ui_common());
    formats::Dialog tip;
    tip.root = std::string("Dialog/GridTip.rsc:root");
    b.dialog("Dialog/GridTip.rsc:resource", tip);

    formats::ElementCommon cell = datagen::ui_common(kCell, kCell);
    cell.flags = ui::kInteractive;
    cell.tooltip_dialog = std::string("Dialog/GridTip.rsc");
    cell.string_table = std::string("Dialog/Grid.rsc:strings");
    cell.text_key = "tip";
    b.element("Dialog/Grid.rsc:cell",
              formats::ImageDescription{formats::ImagePart{std::string(datagen::kInterfaceSheetKey), "White", kCell, kCell}},
              cell);
    b.element("Dialog/Grid.rsc:row",
              formats::RibbonDescription{false, false, 0,
                                         std::vector<formats::CrsReference>(kPerRow, std::string("Dialog/Grid.rsc:cell"))},
              datagen::ui_common());
    b.element("Dialog/Grid.rsc:last",
              formats::RibbonDescription{false, false, 0,
                                         std::vector<formats::CrsReference>(kLastRow, std::string("Dialog/Grid.rsc:cell"))},
              datagen::ui_common());
    std::vector<formats::CrsReference> rows(kRows - 1, std::string("Dialog/Grid.rsc:row"));
    rows.push_back(std::string("Dialog/Grid.rsc:last"));
    b.element("Dialog/Grid.rsc:root", formats::RibbonDescription{true, false, 0, rows}, datagen::ui_common());
    formats::Dialog d;
    d.root = std::string("Dialog/Grid.rsc:root");
    b.dialog("Dialog/Grid.rsc:resource", d);

    std::vector<app::PackageFile> packages{{"data0.pkg", testkit::package_bytes(b)}};
    auto ctx = app::app_context_new(std::move(packages), {}, std::nullopt, app::headless_options());
    if (!ctx) return std::nullopt;
    auto screen = std::make_unique<StayScreen>();
    StayScreen& s = *screen;
    ctx->screens = app::new_screens(std::move(screen));
    s.stack = app::new_dialog_state(ctx->ui);
    const app::OpenResult open = app::open_dialog(s.stack, ctx->ui, "Dialog/Grid.rsc:resource");
    if (!open.opened) return std::nullopt;
    const ui::LoadedDialog& grid = s.stack.dialogs[open.index];
    if (grid.end_node - grid.first_node != 500) return std::nullopt;
    app::layout_screen_dialogs(s.stack, ctx->ui, 1280, 720);
    return std::move(*ctx);
}

// range(0) 0: the pointer moves within one cell, so its tooltip stays; 1: it
// moves between two cells, so each move closes a tooltip and opens another.
void BM_DispatchPointerMoveOver500NodeDialog(benchmark::State& state) {
    auto ctx = grid_context();
    if (!ctx) {
        state.SkipWithError("the grid dialog of 500 nodes did not open");
        return;
    }
    const bool between = state.range(0) != 0;
    const std::int32_t y = 10 * kCell + kCell / 2;
    std::int32_t step = 0;
    for (auto _ : state) {
        const std::int32_t x = between ? ((step & 1) ? 3 : 12) * kCell + 5 : 12 * kCell + 5 + (step & 7);
        app::dispatch_pointer_move(*ctx, x, y);
        ++step;
    }
    if (!ctx->ui.tooltip) state.SkipWithError("no tooltip opened");
}
BENCHMARK(BM_DispatchPointerMoveOver500NodeDialog)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
