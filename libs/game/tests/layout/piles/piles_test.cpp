// Piles: creation, pick-up jobs, picking up, removal by age and into a
// building, and storage orders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "../delivery/stack_steps.hpp"
#include "pile_town.hpp"

namespace hm::game {
namespace {

using test::ground_layers;
using test::pile_template;
using testkit::TownKit;

TEST(CreatePile, RotationIsTurnedNonNegativeAndTruncated) {
    struct Case {
        float given;
        float stored;
    };
    // The angle is cut to whole degrees first, then full turns are added until it is no longer
    // negative: -450 + 720 = 270, while -0.5 becomes 0 and not 359. Angles of 360 or more are not
    // reduced, so 450 stays. NaN is stored as 0.
    const Case cases[] = {{-90.0f, 270.0f}, {-180.0f, 180.0f}, {-450.0f, 270.0f}, {450.0f, 450.0f},
                          {-0.5f, 0.0f},    {89.9f, 89.0f},    {-360.0f, 0.0f},   {std::nanf(""), 0.0f}};
    TownKit kit = TownKit::small();
    const auto wood = kit.add_material("wood");
    const auto tmpl = pile_template(kit, wood);
    TownContext ctx = kit.context();
    for (const Case& c : cases) {
        const EntityId id = create_pile(ctx, tmpl, 3, 3, 1, c.given, 0, 0);
        EXPECT_EQ(kit.town().placed[id].yaw, c.stored) << c.given;
    }
}

TEST(CreatePile, MakesTheEntityThePileAndQueuesIt) {
    TownKit kit = TownKit::small();
    const auto stone = kit.add_material("stone", 0x1000 | 0x800);
    const auto tmpl = pile_template(kit, stone);
    // A negative placement value is stored as 0, so {-4, 7} arrives at the entity as {0, 7}.
    kit.town().templates[tmpl].placement = std::array<std::int32_t, 2>{-4, 7};
    // The tree takes id 0, so the piles get 1 and 2. An id is the entity's index in placed, and
    // with id 0 the ground record checked below could not be told from one whose id was never
    // written.
    kit.place(kit.natural("tree"), 1, 1);
    TownContext ctx = kit.context();
    const EntityId a = create_pile(ctx, tmpl, 5, 6, 12, 0.0f, 1, 9);
    const EntityId b = create_pile(ctx, tmpl, 6, 6, 3, 0.0f, 0, 0);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    const PlacedEntity& p = kit.town().placed[a];
    EXPECT_EQ(p.template_index, tmpl);
    EXPECT_EQ(std::tuple(p.x, p.y, p.w, p.h), std::tuple(5, 6, 1, 1));
    EXPECT_EQ(p.position, kit.centre_of(5, 6));
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.placement_values, (std::array<std::int32_t, 2>{0, 7}));
    EXPECT_EQ(kit.town().town_map.ground_cells[kit.cell(5, 6)], (CellEntity{1, a}));
    // Fields not set here must keep their defaults, the pick-up job among them: that is made only
    // when queue_pickup_jobs works through new_piles. The last two arguments of the create call, 1
    // and 9, come out as priority mode and requested priority.
    Pile want;
    want.priority_mode = 1;
    want.requested_priority = 9;
    want.material = stone;
    want.count = 12;
    want.storage_class = 0x40;  // 0x1000 comes before 0x800
    EXPECT_EQ(kit.town().piles.at(a), want);
    EXPECT_EQ(kit.town().new_piles, (std::vector<EntityId>{a, b}));
}

// A template without a raw material is refused before anything is written: no entity, no pile, no
// queue entry. The caller gets kNoIndex and must test for it before using the result as an index.
TEST(CreatePile, TemplateWithoutRawMaterialChangesNothing) {
    TownKit kit = TownKit::small();
    const auto rock = kit.natural("rock");
    TownContext ctx = kit.context();
    const auto before = kit.town().placed.size();
    EXPECT_EQ(create_pile(ctx, rock, 2, 2, 5, 0.0f, 0, 0), kNoIndex);
    EXPECT_EQ(kit.town().placed.size(), before);
    EXPECT_TRUE(kit.town().piles.empty());
    EXPECT_TRUE(kit.town().new_piles.empty());
}

TEST(PileClass, FirstFlagOfTheOrderDecides) {
    // The flags are tried in a fixed order that does not follow their size: 0x20 wins over 0x40
    // and 0x200 over 0x4000, yet 0x1000 wins over 0x800. Without a flag from that order the class
    // is 1, as for 0 and for 0x1 | 0x100.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x20, 2},      {0x40 | 0x20, 2}, {0x40, 4},      {0x400, 0x10}, {0x1000, 0x40}, {0x800, 0x20},
        {0x2000, 0x100}, {0x10000, 0x200}, {0x200, 8},    {0x4000, 0x80}, {0x4000 | 0x200, 8},
        {0, 1},          {0x1 | 0x100, 1}};
    for (auto [flags, bit] : cases) EXPECT_EQ(pile_class_of_flags(flags), bit) << flags;
}

