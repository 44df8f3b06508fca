// The utility windows: one update's refresh of the status bar and a window
// of two limit editors (it runs every update; aim under 0.05 ms), and
// opening and closing the status bar (a toolbar click).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/utility_window_builders.hpp"

namespace {

using namespace hm;

std::shared_ptr<formats::ResourceIndex> utility_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::entity_page_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::utility_window_resources()) b.add(key, std::move(bytes));
    return b.index();
}

struct Windows {
    std::shared_ptr<formats::ResourceIndex> resources = utility_package();
    ui::UiContext ui = ui::new_ui_context(resources);
    app::DialogStack dialogs = app::new_dialog_state(ui);
    app::UtilityWindows windows;

    void toggle(std::string_view name) {
        app::open_utility_window(windows, ui, dialogs, *resources, name, std::nullopt, 0);
    }
};

app::HudValues busy_hud(std::int64_t step) {
    app::HudValues h;
    h.town_name = "Millbrook";
    h.month = static_cast<std::uint64_t>(step % 12);
    h.year = static_cast<std::uint32_t>(step / 12);
    h.temperature = static_cast<float>(step % 60);
    h.weather = static_cast<std::int32_t>(step % 5);
    h.population = {400, 20, 180};
    h.status_counts = {static_cast<std::int32_t>(step % 3), 4, 0, 12, 7, 1};
    for (std::size_t j = 0; j < h.stock.size(); ++j) h.stock[j] = static_cast<std::int32_t>(j * 37 + step % 100);
    for (std::size_t j = 0; j < h.limits.size(); ++j) h.limits[j] = static_cast<std::int32_t>(j * 100 + step % 2);
    h.hearts = 60.0f;
    h.stars = 45.0f;
    h.hearts_max = h.stars_max = 100.0f;
    return h;
}

void BM_RefreshTownPanels(benchmark::State& state) {
    Windows w;
    w.toggle(datagen::kStatusBarWindow);
    w.toggle(datagen::kLimitsWindow);
    // Two records in turn, so that every refresh has figures to change.
    const app::HudValues huds[2] = {busy_hud(0), busy_hud(13)};
    std::size_t step = 0;
    for (auto _ : state) {
        app::refresh_town_panels(w.windows, w.ui, huds[step++ & 1]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefreshTownPanels);

void BM_OpenAndCloseStatusBar(benchmark::State& state) {
    Windows w;
    for (auto _ : state) {
        w.toggle(datagen::kStatusBarWindow);
        w.toggle(datagen::kStatusBarWindow);
    }
}
BENCHMARK(BM_OpenAndCloseStatusBar);

}  // namespace
