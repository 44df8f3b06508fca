// The visit cycle of a trading post and the goods its merchants offer; every
// draw is checked against `std::mt19937`.
#include <gtest/gtest.h>

#include "hm/formats/economy/common.hpp"
#include "hm/testkit/log_capture.hpp"
#include "trade_fixture.hpp"

namespace hm::game {
namespace {

using test::TradeTown;

// The first number of a row is an exclusive upper limit: level 9 is still in the row of 10, level
// 10 is in the next. Levels past the last limit stay in the last row, and a negative level ends up
// there too, not in the first.
TEST(TradeVisits, TheVisitRowFollowsTheVisitLevel) {
    const std::vector<formats::VisitInterval> rows = {{10, 0, 0, 0, 0}, {50, 0, 0, 0, 0}};
    struct Case {
        std::int64_t level;
        std::optional<std::size_t> row;
    };
    const Case cases[] = {{0, 0}, {9, 0}, {10, 1}, {49, 1}, {50, 1}, {1000, 1}, {-1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(visit_row(rows, c.level), c.row);
    }
    // Without rows there is nothing to fall back on, so the caller has to handle an empty result.
    EXPECT_EQ(visit_row({}, 3), std::nullopt);
}

// The fixture's constructor has already run the setup, so the first half only reads its result.
// The standing orders come from the template's order classes, numbered by position and with amount
// 0, so that a new post buys nothing by itself.
TEST(TradeVisits, ANewPostGetsItsTradeStateOnce) {
    TradeTown t;
    const TradeState& s = t.trade();
    ASSERT_EQ(s.merchants.size(), 1u);
    EXPECT_EQ(s.merchants[0], TradeMerchantState{});  // the kit's town has no name tables: no draw
    EXPECT_EQ(s.orders, (std::vector<TradeStandingOrder>{{test::kStoneClass, 0, 0}, {test::kWoodClass, 1, 0}}));
    EXPECT_FALSE(s.merchant);
    EXPECT_EQ(s.current_merchant, -1);
    EXPECT_EQ(t.kit.town().trading_posts, std::vector<EntityId>{t.post});
    // The first machine step entered the idle state and scheduled a merchant.
    EXPECT_EQ(t.site().machine.state, 2);
    EXPECT_GT(s.visit_time, 0);

    TownContext ctx = t.kit.context();
    // A mark for the second call: setting the state up again would put this back to -1 and list
    // the post twice.
    t.trade().current_merchant = 0;
    trade_visits_pending_change(ctx, t.kit.town().jobs, t.post);
    EXPECT_EQ(t.trade().current_merchant, 0);
    EXPECT_EQ(t.kit.town().trading_posts, std::vector<EntityId>{t.post});
}

// The town size is the visit level that picks the row. One draw between -1 and 1 is scaled by the
// tolerance and added to the base, so the first row waits 1 to 3 months and the second 0.5 to 1.5.
// Level 400 is past both limits and uses the last row.
TEST(TradeVisits, TheWaitForTheNextMerchantIsDrawnFromTheVisitRow) {
    struct Case {
        std::uint32_t level;
        float base;
        float tolerance;
    };
    const Case cases[] = {{5, 2.0f, 1.0f}, {20, 1.0f, 0.5f}, {400, 1.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TradeTown t;
        t.kit.town().town_size = c.level;
        // Seeded after the fixture is built, because its setup has already scheduled a merchant
        // and used up a draw.
        t.kit.rng() = core::rand_seed(77);
        std::mt19937 g(77);
        TownContext ctx = t.kit.context();
        schedule_merchant(ctx, t.kit.town().jobs, t.post);
        const float r = test::std_float_tol(g);
        EXPECT_EQ(t.trade().visit_time, formats::months_to_micros(r * c.tolerance + c.base));
        // Comparing the whole generator state proves that exactly one number was drawn; an extra
        // draw would shift every later random result of the town.
        core::Mt19937 expected = core::rand_seed(77);
        core::rand_next_u32(expected);
        EXPECT_EQ(t.kit.rng(), expected);
    }
}

// One merchant's arrival: its goods and mode before, the visit row's
// divisors, and the stock it brings.
struct ArrivalCase {
    const char* name;
    // Indices of goods, put on the merchant before it arrives. They count only together with a
    // mode other than 0.
    std::vector<std::uint64_t> asked;
    // Mode 1 serves the asked goods for one visit, and mode 2 keeps them for the following visits
    // too.
    std::int32_t mode;
    std::int32_t stone_price;
    // Used as the town size: 0 picks the first visit row and 20 the second.
    std::uint32_t level;
    // Written to the first row only. The case at level 20 reads the second row, whose own divisors
    // are both 2.
    std::uint32_t kinds_divisor;
};

// The merchant offers 2 kinds, divided by the row's divisor, and draws one good for each. A good
// drawn twice is merged into one entry: stone has a base amount of 6, so two draws give a single
// entry of 12. In the second row there is one kind and 6 / 2 = 3 units.
TEST(TradeVisits, AMerchantArrivesWithADrawnStock) {
    const ArrivalCase cases[] = {
        {"the offer list: stone twice", {}, 0, 4, 0, 1},
        {"kinds divisor 0 divides by 1", {}, 0, 4, 0, 0},
        {"the second row halves kinds and amounts", {}, 0, 4, 20, 2},
        {"goods asked for, mode 1: premium turns 4 into 5", {1}, 1, 4, 0, 1},
        {"premium keeps 3 at 3", {1}, 1, 3, 0, 1},
        {"mode 2 keeps the asked goods", {0, 2}, 2, 4, 0, 1},
        {"a mode without goods takes the offer list", {}, 1, 4, 0, 1},
        {"goods asked for without a mode take the offer list", {0}, 0, 4, 0, 1},
    };
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TradeTown t;
        // Has to be set before the visit, since the price is copied into the stock entry when the
        // merchant arrives.
        t.kit.town().trade_values[t.stone_good].value.value = c.stone_price;
        t.st().trade->visits[0].word_4 = c.kinds_divisor;
        t.kit.town().town_size = c.level;
        t.trade().merchants[0].goods = c.asked;
        t.trade().merchants[0].mode = c.mode;
        t.kit.rng() = core::rand_seed(2024);
        std::mt19937 g(2024);

        TownContext ctx = t.kit.context();
        update_trade_visit(ctx, t.post);

        // The expected draws: the merchant, then one good per kind.
        EXPECT_EQ(g() % 1u, 0u);
        // Asked goods cost a quarter more, but only when both the mode and the list are set;
        // either one alone falls back to the offer list.
        const bool premium = c.mode != 0 && !c.asked.empty();
        // The trader offers the stone class and names no goods, so its offer list is stone alone.
        const std::vector<std::uint64_t> goods = premium ? c.asked : std::vector<std::uint64_t>{t.stone_good};
        const std::int32_t kinds = c.level >= 10 ? 1 : 2;
        const std::int32_t divisor = c.level >= 10 ? 2 : 1;
        std::vector<TradeStockEntry> want;
        for (std::int32_t k = 0; k < kinds; ++k) {
            // A draw is spent even when the list has one good and the result is certain, so
            // skipping it would break the generator check below.
            const std::uint64_t index = goods[g() % goods.size()];
            const TradeValue& v = t.kit.town().trade_values[index];
            // The minimum and a floor of 1 are applied after the division, so a large divisor
            // can't bring an amount down to nothing.
            const std::int32_t amount = std::max(1, std::max(static_cast<std::int32_t>(v.value.word_3),
                                                             static_cast<std::int32_t>(v.value.word_2) / divisor));
            std::int32_t price = v.value.value;
            // The fraction is cut off: 4 becomes 5, 3 * 1.25 = 3.75 stays 3, and wood goes from 10
            // to 12.
            if (premium) price = static_cast<std::int32_t>(static_cast<float>(price) * 1.25f);
            price = std::max(1, price);
            auto it = std::find_if(want.begin(), want.end(), [&](const TradeStockEntry& e) { return e.good == index; });
            if (it != want.end())
                it->count += amount;
            else
                want.push_back({index, price, amount});
        }
        EXPECT_EQ(t.trade().stock, want);
        EXPECT_EQ(t.trade().current_merchant, 0);
        // The visit time now holds the merchant's stay, 900 seconds in microseconds, instead of
        // the wait for the next one.
        EXPECT_EQ(t.trade().visit_time, 900'000'000);
        core::Mt19937 expected = core::rand_seed(2024);
        // One draw for the merchant, made even with a single candidate, and one for each kind.
        for (int i = 0; i < 1 + kinds; ++i) core::rand_next_u32(expected);
        EXPECT_EQ(t.kit.rng(), expected);
        // Anything but mode 2 is cleared on arrival, including a mode without goods and goods
        // without a mode.
        const bool kept = c.mode == 2;
        EXPECT_EQ(t.trade().merchants[0].goods, kept ? c.asked : std::vector<std::uint64_t>{});
        EXPECT_EQ(t.trade().merchants[0].mode, kept ? 2 : 0);
    }
}

TEST(TradeVisits, PremiumPricesAndTheSmallestAmounts) {
    // Cloth: base amount 0 and minimum 0 give 1; price 5 at a premium is 6.
    TradeTown t;
    t.trade().merchants[0].goods = {t.cloth_good};
    t.trade().merchants[0].mode = 1;
    TownContext ctx = t.kit.context();
    update_trade_visit(ctx, t.post);
    // The count is 2 because both kinds draw cloth, the only good asked for, and each adds the
    // smallest amount of 1. The price is 5 * 1.25 = 6.25, cut to 6.
    EXPECT_EQ(t.trade().stock, (std::vector<TradeStockEntry>{{t.cloth_good, 6, 2}}));
}

// Each kind of broken data ends the same way: the post stays without a merchant, its stock stays
// empty and the reason is logged.
TEST(TradeVisits, BrokenTradeDataGivesNoMerchant) {
    struct Case {
        const char* name;
        void (*spoil)(TradeTown&);
    };
    const Case cases[] = {
        {"no merchant descriptions", [](TradeTown& t) { t.st().trade->merchants.clear(); }},
        {"no visit rows", [](TradeTown& t) { t.st().trade->visits.clear(); }},
        {"a good's name past the names",
         [](TradeTown& t) {
             t.st().trade->merchants[0].goods = {"Template\\Wood.rsc:resource"};
             // The merchant asks for a good by name, so the search has to read the name of good 0,
             // and 999 is past the names. That gives up the whole visit instead of skipping the
             // good.
             t.kit.town().trade_values[0].template_index = 999;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeTown t;
        c.spoil(t);
        // Has to exist before the call, or the message would not be captured.
        testkit::LogCapture log(kTradeLogTarget);
        TownContext ctx = t.kit.context();
        update_trade_visit(ctx, t.post);
        EXPECT_EQ(t.trade().current_merchant, -1);
        EXPECT_TRUE(t.trade().stock.empty());
        EXPECT_NE(log.text().find("gets no merchant"), std::string::npos);
    }
}

// Only mode 2 deals at the departure; mode 1 deals at the arrival and must not buy here. The deal
// needs the stock and the current merchant, so it has to run before both are cleared.
TEST(TradeVisits, AMerchantLeavesAndTheDealRunsWhenSetTo) {
    for (const std::int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        TradeTown t;
        t.trade().mode = mode;
        t.trade().current_merchant = 0;
        // New orders have amount 0, so without this even mode 2 would buy nothing. One stone at 4
        // is paid with one wood at 10, leaving two wood.
        t.trade().orders[0].amount = 1;
        t.trade().stock = {{t.stone_good, 4, 2}};
        t.storage().items = {{t.wood, 3, 0}};
        // Just an id to see cleared; the test sets up no boat under it.
        t.trade().merchant = 7;
        TownContext ctx = t.kit.context();
        merchant_leaves(ctx, t.post);
        EXPECT_FALSE(t.trade().merchant);
        EXPECT_TRUE(t.trade().stock.empty());
        EXPECT_EQ(t.trade().current_merchant, -1);
        const std::vector<InventoryItem> bought = {{t.wood, 2, 0}, {t.stone, 1, 0}};
        const std::vector<InventoryItem> kept = {{t.wood, 3, 0}};
        EXPECT_EQ(t.storage().items, mode == 2 ? bought : kept);
    }
}

// A boat that is coming in or moored is turned to sail out, while one already on its way keeps its
// state. In every case the link is cut on both sides, as the boat outlives the post and must not
// refer to it any more.
TEST(TradeVisits, RemovingAPostSendsAnArrivingOrMooredBoatOut) {
    const std::pair<BoatState, BoatState> cases[] = {
        {BoatState::SailingIn, BoatState::SailingOut}, {BoatState::Docking, BoatState::SailingOut},
        {BoatState::Docked, BoatState::SailingOut},    {BoatState::Leaving, BoatState::Leaving},
        {BoatState::SailingOut, BoatState::SailingOut},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(static_cast<int>(before));
        TradeTown t;
        TradeBoat boat;
        boat.post = t.post;
        boat.state = before;
        t.kit.town().characters.boats.emplace(40, std::move(boat));
        // The post and the boat point at each other, so both ends are set by hand here.
        t.trade().merchant = 40;
        t.trade().current_merchant = 0;
        t.trade().stock = {{0, 1, 1}};
        TownContext ctx = t.kit.context();
        remove_trading_post(ctx, t.post);
        const TradeBoat& b = t.kit.town().characters.boats.at(40);
        EXPECT_EQ(b.state, after);
        EXPECT_FALSE(b.post);
        EXPECT_FALSE(t.trade().merchant);
        EXPECT_TRUE(t.trade().stock.empty());
        EXPECT_TRUE(t.kit.town().trading_posts.empty());
    }
}

TEST(TradeVisits, TheControlMessageTurnsTradingOffAndOn) {
    TradeTown t;
    ASSERT_EQ(t.trade().flag_70, 1);  // the laborers trade: the post has no profession of its own
    // Looks up the site's job anew on each call, so it still holds if trading comes back under a
    // different job id.
    const auto job_held = [&] { return t.kit.town().jobs.works.contains(t.site().job); };
    ASSERT_TRUE(job_held());
    TownContext ctx = t.kit.context();
    // The same argument is passed both times, so it is the call itself that flips the flag.
    // Turning trading off also withdraws the job, and turning it on puts one back.
    toggle_trading_post(ctx, t.post, 0);
    EXPECT_EQ(t.trade().flag_70, 0);
    EXPECT_FALSE(job_held());
    toggle_trading_post(ctx, t.post, 0);
    EXPECT_EQ(t.trade().flag_70, 1);
    EXPECT_TRUE(job_held());
}

// The result is a found flag and an index; a miss gives the number of goods, 4, as the index. Only
// ASCII letters are folded, and a trailing space is enough to miss.
TEST(TradeOffers, NamesMatchWithAsciiCapitalsFolded) {
    TradeTown t;
    struct Case {
        const char* name;
        std::pair<bool, std::size_t> found;
    };
    const Case cases[] = {
        {"Template\\Stone.rsc:resource", {true, 1}},
        {"template\\stone.rsc:resource", {true, 1}},
        {"TEMPLATE\\CLOTH.RSC:RESOURCE", {true, 2}},
        {"Template\\Stone.rsc:resource ", {false, 4}},
        {"Template\\St\xc3\xb6ne.rsc:resource", {false, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_good_by_name(t.kit.town(), c.name), c.found);
    }
    // Good 3 is the last one, and a name that matches nothing makes the search reach it. An
    // unreadable good name gives no result at all, which callers must tell apart from a plain
    // miss.
    t.kit.town().trade_values[3].template_index = 999;
    EXPECT_EQ(find_good_by_name(t.kit.town(), "nothing"), std::nullopt);
}

// Named goods come first in the order given; empty and unknown names are skipped. Goods of the
// offered classes follow without removing duplicates, so wood is listed twice and is drawn twice
// as often. The sheep has no raw material and so gets in only by name.
TEST(TradeOffers, NamedGoodsThenGoodsOfTheOfferedClasses) {
    TradeTown t;
    formats::MerchantKind m;
    m.goods = {"template\\wood.rsc:resource", std::nullopt, "Template\\Sheep.rsc:resource", "Template\\None.rsc"};
    m.offered = test::kWoodClass | test::kClothClass;
    EXPECT_EQ(trade_offer_list(t.kit.town(), m), (std::vector<std::uint64_t>{0, 3, 0, 2}));
    EXPECT_EQ(trade_offer_list(t.kit.town(), formats::MerchantKind{}), std::vector<std::uint64_t>{});
}

TEST(MarketOrders, TheListFormHoldsTheOrderOnlyWhenThereIsOne) {
    EXPECT_TRUE(market_orders_list(MarketOrder{}).empty());
    MarketOrder order{.kind = 0, .data = {}, .value = 0xFEDCBA9876543210ull};
    // Marks far apart in the data, together with a value using all 64 bits, show that the order is
    // carried over whole.
    order.data[0] = 7;
    order.data[31] = 9;
    EXPECT_EQ(market_orders_list(order), (std::vector<MarketOrderEntry>{{order, 0}}));
    // Only 255 marks a missing order; 254 is a kind like any other.
    order.kind = 254;
    EXPECT_EQ(market_orders_list(order).size(), 1u);
}

}  // namespace
}  // namespace hm::game
