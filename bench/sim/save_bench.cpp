// Saving a town: a copy of the save the fixture town was loaded from, patched
// with the town after some life (300, 1,000 and 4,000 citizens); the town
// digest of the growing town; and the storage lookup of the saved actions
// over 5,000 sites, walked per action and through the saver's index.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <fmt/format.h>

#include "hm/core/scheduler.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/sim/save/actions.hpp"
#include "hm/sim/save/save.hpp"
#include "hm/sim/save/writers.hpp"
#include "hm/testkit/world_builders.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "growing_town.hpp"

namespace {

using namespace hm;
using Bytes = std::vector<std::uint8_t>;

// Measures how long a town takes to be written into a save or digested, and how long the storage
// of a saved action takes to find. Two fixtures, one of a living town and one of building sites,
// pair a town with a package of small component descriptions, save it once into a minimal state
// and keep the object indices of that save as the link. The loops that write a town then start
// each pass from a fresh copy of a base state, so no pass sees the records of the one before. The
// new-game cases drop the link first.
Bytes component_list(const std::vector<std::optional<std::string>>& names) {
    return testkit::make_resource("ComponentDescription", 0, [&](testkit::CrsBuilder& b) { b.u32(1).refs(names); });
}

// The callback writes nothing, so the resource carries its type and an empty body.
Bytes description(std::string_view type) { return testkit::make_resource(type, 0, [](testkit::CrsBuilder&) {}); }

// The citizen template and one template resource for every template of the
// town, each with a map, model and residence component.
formats::ResourceIndex template_resources(const game::Town& town) {
    // The package is built in memory, written out as bytes and parsed again, so the index is
    // filled through the package reader and not by hand.
    testkit::PkgFile pkg;
    testkit::add_entry(pkg, "Template/Citizen_resource.crs",
                       component_list({"Template/Citizen.rsc:citizen", "Template/Citizen.rsc:ai",
                                       "Template/Citizen.rsc:character", "Template/Citizen.rsc:model",
                                       "Template/Citizen.rsc:storage", "Template/Citizen.rsc:icon"}));
    // A component reference and its entry differ in form: `Template/Citizen.rsc:ai` is found under
    // `Template/Citizen_ai.crs`. A component added to one of the lists needs an entry here with
    // the matching suffix. The three building entries are shared by the templates entered below.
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
    // Each template gets an entry of its own under its own key, but the lists all name the same
    // three building components. The keys are brought to slashes first, because package entries
    // are named with them.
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
    // The benchmarks pass `sim`, `resources` and `base` on together: the link inside `sim` holds
    // object indices of `base`, and `base` was written with `resources`. Replacing one of them
    // alone would break that match.
    sim::SimState sim;
    formats::ResourceIndex resources;
    sim::LoadedSave base = testkit::make_minimal_state();

    // The order matters: the town has to live its steps before the scheduler and the package are
    // made from it, and the link can only be read from a save already written. During that first
    // save `sim.save_link` is still empty, so the town is entered as one never loaded.
    explicit SavedTown(std::size_t citizens) {
        testkit::TownKit kit = testkit::fixture_town(citizens);
        testkit::FrameTables tables;
        testkit::run_town_steps(kit, tables, 300);
        // The town is moved out of the kit, so from here on it is read through `sim.town`.
        sim.town = std::move(kit.town());
        const game::Town& town = *sim.town;
        core::Scheduler& s = sim.scheduler;
        for (std::size_t i = 0; i < town.placed.size(); ++i) {
            // Buckets 0 to 4 are kept and higher ones become 6, so 3 stays 3 while 5 and 9 both
            // become 6. Dead entities are not scheduled, but the live ones keep their index in
            // `placed` as their number.
            const std::uint64_t b = town.placed[i].bucket;
            if (town.placed[i].alive != 0) (void)core::schedule_components(s, i, i, b <= 4 ? b : 6);
        }
        for (std::size_t k = 0; k < town.citizens.size(); ++k) {
            // The slot takes the length of bucket 1 before the push below, which is the position
            // its own entry then gets: with 40 entries there, the first citizen records 40 and the
            // second 41. Swapping the two lines would make each position one too high. The entry
            // points back by `k`, which needs `extra_slots` to be empty before the loop.
            s.extra_slots.push_back({game::kFirstCitizenAgent + k, 1, s.buckets[1].size(), 0, true});
            s.buckets[1].push_back(core::kExtraSlotBase + k);
        }
        // Made after the steps, so that the package covers the templates the town has at the time
        // it is saved.
        resources = template_resources(town);
        (void)sim::town_save(sim, resources, base);
        // Entities were entered in placed order, then the citizens in theirs.
        sim::SaveLink link;
        // `p` counts entities of the save, not of the town. A dead entity has no record there, so
        // it gets an empty link and `p` stays where it is: for alive, dead, alive the links are
        // save entities 0, none and 1, and the first citizen is save entity 2.
        std::size_t p = 0;
        for (std::size_t i = 0; i < town.placed.size(); ++i) {
            link.entity_objects.push_back(town.placed[i].alive != 0 ? base.entities[p++].index : std::nullopt);
        }
        // `p` carries on from the loop above. A citizen is linked by its CitizenComponent object
        // and not by its entity, hence the second lookup.
        for (std::size_t k = 0; k < town.citizens.size(); ++k) {
            const std::uint32_t entity = *base.entities[p++].index;
            link.citizen_objects.push_back(*sim::find_component_object(base, entity, "CitizenComponent"));
        }
        // Set last, so that it affects the saves made by the benchmarks and not the one it was
        // read from.
        sim.save_link = std::move(link);
    }
};

// The copy is made inside the timing, because each write needs an unwritten base; BM_SaveCopy
// gives the share to subtract. Items are citizens, so the reported rate is citizens saved per
// second.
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
    // With the link taken out of the simulation and a minimal state as the target, the save has no
    // earlier records to patch. The fixture's own base is left unused here, as it already holds
    // this town.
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

// The state digest that lockstep games and recordings take every few
// seconds: the whole simulation saved into a copy of its save and encoded
// (compare with a 16.7 ms frame).
void BM_StateDigest(benchmark::State& state) {
    SavedTown town(static_cast<std::size_t>(state.range(0)));
    // The string tables are made once from the fixture's resources and reused, so building them is
    // not part of the measured digest.
    sim::SimStringTables texts(town.resources);
    for (auto _ : state) {
        const std::uint32_t digest = sim::state_digest(town.sim, town.resources, texts, town.base, "Benchburg");
        benchmark::DoNotOptimize(digest);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StateDigest)->Arg(300)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The same digest taken again and again by one digester, as lockstep does.
void BM_StateDigester(benchmark::State& state) {
    SavedTown town(static_cast<std::size_t>(state.range(0)));
    sim::SimStringTables texts(town.resources);
    // The digester lives outside the loop, so whatever it keeps from one call is there for the
    // next. Made inside the loop, it would measure a first call on each pass.
    sim::StateDigester digester;
    for (auto _ : state) {
        const std::uint32_t digest = digester(town.sim, town.resources, texts, town.base, "Benchburg");
        benchmark::DoNotOptimize(digest);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StateDigester)->Arg(300)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// A new game's save input with a flat generated map of the town's side.
sim::NewGameSaveInput flat_map_input(std::uint64_t width) {
    // The map is stored at twice the town's side. For a side of 64 the size is 128 and there are
    // 65,536 cell values, four for each of the 128 × 128 squares, and 129 × 129 = 16,641 heights,
    // one more per side than squares because they lie on the corners. Equal heights make the map
    // flat. The products are formed in 32 bits before the cast, which holds for sides up to
    // 11,585.
    sim::NewGameSaveInput input;
    const auto side = static_cast<std::int32_t>(width);
    input.map.version = 6;
    input.map.size = 2 * side;
    input.map.param_1 = static_cast<std::uint32_t>(side);
    input.map.cells.assign(static_cast<std::size_t>(16 * side * side), 0);
    input.map.heights.assign(static_cast<std::size_t>((2 * side + 1) * (2 * side + 1)), 256);
    return input;
}

// A whole new-game save file of a town never loaded, from its generated map
// record to the container.
void BM_NewGameSaveFile(benchmark::State& state) {
    SavedTown town(static_cast<std::size_t>(state.range(0)));
    // Without the link the town counts as never loaded, which is the case a new-game file is
    // written for.
    town.sim.save_link.reset();
    sim::SimStringTables texts(town.resources);
    // The side is read from the town itself, so that the generated map and the town agree in size.
    const sim::NewGameSaveInput input = flat_map_input(town.sim.town->town_map.width);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto file = sim::new_game_save(town.sim, town.resources, texts, input);
        // A save that fails leaves the counter at 0, so a zero in the report means that no file
        // was made.
        bytes = file ? file->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NewGameSaveFile)->Arg(300)->Unit(benchmark::kMillisecond);

// The town digest of lockstep games and the headless tools (the town written
// as its new game's save, encoded, checksummed) on the growing town of the
// step benchmarks after ten seconds of life. The label shows the digest,
// so that two builds can be seen to agree.
void BM_TownDigestGrowingTown(benchmark::State& state) {
    sim::SimState s = bench_sim::step_state(bench_sim::growing_town(static_cast<std::size_t>(state.range(0))));
    const formats::ResourceIndex none;
    // 600 steps of 1/60 s make the ten seconds. They run on an empty index; the package is made
    // only afterwards, from the templates the town then has.
    for (int i = 0; i < 600; ++i) (void)sim::simulation_step(s, none, 1.0f / 60.0f);
    const formats::ResourceIndex resources = template_resources(*s.town);
    sim::SimStringTables texts(resources);
    const sim::NewGameSaveInput input = flat_map_input(s.town->town_map.width);
    std::uint32_t crc = 0;
    for (auto _ : state) {
        const auto digest = sim::town_digest(s, resources, texts, input, 0);
        // A failed digest ends the program, so a crc in the label comes from a digest that was
        // really made.
        if (!digest) std::abort();
        crc = digest->crc;
        benchmark::DoNotOptimize(crc);
    }
    state.SetLabel(fmt::format("crc {:08x}", crc));
    state.counters["placed"] = static_cast<double>(s.town->placed.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TownDigestGrowingTown)->Arg(300)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

constexpr std::size_t kSites = 5000;

// Site, entity and inventory share one number, so the storage with inventory 1234 belongs to
// entity 1234. The other fields of a site keep their defaults.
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
        // 2503 has no factor in common with 5000, so the steps 0, 2503, 6, 2509, 12 and so on
        // visit each inventory once before they repeat. Near and far sites alternate, which evens
        // out the length of the walk. A stride of 2500 would visit only two.
        inventory = (inventory + 2503) % static_cast<std::int64_t>(kSites);
    }
}
BENCHMARK(BM_EntityOfInventoryWalk)->Unit(benchmark::kMicrosecond);

// A stored pick-up written by the saver, which looks its storage up in an
// index built once per save.
void BM_StoredPickupAction(benchmark::State& state) {
    sim::SimState s;
    s.town.emplace();
    // The town needs its sites, a placed entity for each of them and a raw material before the
    // context is made from it below.
    s.town->sites = many_sites();
    s.town->placed.resize(kSites);
    s.town->raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}};
    sim::LoadedSave save = testkit::make_minimal_state();
    const formats::ResourceIndex resources;
    sim::SaveContext ctx = sim::make_save_context(s, resources, save);
    // No town has been saved into this state, so the entities get made-up object numbers here, 1
    // to 5,000, for the lookup to arrive at.
    for (std::size_t i = 0; i < kSites; ++i) ctx.entities[i] = static_cast<std::uint32_t>(i + 1);
    // Written once before the loop, to give the timed writes an earlier record to go into.
    const auto previous = sim::write_saved_action(ctx, {}, game::action::PickupStoredRawMaterial{}, true, std::nullopt);
    std::int64_t inventory = 0;
    for (auto _ : state) {
        // Emptied before each write, so that each pass can take `previous` again as the first one
        // did.
        ctx.reused_actions.clear();
        const game::CharacterAction action =
            game::action::PickupStoredRawMaterial{.storage = inventory, .items = {{0, 2}}, .flag_40 = false};
        benchmark::DoNotOptimize(sim::write_saved_action(ctx, {}, action, true, previous));
        // The same stride as in the walk above, so the two benchmarks ask for the same storages in
        // the same order.
        inventory = (inventory + 2503) % static_cast<std::int64_t>(kSites);
    }
}
BENCHMARK(BM_StoredPickupAction)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kConstructionSites = 5000;
// Two jobs for each site: job n belongs to entity n % 5000. Jobs 17 and 5017 share site 17 but
// differ in kind, as 17 % 6 is 5 and 5017 % 6 is 1.
constexpr std::size_t kConstructionJobs = 10000;

