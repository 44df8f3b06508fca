// Need trips on a small test town: which source a hungry or cold citizen
// walks to, the cooldowns when there is none, home deliveries with their
// load and request bits, medicine runs and a child's visit, with the draws
// checked against std::mt19937.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/game/people/needs/needs.hpp"
#include "hm/game/people/needs/trips.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

constexpr std::uint32_t kFood = bits_of(MaterialFlag::Food);
constexpr std::uint32_t kFuel = bits_of(MaterialFlag::Fuel);
constexpr std::uint32_t kMedicine = bits_of(MaterialFlag::Medicine);

// The kit must stay the first member, because the initialisers of the others call it in
// declaration order. Bread is added before the other materials and the cases refer to it as
// material 0. The one citizen stands at (2, 2), which is where the distances in the tests start,
// and is the one record() returns by default.
struct NeedTown {
    TownKit kit{16};
    std::uint64_t bread = kit.add_material("bread", kFood);
    // The weight of 3 is what makes a log too heavy for the budget of 2 in the delivery test.
    std::uint64_t logs = kit.add_material("logs", kFuel, 3);
    std::uint64_t herbs = kit.add_material("herbs", kMedicine);
    std::uint64_t house = kit.residence("house", 1, 1);
    CitizenIndex citizen = kit.add_citizen(2, 2);

    NeedTown() {
        RuleHooks& h = kit.hooks();
        testkit::use_anchor_activity_map(h);
    }
    Town& town() { return kit.town(); }
    CitizenRecord& record(CitizenIndex c = 0) { return town().agents.citizen_records.at(c); }
    // Registers a house in each place the tests depend on: its record, the home of every listed
    // member and the town's residence list. Members must already exist, since record() looks them
    // up with at(). The default is one family slot with nobody in it, which makes the house
    // unoccupied rather than without families.
    EntityId home(std::int32_t x, std::int32_t y, std::vector<std::vector<CitizenIndex>> families = {{}}) {
        const EntityId id = kit.place_site(house, x, y);
        ResidenceRecord r = new_residence_record(*town().site_templates[house].residence, town().sites.at(id).inventory);
        r.families = families;
        r.warmth_threshold = 100.0f;  // cold unless fuel burns
        for (const auto& f : families)
            for (CitizenIndex c : f) record(c).home = id;
        town().building_records[id] = std::move(r);
        town().professions.residences.push_back(id);
        return id;
    }
    std::uint64_t inventory_of(EntityId id) { return town().sites.at(id).inventory; }
    EntityId storage(std::int32_t x, std::int32_t y) { return kit.place_storage(x, y, 1, 1); }
    Vec3 at(std::int32_t x, std::int32_t y) { return kit.centre_of(x, y); }
};

// A think step's goal context over the town, with its own AI record.
struct Think {
    GoalTable table{};
    CitizenAIComponent ai{};
    // Built from the table and the AI record above, so it has to be declared after them. Handlers
    // write their cooldowns through it into this object's ai, where the tests read them; a copied
    // Think would still write into the first one.
    GoalHandlerContext h;
    Think(TownContext& ctx, CitizenIndex c, std::int32_t minimum_load = 0)
        : h{ctx, table, ai, c, {}, 0.0f, minimum_load} {}
};

// The plan in running order: the top level runs first.
std::vector<const CharacterAction*> plan_of(const Town& town, CitizenIndex c) {
    // The pointers lead into the town's own action lists, so they hold only until the citizen's
    // plan changes. Call this again after another think step.
    std::vector<const CharacterAction*> out;
    const auto& levels = town.agents.character_records.at(c).actions.levels;
    // Levels are read from the last pushed to the first, entries within a level from front to
    // back: levels {A}, {B, C} come out as B, C, A.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        for (const ActionEntry& e : *it) out.push_back(&e.action);
    return out;
}
// std::get throws if the action is of another kind, so a step in the wrong place fails the test
// instead of giving a wrong target.
Vec3 walk_target(const CharacterAction& a) { return std::get<std::unique_ptr<action::MoveTo>>(a)->target; }
// (message, entity) of a message to the citizen's own component.
std::pair<std::int32_t, EntityId> note(const CharacterAction& a) {
    const auto& m = std::get<action::SendComponentMessage>(a).message;
    EXPECT_EQ(m.component_type, kComponentCitizen);
    return {m.message, m.entity};
}

