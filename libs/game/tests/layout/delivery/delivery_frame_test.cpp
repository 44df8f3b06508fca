// Goods on the move inside the test kit's town frame, with the production
// tables and real workers: a site placed over a tree is cleared (the tree
// leaves a pile of logs, which a laborer picks up and puts away in the
// storehouse), its wood is carried to it from the storehouse and it is built;
// and a storehouse placed over piles takes them in. Every frame the goods are
// balanced against the town's own books.
//
// The storehouse's absorbing update (code 45) is not in the production site
// actions yet: the second test puts it into its own tables.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "../piles/pile_town.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

constexpr std::uint64_t kMaxFrames = 30'000;

struct GoodsTown {
    TownKit kit{20};
    FrameTables tables;
    std::uint64_t laborer = kit.add_profession("dx:laborer");
    std::uint64_t builder = kit.add_profession("dx:builder");
    std::uint64_t wood = kit.add_material("dx:wood", 0x20, 1);
    std::uint64_t logs = kit.add_material("dx:logs", 0x800, 1);
    EntityId store = kit.place_storage(2, 2, 2, 2, 100);
    std::uint64_t store_inventory = kit.town().sites.at(store).inventory;
    std::map<std::uint64_t, std::int64_t> goods_at_start;
    testkit::GoodsBooks books_at_start;

    GoodsTown() {
        testkit::install_walk_animations(kit);
        // The needs stay quiet for the length of a test, as in the fixture.
        testkit::set_fixture_needs(kit);
        // Both trades take work from any site.
        for (const std::uint64_t p : {laborer, builder})
            kit.town().profession_settings.professions[p].job_order_hiring = true;
    }

    // The goods and the books as they stand now count as the start.
    void open_books() {
        goods_at_start = testkit::goods_by_category(kit.town());
        books_at_start = testkit::goods_books(kit.town());
    }
    bool balanced() {
        return testkit::goods_by_category(kit.town()) ==
               testkit::booked_goods(goods_at_start, books_at_start, kit.town());
    }
    std::int32_t held(std::uint64_t inventory, std::uint64_t material) {
        for (const InventoryItem& item : kit.town().inventories.at(inventory).items)
            if (item.material == material) return item.count;
        return 0;
    }
    std::int32_t carried(std::uint64_t material) {
        std::int32_t n = 0;
        for (const CitizenRecord& r : kit.town().agents.citizen_records)
            for (const InventoryItem& item : r.carried)
                if (item.material == material) n += item.count;
        return n;
    }
};

// Whether the citizen's plan holds a drop-off into the inventory.
bool plans_drop_into(const Town& town, CitizenIndex c, std::uint64_t inventory) {
    for (const auto& level : town.agents.character_records.at(c).actions.levels)
        for (const ActionEntry& e : level)
            if (const auto* d = std::get_if<action::DropOffRawMaterial>(&e.action);
                d != nullptr && d->storage == static_cast<std::int64_t>(inventory))
                return true;
    return false;
}

