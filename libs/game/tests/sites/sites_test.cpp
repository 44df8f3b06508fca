// Site machines, site actions, site records and workplace modes on a test
// town, with stand-ins for the actions of rules built apart.
#include <gtest/gtest.h>

#include <sstream>

#include "../hiring/town_fakes.hpp"
#include "hm/game/hiring/hiring.hpp"
#include "hm/game/jobs/registry.hpp"
#include "hm/game/sites/actions.hpp"
#include "hm/game/sites/machine.hpp"
#include "hm/game/sites/sites.hpp"
#include "hm/game/sites/workplaces.hpp"
#include "hm/game/town/employment.hpp"
#include "hm/game/world/map.hpp"
#include "site_fakes.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// A town whose machines run the built actions and the stand-ins, recording
// every action they run.
struct SiteTown {
    TownKit kit{24};
    std::uint64_t laborer = kit.add_profession("p:laborer");
    std::uint64_t builder = kit.add_profession("p:builder");
    std::uint64_t smith = kit.add_profession("p:smith");
    SiteActionTable fakes = test::fake_site_actions();
    SiteActionTable traced = test::ActionTrace::wrap(fakes);
    std::vector<test::TraceRow> rows;

    SiteTown() {
        test::install_fakes(kit);
        kit.hooks().site_actions = &traced;
        test::ActionTrace::inner = &fakes;
        test::ActionTrace::rows = &rows;
    }
    ~SiteTown() { test::ActionTrace::rows = nullptr; }

    std::uint64_t site_template(std::vector<std::uint8_t> kinds, std::int32_t w = 2, std::int32_t h = 2) {
        SiteTemplate st;
        st.entity_template = kit.building("b" + std::to_string(kit.town().templates.size()), w, h);
        st.machine_kinds = std::move(kinds);
        return kit.add_site_template(std::move(st));
    }
    SiteTemplate& st(std::uint64_t t) { return kit.town().site_templates[t]; }
    Site& site(EntityId e) { return kit.town().sites.at(e); }
};

// One entry per action run: "state:code" and h (handled) or p (passed on).
std::string format_trace(const std::vector<test::TraceRow>& rows) {
    std::ostringstream out;
    for (const auto& r : rows) {
        if (out.tellp() > 0) out << ' ';
        out << int(r.state) << ':' << int(r.code) << (r.handled ? 'h' : 'p');
    }
    return out.str();
}

// Steps a freshly placed site until it rests in a working state: once to
// enter its first state, then with updates.
void run_to_work(SiteTown& t, TownContext& ctx, EntityId e, std::int8_t working) {
    construction_machine_step(ctx, t.kit.town().jobs, e, false, true);
    for (int i = 0; i < 8 && t.site(e).machine.state != working; ++i)
        construction_machine_step(ctx, t.kit.town().jobs, e, true, true);
}

TEST(SiteMachine, PlacementToWorkingSiteTraceByKind) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> kinds;
        std::int8_t final_state;
        const char* trace;
    };
    const Case cases[] = {
        // Placed in state 0: clearing (1) finds the ground clear and asks
        // for state 1; leaving 0 ends the clearing job (3); construction
        // (10) finds the materials in and asks for 8; building starts (12);
        // the first update sees the work done (13) and asks for 2; leaving 8
        // ends the building (14), the transition completes it (15); state 2
        // starts each layer's work from the top until one handles it.
        {"residence", {0, 2, 3}, 2, "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:16p 2:6h"},
        {"workplace", {0, 1, 2}, 2, "0:7p 0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:8p 2:6h"},
        {"producer", {0, 1, 2, 5}, 13,
         "0:7p 0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:18p 2:8p 2:6h 2:19p 13:20p"},
        {"storage", {0, 2, 13}, 2, "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:46p 2:6h"},
        {"happiness source", {0, 2, 8}, 2, "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:29p 2:6h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteTown t;
        const std::uint64_t tmpl = t.site_template(c.kinds);
        t.st(tmpl).profession = t.smith;
        t.st(tmpl).workers = 2;
        t.st(tmpl).residence = ResidenceSettings{2, {2}};
        const EntityId e = t.kit.place_site(tmpl, 4, 4);
        test::add_workplace(t.kit, e);
        TownContext ctx = t.kit.context();
        run_to_work(t, ctx, e, c.final_state);
        EXPECT_EQ(format_trace(t.rows), c.trace);
        const StateMachine& m = t.site(e).machine;
        EXPECT_EQ(m.state, c.final_state);
        EXPECT_EQ(m.pending, -1);
        // Working: the workplace serves its own profession again, the lists
        // hold the building, the ground is marked.
        const Town& town = t.kit.town();
        const Workplace& w = town.professions.workplaces.at(e);
        const bool employs = c.kinds[1] == 1;
        EXPECT_EQ(w.profession, employs ? std::optional<std::uint64_t>(t.smith) : t.smith);
        EXPECT_EQ(w.limit, employs ? 2 : 0);
        EXPECT_EQ(town.marks.at(e), 1);
        EXPECT_EQ(town.building_records.contains(e), c.kinds.back() == 3);
        EXPECT_EQ(town.professions.residences.size(), c.kinds.back() == 3 ? 1u : 0u);
        EXPECT_EQ(town.entity_toggles.size(), c.kinds.back() == 13 ? 1u : 0u);
        EXPECT_EQ(t.site(e).happiness_registered, c.kinds.back() == 8);
    }
}

}  // namespace
}  // namespace hm::game
