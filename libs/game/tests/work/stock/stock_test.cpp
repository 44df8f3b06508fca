// Inventories and stock searches on a test town: amounts, transfers,
// deliveries, category counts, need materials, searches and their draws
// (against std::mt19937), first filling and the small utilities.
#include <gtest/gtest.h>

#include <random>

#include "../hiring/town_fakes.hpp"
#include "hm/core/crt.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/work/stock/utilities.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Checks the stock functions by predicting each random choice with a standard generator started
// from the same seed as the test town's. The tests fill inventories by hand or through storages
// placed in the kit, call one function several times and compare items, outcomes and costs. State
// carries over from call to call within a test, so the order of the calls belongs to the expected
// values. Draw counts run from the seed, so a wrong extra draw shows even when the chosen material
// happens to be right.
constexpr std::uint32_t kStockSeed = 5489;

// The kit must stay the first member: the materials register themselves in it through their
// initializers, which run in declaration order. The last argument is the weight of one unit (bread
// 1, fish 2, logs 3) and the returned ids serve as indexes into the material list.
struct StockTown {
    TownKit kit{32, kStockSeed};
    std::uint64_t bread = kit.add_material("bread", 0x20, 1);
    std::uint64_t fish = kit.add_material("fish", 0x20, 2);
    std::uint64_t logs = kit.add_material("logs", 0x400, 3);
    StockTown() { test::install_fakes(kit); }
    std::vector<RawMaterial>& materials() { return kit.town().raw_materials; }
    // Goes from the storage to its site and from there to the inventory index, anew on each call.
    Inventory& inv(EntityId storage) { return kit.town().inventories[kit.town().sites.at(storage).inventory]; }
};

// The generator has made exactly `n` raw draws since the seed.
void expect_draws(core::Mt19937& rng, int n) {
    // The count is cumulative, not since the last check. Expecting 1 twice in a row therefore says
    // that the call in between drew nothing.
    std::mt19937 o{kStockSeed};
    o.discard(static_cast<unsigned long long>(n));
    // Draws from a copy, so the check itself does not move the town's generator and can stand in
    // the middle of a test.
    core::Mt19937 copy = rng;
    EXPECT_EQ(core::rand_next_u32(copy), o());
}

TEST(Stock, NeedMaterialDrawsOnlyAmongFreeNonPreferredStock) {
    StockTown t;
    // All 3 breads are reserved, so none is free. The 5 logs are free but serve neither need 0 nor
    // need 5, so both calls return nothing before any draw.
    Inventory inv{{{t.bread, 3, 3}, {t.logs, 5, 0}}, 100, ~0u};
    EXPECT_EQ(pick_stock_material_for_need(t.materials(), inv, 0, t.kit.rng()), std::nullopt);
    EXPECT_EQ(pick_stock_material_for_need(t.materials(), inv, 5, t.kit.rng()), std::nullopt);
    expect_draws(t.kit.rng(), 0);
    const std::uint64_t cake = t.kit.add_material("cake", 0x20, 1);
    inv.items = {{t.bread, 2, 0}, {t.fish, 4, 1}, {cake, 1, 0}};
    // Three candidates: one rand_below(3), as std::mt19937 gives it.
    std::mt19937 o{kStockSeed};
    // Same order as the inventory's items, because the drawn number is a position among the
    // candidates in that order.
    const std::uint64_t expect[] = {t.bread, t.fish, cake};
    EXPECT_EQ(pick_stock_material_for_need(t.materials(), inv, 0, t.kit.rng()), expect[o() % 3]);
    expect_draws(t.kit.rng(), 1);
    // A preferred material with free stock (4 fish, 1 reserved) is taken at once, so the draw
    // count stays at 1.
    t.materials()[t.fish].preferred = 1;
    EXPECT_EQ(pick_stock_material_for_need(t.materials(), inv, 0, t.kit.rng()), t.fish);
    expect_draws(t.kit.rng(), 1);
}