// Each town has the same four buildings, and the cases vary their stock and the hunger. A hungry
// citizen uses its home's food on the spot, otherwise the nearest stocked storage or unoccupied
// house. One that is not hungry walks home for food, or else to a storage, even past a nearer
// empty house with bread.
TEST(NeedTrips, FoodSourceByHungerAndStock) {
    enum class Where { OwnSpot, Home, Storage, EmptyHouse, Nothing };
    struct Case {
        const char* name;
        float hunger;
        bool rule;              // rule 204 = 5 stored
        std::int32_t home_food; // count 2 with one reserved when 1
        bool storage_food;
        bool empty_house_food;  // an unoccupied house at (4, 2), nearer than the storage
        bool occupied_house_food;
        Where where;
    };
    const Case cases[] = {
        {"hungry, one free unit at home: eats where it stands", 6, true, 1, true, true, false, Where::OwnSpot},
        {"no rule: any hunger counts as hungry", 0.5f, false, 1, false, false, false, Where::OwnSpot},
        {"hungry, nothing at home: the nearer empty house", 6, true, 0, true, true, false, Where::EmptyHouse},
        {"hungry: an occupied house is no source", 6, true, 0, true, false, true, Where::Storage},
        {"not hungry: home food, walked to", 4, true, 1, true, true, false, Where::Home},
        {"not hungry, empty home: a storage", 4, true, 0, true, true, false, Where::Storage},
        {"no food anywhere", 6, true, 0, false, false, true, Where::Nothing},
    };
    for (const Case& c : cases) {
        NeedTown t;
        if (c.rule) t.town().rules.floats[RuleKey::Hungry] = 5;
        t.record().hunger = c.hunger;
        const EntityId home = t.home(2, 6, {{t.citizen}});
        if (c.home_food) {
            t.kit.stock(t.inventory_of(home), t.bread, 2);
            t.town().inventories[t.inventory_of(home)].items[0].reserved = 1;
        }
        const EntityId house = t.home(4, 2);
        if (c.empty_house_food) t.kit.stock(t.inventory_of(house), t.bread, 1);
        const CitizenIndex other = t.kit.add_citizen(9, 9);
        // At (3, 3) this is closer to the citizen than the storage at (9, 2), so it would win on
        // distance if occupied houses were allowed as sources.
        const EntityId occupied = t.home(3, 3, {{other}});
        if (c.occupied_house_food) t.kit.stock(t.inventory_of(occupied), t.bread, 1);
        const EntityId store = t.storage(9, 2);
        if (c.storage_food) t.kit.stock(t.town().storages[0].inventory, t.bread, 5);
        // The storage is never bare: in the case with no food anywhere it still holds logs, which
        // must not pass for something to eat.
        t.kit.stock(t.town().storages[0].inventory, t.logs, 5);
        // Shows whether the trip replaces a plan or leaves it alone. Success must give exactly the
        // three trip actions with ShowTool gone, failure must leave ShowTool as the single action.
        auto& held = t.town().agents.character_records[0].actions.levels;  // a plan in hand
        held.emplace_back();
        held.back().push_back(ActionEntry{action::ShowTool{5}, false});

        TownContext ctx = t.kit.context();
        Think think(ctx, t.citizen, 0);
        const bool ok = think_food(think.h);
        const auto plan = plan_of(t.town(), t.citizen);
        if (c.where == Where::Nothing) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(plan.size(), 1u) << c.name;  // the plan in hand stays
            // One failed search puts both eating goals to rest for 3.75 seconds, so the urgent one
            // does not repeat the same search at once.
            EXPECT_EQ(think.ai.cooldowns[need_goal::kEat], 3'750'000) << c.name;
            EXPECT_EQ(think.ai.cooldowns[need_goal::kEatUrgently], 3'750'000) << c.name;
            continue;
        }
        ASSERT_TRUE(ok) << c.name;
        ASSERT_EQ(plan.size(), 3u) << c.name;  // no warm residence: walk, work, eat
        // Walk target and building are checked apart because they differ for OwnSpot: the walk
        // ends on the citizen's own cell at (2, 2), while the message still names the home that
        // supplies the food.
        const auto [target, building] = [&]() -> std::pair<Vec3, EntityId> {
            switch (c.where) {
            case Where::OwnSpot: return {t.at(2, 2), home};
            case Where::Home: return {t.at(2, 6), home};
            case Where::Storage: return {t.at(9, 2), store};
            default: return {t.at(4, 2), house};
            }
        }();
        EXPECT_EQ(walk_target(*plan[0]), target) << c.name;
        EXPECT_EQ(std::get<action::PerformWork>(*plan[1]).duration, 2'000'000) << c.name;
        // Message 2 closes an eating trip; the warmth trips below send 0 and the medicine run 3.
        EXPECT_EQ(note(*plan[2]), std::make_pair(2, building)) << c.name;
        // Planning itself sets this flag, as no action of the plan has run at this point.
        EXPECT_TRUE(has_flag(t.record().health_events, HealthEvent::Active)) << c.name;
        EXPECT_EQ(t.record().job, kNoJob) << c.name;
    }
}

