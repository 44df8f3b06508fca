// Area clearing: the clear-area test, clearing jobs, instant clearing, the
// clearing order and what a removed resource leaves.
#include <gtest/gtest.h>

#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/testkit/town_kit.hpp"
#include "stack_steps.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Calls of the stand-ins, kept in the town: a demolished building's id in
// `removed`, a tracked amount in `boat_route_data`.
void fake_demolish(TownContext& ctx, JobRegistry&, EntityId b) { ctx.town.removed.push_back(b); }
// Appends four numbers per call: workplace, tracking as 1 or 0, material and amount. A missing
// workplace is written as 999 so that it cannot be mistaken for a real id such as 3. Ten wood from
// workplace 3 reads as 3, 1, the wood id, 10.
void fake_track(TownContext& ctx, std::optional<EntityId> workplace, bool tracking, std::uint64_t material,
                std::int32_t amount) {
    ctx.town.boat_route_data.insert(ctx.town.boat_route_data.end(),
                                    {static_cast<std::int32_t>(workplace.value_or(999)), tracking ? 1 : 0,
                                     static_cast<std::int32_t>(material), amount});
}

// Town with one tree and one rock template, both yielding the same wood pile. Members initialise
// in the order they are declared, and resource() reads wood_pile, which in turn reads wood, so
// tree and rock must stay below wood_pile and wood_pile below wood.
struct ClearTown {
    TownKit kit = TownKit::small();
    std::uint64_t laborer = kit.add_profession("p:laborer");
    std::uint64_t forester = kit.add_profession("p:forester");
    std::uint64_t wood = kit.add_material("wood", 0x1000);
    // The first yield of 10 is the full amount that the pile tests scale by the resource's size.
    std::uint64_t wood_pile = [&] {
        EntityTemplate t;
        t.key = "pile:wood";
        t.raw_material = wood;
        t.yields[0] = 10;
        t.yields[1] = 3;
        t.raw_material_values[0] = 1;
        t.map = MapPart{"x\n", kKindFlat, true, false};
        return kit.add_template(t);
    }();
    // The key mixes slashes and upper case on purpose. The area test filters by "res/trees/oak",
    // so it finds this tree only if both spellings compare as equal.
    std::uint64_t tree = resource("Res\\Trees/Oak", 2, true);
    std::uint64_t rock = resource("res/rock", 12, false);
    ClearTown() {
        kit.hooks().demolish_now = &fake_demolish;
        kit.hooks().track_production = &fake_track;
    }
    // Makes a natural resource that can be cleared. The reference into templates is taken after
    // kit.natural has added the entry, so that insertion cannot invalidate it. The work time of
    // 2.5 seconds comes back in the order test as 2'500'000 microseconds.
    std::uint64_t resource(std::string key, std::int32_t tool, bool animate) {
        const auto t = kit.natural(key);
        auto& tmpl = kit.town().templates[t];
        tmpl.clearing = ClearingDescription{.name = key, .work_time = 2.5f, .animate_time = 1.0f, .tool = tool,
                                            .animate = animate};
        tmpl.yield_template = wood_pile;
        return t;
    }
    // Places a building whose site has the given clearing description. The default area starts at
    // (4, 4) and is 3 by 4 cells, covering x 4 to 6 and y 4 to 7; the tests put their obstacles
    // inside it. The template count in the name keeps each building's key distinct.
    EntityId site(SiteClearing d, std::int32_t x = 4, std::int32_t y = 4, std::int32_t w = 3, std::int32_t h = 4) {
        SiteTemplate st;
        st.entity_template = kit.building("hall" + std::to_string(kit.town().templates.size()), w, h);
        kit.town().templates[st.entity_template].map->suppressing = true;  // leaves the ground to test
        st.clearing = d;
        return kit.place_site(kit.add_site_template(st), x, y);
    }
};

