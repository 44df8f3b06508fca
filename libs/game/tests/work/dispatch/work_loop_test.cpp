// A building site taken from placement to its finished state by real
// workers on a test town: the work host finds them work, the dispatcher
// steps their jobs, their action stacks walk, carry and build, and the
// site's machine moves on through the construction rules. The clearing
// actions of a placed site are stand-ins here that do what those rules
// must; the step loop stands in for the citizen pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hiring/town_fakes.hpp"
#include "../../layout/sites/site_fakes.hpp"
#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/construction/construction.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

constexpr float kDt = 0.016666f;

// --- Stand-ins for the clearing actions of a placed site (codes 1, 2). ---

bool clearing_stand_in(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t code) {
    StateMachine& machine = ctx.town.sites.at(b).machine;
    const bool clear = site_area_clear(ctx, b);
    if (clear) machine_post_event(machine, SiteState::Preparing);
    if (code == 2) return false;
    if (!clear) site_add_clearing_job(ctx, registry, b);
    return true;
}

// A storage's spot is the cell just south of its rectangle.
std::int32_t spot_cell(TownContext& ctx, EntityId entity) {
    if (entity >= ctx.town.placed.size()) return -1;
    const PlacedEntity& p = ctx.town.placed[entity];
    return p.x + (p.y + p.h) * static_cast<std::int32_t>(ctx.width);
}
ActivitySpot spot_of(TownContext& ctx, EntityId entity, std::int32_t cell) {
    const std::int32_t at = spot_cell(ctx, entity);
    if (at < 0 || !cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, at, cell)) return {};
    return {true, test::fake_travel_cost(ctx, at, cell), cell_world_position(ctx, at), at};
}
bool never_on_fire(const TownContext&, EntityId) { return false; }

// --- The step loop: the citizen pass's order for the work of one step. ---

// One citizen's action step with the town's goods rules behind the goods
// actions.
struct CitizenStep : ActionContext {
    TownContext* town_ctx = nullptr;
    CitizenIndex citizen = 0;
};

bool take_from_storage(ActionContext& base, std::int64_t storage, const std::vector<MaterialCount>& items,
                       bool partial) {
    auto& step = static_cast<CitizenStep&>(base);
    GoodsList requests;
    for (const auto& [m, n] : items) requests.emplace_back(static_cast<std::uint64_t>(m), n);
    return transfer_goods(step.town_ctx->town.raw_materials, step.inventories.at(static_cast<std::size_t>(storage)),
                          step.carried, requests, partial);
}

std::int32_t hand_to_storage(ActionContext& base, std::int64_t storage, std::int64_t material, std::int32_t count,
                             bool, Vec3) {
    auto& step = static_cast<CitizenStep&>(base);
    CitizenRecord& record = step.town_ctx->town.agents.citizen_records[step.citizen];
    record.carried = std::move(step.carried.items);
    const DeliveryResult r = deliver_carried_goods(*step.town_ctx, step.citizen, static_cast<std::uint64_t>(storage),
                                                   static_cast<std::uint64_t>(material), count, false);
    step.carried.items = std::move(record.carried);
    record.carried.clear();
    return r.outcome == Delivery::Stored ? 0 : 1;
}

AnimationClipData clip(float root_step) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 30.0f;
    c.seconds_per_frame = 1.0f / 30.0f;
    c.last_frame = 30;
    for (int i = 0; i < 30; ++i) c.frames.push_back({core::PoseTransform{{}, {0.0f, root_step, 0.0f}}});
    return c;
}

// The walking clips of the orders (1, 2, 4, 5) cover 1.5 cells a second;
// every other clip stands.
AnimationSet worker_set() {
    AnimationSet set;
    set.name = "worker";
    for (int k = 0; k < 17; ++k) set.clips.push_back(clip(k == 1 || k == 2 || k == 4 || k == 5 ? 0.05f : 0.0f));
    set.default_blend = 0.1f;
    return set;
}

// The built actions and the construction rules, the clearing stand-ins and
// the stand-ins of every other slot in use.
SiteActionTable work_site_actions() {
    SiteActionTable t = site_action_table();
    add_construction_site_actions(t);
    t.set(SiteAction::ClearingEnter, &clearing_stand_in);
    t.set(SiteAction::ClearingUpdate, &clearing_stand_in);
    return test::fake_site_actions(t);
}