TEST(NeedTrips, WarmthTakesTheFirstOfEquallyCheapWarmHouses) {
    NeedTown t;
    t.town().rules.floats[RuleKey::Cold] = 5;
    t.record().cold = 6;
    const EntityId home = t.home(2, 8, {{t.citizen}});
    // Both a and b lie three cells in a straight line from the citizen at (2, 2), so distance
    // cannot separate them and the order of these calls decides. Swapping them would change the
    // expected house.
    const EntityId a = t.home(5, 2);
    const EntityId b = t.home(2, 5);  // as far as a, listed later
    const EntityId far = t.home(12, 12);
    // The threshold of 100 keeps a house cold until it has fuel, so these three become warm and
    // the citizen's home stays cold.
    for (EntityId id : {a, b, far}) t.town().building_records[id].fuel = 10;
    TownContext ctx = t.kit.context();
    Think think(ctx, t.citizen, 0);
    ASSERT_TRUE(think_warmth(think.h));
    const auto plan = plan_of(t.town(), t.citizen);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(walk_target(*plan[0]), t.at(5, 2));
    const auto& rest = std::get<action::PerformWork>(*plan[1]);
    // Warming up takes 4 seconds, twice the 2 seconds of a meal.
    EXPECT_EQ(rest.duration, 4'000'000);
    EXPECT_EQ(rest.facing, -1000.0f);
    EXPECT_EQ(note(*plan[2]), std::make_pair(0, a));
    (void)home;
}

// The outcome follows the home's fuel and not how cold the citizen is: with a warm home it goes
// there at cold 9 and at cold 1, with a cold home both fail and rest.
TEST(NeedTrips, WarmthCoolsDownWhenHomeIsColdAndNothingElseIsWarm) {
    struct Case {
        const char* name;
        float cold;
        std::int32_t home_fuel;
        bool ok;
    };
    const Case cases[] = {
        {"cold, home cold, no other warm house", 9, 0, false},
        {"cold, home warm: goes home", 9, 3, true},
        {"not cold, home warm: goes home", 1, 3, true},
        {"not cold, home cold", 1, 0, false},
    };
    for (const Case& c : cases) {
        NeedTown t;
        t.town().rules.floats[RuleKey::Cold] = 5;
        t.record().cold = c.cold;
        const EntityId home = t.home(2, 8, {{t.citizen}});
        t.town().building_records[home].fuel = c.home_fuel;
        // Nearer to the citizen than its home at (2, 8), so choosing by distance without checking
        // for warmth would show up in the walk target.
        t.home(3, 3);  // empty and cold
        TownContext ctx = t.kit.context();
        Think think(ctx, t.citizen, 0);
        EXPECT_EQ(think_warmth(think.h), c.ok) << c.name;
        const auto& cooldowns = think.ai.cooldowns;
        // A planned trip leaves both cooldowns at zero; a failed one sets the urgent and the
        // ordinary goal alike.
        EXPECT_EQ(cooldowns[need_goal::kWarmUp], c.ok ? 0 : 3'750'000) << c.name;
        EXPECT_EQ(cooldowns[need_goal::kWarmUpUrgently], c.ok ? 0 : 3'750'000) << c.name;
        if (c.ok) {
            EXPECT_EQ(walk_target(*plan_of(t.town(), t.citizen)[0]), t.at(2, 8)) << c.name;
        }
    }
}

