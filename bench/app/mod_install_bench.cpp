// The mod browser's once-a-frame drain of a pane's channel while a download
// reports its chunks: 16,384 Progress messages waiting, each filling the
// percentage and the bar of the fixture dialog's progress area.
#include <benchmark/benchmark.h>

#include <memory>

#include "hm/app/settings/settings.hpp"
#include "hm/app/ui/mod_browse/install.hpp"
#include "hm/app/ui/mods/mods.hpp"
#include "hm/formats/datagen/mod_dialog_builders.hpp"
#include "hm/testkit/boot_package.hpp"

namespace mod_install_bench {
namespace {

using namespace hm;
using namespace hm::app;

void BM_ModInstallPollProgress(benchmark::State& state) {
    ui::UiContext ui = ui::new_ui_context([] {
        datagen::UiPackageBuilder b = testkit::boot_package_builder();
        for (auto& [key, bytes] : datagen::mod_dialog_resources()) b.add(key, std::move(bytes));
        return std::shared_ptr<const formats::ResourceIndex>(b.index());
    }());
    DialogStack stack = new_dialog_state(ui);
    // The community site only, pointed nowhere: its first search is held, not sent.
    Settings settings{{{"ModBrowseNexus", "false"}, {"ModTarrowinInfoBaseUrl", "https://127.0.0.1:1"}}};
    mods::ModList list;
    auto dialog = open_mod_list_dialog(stack, ui, list, false, settings, std::nullopt);
    if (!dialog || dialog->panes.empty()) {
        state.SkipWithError("no browse pane");
        return;
    }
    ModBrowserPane& pane = dialog->panes.front();
    // Its threads all seem busy, so that the drain starts none.
    pane.jobs.running = std::make_shared<std::atomic<std::size_t>>(kMaxModSiteWorkers);
    pane.installing = "Harbour";
    const InstalledModsSink sink;
    constexpr std::uint64_t kMessages = 16'384;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint64_t i = 0; i < kMessages; ++i)
            (void)pane.jobs.worker.sender.send(mods::mod_browse_message::Progress{kMessages * 4096, i * 4096});
        state.ResumeTiming();
        mod_install_poll(pane, ui, settings, sink);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_ModInstallPollProgress)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mod_install_bench