struct WorkTown {
    TownKit kit{20};
    std::uint64_t laborer = kit.add_profession("w:laborer");
    std::uint64_t builder = kit.add_profession("w:builder");
    std::uint64_t wood = kit.add_material("wood", 0x20, 1);
    EntityId store = kit.place_storage(2, 2, 2, 2);
    EntityId site = 0;
    JobStepTable table = work_job_steps();
    SiteActionTable actions = work_site_actions();
    SiteActionTable traced = test::ActionTrace::wrap(actions);
    std::vector<test::TraceRow> rows;
    AnimationSet set = worker_set();
    std::vector<std::string> unexpected;  // messages the loop has no rule for

    // Without a site, the town only has its storage and its workers.
    explicit WorkTown(bool with_site = true) {
        kit.hooks().site_actions = &traced;
        kit.hooks().activity_pick_cell = &spot_cell;
        kit.hooks().activity_nearest_spot = &spot_of;
        kit.hooks().activity_random_spot = &spot_of;
        kit.hooks().cell_travel_cost = &test::fake_travel_cost;
        test::ActionTrace::inner = &actions;
        test::ActionTrace::rows = &rows;
        table.building_on_fire = &never_on_fire;
        // Both trades take work from any site, not only their own workplace.
        for (const std::uint64_t p : {laborer, builder})
            kit.town().profession_settings.professions[p].job_order_hiring = true;

        kit.stock(kit.town().sites.at(store).inventory, wood, 6);
        kit.add_citizen(4, 8, {.profession = laborer});
        kit.add_citizen(5, 8, {.profession = laborer});
        kit.add_citizen(16, 6, {.profession = builder});
        if (!with_site) return;
        const std::uint64_t hut = kit.building("hut", 2, 2);
        // Two build points, west and east of the hut.
        kit.town().templates[hut].build_points = {Vec3{-1.6f, 0.0f, 0.0f}, Vec3{1.6f, 0.0f, 0.0f}};
        SiteTemplate st;
        st.entity_template = hut;
        st.machine_kinds = {MachineKind::ClearArea, MachineKind::Build};
        st.workers = 2;
        st.material_needs = {{{4, wood}}};
        st.work_per_stage = 2;
        st.clearing = SiteClearing{.clear_resources = 1};
        site = kit.place_site(kit.add_site_template(st), 12, 12);
        test::add_workplace(kit, site);
    }
    ~WorkTown() { test::ActionTrace::rows = nullptr; }

    std::int32_t held(std::uint64_t inventory) {
        std::int32_t n = 0;
        for (const InventoryItem& item : kit.town().inventories.at(inventory).items) n += item.count;
        return n;
    }
    std::int32_t carried() {
        std::int32_t n = 0;
        for (const CitizenRecord& r : kit.town().agents.citizen_records)
            for (const InventoryItem& item : r.carried) n += item.count;
        return n;
    }
    std::int32_t used() {
        return kit.town().statistics.by_category[*stock_category_of_flags(kit.town().raw_materials[wood].flags)];
    }

    void deliver(TownContext& ctx, CitizenIndex c, const ComponentMessage& m) {
        JobRegistry& reg = kit.town().jobs;
        switch (m.component_type) {
        case kComponentCitizenAI:
            // The plan is done: the citizen thinks again: it puts away what
            // it carries, else its goal is work.
            if (!kit.town().agents.character_records[c].actions.levels.empty()) return;
            if (!kit.town().agents.citizen_records[c].carried.empty())
                order_to_storage(ctx, c);
            else
                find_work(table, reg, c, ctx);
            return;
        case kComponentBuild:
            if (auto it = kit.town().sites.find(m.entity); m.entity_present != 0 && it != kit.town().sites.end())
                ++it->second.build_progress;
            return;
        case 9:
            if (m.entity_present != 0) pickup_pile(ctx, reg, c, m.entity);
            return;
        case 7:
            if (m.message == 0) {
                release_worker_now(reg, m.value_38, c, m.value_3c, ctx);
            } else {
                unexpected.push_back("claim released " + std::to_string(m.value_38));
            }
            return;
        default:
            unexpected.push_back("message of component " + std::to_string(m.component_type));
        }
    }

