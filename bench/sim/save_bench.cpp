// Saving a town: a copy of the save the fixture town was loaded from, patched
// with the town after some life (300, 1,000 and 4,000 citizens); and the
// storage lookup of the saved actions over 5,000 sites, walked per action and
// through the saver's index.
#include <benchmark/benchmark.h>

#include "hm/core/scheduler.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/save/actions.hpp"
#include "hm/sim/save/save.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/town_frame.hpp"

namespace {

using namespace hm;
using Bytes = std::vector<std::uint8_t>;

Bytes component_list(const std::vector<std::optional<std::string>>& names) {
    return testkit::make_resource("ComponentDescription", 0, [&](testkit::CrsBuilder& b) { b.u32(1).refs(names); });
}

Bytes description(std::string_view type) { return testkit::make_resource(type, 0, [](testkit::CrsBuilder&) {}); }

// The citizen template and one template resource for every template of the
// town, each with a map, model and residence component.
formats::ResourceIndex template_resources(const game::Town& town) {
    testkit::PkgFile pkg;
    testkit::add_entry(pkg, "Template/Citizen_resource.crs",
                       component_list({"Template/Citizen.rsc:citizen", "Template/Citizen.rsc:ai",
                                       "Template/Citizen.rsc:character", "Template/Citizen.rsc:model",
                                       "Template/Citizen.rsc:storage", "Template/Citizen.rsc:icon"}));
    for (const auto& [name, type] : std::vector<std::pair<const char*, const char*>>{
             {"Template/Citizen_citizen.crs", "CitizenDescription"},
             {"Template/Citizen_ai.crs", "CitizenAIDescription"},
             {"Template/Citizen_character.crs", "CharacterDescription"},
             {"Template/Citizen_model.crs", "ModelDescription"},
             {"Template/Citizen_storage.crs", "StorageDescription"},
             {"Template/Citizen_icon.crs", "StatusIconDescription"},
             {"Template/Building_map.crs", "MapDescription"},
             {"Template/Building_model.crs", "ModelDescription"},
             {"Template/Building_residence.crs", "ResidenceDescription"}}) {
        testkit::add_entry(pkg, name, description(type));
    }
    for (const game::EntityTemplate& t : town.templates) {
        testkit::add_entry(pkg, formats::pkg_resource_key(sim::slash_path(sim::resource_path_key(t.key))),
                           component_list({"Template/Building.rsc:map", "Template/Building.rsc:model",
                                           "Template/Building.rsc:residence"}));
    }
    formats::ResourceIndex index;
    formats::pkg_mount(index, std::move(*formats::pkg_parse_header(testkit::write_package(pkg))));
    return index;
}

// The fixture town after some life, its entities and citizens in the
// scheduler, saved once into a new game's state: the base save and the link
// of a town loaded from it.
struct SavedTown {
    sim::SimState sim;
    formats::ResourceIndex resources;
    sim::LoadedSave base = testkit::make_minimal_state();

    explicit SavedTown(std::size_t citizens) {
        testkit::TownKit kit = testkit::fixture_town(citizens);
        testkit::FrameTables tables;
        testkit::run_town_steps(kit, tables, 300);
        sim.town = std::move(kit.town());
        const game::Town& town = *sim.town;
        core::Scheduler& s = sim.scheduler;
        for (std::size_t i = 0; i < town.placed.size(); ++i) {
            const std::uint64_t b = town.placed[i].bucket;
            if (town.placed[i].alive != 0) (void)core::schedule_components(s, i, i, b <= 4 ? b : 6);
        }
        for (std::size_t k = 0; k < town.citizens.size(); ++k) {
            s.extra_slots.push_back({game::kFirstCitizenAgent + k, 1, s.buckets[1].size(), 0, true});
            s.buckets[1].push_back(core::kExtraSlotBase + k);
        }
        resources = template_resources(town);
        (void)sim::town_save(sim, resources, base);
        // Entities were entered in placed order, then the citizens in theirs.
        sim::SaveLink link;
        std::size_t p = 0;
        for (std::size_t i = 0; i < town.placed.size(); ++i) {
            link.entity_objects.push_back(town.placed[i].alive != 0 ? base.entities[p++].index : std::nullopt);
        }
        for (std::size_t k = 0; k < town.citizens.size(); ++k) {
            const std::uint32_t entity = *base.entities[p++].index;
            link.citizen_objects.push_back(*sim::find_component_object(base, entity, "CitizenComponent"));
        }
        sim.save_link = std::move(link);
    }
};

void BM_SaveComponents(benchmark::State& state) {
    SavedTown town(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        sim::LoadedSave copy = town.base;
        const auto counts = sim::town_save(town.sim, town.resources, copy);
        benchmark::DoNotOptimize(counts);
    }
    state.counters["objects"] = static_cast<double>(town.base.objects.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveComponents)->Arg(300)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// A town never loaded: every entity and citizen gets new records.
void BM_SaveNewGame(benchmark::State& state) {
    SavedTown town(static_cast<std::size_t>(state.range(0)));
    std::optional<sim::SaveLink> link = std::exchange(town.sim.save_link, std::nullopt);
    const sim::LoadedSave empty = testkit::make_minimal_state();
    for (auto _ : state) {
        sim::LoadedSave copy = empty;
        const auto counts = sim::town_save(town.sim, town.resources, copy);
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveNewGame)->Arg(1000)->Unit(benchmark::kMillisecond);

// The copy alone, to tell it from the writing.
void BM_SaveCopy(benchmark::State& state) {
    SavedTown town(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        sim::LoadedSave copy = town.base;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SaveCopy)->Arg(300)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

constexpr std::size_t kSites = 5000;

std::map<game::EntityId, game::Site> many_sites() {
    std::map<game::EntityId, game::Site> sites;
    for (std::size_t i = 0; i < kSites; ++i) sites[i].inventory = i;
    return sites;
}

// One lookup by walking the site map, on average half of it.
void BM_EntityOfInventoryWalk(benchmark::State& state) {
    const auto sites = many_sites();
    const sim::ObjectTable table(kSites, 1u);
    std::int64_t inventory = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim::entity_of_inventory(sites, table, inventory));
        inventory = (inventory + 2503) % static_cast<std::int64_t>(kSites);
    }
}
BENCHMARK(BM_EntityOfInventoryWalk)->Unit(benchmark::kMicrosecond);

// A stored pick-up written by the saver, which looks its storage up in an
// index built once per save.
void BM_StoredPickupAction(benchmark::State& state) {
    sim::SimState s;
    s.town.emplace();
    s.town->sites = many_sites();
    s.town->placed.resize(kSites);
    s.town->raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}};
    sim::LoadedSave save = testkit::make_minimal_state();
    const formats::ResourceIndex resources;
    sim::SaveContext ctx = sim::make_save_context(s, resources, save);
    for (std::size_t i = 0; i < kSites; ++i) ctx.entities[i] = static_cast<std::uint32_t>(i + 1);
    const auto previous = sim::write_saved_action(ctx, {}, game::action::PickupStoredRawMaterial{}, true, std::nullopt);
    std::int64_t inventory = 0;
    for (auto _ : state) {
        ctx.reused_actions.clear();
        const game::CharacterAction action =
            game::action::PickupStoredRawMaterial{.storage = inventory, .items = {{0, 2}}, .flag_40 = false};
        benchmark::DoNotOptimize(sim::write_saved_action(ctx, {}, action, true, previous));
        inventory = (inventory + 2503) % static_cast<std::int64_t>(kSites);
    }
}
BENCHMARK(BM_StoredPickupAction)->Unit(benchmark::kMicrosecond);

}  // namespace
