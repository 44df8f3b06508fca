// Sites read from packages inside the test kit's town frame with the
// production tables: each kind goes from placement to work, and a working
// storage that is set up again keeps its goods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/jobs/release.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::sim {
namespace {

using game::EntityId;
using testkit::FrameTables;
using testkit::TemplateObject;
using testkit::TownKit;

// Test-only recorder of the site actions that the machines run.
struct Row {
    EntityId building = 0;
    std::int8_t state = 0;
    std::uint8_t code = 0;
    bool handled = false;
    friend bool operator==(const Row&, const Row&) = default;
};
struct Recorder {
    static inline std::vector<Row>* rows = nullptr;
    static bool record(game::TownContext& ctx, game::JobRegistry& registry, EntityId b, std::uint8_t code) {
        const std::int8_t state = game::site_machine(ctx, b).state;
        const bool handled = game::town_site_actions().at(code)(ctx, registry, b, code);
        if (rows != nullptr) rows->push_back({b, state, code, handled});
        return handled;
    }
    static game::SiteActionTable table() {
        game::SiteActionTable t;
        const game::SiteActionTable& inner = game::town_site_actions();
        for (std::size_t c = 0; c < game::kSiteActionCodes; ++c) {
            const auto code = static_cast<game::SiteAction>(c);
            if (inner.at(code) != nullptr) t.set(code, &record);
        }
        return t;
    }
};

TemplateObject object(std::string kind, testkit::Resource bytes) { return {std::move(kind), std::move(bytes)}; }

// A 2 × 2 building that is cleared and built (three units of work, two
// build points), with its own layers before and after the building's.
std::vector<TemplateObject> building_with(std::vector<TemplateObject> before, std::vector<TemplateObject> after,
                                          const std::string& path) {
    std::vector<TemplateObject> out{
        object("cleararea", testkit::make_description(formats::ClearAreaDescription{.filter = std::nullopt, .clear_resources = true})),
        object("map", testkit::make_map_description({2, "xx\nxx\n", true, false, false, 0})),
        object("interact", testkit::make_interact_description({path + ":points"}))};
    for (TemplateObject& l : before) out.push_back(std::move(l));
    out.push_back(object("build", testkit::make_description(formats::BuildDescription{{}, 3, false})));
    for (TemplateObject& l : after) out.push_back(std::move(l));
    return out;
}

struct KindTown {
    TownKit kit = testkit::fixture_town(16);
    FrameTables tables;
    std::uint64_t smith = kit.add_profession("fx:smith");
    game::SiteActionTable traced = Recorder::table();
    std::vector<Row> rows;
    testkit::ResourceSet set;
    formats::ResourceIndex index;

    KindTown() {
        // Builders take the town's build jobs wherever they are, as a trade
        // that works anywhere does.
        Recorder::rows = &rows;
        tables.hooks.site_actions = &traced;
    }
    ~KindTown() { Recorder::rows = nullptr; }

