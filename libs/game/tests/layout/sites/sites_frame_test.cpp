// A workplace inside the test kit's town frame, with the production tables
// and real citizens: placed, it goes into builder mode and the player's
// commands hire builders for it; built, it comes into work under its own
// trade, lets the builders go and hires its own workers; and a player's
// change of its worker limit, held to what a workplace can store, takes effect
// in the next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../../work/hiring/town_fakes.hpp"
#include "site_fakes.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

constexpr std::uint64_t kSiteMaxFrames = 30'000;

// The fixture town (laborers, builders busy on their own hut, carpenters at
// the sawmill) with a forge placed at (18, 14): cleared, built on two build
// points, then worked by two smiths. Its workplace record is the one that
// placing the building makes.
struct ForgeTown {
    TownKit kit = testkit::fixture_town(16);
    FrameTables tables;
    std::uint64_t smith = kit.add_profession("fx:smith");
    std::uint64_t builder = kit.town().profession_settings.builder;
    std::uint64_t laborer = kit.town().profession_settings.laborer;
    EntityId forge = 0;
    std::map<std::uint64_t, std::int64_t> goods_at_start = testkit::goods_by_category(kit.town());
    testkit::GoodsBooks books_at_start = testkit::goods_books(kit.town());
    // The production site actions, each call noted.
    SiteActionTable traced = test::ActionTrace::wrap(town_site_actions());
    std::vector<test::TraceRow> rows;

    ForgeTown() {
        test::ActionTrace::inner = &town_site_actions();
        test::ActionTrace::rows = &rows;
        tables.hooks.site_actions = &traced;
        const std::uint64_t building = kit.building("fx:forge", 2, 2);
        kit.town().templates[building].build_points = {{-2.5f, 0.0f, 0.0f}, {2.5f, 0.0f, 0.0f}};
        SiteTemplate st;
        st.entity_template = building;
        st.machine_kinds = {MachineKind::ClearArea, MachineKind::Workplace, MachineKind::Build};
        st.profession = smith;
        st.workers = 2;
        st.work_per_stage = 3;
        st.stage_counts = {4};
        st.clearing = SiteClearing{.clear_resources = 1};
        forge = kit.place_site(kit.add_site_template(std::move(st)), 18, 14);
        test::add_workplace(kit, forge);
    }
    ~ForgeTown() { test::ActionTrace::rows = nullptr; }

    Town& town() { return kit.town(); }
    const Workplace& workplace() { return town().professions.workplaces.at(forge); }
    std::int8_t state() { return town().sites.at(forge).machine.state; }
    void command(Command c) { town().changes.commands.push_back(std::move(c)); }
    void frame() { testkit::run_town_frame(kit, tables, 1.0f / 60.0f); }
    // The forge in work from the start (in its own trade), with the two
    // smiths the player's hires brought in the first step.
    std::vector<CitizenIndex> working_with_two_smiths() {
        kit.put_in_state(forge, 2);
        command(command::AddWorker{forge});
        command(command::AddWorker{forge});
        frame();
        return at_forge();
    }
    bool balanced() {
        return testkit::goods_by_category(town()) == testkit::booked_goods(goods_at_start, books_at_start, town());
    }
    // The citizens whose record names the forge as their workplace.
    std::vector<CitizenIndex> at_forge() {
        std::vector<CitizenIndex> out;
        for (CitizenIndex c = 0; c < town().agents.citizen_records.size(); ++c)
            if (town().agents.citizen_records[c].workplace == forge) out.push_back(c);
        return out;
    }
    // The forge's actions, a run of the same state and code shown once.
    std::string trace() {
        std::vector<test::TraceRow> kept;
        for (const test::TraceRow& r : rows)
            if (r.building == forge && (kept.empty() || kept.back() != r)) kept.push_back(r);
        return test::format_trace_for(kept);
    }
    // Runs frames until the forge's machine rests in `state`; false when it
    // never did. The states it passed through are appended to `seen`.
    bool run_to_state(std::int8_t wanted, std::vector<std::int8_t>& seen) {
        for (std::uint64_t i = 0; i < kSiteMaxFrames; ++i) {
            frame();
            if (seen.empty() || seen.back() != state()) seen.push_back(state());
            if (!balanced()) return false;
            if (state() == wanted) return true;
        }
        return false;
    }
};

