// The per-site pass: only the due items are stepped, each with its own
// elapsed time, and entities that are not sites pass through harmlessly.
#include <gtest/gtest.h>

#include "hm/game/site_pass/site_pass.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

struct Homes {
    testkit::TownKit kit{24};
    EntityId a = 0;
    EntityId b = 0;

    Homes() {
        kit.town().raw_materials = {{"wood", 0x40, 1, 0}};
        SiteTemplate st;
        st.entity_template = kit.building("home", 2, 2);
        const std::uint64_t t = kit.add_site_template(std::move(st));
        a = kit.place_site(t, 4, 4);
        b = kit.place_site(t, 10, 10);
        for (const EntityId e : {a, b}) {
            ResidenceRecord r;
            r.families = {{1}};
            r.warmth_threshold = 5;
            r.burn_time = 20;
            r.fuel = 10;
            r.inventory = kit.town().inventories.size();
            kit.town().inventories.emplace_back();
            kit.town().inventories.back().items = {{0, 3, 0}};
            kit.town().building_records[e] = r;
        }
    }
    const ResidenceRecord& home(EntityId e) { return kit.town().building_records.at(e); }
};

TEST(SitePass, OnlyDueHomesBurnFuelEachWithItsOwnElapsedTime) {
    Homes h;
    TownContext ctx = h.kit.context();
    ctx.temperature = 0;  // below the homes' threshold
    // The first home's fire runs out within its visit; the second is not due.
    const SitePassItem items[] = {{h.a, 11}};
    update_site_pass(ctx, items, 1);
    EXPECT_EQ(h.home(h.a).fuel, 20'000'000);  // a new unit lit for 20 s
    EXPECT_EQ(h.kit.town().inventories[h.home(h.a).inventory].items, (std::vector<InventoryItem>{{0, 2, 0}}));
    EXPECT_EQ(h.home(h.b).fuel, 10);
    EXPECT_EQ(h.kit.town().inventories[h.home(h.b).inventory].items, (std::vector<InventoryItem>{{0, 3, 0}}));
}

TEST(SitePass, ItemsThatAreNotSitesAndAnEmptyListChangeNothing) {
    Homes h;
    TownContext ctx = h.kit.context();
    ctx.temperature = 0;
    const auto records = h.kit.town().building_records;
    const auto inventories = h.kit.town().inventories;
    const auto sites = h.kit.town().sites;
    update_site_pass(ctx, {}, 1'000'000);
    const SitePassItem strangers[] = {{h.kit.town().placed.size() + 5, 1'000'000}};
    update_site_pass(ctx, strangers, 1'000'000);
    EXPECT_EQ(h.kit.town().building_records, records);
    EXPECT_EQ(h.kit.town().inventories, inventories);
    EXPECT_EQ(h.kit.town().sites, sites);
}

TEST(SitePass, DueItemsKeepTheBucketOrderAndLeaveOutIdsThatAreNotPlacedEntities) {
    const core::DueItem due[] = {{.value = 7, .elapsed = 3}, {.value = std::uint64_t{1} << 30, .elapsed = 4},
                                 {.value = 2, .elapsed = 5}};
    EXPECT_EQ(due_site_items(due), (std::vector<SitePassItem>{{7, 3}, {2, 5}}));
}

}  // namespace
}  // namespace hm::game
