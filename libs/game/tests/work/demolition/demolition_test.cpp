// Demolition on a test town: ordered demolition with its refund, the refund
// table, cancelling, the collapse of a wrecked building to a ruin and its
// clearing, and the eviction of residents.
#include <gtest/gtest.h>

#include <functional>

#include "../../layout/callbacks/building_fakes.hpp"
#include "hm/game/layout/sites/sites.hpp"

namespace hm::game {
namespace {

using test::BuildingTown;

// A 2 × 2 building at (4, 4) that can be worked at, built and torn down. It has one stage of 3
// work, shown in looks 0 to 3, and needs 5 wood and 7 stone. These odd amounts make the rounding
// of halves and quarters visible in the refunds, so changing them changes the expected piles
// below.
struct DemolitionTown : BuildingTown {
    std::uint64_t wood = kit.add_material("wood", 0x400, 1);
    std::uint64_t stone = kit.add_material("stone", 0x800, 50);  // two units a pile
    std::uint64_t wood_pile = pile_template("wood pile", wood);
    std::uint64_t stone_pile = pile_template("stone pile", stone);
    std::uint64_t tmpl = site_template({MachineKind::Workplace, MachineKind::Build, MachineKind::Destroy}, 2, 2);
    EntityId e = 0;

    DemolitionTown() {
        SiteTemplate& t = st(tmpl);
        t.profession = farmer;
        t.workers = 2;
        t.material_needs = {{{5, wood}, {7, stone}}};
        t.work_per_stage = 3;
        t.stage_counts = {4};
        t.demolition_tag = 0;
        e = kit.place_site(tmpl, 4, 4);
        // The tests read and set the flags of this workplace, so the building gets its entry here,
        // before any machine step.
        test::add_workplace(kit, e);
    }
    std::uint64_t pile_template(const char* key, std::uint64_t material) {
        EntityTemplate t;
        t.key = key;
        t.raw_material = material;
        return kit.add_template(std::move(t));
    }
    // A building in service: its construction complete.
    void in_service() {
        // Jumps straight to the finished building instead of running construction: 3 is the full
        // work of the single stage and also the index of the last of its four looks. State 2 is
        // the working state. Progress, look and state must agree, because the refund goes by the
        // progress and cancelling goes by the look.
        site(e).build_progress = 3;
        kit.town().placed[e].stage = 3;
        put_in_state(e, 2);
    }
    Inventory& store() { return kit.town().inventories.at(site(e).inventory); }
    // The piles made so far, as (material, count, x, y).
    std::vector<std::array<std::int64_t, 4>> piles() {
        // Rows come out in the iteration order of the town's piles, and the tests compare whole
        // lists, so they pin the order of the piles as well as their contents. The position is
        // read from the placed entity, since the pile itself supplies only material and count
        // here.
        std::vector<std::array<std::int64_t, 4>> out;
        for (const auto& [id, pile] : kit.town().piles) {
            const PlacedEntity& p = kit.town().placed[id];
            out.push_back({static_cast<std::int64_t>(pile.material), pile.count, p.x, p.y});
        }
        return out;
    }
};

// Gives the position of the job's kind within its variant, or -1 when the building has no job.
// Reordering the variant's alternatives would change the numbers the steps expect.
std::int32_t demolition_job_kind(const Job* job) { return job == nullptr ? -1 : static_cast<std::int32_t>(job->kind.index()); }

// The steps run on one shared town, each starting from what the one before left, so their order
// matters. The path is state 4 while goods are inside, then state 5 while builders work, then the
// removal mark.
TEST(Demolition, OrderedDemolitionEmptiesWorksDownAndRefunds) {
    DemolitionTown t;
    t.in_service();
    // A worker holds a claim on the building's job.
    const CitizenIndex c = t.kit.add_citizen(1, 1);
    TownContext ctx = t.kit.context();
    job::TendArea tend;
    tend.citizens = {c};
    Job work;
    work.kind = tend;
    work.entity = t.e;
    work.profession = t.farmer;
    const JobId claimed = site_add_job(ctx, t.jobs(), t.e, work, 1, false);
    // The claim is held on both sides: the job lists the citizen, and the citizen's record names
    // the job. Requesting demolition has to drop this job before the storage job takes its place.
    t.kit.town().agents.citizen_records[c].job = claimed;
    // Goods in the store are what makes the request stop in state 4 first. They are cleared by
    // hand later and do not count towards the refund, which for a complete building comes from its
    // requirements.
    t.kit.stock(t.site(t.e).inventory, t.wood, 4);

    constexpr std::int32_t kBuild = 1;
    constexpr std::int32_t kClearStorage = 15;
    struct Step {
        const char* name;
        std::function<void()> act;
        std::int8_t state;
        std::int32_t job;
        bool removed;
    };
    const Step steps[] = {
        {"demolition requested: the goods are carried out first",
         [&] { request_demolition(ctx, t.jobs(), t.e); }, 4, kClearStorage, false},
        {"goods still inside", [&] { t.step(ctx, t.e); }, 4, kClearStorage, false},
        {"emptied: the builders work it down",
         [&] {
             t.store().items.clear();
             t.step(ctx, t.e);
         },
         5, kBuild, false},
        {"not yet worked down", [&] { t.step(ctx, t.e); }, 5, kBuild, false},
        {"worked down: removed with its refund",
         [&] {
             // Stands in for the builders' work. The target is read from the site rather than
             // written as a number, so this step holds whatever the work formula gives.
             t.site(t.e).demolition->count = t.site(t.e).demolition->target;
             t.step(ctx, t.e);
         },
         5, -1, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(t.site(t.e).machine.state, s.state);
        EXPECT_EQ(demolition_job_kind(t.job_of(t.e)), s.job);
        // Removal is only marked here: the site stays in the town's map with its state still 5,
        // which is why the checks after the loop can go on reading it.
        EXPECT_EQ(t.site(t.e).remove_pending, s.removed);
        // The worker's claim went with the building's first job.
        EXPECT_FALSE(t.jobs().works.contains(claimed));
    }
    // M = 1, N = 3: half the work, at least 1.
    EXPECT_EQ(t.site(t.e).demolition->target, 1);
    // Half of each requirement, in row order over the rectangle: 2 wood,
    // then 3 stone in piles of at most 2.
    EXPECT_EQ(t.piles(), (std::vector<std::array<std::int64_t, 4>>{
                             {static_cast<std::int64_t>(t.wood), 2, 4, 4},
                             {static_cast<std::int64_t>(t.stone), 2, 5, 4},
                             {static_cast<std::int64_t>(t.stone), 1, 4, 5}}));
    // The ground is given back.
    EXPECT_EQ(t.kit.town().town_map.occupancy[static_cast<std::size_t>(t.kit.cell(5, 5))].set, 0u);
    EXPECT_EQ(t.kit.town().professions.workplaces.at(t.e).flags & bits_of(WorkplaceFlag::Demolition), bits_of(WorkplaceFlag::Demolition));
}

// The progress picks the source of the refund: at 0 the store in full, below 3 half of the store,
// at 3 half of the requirements, or a quarter if wrecked. Shares round down, so 5 wood and 7 stone
// give 2 and 3 by halves, 1 and 1 by quarters. The third number of a store item is taken off its
// amount: 4 wood with 1 leaves 3.
TEST(Demolition, RefundByHowFarConstructionCame) {
    struct Case {
        const char* name;
        std::int32_t work;  // of 3
        bool damaged;
        std::vector<InventoryItem> store;  // wood, stone
        float ground;                      // the terrain's height under the rectangle
        std::int32_t w;                    // of the rectangle, 2 × w cells
        std::vector<std::array<std::int64_t, 2>> piles;  // (material 0 wood / 1 stone, count)
    };
    const Case cases[] = {
        {"never started: the store comes back in full", 0, false, {{0, 4, 1}, {1, 3, 0}}, 0, 2,
         {{0, 3}, {1, 2}, {1, 1}}},
        {"partly built: half of the store", 2, false, {{0, 5, 0}, {1, 3, 0}}, 0, 2, {{0, 2}, {1, 1}}},
        {"complete: half of each requirement", 3, false, {}, 0, 2, {{0, 2}, {1, 2}, {1, 1}}},
        {"wrecked: a quarter", 3, true, {}, 0, 2, {{0, 1}, {1, 1}}},
        {"on raised ground the refund is measured from the ground", 3, false, {}, 3.0f, 2,
         {{0, 2}, {1, 2}, {1, 1}}},
        {"a used-up rectangle loses the rest", 3, false, {}, 0, 1, {{0, 2}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemolitionTown t;
        t.site(t.e).build_progress = c.work;
        t.site(t.e).demolition->damaged = c.damaged;
        for (InventoryItem item : c.store) {
            // The table writes materials as 0 and 1 because the town, and with it the real ids, is
            // made anew for each case. The results are mapped back the same way below.
            item.material = item.material == 0 ? t.wood : t.stone;
            t.store().items.push_back(item);
        }
        // The raised area reaches past the rectangle on every side, so the cells that receive
        // piles do not lie on its edge.
        t.kit.raise(9, 9, 14, 14, c.ground);
        TownContext ctx = t.kit.context();
        // The rectangle lies away from the building at (4, 4), which shows that the piles follow
        // the rectangle passed in and not the site's own place.
        refund_materials(ctx, t.e, 10, 10, c.w, 2);
        std::vector<std::array<std::int64_t, 2>> got;
        for (const auto& p : t.piles()) got.push_back({p[0] == static_cast<std::int64_t>(t.wood) ? 0 : 1, p[1]});
        EXPECT_EQ(got, c.piles);
        for (const auto& p : t.piles()) {
            EXPECT_GE(p[2], 10);
            EXPECT_LT(p[2], 10 + c.w);
        }
    }
}

// Damage is weighed before the look: the first and last cases share look 3 and differ only in
// damage, yet one returns to service and the other to its ruin in state 7.
TEST(Demolition, CancelGoesBackByTheBuildingsStage) {
    struct Case {
        const char* name;
        std::uint64_t stage;
        bool damaged;
        std::int8_t pending;
    };
    const Case cases[] = {
        {"complete building: back to service", 3, false, 2},
        {"unfinished building: back to construction", 1, false, 8},
        {"construction never started: back to the start", kNoIndex, false, 0},
        {"wrecked building: back to its ruin", 3, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemolitionTown t;
        t.put_in_state(t.e, 5);
        t.kit.town().placed[t.e].stage = c.stage;
        t.site(t.e).demolition->damaged = c.damaged;
        t.kit.town().professions.workplaces.at(t.e).flags = bits_of(WorkplaceFlag::Demolition);
        TownContext ctx = t.kit.context();
        demolition_callback(ctx, t.jobs(), t.e, 0);
        // The callback only asks for the new state. No step runs here, so the request is still
        // pending and can be read.
        EXPECT_EQ(t.site(t.e).machine.pending, c.pending);
        EXPECT_EQ(t.kit.town().professions.workplaces.at(t.e).flags & bits_of(WorkplaceFlag::Demolition), 0u);
    }
    // Other types and states are left alone.
    DemolitionTown t;
    t.put_in_state(t.e, 5);
    TownContext ctx = t.kit.context();
    demolition_callback(ctx, t.jobs(), t.e, 1);
    demolition_callback(ctx, t.jobs(), t.e, 2);
    EXPECT_EQ(t.site(t.e).machine.pending, -1);
}

TEST(Demolition, WreckedBuildingCollapsesToARuinAndIsCleared) {
    DemolitionTown t;
    t.in_service();
    t.st(t.tmpl).ruin = RuinEntry{false, 0, 0.25f, 1};
    t.kit.stock(t.site(t.e).inventory, t.wood, 9);
    TownContext ctx = t.kit.context();
    // With 400 elapsed per step, the 1000 given to the collapse runs 600, 200, 0. The last step
    // would overshoot by 200, and the time stops at 0 instead of going negative.
    ctx.elapsed = 400;

    // The collapse begins within this call, without a machine step: state 6 is entered and the
    // store emptied at once, while the look stays at 3 until the time has run out.
    EXPECT_TRUE(destroy_building_now(ctx, t.jobs(), t.e, 1000));
    EXPECT_EQ(t.site(t.e).machine.state, 6);
    EXPECT_TRUE(t.store().items.empty());  // the goods are lost
    EXPECT_EQ(t.kit.town().entity_toggles, (std::vector<EntityToggle>{{t.e, false}}));
    EXPECT_EQ(t.kit.town().placed[t.e].stage, 3u);

    struct Step {
        const char* name;
        std::function<void()> act;
        std::int8_t state;
        Micros time;
        std::uint64_t stage;
    };
    const Step steps[] = {
        {"collapsing", [&] { t.step(ctx, t.e); }, 6, 600, 3},
        {"collapsing", [&] { t.step(ctx, t.e); }, 6, 200, 3},
        {"collapsed: the look steps down", [&] { t.step(ctx, t.e); }, 6, 0, 2},
        {"collapsed: no further step", [&] { t.step(ctx, t.e); }, 6, 0, 2},
        // Leaving the collapse draws whether the look steps once more; the
        // lowest stage holds it at 1.
        {"ruin",
         [&] {
             demolition_callback(ctx, t.jobs(), t.e, 2);
             // Passing false takes the pending change of state without an update, so the checks
             // see the new state as it was entered.
             t.step(ctx, t.e, false);
         },
         7, 0, 1},
        {"ruin cleared: the builders work it down",
         [&] {
             demolition_callback(ctx, t.jobs(), t.e, 1);
             t.step(ctx, t.e, false);
         },
         5, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(t.site(t.e).machine.state, s.state);
        EXPECT_EQ(t.site(t.e).demolition->time, s.time);
        EXPECT_EQ(t.kit.town().placed[t.e].stage, s.stage);
    }
    EXPECT_EQ(t.kit.town().entity_displays.at(t.e), 0.25f);
    // Tearing down uses the same job kind as building, and this field tells the two apart.
    EXPECT_EQ(std::get<job::BuildStructure>(t.job_of(t.e)->kind).destroy, 1);
    t.site(t.e).demolition->count = 1;
    t.step(ctx, t.e);
    EXPECT_TRUE(t.site(t.e).remove_pending);
    // A wrecked building gives back a quarter of each requirement.
    EXPECT_EQ(t.piles().size(), 2u);
}

// The site is freshly placed with no progress, so the call refuses and leaves no damage mark that
// would later shrink a refund or turn a cancel towards the ruin.
TEST(Demolition, NothingBuiltCannotBeWrecked) {
    DemolitionTown t;
    TownContext ctx = t.kit.context();
    EXPECT_FALSE(destroy_building_now(ctx, t.jobs(), t.e, 1000));
    EXPECT_FALSE(t.site(t.e).demolition->damaged);
}

TEST(Demolition, UpgradeTakesTheRuinEntrysTemplate) {
    DemolitionTown t;
    t.in_service();
    t.st(t.tmpl).ruin = RuinEntry{true, 42, 0, 0};
    TownContext ctx = t.kit.context();
    upgrade_building(ctx, t.jobs(), t.e);
    EXPECT_EQ(t.site(t.e).demolition->rebuild_template, std::optional<std::uint64_t>{42});
    // Without a ruin entry the second call must clear the template, not keep the 42 left by the
    // first.
    t.st(t.tmpl).ruin.reset();
    upgrade_building(ctx, t.jobs(), t.e);
    EXPECT_FALSE(t.site(t.e).demolition->rebuild_template);
}

// Starting from a, the walk reaches b, then c. The links back to a and from c to itself must not
// restart it, and 99 lies past the four citizens, so it has to be skipped before any record is
// read.
TEST(Demolition, EvictionFollowsDependantsOnceEvenWhenTheyLoop) {
    DemolitionTown t;
    const CitizenIndex a = t.kit.add_citizen(1, 1);
    const CitizenIndex b = t.kit.add_citizen(1, 1);
    const CitizenIndex c = t.kit.add_citizen(1, 1);
    const CitizenIndex d = t.kit.add_citizen(1, 1);  // lives elsewhere, no dependant
    auto& records = t.kit.town().agents.citizen_records;
    // Relations as a damaged save may hold them: a child listing its parent,
    // a child listing itself, an index past the citizens.
    records[a].children = {b};
    records[b].children = {a, c, 99};
    records[c].children = {c};
    for (CitizenIndex x : {a, b, c, d}) {
        records[x].home = t.e;
        records[x].home_slot = 0;
    }
    ResidenceRecord home;
    // b is listed twice, and both entries must go. d shares the family without being a dependant
    // and stays, and the family that held only c remains as an empty list, so the positions of the
    // families do not shift.
    home.families = {{a, b, d, b}, {c}};
    TownContext ctx = t.kit.context();
    ASSERT_EQ(ctx.hooks.evict_from_residence, &evict_citizen);
    evict_citizen(ctx, home, a);
    for (CitizenIndex x : {a, b, c}) {
        EXPECT_FALSE(records[x].home);
        EXPECT_EQ(records[x].home_slot, -1);
    }
    EXPECT_TRUE(records[d].home);
    EXPECT_EQ(home.families, (std::vector<std::vector<CitizenIndex>>{{d}, {}}));
}

}  // namespace
}  // namespace hm::game