TEST(SitesFrame, APlacedWorkplaceHiresBuildersThenItsOwnTrade) {
    ForgeTown t;
    // The first step enters the forge's first state: its workplace goes into
    // builder mode, with a place for each build point.
    t.frame();
    EXPECT_EQ(t.workplace().profession, t.builder);
    EXPECT_EQ(effective_worker_limit(t.workplace()), 2);
    ASSERT_EQ(t.at_forge(), std::vector<CitizenIndex>{});

    // The player asks for two workers: two laborers become its builders in
    // the next step.
    t.command(command::AddWorker{t.forge});
    t.command(command::AddWorker{t.forge});
    t.frame();
    const std::vector<CitizenIndex> builders = t.at_forge();
    ASSERT_EQ(builders.size(), 2u);
    EXPECT_EQ(t.workplace().workers, builders);
    for (const CitizenIndex c : builders) EXPECT_EQ(t.town().agents.citizen_records[c].profession, t.builder);
    // A third finds no room: nobody else is hired into the forge.
    t.command(command::AddWorker{t.forge});
    t.frame();
    EXPECT_EQ(t.at_forge(), builders);

    std::vector<std::int8_t> seen{t.state()};
    ASSERT_TRUE(t.run_to_state(2, seen)) << "state " << int(t.state()) << " after " << t.tables.steps << " steps";
    EXPECT_EQ(seen, (std::vector<std::int8_t>{8, 2}));
    // From placement to work, with the production actions: builder mode (7)
    // and a clear ground (1, 3); no materials to wait for (10), so building
    // starts at once (12), shows its stages (13) and ends (14, 15); in work,
    // the workplace takes its own trade (8) and the ground is stamped (6).
    EXPECT_EQ(t.trace(), "0:7p 0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:8p 2:6h");
    const Site& site = t.town().sites.at(t.forge);
    EXPECT_EQ(site.build_progress, 3);
    EXPECT_EQ(t.town().placed[t.forge].stage, 3u);
    for (const auto& [id, job] : t.town().jobs.works) EXPECT_NE(job.entity, t.forge) << id;

    // Working: the forge hires smiths, and its builders went free with their
    // trade.
    EXPECT_EQ(t.workplace().profession, t.smith);
    EXPECT_EQ(effective_worker_limit(t.workplace()), 2);
    EXPECT_TRUE(t.workplace().workers.empty());
    for (const CitizenIndex c : builders) {
        EXPECT_FALSE(t.town().agents.citizen_records[c].workplace);
        EXPECT_EQ(t.town().agents.citizen_records[c].profession, t.builder);
    }
    const auto& by_trade = t.town().professions.profession_workplaces;
    EXPECT_EQ(by_trade.at(t.smith), std::vector<EntityId>{t.forge});
    const auto& building = by_trade.at(t.builder);
    EXPECT_EQ(std::count(building.begin(), building.end(), t.forge), 0);

    t.command(command::AddWorker{t.forge});
    t.command(command::AddWorker{t.forge});
    t.frame();
    const std::vector<CitizenIndex> smiths = t.at_forge();
    ASSERT_EQ(smiths.size(), 2u);
    EXPECT_EQ(t.workplace().workers, smiths);
    for (const CitizenIndex c : smiths) {
        EXPECT_EQ(t.town().agents.citizen_records[c].profession, t.smith);
        EXPECT_EQ(std::count(builders.begin(), builders.end(), c), 0) << "a builder was taken back";
    }
    EXPECT_TRUE(t.balanced());
}

