// The trading post's page on the test kit's trade dialog and a hand-made
// post with a visiting trader: the keyed tables, the per-frame values,
// totals and warnings, the order and purchase parts, and the commands of
// every control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/app/ui/trade_ui/trade.hpp"
#include "hm/formats/datagen/trade_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app::trade_tests {
namespace {

namespace ts = game::trade_setting;

// Drives a trade page built from a test dialog through one cycle: Rig makes a town and a page,
// refresh copies the town's state into the controls, and press turns a control's event into a
// command that is returned and compared. The rows exist only after a first refresh, so tests that
// choose counts refresh, set the spinners and refresh again before reading totals. Nothing applies
// a returned command to the town; a test that needs a changed town edits the records itself.
constexpr const char* kGoods = "Dialog\\StringTable.rsc:goods";
constexpr const char* kItemTypes = "Dialog\\StringTable.rsc:itemTypes";
constexpr const char* kKinds = "Dialog\\StringTable.rsc:traders";
constexpr std::uint64_t kPost = 7;
constexpr std::uint32_t kGrey = 0xFF808080;

// Materials (and their goods, one each, in the same order): logs (8, bought
// in full by the miller), planks (10, reduced), bread and ale (offered by
// the miller, worth nothing to him).
enum Material : std::uint64_t { kLogs = 0, kPlanks = 1, kBread = 2, kAle = 3 };

// The string tables are filled under the same keys that post_town stores in its records, so a
// material keyed "logs" can be shown as "Logs". A key changed on one side only would break the
// label checks.
std::shared_ptr<formats::ResourceIndex> package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::trade_resources()) b.add(key, std::move(bytes));
    b.string_table(kGoods, {{"logs", "Logs"}, {"planks", "Planks"}, {"bread", "Bread"}, {"ale", "Ale"}});
    b.string_table(kItemTypes, {{"food", "Food"}, {"fuel", "Fuel"}});
    b.string_table(kKinds, {{"miller", "Miller"}, {"smith", "Smith"}});
    return b.index();
}

// Builds one trading post whose numbers the expectations below are worked out from. Changing a
// price, a stored amount or a unit size here changes the totals, warnings and labels in several
// tests.
sim::SimState post_town() {
    game::Town town;
    const std::pair<const char*, std::int32_t> goods[] = {{"logs", 8}, {"planks", 10}, {"bread", 5}, {"ale", 3}};
    for (std::uint64_t m = 0; m < 4; ++m) {
        game::RawMaterial material;
        material.key = goods[m].first;
        // Each material owns one bit, numbered by its place in the town: logs 0x1, planks 0x2,
        // bread 0x4, ale 0x8. The merchants' masks below are written in these bits.
        material.flags = std::uint32_t{1} << m;
        // Planks take two units of space, so the stock below fills 30 × 1 + 10 × 2 = 50 units.
        material.unit_size = m == kPlanks ? 2 : 1;
        town.raw_materials.push_back(material);
        game::TradeValue v;
        v.raw_material = m;
        v.value.string_table = kGoods;
        v.value.name = goods[m].first;
        v.value.value = goods[m].second;
        town.trade_values.push_back(v);
        town.known_materials.push_back(m);
    }
    formats::MerchantKind miller;
    miller.string_table = kKinds;
    miller.name = "miller";
    // Bits 0x4 and 0x8 are bread and ale. Neither is in the two price masks that follow, which is
    // why ale fetches nothing from the miller.
    miller.offered = 0x4 | 0x8;
    miller.full_price = 0x1;
    miller.reduced_price = 0x2;
    // The copy keeps the miller's string table and price masks; only the name and the offered
    // goods differ.
    formats::MerchantKind smith = miller;
    smith.name = "smith";
    smith.offered = 0x1;
    game::TradeTemplate part;
    part.merchants = {miller, smith};
    // The orders below pick from this list by index: 0 is food and 1 is fuel.
    part.name_pairs = {{"", "food"}, {"", "fuel"}};
    part.name_2 = kItemTypes;
    town.site_templates.emplace_back().trade = part;
    // Of the 30 logs 5 are set apart, so the page shows 25 as stored and lets no more than 25 be
    // sold. The 200 is the space the post has.
    town.inventories.push_back(game::Inventory{{{kLogs, 30, 5}, {kPlanks, 10, 0}}, 200, 0});
    game::Site site;
    site.machine.state = 19;
    game::TradeState trade;
    trade.current_merchant = 0;
    // The amounts to keep, by material. Bread is kept at 0 and therefore gets no row in the sell
    // table, while the other three do.
    trade.requests = {{kLogs, 20}, {kPlanks, 5}, {kAle, 1}, {kBread, 0}};
    trade.stock = {{kBread, 5, 40}, {kAle, 3, 120}};
    // The middle number is the item type and the last the amount: fuel 3 first, then food 7.
    trade.orders = {{0, 1, 3}, {0, 0, 7}};
    // One record for each merchant kind, in the order of part.merchants. Old Tom's has bread on
    // order and 2 as the order combo's choice; the smith's is left empty.
    trade.merchants = {{"Old Tom", {kBread}, 2}, {}};
    trade.mode = 1;
    site.trade = trade;
    town.sites[kPost] = site;
    sim::SimState sim;
    sim.town = std::move(town);
    return sim;
}