TEST(Stock, TransferMovesWhatFitsAndKeepsReservationsWithinCounts) {
    StockTown t;
    // Only 2 of the 10 fish are free, yet 4 will move: a transfer may take reserved units, and it
    // lowers the reservation by the amount moved, 8 to 4.
    Inventory from{{{t.fish, 10, 8}, {t.logs, 2, 0}}, 100, ~0u};
    Inventory to{{}, 9, ~0u};
    // Amount 0: as many as fit (9 / 2 = 4).
    EXPECT_TRUE(transfer_goods(t.materials(), from, to, {{t.fish, 0}}, false));
    EXPECT_EQ(to.items, (std::vector<InventoryItem>{{t.fish, 4, 0}}));
    EXPECT_EQ(from.items[0], (InventoryItem{t.fish, 6, 4}));
    // Without partial the whole amount is needed; earlier requests stay done.
    EXPECT_FALSE(transfer_goods(t.materials(), from, to, {{t.fish, 1}, {t.logs, 3}}, false));
    // The fish moved although the logs then failed, 3 being asked and 2 there. A named amount is
    // not measured against the room either: 5 fish weigh 10 in an inventory of 9. Only amount 0
    // works out what fits.
    EXPECT_EQ(from.items[0].count, 5);
    EXPECT_TRUE(transfer_goods(t.materials(), from, to, {{t.logs, 3}}, true));
    // Partial mode moved the 2 logs there were and counted that as success. An item that reaches
    // zero leaves the list, so the next request finds no logs and fails even in partial mode.
    EXPECT_EQ(from.items.size(), 1u);
    EXPECT_FALSE(transfer_goods(t.materials(), from, to, {{t.logs, 3}}, true));
    // A stored reservation above its count is pulled back to it.
    Inventory bad{{{t.bread, 4, 9}}, 10, ~0u};
    // Moving 1 of 4 breads leaves 3, so the stored reservation of 9 must come down to 3 or less.
    EXPECT_TRUE(transfer_goods(t.materials(), bad, to, {{t.bread, 1}}, false));
    EXPECT_LE(bad.items[0].reserved, bad.items[0].count);
    // Category 5: fish 5 + 5 and the bread moved; the logs count in 0.
    EXPECT_EQ(count_town_stock(t.materials(), {from, to})[5], 5 + 5 + 1);
    // The 2 logs now lie in the second inventory; the sum runs over both.
    EXPECT_EQ(count_town_stock(t.materials(), {from, to})[0], 2);
}

TEST(Stock, CategoryFollowsTheFirstFlagInOrder) {
    // With both bits set 0x20 decides, although 0x400 alone gives the lower category number. The
    // order of the tests counts, not the number of the category.
    EXPECT_EQ(stock_category_of_flags(0x20 | 0x400), 5);
    EXPECT_EQ(stock_category_of_flags(0x400), 0);
    EXPECT_EQ(stock_category_of_flags(0x10000 | 0x20000), 8);
    // A flag without a category gives no value, which must stay distinct from category 0.
    EXPECT_EQ(stock_category_of_flags(0x40), std::nullopt);
}