// A town of 5,000 building sites (machine, build, work, workplace and storage
// components), 100 citizens and 10,000 jobs of every kind in turn, saved once
// into a new game's state: the base save and the link of a town loaded from it.
struct ConstructionTown {
    // As in SavedTown, the link in `sim` holds object indices of `base`, so these members belong
    // together.
    sim::SimState sim;
    formats::ResourceIndex resources;
    sim::LoadedSave base = testkit::make_minimal_state();

    // Here no steps are run: the town is put together by hand, with indices that agree across its
    // lists. The save and then the link come last, since they read the finished town.
    ConstructionTown() {
        game::Town& town = sim.town.emplace();
        town.templates.push_back({.key = "Template\\Workshop.rsc:resource"});
        town.raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}, {.key = "Game\\Raw\\Stone.rsc:resource"}};
        town.profession_settings.professions = {{.key = "Game\\Profession\\Smith.rsc:resource"}};
        town.site_templates.push_back({.workers = 4});
        for (std::size_t i = 0; i < kConstructionSites; ++i) {
            game::PlacedEntity e;
            e.w = 2, e.h = 2;
            town.placed.push_back(e);
            game::Site s;
            // Entity, inventory and job all take the number i. That holds because `placed` and
            // `inventories` each grow by one entry per pass, and because job i, made further down,
            // belongs to entity i for the first 5,000 jobs.
            s.entity = i;
            s.inventory = i;
            s.job = static_cast<game::JobId>(i);
            town.sites[i] = s;
            town.inventories.push_back({.items = {{.material = i % 2, .count = 5}}, .capacity = 100});
            // Only even sites are workplaces, 2,500 in all. Their one worker is citizen i % 100,
            // so the 50 even citizens are shared among them.
            if (i % 2 == 0) town.professions.workplaces[i] = {.profession = 0, .workers = {i % 100}, .limit = 3};
        }
        // The four lists must stay equally long, since a citizen's number is its position in each
        // of them. The jobs and workplaces name citizens 0 to 99.
        for (std::size_t k = 0; k < 100; ++k) {
            town.citizens.push_back({});
            town.agents.citizen_records.emplace_back();
            town.agents.character_records.emplace_back();
            town.agents.ai_records.emplace_back();
        }
        namespace j = game::job;
        for (std::size_t n = 0; n < kConstructionJobs; ++n) {
            game::Job job;
            job.id = static_cast<game::JobId>(n);
            job.entity = n % kConstructionSites;
            // Two different citizens for any n, because they lie 7 apart modulo 100: job 95 gets
            // 95 and 2.
            const game::JobWorkerSet workers{n % 100, (n + 7) % 100};
            // The kinds take turns by n, which gives 1,667 jobs of each of the first four and
            // 1,666 of each of the last two.
            switch (n % 6) {
                case 0: job.kind = j::GatherRawMaterials{.stored = {1, 2}, .transit = {0, 1}, .citizens = workers}; break;
                case 1: job.kind = j::BuildStructure{.occupied = {1, 0, 1}, .citizens = workers}; break;
                case 2: job.kind = j::HerbalistWork{.citizens = workers, .value_58 = 3}; break;
                case 3: job.kind = j::ConsumeProduce{.citizens = {{true, n % 100}, {false, 0}}, .points = {1, 2}}; break;
                case 4: job.kind = j::BuildRoad{.builder = n % 100, .material = 1, .cell = 4}; break;
                default: job.kind = j::PlantArea{.cells = {1, 0, 1}, .keyed = {{1, n % 100}}}; break;
            }
            // The sets take the id while `job` is still whole; the last line moves it into
            // `works`. The category follows n % 14 and not the kind, so a category holds jobs of
            // several kinds.
            town.jobs.categories[n % 14].insert(job.id);
            town.jobs.by_profession[0].insert(job.id);
            town.jobs.works.emplace(job.id, std::move(job));
        }
        testkit::PkgFile pkg;
        // The town's key `Template\Workshop.rsc:resource` matches this entry, with slashes and
        // `_resource.crs`. A key that differed would leave the sites without a component list.
        testkit::add_entry(pkg, "Template/Workshop_resource.crs",
                           component_list({"Template/Workshop.rsc:machine", "Template/Workshop.rsc:build",
                                           "Template/Workshop.rsc:work", "Template/Workshop.rsc:workplace",
                                           "Template/Workshop.rsc:storage"}));
        // These types decide which components a site is saved with, so they have to cover the
        // parts set up above: job, workplace and storage.
        for (const auto& [name, type] : std::vector<std::pair<const char*, const char*>>{
                 {"Template/Workshop_machine.crs", "StateMachineDescription"},
                 {"Template/Workshop_build.crs", "BuildDescription"},
                 {"Template/Workshop_work.crs", "WorkDescription"},
                 {"Template/Workshop_workplace.crs", "WorkPlaceDescription"},
                 {"Template/Workshop_storage.crs", "StorageDescription"}}) {
            testkit::add_entry(pkg, name, description(type));
        }
        formats::pkg_mount(resources, std::move(*formats::pkg_parse_header(testkit::write_package(pkg))));
        (void)sim::town_save(sim, resources, base);
        sim::SaveLink link;
        // The sites are matched one to one with the save's entities, with no count of skipped ones
        // as in SavedTown. This relies on each placed entity having been entered in the save.
        for (std::size_t i = 0; i < kConstructionSites; ++i) link.entity_objects.push_back(base.entities[i].index);
        sim.save_link = std::move(link);
    }
};