TEST(QueuePickupJobs, RegistersInCreationOrderAndLinksTheOwner) {
    TownKit kit = TownKit::small();
    // A profession ahead of the laborer keeps the laborer from being index 0, so a job that merely
    // got the first profession would be noticed.
    kit.add_profession("p:builder");
    const auto laborer = kit.add_profession("p:laborer");
    const auto wood = kit.add_material("wood", 0x20);
    const auto odd = kit.add_material("odd", 0x1);
    SiteTemplate st;
    st.entity_template = kit.building("mill", 2, 2);
    st.pickup = 1;
    const EntityId mill = kit.place_site(kit.add_site_template(st), 10, 10);
    const auto wood_pile = pile_template(kit, wood);
    const auto odd_pile = pile_template(kit, odd);
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;

    const EntityId a = create_pile(ctx, wood_pile, 3, 4, 5, 0.0f, 0, 0);
    const EntityId b = create_pile(ctx, odd_pile, 7, 2, 5, 0.0f, 0, 0);
    // The owner is set before queueing because the link to the site is made together with the job.
    // Pile b keeps no owner, so its job must not appear in the mill's list.
    kit.town().piles.at(a).owner = mill;
    EXPECT_EQ(kit.town().piles.at(a).pickup_job, kNoJob);
    queue_pickup_jobs(ctx, reg);

    EXPECT_TRUE(kit.town().new_piles.empty());
    const JobId ja = kit.town().piles.at(a).pickup_job;
    const JobId jb = kit.town().piles.at(b).pickup_job;
    EXPECT_LT(ja, jb);
    const Job& job = reg.works.at(ja);
    EXPECT_TRUE(std::holds_alternative<job::Pickup>(job.kind));
    EXPECT_EQ(job.entity, a);
    EXPECT_EQ(job.profession, laborer);
    EXPECT_EQ(job.cell, kit.cell(3, 4));
    // Class bit 2 files the wood job in category 1; class bit 1 in none.
    EXPECT_TRUE(reg.categories[0].contains(ja));
    for (const auto& category : reg.categories) EXPECT_FALSE(category.contains(jb));
    EXPECT_EQ(kit.town().known_materials, (std::vector<std::uint64_t>{wood, odd}));
    // Here cells holds job ids, not map cells: the owned pile's job is listed, the job of pile b
    // is not.
    EXPECT_EQ(kit.town().sites.at(mill).pickup->cells, (std::vector<std::int32_t>{ja}));
}

