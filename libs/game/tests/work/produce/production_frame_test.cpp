// The production kinds that the fixture town's sawmill does not show, each
// inside the test kit's town frame with the production tables and real
// workers: a market's stall keeper stocking the market from the storehouse
// and thinning an overstocked one, a trading post's carriers keeping the
// amounts the player asked for, a fishing dock's fisher whose catch is
// carried in, a fire station's fighters, and the one worker of an activity
// location.
//
// The frame's tables are the production ones with this module's own
// production calls (the market's drop point) and the docks' (the piles on a
// dock's points) added on the test's copy. Two more slots are filled here
// by stand-ins, as no rule of the frame fills them yet: the spots of an
// activity location (read from the agents' activity map), and the fire
// (the fire grid's square search and the fighting order's actions belong
// to the nature rules): a recording stand-in reports one fire and takes the
// orders.
#include <gtest/gtest.h>

#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/production/fishing/fishing.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"
#include "hm/testkit/town_frame.hpp"
#include "production_town.hpp"

namespace hm::game::production_frame {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// The fixture town's materials.
constexpr std::uint64_t kLogs = 0, kBread = 1, kFirewood = 2, kPlanks = 3;

struct ProductionTown {
    TownKit kit = testkit::fixture_town(8);
    FrameTables tables;
    ProductionCalls calls;
    std::map<std::uint64_t, std::int64_t> start = testkit::goods_by_category(kit.town());
    testkit::GoodsBooks books = testkit::goods_books(kit.town());

    ProductionTown() {
        // A copy of the production calls, whose slots of unbuilt rules a
        // test may fill.
        calls = *tables.hooks.production_calls;
        tables.hooks.production_calls = &calls;
    }
    ProductionTown(const ProductionTown&) = delete;