    // One step in the citizen pass's order: per citizen, an idle one looks
    // for work, its actions run and their messages are delivered; then the
    // site machines run, the queued job changes are settled, and the site
    // pass steps the machines with their updates.
    void step(TownContext& ctx) {
        Town& town = kit.town();
        JobRegistry& reg = town.jobs;
        advance_job_pass(reg, kDt);
        const Micros dt_us = seconds_to_micros(static_cast<double>(kDt));
        shared_animations_update(town.shared_animations, dt_us);
        const MoveMap map{town.town_map.cell_types, town.town_map.side(), &town.agents.path_finder,
                          town.agents.regions};
        for (CitizenIndex c = 0; c < town.agents.character_records.size(); ++c) {
            // An idle citizen first puts away what it carries, then works.
            if (town.agents.character_records[c].actions.levels.empty()) {
                if (!town.agents.citizen_records[c].carried.empty()) order_to_storage(ctx, c);
                else find_work(table, reg, c, ctx);
            }
            CitizenRecord& record = town.agents.citizen_records[c];
            CitizenStep a{ActionContext{ctx.rng, town.inventories, town.shared_animations}};
            a.map = map;
            a.town_map = &town.town_map;
            a.carried.items = std::move(record.carried);
            a.carried.capacity = record.capacity;
            a.carried.accepts = ~0u;
            a.tool_uses = record.tool_uses;
            a.transfer_goods = &take_from_storage;
            a.deliver_carried_goods = &hand_to_storage;
            a.town_ctx = &ctx;
            a.citizen = c;
            CharacterRecord& ch = town.agents.character_records[c];
            update_character(ch, a, &set, kDt);
            record.carried = std::move(a.carried.items);
            record.tool_uses = a.tool_uses;
            advance_character_animation(ch.animations, ch.pose, town.shared_animations, &set, dt_us);
            advance_character(ch, map, town.town_map.floors, kit.heights());
            for (const ComponentMessage& m : a.messages) deliver(ctx, c, m);
        }
        const std::vector<EntityId> ids = [&] {
            std::vector<EntityId> v;
            for (const auto& [id, s] : town.sites) v.push_back(id);
            return v;
        }();
        for (const EntityId id : ids) construction_machine_step(ctx, reg, id, false, true);
        apply_job_queue_changes(reg, ctx);
        for (const EntityId id : ids) construction_machine_step(ctx, reg, id, true, true);
        apply_job_queue_changes(reg, ctx);
    }
};

void run_work_steps(WorkTown& t, TownContext& ctx, int n) {
    for (int s = 0; s < n; ++s) t.step(ctx);
}

// The machine's state and where the goods are.
struct Balance {
    std::int8_t state;
    std::int32_t stored;
    std::int32_t carried;
    std::int32_t on_site;
    std::int32_t used;
    friend bool operator==(const Balance&, const Balance&) = default;
};

// The machine's trace with repeats of the same state and code shown once.
std::string collapsed_trace(const std::vector<test::TraceRow>& rows, EntityId site) {
    std::vector<test::TraceRow> kept;
    for (const test::TraceRow& r : rows) {
        if (r.building != site) continue;
        if (!kept.empty() && kept.back() == r) continue;
        kept.push_back(r);
    }
    return test::format_trace_for(kept);
}

