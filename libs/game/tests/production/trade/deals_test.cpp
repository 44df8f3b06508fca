// Prices, the automatic deal by the standing orders and the player's
// exchange on a small trading post.
#include <gtest/gtest.h>

#include <limits>

#include "trade_fixture.hpp"

namespace hm::game {
namespace {

using test::TradeTown;

// A material is priced through the good that names it as raw material, then weighed by the class
// masks of the current merchant. The fixture's one trader takes wood in full and cloth at 75 %, so
// cloth gives 5 * 0.75 = 3.75, cut to 3, while stone gives 0.
TEST(TradePrices, ByTheCurrentMerchantsClasses) {
    struct Case {
        const char* name;
        std::int32_t merchant;
        std::uint64_t material;  // 3: a material without a good
        std::int32_t price;
    };
    // The merchant number is an index into the template's descriptions, and the fixture has just
    // one. So -1 means nobody is there and stone keeps its full 4, while 1 is past the end and
    // prices even wanted wood at 0.
    const Case cases[] = {
        {"wanted class: full price", 0, 0, 10},
        {"accepted class: 75 % of 5 is 3", 0, 2, 3},
        {"neither wanted nor accepted", 0, 1, 0},
        {"no current merchant: full price", -1, 1, 4},
        {"merchant past the descriptions", 1, 0, 0},
        {"a material without a good", 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeTown t;
        // The ore becomes material 3 and carries the wanted wood class, so its price of 0 can only
        // come from the missing good. Good 3, the sheep, is no match, as it has no raw material.
        t.kit.add_material("m:ore", test::kWoodClass, 1);
        t.trade().current_merchant = c.merchant;
        EXPECT_EQ(unit_price(t.kit.town(), t.trade(), t.st().trade->merchants, c.material), c.price);
    }
}

// The stock and storage of one automatic deal.
struct DealCase {
    const char* name;
    // Each order is a class, its number and the amount to buy; an amount of 0 leaves the order
    // idle.
    std::vector<TradeStandingOrder> orders;
    // Each entry is a good, its unit price and its count. The price is the entry's own, so a case
    // may ask 6 for stone that is otherwise worth 4.
    std::vector<TradeStockEntry> stock;
    // Each item is a material, its count and how many of those units are reserved. {0, 3, 2} is
    // three wood with one free to spend, a budget of 10, which buys two stone at 4.
    std::vector<InventoryItem> storage;
    // Counted in size units, not pieces: seven wood in a capacity of 10 leave 3, where one stone
    // of size 2 goes in.
    std::int32_t capacity;
    // After the deal.
    std::vector<TradeStockEntry> stock_after;
    // The order of the items matters. Payment shrinks or removes items in place, and a bought
    // material joins its existing item or goes to the end.
    std::vector<InventoryItem> storage_after;
    // The worth of the goods handed over, not the cost of those bought. Three stone at 4 cost 12,
    // but payment is in whole wood at 10, so two are given and 20 is counted.
    std::int32_t trade_value;
};

// The budget is what the merchant would pay for the unreserved storage, and payment then walks the
// items in storage order until the cost is met. With two stone at 6 the cost is 12: two cloth
// bring 6, one wood brings 10, and 16 is counted. Items worth 0 to the merchant are stepped over,
// even when they come first.
TEST(TradeDeal, BuysByTheStandingOrdersAndPaysInGoods) {
    // Goods: 0 wood (size 1, wanted, 10), 1 stone (size 2, not taken, 4),
    // 2 cloth (size 1, accepted: 3). Orders buy stone (class 0x800) or wood.
    const DealCase cases[] = {
        {"an order with amount 0 buys nothing",
         {{test::kStoneClass, 0, 0}},
         {{1, 4, 5}},
         {{0, 5, 0}},
         100,
         {{1, 4, 5}},
         {{0, 5, 0}},
         0},
        {"no goods the merchant pays for: a budget of 0 buys nothing",
         {{test::kStoneClass, 0, 3}},
         {{1, 4, 5}},
         {{1, 9, 0}},
         100,
         {{1, 4, 5}},
         {{1, 9, 0}},
         0},
        {"buys up to the amount and pays wood at 10 a unit",
         {{test::kStoneClass, 0, 3}},
         {{1, 4, 5}},
         {{0, 5, 0}},
         100,
         {{1, 4, 2}},
         {{0, 3, 0}, {1, 3, 0}},
         20},
        {"the last unit that fits: stone of size 2 into 3 free units buys one",
         {{test::kStoneClass, 0, 5}, {test::kWoodClass, 1, 5}},
         {{1, 4, 5}, {0, 10, 5}},
         {{0, 7, 0}},
         10,
         {{1, 4, 4}, {0, 10, 5}},
         {{0, 6, 0}, {1, 1, 0}},
         10},
        {"reserved units are kept out of the budget and the payment",
         {{test::kStoneClass, 0, 5}},
         {{1, 4, 5}},
         {{0, 3, 2}},
         100,
         {{1, 4, 2}},
         {{0, 2, 2}, {1, 3, 0}},
         10},
        {"units the merchant pays nothing for are not given away",
         {{test::kStoneClass, 0, 2}},
         {{1, 4, 5}},
         {{1, 6, 0}, {0, 4, 0}},
         100,
         {{1, 4, 3}},
         {{1, 8, 0}, {0, 3, 0}},
         10},
        {"paying takes items in storage order and removes the used ones",
         {{test::kStoneClass, 0, 2}},
         {{1, 6, 5}},
         {{2, 2, 0}, {0, 5, 0}},
         100,
         {{1, 6, 3}},
         {{0, 4, 0}, {1, 2, 0}},
         16},
        {"a stock entry at 0 is passed over",
         {{test::kStoneClass, 0, 2}},
         {{1, 4, 0}, {1, 4, 3}},
         {{0, 5, 0}},
         100,
         {{1, 4, 0}, {1, 4, 1}},
         {{0, 4, 0}, {1, 2, 0}},
         10},
    };
    for (const DealCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the capacity varies between the cases; 24 is the fixture's default width.
        TradeTown t(24, c.capacity);
        t.trade().orders = c.orders;
        t.trade().stock = c.stock;
        // Index 0 is the fixture's trader. The fixture leaves this at -1, so the test seats the
        // merchant by hand and needs no visit.
        t.trade().current_merchant = 0;
        t.storage().items = c.storage;
        TownContext ctx = t.kit.context();
        trade_deal(ctx, t.post);
        EXPECT_EQ(t.trade().stock, c.stock_after);
        EXPECT_EQ(t.storage().items, c.storage_after);
        EXPECT_EQ(t.kit.town().statistics.trade_value, c.trade_value);
    }
}

// This is the deal from the storage order case again, now read through the town's records. Only
// the goods given are counted by category, while the stone received shows up as a known material.
TEST(TradeDeal, CountsGoodsGivenByCategoryAndRaisesTheVisitorValues) {
    TradeTown t;
    t.trade().orders = {{test::kStoneClass, 0, 2}};
    t.trade().stock = {{1, 6, 5}};
    t.trade().current_merchant = 0;
    t.storage().items = {{2, 2, 0}, {0, 5, 0}};
    TownContext ctx = t.kit.context();
    trade_deal(ctx, t.post);
    const auto& by = t.kit.town().statistics.by_category;
    // The index is the stock category of the material's class, which for these materials happens
    // to equal the material number.
    EXPECT_EQ(by[0], 1);  // one wood
    EXPECT_EQ(by[2], 2);  // two cloth
    EXPECT_EQ(t.kit.town().known_materials, std::vector<std::uint64_t>{1});
    EXPECT_EQ(t.kit.town().trade_peak.risk, 0.25f);
    EXPECT_EQ(t.kit.town().trade_peak.time, 600'000'000);
}

// Sold pairs name materials and bought pairs name goods. The two numberings agree for wood, stone
// and cloth in this fixture, so take care when adding materials or goods.
TEST(TradeExchange, MovesGoodsBothWays) {
    TradeTown t;
    t.trade().current_merchant = 0;
    t.trade().stock = {{0, 10, 4}, {1, 4, 3}};
    t.storage().items = {{2, 4, 0}, {0, 2, 0}};
    TownContext ctx = t.kit.context();
    // Two cloth at 3, the whole wood at 10; three stone (all) and a wood.
    exchange_goods(ctx, t.post, std::vector<command::ExchangePair>{{2, 2}, {0, 2}},
                   std::vector<command::ExchangePair>{{1, 3}, {0, 1}});
    // The order shows that the sale comes first: selling both wood removes that item, and the wood
    // bought afterwards is appended behind the stone instead of joining the old place.
    EXPECT_EQ(t.storage().items, (std::vector<InventoryItem>{{2, 2, 0}, {1, 3, 0}, {0, 1, 0}}));
    // The stone entry is dropped once its last unit is sold. The two wood sold by the player are
    // not added to the merchant's stock, which goes from 4 to 3.
    EXPECT_EQ(t.trade().stock, (std::vector<TradeStockEntry>{{0, 10, 3}}));
    // Only the sold side counts: 2 * 3 for the cloth and 2 * 10 for the wood.
    EXPECT_EQ(t.kit.town().statistics.trade_value, 26);
    EXPECT_EQ(t.kit.town().statistics.by_category[2], 2);
    EXPECT_EQ(t.kit.town().statistics.by_category[0], 2);
    // Materials become known in the order they were bought, stone before wood.
    EXPECT_EQ(t.kit.town().known_materials, (std::vector<std::uint64_t>{1, 0}));
}

// An exchange is all or nothing. In the last case the wood sale and the first stone are fine on
// their own, yet they must leave no trace because a later pair fails. Repeated pairs count
// together: 2 and 2 stone exceed a stock of 3, though each alone would fit.
TEST(TradeExchange, HostileExchangesChangeNothing) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::vector<command::ExchangePair> sold;
        std::vector<command::ExchangePair> bought;
    };
    const Case cases[] = {
        {"a sold material past the materials", {{99, 1}}, {}},
        {"a bought good past the goods", {}, {{99, 1}}},
        {"a sold count above the storage", {{0, kMax}}, {}},
        {"a bought count above the stock", {}, {{1, kMax}}},
        {"a negative sold count", {{0, -5}}, {}},
        {"a negative bought count", {}, {{1, -5}}},
        {"two pairs over the stock together", {}, {{1, 2}, {1, 2}}},
        {"a good the merchant did not bring", {}, {{2, 1}}},
        {"reserved units are not for sale", {{2, 4}}, {}},
        {"a good part before a bad one", {{0, 1}}, {{1, 1}, {0, kMax}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeTown t;
        t.trade().current_merchant = 0;
        t.trade().stock = {{0, 10, 4}, {1, 4, 3}};
        // One of the four cloth is reserved, so at most three can be sold and the case asking for
        // four fails.
        t.storage().items = {{2, 4, 1}, {0, 2, 0}};
        // Full copies, so that a change to any compared field shows up, not just one to the stock
        // or the items.
        const TradeState trade = t.trade();
        const Inventory storage = t.storage();
        TownContext ctx = t.kit.context();
        exchange_goods(ctx, t.post, c.sold, c.bought);
        EXPECT_EQ(t.trade(), trade);
        EXPECT_EQ(t.storage(), storage);
        // The fixture records no trade, so default values are the state before the call.
        EXPECT_EQ(t.kit.town().statistics, TownStatistics{});
        EXPECT_EQ(t.kit.town().trade_peak, TradePeak{});
    }
}

TEST(TradeExchange, NeedsACurrentMerchant) {
    TradeTown t;
    t.trade().stock = {{0, 10, 4}};
    t.storage().items = {{0, 2, 0}};
    TownContext ctx = t.kit.context();
    exchange_goods(ctx, t.post, std::vector<command::ExchangePair>{{0, 1}}, std::vector<command::ExchangePair>{{0, 1}});
    EXPECT_EQ(t.storage().items, (std::vector<InventoryItem>{{0, 2, 0}}));
}

// The livestock rules' stand-in: records what it was asked for.
struct LivestockCall {
    std::uint64_t kind = 0;
    std::int32_t count = 0;
    Vec3 a{};
    Vec3 b{};
    AnimalArea area{};
};
// The recorder is a plain function without captures, so its calls land in this shared list. It
// must be emptied before each run, or the calls of the last one would be counted again.
std::vector<LivestockCall> livestock_calls;
void record_livestock(TownContext&, std::uint64_t kind, std::int32_t count, Vec3 a, Vec3 b, AnimalArea area) {
    livestock_calls.push_back({kind, count, a, b, area});
}

// Both rounds take the sheep from the stock and mark the kind as known. Only a kind with animal
// parameters also reaches the livestock hook.
TEST(TradeExchange, BoughtAnimalsOfAKnownKindAppearBetweenThePostsPoints) {
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "known kind" : "unknown kind");
        livestock_calls.clear();
        TradeTown t;
        t.kit.hooks().spawn_traded_livestock = &record_livestock;
        // Animals are identified by the template behind the good, not by the number of the good.
        const std::uint64_t sheep = t.kit.town().trade_values[t.sheep_good].template_index;
        // The presence of the entry is what makes the kind known here; its values stay at their
        // defaults.
        if (known) t.kit.town().characters.animal_parameters[sheep] = {};
        // These points are offsets from the post's position, and the hook gets them with that
        // position added.
        t.kit.town().templates[t.kit.town().placed[t.post].template_index].create_points = {{-1.0f, -1.0f, 0.0f},
                                                                                          {2.0f, 3.0f, 0.0f}};
        t.trade().current_merchant = 0;
        t.trade().stock = {{t.sheep_good, 20, 3}};
        TownContext ctx = t.kit.context();
        exchange_goods(ctx, t.post, {}, std::vector<command::ExchangePair>{{t.sheep_good, 2}});
        EXPECT_EQ(t.trade().stock, (std::vector<TradeStockEntry>{{t.sheep_good, 20, 1}}));
        EXPECT_EQ(t.kit.town().known, std::vector<std::uint64_t>{sheep});
        ASSERT_EQ(livestock_calls.size(), known ? 1u : 0u);
        if (!known) continue;
        const Vec3 at = t.kit.town().placed[t.post].position;
        EXPECT_EQ(livestock_calls[0].kind, sheep);
        EXPECT_EQ(livestock_calls[0].count, 2);
        EXPECT_FLOAT_EQ(livestock_calls[0].a.x, at.x - 1.0f);
        EXPECT_FLOAT_EQ(livestock_calls[0].b.y, at.y + 3.0f);
        // Positions are centred on the town, so half the default width of 24 is added to get a
        // cell: -5.5 becomes 6.5 and then cell 6.
        const auto cell = [&](float v) { return static_cast<std::int16_t>(static_cast<std::int32_t>(v + 12.0f)); };
        // The area is the lowest cell and its extent with both ends counted. From -1 to 2 in x
        // makes 4 cells, and from -1 to 3 in y makes 5.
        EXPECT_EQ(livestock_calls[0].area, (AnimalArea{cell(at.x - 1.0f), cell(at.y - 1.0f),
                                                       static_cast<std::int16_t>(cell(at.x + 2.0f) - cell(at.x - 1.0f) + 1),
                                                       static_cast<std::int16_t>(cell(at.y + 3.0f) - cell(at.y - 1.0f) + 1)}));
    }
}

}  // namespace
}  // namespace hm::game
