// The data sets the application's town benchmarks run on: the demo data, or
// the new-game data with a chosen number of founding families.
#pragma once

#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/testkit/game_world.hpp"

namespace hm::bench_support {

// The built-in demo package.
inline app::BasePackage demo_data_package() {
    const std::span<const std::uint8_t> demo = app::demo_package();
    return {"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())};
}

// The new-game data with `households` founding families of two adults and up
// to two children each.
inline app::BasePackage families_package(std::size_t households) {
    datagen::ResourceSet set;
    datagen::put_new_game(set, 128);
    formats::MapGenerator start = datagen::new_game_start_condition();
    start.start_households.assign(households, formats::StartHousehold{true, 2});
    set.put(datagen::kNewGameStartCondition, datagen::make_map_generator(start));
    return {"data0.pkg", set.package()};
}

// The test kit's ground, which the new-game data draws on.
inline app::BasePackage ground_package() {
    auto [name, bytes] = testkit::game_ground_package();
    return {name, std::move(bytes)};
}

// The application's context over `packages`; a benchmark cannot run without it.
inline app::AppContext bench_context(std::vector<app::BasePackage> packages) {
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) std::abort();
    return std::move(*made);
}

// The demo data over the test kit's ground.
inline app::AppContext demo_bench_context() { return bench_context({ground_package(), demo_data_package()}); }

}  // namespace hm::bench_support
