// A simulation from a saved town's file (parse and load) over the test kit's
// new-game package, with the town model's own services: towns of 300, 1,000
// and 4,000 citizens, and a map of 20,000 trees.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hm/formats/save_fields/fields.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/save_builders.hpp"

namespace {

using namespace hm;

// Times the way from the bytes of a save to a running simulation, with parsing and loading both in
// the figure. Each benchmark makes a state in memory, has its entities pointed at templates of the
// new-game package and its map filled in, and then hands it to a common loop. That loop encodes
// the state once beforehand and reads the same bytes on each pass. The steps must keep this order,
// since the encoded bytes no longer follow changes to the state.
formats::ResourceIndex new_game_package() {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 64);
    set.put("Game/Climate/Temperate.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                b.no_ref().str("Temperate").boolean(true);
                for (int i = 0; i < 55; ++i) b.f32(1.0f);
            }));
    return set.mount();
}

// Entities with a map component stand on the package's house, the others on
// its citizen template; the map section holds size × size flat cells.
void complete(formats::SavedGameState& s, std::int32_t size) {
    s.header[1] = testkit::save_reference(s, testkit::kNewGameStartCondition);
    s.header[7] = 0;
    // References are numbers within one state, so they are made in the state whose entities will
    // hold them.
    const std::uint32_t house = testkit::save_reference(s, testkit::kNewGameHouse);
    const std::uint32_t citizen = testkit::save_reference(s, testkit::kNewGameCitizen);
    for (const auto& ref : s.entities) {
        formats::Fields& f = s.objects.at(*ref.index).fields;
        const bool placed = sim::saved_entity_component(s, s.objects.at(*ref.index), "MapComponent") != nullptr;
        formats::fields_replace(f, "entity.template", formats::SaveExt{placed ? house : citizen});
    }
    // The map is made at twice the side in cells, while the spawners below have one entry per
    // cell: for a size of 128, a map of 256 and 16,384 spawners.
    s.map = testkit::make_save_map(size * 2);
    s.spawner_word = static_cast<std::uint32_t>(size);
    s.spawners.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), formats::SpawnerEntry{});
    // This puts 2 in the second byte, 0x0200, and leaves the lowest byte 0.
    for (auto& cell : s.spawners) cell.word_2 = 2u << 8;
}

void run(benchmark::State& state, const formats::SavedGameState& save) {
    const auto index = new_game_package();
    const auto bytes = testkit::make_save_file(save);
    std::size_t placed = 0;
    std::size_t citizens = 0;
    for (auto _ : state) {
        auto file = sim::parse_save_file(bytes);
        if (!file) {
            // After SkipWithError the loop must not go on, so the function returns at once and no
            // counters are set.
            state.SkipWithError(file.error().to_string().c_str());
            return;
        }
        auto sim = sim::simulation_from_save(index, *file);
        if (!sim || !sim->town) {
            state.SkipWithError("no town");
            return;
        }
        // Kept from the last pass, so the report shows that the town came through the load at its
        // expected size.
        placed = sim->town->placed.size();
        citizens = sim->town->citizens.size();
        benchmark::DoNotOptimize(sim);
    }
    state.counters["placed"] = static_cast<double>(placed);
    state.counters["citizens"] = static_cast<double>(citizens);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void BM_SimulationFromSave(benchmark::State& state) {
    auto save = testkit::make_large_state(static_cast<std::size_t>(state.range(0)));
    complete(save, 128);
    run(state, save);
}
BENCHMARK(BM_SimulationFromSave)->Arg(300)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_SimulationFromSaveManyTrees(benchmark::State& state) {
    auto save = testkit::make_minimal_state();
    const auto n = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t e = testkit::add_save_entity(save, {"MapComponent", "ModelComponent"}, 0);
        formats::Fields& map = save.objects.at(testkit::save_component(save, e, "MapComponent")).fields;
        // One tree per cell, row by row: the last of 20,000, number 19,999, stands at column 31 of
        // row 78. The 256-cell map has room for 65,536.
        formats::fields_write_int(map, "map.x", static_cast<std::int32_t>(i % 256));
        formats::fields_write_int(map, "map.y", static_cast<std::int32_t>(i / 256));
        formats::fields_write_int(map, "map.w", 1);
        formats::fields_write_int(map, "map.h", 1);
    }
    complete(save, 256);
    const std::uint32_t tree = testkit::save_reference(save, testkit::kNewGameTree);
    // Must follow complete(), which gives entities with a map component the house; this puts the
    // tree in its place.
    for (const auto& ref : save.entities)
        formats::fields_replace(save.objects.at(*ref.index).fields, "entity.template", formats::SaveExt{tree});
    run(state, save);
}
BENCHMARK(BM_SimulationFromSaveManyTrees)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
