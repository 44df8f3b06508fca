// The utility windows: one update's refresh of the status bar and a window
// of two limit editors (it runs every update; aim under 0.05 ms), the same
// with all six windows open on a town of 1,000 citizens and 5,000 logged
// events (aim under 0.1 ms), and opening and closing the status bar (a
// toolbar click).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/utility_window2_builders.hpp"
#include "hm/formats/datagen/utility_window_builders.hpp"
#include "hm/game/model/ids.hpp"

namespace {

using namespace hm;

std::shared_ptr<formats::ResourceIndex> utility_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::entity_page_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::utility_window_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::utility_window2_resources()) b.add(key, std::move(bytes));
    // Collects the key of each profession as its description is added, so the list stored at the
    // end names exactly the professions that are in the package, in the same order.
    std::vector<std::optional<std::string>> list;
    for (const formats::Profession& p : datagen::new_game_professions()) {
        const std::string key = "Game\\Profession\\Profession.rsc:" + p.name;
        b.add(key, datagen::make_description(p));
        list.emplace_back(key);
    }
    b.add("Game\\Profession\\Profession.rsc:professionList", datagen::make_external_list(list));
    return b.index();
}

// The order of the members matters: the context is built from the resources and the dialog state
// from the context. No window is open at first.
struct Windows {
    std::shared_ptr<formats::ResourceIndex> resources = utility_package();
    ui::UiContext ui = ui::new_ui_context(resources);
    app::DialogStack dialogs = app::new_dialog_state(ui);
    app::UtilityWindows windows;

    // The same call opens a closed window and closes an open one, so a benchmark that wants a
    // window open must call this an odd number of times for it.
    void toggle(std::string_view name) {
        app::open_utility_window(windows, ui, dialogs, *resources, name, std::nullopt, 0);
    }
};

// The step alone decides the figures that vary, and it must not be negative because month and year
// are cast to unsigned types. Step 0 gives month 0, year 0 and weather 0; step 13 gives month 1,
// year 1 and weather 3.
app::HudValues busy_hud(std::int64_t step) {
    app::HudValues h;
    h.town_name = "Millbrook";
    h.month = static_cast<std::uint64_t>(step % 12);
    h.year = static_cast<std::uint32_t>(step / 12);
    h.temperature = static_cast<float>(step % 60);
    h.weather = static_cast<std::int32_t>(step % 5);
    h.population = {400, 20, 180};
    h.status_counts = {static_cast<std::int32_t>(step % 3), 4, 0, 12, 7, 1};
    // Each entry has its own figure, and the step moves them all: entry 2 is 74 at step 0 and 87
    // at step 13.
    for (std::size_t j = 0; j < h.stock.size(); ++j) h.stock[j] = static_cast<std::int32_t>(j * 37 + step % 100);
    // Only the parity of the step counts here, so the two steps in use must differ in it: entry 2
    // is 200 at step 0 and 201 at step 13.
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
        // The lowest bit of the counter picks record 0, 1, 0 and so on. Both records are built
        // before the loop, so the time holds the refresh and not their making.
        app::refresh_town_panels(w.windows, w.ui, huds[step++ & 1]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefreshTownPanels);

// A town of 1,000 citizens with 5,000 events in its log.
app::HudValues crowded_hud(std::int64_t step) {
    // Starts from the busy record, so all its changing figures change here as well.
    app::HudValues h = busy_hud(step);
    for (std::uint64_t i = 0; i < 1000; ++i)
        h.citizens.push_back({game::kFirstCitizenAgent + i, i % 6, i % 3 != 0, static_cast<std::uint32_t>(i % 64)});
    h.workers_by_profession = {static_cast<std::int32_t>(300 + step % 2), 120, 80, 60, 40, 20};
    h.available_by_profession = {0, 130, 90, 60, 50, 20};
    for (std::int32_t i = 0; i < 5000; ++i) {
        game::TownEvent e;
        // The step shifts every text, so no line of the log is the same in both records: the first
        // reads Event 0 in one and Event 13 in the other.
        e.stored_text = "Event " + std::to_string(i + step);
        e.color = 0xFF8080FFu;
        e.cell = i % 7 == 0 ? -1 : i;
        h.town_events.entries.push_back(std::move(e));
    }
    // One corner moves with the parity of the step, from x -40 at step 0 to -41 at step 13, so the
    // outline differs between the records too.
    h.frustum = std::array<app::HudPoint, 4>{app::HudPoint{-20, 30}, app::HudPoint{20, 30},
                                             app::HudPoint{static_cast<float>(-40 - step % 2), -10},
                                             app::HudPoint{40, -10}};
    h.map_size = 256;
    return h;
}

void BM_RefreshAllSixWindows(benchmark::State& state) {
    Windows w;
    for (const std::string_view name : {datagen::kStatusBarWindow, datagen::kLimitsWindow, datagen::kEventLogWindowKey,
                                        datagen::kProfessionsWindowKey, datagen::kMinimapWindowKey,
                                        datagen::kHelpWindowKey})
        w.toggle(name);
    // After SkipWithError the loop below runs no iterations, so no time is reported for fewer than
    // six windows.
    if (w.windows.open.size() != 6) state.SkipWithError("a window did not open");
    const app::HudValues huds[2] = {crowded_hud(0), crowded_hud(13)};
    std::size_t step = 0;
    for (auto _ : state) {
        app::refresh_town_panels(w.windows, w.ui, huds[step++ & 1]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefreshAllSixWindows);

// Two calls in each iteration leave the window closed again, so every iteration starts from the
// same state and its time covers one opening and one closing together.
void BM_OpenAndCloseStatusBar(benchmark::State& state) {
    Windows w;
    for (auto _ : state) {
        w.toggle(datagen::kStatusBarWindow);
        w.toggle(datagen::kStatusBarWindow);
    }
}
BENCHMARK(BM_OpenAndCloseStatusBar);

}  // namespace
