// Residence questions of the need goals: food units, warmth, enough food
// for the families, residences among a list.
#include <gtest/gtest.h>

#include "hm/game/people/needs/needs.hpp"

namespace hm::game {
namespace {

// Items name a material by its row here: 0 bread, 1 logs, 2 fish. Bread and fish share bit 0x20
// and count as food below, logs do not, so reordering the rows changes what the cases mean.
const std::vector<RawMaterial> kMaterials{{"bread", 0x20, 1, 0}, {"logs", 0x40, 1, 0}, {"fish", 0x20, 2, 0}};

TEST(Needs, FoodUnitsCountFreeFoodOnly) {
    EXPECT_EQ(food_units({{{0, 2, 1}}, 10, ~0u}, kMaterials), 1);  // count 2, reserved 1: one unit
    // Three free loaves plus 4 - 2 = 2 free fish make 5; the logs add nothing.
    EXPECT_EQ(food_units({{{0, 3, 0}, {1, 9, 0}, {2, 4, 2}}, 10, ~0u}, kMaterials), 5);
    EXPECT_EQ(food_units({{{1, 9, 0}}, 10, ~0u}, kMaterials), 0);
}

TEST(Needs, WarmByTheTownsWarmthOrByFuel) {
    struct Case {
        float threshold;
        std::int32_t fuel;
        float warmth;
        bool warm;
    };
    // Warmth equal to the threshold is enough, any positive fuel outweighs a warmth of 0, and
    // negative fuel counts as none.
    const Case cases[] = {{5, 0, 5, true}, {5, 0, 4.9f, false}, {5, 1, 0, true}, {5, -1, 0, false}};
    for (const Case& c : cases) {
        ResidenceRecord r;
        r.warmth_threshold = c.threshold;
        r.fuel = c.fuel;
        EXPECT_EQ(residence_is_warm(r, c.warmth), c.warm) << c.threshold << " " << c.fuel << " " << c.warmth;
    }
}

TEST(Needs, EnoughFoodForMembersTimesFamilies) {
    ResidenceRecord r;
    // The empty family keeps its slot but is left out of the multiplier, which is why slot 0 wants
    // 12 and not 18.
    r.families = {{1, 2, 3}, {}, {4}};
    r.inventory = 0;
    struct Case {
        std::int32_t slot;
        std::int32_t bread;  // free units
        bool rule;           // key 196 = 2.7 (2 per member) or absent
        bool enough;
    };
    // Two occupied families: slot 0 wants 3 × 2 × 2 = 12, slot 2 wants 4.
    const Case cases[] = {
        {0, 12, true, true}, {0, 11, true, false}, {-5, 11, true, false}, {2, 4, true, true},
        {2, 3, true, false}, {1, 0, true, true},   {9, 0, true, true},    {0, 0, false, true},
    };
    for (const Case& c : cases) {
        RuleTables rules;
        if (c.rule) rules.floats[RuleKey::FoodPerMember] = 2.7f;
        // One unit is reserved on top, so counting whole stock instead of free units would turn 11
        // loaves into 12 and pass.
        const std::vector<Inventory> inventories{{{{0, c.bread + 1, 1}}, 100, ~0u}};
        EXPECT_EQ(home_has_enough_food(r, c.slot, inventories, kMaterials, rules), c.enough)
            << c.slot << " " << c.bread << " " << c.rule;
    }
}

TEST(Needs, ResidencesAmongKeepListOrder) {
    const std::map<EntityId, ResidenceRecord> residences{{3, {}}, {7, {}}, {9, {}}};
    // 4 has no record and drops out; the repeated 9 stays.
    EXPECT_EQ(residences_among({9, 4, 3, 9}, residences), (std::vector<EntityId>{9, 3, 9}));
    EXPECT_TRUE(residences_among({}, residences).empty());
}

}  // namespace
}  // namespace hm::game