// The members are initialised in the order they stand: the context needs the resources, the root
// needs the context, and the page needs both the context and the root. Reordering them would use a
// member before it is built.
struct Rig {
    std::shared_ptr<formats::ResourceIndex> resources = package();
    ui::UiContext ui = ui::new_ui_context(resources);
    sim::SimState sim = post_town();
    ui::NodeId root = *ui::instantiate_element(ui, datagen::kTradePageElement);
    TradePage page = build_trade_page(ui, root);

    // Looks the record up on every call, so an edit through it reaches the town that the next
    // refresh reads.
    game::TradeState& trade() { return *sim.town->sites.at(kPost).trade; }
    void refresh() { trade_ui_refresh(page, ui, *resources, sim, kPost); }
    ui::SpinnerControl& spin(std::optional<ui::NodeId> id) { return *ui::control_as<ui::SpinnerControl>(ui.nodes[*id]); }
    // Writes the control's value directly and raises no event, so the page learns of the number
    // only at the next refresh or press.
    void set(std::optional<ui::NodeId> spinner, std::int32_t v) { spin(spinner).value = v; }
    std::string shown(std::optional<ui::NodeId> id) const { return static_text(ui, *id); }
    bool hidden(std::optional<ui::NodeId> id) const { return (ui.nodes[*id].flags & ui::kHidden) != 0; }
    bool enabled(std::optional<ui::NodeId> id) const { return ui.nodes[*id].enabled; }
    // Only asks which command the event gives; the town stays as it was.
    std::optional<game::Command> press(std::optional<ui::NodeId> id) { return trade_page_event(page, ui, *id, kPost); }
    // A combo without a choice reads as 99, a number no expectation uses, so the comparison fails
    // instead of reading an empty optional.
    std::size_t choice(std::optional<ui::NodeId> combo) const { return combo_choice(ui, combo).value_or(99); }
};

// Takes the shown label of each row in row order, so one comparison checks both which rows exist
// and how they are sorted.
std::vector<std::string> labels(const Rig& rig, const auto& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(rig.shown(row.label));
    return out;
}