TEST(WorkLoop, RealWorkersTakeASiteFromPlacementToFinished) {
    WorkTown t;
    TownContext ctx = t.kit.context();
    const std::uint64_t store_inv = t.kit.town().sites.at(t.store).inventory;
    const std::uint64_t site_inv = t.kit.town().sites.at(t.site).inventory;

    std::vector<Balance> balances;  // at every change of the machine's state
    std::int32_t most_carried = 0;
    std::int8_t last_state = -2;
    int steps = 0;
    for (; steps < 20'000; ++steps) {
        run_work_steps(t, ctx, 1);
        const Balance b{t.kit.town().sites.at(t.site).machine.state, t.held(store_inv), t.carried(), t.held(site_inv),
                        t.used()};
        // Goods are neither made nor lost on the way: in the storage, in
        // hands, on the site, or used by the finished building.
        ASSERT_EQ(b.stored + b.carried + b.on_site + b.used, 6) << "step " << steps;
        most_carried = std::max(most_carried, b.carried);
        if (b.state != last_state) {
            balances.push_back(b);
            last_state = b.state;
        }
        if (b.state == 2) break;
    }
    ASSERT_LT(steps, 20'000) << "the site was not finished: " << collapsed_trace(t.rows, t.site);
    EXPECT_TRUE(t.unexpected.empty()) << t.unexpected.front();

    // Placed and clear (1), the clearing job ends (3), construction starts
    // with the materials job (10) and waits for the materials (11); the
    // building starts (12) and shows its progress (13) until the work is
    // done; leaving it ends the building (14), the transition completes it
    // (15), and state 2 marks it built (6).
    EXPECT_EQ(collapsed_trace(t.rows, t.site), "0:1h 0:3h 1:10h 1:11h 8:12h 8:13h 8:14h 8:15p 2:6h");
    const std::vector<Balance> want{
        {1, 6, 0, 0, 0},  // waiting for materials, all in the storage
        {8, 2, 0, 4, 0},  // the four needed are on the site
        {2, 2, 0, 0, 4},  // built: the site's goods are used
    };
    EXPECT_EQ(balances, want);
    EXPECT_GT(most_carried, 0);

    // The site's jobs are gone, the workers are free, the work is counted.
    const Site& s = t.kit.town().sites.at(t.site);
    EXPECT_EQ(s.build_progress, 2);
    for (const auto& [id, job] : t.kit.town().jobs.works) EXPECT_NE(job.entity, t.site) << id;
    for (const CitizenRecord& r : t.kit.town().agents.citizen_records) EXPECT_TRUE(r.carried.empty());
}

TEST(WorkLoop, APileIsPickedUpAndStored) {
    WorkTown t(false);
    JobRegistry& reg = t.kit.town().jobs;
    // Two piles lying on their cells, new to the town: they get their jobs.
    const EntityId pile = t.kit.place_pile(t.wood, 3, 10, 14);
    const EntityId near = t.kit.place_pile(t.wood, 2, 12, 15);
    TownContext ctx = t.kit.context();
    t.kit.town().new_piles = {pile, near};
    queue_pickup_jobs(ctx, reg);
    ASSERT_EQ(reg.works.size(), 2u);
    const std::uint64_t store_inv = t.kit.town().sites.at(t.store).inventory;

    const auto on_ground = [&] {
        std::int32_t n = 0;
        for (const auto& [id, p] : t.kit.town().piles) n += p.count;
        return n;
    };
    // One laborer takes both piles on one trip: the second lies near the
    // first and fits the storage and the laborer's hands.
    run_work_steps(t, ctx, 1);
    const auto& piles = t.kit.town().piles;
    ASSERT_TRUE(piles.at(pile).claimer.has_value() && piles.at(near).claimer.has_value());
    EXPECT_EQ(*piles.at(pile).claimer, *piles.at(near).claimer);

    int steps = 1;
    std::int32_t most_carried = 0;
    for (; steps < 20'000 && (on_ground() > 0 || t.carried() > 0); ++steps) {
        run_work_steps(t, ctx, 1);
        ASSERT_EQ(on_ground() + t.carried() + t.held(store_inv), 11) << "step " << steps;
        most_carried = std::max(most_carried, t.carried());
    }
    ASSERT_LT(steps, 20'000) << "the piles were not stored";
    EXPECT_TRUE(t.unexpected.empty()) << t.unexpected.front();
    EXPECT_GT(most_carried, 0);
    // Both piles and their jobs are gone, their wood is in the storage.
    EXPECT_FALSE(t.kit.town().piles.contains(pile));
    EXPECT_FALSE(t.kit.town().piles.contains(near));
    EXPECT_TRUE(reg.works.empty());
    EXPECT_EQ(t.held(store_inv), 11);
}

}  // namespace
}  // namespace hm::game
