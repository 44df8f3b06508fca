// The wildlife collections: registrations of a loaded town, wildlife placed
// entities, the free-cell search near a cell and the removal of animals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

// A W-wide map of flat, free cells.
TownMap open_map(std::int32_t w) {
    testkit::TownKit kit(w);
    TownMap map = std::move(kit.town().town_map);
    std::fill(map.cell_types.begin(), map.cell_types.end(), std::uint8_t{2});
    std::fill(map.occupancy.begin(), map.occupancy.end(), CellEntity{});
    return map;
}

TEST(WildlifeStore, RegistrationsNameTheirEntitiesAndReplace) {
    CharacterStore s;
    EXPECT_EQ(add_population(s, Population{.entity = 7}), 0u);
    EXPECT_EQ(add_herd(s, Herd{.entity = 8}), 0u);
    EXPECT_EQ(add_herd(s, Herd{.entity = 9}), 1u);
    // A second population on the same entity replaces the kind entry.
    EXPECT_EQ(add_population(s, Population{.entity = 7, .width = 4}), 1u);
    EXPECT_EQ(s.kinds.at(7), (WildlifeEntry{WildlifeKind::Population, 1}));
    EXPECT_EQ(s.kinds.at(9), (WildlifeEntry{WildlifeKind::Herd, 1}));
    load_animal(s, 10, Animal{.template_index = 1});
    load_animal(s, 10, Animal{.template_index = 2});
    EXPECT_EQ(s.kinds.at(10).kind, WildlifeKind::Animal);
    ASSERT_EQ(s.animals.size(), 1u);
    EXPECT_EQ(s.animals.at(10).template_index, 2u);
}

TEST(WildlifeStore, CellIndexOfAWorldPoint) {
    struct Case {
        const char* name;
        float x, y;
        std::int32_t cell;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"the centre", 0.0f, 0.0f, 8 + 8 * 16},
        {"just below a cell edge floors", -0.01f, 0.99f, 7 + 8 * 16},
        {"beyond the map holds to its edge", -100.0f, 100.0f, 0 + 15 * 16},
        {"NaN counts as 0 before the shift", std::nanf(""), 0.0f, 0 + 8 * 16},
        {"infinities saturate to the edges", inf, -inf, 15 + 0 * 16},
    };
    for (const Case& c : cases) EXPECT_EQ(wildlife_cell_index(16, c.x, c.y), c.cell) << c.name;
}

TEST(WildlifeStore, AWildlifeEntityStandsOnItsCell) {
    std::vector<EntityTemplate> templates(2);
    templates[1].bucket = 3;
    std::vector<PlacedEntity> placed(5);
    const EntityId e = add_wildlife_entity(placed, templates, 16, 1, {2.5f, -3.5f, 1.0f});
    EXPECT_EQ(e, 5u);
    const PlacedEntity& p = placed[e];
    EXPECT_EQ(p.bucket, 3u);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 4);
    EXPECT_EQ(p.model, kNoIndex);
    EXPECT_EQ(p.alive, 1);
    EXPECT_EQ(p.position.z, 1.0f);
}

TEST(WildlifeStore, FreeCellSearchOnTheSquaresAroundTheStart) {
    struct Case {
        const char* name;
        std::int32_t start;
        std::vector<std::int32_t> held;  // cells that are not free
        std::int32_t want;
    };
    constexpr std::int32_t W = 16;
    // Start (8, 8): the first square of side 5 starts at (6, 6).
    std::vector<std::int32_t> all_but_start;
    for (std::int32_t i = 0; i < W * W; ++i)
        if (i != 8 + 8 * W) all_but_start.push_back(i);
    const Case cases[] = {
        {"the top-left corner of the first square", 8 + 8 * W, {}, 6 + 6 * W},
        {"then the same column of the bottom row", 8 + 8 * W, {6 + 6 * W}, 6 + 10 * W},
        {"then along the top row", 8 + 8 * W, {6 + 6 * W, 6 + 10 * W}, 7 + 6 * W},
        // A square clipped at the map's first row and column starts at the
        // corner, which may be the start cell itself.
        {"clipped at the corner: the corner first", 1 + 1 * W, {}, 0},
        {"clipped at the corner, the corner held", 1 + 1 * W, {0}, 0 + 4 * W},
        // Clipped at the far side the square stops one short of the last
        // column (w = W - x0 - 1).
        {"clipped at the right edge", 15 + 8 * W, {}, 13 + 6 * W},
        {"nothing free: the start itself", 8 + 8 * W, all_but_start, 8 + 8 * W},
    };
    for (const Case& c : cases) {
        TownMap map = open_map(W);
        for (const std::int32_t h : c.held) map.occupancy[static_cast<std::size_t>(h)] = {1, 99};
        EXPECT_EQ(find_free_cell_near(map, c.start), c.want) << c.name;
    }
    // A cell of another kind (a flag bit above the low five) is not flat.
    TownMap map = open_map(W);
    map.cell_types[6 + 6 * W] = 2 | 0x20;
    EXPECT_EQ(find_free_cell_near(map, 8 + 8 * W), 6 + 10 * W);
}