TEST(Stock, DeliveryOutcomesAreToldApart) {
    struct Case {
        const char* name;
        // Units to hand over; -1 asks for all that are free.
        std::int32_t count;
        bool full;
        bool redirect;
        bool other_storage;
        // Two of these units are always reserved, so 6 carried means 4 free and 2 carried means
        // none.
        std::int32_t carried;
        Delivery outcome;
        // The count the result reports. It is the amount meant for delivery, so a full storage
        // still reports 4 while all 6 stay with the citizen.
        std::int32_t moved;
        std::int32_t left;
        // Only a redirect costs a draw.
        int draws;
    };
    const Case cases[] = {
        {"all that is free", -1, false, false, false, 6, Delivery::Stored, 4, 2, 0},
        {"part", 3, false, false, false, 6, Delivery::Stored, 3, 3, 0},
        {"full, no redirect", -1, true, false, false, 6, Delivery::NothingMoved, 4, 6, 0},
        {"full, another storage", -1, true, true, true, 6, Delivery::Redirected, 4, 6, 1},
        {"full, nowhere: on the ground", 2, true, true, false, 6, Delivery::Dropped, 2, 4, 0},
        {"nothing free to carry", -1, true, false, false, 2, Delivery::NothingMoved, 0, 2, 0},
        // Nothing to hand over still fits anywhere that accepts the material,
        // the full storage too: a walk there with nothing.
        {"nothing free, redirect", -1, true, true, false, 2, Delivery::Redirected, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new town for each case, so the draw count starts again from the seed.
        StockTown t;
        // Capacity 0 makes the storage full for any unit with weight.
        const EntityId target = t.kit.place_storage(2, 2, 1, 1, c.full ? 0 : 100);
        // Without a second storage this is the target itself, which is where the empty-handed
        // redirect is expected to lead.
        const EntityId other = c.other_storage ? t.kit.place_storage(10, 10, 1, 1, 100) : target;
        const CitizenIndex who = t.kit.add_citizen(5, 5);
        t.kit.town().agents.citizen_records[who].carried = {{t.bread, c.carried, 2}};
        TownContext ctx = t.kit.context();
        const DeliveryResult r =
            deliver_carried_goods(ctx, who, t.kit.town().sites.at(target).inventory, t.bread, c.count, c.redirect);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.count, c.moved);
        const auto& carried = t.kit.town().agents.citizen_records[who].carried;
        EXPECT_EQ(carried.empty() ? 0 : carried[0].count, c.left);
        EXPECT_EQ(t.inv(target).items.empty() ? 0 : t.inv(target).items[0].count,
                  c.outcome == Delivery::Stored ? c.moved : 0);
        const auto& levels = t.kit.town().agents.character_records[who].actions.levels;
        // A redirect gives the citizen one new action level; the other outcomes leave the actions
        // alone.
        EXPECT_EQ(levels.size(), c.outcome == Delivery::Redirected ? 1u : 0u);
        if (c.outcome == Delivery::Redirected) {
            EXPECT_EQ(r.cell, c.other_storage ? t.kit.cell(10, 10) : t.kit.cell(2, 2));
            EXPECT_EQ(r.storage, other);
        }
        if (c.outcome == Delivery::Dropped) {
            // Dropped goods land on the citizen's own cell, not at the storage.
            EXPECT_EQ(r.cell, t.kit.cell(5, 5));
        }
        expect_draws(t.kit.rng(), c.draws);
    }
}

TEST(Stock, StorageSearchOrderAndTies) {
    StockTown t;
    const EntityId a = t.kit.place_storage(10, 4, 1, 1, 100);
    const EntityId b = t.kit.place_storage(4, 10, 1, 1, 100);  // the same distance from (4, 4)
    const EntityId c = t.kit.place_storage(5, 4, 1, 1, 100);
    TownContext ctx = t.kit.context();
    // The positions follow the order of placing: a is 0, b is 1, c is 2. From (4, 4) they cost 6,
    // 6 and 1.
    std::vector<StockCandidate> list = town_storage_candidates(t.kit.town());
    const std::int32_t origin = t.kit.cell(4, 4);
    // Place mode: zero-flag candidates first, the first met wins a tie.
    list[2].kind = 1;
    StockSearchResult r = find_stock_site(ctx, list, t.bread, 5, StockMode::Place, origin, std::nullopt);
    EXPECT_EQ(r.position, 2u);  // the nearer first-group storage beats the best rough cost
    list[2].kind = 0;
    list[2].accept_mask = 0x400;  // takes no bread
    r = find_stock_site(ctx, list, t.bread, 5, StockMode::Place, origin, std::nullopt);
    EXPECT_EQ(r.position, 0u);
    EXPECT_EQ(r.best_cost, 6);
    // The last argument names a storage to leave out. Without a, the tie at cost 6 falls to b.
    r = find_stock_site(ctx, list, t.bread, 5, StockMode::Place, origin, a);
    EXPECT_EQ(r.position, 1u);
    // Take mode needs the free amount.
    t.kit.stock(t.kit.town().sites.at(b).inventory, t.bread, 5);
    // Leaves 4 of 5 breads free, so asking for 5 fails and asking for 4 succeeds. The list was
    // built before the bread arrived, yet the search sees it, since a candidate names its
    // inventory and does not hold the goods.
    t.inv(b).items[0].reserved = 1;
    r = find_stock_site(ctx, list, t.bread, 5, StockMode::Take, origin, std::nullopt);
    EXPECT_FALSE(r.found);
    r = find_stock_site(ctx, list, t.bread, 4, StockMode::Take, origin, std::nullopt);
    EXPECT_EQ(r.position, 1u);
    // No room: nothing.
    r = find_stock_site(ctx, list, t.logs, 40, StockMode::Place, origin, std::nullopt);
    EXPECT_FALSE(r.found);
    (void)c;
}