// The first two checks swap which side has the backslashes and capitals, so folding only one
// argument would fail. The "oaks" check makes sure that a key which is merely a prefix of the
// other does not match.
TEST(ResourceKeys, SlashesAndCaseCompareTheSameOnBothSides) {
    EXPECT_TRUE(resource_keys_match("res/trees/oak", "Res\\Trees/Oak"));
    EXPECT_TRUE(resource_keys_match("Res\\Trees\\Oak", "res/trees/oak"));
    EXPECT_FALSE(resource_keys_match("res/trees/oak", "res/trees/oaks"));
    EXPECT_FALSE(resource_keys_match("res/trees/ash", "res/trees/oak"));
}

// Each row puts at most one obstacle into the area and checks whether the description treats it as
// one. A rock does not block a site that filters for oaks, but it does block one that clears
// resources without a filter.
TEST(SiteAreaClear, ByDescription) {
    struct Case {
        const char* name;
        SiteClearing d;
        bool tree, rock;
        std::uint8_t kind;     // of cell (5, 5)
        bool road, reserved;
        bool clear;
    };
    const SiteClearing trees{.filter = "res/trees/oak", .clear_resources = 1};
    const SiteClearing piles{.clear_resources = 1, .clear_piles = 1};
    // This description looks at the cells alone: a kind other than flat, a road or a claim each
    // make the area not clear.
    const SiteClearing cells{.clear_cells = 1};
    const Case cases[] = {
        {"filter, rock only", trees, false, true, kKindFlat, false, false, true},
        {"filter, tree", trees, true, false, kKindFlat, false, false, false},
        {"any resource, rock", {.clear_resources = 1}, false, true, kKindFlat, false, false, false},
        {"piles flag, rock", piles, false, true, kKindFlat, false, false, false},
        {"nothing on it", piles, false, false, kKindFlat, false, false, true},
        {"cells, kind 1", cells, false, false, 1, false, false, false},
        {"cells, road", cells, false, false, kKindFlat, true, false, false},
        {"cells, claimed", cells, false, false, kKindFlat, false, true, false},
        {"cells, free", cells, false, false, kKindFlat, false, false, true},
    };
    for (const Case& c : cases) {
        ClearTown t;
        const EntityId s = t.site(c.d);
        if (c.tree) t.kit.place(t.tree, 5, 6);
        if (c.rock) t.kit.place(t.rock, 6, 7);
        auto& map = t.kit.town().town_map;
        // Cell (5, 5) carries the kind, road and claim, while the tree and the rock are placed at
        // (5, 6) and (6, 7), so the two sorts of obstacle do not mix.
        map.cell_types[t.kit.cell(5, 5)] = c.kind;
        if (c.road) map.road_types[t.kit.cell(5, 5)] = 1;
        if (c.reserved) t.kit.town().reserved_cells[t.kit.cell(5, 5)] = 3;
        TownContext ctx = t.kit.context();
        EXPECT_EQ(site_area_clear(ctx, s), c.clear) << c.name;
    }
}

// The rocks sit at the left edge and in the far corner of the area, x 10 to 12 and y 10 to 13, so
// a scan that stops one cell short misses the second and the total is not 2. Both are counted
// although neither key equals the filter "x".
TEST(SiteAddClearingJob, MaskTotalAndWorkCell) {
    ClearTown t;
    const EntityId s = t.site({.filter = "x", .clear_resources = 1, .keep_priority = 0}, 10, 10, 3, 4);
    t.kit.place(t.rock, 10, 11);
    t.kit.place(t.rock, 12, 13);
    TownContext ctx = t.kit.context();
    JobRegistry& reg = t.kit.town().jobs;
    site_add_clearing_job(ctx, reg, s);
    const Site& site = t.kit.town().sites.at(s);
    EXPECT_EQ(site.clear_total, 2);
    const Job& job = reg.works.at(site.job);
    // The work cell is the middle of the area with halves rounded down: x is 10 + 3 / 2 = 11 and y
    // is 10 + 4 / 2 = 12. Rows are 16 cells wide, which gives index 203.
    EXPECT_EQ(job.cell, 11 + 12 * 16);
    EXPECT_EQ(job.profession, t.laborer);
    EXPECT_EQ(std::get<job::ClearArea>(job.kind).filter, std::optional<std::string>("x"));
    EXPECT_EQ(std::get<job::ClearArea>(job.kind).clear_resources, 1);
    EXPECT_TRUE(reg.categories[11].contains(site.job));  // bit 4096 of 1 | 4096

    // A fresh town is used so that the job posted above cannot show up in the categories. With
    // nothing to clear the total is 0 and no job may be listed anywhere.
    ClearTown empty;
    const EntityId e = empty.site({});
    TownContext ectx = empty.kit.context();
    site_add_clearing_job(ectx, empty.kit.town().jobs, e);
    EXPECT_EQ(empty.kit.town().sites.at(e).clear_total, 0);
    for (const auto& category : empty.kit.town().jobs.categories) EXPECT_TRUE(category.empty());
}