// A herd animal, a pasture animal and a stray, each in the tree and the
// scheduler.
struct Animals {
    CharacterStore s;
    std::vector<PlacedEntity> placed = std::vector<PlacedEntity>(6);
    core::Scheduler scheduler;
    Animals() {
        s.tree = new_character_tree();
        add_herd(s, Herd{.animals = {1, 2, 1}, .entity = 0});
        s.pasture_livestock[5] = PastureLivestock{.animals = {3}};
        s.stray_livestock = {4};
        const auto add = [&](EntityId e, Animal a) {
            a.character.tree_slot = character_tree_add(s.tree, CharacterKind::Animal, e, {0, 0, 0}, 0.5f);
            load_animal(s, e, std::move(a));
            EXPECT_TRUE(core::schedule_components(scheduler, e, e, 3).has_value());
        };
        add(1, Animal{.herd = 0});
        add(2, Animal{.herd = 0});
        add(3, Animal{.owner = {LivestockOwnerKind::Pasture, 5}});
        add(4, Animal{.owner = {LivestockOwnerKind::Stray, 0}});
    }
};

TEST(WildlifeStore, RemovingAnAnimalTakesItOutOfItsGroupOnce) {
    Animals t;
    remove_animal(t.s, 1);
    remove_animal(t.s, 1);  // a second removal changes nothing
    remove_animal(t.s, 0);  // the herd is no animal
    remove_animal(t.s, 3);
    remove_animal(t.s, 4);
    EXPECT_EQ(t.s.herds[0].animals, (std::vector<EntityId>{2}));
    EXPECT_TRUE(t.s.pasture_livestock.at(5).animals.empty());
    EXPECT_TRUE(t.s.stray_livestock.empty());
    EXPECT_EQ(t.s.removed_animals, (std::vector<EntityId>{1, 3, 4}));
    EXPECT_FALSE(t.s.animals.at(1).herd.has_value());
    // Until the flush the animals stay in the world.
    EXPECT_EQ(t.placed[1].alive, 1);
}

TEST(WildlifeStore, TheFlushTakesRemovedAnimalsOutOfEveryCollection) {
    Animals t;
    const std::int32_t slot = t.s.animals.at(1).character.tree_slot;
    remove_animal(t.s, 1);
    EXPECT_TRUE(flush_removed_animals(t.s, t.placed, t.scheduler));
    EXPECT_FALSE(t.s.animals.contains(1));
    EXPECT_FALSE(t.s.kinds.contains(1));
    EXPECT_TRUE(t.s.removed_animals.empty());
    EXPECT_EQ(t.placed[1].alive, 0);
    EXPECT_EQ(t.placed.size(), 6u);  // the id is never handed out again
    EXPECT_EQ(t.s.tree.slots[static_cast<std::size_t>(slot)].kind, CharacterKind::Free);
    const core::SchedulerSlot* sched = core::scheduler_slot(t.scheduler, 1);
    EXPECT_TRUE(sched == nullptr || !sched->active);
    // The others are untouched; an empty queue flushes nothing.
    EXPECT_EQ(t.placed[2].alive, 1);
    EXPECT_TRUE(t.s.animals.contains(2));
    EXPECT_FALSE(flush_removed_animals(t.s, t.placed, t.scheduler));
}

}  // namespace
}  // namespace hm::game