TEST(Stock, KeptCandidateListIsRefilledAsANewOne) {
    StockTown t;
    // Starts with wrong values in the fields and with more entries than the town has storages, so
    // a refill that skips a field or keeps the old tail fails the comparison.
    std::vector<StockCandidate> kept(7, StockCandidate{.kind = 1, .range = 9, .entity = 99, .inventory = 5});
    const auto refill_matches = [&](const char* when) {
        fill_town_storage_candidates(t.kit.town(), kept);
        EXPECT_EQ(kept, town_storage_candidates(t.kit.town())) << when;
    };
    refill_matches("no storage, a longer list");
    t.kit.place_storage(6, 4, 1, 1, 100);
    const EntityId b = t.kit.place_storage(9, 4, 1, 1, 100);
    refill_matches("two storages");
    for (auto& c : kept) c.kind = 1;  // a search may mark the list
    t.kit.place_storage(12, 4, 1, 1, 100);
    refill_matches("three storages, marked list");
    // Only the storage's list entry goes; its site and inventory stay. The candidates must follow
    // the list, not the sites.
    std::erase_if(t.kit.town().storages, [&](const StorageListEntry& s) { return s.placed == b; });
    refill_matches("one storage gone");
    EXPECT_EQ(kept.size(), 2u);
}

TEST(Stock, NeedSupplyDrawsOnlyForCandidatesThatCanWin) {
    StockTown t;
    const std::uint64_t cake = t.kit.add_material("cake", 0x20, 1);
    const EntityId near = t.kit.place_storage(6, 4, 1, 1, 100);
    const EntityId far = t.kit.place_storage(20, 4, 1, 1, 100);
    // Placed after far, so the list is not sorted by distance and a later candidate can be nearer
    // than one already beaten.
    const EntityId mid = t.kit.place_storage(9, 4, 1, 1, 100);
    for (EntityId s : {near, far, mid}) {
        // Two materials for the same need in each storage, so the generator has to choose between
        // them.
        t.kit.stock(t.kit.town().sites.at(s).inventory, t.bread, 2);
        t.kit.stock(t.kit.town().sites.at(s).inventory, cake, 2);
    }
    TownContext ctx = t.kit.context();
    std::vector<StockCandidate> list = town_storage_candidates(t.kit.town());
    for (auto& c : list) c.kind = 1;
    // From (4, 4): near costs 2 and wins; far (16) and mid (5) cannot beat
    // it and are never asked for a material: one draw.
    const StockSearchResult r = find_need_supply(ctx, list, 0, t.kit.cell(4, 4), false, -1, 1000);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.position, 0u);
    std::mt19937 o{kStockSeed};
    EXPECT_EQ(r.material, (o() % 2 == 0 ? t.bread : cake));
    // Second group only: the nearest spot of each qualifying candidate.
    for (auto& c : list) c.kind = 0;
    // From (22, 4) the costs are 16, 2 and 13 in list order, so the best cost falls once, from
    // near to far.
    const StockSearchResult s = find_need_supply(ctx, list, 0, t.kit.cell(22, 4), false, -1, 1000);
    EXPECT_EQ(s.position, 1u);
    EXPECT_EQ(s.best_cost, 2);
    // One draw for `near` (16, then beaten) and one for `far`; `mid` (13)
    // could not beat 2 and drew nothing.
    expect_draws(t.kit.rng(), 3);
}

