// Site templates and new towns: a site template read cold from ten
// components and found again among 300; one applied to a placed entity; a
// new town assembled on a 256-cell map with about 3,000 natural resources;
// a town built from its parts and the citizen template.
#include <benchmark/benchmark.h>

#include "hm/game/layout/world/map.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/template_builders.hpp"

namespace {

using namespace hm;

// A workshop of ten components (a cost, a workplace, work, a recipe, storage,
// a fire part, an auto pick-up, a radius, clearing, happiness), and `n`
// others.
formats::ResourceIndex workshops(int n) {
    // Logs carry the bit 0x800 and planks 0x400. The storage accepts 0xC00, which is both, so the
    // workshop can store what its recipe takes in and what it makes.
    testkit::ResourceSet set;
    testkit::put_template(set, "Template/Logs.rsc", 6, {{"rawmaterial", testkit::make_raw_material(0x800)}});
    testkit::put_template(set, "Template/Planks.rsc", 6, {{"rawmaterial", testkit::make_raw_material(0x400)}});
    formats::ConsumeProduceDescription produce;
    // One recipe: 2 logs give 3 planks. Both names must match templates put into the set above.
    produce.recipes = {{{{"Template/Logs.rsc", 2}}, "Template/Planks.rsc", 3, "planks"}};
    formats::StorageDescription storage;
    storage.accepts = 0xC00;
    storage.capacity = 50;
    const std::vector<testkit::TemplateObject> objects{
        {"build", testkit::make_description(formats::BuildDescription{{{4, "Template/Logs.rsc"}}, 5, false})},
        {"workplace", testkit::make_description(formats::WorkPlaceDescription{"Game/Profession/Profession.rsc:x", {}})},
        {"work", testkit::make_description(formats::WorkDescription{2, 0, 0, false, 0, false})},
        {"consumeproduce", testkit::make_description(produce)},
        {"storage", testkit::make_description(storage)},
        {"fire", testkit::make_fire_description({})},
        {"autopickup", testkit::make_description(formats::AutoPickupDescription{true})},
        {"radius", testkit::make_description(formats::RadiusDescription{6, std::nullopt})},
        {"cleararea", testkit::make_description(formats::ClearAreaDescription{})},
        {"happiness", testkit::make_description(formats::HappinessDescription{})},
    };
    // The shops share the same components and differ only in their key, so finding one among 300
    // turns on the key and not on its content.
    for (int i = 0; i < n; ++i) testkit::put_template(set, "Template/Shop" + std::to_string(i) + ".rsc", 0, objects);
    return set.mount();
}

void BM_BuildSiteTemplateCold(benchmark::State& state) {
    const formats::ResourceIndex resources = workshops(1);
    for (auto _ : state) {
        // A new town on each pass is what keeps the read cold: neither the template nor its site
        // template is known yet. The figure therefore includes finding the template index and
        // making the empty town.
        game::Town town;
        const auto t = sim::template_index(resources, "Template/Shop0.rsc", town.templates);
        auto st = sim::build_site_template(town, resources, *t);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_BuildSiteTemplateCold)->Unit(benchmark::kMicrosecond);

void BM_BuildSiteTemplateHitAmong300(benchmark::State& state) {
    const formats::ResourceIndex resources = workshops(300);
    game::Town town;
    std::vector<std::uint64_t> templates;
    // Builds each site template once before the timing, so that the loop only meets templates the
    // town already has.
    for (int i = 0; i < 300; ++i) {
        const auto t = sim::template_index(resources, "Template/Shop" + std::to_string(i) + ".rsc", town.templates);
        (void)sim::build_site_template(town, resources, *t);
        templates.push_back(*t);
    }
    for (auto _ : state) {
        // Number 150 lies in the middle, so a search from either end would pass about half of the
        // entries.
        auto st = sim::build_site_template(town, resources, templates[150]);
        benchmark::DoNotOptimize(st);
    }
}
BENCHMARK(BM_BuildSiteTemplateHitAmong300)->Unit(benchmark::kNanosecond);

void BM_ApplySiteTemplate(benchmark::State& state) {
    const formats::ResourceIndex resources = workshops(1);
    game::Town town;
    const auto t = sim::template_index(resources, "Template/Shop0.rsc", town.templates);
    const auto st = sim::build_site_template(town, resources, *t);
    for (auto _ : state) {
        // A new entity is placed for each pass with the clock stopped, because the last one
        // already has the template applied. The town thus grows by one entity per pass, and the
        // one to work on is at size() - 1.
        state.PauseTiming();
        game::PlacedEntity p;
        // Must be the index the site template was built from, so that entity and site template
        // belong together.
        p.template_index = *t;
        p.w = 3;
        p.h = 3;
        town.placed.push_back(p);
        state.ResumeTiming();
        sim::apply_site_template(town, *st, town.placed.size() - 1);
    }
}
BENCHMARK(BM_ApplySiteTemplate)->Unit(benchmark::kNanosecond);

void BM_AssembleNewTown(benchmark::State& state) {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 256);
    const formats::ResourceIndex resources = set.mount();
    // Map and heights are generated once, so the figure covers the assembly and not the terrain.
    const auto map = sim::map_generate(resources, sim::new_game_params_default());
    const terrain::HeightField heights = sim::map_height_field(*map);
    std::size_t placed = 0;
    for (auto _ : state) {
        // The generator starts from the same seed on each pass, so the random choices repeat and
        // the passes assemble the same town. The scheduler is new as well, since the assembly is
        // handed it to fill.
        core::Mt19937 rng = core::rand_seed(290);
        core::Scheduler scheduler;
        // The map's size is twice the side in cells, so half of it is the town's width.
        auto town = sim::assemble_new_town(resources, testkit::kNewGameStartCondition, map->size / 2, heights, rng,
                                           scheduler, testkit::fake_new_town_rules());
        // Stays 0 if no town could be assembled, which shows in the counter.
        placed = town ? town->placed.size() : 0;
        benchmark::DoNotOptimize(town);
    }
    state.counters["placed"] = static_cast<double>(placed);
}
BENCHMARK(BM_AssembleNewTown)->Unit(benchmark::kMillisecond);

void BM_LoadEntityTemplates(benchmark::State& state) {
    testkit::ResourceSet set;
    testkit::put_new_game(set, 64);
    const formats::ResourceIndex resources = set.mount();
    for (auto _ : state) {
        state.PauseTiming();
        // The parts are moved into the call, so each pass needs its own, made with the clock
        // stopped. The cell list must fit the side: 64 × 64 = 4,096 flat cells.
        game::Town parts;
        parts.town_map = game::new_town_map(64, std::vector<std::uint8_t>(64 * 64, game::kKindFlat));
        state.ResumeTiming();
        auto town = sim::load_entity_templates(resources, testkit::kNewGameCitizen, std::move(parts));
        benchmark::DoNotOptimize(town);
    }
}
BENCHMARK(BM_LoadEntityTemplates)->Unit(benchmark::kMicrosecond);

}  // namespace