    Town& town() { return kit.town(); }
    std::uint64_t store() { return town().storages.front().inventory; }
    std::uint64_t inventory_of(EntityId site) { return town().sites.at(site).inventory; }
    std::int64_t held(std::uint64_t inventory, std::uint64_t material) {
        for (const InventoryItem& item : town().inventories.at(inventory).items)
            if (item.material == material) return item.count;
        return 0;
    }
    // `n` new citizens of the profession working at the site, standing in the
    // row below the town's block.
    std::vector<CitizenIndex> staff(EntityId site, std::uint64_t profession, std::int32_t n) {
        Workplace& w = town().professions.workplaces[site];
        w.profession = profession;
        w.default_limit = n;
        std::vector<CitizenIndex> out;
        for (std::int32_t i = 0; i < n; ++i) {
            const CitizenIndex c = kit.add_citizen(8 + i, 21, {30.0f, static_cast<std::uint8_t>(i % 2), profession, 10});
            town().agents.citizen_records[c].workplace = site;
            w.workers.push_back(c);
            out.push_back(c);
        }
        town().professions.profession_workplaces[profession].push_back(site);
        return out;
    }
    // Runs frames until `done` holds (checked after each); every frame the
    // town's goods are what they were, plus what its books say was made and
    // less what was used up. False when `done` never held.
    template <class Done>
    bool run_until(Done&& done, std::uint64_t max_frames) {
        for (std::uint64_t i = 0; i < max_frames; ++i) {
            testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
            const auto goods = testkit::goods_by_category(town());
            const auto booked = testkit::booked_goods(start, books, town());
            EXPECT_EQ(goods, booked) << "frame " << i;
            if (goods != booked) return false;
            if (done()) return true;
        }
        return false;
    }
    void run(std::uint64_t frames) {
        run_until([] { return false; }, frames);
    }
    // The site's job, which must be of kind K.
    template <class K>
    K& job_of(EntityId site) {
        const JobId id = town().sites.at(site).job;
        EXPECT_TRUE(town().jobs.works.contains(id));
        return std::get<K>(town().jobs.works.at(id).kind);
    }
};

// A finished market of 100 units at (4, 14) that one keeper works, with its
// categories and the use points where goods are dropped and taken.
EntityId place_market(ProductionTown& t, std::uint64_t keeper, MarketDescription market,
                      std::vector<Vec3> use_points) {
    const std::uint64_t st = t.kit.storehouse("fx:market", 2, 2, 100);
    SiteTemplate& s = t.town().site_templates[st];
    s.machine_kinds = {MachineKind::Workplace,
                       MachineKind::Production};
    s.profession = keeper;
    s.workers = 1;
    s.has_market = true;
    s.market = std::move(market);
    t.town().templates[s.entity_template].use_points = std::move(use_points);
    const EntityId e = t.kit.place_site(st, 4, 14);
    t.town().sites.at(e).machine.pending = 2;  // the building is finished
    return e;
}

// A market in production (its machine's production layer starts it): its
// stall keeper fetches bread from the storehouse until the food category
// holds its share of the market.
TEST(ProductionFrame, AStallKeeperStocksTheMarket) {
    ProductionTown t;
    const std::uint64_t keeper = t.kit.add_profession("fx:stallkeeper");
    // Food (bread's class) fills three tenths of the room; the market is full
    // enough at nine tenths.
    const EntityId market =
        place_market(t, keeper, MarketDescription{.categories = {{0x20, 0.3f}}, .fill_threshold = 0.9f},
                     {{0.5f, -1.5f, 0.0f}, {-1.5f, 0.5f, 0.0f}});
    const std::vector<CitizenIndex> keepers = t.staff(market, keeper, 1);
    const std::int64_t bread_before = t.held(t.store(), kBread);

    ASSERT_TRUE(t.run_until([&] { return t.town().sites.at(market).machine.state == state_id(SiteState::Working); }, 10));
    // Room for 30 units of food: the keeper's trips of 10 fill it.
    ASSERT_TRUE(t.run_until([&] { return t.held(t.inventory_of(market), kBread) == 30; }, 20000));
    // The last trip is done and no more are started: the food category is
    // at its share, and nothing else is wanted from the storehouse.
    t.run(3000);
    EXPECT_EQ(t.held(t.inventory_of(market), kBread), 30);
    EXPECT_TRUE(t.job_of<job::MarketWork>(market).orders.empty());
    EXPECT_EQ(t.town().agents.citizen_records[keepers[0]].carried, std::vector<InventoryItem>{});
    // What the hungry ate came from the storehouse or the market, never
    // from nowhere (the books of every frame say so); the storehouse gave
    // the market its 30.
    EXPECT_LE(t.held(t.store(), kBread), bread_before - 30);
    for (const InventoryItem& item : t.town().inventories.at(t.inventory_of(market)).items)
        EXPECT_EQ(item.reserved, 0) << "material " << item.material;
}

// An overstocked market: the keeper takes the surplus back to the
// storehouse while the category holds more than twice its share.
TEST(ProductionFrame, AStallKeeperThinsAnOverstockedCategory) {
    ProductionTown t;
    const std::uint64_t keeper = t.kit.add_profession("fx:stallkeeper");
    const EntityId market = place_market(
        t, keeper, MarketDescription{.categories = {{0x400, 0.1f}}, .fill_threshold = 0.9f}, {{0.5f, -1.5f, 0.0f}});
    t.staff(market, keeper, 1);
    t.kit.stock(t.inventory_of(market), kPlanks, 40);  // four times the share of 10
    t.start = testkit::goods_by_category(t.town());
    const std::int64_t planks_before = t.held(t.store(), kPlanks);

    // Each trip aims at 12 (a quarter above the share of 10) and takes a
    // load of 10: 40, 30, 20; at 20 the stock no longer exceeds twice the
    // share, and the thinning stops.
    ASSERT_TRUE(t.run_until([&] { return t.held(t.inventory_of(market), kPlanks) == 20; }, 20000));
    t.run(3000);
    EXPECT_EQ(t.held(t.inventory_of(market), kPlanks), 20);
    // The storehouse took the 20 (and what the sawmill made meanwhile).
    EXPECT_GE(t.held(t.store(), kPlanks) - planks_before, 20);
    EXPECT_TRUE(t.job_of<job::MarketWork>(market).orders.empty());
}

// A trading post asked to keep 12 firewood and nothing else: its carriers
// take its logs out to the storehouse first, then bring the firewood in.
TEST(ProductionFrame, TradingPostCarriersKeepTheAskedAmounts) {
    ProductionTown t;
    const std::uint64_t st = t.kit.storehouse("fx:post", 2, 2, 100);
    t.town().site_templates[st].machine_kinds = {};
    t.town().site_templates[st].workers = 2;
    t.town().templates[t.town().site_templates[st].entity_template].use_points = {{0.5f, -1.5f, 0.0f},
                                                                                  {-1.5f, 0.5f, 0.0f}};
    const EntityId post = t.kit.place_site(st, 4, 14);
    t.town().sites.at(post).machine.pending = -1;
    t.town().sites.at(post).trade = TradeState{};
    t.town().sites.at(post).trade->requests = {{kFirewood, 12}};
    t.kit.stock(t.inventory_of(post), kLogs, 6);
    t.start = testkit::goods_by_category(t.town());
    // An unstaffed post: its job is carried out by the town's laborers, two
    // of whom stand nearby.
    t.town().professions.workplaces[post] = Workplace{.default_limit = 2};
    const std::uint64_t laborer = t.town().profession_settings.laborer;
    for (std::int32_t i = 0; i < 2; ++i) t.kit.add_citizen(6 + i, 16, {30.0f, 0, laborer, 10});
    {
        TownContext ctx = t.kit.context();
        trading_post_set_up(ctx, t.town().jobs, post);
    }
    ASSERT_TRUE(t.town().jobs.works.contains(t.town().sites.at(post).job));
    const std::int64_t wood_before = t.held(t.store(), kFirewood);

    std::int64_t logs_left_when_firewood_came = -1;
    ASSERT_TRUE(t.run_until(
        [&] {
            if (logs_left_when_firewood_came < 0 && t.held(t.inventory_of(post), kFirewood) > 0)
                logs_left_when_firewood_came = t.held(t.inventory_of(post), kLogs);
            return t.held(t.inventory_of(post), kFirewood) == 12 && t.held(t.inventory_of(post), kLogs) == 0;
        },
        30000));
    t.run(2000);
    EXPECT_EQ(t.held(t.inventory_of(post), kFirewood), 12);
    EXPECT_EQ(t.held(t.inventory_of(post), kLogs), 0);
    EXPECT_TRUE(t.job_of<job::TradeWork>(post).orders.empty());
    // The surplus went out before the need came in.
    EXPECT_EQ(logs_left_when_firewood_came, 0);
    EXPECT_LE(t.held(t.store(), kFirewood), wood_before - 12);
}

// A fishing dock in production: its fisher fishes the water within its
// radius, the catch is left on the dock's output point as piles, and the
// carriers bring it to the storehouse; the dock's tracker counts it.
TEST(ProductionFrame, AFisherCatchesFishThatIsCarriedIn) {
    ProductionTown t;
    Town& town = t.town();
    t.kit.paint(0, 12, 7, 15, kKindShallow);
    const std::uint64_t fisher = t.kit.add_profession("fx:fisher");
    // Of the logs' class, which nobody eats: every fish made stays in town.
    const std::uint64_t fish = t.kit.add_material("fx:fish", 0x800, 1);
    EntityTemplate pile;
    pile.key = "fx:pile:fish";
    pile.has_model = true;
    pile.raw_material = fish;
    pile.raw_material_values = {4, 4};
    const std::uint64_t fish_pile = t.kit.add_template(std::move(pile));
    SiteTemplate st;
    st.machine_kinds = {MachineKind::Workplace,
                        MachineKind::Production};
    st.profession = fisher;
    st.workers = 1;
    st.has_fishing = true;
    st.fishing = FishingDescription{.radius = 2, .fish_template = fish_pile, .water_kinds = 1u << kKindShallow,
                                    .category = 5};
    st.entity_template = t.kit.building("fx:dock", 2, 2);
    town.templates[st.entity_template].use_points = {{0.0f, 1.0f, 0.0f}};
    town.templates[st.entity_template].create_points = {{0.0f, -1.0f, 0.0f}};
    ASSERT_TRUE(check_packed_slots(town, t.kit.add_site_template(st)).has_value());
    const EntityId dock = t.kit.place_site(town.site_templates.size() - 1, 2, 10);
    town.sites.at(dock).machine.pending = 2;
    town.trackers[dock] = TrackerEntry{};
    t.staff(dock, fisher, 1);
    // Two laborers nearby to carry the catch in.
    for (std::int32_t i = 0; i < 2; ++i) t.kit.add_citizen(6 + i, 9, {30.0f, 0, town.profession_settings.laborer, 10});
    t.start = testkit::goods_by_category(town);

    ASSERT_TRUE(t.run_until([&] { return town.sites.at(dock).machine.state == state_id(SiteState::Working); }, 10));
    // Radius 2 round (3, 11): 11 cells, 3 of them water, one dock on them:
    // a catch of 4 × 3/5.5 = 2 fish.
    EXPECT_FLOAT_EQ(town.sites.at(dock).fishing_value, 3.0f / 5.5f);
    bool fished = false;
    ASSERT_TRUE(t.run_until(
        [&] {
            const auto& work = t.job_of<job::FishingWork>(dock);
            fished = fished || work.values[0] == 1;
            return t.held(t.store(), fish) >= 4;
        },
        30000));
    EXPECT_TRUE(fished);  // the dock point was taken for a catch
    const auto& made = town.trackers.at(dock).this_year;
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, fish);
    EXPECT_GE(made[0].second, 4);
    EXPECT_EQ(made[0].second % 2, 0);  // whole catches of 2
    // Every fish made is stored, lying on the ground or in somebody's hands.
    EXPECT_EQ(testkit::count_goods(town).at(fish), made[0].second);
}