// Created, filled, picked up, removed: the map is as it was before, and the
// pile's job is gone with it.
TEST(PileLifeCycle, PickedUpPileLeavesTheMapAsItWas) {
    struct Case {
        char mark;
        std::uint8_t kind;
        std::size_t changed;  // cells queued for the path data over the life
    };
    // A pile that only holds its cell, and one that makes it unwalkable.
    const Case cases[] = {{'x', kKindFlat, 0}, {'#', kKindSteep, 2}};
    for (const Case& c : cases) {
        TownKit kit = TownKit::small();
        kit.add_profession("p:laborer");
        const auto wood = kit.add_material("wood");
        const auto tmpl = pile_template(kit, wood, c.mark, c.kind);
        const CitizenIndex carrier = kit.add_citizen(2, 2, {.capacity = 4});
        // Three wood are in hand already with a capacity of 4. The pile's 6 join this entry, 3 + 6
        // = 9, and its third value stays 1.
        kit.town().agents.citizen_records[carrier].carried = {{wood, 3, 1}};
        TownContext ctx = kit.context();
        JobRegistry& reg = kit.town().jobs;
        const test::GroundLayers before = ground_layers(kit.town().town_map);

        const EntityId pile = create_pile(ctx, tmpl, 8, 8, 0, 90.0f, 0, 0);
        EXPECT_EQ(kit.town().town_map.cell_types[kit.cell(8, 8)], c.kind);
        kit.town().piles.at(pile).count = 6;  // filled by the production that made it
        queue_pickup_jobs(ctx, reg);
        const JobId job = kit.town().piles.at(pile).pickup_job;
        ASSERT_TRUE(reg.works.contains(job));
        // Reset after creation and queueing, so that the check below speaks for the pick-up alone.
        kit.town().town_changed = false;

        pickup_pile(ctx, reg, carrier, pile);
        // Merged into the carried entry, beyond the carrier's capacity.
        EXPECT_EQ(kit.town().agents.citizen_records[carrier].carried,
                  (std::vector<InventoryItem>{{wood, 9, 1}}));
        EXPECT_FALSE(kit.town().piles.contains(pile));
        EXPECT_FALSE(reg.works.contains(job));
        EXPECT_EQ(kit.town().placed[pile].alive, 0);
        EXPECT_TRUE(kit.town().town_changed);
        EXPECT_EQ(ground_layers(kit.town().town_map), before) << c.mark;
        // The steep pile queues its cell twice, once when it turns the cell and once when its
        // removal turns it back. The pile that only holds its ground changes no kind, so nothing
        // is queued.
        EXPECT_EQ(kit.town().town_map.changed_cells.size(), c.changed) << c.mark;

        // Once gone, further removals and pick-ups do nothing.
        const auto carried = kit.town().agents.citizen_records[carrier].carried;
        // The id is still a valid index into placed, where the dead entity remains, but piles no
        // longer has it. Both calls must look the pile up and do nothing when it is missing.
        remove_pile(ctx, reg, pile);
        pickup_pile(ctx, reg, carrier, pile);
        EXPECT_EQ(kit.town().agents.citizen_records[carrier].carried, carried);
    }
}

TEST(PileLifeCycle, PickedUpBeforeItsJobIsQueuedNeverGetsOne) {
    TownKit kit = TownKit::small();
    const auto wood = kit.add_material("wood");
    const auto tmpl = pile_template(kit, wood);
    const CitizenIndex carrier = kit.add_citizen(2, 2);
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    const EntityId pile = create_pile(ctx, tmpl, 4, 4, 2, 0.0f, 0, 0);
    pickup_pile(ctx, reg, carrier, pile);
    EXPECT_EQ(kit.town().agents.citizen_records[carrier].carried, (std::vector<InventoryItem>{{wood, 2, 0}}));
    // Queueing after the pick-up must leave no trace of the pile: no job, which would have nothing
    // to fetch, and no entry among the known materials.
    queue_pickup_jobs(ctx, reg);
    EXPECT_TRUE(reg.works.empty());
    EXPECT_TRUE(kit.town().known_materials.empty());
}

// A claim for a part of the pile takes that part; the rest stays on its
// cell, free again, with its job open for the next trip, which takes it all.
TEST(PileLifeCycle, APartTakenLeavesTheRestWithItsJob) {
    TownKit kit = TownKit::small();
    const auto wood = kit.add_material("wood");
    const auto tmpl = pile_template(kit, wood);
    const CitizenIndex carrier = kit.add_citizen(2, 2, {.capacity = 4});
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    const EntityId pile = create_pile(ctx, tmpl, 8, 8, 10, 0.0f, 0, 0);
    queue_pickup_jobs(ctx, reg);
    const JobId job = kit.town().piles.at(pile).pickup_job;
    Pile& p = kit.town().piles.at(pile);
    // A claim made by hand: the state, the claimer, and 4 of the 10 pieces for this trip.
    p.state = 1;
    p.claimer = carrier;
    p.trip_count = 4;

    // The trip count decides the amount: 4 are taken and 10 - 4 = 6 stay. The claim's three fields
    // are reset together, and the pile keeps the same job id instead of getting a new job.
    pickup_pile(ctx, reg, carrier, pile);
    EXPECT_EQ(kit.town().agents.citizen_records[carrier].carried, (std::vector<InventoryItem>{{wood, 4, 0}}));
    ASSERT_TRUE(kit.town().piles.contains(pile));
    const Pile& rest = kit.town().piles.at(pile);
    EXPECT_EQ(rest.count, 6);
    EXPECT_EQ(rest.state, 0u);
    EXPECT_FALSE(rest.claimer);
    EXPECT_EQ(rest.trip_count, 0);
    EXPECT_EQ(rest.pickup_job, job);
    EXPECT_TRUE(reg.works.contains(job));
    EXPECT_EQ(kit.town().placed[pile].alive, 1);

    kit.town().agents.citizen_records[carrier].carried.clear();
    // There is no claim this time, so the whole pile goes, 6 pieces although the capacity is 4.
    // The references p and rest must not be used after this call, since the pile leaves the map.
    pickup_pile(ctx, reg, carrier, pile);
    EXPECT_EQ(kit.town().agents.citizen_records[carrier].carried, (std::vector<InventoryItem>{{wood, 6, 0}}));
    EXPECT_FALSE(kit.town().piles.contains(pile));
    EXPECT_FALSE(reg.works.contains(job));
}

