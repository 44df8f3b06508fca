// The fire test of a citizen's home, workplace and ground, and of one
// building, over the town's burning cells and its count of burning sites.
#include <gtest/gtest.h>

#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

struct FireCase {
    const char* name;
    std::int32_t fire_count;
    // Cells marked burning: (x, y).
    std::vector<std::pair<std::int32_t, std::int32_t>> burning;
    bool with_home;
    bool with_workplace;
    bool expected;
};

class CitizenNearFire : public testing::TestWithParam<FireCase> {};

// A 3 × 3 home at (2, 2) (centre cell (3, 3)), a 2 × 2 workplace at (10, 2)
// (centre cell (11, 3)) and the citizen standing on cell (6, 12).
TEST_P(CitizenNearFire, ReadsTheCentreCellsThenTheGround) {
    const FireCase& c = GetParam();
    TownKit kit = TownKit::small();
    SiteTemplate st;
    st.entity_template = kit.building("home", 3, 3);
    const EntityId home = kit.place_site(kit.add_site_template(st), 2, 2);
    st.entity_template = kit.building("shop", 2, 2);
    const EntityId shop = kit.place_site(kit.add_site_template(st), 10, 2);
    Town& town = kit.town();
    town.fire_fighting.fire_count = c.fire_count;
    if (!c.burning.empty()) town.fire_fighting.burning_counts.assign(256, 0);
    for (const auto& [x, y] : c.burning) town.fire_fighting.burning_counts[static_cast<std::size_t>(kit.cell(x, y))] = 1;
    TownContext ctx = kit.context();
    const Vec3 at = kit.centre_of(6, 12);
    EXPECT_EQ(building_on_fire(ctx, c.with_home ? std::optional(home) : std::nullopt,
                               c.with_workplace ? std::optional(shop) : std::nullopt, at),
              c.expected)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CitizenNearFire,
    testing::Values(FireCase{"nothing burns", 0, {}, true, true, false},
                    FireCase{"a burning home while the count is 0", 0, {{3, 3}}, true, true, false},
                    FireCase{"home centre", 1, {{3, 3}}, true, false, true},
                    FireCase{"home corner is not its centre", 1, {{2, 2}}, true, true, false},
                    FireCase{"workplace centre", 1, {{11, 3}}, true, true, true},
                    FireCase{"workplace burns but the citizen has none", 1, {{11, 3}}, true, false, false},
                    FireCase{"ground under the citizen", 2, {{6, 12}}, false, false, true},
                    FireCase{"fire elsewhere", 1, {{14, 14}}, true, true, false},
                    FireCase{"counts shorter than the map", 1, {}, true, true, false}),
    [](const testing::TestParamInfo<FireCase>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(SiteOnFire, OnlySitesAndOnlyWhileSomethingBurns) {
    TownKit kit = TownKit::small();
    SiteTemplate st;
    st.entity_template = kit.building("home", 2, 2);
    const EntityId home = kit.place_site(kit.add_site_template(st), 4, 4);
    const EntityId tree = kit.place(kit.natural("tree"), 8, 8);
    Town& town = kit.town();
    town.fire_fighting.burning_counts.assign(256, 0);
    town.fire_fighting.burning_counts[static_cast<std::size_t>(kit.cell(5, 5))] = 3;
    town.fire_fighting.burning_counts[static_cast<std::size_t>(kit.cell(8, 8))] = 1;
    TownContext ctx = kit.context();
    EXPECT_FALSE(site_on_fire(ctx, home));
    town.fire_fighting.fire_count = 1;
    EXPECT_TRUE(site_on_fire(ctx, home));
    // A placed entity without a site, and an id past every list.
    EXPECT_FALSE(site_on_fire(ctx, tree));
    EXPECT_FALSE(site_on_fire(ctx, 1000));
    // A home id with no site falls through to the ground.
    EXPECT_TRUE(building_on_fire(ctx, tree, std::nullopt, kit.centre_of(8, 8)));
}

}  // namespace
}  // namespace hm::game