// A fire station's fighters: while the stand-in fire grid reports a burning
// cell pair, each free fighter is sent from the station's nearest water
// point to throw water at it; when it is out, the fighters go back to other
// work and the job has nobody left.
struct FireRecord {
    std::int32_t stand = 0;
    std::int32_t aim = 0;
    std::int32_t throws_left = 0;
    struct Order {
        CitizenIndex citizen = 0;
        Vec3 stand{};
        Vec3 target{};
        PointPose water{};
        EntityId host = 0;
    };
    std::vector<Order> orders{};
};
FireRecord& fire() {
    static FireRecord record;
    return record;
}

void scan_burning_square(TownContext& ctx, std::int32_t square, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t& radius, FireTarget& best) {
    const std::int32_t side = ctx.town.town_map.side() >> 3;
    const std::int32_t w = ctx.town.town_map.side();
    const std::int32_t burning = ((fire().stand / w) >> 3) * side + ((fire().stand % w) >> 3);
    if (fire().throws_left <= 0 || square != burning) return;
    best = FireTarget{.kind = FireTarget::Kind::Cells, .stand_cell = fire().stand, .aim_cell = fire().aim};
    radius = 1;
}

// The fighting order's walk and throw are the fire rules': a short work
// order with the job's task stands in, so the claim ends as it would.
void fight_fire(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, Vec3 target, PointPose water,
                EntityId host, std::optional<EntityId>) {
    fire().orders.push_back({citizen, stand, target, water, host});
    --fire().throws_left;
    order_short_work(ctx, citizen, job, 0);
}

