// The loading readers' cost: every citizen's action stack of a large saved
// town, and the map grid of a 512 × 512 map.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hm/sim/base/keys.hpp"
#include "hm/sim/load/actions.hpp"
#include "hm/sim/load/town_map.hpp"
#include "hm/testkit/save_builders.hpp"

namespace {

using namespace hm;

// Interns by key into a growing list, as the town model does.
struct KeyList {
    // A key's position is its index, so entries are only ever appended; removing or sorting them
    // would change indices already handed out.
    std::vector<std::string> keys;
    // Searches from the front and appends a key that is not found, so the cost grows with the
    // number of different names. The first name gets 0, a different one 1, and the first again 0.
    // It always returns a value.
    std::optional<std::uint64_t> operator()(std::string_view name) {
        const std::string key = sim::resource_path_key(name);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return i;
        keys.push_back(key);
        return keys.size() - 1;
    }
};

void BM_ReadActionStacksOfLargeTown(benchmark::State& state) {
    const auto save = testkit::make_large_state(static_cast<std::size_t>(state.range(0)));
    sim::EntityIdMap entities;
    // Maps an entity's index in the save to its position in the list. Entries without an index are
    // left out but still count, so later positions do not shift.
    for (std::size_t k = 0; k < save.entities.size(); ++k)
        if (save.entities[k].index) entities[*save.entities[k].index] = k;
    // These point into save.objects, so the save must stay alive and unchanged while they are
    // used.
    std::vector<const formats::Fields*> characters;
    for (const auto& [id, object] : save.objects)
        if (object.type_name == "CharacterComponent") characters.push_back(&object.fields);
    const std::map<game::EntityId, game::Site> sites;
    KeyList templates;
    KeyList materials;
    sim::LoadInterning interning;
    // std::ref makes the callbacks work on these two lists themselves, which therefore have to
    // outlive interning. They are kept between iterations, so after the first pass the names are
    // already known.
    interning.template_index = std::ref(templates);
    interning.raw_material_index = std::ref(materials);
    const sim::ActionReadContext ctx{save, entities, sites, interning};
    std::size_t levels = 0;
    for (auto _ : state) {
        for (const formats::Fields* c : characters) {
            auto stack = sim::read_action_stack(ctx, *c);
            // A stack that could not be read adds no levels. The sum runs over all iterations and
            // is divided by their number at the end, giving the levels of one pass.
            levels += stack ? stack->levels.size() : 0;
            benchmark::DoNotOptimize(stack);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(characters.size()));
    state.counters["levels"] = static_cast<double>(levels) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadActionStacksOfLargeTown)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_RestoreTownMap(benchmark::State& state) {
    const auto side = static_cast<std::int32_t>(state.range(0));
    auto save = testkit::make_minimal_state();
    sim::EntityIdMap entities;
    // Save indices 100 to 1,099 stand for entities 0 to 999.
    for (std::uint32_t i = 0; i < 1000; ++i) entities[100 + i] = i;
    const std::uint32_t oak = testkit::save_reference(save, "Template/Oak.rsc");
    const std::uint32_t birch = testkit::save_reference(save, "Template/Birch.rsc");
    const std::size_t n = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    save.spawners.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        formats::SpawnerEntry& cell = save.spawners[i];
        // The index runs past the known ones, so some lookups miss: i = 3 gives 103, which is
        // entity 3, while i = 1,050 gives 1,150, which is not in the map. The b indices stay below
        // 1,000 and are all known.
        if (i % 3 == 0) cell.a = formats::SavePtr{static_cast<std::uint32_t>(100 + i % 1200)};
        if (i % 7 == 0) cell.b = formats::SavePtr{static_cast<std::uint32_t>(100 + i % 900)};
        // A fifth of the cells name the oak, a fifth the birch, and the other three fifths hold
        // the all-ones word.
        cell.word_1 = i % 5 == 0 ? oak : i % 5 == 1 ? birch : 0xFFFFFFFFu;
        cell.word_2 = 0x00FF0200u | static_cast<std::uint32_t>(i % 4);
    }
    KeyList templates;
    sim::LoadInterning interning;
    interning.template_index = std::ref(templates);
    for (auto _ : state) {
        auto map = sim::restore_town_map(save, side, entities, interning);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_RestoreTownMap)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
