// Saving and loading a game: save_game on the demo town and on a town of
// about 1,000 citizens, and the road from a chosen save to its parsed file
// (the mods check, the read and the parse) on a save of about 2 MB.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/game_world.hpp"
#include "town_packages.hpp"

namespace {

using namespace hm;

// The new-game data with `households` founding families (two adults and up
// to two children each); none: the demo data.
app::AppContext saving_context(std::size_t households) {
    // The ground package comes first in both cases; only the second package depends on the number
    // of households.
    return bench_support::bench_context({bench_support::ground_package(), households == 0
                                                                            ? bench_support::demo_data_package()
                                                                            : bench_support::families_package(households)});
}

// Makes a screen with the default parameters and loads the world into it with JobThreads of 1. It
// aborts when no town came out of the load, so callers may read sim.town without a check of their
// own.
std::unique_ptr<app::GameScreen> loaded_town(app::AppContext& ctx) {
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::LoopContext loop = app::loop_context(ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    if (!screen->sim.town) std::abort();
    return screen;
}

// Counts the entries marked alive, since the size of the citizens list would also count those that
// are not. The screen must have a town, as one from loaded_town does.
std::size_t living(const app::GameScreen& screen) {
    std::size_t n = 0;
    for (const auto& c : screen.sim.town->citizens) n += c.alive ? 1 : 0;
    return n;
}

void BM_SaveGame(benchmark::State& state) {
    app::AppContext ctx = saving_context(static_cast<std::size_t>(state.range(0)));
    auto screen = loaded_town(ctx);
    const std::vector<std::uint8_t> preview(172 * 128 * 4, 7);
    // Keeps the size of the last pass's file, so that the counter can be set once the timing is
    // over.
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto file = app::save_game(*screen, *ctx.resources, ctx.mods.mods, {}, std::nullopt, preview);
        if (!file) std::abort();
        bytes = file->size();
        benchmark::DoNotOptimize(file);
    }
    state.counters["citizens"] = static_cast<double>(living(*screen));
    state.counters["file bytes"] = static_cast<double>(bytes);
    state.SetLabel(state.range(0) == 0 ? "the demo town" : "a town of the new-game data");
}
// 340 families of two adults give 680 adults, and with up to two children each at most 1,360
// founders.
BENCHMARK(BM_SaveGame)->Arg(0)->Arg(340)->Unit(benchmark::kMillisecond);

void BM_LoadSelectedSaveAndParse(benchmark::State& state) {
    app::AppContext ctx = saving_context(static_cast<std::size_t>(state.range(0)));
    auto screen = loaded_town(ctx);
    // The save is made once, without a preview and outside the timed loop, so its size comes from
    // the game data and not from an image.
    auto file = app::save_game(*screen, *ctx.resources, ctx.mods.mods, {}, std::nullopt, std::nullopt);
    if (!file) std::abort();
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "hm_bench_load.sav";
    {
        // The stream lives in a block of its own so that it is flushed and closed before the first
        // pass reads the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    }
    const app::SelectedSaveRow row{path, {}};
    for (auto _ : state) {
        app::LoadStep step = app::load_selected_save(&row, ctx.mods, 0);
        // get_if gives null when the step holds another alternative than Read. Aborting then, or
        // when the bytes are missing, ensures that no pass is timed without its read and parse.
        auto* read = std::get_if<app::load_step::Read>(&step);
        if (read == nullptr || !read->bytes) std::abort();
        auto parsed = sim::parse_save_file(*read->bytes);
        if (!parsed) std::abort();
        benchmark::DoNotOptimize(parsed);
    }
    // Every pass reads the same file again, so it can go only after the loop.
    std::filesystem::remove(path);
    state.counters["citizens"] = static_cast<double>(living(*screen));
    state.counters["file bytes"] = static_cast<double>(file->size());
}
BENCHMARK(BM_LoadSelectedSaveAndParse)->Arg(1900)->Unit(benchmark::kMillisecond);

}  // namespace
