/*
 * Checks the trade and market description parsers and the rules that work on their data: prices,
 * visit timing, offered goods and room in a market. Parsing tests build nested, counted lists in
 * stored order and compare the result, or the error text for a broken count or a cut body. The
 * rule tests skip the bytes and fill the structs directly, mostly as tables of named cases whose
 * name is printed on failure. Trade and market differ in how they treat a negative count, and both
 * behaviours are fixed here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/economy/trade.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::kDescriptionBodyOffset;

TEST(TradeDescription, WholeRecord) {
    auto d = parse_trade_description(make_resource("TradeDescription", 2, [](CrsBuilder& b) {
        b.ref("Template/Trader.rsc:resource").i32(1);
        b.ref("Dialog/Trade.rsc").str("merchant_food");
        // A merchant carries two counted lists one after the other, goods references and then
        // plain words. The absent second reference counts as one of the 2 and keeps its place as
        // nullopt.
        b.i32(2).ref("Template/Fish.rsc:resource").no_ref();
        b.i32(1).u32(99);
        b.u32(1).u32(0x20).u32(0x40).u32(0x400);
        // The leading 2 is the interval count; five fields per interval follow, with the count
        // limit first.
        b.i32(2).i32(10).f32(6.0f).f32(1.0f).u32(4).u32(5).i32(20).f32(3.0f).f32(0.5f).u32(6).u32(7);
        // These two references stand alone between the interval list and the notes, with no count
        // before them. The first is absent, so reading them in the wrong order would show.
        b.no_ref().ref("Game/Boat.rsc");
        b.i32(1).u32(8).str("a").str("b");
        b.f32(0.25f).i32(2);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->trader, "Template/Trader.rsc:resource");
    ASSERT_EQ(d->merchants.size(), 1u);
    const MerchantKind merchant{"Dialog/Trade.rsc", "merchant_food", {"Template/Fish.rsc:resource", std::nullopt},
                                {99}, 1, 0x20, 0x40, 0x400};
    EXPECT_EQ(d->merchants[0], merchant);
    EXPECT_EQ(d->visit_intervals, (std::vector<VisitInterval>{{10, 6.0f, 1.0f, 4, 5}, {20, 3.0f, 0.5f, 6, 7}}));
    EXPECT_EQ(d->reference_2, std::nullopt);
    EXPECT_EQ(d->reference_3, "Game/Boat.rsc");
    EXPECT_EQ(d->notes, (std::vector<TradeNote>{{8, "a", "b"}}));
    EXPECT_EQ(d->visitor_risk, 0.25f);
    EXPECT_EQ(d->visitor_time, 2);
}

TEST(TradeDescription, EmptyAndBrokenBodies) {
    auto empty = make_resource("TradeDescription", 0, [](CrsBuilder& b) {
        b.no_ref().i32(0).i32(0).no_ref().no_ref().i32(0).f32(0.5f).i32(1);
    });
    // The smallest body is 1 + 4 + 4 + 1 + 1 + 4 + 4 + 4 = 23 bytes, and 8 more bytes follow it in
    // the resource.
    EXPECT_EQ(empty.size(), kDescriptionBodyOffset + 23 + 8);
    auto e = parse_trade_description(empty);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->trader, std::nullopt);
    EXPECT_TRUE(e->merchants.empty());

    struct Case {
        const char* name;
        std::function<void(CrsBuilder&)> body;
        std::string error;
    };
    // Every list in the record gets a negative count once, which must be refused as such and not
    // taken as an empty list or a huge size. The offset in the last case is absolute: the body
    // starts at 0x28, and 1 + 4 + 4 + 4 + 4 = 17 bytes later is 0x39.
    const std::vector<Case> cases = {
        {"negative merchant count", [](CrsBuilder& b) { b.no_ref().i32(-1); }, "format error: negative count -1"},
        {"negative goods count",
         [](CrsBuilder& b) { b.no_ref().i32(1).no_ref().str("m").i32(-1).i32(0); },
         "format error: negative count -1"},
        {"negative goods words", [](CrsBuilder& b) { b.no_ref().i32(1).no_ref().str("m").i32(0).i32(-4); },
         "format error: negative count -4"},
        {"negative interval count", [](CrsBuilder& b) { b.no_ref().i32(0).i32(-2); }, "format error: negative count -2"},
        {"negative notes count",
         [](CrsBuilder& b) { b.no_ref().i32(0).i32(0).no_ref().no_ref().i32(-3); },
         "format error: negative count -3"},
        {"interval cut short", [](CrsBuilder& b) { b.no_ref().i32(0).i32(1).i32(10).f32(1.0f); },
         "truncated: wanted 4 bytes at 0x39"},  // body + 17: the third word of the entry
    };
    for (const Case& c : cases) {
        auto d = parse_trade_description(make_resource("TradeDescription", 0, c.body));
        ASSERT_FALSE(d) << c.name;
        EXPECT_EQ(d.error().to_string(), c.error) << c.name;
    }
}

TEST(MarketDescription, PairsOrNone) {
    // Unlike the trade lists, a negative pair count is accepted here and gives no pairs.
    auto none = parse_market_description(make_resource("MarketDescription", 0, [](CrsBuilder& b) { b.f32(0.8f).i32(-5); }));
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_EQ(*none, (MarketDescription{0.8f, {}}));

    auto two = parse_market_description(make_resource("MarketDescription", 4, [](CrsBuilder& b) {
        b.f32(0.5f).i32(2).u32(5).u32(50).u32(6).u32(60);
    }));
    ASSERT_TRUE(two) << two.error().to_string();
    EXPECT_EQ(*two, (MarketDescription{0.5f, {{5, 50}, {6, 60}}}));

    auto short_pairs = parse_market_description(make_resource("MarketDescription", 0, [](CrsBuilder& b) {
        // Three pairs are announced and two written, so after 8 bytes of head and 16 bytes of
        // pairs the first word of the third is missing.
        b.f32(0.5f).i32(3).u32(5).u32(50).u32(6).u32(60);
    }));
    ASSERT_FALSE(short_pairs);
    EXPECT_EQ(short_pairs.error(), FormatError::truncated(kDescriptionBodyOffset + 8 + 16, 4));
}

TEST(TradeDescription, Prices) {
    // The last two fields are flag masks: goods that share a bit with 0x20 fetch the full price,
    // those that share one with 0x40 the reduced price.
    const std::vector<MerchantKind> merchants = {MerchantKind{{}, "m", {}, {}, 0, 0, 0x20, 0x40}};
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::int32_t chosen, value;
        std::uint32_t flags;
        std::optional<std::int32_t> price;
    };
    // The full mask is tested first, so 0x60, which matches both, pays 10. The reduced price is
    // three quarters cut toward zero: 7.5 gives 7 and -7.5 gives -7. For the largest value the
    // result shows single precision: max becomes 2^31 as a float, and 2^31 x 0.75 is 1610612736,
    // where exact arithmetic would give 1610612735. With -1 as the choice the flags are ignored
    // and the full value is returned; an index past the list gives no price.
    const std::vector<Case> cases = {
        {"full price", 0, 10, 0x20, 10},
        {"full wins over reduced", 0, 10, 0x60, 10},
        {"three quarters, truncated", 0, 10, 0x40, 7},
        {"negative value", 0, -10, 0x40, -7},
        {"largest value", 0, max, 0x40, 1610612736},
        {"not wanted", 0, 10, 0x400, std::nullopt},
        {"no merchant chosen", -1, 10, 0x400, 10},
        {"merchant past the list", 1, 10, 0x20, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(merchant_price(merchants, c.chosen, c.value, c.flags), c.price) << c.name;
}

TEST(TradeDescription, VisitIntervalsAndDelay) {
    const std::vector<VisitInterval> table = {{10, 1, 0, 0, 0}, {20, 2, 0, 0, 0}, {30, 3, 0, 0, 0}};
    // The result is the first entry whose limit lies above the count, so 9 gives index 0 and 10
    // already gives 1. Past the last limit the last entry stays in use, and -1 lands there as
    // well.
    for (auto [count, index] : {std::pair{5, 0u}, {9, 0u}, {10, 1u}, {20, 2u}, {30, 2u}, {1000, 2u}, {-1, 2u}}) {
        EXPECT_EQ(visit_interval_index(table, count), index) << count;
    }
    // An empty table has no last entry to fall back on, so there is no index at all.
    EXPECT_EQ(visit_interval_index({}, 5), std::nullopt);

    const VisitInterval v{0, 2.0f, 1.0f, 0, 0};
    // The delay is (2 + u x 1) units of 300 seconds, in microseconds: u = -1 gives 1 unit, 0 gives
    // 2 and 1 gives 3.
    EXPECT_EQ(visit_delay_micros(v, -1.0f), 300'000'000);
    EXPECT_EQ(visit_delay_micros(v, 0.0f), 600'000'000);
    EXPECT_EQ(visit_delay_micros(v, 1.0f), 900'000'000);
}

TEST(TradeDescription, GoodsThatAMerchantOffers) {
    MerchantKind m;
    // FISH must match Fish.rsc below whatever the case of the letters. The absent reference and
    // the name that is not among the goods are passed over without an error.
    m.goods = {"template/goods/FISH.rsc:resource", std::nullopt, "Template/Goods/Unknown.rsc:resource"};
    m.offered = 0x400;
    const std::vector<TradeGoodView> goods = {
        {"Template/Goods/Wood.rsc:resource", 0x400},
        {"Template/Goods/Fish.rsc:resource", 0x20},
        {"Template/Goods/Stone.rsc:resource", 0x800},
        {"Template/Goods/Plank.rsc:resource", 0x401},
    };
    // Goods listed by name come first, then those that share a flag bit with offered, in list
    // order. Fish (index 1) gets in by name although 0x20 is not offered; Wood and Plank follow
    // because 0x400 and 0x401 contain 0x400.
    EXPECT_EQ(merchant_offered_goods(m, goods), (std::vector<std::size_t>{1, 0, 3}));
}

TEST(MarketDescription, RoomToFetch) {
    const MarketDescription m{0.8f, {}};
    struct Case {
        const char* name;
        std::int32_t used, capacity;
        bool room;
    };
    // The fill level has to lie strictly below the limit: 50 of 100 is under 0.8, while 80 of 100
    // is not.
    const std::vector<Case> cases = {
        {"half full", 50, 100, true},
        {"at the limit", 80, 100, false},
        {"over the limit", 90, 100, false},
        // A market without storage data has capacity 0: no room, no division by it.
        {"no capacity", 0, 0, false},
        {"negative capacity", 0, -5, false},
    };
    for (const Case& c : cases) EXPECT_EQ(market_has_room(m, c.used, c.capacity), c.room) << c.name;
    // Comparisons with NaN are false, so a NaN limit must mean no room, even for an empty market.
    EXPECT_FALSE(market_has_room(MarketDescription{std::numeric_limits<float>::quiet_NaN(), {}}, 0, 100));
}

}  // namespace
}  // namespace hm::formats