TEST(NeedTrips, HomeDeliveryLoadsWhatTheBudgetCarries) {
    struct Case {
        const char* name;
        // Added to kStockHomeFood to pick the goal: 0 is food, 1 is fuel. The two goals must
        // therefore stay next to each other in that order.
        std::uint32_t need;
        std::int32_t capacity;
        // Raises the budget when it exceeds the capacity: capacity 1 with a minimum load of 2
        // picks up two loaves.
        std::int32_t minimum_load;
        std::vector<MaterialCount> pickup;
        // A unit size of 0 or -5 never uses up a budget by weight, so the load has to be capped by
        // count, here at 3.
        std::int32_t bread_unit = 1;
        std::int32_t bread_stock = 5;
    };
    // Goods without weight (or of a negative weight) in a storage of two
    // billion units still load no more units than the budget carries.
    const Case cases[] = {
        {"food, capacity 3: three loaves", 0, 3, 0, {{0, 3}}},
        {"food, minimum load above the capacity", 0, 1, 2, {{0, 2}}},
        {"fuel heavier than the budget: an empty pick-up", 1, 2, 0, {}},
        {"weightless food in a huge stock", 0, 3, 0, {{0, 3}}, 0, 2'000'000'000},
        {"food of negative weight in a huge stock", 0, 3, 0, {{0, 3}}, -5, 2'000'000'000},
    };
    for (const Case& c : cases) {
        NeedTown t;
        t.record().capacity = c.capacity;
        const EntityId home = t.home(2, 6, {{t.citizen}});
        // Both request bits are set first so that clearing one is visible. Planning a food
        // delivery removes 64 and leaves 128, a fuel delivery removes 128 and leaves 64, even
        // though its pick-up is empty.
        t.town().building_records[home].request_bits = 64 | 128;
        const EntityId store = t.storage(9, 2);
        t.town().raw_materials[t.bread].unit_size = c.bread_unit;
        t.kit.stock(t.town().storages[0].inventory, t.bread, c.bread_stock);
        t.kit.stock(t.town().storages[0].inventory, t.logs, 5);
        TownContext ctx = t.kit.context();
        Think think(ctx, t.citizen, c.minimum_load);
        // Through the goal table, as the thinking calls it: the class comes
        // from the goal tried.
        add_needs_goal_handlers(think.table);
        think.h.goal = static_cast<std::uint32_t>(need_goal::kStockHomeFood) + c.need;
        // Called through the table, the handler takes reachability from the context; the next test
        // passes it to think_home as an argument instead.
        think.h.home_reachable = true;
        ASSERT_TRUE(think.table.goals[think.h.goal](think.h)) << c.name;
        const auto plan = plan_of(t.town(), t.citizen);
        // The plan has two legs. Entries 0 to 4 belong to the storage, with the walk at 0 and the
        // pick-up at 2; entries 5 to 10 belong to the home, with the walk at 5, the drop-off at 7
        // and the closing message at 10. An action added in between shifts these indices.
        ASSERT_EQ(plan.size(), 11u) << c.name;
        EXPECT_EQ(walk_target(*plan[0]), t.at(9, 2)) << c.name;
        const auto& pickup = std::get<action::PickupStoredRawMaterial>(*plan[2]);
        EXPECT_EQ(pickup.items, c.pickup) << c.name;
        EXPECT_EQ(pickup.storage, static_cast<std::int64_t>(t.town().storages[0].inventory)) << c.name;
        EXPECT_EQ(walk_target(*plan[5]), t.at(2, 6)) << c.name;
        const auto& drop = std::get<action::DropOffRawMaterial>(*plan[7]);
        EXPECT_EQ(drop.storage, static_cast<std::int64_t>(t.inventory_of(home))) << c.name;
        EXPECT_EQ(note(*plan[10]), std::make_pair(0, home)) << c.name;
        // The pick-up's units are reserved in the storage.
        std::int32_t reserved = 0;
        // Sums over every material in the storage, so logs reserved by mistake on a food run would
        // be noticed too. The empty fuel pick-up must reserve nothing.
        for (const auto& item : t.town().inventories[t.town().storages[0].inventory].items) reserved += item.reserved;
        std::int32_t picked = 0;
        for (const auto& [m, n] : c.pickup) picked += n;
        EXPECT_EQ(reserved, picked) << c.name;
        EXPECT_EQ(t.town().building_records[home].request_bits, c.need == 0 ? 128u : 64u) << c.name;
        // Offset by one from the need: 1 for food, 2 for fuel.
        EXPECT_EQ(t.record().supply_activity, static_cast<std::int32_t>(c.need) + 1) << c.name;
        (void)store;
    }
}

// With the factor at 2, an unreachable home rests the goal for 150 seconds and a missing supply
// for 600, which fits 75 and 300 seconds times the factor. Without the rule the factor acts as 0,
// so the goal gets no rest at all.
TEST(NeedTrips, HomeDeliveryWithoutSupplyCoolsDownAndAsksForGoods) {
    struct Case {
        const char* name;
        bool reachable;
        bool rule;            // rule 216 = 2
        std::int32_t at_home; // fuel units at home
        Micros cooldown;
        std::uint32_t request;
    };
    const Case cases[] = {
        {"home out of reach, no rule: no rest", false, false, 0, 0, 0},
        {"home out of reach", false, true, 0, 150'000'000, 0},
        {"no storage, home empty: asks for fuel", true, true, 0, 600'000'000, 128},
        {"no storage, home holds fuel: asks for nothing", true, true, 2, 600'000'000, 0},
    };
    for (const Case& c : cases) {
        NeedTown t;
        if (c.rule) t.town().rules.floats[RuleKey::HomeSupplyFactor] = 2;
        const EntityId home = t.home(2, 6, {{t.citizen}});
        if (c.at_home) t.kit.stock(t.inventory_of(home), t.logs, c.at_home);
        t.storage(9, 2);
        // A storage exists and is stocked, but with bread only, so the search fails for lack of
        // fuel and not for lack of a storage.
        t.kit.stock(t.town().storages[0].inventory, t.bread, 5);  // no fuel anywhere
        TownContext ctx = t.kit.context();
        Think think(ctx, t.citizen, 0);
        EXPECT_FALSE(think_home(think.h, 1, c.reachable)) << c.name;
        EXPECT_EQ(think.ai.cooldowns[need_goal::kStockHomeFuel], c.cooldown) << c.name;
        // The request is raised only if the home could be reached and has no fuel itself; two
        // units at home are enough to suppress it.
        EXPECT_EQ(t.town().building_records[home].request_bits, c.request) << c.name;
        // Marks a search that found no supply, even when the home still has fuel. An unreachable
        // home leaves the flag unset.
        EXPECT_EQ(has_flag(t.record().flags, CitizenFlag::WentWithout), c.reachable) << c.name;
        EXPECT_TRUE(plan_of(t.town(), t.citizen).empty()) << c.name;
    }
}

TEST(NeedTrips, MedicineRunNeedsAStaffedHealer) {
    for (const bool staffed : {false, true}) {
        NeedTown t;
        t.town().rules.floats[RuleKey::HealthPeriod] = 2;
        t.storage(9, 2);
        const std::uint64_t inv = t.town().storages[0].inventory;
        t.kit.stock(inv, t.herbs, 3);
        const std::uint64_t hut = t.kit.building("healer", 1, 1);
        const EntityId healer = t.kit.place(hut, 5, 5);
        t.town().healers.push_back(healer);
        Workplace w;
        if (staffed) w.workers.push_back(t.kit.add_citizen(6, 6));
        // The workplace is registered in both runs, so an empty worker list is the sole difference
        // between them.
        t.town().professions.workplaces[healer] = w;
        TownContext ctx = t.kit.context();
        Think think(ctx, t.citizen, 0);
        EXPECT_EQ(think_supply_run(think.h), staffed);
        const auto& cooldowns = think.ai.cooldowns;
        // With the period at 2 a planned run rests the goal for 150 seconds, a refused one for
        // half of that.
        EXPECT_EQ(cooldowns[need_goal::kGetMedicine], staffed ? 150'000'000 : 75'000'000);
        // A refused run must not leave a herb reserved, or the stock would stay blocked with
        // nobody coming for it.
        EXPECT_EQ(t.town().inventories[inv].items[0].reserved, staffed ? 1 : 0);
        if (!staffed) continue;
        const auto plan = plan_of(t.town(), t.citizen);
        // Seven actions: the storage leg starts at 0, the healer leg at 3, then the herb is used
        // up at 5 and the message sent at 6.
        ASSERT_EQ(plan.size(), 7u);
        EXPECT_EQ(walk_target(*plan[0]), t.at(9, 2));
        EXPECT_EQ(walk_target(*plan[3]), t.at(5, 5));
        const auto& used = std::get<action::ConsumeRawMaterial>(*plan[5]);
        EXPECT_EQ(used.inventory, -1);
        EXPECT_EQ(used.items, (std::vector<MaterialCount>{{static_cast<std::int64_t>(t.herbs), 1}}));
        EXPECT_EQ(note(*plan[6]), std::make_pair(3, healer));
    }
}

TEST(NeedTrips, ChildVisitsTheGuardiansSpouseWithCountedDraws) {
    NeedTown t;
    const CitizenIndex guardian = t.kit.add_citizen(8, 8);
    const CitizenIndex spouse = t.kit.add_citizen(12, 4);
    t.town().citizens[t.citizen].guardian = guardian;
    t.town().citizens[guardian].spouse = spouse;
    TownContext ctx = t.kit.context();
    Think think(ctx, t.citizen, 0);
    ASSERT_TRUE(think_visit(think.h));

    // 5489 is the default seed of std::mt19937, and the town's generator has to start from the
    // same state. The draws below must be taken in the order the planner takes them: spouse,
    // length of stay, speed.
    std::mt19937 oracle(5489);
    // A choice among one candidate has a single outcome but still uses up a number; leaving this
    // out would shift both values below.
    oracle();  // the spouse draw with bound 1
    const float f = static_cast<float>(oracle()) * 0x1p-32f;
    // Runs from 1 for a draw of 0 down to -1 for the largest, which gives speed factors from 1.1
    // to 0.9. A draw of 2^31 gives 0 and the plain speed of 1.
    const float tol = static_cast<float>(oracle()) * -0x1p-32f * 2.0f + 1.0f;
    const auto plan = plan_of(t.town(), t.citizen);
    ASSERT_EQ(plan.size(), 2u);
    const auto& walk = *std::get<std::unique_ptr<action::MoveTo>>(*plan[0]);
    // From the child at (2, 2) the squared distance to (11, 3) is 81 + 1 = 82, against 85 for (11,
    // 4) and 101 for (12, 3).
    EXPECT_EQ(walk.target, t.at(11, 3));  // the spouse's neighbour cell nearest the child
    EXPECT_EQ(walk.speed_factor, 1.0f + 0.1f * tol);
    // Between 3 and 10 seconds; f = 0.5 gives 6.5. The sum is done in float and widened
    // afterwards, because the comparison is exact and rounding in double could differ.
    EXPECT_EQ(std::get<action::PlayAnimation>(*plan[1]).duration, seconds_to_micros(static_cast<double>(3.0f + 7.0f * f)));
    // Nothing more was drawn.
    std::mt19937 next = oracle;
    EXPECT_EQ(core::rand_next_u32(t.kit.rng()), next());

    // Done last, since this further think step could disturb the plan and the draw count checked
    // above. Without a guardian there is nobody to lead to a spouse, and no visit is planned.
    t.town().citizens[t.citizen].guardian.reset();
    EXPECT_FALSE(think_visit(think.h));
}

TEST(NeedTrips, BuildingVisitWalksWarmsAndRests) {
    NeedTown t;
    const EntityId house = t.home(6, 6);
    // Moved off the house's own cell at (6, 6), so the walk target proves that the visit heads for
    // the access point and not the centre.
    t.town().placed[house].access_point = t.at(6, 7);
    TownContext ctx = t.kit.context();
    plan_building_visit(ctx, t.citizen, house);
    const auto plan = plan_of(t.town(), t.citizen);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(walk_target(*plan[0]), t.at(6, 7));
    // The same message 0 that ends a warmth trip, but sent on arrival, before the 5 seconds of
    // rest. The house has no fuel, so a visit does not depend on it being warm.
    EXPECT_EQ(note(*plan[1]), std::make_pair(0, house));
    EXPECT_EQ(std::get<action::PerformWork>(*plan[2]).duration, 5'000'000);
    EXPECT_EQ(t.record().job, kNoJob);
}

}  // namespace
}  // namespace hm::game
