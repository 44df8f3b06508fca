// The per-site pass: only the due items are stepped, each with its own
// elapsed time, and entities that are not sites pass through harmlessly.
#include <gtest/gtest.h>

#include "hm/game/nature/site_pass/site_pass.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

struct Homes {
    testkit::TownKit kit{24};
    EntityId a = 0;
    EntityId b = 0;

    Homes() {
        kit.town().raw_materials = {{"wood", 0x40 | 0x80, 1, 0}};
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

std::int32_t fuel_used(const Town& town) {
    std::int32_t n = 0;
    for (const std::int32_t k : town.production_counters.category_usage) n += k;
    return n;
}

// Only the due home burns, with its own elapsed time: its fire runs out
// within the visit, so its family puts a log on (the fire lasts its burn
// time again) and the town counts the log used. A warm day lets the fire
// run out without a log.
TEST(SitePass, TheDueHomeBurnsFuelForItsOwnElapsedTime) {
    Homes h;
    TownContext ctx = h.kit.context();
    ctx.temperature = 0;
    const SitePassItem due_a[] = {{h.a, 1'000'000}};
    update_site_pass(ctx, due_a, 16'667);
    EXPECT_EQ(h.home(h.a).fuel, 20'000'000);
    EXPECT_EQ(h.kit.town().inventories[h.home(h.a).inventory].items, (std::vector<InventoryItem>{{0, 2, 0}}));
    EXPECT_EQ(fuel_used(h.kit.town()), 1);
    EXPECT_EQ(h.home(h.b).fuel, 10);
    EXPECT_EQ(h.kit.town().inventories[h.home(h.b).inventory].items, (std::vector<InventoryItem>{{0, 3, 0}}));

    // Half the fire's time: no log yet.
    const SitePassItem half[] = {{h.a, 10'000'000}};
    update_site_pass(ctx, half, 16'667);
    EXPECT_EQ(h.home(h.a).fuel, 10'000'000);
    EXPECT_EQ(fuel_used(h.kit.town()), 1);

    ctx.temperature = 5;
    const SitePassItem warm[] = {{h.a, 30'000'000}};
    update_site_pass(ctx, warm, 16'667);
    EXPECT_EQ(h.home(h.a).fuel, -20'000'000);
    EXPECT_EQ(fuel_used(h.kit.town()), 1);
    EXPECT_EQ(h.kit.town().inventories[h.home(h.a).inventory].items, (std::vector<InventoryItem>{{0, 2, 0}}));
}

TEST(SitePass, DueItemsKeepTheBucketOrderAndLeaveOutIdsThatAreNotPlacedEntities) {
    const core::DueItem due[] = {{.value = 7, .elapsed = 3}, {.value = std::uint64_t{1} << 30, .elapsed = 4},
                                 {.value = 2, .elapsed = 5}};
    EXPECT_EQ(ids_below(due, kPlacedIdLimit), (std::vector<SitePassItem>{{7, 3}, {2, 5}}));
}

}  // namespace
}  // namespace hm::game
