// A pasture inside the test kit's town frame with real herders: the kind
// chosen by the player, strays gathered, breeding after tending, slaughter
// back down to the capacity, the produce laid out and carried in, the
// player's move to the roomiest pasture, and a demolished pasture's animals
// left as strays.
#include <gtest/gtest.h>

#include <algorithm>

#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

struct PastureTown {
    TownKit kit{32};
    FrameTables tables;
    testkit::PastureFarm farm;
    std::uint64_t sheep = 0, wool = 0, meat = 0;
    std::vector<CitizenIndex> herders;
    std::map<std::uint64_t, std::int64_t> goods_at_start;
    testkit::GoodsBooks books_at_start;

    PastureTown() {
        testkit::install_walk_animations(kit);
        testkit::set_fixture_needs(kit);
        farm = testkit::add_pasture_farm(kit, tables);
        sheep = farm.sheep;
        wool = farm.wool;
        meat = farm.meat;
    }
    EntityId pasture(std::int32_t x, std::int32_t y, std::int32_t n) {
        return testkit::add_pasture(kit, tables, farm, x, y, n, &herders);
    }
    void strays(std::int32_t n, std::int32_t x, std::int32_t y) { testkit::add_stray_sheep(kit, tables, farm, n, x, y); }
    PastureLivestock& stock(EntityId p) { return kit.town().characters.pasture_livestock.at(p); }
    std::int64_t stored(std::uint64_t material) {
        std::int64_t n = 0;
        for (const InventoryItem& i : kit.town().inventories.at(kit.town().sites.at(farm.store).inventory).items)
            if (i.material == material) n += i.count;
        return n;
    }
    void open_books() {
        goods_at_start = testkit::goods_by_category(kit.town());
        books_at_start = testkit::goods_books(kit.town());
    }
    bool balanced() {
        return testkit::goods_by_category(kit.town()) ==
               testkit::booked_goods(goods_at_start, books_at_start, kit.town());
    }
    void frame() { testkit::run_town_frame(kit, tables, 1.0f / 60.0f); }
};

TEST(PasturesFrame, AHerdedPastureBreedsIsSlaughteredDownAndItsWoolIsCarriedIn) {
    PastureTown t;
    Town& town = t.kit.town();
    t.strays(5, 20, 20);
    const EntityId p = t.pasture(12, 12, 2);
    EXPECT_EQ(town.characters.pasture_list, std::vector<EntityId>{p});
    // Without a kind the pasture takes none of the strays.
    t.frame();
    EXPECT_TRUE(t.stock(p).animals.empty());

    town.changes.commands.push_back(command::SetCrop{p, t.sheep});
    t.frame();
    EXPECT_EQ(t.stock(p).livestock_template, t.sheep);
    const std::int32_t capacity = t.stock(p).capacity;
    EXPECT_EQ(capacity, 6);  // 6 × 4 ÷ 4
    EXPECT_EQ(t.stock(p).animals.size(), 5u);
    EXPECT_TRUE(town.characters.stray_livestock.empty());
    t.open_books();

    std::size_t most = 0;
    bool over_capacity = false;
    bool wool_laid = false;
    std::int32_t slaughtered = 0;
    std::size_t last = t.stock(p).animals.size();
    for (int i = 0; i < 60 * 600 && !(over_capacity && t.stored(t.meat) > 0 && t.stored(t.wool) > 0 &&
                                      t.stock(p).animals.size() <= static_cast<std::size_t>(capacity));
         ++i) {
        t.frame();
        ASSERT_TRUE(t.balanced()) << "frame " << i;
        const std::size_t n = t.stock(p).animals.size();
        most = std::max(most, n);
        over_capacity = over_capacity || n > static_cast<std::size_t>(capacity);
        if (n < last) slaughtered += static_cast<std::int32_t>(last - n);
        last = n;
        for (const auto& [id, pile] : town.piles)
            if (pile.material == t.wool) wool_laid = true;
    }
    EXPECT_TRUE(over_capacity);
    EXPECT_LE(most, static_cast<std::size_t>(capacity + 3));
    EXPECT_GT(slaughtered, 0);
    EXPECT_TRUE(wool_laid);
    EXPECT_GT(t.stored(t.wool), 0);
    EXPECT_GT(t.stored(t.meat), 0);
    EXPECT_LE(t.stock(p).animals.size(), static_cast<std::size_t>(capacity));
    // The pasture's livestock is in the kept digest: equal in every build.
    EXPECT_EQ(testkit::town_digest(town, t.kit.rng()), 3565013384092186545u);
}

TEST(PasturesFrame, AnimalsMoveToTheRoomiestPastureAndADemolishedPastureLetsThemStray) {
    PastureTown t;
    Town& town = t.kit.town();
    t.strays(6, 20, 28);
    const EntityId a = t.pasture(4, 12, 0);
    const EntityId b = t.pasture(12, 12, 0);
    const EntityId c = t.pasture(20, 12, 0);
    town.changes.commands.push_back(command::SetCrop{a, t.sheep});
    t.frame();
    ASSERT_EQ(t.stock(a).animals.size(), 6u);
    t.strays(2, 20, 28);
    town.changes.commands.push_back(command::SetCrop{b, t.sheep});
    t.frame();
    ASSERT_EQ(t.stock(b).animals.size(), 2u);
    town.changes.commands.push_back(command::SetCrop{c, t.sheep});
    t.frame();
    const std::vector<EntityId> moved = t.stock(a).animals;

    // All of a's animals leave: the roomiest pasture (c, room 6 against b's
    // 4) takes them.
    town.changes.commands.push_back(command::FieldAction{a, 0});
    t.frame();
    EXPECT_TRUE(t.stock(a).animals.empty());
    EXPECT_EQ(t.stock(b).animals.size(), 2u);
    EXPECT_EQ(t.stock(c).animals, moved);
    for (const EntityId id : moved) EXPECT_EQ(town.characters.animals.at(id).area, t.stock(c).rect);

    // c comes down: its animals are strays again, until a pasture of their
    // kind with room gathers them.
    {
        TownContext ctx = t.kit.context();
        run_site_action(ctx, town.jobs, c, 50);
    }
    EXPECT_TRUE(t.stock(c).animals.empty());
    EXPECT_EQ(town.characters.pasture_list, (std::vector<EntityId>{a, b}));
    for (const EntityId id : moved) {
        EXPECT_EQ(town.characters.animals.at(id).owner.kind, LivestockOwnerKind::Stray);
        EXPECT_NE(std::ranges::find(town.characters.stray_livestock, id), town.characters.stray_livestock.end());
    }
    // The last animal leaves first, so they come back in the reverse order.
    t.frame();
    EXPECT_EQ(t.stock(a).animals, std::vector<EntityId>(moved.rbegin(), moved.rend()));
}

}  // namespace
}  // namespace hm::game
