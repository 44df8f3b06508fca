// Building callbacks: 1,000 crop fields switched on and off by the player
// (each a hiring update over the town's citizens), and 1,000 buildings
// demolished on request (each running its machine through the demolition
// states to removal).
#include <benchmark/benchmark.h>

#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/production/crops/seasons.hpp"
#include "hm/game/work/construction/construction.hpp"
#include "hm/game/work/demolition/demolition.hpp"
#include "hm/testkit/town_kit.hpp"

namespace {

using namespace hm::game;
using hm::testkit::TownKit;

constexpr std::int64_t kBuildings = 1000;

// Stand-ins for the actions built apart: they answer "passed on".
bool pass_on(TownContext&, JobRegistry&, EntityId, std::uint8_t) { return false; }

SiteActionTable bench_actions() {
    SiteActionTable t = site_action_table();
    add_construction_site_actions(t);
    add_demolition_site_actions(t);
    add_fields_site_actions(t);
    // Runs after the real actions are registered and fills only the codes still empty, so no code
    // is left with a null action and no real one is replaced.
    for (std::size_t c = 0; c < kSiteActionCodes; ++c)
        if (t.at(static_cast<SiteAction>(c)) == nullptr) t.set(static_cast<SiteAction>(c), &pass_on);
    return t;
}

// The kit's hooks point at this object's own table, so a BenchTown must stay where it was built:
// in a copy, the hooks would still point into the source.
struct BenchTown {
    TownKit kit{128};
    SiteActionTable table = bench_actions();
    std::vector<EntityId> buildings;

    explicit BenchTown(std::vector<MachineKind> kinds, std::int32_t citizens) {
        kit.hooks().site_actions = &table;
        add_demolition_rule_hooks(kit.hooks());
        const std::uint64_t laborer = kit.add_profession("p:laborer");
        kit.add_profession("p:builder");
        const std::uint64_t farmer = kit.add_profession("p:farmer");
        SiteTemplate st;
        st.entity_template = kit.building("field", 1, 1);
        st.machine_kinds = std::move(kinds);
        st.profession = farmer;
        st.workers = 2;
        st.has_crop_field = true;
        st.demolition_tag = 0;
        const std::uint64_t tmpl = kit.add_site_template(st);
        for (std::int64_t i = 0; i < kBuildings; ++i) {
            // A hundred fields to a row, with an empty row between: field 237 lies at x 37, y 4.
            // The last row is y 18, far from the citizens, who start at row 100.
            const EntityId e =
                kit.place_site(tmpl, static_cast<std::int32_t>(i % 100), static_cast<std::int32_t>(i / 100) * 2);
            Workplace w;
            w.profession = farmer;
            w.own_profession = farmer;
            w.default_limit = 2;
            kit.town().professions.workplaces[e] = w;
            profession_entry(kit.town().professions, e, farmer);
            buildings.push_back(e);
        }
        // Laborers and farmers take turns, so 300 citizens give 150 of each.
        for (std::int32_t c = 0; c < citizens; ++c)
            kit.add_citizen(c % 100, 100 + c / 100, {.profession = c % 2 == 0 ? laborer : farmer});
    }
    // Straight into a layer's state.
    void put_in_state(EntityId e, std::int8_t state) {
        // Writes the machine's fields directly, so no action of the state runs. The layers are
        // searched from the last to the first, and the last one that knows the state wins. If none
        // knows it, index ends at 0 and state_index stays negative, so callers must pass a state
        // that one of the kinds has.
        StateMachine& m = kit.town().sites.at(e).machine;
        m.state = state;
        m.pending = -1;
        m.transition = -1;
        // The test comes before the decrement, so three kinds give layers 2, 1, 0 and the unsigned
        // counter is never used below 0.
        for (std::uint64_t layer = m.kinds.size(); layer-- > 0;) {
            m.state_index = machine_state_position(m.kinds[layer], state);
            m.index = layer;
            if (m.state_index >= 0) return;
        }
    }
};

void BM_FieldSwitches(benchmark::State& state) {
    BenchTown town({MachineKind::Build, MachineKind::CropField}, 300);
    for (EntityId e : town.buildings) town.put_in_state(e, 10);
    TownContext ctx = town.kit.context();
    for (auto _ : state) {
        // Every pass makes the same call on the same fields without a reset, so each pass starts
        // from what the one before left behind.
        for (EntityId e : town.buildings) crop_field_callback(ctx, e, 2);
        benchmark::DoNotOptimize(town.kit.town().professions);
    }
    state.SetItemsProcessed(state.iterations() * kBuildings);
}
BENCHMARK(BM_FieldSwitches)->Unit(benchmark::kMillisecond);

void BM_DemolitionRequests(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Demolition uses up the buildings, so each pass needs a new town, built with the clock
        // stopped. The town is destroyed at the end of the pass with the clock running again, so
        // that cost is in the figure.
        BenchTown town({MachineKind::Workplace, MachineKind::Build, MachineKind::Destroy}, 0);
        for (EntityId e : town.buildings) {
            town.put_in_state(e, 2);
            town.kit.town().sites.at(e).build_progress = 1;
        }
        TownContext ctx = town.kit.context();
        state.ResumeTiming();
        for (EntityId e : town.buildings) request_demolition(ctx, town.kit.town().jobs, e);
        benchmark::DoNotOptimize(town.kit.town().jobs);
    }
    state.SetItemsProcessed(state.iterations() * kBuildings);
}
BENCHMARK(BM_DemolitionRequests)->Unit(benchmark::kMillisecond);

}  // namespace
