// A merchant's whole visit in the kit's town frame: a trading post on a
// 32-cell coast (the sea is rows 24 to 31) schedules a merchant, the boat
// sails in along the route points, docks, the standing orders buy, the
// player exchanges goods and buys two sheep, the boat leaves after its stay
// and is removed at the route's end.
#include <gtest/gtest.h>

#include <limits>

#include "hm/game/model/town_map.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/testkit/town_frame.hpp"
#include "trade_fixture.hpp"

namespace hm::game {
namespace {

using test::kStoneClass;
using test::kWoodClass;
using test::TradeTown;

constexpr float kDt = 0.1f;

// The livestock rules' part, as the pastures will do it: strays placed
// between the post's two points.
void spawn_strays(TownContext& ctx, std::uint64_t kind, std::int32_t count, Vec3 a, Vec3 b, AnimalArea) {
    for (std::int32_t i = 0; i < count; ++i) {
        PlacedEntity p;
        p.template_index = kind;
        p.alive = 1;
        const float f = (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        p.position = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z};
        ctx.town.characters.stray_livestock.push_back(ctx.town.placed.size());
        ctx.town.placed.push_back(p);
    }
}

struct CoastFrame : TradeTown {
    testkit::FrameTables tables;
    std::vector<std::int8_t> states;

    CoastFrame() : TradeTown(32, 200, false) {
        kit.paint(0, 24, 31, 31, kKindShallow);
        kit.refresh_paths();
        testkit::install_walk_animations(kit);
        tables.hooks.spawn_traded_livestock = &spawn_strays;
        Town& town = kit.town();
        EntityTemplate& own = town.templates[st().entity_template];
        own.named_points = {{"boat", {0.0f, 20.0f, 0.0f}, 0}};
        own.create_points = {{-2.0f, 2.0f, 0.0f}, {2.0f, 3.0f, 0.0f}};
        town.boat_characters[st().trade->boat_template] = formats::CharacterDescription{};
        town.characters.animal_parameters[town.trade_values[sheep_good].template_index] = {};
        town.river_points = {{-30, 12}, {-14, 12}, {14, 12}, {30, 12}};
        // The merchant brings sheep and stone; the next one sets out after
        // about a quarter of a minute.
        st().trade->merchants[0].goods = {"Template\\Sheep.rsc:resource"};
        st().trade->merchants[0].word_1 = 8;
        st().trade->visits = {{1000, 0.05f, 0.01f, 1, 1}};
        // The frame's registry sync sets the new post up.
        post = kit.place_site(post_tmpl, 6, 6);
        built();
        kit.stock(site().inventory, wood, 40);
        // The player's settings: buy up to three stone at the merchant's
        // arrival.
        town.changes.commands.push_back(command::Trade{post, trade_setting::Mode{1}});
        town.changes.commands.push_back(command::Trade{post, trade_setting::Automatic{0, 3}});
    }

