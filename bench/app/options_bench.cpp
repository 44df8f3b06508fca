// Opening the options dialog over a large display list: 3 adapters with 40
// modes of 4 refresh rates each, the combos' chain, the key list's 45 rows
// and the dialog closed again.
#include <benchmark/benchmark.h>

#include <string>

#include "hm/app/ui/options/options.hpp"
#include "hm/formats/datagen/options_builders.hpp"
#include "hm/testkit/game_ui.hpp"

namespace {

using namespace hm;

app::DisplayList large_display_list() {
    app::DisplayList list;
    for (int a = 0; a < 3; ++a) {
        app::DisplayOutput output{"Screen " + std::to_string(a), {}};
        for (std::uint32_t m = 0; m < 40; ++m)
            output.modes.push_back(app::VideoMode{640 + 32 * m, 480 + 18 * m, {{60, 1}, {59940, 1000}, {75, 1}, {144, 1}}});
        list.adapters.push_back(app::DisplayAdapter{"Adapter " + std::to_string(a), {output}});
    }
    list.multisample_counts = {0, 1, 3, 7};
    list.monitor_present = 1;
    list.monitor_width = 640 + 32 * 20;
    list.monitor_height = 480 + 18 * 20;
    list.monitor_extra = 16;
    return list;
}

void BM_OpenOptionsDialog(benchmark::State& state) {
    datagen::UiPackageBuilder b = testkit::game_ui_builder();
    for (auto& [key, bytes] : datagen::options_dialog_resources()) b.add(key, std::move(bytes));
    ui::UiContext ui = ui::new_ui_context(b.index());
    app::DialogStack dialogs = app::new_dialog_state(ui);
    app::GameOptions options;
    options.display_list = large_display_list();
    options.video.interface = 2;
    options.video.width = 1000;  // not offered: the desktop's mode
    for (auto _ : state) {
        auto dialog = app::open_options_dialog(ui, options, dialogs);
        benchmark::DoNotOptimize(dialog);
        app::close_key_prompt(*dialog, ui, dialogs);
        app::close_dialog_at(dialogs, ui, dialogs.dialogs.size() - 1);
    }
}
BENCHMARK(BM_OpenOptionsDialog)->Unit(benchmark::kMicrosecond);

}  // namespace