TEST(TradePage, TheFirstRefreshBuildsTheTablesTheOrdersAndThePurchaseList) {
    Rig rig;
    // These are asserted because the code below dereferences such optionals; going on with an
    // empty one would be undefined behaviour.
    ASSERT_TRUE(rig.page.storage_table && rig.page.sell_table && rig.page.buy_table && rig.page.trade_button &&
                rig.page.sort_combo && rig.page.tabs && rig.page.not_enough && rig.page.too_much);
    ASSERT_EQ(rig.page.purchase_rows.size(), datagen::kTradePurchaseRows);
    ASSERT_EQ(rig.page.order_rows.size(), datagen::kTradeOrderCells);
    rig.refresh();
    // Storage by name; the goods kept (logs, planks, ale) for sale in the
    // town's order; the trader's goods for purchase.
    EXPECT_EQ(labels(rig, rig.page.storage_rows), (std::vector<std::string>{"Ale", "Bread", "Logs", "Planks"}));
    EXPECT_EQ(rig.spin(rig.page.storage_rows[2].desired).value, 20);
    // 30 logs less the 5 set apart.
    EXPECT_EQ(rig.shown(rig.page.storage_rows[2].stored), "25");
    EXPECT_EQ(labels(rig, rig.page.sell_rows), (std::vector<std::string>{"Logs", "Planks", "Ale"}));
    EXPECT_EQ(labels(rig, rig.page.buy_rows), (std::vector<std::string>{"Bread", "Ale"}));
    EXPECT_EQ(rig.shown(rig.page.buy_rows[1].value), "3");
    EXPECT_EQ(rig.shown(rig.page.buy_rows[1].stored), "120");
    // The trader has 40 bread, and 40 falls in the band from 21 to 50, whose step is 5.
    EXPECT_EQ(rig.spin(rig.page.buy_rows[0].spinner).step, 5);
    // The sale values: logs in full, planks at three quarters (10 → 7), ale
    // worth nothing to the miller: grey, its spinner off at 0..0.
    EXPECT_EQ(rig.shown(rig.page.sell_rows[0].value), "8");
    EXPECT_EQ(rig.shown(rig.page.sell_rows[1].value), "7");
    // This reference is used again after the refresh below, which works because the goods are
    // unchanged and the rows are kept.
    const SellRow& ale = rig.page.sell_rows[2];
    EXPECT_EQ(rig.shown(ale.value), "0");
    EXPECT_EQ(rig.ui.nodes[*ale.label].colour, kGrey);
    EXPECT_FALSE(rig.enabled(ale.spinner));
    rig.set(ale.spinner, 3);
    rig.refresh();
    // The 3 set by hand is pulled back into the range 0..0 by the refresh, and the row's count
    // follows it.
    EXPECT_EQ(rig.spin(ale.spinner).value, 0);
    EXPECT_EQ(rig.page.sell_rows[2].count, 0);
    // The miller's name and order, the goods he brings (bread and ale) in
    // the first two cells, bread ordered; the order and purchase combos.
    EXPECT_EQ(rig.shown(rig.page.name_texts[0].node), "Miller Old Tom");
    EXPECT_EQ(rig.shown(rig.page.name_texts[1].node), "Order from Miller");
    EXPECT_EQ(rig.page.offers, (std::vector<std::uint64_t>{kBread, kAle}));
    // The cells are a fixed set from the dialog; those past the two offered goods are hidden, not
    // removed.
    for (std::size_t i = 0; i < rig.page.order_rows.size(); ++i)
        EXPECT_EQ(rig.hidden(rig.page.order_rows[i].node), i >= 2) << i;
    EXPECT_EQ(rig.shown(rig.page.order_rows[1].label), "Ale");
    EXPECT_TRUE(ui::control_as<ui::CheckControl>(rig.ui.nodes[rig.page.order_rows[0].node])->ticked);
    EXPECT_FALSE(ui::control_as<ui::CheckControl>(rig.ui.nodes[rig.page.order_rows[1].node])->ticked);
    EXPECT_EQ(rig.choice(rig.page.order_combo), 2u);
    EXPECT_TRUE(rig.enabled(rig.page.order_combo));
    // The purchase combo shows the trade record's mode, which post_town sets to 1.
    EXPECT_EQ(rig.choice(rig.page.purchase_combo), 1u);
    // The purchase list: its item types and amounts; beyond it the rows keep
    // what they showed.
    EXPECT_EQ(rig.shown(rig.page.purchase_rows[0].label), "Fuel");
    EXPECT_EQ(rig.shown(rig.page.purchase_rows[1].label), "Food");
    EXPECT_EQ(rig.spin(rig.page.purchase_rows[1].desired).value, 7);
    // The first order cannot move up and the last of the two cannot move down, so each loses one
    // button.
    EXPECT_FALSE(rig.enabled(rig.page.purchase_rows[0].up));
    EXPECT_TRUE(rig.enabled(rig.page.purchase_rows[0].down));
    EXPECT_FALSE(rig.enabled(rig.page.purchase_rows[1].down));
    EXPECT_EQ(rig.shown(rig.page.purchase_rows[2].label), "");
}