    void step() {
        testkit::run_town_frame(kit, tables, kDt);
        const auto it = kit.town().sites.find(post);
        const std::int8_t s = it == kit.town().sites.end() ? -1 : it->second.machine.state;
        if (states.empty() || states.back() != s) states.push_back(s);
    }
    // Steps until the condition holds; false after `limit` steps.
    template <class F>
    bool run_until(F done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }
    bool docked() { return kit.town().sites.at(post).machine.state == state_id(SiteState::MerchantVisiting); }
    std::int32_t held(std::uint64_t material) {
        std::int32_t n = 0;
        for (const InventoryItem& i : storage().items)
            if (i.material == material) n += i.count;
        return n;
    }
    std::uint64_t digest() { return testkit::town_digest(kit.town(), kit.rng()); }
};

TEST(TradeFrame, AMerchantsWholeVisit) {
    CoastFrame t;
    ASSERT_TRUE(t.run_until([&] { return !t.kit.town().characters.boats.empty(); }, 400));
    const EntityId boat = t.kit.town().characters.boats.begin()->first;
    EXPECT_EQ(*t.trade().merchant, boat);
    // The boat enters along the route points.
    const TradeBoat& b = t.kit.town().characters.boats.at(boat);
    EXPECT_EQ(b.route.front(), (Vec3{-30.0f, 12.0f, 0.0f}));
    EXPECT_EQ(b.route.back(), (Vec3{30.0f, 12.0f, 0.0f}));
    ASSERT_TRUE(t.run_until([&] { return t.docked(); }, 2000));
    EXPECT_EQ(t.states, (std::vector<std::int8_t>{2, 18, 19}));
    const TradeBoat& moored = t.kit.town().characters.boats.at(boat);
    EXPECT_EQ(moored.state, BoatState::Docked);
    const Vec3 gap{moored.dock.x - moored.character.position.x, moored.dock.y - moored.character.position.y, 0.0f};
    EXPECT_LT(gap.x * gap.x + gap.y * gap.y, 0.2f * 0.2f);

    // The standing order bought three stone at the arrival, paid in wood.
    EXPECT_EQ(t.held(t.stone), 3);
    EXPECT_EQ(t.held(t.wood), 38);
    EXPECT_EQ(t.kit.town().statistics.trade_value, 20);
    EXPECT_EQ(t.kit.town().statistics.by_category[0], 2);
    const auto stock_of = [&](std::uint64_t good) {
        for (const TradeStockEntry& e : t.trade().stock)
            if (e.good == good) return e.count;
        return 0;
    };
    ASSERT_GE(stock_of(t.sheep_good), 2);
    ASSERT_GE(stock_of(t.stone_good), 2);
    const std::int32_t sheep_before = stock_of(t.sheep_good);
    const std::int32_t stone_before = stock_of(t.stone_good);

    // The player sells five wood and buys two stone and two sheep.
    t.kit.town().changes.commands.push_back(
        command::Exchange{t.post, {{t.wood, 5}}, {{t.stone_good, 2}, {t.sheep_good, 2}}});
    t.step();
    EXPECT_EQ(t.held(t.wood), 33);
    EXPECT_EQ(t.held(t.stone), 5);
    EXPECT_EQ(stock_of(t.stone_good), stone_before - 2);
    EXPECT_EQ(stock_of(t.sheep_good), sheep_before - 2);
    EXPECT_EQ(t.kit.town().statistics.trade_value, 20 + 5 * 10);
    EXPECT_EQ(t.kit.town().statistics.by_category[0], 2 + 5);
    const auto& strays = t.kit.town().characters.stray_livestock;
    ASSERT_EQ(strays.size(), 2u);
    const Vec3 at = t.kit.town().placed[t.post].position;
    for (const EntityId s : strays) {
        const Vec3 p = t.kit.town().placed[s].position;
        EXPECT_LT(std::abs(p.x - at.x) + std::abs(p.y - at.y), 6.0f);
    }

    // After 900 s the merchant leaves and the boat sails out.
    const int stay = static_cast<int>(900.0f / kDt);
    ASSERT_TRUE(t.run_until([&] { return t.kit.town().sites.at(t.post).machine.state == state_id(SiteState::InService); }, stay + 10));
    EXPECT_EQ(t.states, (std::vector<std::int8_t>{2, 18, 19, 2}));
    EXPECT_FALSE(t.trade().merchant || t.trade().current_merchant >= 0);
    ASSERT_TRUE(t.kit.town().characters.boats.contains(boat));
    EXPECT_EQ(t.kit.town().characters.boats.at(boat).state, BoatState::Leaving);
    ASSERT_TRUE(t.run_until([&] { return !t.kit.town().characters.boats.contains(boat); }, 1500));
    EXPECT_EQ(t.kit.town().placed[boat].alive, 0);
}

TEST(TradeFrame, AHostileExchangeChangesNothing) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    CoastFrame a;
    CoastFrame b;
    ASSERT_TRUE(a.run_until([&] { return a.docked(); }, 2400));
    ASSERT_TRUE(b.run_until([&] { return b.docked(); }, 2400));
    ASSERT_EQ(a.digest(), b.digest());
    const std::uint64_t goods = a.kit.town().trade_values.size();
    const std::uint64_t materials = a.kit.town().raw_materials.size();
    a.kit.town().changes.commands.push_back(command::Exchange{a.post, {{a.wood, kMax}}, {}});
    a.kit.town().changes.commands.push_back(command::Exchange{a.post, {{a.wood, -3}}, {{a.stone_good, -1}}});
    a.kit.town().changes.commands.push_back(command::Exchange{a.post, {}, {{a.sheep_good, kMax}}});
    a.kit.town().changes.commands.push_back(command::Exchange{a.post, {{materials, 1}}, {{goods, 1}}});
    a.kit.town().changes.commands.push_back(command::Exchange{a.post, {{kMax, 1}}, {{kMax, 1}}});
    a.step();
    b.step();
    EXPECT_EQ(a.digest(), b.digest());
    EXPECT_EQ(a.trade(), b.trade());
    EXPECT_EQ(a.storage(), b.storage());
    EXPECT_TRUE(a.kit.town().characters.stray_livestock.empty());
}

}  // namespace
}  // namespace hm::game

namespace hm::game {
namespace {

// The whole visit in a fixed number of steps, with an exchange while the
// merchant is there; the digest is kept, and equal in every build.
TEST(TradeFrame, TheVisitRepeatsItsKeptDigest) {
    CoastFrame t;
    for (int i = 0; i < 700; ++i) t.step();
    ASSERT_TRUE(t.docked());
    t.kit.town().changes.commands.push_back(
        command::Exchange{t.post, {{t.wood, 4}}, {{t.stone_good, 1}, {t.sheep_good, 1}}});
    for (int i = 0; i < 9700; ++i) t.step();
    EXPECT_EQ(t.digest(), 13540844337420933313u);
}

}  // namespace
}  // namespace hm::game