    EntityId place(const std::string& path, std::vector<TemplateObject> before, std::vector<TemplateObject> after) {
        formats::PointList points;
        points.action_points = {{"build", -2.5f, 0, 0, 0}, {"build", 2.5f, 0, 0, 0}, {"use", 0, -1.5f, 0, 0},
                                {"create", 0, -2, 0, 0}};
        set.put(path + ":points", testkit::make_point_list(points));
        testkit::put_template(set, path, 0, building_with(std::move(before), std::move(after), path));
        index = set.mount();
        const std::uint64_t t = kit.intern(index, path);
        const auto st = build_site_template(kit.town(), index, t);
        EXPECT_TRUE(st) << path;
        return kit.place_site(*st, 18, 14);
    }
    std::int8_t state(EntityId e) { return kit.town().sites.at(e).machine.state; }
    // The player hires two builders: a workplace hires them into its builder
    // mode; any other building is a construction site of the builders, as the
    // kit's hut is.
    void hire_builders(EntityId e) {
        game::Town& town = kit.town();
        if (!town.professions.workplaces.contains(e)) {
            game::Workplace builders;
            builders.profession = town.profession_settings.builder;
            builders.default_limit = 2;
            town.professions.workplaces[e] = builders;
            game::profession_entry(town.professions, e, *builders.profession);
        }
        town.changes.commands.push_back(game::command::AddWorker{e});
        town.changes.commands.push_back(game::command::AddWorker{e});
    }
    bool run_to(EntityId e, std::int8_t wanted) {
        for (int i = 0; i < 20'000 && state(e) != wanted; ++i) testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        return state(e) == wanted;
    }
    // The building's actions, a run of one row shown once.
    std::string trace(EntityId e) {
        std::string out;
        const Row* last = nullptr;
        for (const Row& r : rows) {
            if (r.building != e || (last != nullptr && *last == r)) continue;
            last = &r;
            if (!out.empty()) out += ' ';
            out += std::to_string(r.state) + ':' + std::to_string(r.code) + (r.handled ? 'h' : 'p');
        }
        return out;
    }
};

TEST(SiteMachine, PlacementToWorkingSiteTraceByKind) {
    formats::ResidenceDescription residence{2, 0, 0, 0};
    formats::StorageDescription storage;
    storage.accepts = 0xFFFFFFFF;
    storage.capacity = 100;
    formats::HappinessDescription happiness;
    struct Case {
        const char* name;
        std::vector<TemplateObject> before;
        std::vector<TemplateObject> after;
        std::vector<game::MachineKind> kinds;
        std::int8_t working;
        const char* trace;
    };
    const TemplateObject workplace = object(
        "workplace", testkit::make_description(formats::WorkPlaceDescription{"fx:smith", std::nullopt}));
    const TemplateObject work = object("work", testkit::make_description(formats::WorkDescription{2, 0, 0, false, 0, false}));
    using enum game::MachineKind;
    std::vector<Case> cases;
    // The traces are the ones the machines' own tests expect of sites made in
    // code: placed in state 0, cleared (1), building (8), in work (2).
    cases.push_back({"residence", {}, {object("residence", testkit::make_description(residence))}, {ClearArea, Build, Residence}, 2,
                     "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:16p 2:6h"});
    cases.push_back({"workplace", {workplace, work}, {}, {ClearArea, Workplace, Build}, 2,
                     "0:7p 0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:8p 2:6h"});
    cases.push_back({"producer",
                     {workplace, work},
                     {object("consumeproduce", testkit::make_description(formats::ConsumeProduceDescription{}))},
                     {ClearArea, Workplace, Build, Production},
                     13,
                     "0:7p 0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:18p 2:8p 2:6h 2:19p 13:20p"});
    cases.push_back({"storage",
                     {},
                     {object("storagelocation", testkit::make_external_list({})),
                      object("storage", testkit::make_description(storage))},
                     {ClearArea, Build, StorageLocation},
                     2,
                     "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:46p 2:6h"});
    cases.push_back({"happiness place", {}, {object("happiness", testkit::make_description(happiness))}, {ClearArea, Build, Happiness},
                     2, "0:1h 0:3h 1:10h 8:12h 8:13h 8:14h 8:15p 2:29p 2:6h"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        KindTown t;
        const EntityId e = t.place(std::string("Template/") + c.name + ".rsc", std::move(c.before), std::move(c.after));
        const game::Site& site = t.kit.town().sites.at(e);
        EXPECT_EQ(site.machine.kinds, c.kinds);
        const bool employs = t.kit.town().professions.workplaces.contains(e);
        EXPECT_EQ(employs, c.kinds[1] == Workplace);
        t.hire_builders(e);
        ASSERT_TRUE(t.run_to(e, c.working)) << t.trace(e);
        EXPECT_EQ(t.trace(e), c.trace);

        const game::Town& town = t.kit.town();
        EXPECT_EQ(town.building_records.contains(e), c.kinds.back() == Residence);
        EXPECT_EQ(town.sites.at(e).happiness_registered, c.kinds.back() == Happiness);
        if (employs) {
            EXPECT_EQ(town.professions.workplaces.at(e).profession, t.smith);
        }
    }
}

// A storage with a workshop in it: its stock is its inventory, and in work it
// holds its production job.
TEST(ReinitSite, AWorkingStorageKeepsItsGoodsInventoryAndTracker) {
    KindTown t;
    formats::StorageDescription storage;
    storage.accepts = 0xFFFFFFFF;
    storage.capacity = 100;
    const EntityId e = t.place(
        "Template/Depot.rsc",
        {object("workplace", testkit::make_description(formats::WorkPlaceDescription{"fx:smith", std::nullopt})),
         object("work", testkit::make_description(formats::WorkDescription{2, 0, 0, false, 0, false}))},
        {object("tracker", testkit::make_external_list({})), object("storagelocation", testkit::make_external_list({})),
         object("storage", testkit::make_description(storage)),
         object("consumeproduce", testkit::make_description(formats::ConsumeProduceDescription{}))});
    t.hire_builders(e);
    ASSERT_TRUE(t.run_to(e, 13));
    game::Town& town = t.kit.town();
    const std::uint64_t inventory = town.sites.at(e).inventory;
    t.kit.stock(inventory, 0, 7);
    town.trackers.at(e).year = 4;
    const auto items = town.inventories[inventory].items;
    const game::JobId job = town.sites.at(e).job;
    ASSERT_TRUE(town.jobs.works.contains(job));
    const std::size_t inventories = town.inventories.size();

    t.kit.hooks() = t.tables.hooks;
    game::TownContext ctx = t.kit.context();
    reinit_site(ctx, town.jobs, e);
    // The lives pass applies the job changes that the set-up queued.
    game::apply_job_queue_changes(town.jobs, ctx);
    EXPECT_EQ(town.sites.at(e).inventory, inventory);
    EXPECT_EQ(town.inventories[inventory].items, items);
    EXPECT_EQ(town.inventories[inventory].capacity, 100);
    EXPECT_EQ(town.trackers.at(e).year, 4);
    EXPECT_EQ(town.sites.at(e).machine.state, -1);
    EXPECT_EQ(town.sites.at(e).machine.pending, 13);
    // The job went through the job rules: nobody carries it out any more.
    EXPECT_FALSE(town.jobs.works.contains(job));
    EXPECT_EQ(town.sites.at(e).job, game::kNoJob);
    for (game::CitizenIndex c = 0; c < town.agents.character_records.size(); ++c)
        EXPECT_FALSE(game::citizen_works_on(ctx, c, job)) << c;
    EXPECT_TRUE(town.professions.workplaces.at(e).workers.empty());

    // The next frame sets it up in its working state again, with a job of
    // its own, without building it again.
    testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
    EXPECT_EQ(t.state(e), 13);
    EXPECT_TRUE(town.jobs.works.contains(town.sites.at(e).job));
    EXPECT_NE(town.sites.at(e).job, job);
    EXPECT_EQ(town.inventories[inventory].items, items);
    EXPECT_EQ(town.inventories.size(), inventories);
}

}  // namespace
}  // namespace hm::sim