TEST(DeliveryFrame, ASiteIsClearedSuppliedAndBuiltWithItsGoodsBalanced) {
    GoodsTown t;
    Town& town = t.kit.town();
    // The tree's logs lie as a pile of 3 (either yield slot), counted as
    // made by the production tracker.
    const std::uint64_t log_pile = test::pile_template(t.kit, t.logs);
    town.templates[log_pile].yields[0] = town.templates[log_pile].yields[1] = 3;
    town.templates[log_pile].raw_material_values[0] = 1;
    const std::uint64_t tree = t.kit.natural("dx:tree");
    town.templates[tree].clearing = ClearingDescription{.name = "tree", .work_time = 2.0f, .tool = 2};
    town.templates[tree].yield_template = log_pile;

    const std::uint64_t hut = t.kit.building("dx:hut", 2, 2);
    town.templates[hut].build_points = {Vec3{-1.6f, 0.0f, 0.0f}, Vec3{1.6f, 0.0f, 0.0f}};
    SiteTemplate st;
    st.entity_template = hut;
    st.machine_kinds = {MachineKind::ClearArea, MachineKind::Build};
    st.workers = 2;
    st.material_needs = {{{4, t.wood}}};
    st.work_per_stage = 2;
    st.clearing = SiteClearing{.clear_resources = 1};
    const EntityId site = t.kit.place_site(t.kit.add_site_template(st), 12, 12);
    Workplace wp;
    wp.default_limit = 2;
    town.professions.workplaces[site] = wp;
    // The tree stands on the site's north-east cell.
    const EntityId oak = t.kit.place(tree, 13, 12);
    town.placed[oak].growth_value = 1.0f;
    const std::size_t oak_cell = static_cast<std::size_t>(t.kit.cell(13, 12));

    t.kit.stock(t.store_inventory, t.wood, 6);
    t.kit.add_citizen(4, 8, {.profession = t.laborer});
    t.kit.add_citizen(5, 8, {.profession = t.laborer});
    t.kit.add_citizen(16, 6, {.profession = t.builder});
    t.open_books();

    std::vector<std::int8_t> states;
    std::optional<EntityId> pile;
    bool stored_by_order = false;  // a carrier of the logs planned its way to the storehouse
    bool ready_seen = false;       // the site's materials were ready before it was built
    std::int32_t most_logs_carried = 0;
    std::uint64_t frame = 0;
    for (; frame < kMaxFrames; ++frame) {
        testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
        ASSERT_TRUE(t.balanced()) << "frame " << frame;
        const std::int8_t s = town.sites.at(site).machine.state;
        if (states.empty() || states.back() != s) states.push_back(s);
        if (!pile) {
            for (const auto& [id, p] : town.piles) pile = id;
        }
        if (t.carried(t.logs) > 0) {
            most_logs_carried = std::max(most_logs_carried, t.carried(t.logs));
            for (CitizenIndex c = 0; c < town.agents.citizen_records.size(); ++c)
                if (!town.agents.citizen_records[c].carried.empty() && plans_drop_into(town, c, t.store_inventory))
                    stored_by_order = true;
        }
        if (s == 8) {
            TownContext ctx = t.kit.context();
            ready_seen = ready_seen || site_materials_ready(ctx, site);
        }
        if (s == 2 && town.piles.empty() && t.carried(t.logs) == 0 && t.carried(t.wood) == 0) break;
    }
    ASSERT_LT(frame, kMaxFrames) << "state " << int(town.sites.at(site).machine.state) << ", piles "
                                 << town.piles.size();

    // Placed and cleared (0), waiting for its materials (1), built (8),
    // finished (2).
    EXPECT_EQ(states, (std::vector<std::int8_t>{0, 1, 8, 2}));
    // The tree was cleared and left its logs as a pile on its own cell,
    // which was picked up, carried and stored.
    EXPECT_EQ(town.placed[oak].dying, 1);
    ASSERT_TRUE(pile.has_value());
    EXPECT_EQ(town.placed[*pile].x, 13);
    EXPECT_EQ(town.placed[*pile].alive, 0);
    EXPECT_FALSE(town.town_map.ground_cells[oak_cell].set != 0 &&
                 town.town_map.ground_cells[oak_cell].entity == *pile);
    EXPECT_EQ(most_logs_carried, 3);
    EXPECT_TRUE(stored_by_order);
    EXPECT_EQ(t.held(t.store_inventory, t.logs), 3);
    // Four of the six wood went into the building; the rest stays stored.
    EXPECT_TRUE(ready_seen);
    EXPECT_EQ(t.held(t.store_inventory, t.wood), 2);
    EXPECT_EQ(t.held(town.sites.at(site).inventory, t.wood), 0);
    // Made: the three logs; used: the four wood.
    const testkit::GoodsBooks books = testkit::goods_books(town);
    const auto logs_category = *stock_category_of_flags(town.raw_materials[t.logs].flags);
    const auto wood_category = *stock_category_of_flags(town.raw_materials[t.wood].flags);
    EXPECT_EQ(books.made.at(logs_category) - t.books_at_start.made.at(logs_category), 3);
    EXPECT_EQ(books.used.at(wood_category) - t.books_at_start.used.at(wood_category), 4);
    // Every claim is released: no job is left; nothing is reserved in the
    // storehouse any more.
    EXPECT_TRUE(town.jobs.works.empty());
    for (const InventoryItem& item : town.inventories.at(t.store_inventory).items) EXPECT_EQ(item.reserved, 0);
}