// The tree, the shed and the pile stand side by side in the first row of the area, and one call
// must deal with all three in their different ways. The site's own building covers the same cells,
// yet only the shed may be handed to demolition.
TEST(ClearSiteAreaNow, RemovesPilesBuildingsAndResources) {
    ClearTown t;
    const EntityId s = t.site({.clear_at_once = 1});
    const EntityId tree = t.kit.place(t.tree, 4, 4);
    const EntityId shed = t.kit.place(t.kit.building("shed", 1, 1), 5, 4);
    TownContext ctx = t.kit.context();
    JobRegistry& reg = t.kit.town().jobs;
    const EntityId pile = create_pile(ctx, t.wood_pile, 6, 4, 3, 0.0f, 0, 0);
    // Runs before the clearing so that a pickup job for the pile can exist. The registry must be
    // empty afterwards, because such a job would point at a pile that is gone.
    queue_pickup_jobs(ctx, reg);
    clear_site_area_now(ctx, reg, s);
    EXPECT_FALSE(t.kit.town().piles.contains(pile));
    EXPECT_TRUE(reg.works.empty());
    EXPECT_EQ(t.kit.town().removed, (std::vector<EntityId>{shed}));
    // fake_demolish only records the id, so the dying mark on the shed has to come from the
    // clearing itself.
    EXPECT_EQ(t.kit.town().placed[shed].dying, 1);
    EXPECT_EQ(t.kit.town().placed[tree].dying, 1);
    EXPECT_EQ(t.kit.town().town_map.ground_cells[t.kit.cell(4, 4)].set, 0u);
    EXPECT_EQ(t.kit.town().town_map.ground_cells[t.kit.cell(6, 4)].set, 0u);
    EXPECT_TRUE(t.kit.town().town_changed);
}

