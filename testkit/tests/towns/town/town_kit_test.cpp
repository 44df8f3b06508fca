// The test town kit builds the towns it promises.
#include <gtest/gtest.h>

#include "hm/game/layout/town/context.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::testkit {
namespace {

using namespace hm::game;

TEST(TownKit, LargeMapHasTwoRegionsAcrossTheRiver) {
    TownKit kit = TownKit::large();
    const TownContext ctx = kit.context();
    // The regions lie in one flat array, so kit.cell turns each column and row into its index.
    const auto& regions = kit.town().agents.regions;
    const auto west = regions[static_cast<std::size_t>(kit.cell(5, 5))];
    const auto east = regions[static_cast<std::size_t>(kit.cell(40, 5))];
    // The inequality alone would still pass if one of the cells held 0, so both are checked
    // against 0 first.
    EXPECT_NE(west, 0);
    EXPECT_NE(east, 0);
    EXPECT_NE(west, east);
    EXPECT_EQ(kit.town().town_map.cell_types[static_cast<std::size_t>(kit.cell(30, 30))], kKindDeep);
    EXPECT_EQ(kit.town().town_map.cell_types[static_cast<std::size_t>(kit.cell(50, 50))], kKindHigh);
    EXPECT_EQ(ctx.width, 64);
}

TEST(TownKit, PlacesSitesStoragesPilesAndCitizens) {
    TownKit kit = TownKit::small();
    const auto wood = kit.add_material("wood", 0x40);
    const auto laborer = kit.add_profession("p:laborer");
    const auto builder = kit.add_profession("p:builder");
    // Adding a profession under one of these names must also fill the matching field of the
    // settings.
    EXPECT_EQ(kit.town().profession_settings.laborer, laborer);
    EXPECT_EQ(kit.town().profession_settings.builder, builder);

    const EntityId home = kit.place_site(kit.residence("house", 2, 2, 2), 1, 1);
    const EntityId shop = kit.place_site(kit.workplace("shop", 3, 2, builder, 2), 5, 1);
    const EntityId store = kit.place_storage(10, 10, 2, 2, 50, 0x40);
    const EntityId pile = kit.place_pile(wood, 4, 8, 8);
    const CitizenIndex c = kit.add_citizen(3, 3, {.age = 20.0f, .sex = 1, .profession = laborer});

    // A reference, so the stock added further down shows through it.
    const Town& t = kit.town();
    // House, shop, storage and pile make four; the citizen is counted in citizen_records instead.
    EXPECT_EQ(t.placed.size(), 4u);
    EXPECT_EQ(t.sites.at(home).machine.kinds, std::vector<MachineKind>{MachineKind::Residence});
    EXPECT_EQ(t.site_templates[t.sites.at(home).template_index].residence->families, 2);
    EXPECT_EQ(t.placed[shop].w, 3);
    // The 3 by 2 shop at (5, 1) covers columns 5 to 7 and rows 1 to 2, so this is its far corner.
    EXPECT_EQ(t.town_map.occupancy[static_cast<std::size_t>(kit.cell(7, 2))], (CellEntity{1, shop}));
    // An assertion that stops the test, because the lines below index storages[0].
    ASSERT_EQ(t.storages.size(), 1u);
    EXPECT_EQ(t.storages[0].placed, store);
    EXPECT_EQ(t.inventories[t.storages[0].inventory].capacity, 50);
    EXPECT_EQ(t.piles.at(pile).count, 4);
    EXPECT_EQ(t.piles.at(pile).storage_class, 4u);
    EXPECT_EQ(t.agents.citizen_records.size(), 1u);
    EXPECT_EQ(t.agents.character_records[c].position, kit.centre_of(3, 3));

    // Stocking the same material twice must merge into one entry: 3 and 2 give 5.
    kit.stock(t.storages[0].inventory, wood, 3);
    kit.stock(t.storages[0].inventory, wood, 2);
    EXPECT_EQ(t.inventories[t.storages[0].inventory].items, (std::vector<InventoryItem>{{wood, 5, 0}}));
}

TEST(TownKit, TurnedPlacementSwapsTheFootprint) {
    TownKit kit = TownKit::small();
    const auto hall = kit.building("hall", 3, 1);
    const EntityId e = kit.place(hall, 2, 2, 90.0f);
    EXPECT_EQ(kit.town().placed[e].w, 1);
    EXPECT_EQ(kit.town().placed[e].h, 3);
    // Turned, the hall covers rows 2 to 4 of column 2; unturned it would cover columns 2 to 4 of
    // row 2 and miss this cell.
    EXPECT_EQ(kit.town().town_map.occupancy[static_cast<std::size_t>(kit.cell(2, 4))].set, 1u);
}

}  // namespace
}  // namespace hm::testkit