// Sell and buy choices against the totals, the warnings and the trade
// button: logs sell for 8, bread costs 5, ale 3; the post holds 50 units of
// space in 200.
TEST(TradePage, TotalsWarningsAndTheTradeButtonFollowTheChosenCounts) {
    struct Case {
        const char* name;
        std::int32_t logs, bread, ale;
        const char* sell_total;
        const char* buy_total;
        std::optional<std::string> short_text;  // shown "textNotEnough", else hidden
        std::optional<std::string> over_text;   // shown "textTooMuch"
        bool no_room;
        bool trade;
    };
    // Worked from the prices: 11 bread cost 55 against 40 for 5 logs, so 15 short. 40 bread and
    // 120 ale cost 200 + 360 = 560 and need 160 units where 150 are free, and then only the
    // storage warning shows, not the shortfall. 99 logs are cut to the 25 stored, which gives 200.
    // The button is on only where both totals are equal.
    const Case cases[] = {
        {"nothing bought", 5, 0, 0, "40", "0", std::nullopt, "40 over", false, false},
        {"equal", 5, 8, 0, "40", "40", std::nullopt, std::nullopt, false, true},
        {"short", 5, 11, 0, "40", "55", "15 short", std::nullopt, false, false},
        {"more than the post holds", 0, 40, 120, "0", "560", std::nullopt, std::nullopt, true, false},
        {"held to what is there", 99, 0, 0, "200", "0", std::nullopt, "200 over", false, false},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that no count or warning carries over from the one before.
        Rig rig;
        // Creates the rows whose spinners are set next; before it the row lists are empty.
        rig.refresh();
        rig.set(rig.page.sell_rows[0].spinner, c.logs);
        rig.set(rig.page.buy_rows[0].spinner, c.bread);
        rig.set(rig.page.buy_rows[1].spinner, c.ale);
        rig.refresh();
        EXPECT_EQ(rig.shown(rig.page.sell_total), c.sell_total) << c.name;
        EXPECT_EQ(rig.shown(rig.page.buy_total), c.buy_total) << c.name;
        EXPECT_EQ(rig.hidden(rig.page.not_enough->node), !c.short_text) << c.name;
        if (c.short_text) {
            EXPECT_EQ(rig.shown(rig.page.not_enough->node), *c.short_text) << c.name;
        }
        EXPECT_EQ(rig.hidden(rig.page.too_much->node), !c.over_text) << c.name;
        if (c.over_text) {
            EXPECT_EQ(rig.shown(rig.page.too_much->node), *c.over_text) << c.name;
        }
        EXPECT_EQ(rig.hidden(rig.page.no_storage), !c.no_room) << c.name;
        EXPECT_EQ(rig.enabled(rig.page.trade_button), c.trade) << c.name;
    }
}