TEST(Stock, FirstFillingSweepsOneUnitPerStorage) {
    StockTown t;
    std::vector<Inventory> inv(4, Inventory{{}, 100, 0x20});
    // Does not accept the flag being filled, so the sweeps pass it by.
    inv[3].accepts = 0x400;
    // Logs lack the flag and drop out. Material and storage advance together: bread to 0, fish to
    // 1, bread to 2, fish to 0, bread to 1, fish to 2, bread to 0. Items stand in order of
    // arrival, hence fish first in storage 1.
    distribute_goods(inv, t.materials(), {t.bread, t.logs, t.fish}, 0x20, 7);
    // L = bread, fish; units 1..7 go to storages 0,1,2 | 0,1,2 | 0.
    EXPECT_EQ(inv[0].items, (std::vector<InventoryItem>{{t.bread, 2, 0}, {t.fish, 1, 0}}));
    EXPECT_EQ(inv[1].items, (std::vector<InventoryItem>{{t.fish, 1, 0}, {t.bread, 1, 0}}));
    EXPECT_EQ(inv[2].items, (std::vector<InventoryItem>{{t.bread, 1, 0}, {t.fish, 1, 0}}));
    EXPECT_TRUE(inv[3].items.empty());
    // No room anywhere: the sweeps stop.
    std::vector<Inventory> tiny(2, Inventory{{}, 1, 0x20});
    // Each storage holds one bread, so 2 of the 1000 units are placed and the call must still
    // return.
    distribute_goods(tiny, t.materials(), {t.bread}, 0x20, 1000);
    EXPECT_EQ(tiny[0].items[0].count + tiny[1].items[0].count, 2);
}

TEST(StockUtilities, SmallOperations) {
    std::vector<std::int32_t> ids{5, 1, 9, 1};
    // Keeps order and duplicates; only ids outside the set go.
    retain_ids_in_set(ids, {1, 9});
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 9, 1}));
    retain_ids_in_set(ids, {});
    EXPECT_TRUE(ids.empty());
    const std::vector<StorageListEntry> storages{{0, 7, 1, 0}, {0, 8, 2, 3}, {0, 9, 3, 0}};
    // The entry whose last field is 3 is left out, but the first number remains the position in
    // the full list, hence 2 and not 1.
    EXPECT_EQ(market_storage_list(storages), (std::vector<MarketStorage>{{0, 7, 1}, {2, 9, 3}}));
    // The id is cut to its low 32 bits, which leaves 5.
    EXPECT_EQ(new_category_records({0x1'0000'0005}), (std::vector<CategoryRecord>{{5, 0, 0, 0, 0, 0, 0, 0}}));
    // The difference is not held at zero: 2 in stock with 3 reserved gives -1.
    EXPECT_EQ(inventory_available_items({{1, 2, 3}, {4, 5, 0}}), (std::vector<MaterialAmount>{{1, -1}, {4, 5}}));
    EXPECT_EQ(facing_angle({1, 1, 0}, {1, 1, 0}), core::crt_atan2f(-0.0f, 0.0f) * 57.29578f);
    // Zero degrees points towards falling y, and 90 towards rising x. The factor 57.29578 above
    // turns radians into degrees.
    EXPECT_EQ(facing_angle({0, 0, 0}, {0, -2, 0}), 0.0f);
    EXPECT_FLOAT_EQ(facing_angle({-1, 0, 0}, {0, 0, 0}), 90.0f);
    CharacterRecord ch;
    std::vector<ActionEntry> list;
    list.push_back({CharacterAction{std::make_unique<action::MoveTo>()}, false});
    list.push_back({CharacterAction{action::PlayAnimation{3, 5, 0}}, true});
    set_on_empty_actions(ch, list);
    ASSERT_EQ(ch.actions.on_empty.size(), 2u);
    // The move is held by a unique pointer, so the copy needs an object of its own; the source
    // list keeps the one it had.
    EXPECT_NE(std::get<0>(ch.actions.on_empty[0].action).get(), std::get<0>(list[0].action).get());
}

TEST(StockUtilities, SectorCostAndEntryPoint) {
    TownKit kit = TownKit::large();
    test::install_fakes(kit);
    const EntityId store = kit.place_storage(10, 10, 1, 1);
    TownContext ctx = kit.context();
    EXPECT_GT(sector_travel_cost(ctx, kit.cell(2, 2), kit.cell(20, 20)), 0);
    // A negative cost means there is no way across, so callers must test the sign before comparing
    // costs.
    EXPECT_LT(sector_travel_cost(ctx, kit.cell(2, 2), kit.cell(40, 20)), 0);  // over the river
    EXPECT_TRUE(storage_entry_point(ctx, store, kit.cell(2, 2)));
    // The storage exists, but without a route from the far bank there is no entry point.
    EXPECT_FALSE(storage_entry_point(ctx, store, kit.cell(40, 20)));
}

}  // namespace
}  // namespace hm::game