// A player's (or peer's) limit change reaches the workplace in the next step,
// held to 1 .. kMaxWorkerLimit: a change to nothing or below leaves one
// worker, the first is let go, and a huge raise stores the cap and hires no
// more than asked for.
TEST(SitesFrame, APlayersWorkerLimitTakesEffectInTheNextStepWithinItsBounds) {
    ForgeTown t;
    const std::vector<CitizenIndex> smiths = t.working_with_two_smiths();
    ASSERT_EQ(smiths.size(), 2u);

    struct Case {
        std::int32_t delta;
        std::int32_t stored;
        std::size_t workers;
    };
    // From a limit in force of 2.
    const Case cases[] = {
        {-2, 1, 1},                                       // to 0: held at 1, the first smith goes
        {-5, 1, 1},                                       // below 0: held at 1
        {std::numeric_limits<std::int32_t>::min(), 1, 1}, // the lowest a command carries
        {std::numeric_limits<std::int32_t>::max(), kMaxWorkerLimit, 1},  // the cap; nobody hired by it
        {-(kMaxWorkerLimit - 2), 2, 1},                   // back to 2
    };
    for (const Case& c : cases) {
        t.command(command::ChangeMaxWorkers{t.forge, c.delta});
        t.frame();
        EXPECT_EQ(t.workplace().limit, c.stored) << c.delta;
        EXPECT_EQ(t.workplace().workers.size(), c.workers) << c.delta;
        EXPECT_EQ(t.at_forge(), t.workplace().workers) << c.delta;
    }
    // The first smith was let go and kept its trade; the second stayed.
    EXPECT_EQ(t.workplace().workers, std::vector<CitizenIndex>{smiths[1]});
    EXPECT_FALSE(t.town().agents.citizen_records[smiths[0]].workplace);
    EXPECT_EQ(t.town().agents.citizen_records[smiths[0]].profession, t.smith);

    // With room again, the player's next hire fills it.
    t.command(command::AddWorker{t.forge});
    t.frame();
    EXPECT_EQ(t.workplace().workers.size(), 2u);
    EXPECT_TRUE(t.balanced());
}

// A working forge marked for removal is taken out by the next step's lives
// pass: its smiths go free with their trade, nothing is listed for it any more, a
// player's hire for it changes nothing, and the town runs on.
TEST(SitesFrame, ARemovedWorkplaceLetsItsWorkersGoAndTheTownRunsOn) {
    ForgeTown t;
    const std::vector<CitizenIndex> smiths = t.working_with_two_smiths();
    ASSERT_EQ(smiths.size(), 2u);

    t.town().sites.at(t.forge).remove_pending = true;
    t.frame();
    EXPECT_FALSE(t.town().sites.contains(t.forge));
    EXPECT_FALSE(t.town().professions.workplaces.contains(t.forge));
    EXPECT_TRUE(t.town().professions.profession_workplaces.at(t.smith).empty());
    EXPECT_EQ(t.town().placed[t.forge].alive, 0);
    for (const CitizenIndex c : smiths) {
        EXPECT_FALSE(t.town().agents.citizen_records[c].workplace);
        EXPECT_EQ(t.town().agents.citizen_records[c].profession, t.smith);
    }
    t.command(command::AddWorker{t.forge});
    t.command(command::ChangeMaxWorkers{t.forge, 3});
    testkit::run_town_steps(t.kit, t.tables, 600);
    EXPECT_FALSE(t.town().professions.workplaces.contains(t.forge));
    EXPECT_EQ(t.at_forge(), std::vector<CitizenIndex>{});
    for (const CitizenIndex c : smiths) EXPECT_EQ(t.town().agents.citizen_records[c].profession, t.smith);
    EXPECT_TRUE(t.balanced());
}

// Every action this module carries out is in the production site actions,
// as it is here.
TEST(SitesFrame, ProductionTablesCarryTheBuiltActions) {
    const SiteActionTable& own = site_action_table();
    const SiteActionTable& production = town_site_actions();
    for (std::size_t c = 0; c < kSiteActionCodes; ++c) {
        const auto code = static_cast<SiteAction>(c);
        if (own.at(code) == nullptr) continue;
        EXPECT_EQ(production.at(code), own.at(code)) << "code " << c;
    }
}

// Each code has one rule: a module that claims a code another module
// already fills would silently replace it, so building such a table stops
// the program, as the production table's build at start-up would.
TEST(SitesFrameDeathTest, ASlotFilledTwiceStopsTheTablesBuild) {
    EXPECT_DEATH(
        {
            SiteActionTable t = town_site_actions();
            add_piles_site_actions(t);
        },
        "site action slot filled twice");
    SiteActionTable t;
    t.set(SiteAction::AbsorbPiles, town_site_actions().at(SiteAction::AbsorbPiles));
    EXPECT_EQ(t.at(SiteAction::AbsorbPiles), town_site_actions().at(SiteAction::AbsorbPiles));
}

}  // namespace
}  // namespace hm::game