TEST(RemovePilesOf, AgePassesTheLimitOnlyAfterIt) {
    TownKit kit = TownKit::small();
    const auto wood = kit.add_material("wood");
    const auto tmpl = pile_template(kit, wood);
    const EntityId tree = kit.place(kit.natural("tree"), 1, 1);
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    const EntityId a = create_pile(ctx, tmpl, 4, 4, 2, 0.0f, 0, 0);
    const EntityId b = create_pile(ctx, tmpl, 5, 4, 2, 0.0f, 0, 0);
    queue_pickup_jobs(ctx, reg);

    // Each entry pairs an entity with the time that has passed for it, and ages add up over the
    // calls. Pile a lands exactly on the limit, b stands at 1,000, and the tree, which is no pile,
    // is passed over.
    const std::vector<std::pair<EntityId, Micros>> first = {{a, kPileLifetime}, {tree, 5}, {b, 1'000}};
    remove_piles_of(ctx, reg, first);
    EXPECT_TRUE(kit.town().piles.contains(a));  // exactly at the limit stays
    EXPECT_EQ(kit.town().piles.at(b).age, 1'000);
    // One more unit takes a past the limit. Collecting adds the time and names the expired piles
    // but leaves them in place; b is far below the limit and is not named.
    const std::vector<std::pair<EntityId, Micros>> second = {{b, 1}, {a, 1}};
    EXPECT_EQ(collect_expired_piles(ctx, second), (std::vector<EntityId>{a}));
    // Pile a goes although no time is added now, which shows that the collecting call stored its
    // new age. Pile b had an age already, so a full lifetime on top takes it over the limit.
    remove_piles_of(ctx, reg, std::vector<std::pair<EntityId, Micros>>{{a, 0}, {b, kPileLifetime}});
    EXPECT_TRUE(kit.town().piles.empty());
    EXPECT_TRUE(reg.works.empty());
}

TEST(StorePilesOnFootprint, TakesWhatFitsInRowOrder) {
    TownKit kit = TownKit::small();
    const auto wood = kit.add_material("wood", 0x20, 1);
    const auto stone = kit.add_material("stone", 0x40, 1);
    const auto wood_pile = pile_template(kit, wood);
    const auto stone_pile = pile_template(kit, stone);
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    // Row 4: 6 wood, then 5 wood; row 5: 3 wood, 2 stone (not accepted).
    const EntityId big = create_pile(ctx, wood_pile, 4, 4, 6, 0.0f, 0, 0);
    const EntityId mid = create_pile(ctx, wood_pile, 5, 4, 5, 0.0f, 0, 0);
    const EntityId small = create_pile(ctx, wood_pile, 4, 5, 3, 0.0f, 0, 0);
    const EntityId rock = create_pile(ctx, stone_pile, 5, 5, 2, 0.0f, 0, 0);
    // One cell to the right of the footprint, which covers columns 4 and 5 and rows 4 and 5.
    const EntityId outside = create_pile(ctx, wood_pile, 6, 4, 1, 0.0f, 0, 0);
    queue_pickup_jobs(ctx, reg);
    // A storage with room for 10 that takes wood only, over the four piles,
    // made without stamping its ground so the piles keep theirs.
    const auto st = kit.storehouse("store", 2, 2, 10, 0x20);
    kit.town().templates[kit.town().site_templates[st].entity_template].map->suppressing = true;
    const EntityId store = kit.place_site(st, 4, 4);
    store_piles_on_footprint(ctx, reg, store);

    const Inventory& inv = kit.town().inventories[kit.town().sites.at(store).inventory];
    // The first 6 go in; 5 more would make 11, so that pile is skipped whole and not split to fill
    // the room. The pass goes on, and the 3 of the next row still fit: 6 + 3 = 9.
    EXPECT_EQ(inv.items, (std::vector<InventoryItem>{{wood, 9, 0}}));
    EXPECT_FALSE(kit.town().piles.contains(big));
    EXPECT_TRUE(kit.town().piles.contains(mid));  // 6 + 5 > 10
    EXPECT_FALSE(kit.town().piles.contains(small));
    EXPECT_TRUE(kit.town().piles.contains(rock));
    EXPECT_TRUE(kit.town().piles.contains(outside));
    // Five jobs less those of the two stored piles: taking a pile in also ends its pick-up job.
    EXPECT_EQ(reg.works.size(), 3u);
    // Not a site: nothing happens.
    store_piles_on_footprint(ctx, reg, mid);
    EXPECT_EQ(kit.town().piles.size(), 3u);

    // The absorbing building's update does it each time and answers handled,
    // so no layer below runs in its place.
    SiteActionTable table;
    add_piles_site_actions(table);
    // Cut to a single piece, the pile left behind now fits exactly, 9 + 1 = 10. The store may be
    // filled to its limit; only going above it is refused.
    kit.town().piles.at(mid).count = 1;
    EXPECT_TRUE(table.at(SiteAction::AbsorbPiles)(ctx, reg, store, 45));
    EXPECT_FALSE(kit.town().piles.contains(mid));
    EXPECT_EQ(inv.items, (std::vector<InventoryItem>{{wood, 10, 0}}));
}

// --- Storage orders. ---

constexpr std::uint8_t kPileMove = 0, kPileWork = 2, kPileTool = 7, kPileDrop = 16;

// Members are initialised in the order they are declared, and the materials and the carrier are
// made from kit, so kit must stay first. Wood has flag 0x20 and stone 0x40, which lets a test
// choose what a store accepts.
struct StorageTown {
    TownKit kit = TownKit::small();
    std::uint64_t wood = kit.add_material("wood", 0x20, 1);
    std::uint64_t stone = kit.add_material("stone", 0x40, 1);
    CitizenIndex carrier = kit.add_citizen(2, 2);
    StorageTown() { test::install_activity_map(kit); }
    void carry(std::vector<InventoryItem> items) { kit.town().agents.citizen_records[carrier].carried = std::move(items); }
    const ActionStack& stack() { return kit.town().agents.character_records[carrier].actions; }
};

TEST(OrderToStorage, OnePlaceTakingBothMaterialsIsVisitedOnce) {
    StorageTown t;
    const EntityId store = t.kit.place_storage(8, 8, 2, 2, 100, 0x20 | 0x40);
    t.carry({{t.wood, 4, 0}, {t.stone, 3, 0}});
    TownContext ctx = t.kit.context();
    // A copy of the generator from before the order. Drawing from it in the same way gives the
    // expected speed, and if both generators are equal afterwards, the order drew exactly as often
    // as the test did.
    core::Mt19937 ref = t.kit.rng();
    const float speed = 1.0f + 0.1f * core::rand_float_tol(ref);

    order_to_storage(ctx, t.carrier);
    EXPECT_EQ(t.kit.rng(), ref);  // one draw: one place
    const ActionStack& s = t.stack();
    EXPECT_EQ(run_order(s), (std::vector<std::uint8_t>{kPileMove, kPileWork, kPileDrop, kPileTool, kPileWork, kPileDrop}));
    const auto& move = *std::get<0>(step(s, 0));
    EXPECT_EQ(move.walk_clip, 4);
    EXPECT_EQ(move.flags, 0xE1F | (1 << kKindFlat));
    EXPECT_EQ(move.speed_factor, speed);
    // The carrier turns toward the store from the spot where the walk ends, so the facing is
    // worked out from move.target and not from where the citizen stands when the order is given.
    const float facing = order_facing(move.target, entity_position(ctx, store));
    EXPECT_EQ(std::get<action::PerformWork>(step(s, 1)), (action::PerformWork{facing, 6, 750'000, 0, false}));
    const std::uint64_t inv = t.kit.town().sites.at(store).inventory;
    EXPECT_EQ(std::get<action::DropOffRawMaterial>(step(s, 2)),
              (action::DropOffRawMaterial{static_cast<std::int64_t>(inv), -1, -1, false}));
    EXPECT_EQ(std::get<action::ShowTool>(step(s, 3)).tool, -2);
    EXPECT_EQ(std::get<action::PerformWork>(step(s, 4)), (action::PerformWork{facing, 7, 750'000, 0, false}));
    // The first drop names the store's inventory. The closing one carries -1 in all three numbers
    // and true at the end, so it is tied to no particular store.
    EXPECT_EQ(std::get<action::DropOffRawMaterial>(step(s, 5)), (action::DropOffRawMaterial{-1, -1, -1, true}));
    ASSERT_EQ(s.on_empty.size(), 1u);
    const CitizenRecord& r = t.kit.town().agents.citizen_records[t.carrier];
    EXPECT_TRUE(has_flag(r.health_events, HealthEvent::Active));
    // Storing goods is not a job: the citizen is marked active, yet no job is entered.
    EXPECT_EQ(r.job, kNoJob);
}

// The stack runs the level pushed last first. Wood is carried ahead of stone and its place is
// found first, so the visit to the stone store ends up on top and runs before it.
TEST(OrderToStorage, SecondMaterialsPlaceIsVisitedFirst) {
    StorageTown t;
    const EntityId wood_store = t.kit.place_storage(8, 2, 1, 1, 100, 0x20);
    const EntityId stone_store = t.kit.place_storage(2, 8, 1, 1, 100, 0x40);
    t.carry({{t.wood, 4, 0}, {t.stone, 3, 0}});
    // The citizen stands in shallow water: its kind joins every walk's mask.
    t.kit.paint(2, 2, 2, 2, kKindShallow);
    TownContext ctx = t.kit.context();
    core::Mt19937 ref = t.kit.rng();
    const float first = 1.0f + 0.1f * core::rand_float_tol(ref);
    const float second = 1.0f + 0.1f * core::rand_float_tol(ref);

    order_to_storage(ctx, t.carrier);
    EXPECT_EQ(t.kit.rng(), ref);
    const ActionStack& s = t.stack();
    // Eleven steps: five for the first visit and six for the second. The closing drop comes once,
    // at the very end, and not after each store.
    EXPECT_EQ(run_order(s), (std::vector<std::uint8_t>{kPileMove, kPileWork, kPileDrop, kPileTool, kPileWork,
                                                       kPileMove, kPileWork, kPileDrop, kPileTool, kPileWork, kPileDrop}));
    const auto inv_of = [&](EntityId e) { return static_cast<std::int64_t>(t.kit.town().sites.at(e).inventory); };
    EXPECT_EQ(std::get<action::DropOffRawMaterial>(step(s, 2)).storage, inv_of(stone_store));
    EXPECT_EQ(std::get<action::DropOffRawMaterial>(step(s, 7)).storage, inv_of(wood_store));
    const auto& to_stone = *std::get<0>(step(s, 0));
    const auto& to_wood = *std::get<0>(step(s, 5));
    // Speeds are drawn in found order: the wood place's first.
    EXPECT_EQ(to_wood.speed_factor, first);
    EXPECT_EQ(to_stone.speed_factor, second);
    // The mask is taken from the ground under the citizen when the order is given. The second walk
    // gets the same one, although by then the citizen has gone to the stone store.
    EXPECT_EQ(to_stone.flags, 0xE1F | (1 << kKindShallow));
    EXPECT_EQ(to_wood.flags, 0xE1F | (1 << kKindShallow));
}

TEST(OrderToStorage, NothingToStoreOrNowhereToStoreKeepsTheOrder) {
    struct Case {
        std::uint32_t accept;
        std::int32_t count;
    };
    // Only empty entries; goods that no storage takes.
    const Case cases[] = {{0x20, 0}, {0x40, 5}};
    for (const Case& c : cases) {
        StorageTown t;
        t.kit.place_storage(8, 8, 1, 1, 100, c.accept);
        t.carry({{t.wood, c.count, 0}});
        TownContext ctx = t.kit.context();
        // An order that is already on the stack. If the call cancelled it before finding out that
        // there is nothing to do, this step would be gone.
        push_citizen_action(ctx, t.carrier, action::ShowTool{3});
        const core::Mt19937 ref = t.kit.rng();
        order_to_storage(ctx, t.carrier);
        // A call without effect must leave the random sequence alone too, or every later draw in
        // the town would shift.
        EXPECT_EQ(t.kit.rng(), ref);
        EXPECT_EQ(run_order(t.stack()), (std::vector<std::uint8_t>{kPileTool}));
        EXPECT_EQ(t.kit.town().agents.citizen_records[t.carrier].health_events, 0u);
    }
}

// The job is made when a home has no residents, holds a count above zero and has no live job. It
// ends when the goods are gone, not when someone moves in: the last row keeps its job with a
// resident present.
TEST(RefreshHomeClearJob, AddsAndRemovesTheJobByOccupancyAndGoods) {
    struct Case {
        const char* name;
        bool resident;
        std::vector<InventoryItem> goods;
        bool live_job;    // the site's job exists
        bool stale_job;   // the site names a job that is gone
        bool job_after;   // the site has a live ClearStorage job afterwards
    };
    const Case cases[] = {
        {"abandoned with goods", false, {{0, 2, 0}}, false, false, true},
        {"abandoned, entries empty", false, {{0, 0, 0}}, false, false, false},
        {"abandoned, no entries", false, {}, false, false, false},
        {"lived in, goods", true, {{0, 2, 0}}, false, false, false},
        {"stale job id, goods", false, {{0, 2, 0}}, false, true, true},
        {"job and now empty", false, {}, true, false, false},
        {"job, resident again, goods", true, {{0, 2, 0}}, true, false, true},
    };
    for (const Case& c : cases) {
        TownKit kit = TownKit::small();
        const auto laborer = kit.add_profession("p:laborer");
        kit.add_material("wood");
        const EntityId home = kit.place_site(kit.residence("house", 2, 2), 6, 6);
        // It holds goods and would qualify by them, but without a residence record it is not
        // treated as a home and gets no job in any row.
        const EntityId shed = kit.place_site(kit.residence("shed", 1, 1), 1, 1);  // no residence record
        ResidenceRecord rec;
        // There is one family either way; only its member list differs. A family without members
        // counts as nobody living there.
        rec.families = {c.resident ? std::vector<CitizenIndex>{0} : std::vector<CitizenIndex>{}};
        kit.town().building_records[home] = rec;
        Site& site = kit.town().sites.at(home);
        kit.town().inventories[site.inventory].items = c.goods;
        kit.town().inventories[kit.town().sites.at(shed).inventory].items = {{0, 5, 0}};
        TownContext ctx = kit.context();
        JobRegistry& reg = kit.town().jobs;
        if (c.live_job) {
            Job j;
            j.kind = job::ClearStorage{};
            j.entity = home;
            site_add_job(ctx, reg, home, j, 1, false);
        }
        // The registry holds no work with id 40. The site's id must be checked against the
        // registry, since a test for a non-negative id alone would keep the home from getting a
        // new job.
        if (c.stale_job) site.job = 40;

        const std::vector<std::pair<EntityId, Micros>> pass = {{shed, 10}, {home, 10}};
        refresh_home_clear_job(ctx, reg, pass);
        const JobId id = kit.town().sites.at(home).job;
        const bool live = id >= 0 && reg.works.contains(id);
        EXPECT_EQ(live, c.job_after) << c.name;
        // Only a job made by this pass is looked at; the one set up by the test was never given a
        // profession to compare.
        if (live && !c.live_job) {
            const Job& j = reg.works.at(id);
            EXPECT_TRUE(std::holds_alternative<job::ClearStorage>(j.kind)) << c.name;
            EXPECT_EQ(j.entity, home);
            EXPECT_EQ(j.profession, laborer);
            // The middle of the 2 by 2 home placed at 6, 6: 6 + 2 / 2 = 7 in both directions.
            EXPECT_EQ(j.cell, kit.cell(7, 7));
            // Mask 1 files the job in no category list.
            for (const auto& category : reg.categories) EXPECT_FALSE(category.contains(id));
        }
        EXPECT_EQ(kit.town().sites.at(shed).job, kNoJob) << c.name;
    }
}

}  // namespace
}  // namespace hm::game
