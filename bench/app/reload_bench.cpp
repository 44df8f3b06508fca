// A reload of the demo data with two mods enabled: the index cut back to the
// base package, both mods remounted and the registry rebuilt, the UI made
// again (the loaders that follow are timed by the boot benchmarks).
#include <benchmark/benchmark.h>

#include "hm/app/game/context.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/testkit/mod_package_writer.hpp"

namespace {

void BM_ReloadDemoWithTwoMods(benchmark::State& state) {
    const std::span<const std::uint8_t> demo = hm::app::demo_package();
    std::vector<hm::app::ModFile> mods;
    for (const char* name : {"Hills", "Marsh"}) {
        hm::testkit::ModPkm pkm;
        pkm.title = name;
        for (int i = 0; i < 50; ++i) pkm.entries.push_back(fmt::format("Mods/{}/Entry{}.rsc", name, i));
        mods.push_back(hm::testkit::mod_file(name, pkm));
    }
    std::vector<hm::app::BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto context = hm::app::headless_context(std::move(packages), std::nullopt, std::move(mods));
    for (hm::app::ModPackage& mod : context->mods.mods) mod.enabled = true;
    for (auto _ : state) {
        hm::app::mod_reload_into_screen(*context, hm::app::make_menu_screen());
        benchmark::DoNotOptimize(context->resources->names.size());
    }
    if (context->resources->packages.size() != 3) state.SkipWithError("the mods were not mounted");
}
BENCHMARK(BM_ReloadDemoWithTwoMods)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