TEST(DeliveryFrame, AStorehouseTakesInThePilesUnderItWhileTheyFit) {
    GoodsTown t;
    Town& town = t.kit.town();
    // A 3 × 2 barn that holds 10 units; it leaves the ground to the piles.
    const std::uint64_t barn = t.kit.storehouse("dx:barn", 3, 2, 10);
    town.site_templates[barn].machine_kinds = {MachineKind::AbsorbResource};
    town.templates[town.site_templates[barn].entity_template].map->suppressing = true;
    const EntityId b = t.kit.place_site(barn, 10, 10);
    t.kit.put_in_state(b, 0);
    const test::GroundLayers before = test::ground_layers(town.town_map);
    // In row order: 6 fits, 5 then does not, 4 still does; the pile of 2
    // lies outside the barn.
    const std::uint64_t log_pile = test::pile_template(t.kit, t.logs);
    TownContext ctx = t.kit.context();
    const EntityId six = create_pile(ctx, log_pile, 10, 10, 6, 0.0f, 0, 0);
    const EntityId five = create_pile(ctx, log_pile, 11, 10, 5, 0.0f, 0, 0);
    const EntityId four = create_pile(ctx, log_pile, 10, 11, 4, 0.0f, 0, 0);
    const EntityId outside = create_pile(ctx, log_pile, 14, 10, 2, 0.0f, 0, 0);
    queue_pickup_jobs(ctx, town.jobs);
    ASSERT_EQ(town.jobs.works.size(), 4u);
    t.open_books();

    testkit::run_town_steps(t.kit, t.tables, 3);
    EXPECT_TRUE(t.balanced());
    EXPECT_EQ(t.held(town.sites.at(b).inventory, t.logs), 10);
    EXPECT_FALSE(town.piles.contains(six));
    EXPECT_FALSE(town.piles.contains(four));
    ASSERT_TRUE(town.piles.contains(five));
    EXPECT_EQ(town.piles.at(five).count, 5);
    EXPECT_TRUE(town.piles.contains(outside));
    EXPECT_EQ(town.placed[six].alive, 0);
    // The taken piles' pick-up jobs went with them.
    EXPECT_EQ(town.jobs.works.size(), 2u);

    // Without the piles the map is as it was before them.
    remove_pile(ctx, town.jobs, five);
    remove_pile(ctx, town.jobs, outside);
    EXPECT_EQ(test::ground_layers(town.town_map), before);
}