void BM_SaveConstructionComponents(benchmark::State& state) {
    ConstructionTown town;
    for (auto _ : state) {
        // The copy and the context are made with the clock stopped, so the figure covers the
        // construction components alone. Both must be new on each pass, as the context writes into
        // the copy it was made for.
        state.PauseTiming();
        sim::LoadedSave copy = town.base;
        sim::SaveContext ctx = sim::make_save_context(town.sim, town.resources, copy);
        state.ResumeTiming();
        sim::save_construction_components(ctx);
        benchmark::DoNotOptimize(copy);
    }
    state.counters["objects"] = static_cast<double>(town.base.objects.size());
}
BENCHMARK(BM_SaveConstructionComponents)->Unit(benchmark::kMillisecond);

// 20,000 models over 40 descriptions of two variants of three meshes each:
// 240 triples, so the cache answers most lookups.
void BM_ModelMaterials(benchmark::State& state) {
    testkit::PkgFile pkg;
    formats::GraphicsMesh mesh;
    // The one mesh has a single set of two materials. All variants refer to it, so the triples
    // differ as keys though they lead to the same mesh.
    mesh.material_sets = {{std::string("Materials/Bark.rsc"), std::string("Materials/Leaf.rsc")}};
    testkit::add_entry(pkg, "Meshes/Tree.rsc", testkit::make_graphics_mesh(mesh, 1));
    sim::LoadedSave base = testkit::make_minimal_state();
    std::vector<std::uint32_t> descriptions;
    for (int d = 0; d < 40; ++d) {
        const std::string name = "Models/M" + std::to_string(d) + ".rsc:resource";
        testkit::add_entry(pkg, formats::pkg_resource_key(name),
                           testkit::make_resource("ModelDescription", 0, [](testkit::CrsBuilder& b) {
                               // Two variants, each with an empty reference followed by three
                               // meshes; the loop below picks among them by number.
                               b.i32(2);
                               for (int v = 0; v < 2; ++v) b.no_ref().refs({"Meshes/Tree.rsc", "Meshes/Tree.rsc", "Meshes/Tree.rsc"});
                               b.u32(1).u32(2).boolean(false);
                           }));
        // The reference is entered in `base`, since the model components store its number and not
        // the name. Copies of `base` keep these numbers valid.
        descriptions.push_back(testkit::save_reference(base, name));
    }
    formats::ResourceIndex resources;
    formats::pkg_mount(resources, std::move(*formats::pkg_parse_header(testkit::write_package(pkg))));
    // The three numbers run through all 240 triples before they repeat. Model 125 gets description
    // 5, variant 1 (125 / 40 = 3, which is odd) and mesh 1 (125 / 80 = 1); model 365 gets the same
    // again.
    for (std::size_t i = 0; i < 20000; ++i) {
        const std::uint32_t e = testkit::add_save_entity(base, {"ModelComponent"});
        formats::Fields& f = base.objects.at(testkit::save_component(base, e, "ModelComponent")).fields;
        formats::fields_write_int(f, "base.description", static_cast<std::int32_t>(descriptions[i % 40]));
        formats::fields_write_int(f, "model.variant", static_cast<std::int32_t>(i / 40 % 2));
        formats::fields_write_int(f, "model.mesh", static_cast<std::int32_t>(i / 80 % 3));
    }
    sim::MaterialCacheStats stats;
    for (auto _ : state) {
        state.PauseTiming();
        sim::LoadedSave copy = base;
        // The lookup is built from the copy it is used with, outside the timing like the copy
        // itself.
        sim::ResourceLookup lookup = sim::build_resource_lookup(copy);
        state.ResumeTiming();
        stats = sim::save_model_materials(resources, copy, lookup);
        benchmark::DoNotOptimize(copy);
    }
    // Taken from the last pass. One miss for each triple would give 1 − 240 / 20,000 = 0.988.
    state.counters["hit_rate"] = 1.0 - static_cast<double>(stats.misses) / static_cast<double>(stats.lookups);
}
BENCHMARK(BM_ModelMaterials)->Unit(benchmark::kMillisecond);

}  // namespace
