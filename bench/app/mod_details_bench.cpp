// The mod details of a mod holding 5,000 resources that conflicts with 20
// enabled mods, each of which holds a share of them: the resource list's
// marks are one sorted-set lookup per resource and conflicting mod, and the
// whole dialog opens well inside a frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/mods/mods.hpp"
#include "hm/formats/datagen/mod_dialog_builders.hpp"
#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/settings.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/mod_package_writer.hpp"

namespace {

using namespace hm;

constexpr std::size_t kResources = 5000;
constexpr std::size_t kConflicts = 20;
// The big mod loads in the middle: half its rivals load earlier.
constexpr std::size_t kBigAt = kConflicts / 2;

std::string resource_name(std::size_t i) { return fmt::format("Game\\Res{:05}.rsc", i); }

// Rival r holds every 20th of the big mod's resources from r on, and one of
// its own.
mods::ModList conflicting_mods() {
    std::vector<mods::ModFile> files;
    std::map<std::string, std::string> settings;
    for (std::size_t m = 0; m <= kConflicts; ++m) {
        testkit::ModPkm pkm;
        const std::string name = m == kBigAt ? "Big" : fmt::format("Rival{:02}", m);
        pkm.title = name;
        if (m == kBigAt) {
            for (std::size_t i = 0; i < kResources; ++i) pkm.entries.push_back(resource_name(i));
        } else {
            for (std::size_t i = m; i < kResources; i += kConflicts) pkm.entries.push_back(resource_name(i));
            pkm.entries.push_back(fmt::format("Game\\Own{:02}.rsc", m));
        }
        files.push_back(testkit::mod_file(name, pkm));
        settings["ModEnabled_" + name] = "true";
        settings["ModIndex_" + name] = std::to_string(m);
    }
    return mods::load_enabled_mods(files, mods::MapSettingsLookup(settings));
}

std::size_t big_position(const mods::ModList& list) {
    for (std::size_t i = 0; i < list.mods.size(); ++i)
        if (list.mods[i].name == "Big") return i;
    return 0;
}

void BM_ModResourceListText(benchmark::State& state) {
    const mods::ModList list = conflicting_mods();
    const std::size_t d = big_position(list);
    if (list.mods[d].conflicts.size() != kConflicts) state.SkipWithError("the rivals do not conflict");
    for (auto _ : state) benchmark::DoNotOptimize(app::mod_resource_list_text(list, d));
}
BENCHMARK(BM_ModResourceListText)->Unit(benchmark::kMillisecond);

void BM_OpenModDetailsDialog(benchmark::State& state) {
    const mods::ModList list = conflicting_mods();
    const std::size_t d = big_position(list);
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    for (auto& [key, bytes] : datagen::mod_dialog_resources()) b.add(key, std::move(bytes));
    ui::UiContext ui = ui::new_ui_context(std::shared_ptr<const formats::ResourceIndex>(b.index()));
    app::DialogStack stack = app::new_dialog_state(ui);
    for (auto _ : state) {
        if (!app::open_mod_details_dialog(ui, stack, list, d)) {
            state.SkipWithError("the details did not open");
            break;
        }
        app::close_dialog_at(stack, ui, stack.dialogs.size() - 1);
    }
}
BENCHMARK(BM_OpenModDetailsDialog)->Unit(benchmark::kMillisecond);

}  // namespace
