// The trading post's page of the entity windows: the town's goods with the
// amounts the post keeps, the post's goods for sale and the visiting
// trader's goods for purchase with live totals and warnings, the goods
// ordered from the trader kind, and the post's standing list of goods to
// buy. The page reads the town only; the player's input becomes `Trade` and
// `Exchange` commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/command.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// A row of "tableStorage": a known material and how much the post keeps.
struct StorageRow {
    std::uint64_t material = 0;
    std::optional<ui::NodeId> label;    // "labelItem", else "labelStoreItem"
    std::optional<ui::NodeId> stored;   // "numberItemStored"
    std::optional<ui::NodeId> desired;  // "spinnerItemDesired"
};
// A row of "tableSell": a good the post keeps, offered for sale.
struct SellRow {
    std::uint64_t material = 0;
    std::int32_t count = 0;  // chosen to sell
    std::optional<ui::NodeId> label;
    std::optional<ui::NodeId> stored;  // "numberItemStoredLarge"
    std::optional<ui::NodeId> value;   // "numberItemSellValue"
    std::optional<ui::NodeId> spinner; // "spinnerItemCount"
};
// A row of "tableBuy": one of the trader's goods (an index into the town's
// goods table).
struct BuyRow {
    std::uint64_t good = 0;
    std::int32_t count = 0;  // chosen to buy
    std::optional<ui::NodeId> label;
    std::optional<ui::NodeId> stored;  // "numberItemStoredLarge": what the trader has
    std::optional<ui::NodeId> value;   // "numberItemBuyValue"
    std::optional<ui::NodeId> spinner; // "spinnerItemCount"
};
// A row of "tablePurchase": an entry of the post's standing purchase list.
struct PurchaseRow {
    std::optional<ui::NodeId> up;       // "buttonMoveUp"
    std::optional<ui::NodeId> down;     // "buttonMoveDown"
    std::optional<ui::NodeId> label;    // "labelItemType"
    std::optional<ui::NodeId> desired;  // "spinnerPurchaseDesired"
};
// A cell of "tableOrder" (row-major): a check box per good the trader kind
// brings.
struct OrderRow {
    ui::NodeId node = 0;
    std::optional<ui::NodeId> label;  // "labelOrderItem"
};

// The inputs the three tables were built from; a table is rebuilt only when
// its own inputs change.
struct TradeTableKey {
    std::vector<std::uint64_t> known;  // the town's known materials
    std::vector<std::uint64_t> keep;   // the known materials the post keeps some of
    std::vector<std::uint64_t> goods;  // the trader's goods, in the post's order
    std::int32_t trader = -1;          // the trader kind; negative without one
    std::size_t sort = 0;              // "sortCombo": 1 by kept amount, else by name
    bool operator==(const TradeTableKey&) const = default;
};

struct TradeNameText {
    ui::NodeId node = 0;
    std::string pattern;  // "@0" the order's name, "@1" the trader kind's
};
struct TradeWarning {
    ui::NodeId node = 0;
    std::optional<std::string> pattern;  // "@0" the difference of the totals
};

// A table the page fills, with the element its rows are made from (taken
// when the page is built, so that a table emptied by a rebuild can be filled
// again).
struct TradeTable {
    ui::NodeId node = 0;
    std::string row_element;
};

struct TradePage {
    std::optional<TradeTable> storage_table;  // "tableStorage"
    std::optional<TradeTable> sell_table;     // "tableSell"
    std::optional<TradeTable> buy_table;      // "tableBuy"
    std::optional<ui::NodeId> sell_total;     // "numberSellTotal"
    std::optional<ui::NodeId> buy_total;      // "numberBuyTotal"
    std::optional<ui::NodeId> trade_button;   // "buttonTrade"
    std::optional<ui::NodeId> dismiss_button; // "buttonDismiss"
    std::optional<ui::NodeId> no_storage;     // "textNoStorage"
    // "comboPurchase" picks the post's mode, "comboOrder" its order state
    // (the game's list picks turn them into commands).
    std::optional<ui::NodeId> purchase_combo;
    std::optional<ui::NodeId> order_combo;
    std::optional<ui::NodeId> sort_combo;  // "sortCombo"
    std::optional<ui::NodeId> tabs;        // "tradeTabs": kept with the window's settings only
    std::vector<TradeNameText> name_texts; // "textName", "textOrder"
    std::vector<PurchaseRow> purchase_rows;
    std::vector<OrderRow> order_rows;
    std::vector<StorageRow> storage_rows;
    std::vector<SellRow> sell_rows;
    std::vector<BuyRow> buy_rows;
    std::vector<std::uint64_t> offers;  // the goods of the order table, from its last rebuild
    std::optional<TradeTableKey> table_key;
    std::optional<TradeWarning> not_enough;  // "textNotEnough"
    std::optional<TradeWarning> too_much;    // "textTooMuch"
    bool reset_pending = false;  // the next refresh zeroes the sell and buy counts
};

// Finds the controls under the page node; a missing control stays absent.
TradePage build_trade_page(ui::UiContext& ui, ui::NodeId node);

// The per-frame pass: the tables rebuilt when their inputs changed, then
// the values, totals, warnings and buttons. Changes the dialog and the page
// only.
void trade_ui_refresh(TradePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                      const sim::SimState& sim, std::uint64_t entity);

// The command that input on the node asks for: `Exchange` from the trade
// button (which zeroes the counts at the next refresh), `StateMessage` 10
// from the dismiss button, and the post's `Trade` settings.
std::optional<game::Command> trade_page_event(TradePage& page, const ui::UiContext& ui, ui::NodeId node,
                                              std::uint64_t entity);

// The spinner's step for an amount n: 1 up to 20, 5 up to 50, 20 up to 100;
// above that none (the spinner keeps its step).
std::optional<std::int32_t> trade_spinner_step(std::int32_t n);

}  // namespace hm::app