TEST(ProductionFrame, FireFightersAnswerTheFireThatIsReported) {
    ProductionTown t;
    Town& town = t.town();
    fire() = FireRecord{.stand = t.kit.cell(29, 17), .aim = t.kit.cell(30, 17), .throws_left = 3};
    t.calls.scan_fire_square = &scan_burning_square;
    t.calls.order_fight_fire = &fight_fire;
    town.fire_search_radius = 24;
    // Fighters with a workplace take work up to 1000 away at once.
    for (const std::size_t k : {16u, 17u, 19u}) town.thresholds[k] = 1000u;
    const std::uint64_t fighter = t.kit.add_profession("fx:firefighter");
    const std::uint64_t st = t.kit.workplace("fx:well", 2, 2, fighter, 2);
    town.site_templates[st].fire_fighting = FireFightingDescription{.flags = 1, .max_fighters = 2};
    // Two water points: one at the well's far side, one toward the fire.
    town.templates[town.site_templates[st].entity_template].use_points = {{-2.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
    const EntityId well = t.kit.place_site(st, 26, 14);
    town.sites.at(well).machine.pending = -1;
    const std::vector<CitizenIndex> fighters = t.staff(well, fighter, 2);
    {
        TownContext ctx = t.kit.context();
        site_add_job(ctx, town.jobs, well, workplace_job(ctx, well, job::FireWork{}), 1, false);
    }

    ASSERT_TRUE(t.run_until([&] { return fire().throws_left == 0; }, 6000));
    t.run(600);
    ASSERT_EQ(fire().orders.size(), 3u);
    TownContext ctx = t.kit.context();
    // The water point nearest to the stand cell, the first on a tie.
    const auto cost_to = [&](std::uint64_t k) {
        const Vec3 at = site_point_pose(ctx, well, k).position;
        return travel_cost_between_cells(ctx, fire().stand, world_to_cell_index(ctx.width, at.x, at.y)).cost;
    };
    const std::uint64_t nearest = cost_to(1) < cost_to(0) ? 1 : 0;
    for (const FireRecord::Order& o : fire().orders) {
        EXPECT_TRUE(o.citizen == fighters[0] || o.citizen == fighters[1]) << o.citizen;
        EXPECT_EQ(o.stand.x, t.kit.centre_of(29, 17).x);
        EXPECT_EQ(o.stand.y, t.kit.centre_of(29, 17).y);
        EXPECT_EQ(o.target.x, t.kit.centre_of(30, 17).x);
        EXPECT_EQ(o.water, site_point_pose(ctx, well, nearest));
        EXPECT_EQ(o.host, well);
    }
    // The fire is out: nobody fights any more.
    EXPECT_TRUE(t.job_of<job::FireWork>(well).citizens.empty());
    for (const CitizenIndex c : fighters) EXPECT_NE(town.agents.citizen_records[c].job, town.sites.at(well).job);
}

// A building whose one worker works a second at a time at the nearest spot
// of its activity location (its use points), again and again.
TEST(ProductionFrame, ALocationWorkerWorksAtTheNearestSpot) {
    ProductionTown t;
    Town& town = t.town();
    const std::uint64_t keeper = t.kit.add_profession("fx:keeper");
    const std::uint64_t st = t.kit.workplace("fx:shrine", 2, 2, keeper, 1);
    // One spot west of the building, one east.
    town.templates[town.site_templates[st].entity_template].use_points = {{-2.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
    const EntityId shrine = t.kit.place_site(st, 20, 16);
    town.sites.at(shrine).machine.pending = -1;
    const std::vector<CitizenIndex> keepers = t.staff(shrine, keeper, 1);
    {
        TownContext ctx = t.kit.context();
        site_add_job(ctx, town.jobs, shrine, workplace_job(ctx, shrine, job::LocationWork{}), 1, false);
    }
    // The keeper stands at (8, 21), south-west of the building: the west
    // spot is the nearer.
    const Vec3 west = [&] {
        TownContext ctx = t.kit.context();
        return site_point_pose(ctx, shrine, 0).position;
    }();

    // Each turn is a new second of work (the worker is often given the next
    // turn in the very step that ends the last one).
    std::int32_t turns = 0;
    game::Micros last = -1;
    ASSERT_TRUE(t.run_until(
        [&] {
            const auto* work = test::find_action<action::PerformWork>(t.kit, keepers[0]);
            if (work != nullptr && work->clip == 8 && work->duration == 1'000'000) {
                if (work->elapsed < last || last < 0) ++turns;
                last = work->elapsed;
            } else {
                last = -1;
            }
            return turns == 3;
        },
        20000));
    EXPECT_EQ(t.job_of<job::LocationWork>(shrine).citizen, keepers[0]);
    EXPECT_EQ(town.agents.citizen_records[keepers[0]].job, town.sites.at(shrine).job);
    const Vec3 at = town.agents.character_records[keepers[0]].position;
    EXPECT_NEAR(at.x, west.x, 0.6f);
    EXPECT_NEAR(at.y, west.y, 0.6f);
}

}  // namespace
}  // namespace hm::game::production_frame