// A site that clears at once takes everything off its ground on entering:
// the tree falls, the pile goes with its job (its goods are lost with it),
// and the shed in the way is pulled down by the demolition rule itself (the
// lives pass of the same step takes its site away).
TEST(DeliveryFrame, ASiteClearedAtOnceEmptiesItsGroundInItsFirstStep) {
    GoodsTown t;
    Town& town = t.kit.town();
    SiteTemplate st;
    st.entity_template = t.kit.building("dx:hall", 3, 2);
    st.machine_kinds = {MachineKind::ClearArea, MachineKind::Build};
    st.clearing = SiteClearing{.clear_resources = 1, .clear_at_once = 1};
    const EntityId hall = t.kit.place_site(t.kit.add_site_template(st), 10, 10);
    SiteTemplate shed_template;
    shed_template.entity_template = t.kit.building("dx:shed", 1, 1);
    const EntityId shed = t.kit.place_site(t.kit.add_site_template(shed_template), 12, 11);
    const std::uint64_t tree = t.kit.natural("dx:tree");
    town.templates[tree].clearing = ClearingDescription{.name = "tree", .work_time = 2.0f};
    const EntityId oak = t.kit.place(tree, 10, 10);
    const std::uint64_t log_pile = test::pile_template(t.kit, t.logs);
    TownContext ctx = t.kit.context();
    const EntityId pile = create_pile(ctx, log_pile, 11, 10, 3, 0.0f, 0, 0);
    queue_pickup_jobs(ctx, town.jobs);
    const JobId pickup = town.piles.at(pile).pickup_job;

    testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
    EXPECT_EQ(town.placed[oak].dying, 1);
    EXPECT_FALSE(town.piles.contains(pile));
    EXPECT_FALSE(town.jobs.works.contains(pickup));
    EXPECT_FALSE(town.sites.contains(shed));
    EXPECT_EQ(town.placed[shed].dying, 1);
    EXPECT_EQ(testkit::count_goods(town)[t.logs], 0);
    // Nothing of the three is left on the ground: the site moved on.
    for (std::int32_t y = 10; y < 12; ++y)
        for (std::int32_t x = 10; x < 13; ++x) {
            const CellEntity& g = town.town_map.ground_cells[static_cast<std::size_t>(t.kit.cell(x, y))];
            EXPECT_FALSE(g.set != 0 && (g.entity == oak || g.entity == pile || g.entity == shed)) << x << "," << y;
        }
    EXPECT_NE(town.sites.at(hall).machine.state, 0);
}

// An abandoned home that still holds goods gets its clearing job from the
// periodic pass over entities (which is not part of the kit's frame: the
// test runs it once a second), a laborer carries the goods to the
// storehouse, and the first pass that finds the home empty takes the job
// away, even while the goods are still on their way.
TEST(DeliveryFrame, AnAbandonedHomeIsEmptiedIntoTheStorehouse) {
    GoodsTown t;
    Town& town = t.kit.town();
    const std::uint64_t house = t.kit.residence("dx:house", 2, 2);
    town.templates[town.site_templates[house].entity_template].use_points = {Vec3{0.0f, -1.5f, 0.0f}};
    const EntityId home = t.kit.place_site(house, 12, 12);
    t.kit.put_in_state(home, 2);
    town.building_records[home] = ResidenceRecord{};  // nobody lives there
    const std::uint64_t home_inventory = town.sites.at(home).inventory;
    t.kit.stock(home_inventory, t.wood, 5);
    t.kit.add_citizen(4, 8, {.profession = t.laborer});
    t.open_books();

    const std::vector<std::pair<EntityId, Micros>> homes = {{home, 1'000'000}};
    bool job_seen = false;
    std::uint64_t frame = 0;
    for (; frame < kMaxFrames; ++frame) {
        if (frame % 60 == 0) {
            TownContext ctx = t.kit.context();
            refresh_home_clear_job(ctx, town.jobs, homes);
            apply_job_queue_changes(town.jobs, ctx);
        }
        const JobId job = town.sites.at(home).job;
        const bool job_live = job >= 0 && town.jobs.works.contains(job);
        job_seen = job_seen || job_live;
        if (job_seen && !job_live && t.carried(t.wood) == 0) break;
        testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
        ASSERT_TRUE(t.balanced()) << "frame " << frame;
    }
    ASSERT_LT(frame, kMaxFrames) << "the home kept its job";
    EXPECT_TRUE(job_seen);
    EXPECT_EQ(t.held(home_inventory, t.wood), 0);
    EXPECT_EQ(t.held(t.store_inventory, t.wood), 5);
    EXPECT_EQ(t.carried(t.wood), 0);
    EXPECT_TRUE(town.jobs.works.empty());
}

}  // namespace
}  // namespace hm::game