TEST(TradePage, WithoutATraderAtThePostNothingSellsButTheValuesAreTheBaseValues) {
    Rig rig;
    // A copy, because the record's own list is cleared below and put back later in the test.
    const std::vector<game::TradeStockEntry> goods = rig.trade().stock;
    rig.trade().current_merchant = -1;
    rig.trade().stock.clear();
    rig.sim.town->sites.at(kPost).machine.state = 2;
    rig.refresh();
    EXPECT_TRUE(rig.page.buy_rows.empty());
    // The full 10, where the miller's reduced price would show 7.
    EXPECT_EQ(rig.shown(rig.page.sell_rows[1].value), "10");
    EXPECT_EQ(rig.shown(rig.page.sell_rows[2].value), "3");
    // Without a trader even logs cannot be chosen for sale, although their value is still shown.
    for (const SellRow& row : rig.page.sell_rows) EXPECT_FALSE(rig.enabled(row.spinner));
    EXPECT_FALSE(rig.enabled(rig.page.dismiss_button));
    // No trader kind: no names, every order cell hidden and clear, the
    // order combo at item 0 and off.
    for (const TradeNameText& t : rig.page.name_texts) EXPECT_EQ(rig.shown(t.node), "");
    for (const OrderRow& row : rig.page.order_rows) {
        EXPECT_TRUE(rig.hidden(row.node));
        EXPECT_FALSE(ui::control_as<ui::CheckControl>(rig.ui.nodes[row.node])->ticked);
    }
    EXPECT_EQ(rig.choice(rig.page.order_combo), 0u);
    EXPECT_FALSE(rig.enabled(rig.page.order_combo));
    // The trader comes while the window is open: the emptied table fills.
    rig.trade().current_merchant = 0;
    // The same goods as before, so the rows must come back with the same labels in the same order.
    rig.trade().stock = goods;
    rig.sim.town->sites.at(kPost).machine.state = 19;
    rig.refresh();
    EXPECT_EQ(labels(rig, rig.page.buy_rows), (std::vector<std::string>{"Bread", "Ale"}));
    EXPECT_TRUE(rig.enabled(rig.page.dismiss_button));
    EXPECT_TRUE(rig.enabled(rig.page.order_combo));
}

TEST(TradePage, TypingIsLeftAloneTheCountsResetAfterATradeAndAGoneGoodNoLongerCounts) {
    Rig rig;
    rig.refresh();
    // A keep spinner being typed into keeps the player's number.
    const StorageRow& logs = rig.page.storage_rows[2];
    rig.set(logs.desired, 3);
    // The page tells typing by the focus being on the spinner's inner edit node, not on the
    // spinner itself.
    rig.ui.focused = *rig.spin(logs.desired).edit;
    rig.refresh();
    EXPECT_EQ(rig.spin(logs.desired).value, 3);
    rig.ui.focused.reset();
    rig.refresh();
    // No keep command was applied to the town, so once the focus is gone the recorded 20 replaces
    // the typed 3.
    EXPECT_EQ(rig.spin(logs.desired).value, 20);
    // The trade button: the exchange of the chosen counts, zero counts
    // included; the next frame shows every count at 0.
    rig.set(rig.page.sell_rows[0].spinner, 5);
    rig.set(rig.page.buy_rows[0].spinner, 8);
    rig.refresh();
    // The two lists follow the row order of the sell and buy tables, so planks and ale appear with
    // 0.
    EXPECT_EQ(rig.press(rig.page.trade_button),
              game::Command(game::command::Exchange{kPost, {{kLogs, 5}, {kPlanks, 0}, {kAle, 0}}, {{kBread, 8}, {kAle, 0}}}));
    rig.refresh();
    for (const SellRow& row : rig.page.sell_rows) EXPECT_EQ(rig.spin(row.spinner).value, 0);
    for (const BuyRow& row : rig.page.buy_rows) EXPECT_EQ(rig.spin(row.spinner).value, 0);
    // Ale leaves the trader's goods while the rows stand as built (the key
    // as the refresh left it): its row stays and bread alone counts.
    rig.set(rig.page.buy_rows[0].spinner, 2);
    rig.set(rig.page.buy_rows[1].spinner, 4);
    // Good 99 is not one the town knows. The matching change to the stored key keeps the refresh
    // from seeing a difference and rebuilding the rows.
    rig.trade().stock[1].good = 99;
    rig.page.table_key->goods[1] = 99;
    rig.refresh();
    EXPECT_EQ(rig.page.buy_rows.size(), 2u);
    // Two bread at 5. The four ale chosen in the row that stayed would have added 12.
    EXPECT_EQ(rig.shown(rig.page.buy_total), "10");
}