// Checks the queued actions in the order they will run. An animated resource adds the three steps
// 9, 9, 2 after the work; the rest is the same for tree and rock. The tool number decides both the
// work clip and the walk clip.
TEST(OrderClearing, StepsAndClipsByTool) {
    struct Case {
        bool tree;
        std::int32_t work_clip, walk_clip;
        std::vector<std::uint8_t> kinds;
    };
    const Case cases[] = {
        {true, 11, 3, {7, 0, 2, 9, 9, 2, 10, 7, 8}},  // tool 2, animated
        {false, 8, 1, {7, 0, 2, 10, 7, 8}},           // tool 12
    };
    for (const Case& c : cases) {
        ClearTown t;
        const EntityId r = t.kit.place(c.tree ? t.tree : t.rock, 8, 8);
        const CitizenIndex w = t.kit.add_citizen(2, 2);
        t.kit.town().agents.citizen_records[w].tool_uses = 1;
        TownContext ctx = t.kit.context();
        Job job;
        job.id = 6;
        // A copy of the generator is drawn from once to predict the speed, which lies around 1.0
        // within a tenth. Comparing the generators after the call shows that the order drew
        // exactly one number; an extra draw would shift later random results.
        core::Mt19937 ref = t.kit.rng();
        const float speed = 1.0f + 0.1f * core::rand_float_tol(ref);
        order_clearing(ctx, w, job, r, t.kit.centre_of(7, 8), 1);
        EXPECT_EQ(t.kit.rng(), ref);
        const ActionStack& s = t.kit.town().agents.character_records[w].actions;
        ASSERT_EQ(run_order(s), c.kinds);
        EXPECT_EQ(std::get<0>(step(s, 1))->walk_clip, c.walk_clip);
        EXPECT_EQ(std::get<0>(step(s, 1))->speed_factor, speed);
        const auto& work = std::get<action::PerformWork>(step(s, 2));
        EXPECT_EQ(std::tuple(work.clip, work.duration, work.use_tool), std::tuple(c.work_clip, Micros{2'500'000}, true));
        // Counted from the end because the tree's order is three steps longer: index 6 of 9 for
        // the tree and 3 of 6 for the rock, both of kind 10.
        EXPECT_EQ(std::get<action::RemoveNaturalResource>(step(s, s.levels.size() - 3)),
                  (action::RemoveNaturalResource{r, true}));
        EXPECT_EQ(std::get<action::CompleteTask>(step(s, s.levels.size() - 1)), (action::CompleteTask{6, 0}));
        EXPECT_TRUE(t.kit.town().clearing.entities.contains(r));
        // A citizen is busy with a clearing only while their actions lead to that job's
        // completion. The order ends in CompleteTask for job 6, so the worker is not idle for 6
        // but is idle for 7, even though the assignment is the same.
        const job::ClearArea clearing{.assigned = {{r, w}}};
        EXPECT_EQ(clearing_idle_citizens(clearing, t.kit.town().agents.character_records, 6).size(), 0u);
        EXPECT_EQ(clearing_idle_citizens(clearing, t.kit.town().agents.character_records, 7),
                  (std::vector<CitizenIndex>{w}));
    }
}

