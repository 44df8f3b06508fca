// The entity windows: one update's refresh of four open windows on a town of
// 1,000 citizens (it runs every update; aim well under 0.3 ms), the pages'
// five gatherers for one entity each (aim well under 0.2 ms), and opening
// and closing a window of some 200 dialog nodes (each selection).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/model/town.hpp"

namespace {

using namespace hm;

// Sets up a small UI package and a town by hand, then times refreshing, gathering for, and opening
// and closing entity windows over them. OpenWindows ties the two together: the package feeds the
// UI context, the context feeds the dialog stack, and the windows look up their entities in the
// town by key. The package and the town have to agree on template names, because a window's
// description is stored under the same path as the template its entity points to. The gatherer
// benchmark needs no UI and reads the town alone.
constexpr const char* kBig = "Template\\Big.rsc";

std::shared_ptr<formats::ResourceIndex> entity_window_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    datagen::add_entity_windows(b, {"Template\\Citizen.rsc", "Template\\House.rsc", "Template\\Hut.rsc",
                                    "Template\\Hall.rsc", {}});
    // A window whose tab slots instantiate their page and label 27 times.
    std::vector<formats::UIDescriptionSlot> slots;
    for (int i = 0; i < 27; ++i)
        slots.push_back({0, std::string(datagen::kTabInfoElement), std::nullopt,
                         std::string(datagen::kTabInfoLabelElement), "tabs"});
    slots.push_back({formats::kStatusIconPageId, std::nullopt, std::nullopt, std::nullopt, "icons"});
    // The ":ui" suffix pairs this description with the "Template\\Big.rsc:resource" template that
    // windowed_town_of registers.
    b.add(std::string(kBig) + ":ui", datagen::make_ui_description(formats::UIDescription{
                                          std::string(datagen::kEntityWindowDialogKey), 0, slots, 0}));
    return b.index();
}

sim::SimState windowed_town_of(std::size_t citizens) {
    sim::SimState sim;
    game::Town town;
    for (const char* key : {"Template\\House.rsc:resource", "Template\\Hut.rsc:resource", "Template\\Big.rsc:resource"})
        town.templates.push_back(game::EntityTemplate{.key = key});
    // Entity ids are positions in this list: 0 and 3 are houses, 1 is the hut and 2 is the one
    // with the big window. The benchmarks pick their windows by these numbers.
    for (const std::uint64_t t : {0u, 1u, 2u, 0u}) town.placed.push_back(game::PlacedEntity{.template_index = t});
    // Citizens and their records are parallel arrays matched by index, so both get the same size.
    town.citizens.resize(citizens);
    town.agents.citizen_records.resize(citizens);
    // Laborers and woodcutters, every other adult a woodcutter, so that a
    // work place's page counts them all.
    town.profession_settings.professions = {game::ProfessionEntry{.key = "laborer", .name = "laborer"},
                                            game::ProfessionEntry{.key = "woodcutter", .name = "woodcutter"}};
    for (std::size_t c = 0; c < citizens; ++c) {
        town.citizens[c].age = 30.0f;
        town.citizens[c].alive = true;
        // Even indexes become laborers and odd ones woodcutters: 500 of each in a town of 1,000,
        // with citizen 500 a laborer.
        town.agents.citizen_records[c].profession = c % 2;
    }
    town.site_templates.emplace_back();
    // Each of the four placed entities gets both a site in the Working state and a workplace for
    // profession 1, the woodcutters, so one entity id serves the site, construction and work place
    // gatherers alike.
    for (std::uint64_t e = 0; e < 4; ++e) {
        game::Site site;
        site.machine.state = game::state_id(game::SiteState::Working);
        town.sites[e] = site;
        town.professions.workplaces[e].flags = game::bits_of(game::WorkplaceFlag::DisabledByCause);
        town.professions.workplaces[e].profession = 1;
    }
    sim.town = std::move(town);
    return sim;
}

// Members are initialised in the order they are declared, and ui reads resources while dialogs
// reads ui, so these three must keep their order.
struct OpenWindows {
    std::shared_ptr<formats::ResourceIndex> resources = entity_window_package();
    ui::UiContext ui = ui::new_ui_context(resources);
    app::DialogStack dialogs = app::new_dialog_state(ui);
    sim::SimState sim = windowed_town_of(1000);
    app::EntityWindows windows;

    void open(app::EntityKey key) {
        app::open_entity_info(windows, ui, dialogs, *resources, sim, key);
        // Every window is pinned again after each open, before the next one is asked for; the
        // refresh benchmark relies on all its windows staying open together.
        for (app::EntityWindow& w : windows.windows) w.pinned = true;
    }
};

void BM_RefreshFourEntityWindows(benchmark::State& state) {
    OpenWindows w;
    w.open({app::kCitizenKey, 500});
    w.open({app::kPlacedEntityKey, 0});
    w.open({app::kPlacedEntityKey, 1});
    w.open({app::kPlacedEntityKey, 3});
    // Stops the run if a window failed to open or took another's place, as the time would then be
    // for fewer than four.
    if (w.windows.windows.size() != 4) std::abort();
    for (auto _ : state)
        app::refresh_entity_windows(w.windows, w.ui, *w.resources, w.sim, app::ResourceLimits{}, "Town",
                                    std::nullopt);
}
BENCHMARK(BM_RefreshFourEntityWindows)->Unit(benchmark::kMicrosecond);

// The five gatherers of the pages' data for one entity each; the work
// place's walks every citizen.
void BM_GatherEntityPageData(benchmark::State& state) {
    const sim::SimState sim = windowed_town_of(1000);
    const game::Town& town = *sim.town;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::citizen_occupation(town, 500));
        benchmark::DoNotOptimize(app::work_place_info(town, 1));
        benchmark::DoNotOptimize(app::find_entity_record(town, 1));
        benchmark::DoNotOptimize(app::construction_info(town, 0));
        benchmark::DoNotOptimize(app::site_state_info(town, 0));
    }
}
BENCHMARK(BM_GatherEntityPageData)->Unit(benchmark::kMicrosecond);

void BM_OpenAndCloseAWindowOf200Nodes(benchmark::State& state) {
    OpenWindows w;
    // The node count is taken around one trial opening, outside the timed loop, so the counter
    // shows how large the window really is.
    const std::size_t before = w.ui.nodes.live_count();
    w.open({app::kPlacedEntityKey, 2});
    state.counters["nodes"] = static_cast<double>(w.ui.nodes.live_count() - before);
    // Closes the trial window so that the first timed opening starts from the same state as the
    // later ones.
    app::close_entity_window(w.windows, w.ui, w.dialogs, {app::kPlacedEntityKey, 2});
    for (auto _ : state) {
        // Calls open_entity_info directly instead of w.open, which keeps the pinning loop out of
        // the measured time.
        app::open_entity_info(w.windows, w.ui, w.dialogs, *w.resources, w.sim, {app::kPlacedEntityKey, 2});
        app::close_entity_window(w.windows, w.ui, w.dialogs, {app::kPlacedEntityKey, 2});
    }
}
BENCHMARK(BM_OpenAndCloseAWindowOf200Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