TEST(TradePage, TheStepOfASpinnerFollowsTheAmount) {
    // Both sides of each limit: 20 and 21, 50 and 51, 100 and 101. Above 100 the function gives no
    // fixed step, and a negative amount counts as the smallest band.
    const std::pair<std::int32_t, std::optional<std::int32_t>> cases[] = {
        {20, 1}, {21, 5}, {50, 5}, {51, 20}, {100, 20}, {101, std::nullopt}, {-3, 1}};
    for (const auto& [n, step] : cases) EXPECT_EQ(trade_spinner_step(n), step) << n;
}

TEST(TradePage, BrokenRecordsShowNothingAndANegativeCountOffersNothing) {
    Rig rig;
    game::Site& site = rig.sim.town->sites.at(kPost);
    // The town has a single site template and a single inventory, so index 40 is out of range for
    // both and the page must do without them.
    site.template_index = 40;
    site.inventory = 40;
    rig.trade().requests[77] = 5;  // a material past the town's
    rig.sim.town->known_materials.push_back(77);
    // An unknown good with a negative count. It still gets a row, but the row's range must be 0..0
    // and not run backwards to -6.
    rig.trade().stock.push_back({88, 4, -6});
    rig.refresh();
    EXPECT_EQ(rig.page.buy_rows.size(), 3u);
    const ui::SpinnerControl& s = rig.spin(rig.page.buy_rows[2].spinner);
    EXPECT_EQ(s.value, 0);
    const auto* edit = ui::control_as<ui::EditControl>(rig.ui.nodes[*s.edit]);
    EXPECT_EQ(edit->range_start, 0.0f);
    EXPECT_EQ(edit->range_end, 0.0f);
    // The offered goods come from the merchant kind in the site template, which cannot be found
    // here.
    EXPECT_TRUE(rig.page.offers.empty());
    EXPECT_EQ(rig.shown(rig.page.storage_rows[0].stored), "0");
}

TEST(TradePage, EveryControlGivesItsCommand) {
    Rig rig;
    rig.refresh();
    // Above the largest amount a command may carry; it is expected back as 9999. The -4 below is
    // expected back as 0.
    rig.set(rig.page.storage_rows[2].desired, 12000);
    rig.set(rig.page.purchase_rows[1].desired, 12000);
    rig.set(rig.page.purchase_rows[0].desired, -4);
    // Set before the press because the command reports the tick as it stands when the event
    // arrives.
    ui::control_as<ui::CheckControl>(rig.ui.nodes[rig.page.order_rows[1].node])->ticked = true;
    const auto trade = [](game::TradeSetting s) { return std::optional<game::Command>(game::command::Trade{kPost, s}); };
    // A spinner's arrow button gives the same kind of command as the spinner, with the value then
    // shown: ale's up button reports 1, since press does not step it. The first purchase row has
    // nothing above it to swap with, the third order cell has no good, and sorting changes only
    // the page, so these three give no command.
    const std::pair<std::optional<ui::NodeId>, std::optional<game::Command>> cases[] = {
        {rig.page.dismiss_button, game::command::StateMessage{kPost, 10}},
        {rig.page.storage_rows[2].desired, trade(ts::Keep{kLogs, 9999})},
        {rig.spin(rig.page.storage_rows[0].desired).up, trade(ts::Keep{kAle, 1})},
        {rig.page.purchase_rows[0].up, std::nullopt},
        {rig.page.purchase_rows[0].down, trade(ts::Swap{0, 1})},
        {rig.page.purchase_rows[2].up, trade(ts::Swap{2, 1})},
        {rig.page.purchase_rows[1].desired, trade(ts::Automatic{1, 9999})},
        {rig.page.purchase_rows[0].desired, trade(ts::Automatic{0, 0})},
        {rig.page.order_rows[0].node, trade(ts::Order{kBread, true})},
        {rig.page.order_rows[1].node, trade(ts::Order{kAle, true})},
        {rig.page.order_rows[2].node, std::nullopt},
        {rig.page.sort_combo, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rig.press(cases[i].first), cases[i].second) << i;
}

}  // namespace
}  // namespace hm::app::trade_tests