// The pile is the yield of 10 scaled by the resource's size, with the size capped at 1: 0.4 gives
// 4 and 1.7 gives 10, not 17. A yield flag of 0, or a clearer without the required profession,
// removes the resource without leaving a pile.
TEST(ClearResourceToPile, PileBySizeYieldFlagAndProfession) {
    struct Case {
        const char* name;
        float size;
        std::optional<std::uint8_t> flag;
        bool needs_forester;
        bool clearer_forester;
        std::int32_t pile;  // 0: none
    };
    const Case cases[] = {
        {"small", 0.4f, {}, false, false, 4},
        {"large", 1.7f, {}, false, false, 10},
        {"crop flag 0", 1.0f, std::uint8_t{0}, false, false, 0},
        {"forester's tree, other clearer", 1.0f, {}, true, false, 0},
        {"forester's tree, forester", 1.0f, {}, true, true, 10},
    };
    for (const Case& c : cases) {
        ClearTown t;
        if (c.needs_forester) t.kit.town().templates[t.tree].clearing->required_profession = t.forester;
        const EntityId r = t.kit.place(t.tree, 8, 8);
        t.kit.town().placed[r].growth_value = c.size;
        if (c.flag) t.kit.town().yield_flags[r] = *c.flag;
        const CitizenIndex w = t.kit.add_citizen(2, 2, {.profession = c.clearer_forester ? t.forester : t.laborer});
        // Workplace 3 must reappear twice, as the owner of the pile and as the first number of the
        // tracked production.
        t.kit.town().agents.citizen_records[w].workplace = 3;
        t.kit.town().clearing.entities.insert(r);
        TownContext ctx = t.kit.context();
        core::Mt19937 ref = t.kit.rng();
        // The rotation is drawn only when a pile is made, so the copy is left untouched for rows
        // without one. The generator check then also proves that those rows used no random number.
        const float rotation = c.pile > 0 ? static_cast<float>(core::rand_tol(ref, 2)) * 90.0f : 0.0f;
        clear_resource_to_pile(ctx, w, r, 0, 0, 0, true);
        EXPECT_EQ(t.kit.rng(), ref) << c.name;
        // Releasing the claim, marking the resource as dying and dropping its yield flag must
        // happen with or without a pile, so these checks come before the rows without one leave
        // the loop.
        EXPECT_FALSE(t.kit.town().clearing.entities.contains(r));
        EXPECT_EQ(t.kit.town().placed[r].dying, 1);
        EXPECT_FALSE(t.kit.town().yield_flags.contains(r));
        if (c.pile == 0) {
            EXPECT_TRUE(t.kit.town().piles.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(t.kit.town().piles.size(), 1u) << c.name;
        const auto& [id, pile] = *t.kit.town().piles.begin();
        EXPECT_EQ(pile.count, c.pile) << c.name;
        EXPECT_EQ(pile.owner, std::optional<EntityId>(3));
        // A turn below zero is stored as its positive equal: a draw of -1 gives -90 degrees, kept
        // as 270.
        const float stored = rotation < 0.0f ? rotation + 360.0f : rotation;
        EXPECT_EQ(t.kit.town().placed[id].yaw, stored);
        EXPECT_EQ(t.kit.town().boat_route_data,
                  (std::vector<std::int32_t>{3, 1, static_cast<std::int32_t>(t.wood), c.pile}));
    }
}

// The tree is expected to play clip 2, so its group needs three animations for that index to
// exist. The rock is not animated and has no group, and the call must leave it still.
TEST(StartResourceFall, OnlyAnimatedResourcesWithAFallClip) {
    ClearTown t;
    auto group = std::make_shared<AnimationGroupData>();
    group->animations.resize(3);
    t.kit.town().templates[t.tree].variant_animations = {group};
    const EntityId tree = t.kit.place(t.tree, 3, 3);
    const EntityId rock = t.kit.place(t.rock, 4, 3);
    TownContext ctx = t.kit.context();
    start_resource_fall(ctx, tree);
    start_resource_fall(ctx, rock);
    EXPECT_EQ(std::tuple(t.kit.town().placed[tree].animation_playing, t.kit.town().placed[tree].clip), std::tuple(1u, 2u));
    EXPECT_EQ(t.kit.town().placed[rock].animation_playing, 0u);
}

// Runs the enter and update actions straight from the table. Entering must return true in each
// row, whether it posts a job, clears the rock at once or finds nothing to do.
TEST(ClearingSiteActions, EnterPostsAJobOrMovesOnAndUpdateWaitsForAClearArea) {
    SiteActionTable table;
    add_clearing_site_actions(table);
    struct Case {
        const char* name;
        bool rock, at_once;
        bool job;       // a clearing job was posted
        bool rock_left;
    };
    const Case cases[] = {
        {"rock in the way", true, false, true, true},
        {"rock cleared at once", true, true, false, false},
        {"nothing in the way", false, false, false, false},
    };
    for (const Case& c : cases) {
        ClearTown t;
        const EntityId s = t.site({.clear_resources = 1, .clear_at_once = static_cast<std::uint8_t>(c.at_once)});
        if (c.rock) t.kit.place(t.rock, 5, 6);
        TownContext ctx = t.kit.context();
        JobRegistry& reg = t.kit.town().jobs;
        EXPECT_TRUE(table.at(SiteAction::ClearingEnter)(ctx, reg, s, 1)) << c.name;
        EXPECT_EQ(reg.works.contains(t.kit.town().sites.at(s).job), c.job) << c.name;
        // Only the row that posts a job still has its rock, since the job has yet to be worked on;
        // clearing at once must leave the area clear before the enter action returns.
        EXPECT_EQ(site_area_clear(ctx, s), !c.rock_left) << c.name;
        // The update returns false in all three rows, with the rock still there or gone, so its
        // return value does not tell whether the area is clear.
        EXPECT_FALSE(table.at(SiteAction::ClearingUpdate)(ctx, reg, s, 2)) << c.name;
    }
}

}  // namespace
}  // namespace hm::game
