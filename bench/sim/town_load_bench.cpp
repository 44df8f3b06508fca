// The town load's cost with a town model that only interns and sizes the
// citizens' records: the whole load of the 4,000-citizen saved town, and of
// a saved map of 20,000 trees.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hm/formats/save_schema/defaults.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/start_condition.hpp"

namespace {

using namespace hm;

formats::ResourceIndex start_condition_package() {
    // The citizen's template path is passed in for the start condition to name; the model's
    // interning call needs only such a name, not the template's resource.
    const auto bytes = testkit::start_condition_resource("Template/Citizen.rsc");
    testkit::PkgFile pkg;
    testkit::add_entry(pkg, "Game/StartCondition/Medium_resource.crs", bytes);
    auto p = formats::pkg_parse_header(testkit::write_package(pkg));
    formats::ResourceIndex index;
    formats::pkg_mount(index, std::move(*p));
    return index;
}

// Stands in for the town model with two cheap calls, so that the time measured is mainly the
// load's own.
sim::TownModelCalls interning_model() {
    sim::TownModelCalls m;
    m.template_index = [](const formats::ResourceIndex&, std::string_view name,
                          std::vector<game::EntityTemplate>& templates) -> std::optional<std::uint64_t> {
        // Names are compared as path keys, so spellings that give the same key share one entry. A
        // known key returns its position; a new one is appended with nothing but the key filled
        // in, and its index is the old size of the list.
        const std::string key = sim::resource_path_key(name);
        for (std::size_t i = 0; i < templates.size(); ++i)
            if (templates[i].key == key) return i;
        templates.push_back(game::EntityTemplate{.key = key});
        return templates.size() - 1;
    };
    m.build_town = [](const formats::ResourceIndex&, std::string_view, game::Town parts) {
        // One record of each kind per citizen, in step with the citizens' list; a town without
        // citizens gets empty lists.
        const std::size_t n = parts.citizens.size();
        parts.agents.citizen_records.resize(n);
        parts.agents.character_records.resize(n);
        parts.agents.ai_records.resize(n);
        return parts;
    };
    return m;
}

// Every entity names a template by its first component's type, and the map
// section holds its size × size cells.
void complete_town_state(formats::SavedGameState& s, std::int32_t size) {
    // The save names Medium.rsc, while the package built above holds Medium_resource.crs; the two
    // names belong together and should change together.
    s.header[1] = testkit::save_reference(s, "Game/StartCondition/Medium.rsc");
    for (const auto& ref : s.entities) {
        formats::Fields& f = s.objects.at(*ref.index).fields;
        const formats::SaveValue* list = formats::fields_find_path(f, "entity.components");
        const auto& items = std::get<formats::SaveList>(*list).items;
        // Needs at least one component in every entity, since the front of the list is read
        // without a check.
        const auto first = formats::fields_get_ptr(items.front(), "component");
        // A first component of type "MapComponent" gives "Template/MapComponent.rsc". The name is
        // a string of its own, so it does not depend on the fields replaced below.
        const std::string name = "Template/" + std::string(s.objects.at(*first).type_name) + ".rsc";
        formats::fields_replace(f, "entity.template", formats::SaveExt{testkit::save_reference(s, name)});
    }
    // The side and the cell count must agree: a side of 128 goes with 16384 entries, 256 with
    // 65536.
    s.spawner_word = static_cast<std::uint32_t>(size);
    s.spawners.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), formats::SpawnerEntry{});
}

void run_load(benchmark::State& state, const formats::SavedGameState& save) {
    // The package and the model are built once, outside the timed loop; each run loads the same
    // unchanged save.
    const auto index = start_condition_package();
    const auto model = interning_model();
    std::size_t placed = 0;
    for (auto _ : state) {
        auto town = sim::town_load(index, save, model);
        // A failed load counts as 0 placed, so the counter tells a quick failure from a quick
        // load. It reports the last run.
        placed = town ? town->town.placed.size() : 0;
        benchmark::DoNotOptimize(town);
    }
    state.counters["placed"] = static_cast<double>(placed);
}

void BM_TownLoadLargeTown(benchmark::State& state) {
    auto save = testkit::make_large_state(static_cast<std::size_t>(state.range(0)));
    complete_town_state(save, 128);
    run_load(state, save);
}
BENCHMARK(BM_TownLoadLargeTown)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_TownLoadManyTrees(benchmark::State& state) {
    auto save = testkit::make_minimal_state();
    const auto n = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t e =
            testkit::add_save_entity(save, {"MapComponent", "ModelComponent", "NaturalResourceComponent", "GrowthComponent"}, 0);
        formats::Fields& map = save.objects.at(testkit::save_component(save, e, "MapComponent")).fields;
        // Fills rows of 256 cells, one tree to a cell: of 20,000 trees the last, i = 19999, stands
        // at x = 31, y = 78. The cells stay distinct and on the map up to 65536 trees.
        formats::fields_write_int(map, "map.x", static_cast<std::int32_t>(i % 256));
        formats::fields_write_int(map, "map.y", static_cast<std::int32_t>(i / 256));
        formats::fields_write_int(map, "map.w", 1);
        formats::fields_write_int(map, "map.h", 1);
    }
    // Must follow the loop, because it gives templates only to entities already in the save. The
    // side is the same 256 that the coordinates above divide by.
    complete_town_state(save, 256);
    run_load(state, save);
}
BENCHMARK(BM_TownLoadManyTrees)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
