// The trading post's page: binding, the keyed table rebuilds, the per-frame
// values and the commands of its controls.
#include "hm/app/ui/trade_ui/trade.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/sort.hpp"
#include "hm/formats/economy/trade.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Message number that the dismiss button's StateMessage carries to the site in trade_page_event.
constexpr std::int32_t kDismissTrader = 10;
// Upper bound of a keep amount or a standing order. It is the range of the storage spinners, and
// setting_amount applies it again before a value goes into a command.
constexpr std::int32_t kMaxSetting = 9999;
constexpr std::uint32_t kValuedColour = 0xFFFFFFFF;
constexpr std::uint32_t kUnvaluedColour = 0xFF808080;

// What one refresh reads of the post; every reference into the town's
// tables is checked first, since the records come from saves.
struct PostView {
    const game::Town& town;
    const game::Site& site;
    const game::TradeState& trade;
    const game::TradeTemplate* part = nullptr;  // the template's trade part
    const game::Inventory* inventory = nullptr;
};

// Yields nothing when there is no town, the entity is not a site, or the site has no trade state;
// trade_ui_refresh then leaves the page untouched. A bad template or inventory index only leaves
// that pointer null. The view points into the simulation, so it must not outlive the refresh that
// made it.
std::optional<PostView> post_view(const sim::SimState& sim, std::uint64_t entity) {
    if (!sim.town) return std::nullopt;
    const game::Town& town = *sim.town;
    const auto it = town.sites.find(entity);
    if (it == town.sites.end() || !it->second.trade) return std::nullopt;
    PostView v{town, it->second, *it->second.trade};
    if (v.site.template_index < town.site_templates.size() && town.site_templates[v.site.template_index].trade)
        v.part = &*town.site_templates[v.site.template_index].trade;
    if (v.site.inventory < town.inventories.size()) v.inventory = &town.inventories[v.site.inventory];
    return v;
}

// Without a trade part the list is empty, so no trader index is in range and refresh_orders shows
// no trader.
std::span<const formats::MerchantKind> trader_kinds(const PostView& v) {
    return v.part != nullptr ? std::span<const formats::MerchantKind>(v.part->merchants)
                             : std::span<const formats::MerchantKind>();
}

// A material without a request counts as a keep amount of 0, the same as one set to 0. current_key
// relies on this to decide which materials can be sold.
std::int32_t keep_amount(const game::TradeState& trade, std::uint64_t material) {
    const auto it = trade.requests.find(material);
    return it == trade.requests.end() ? 0 : it->second;
}

// The first entry of the goods table for the material.
const game::TradeValue* material_good(const game::Town& town, std::uint64_t material) {
    for (const game::TradeValue& v : town.trade_values)
        if (v.raw_material && *v.raw_material == material) return &v;
    return nullptr;
}

// Takes an index into the goods table, whereas material_good searches that table for a material
// id. Stock entries, buy rows and offers hold goods indices; storage and sell rows hold material
// ids. The two must not be mixed.
const game::TradeValue* good_at(const game::Town& town, std::uint64_t good) {
    return good < town.trade_values.size() ? &town.trade_values[good] : nullptr;
}

const game::RawMaterial* material_at(const game::Town& town, std::uint64_t material) {
    return material < town.raw_materials.size() ? &town.raw_materials[material] : nullptr;
}

// A material outside the table has size 0 and so adds nothing to the space sums in refresh_values.
std::int32_t unit_size(const game::Town& town, std::uint64_t material) {
    const game::RawMaterial* m = material_at(town, material);
    return m != nullptr ? m->unit_size : 0;
}

// Count minus reserved of the material in the inventory; 0 when absent.
std::int32_t free_amount(const game::Inventory* inventory, std::uint64_t material) {
    if (inventory == nullptr) return 0;
    for (const game::InventoryItem& item : inventory->items)
        if (item.material == material) return core::wrapping_sub(item.count, item.reserved);
    return 0;
}

// A good's name and icon on a label; without a good the label is emptied.
void set_good_label(ui::UiContext& ui, const std::optional<ui::NodeId>& label, const game::TradeValue* good) {
    set_item_label(ui, label, good != nullptr ? &good->value : nullptr);
}

void set_number(ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::int64_t value) {
    if (node && ui.nodes.contains(*node)) ui::set_node_text(ui, *node, std::to_string(value));
}

void set_tint(ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::uint32_t colour) {
    if (node && ui.nodes.contains(*node)) ui.nodes[*node].colour = colour;
}

// Null for an unbound node, a node that is gone, or a control of another kind, so callers need
// only this one test.
ui::SpinnerControl* spinner_at(ui::UiContext& ui, const std::optional<ui::NodeId>& node) {
    if (!node || !ui.nodes.contains(*node)) return nullptr;
    return ui::control_as<ui::SpinnerControl>(ui.nodes[*node]);
}
const ui::SpinnerControl* spinner_at(const ui::UiContext& ui, const std::optional<ui::NodeId>& node) {
    if (!node || !ui.nodes.contains(*node)) return nullptr;
    return ui::control_as<ui::SpinnerControl>(ui.nodes[*node]);
}

// An event's node may lie below the control, such as a part of a spinner. A control that was not
// bound matches nothing, so trade_page_event can try its controls in turn without testing each one
// first.
bool lies_in(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui::is_descendant_of(ui, *control, node);
}

// Only the displayed totals are narrowed this way: 3000000000 shows as 2147483647 instead of
// wrapping to a negative number. The comparisons in refresh_values use the full 64-bit sums.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The spinner takes the amount, except while the player types into it or
// when it shows the amount already.
void follow_amount(ui::UiContext& ui, const std::optional<ui::NodeId>& spinner, std::int32_t amount) {
    if (!spinner || !ui.nodes.contains(*spinner)) return;
    // The focus may sit on a node inside the spinner, hence the descendant test. Without it, the
    // next refresh would overwrite a half-typed number with the stored amount.
    if (ui.focused && ui.nodes.contains(*ui.focused) && ui::is_descendant_of(ui, *spinner, *ui.focused)) return;
    if (const auto* s = spinner_at(ui, spinner); s != nullptr && s->value == amount) return;
    set_spinner_value(ui, *spinner, amount);
}

// The spinner's value held in 0..limit (a negative limit holds it at 0),
// written back only when that changes it; 0 for a node that is no spinner.
std::int32_t held_count(ui::UiContext& ui, ui::NodeId spinner, std::int32_t limit) {
    const auto* s = spinner_at(ui, spinner);
    if (s == nullptr) return 0;
    // The inner max is required because std::clamp is undefined when its upper bound lies below
    // the lower one. A value of 7 with limit 5 becomes 5, and with limit -3 it becomes 0.
    const std::int32_t held = std::clamp(s->value, 0, std::max(limit, 0));
    if (held != s->value) set_spinner_value(ui, spinner, held);
    return held;
}

// For amounts above 100 trade_spinner_step gives no step, and the spinner keeps the one it has.
void set_step(ui::UiContext& ui, ui::NodeId spinner, std::int32_t amount) {
    if (auto* s = spinner_at(ui, spinner))
        if (const auto step = trade_spinner_step(amount)) s->step = *step;
}

// Row elements name their item label in one of two ways; "labelItem" wins when both exist.
std::optional<ui::NodeId> item_label(const ui::UiContext& ui, ui::NodeId row) {
    if (auto label = find_below(ui, row, "labelItem")) return label;
    return find_below(ui, row, "labelStoreItem");
}

// Gives no rows for an unbound table. The callers therefore loop to the smaller of the row and
// item counts, and clear their own row list after the call so that it holds only nodes of the new
// rows.
std::vector<ui::NodeId> table_rows(ui::UiContext& ui, const std::optional<TradeTable>& table, std::size_t count) {
    if (!table || !ui.nodes.contains(table->node)) return {};
    return rebuild_table_rows(ui, table->node, table->row_element, count);
}

// A table with rows to make: a table control with at least one cell.
std::optional<TradeTable> bind_table(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    const auto node = find_below(ui, root, name);
    if (!node) return std::nullopt;
    auto element = table_row_element(ui, *node);
    if (!element) return std::nullopt;
    return TradeTable{*node, std::move(*element)};
}

// Gathers what decides which rows the tables have and in what order. Values that merely change
// within a row, such as stored amounts and stock counts, stay out of the key, since a rebuild sets
// the trade spinners back to 0.
TradeTableKey current_key(const ui::UiContext& ui, const TradePage& page, const PostView& v) {
    TradeTableKey key;
    key.known = v.town.known_materials;
    // Only the materials are listed, not their amounts: raising a keep amount from 5 to 8 leaves
    // the key equal, while going from 0 to 5 adds the material and brings it into the sell table.
    for (const std::uint64_t m : key.known)
        if (keep_amount(v.trade, m) != 0) key.keep.push_back(m);
    for (const game::TradeStockEntry& e : v.trade.stock) key.goods.push_back(e.good);
    key.trader = v.trade.current_merchant;
    key.sort = combo_choice(ui, page.sort_combo).value_or(0);
    return key;
}

// Sort record for the storage table. It holds the name and keep amount so that the comparisons
// need not look them up again.
struct NamedMaterial {
    std::uint64_t material = 0;
    std::string name;
    std::int32_t keep = 0;
};

// Lists the known materials that have both a goods entry and a non-empty name; others get no row.
// Stored amounts are not written here but by refresh_values, which runs later in the same refresh.
void rebuild_storage(TradePage& page, ui::UiContext& ui, const PostView& v, const TradeTableKey& key) {
    std::vector<NamedMaterial> items;
    for (const std::uint64_t m : key.known) {
        const game::TradeValue* good = material_good(v.town, m);
        if (good == nullptr) continue;
        std::string name = ui::string_table_text(ui.resources, good->value.string_table, good->value.name);
        if (name.empty()) continue;
        items.push_back(NamedMaterial{m, std::move(name), keep_amount(v.trade, m)});
    }
    // Choice 1 puts the largest keep amount first and settles ties by name: amounts 5, 20 and 5
    // come out as 20, then both 5s in name order. Every other choice, including no choice (0),
    // sorts by name alone.
    if (key.sort == 1)
        core::qsort(items, [](const NamedMaterial& a, const NamedMaterial& b) -> std::int32_t {
            if (a.keep != b.keep) return a.keep > b.keep ? -1 : 1;
            return compare_c_names(a.name, b.name);
        });
    else
        core::qsort(items, [](const NamedMaterial& a, const NamedMaterial& b) { return compare_c_names(a.name, b.name); });
    const std::vector<ui::NodeId> rows = table_rows(ui, page.storage_table, items.size());
    page.storage_rows.clear();
    for (std::size_t i = 0; i < std::min(rows.size(), items.size()); ++i) {
        StorageRow row{items[i].material, item_label(ui, rows[i]), find_below(ui, rows[i], "numberItemStored"),
                       find_below(ui, rows[i], "spinnerItemDesired")};
        set_good_label(ui, row.label, material_good(v.town, row.material));
        if (row.desired) {
            set_spinner_value(ui, *row.desired, items[i].keep);
            if (spinner_at(ui, row.desired)) ui::set_spinner_range(ui, *row.desired, 0, kMaxSetting);
        }
        page.storage_rows.push_back(row);
    }
}

// One row for each material with a keep amount other than 0, with nothing selected for sale.
// Value, stored amount, spinner range and step depend on the trader and the inventory, so
// refresh_values fills them in.
void rebuild_sell(TradePage& page, ui::UiContext& ui, const PostView& v, const TradeTableKey& key) {
    const std::vector<ui::NodeId> rows = table_rows(ui, page.sell_table, key.keep.size());
    page.sell_rows.clear();
    for (std::size_t i = 0; i < std::min(rows.size(), key.keep.size()); ++i) {
        SellRow row{key.keep[i], 0, item_label(ui, rows[i]), find_below(ui, rows[i], "numberItemStoredLarge"),
                    find_below(ui, rows[i], "numberItemSellValue"), find_below(ui, rows[i], "spinnerItemCount")};
        set_good_label(ui, row.label, material_good(v.town, row.material));
        if (row.spinner) set_spinner_value(ui, *row.spinner, 0);
        page.sell_rows.push_back(row);
    }
}

// One row for each stock entry, in stock order, with nothing selected. The row remembers the good,
// by which refresh_values finds the entry again to update the count; the price text is written
// here.
void rebuild_buy(TradePage& page, ui::UiContext& ui, const PostView& v) {
    const std::vector<game::TradeStockEntry>& stock = v.trade.stock;
    const std::vector<ui::NodeId> rows = table_rows(ui, page.buy_table, stock.size());
    page.buy_rows.clear();
    for (std::size_t i = 0; i < std::min(rows.size(), stock.size()); ++i) {
        BuyRow row{stock[i].good, 0, item_label(ui, rows[i]), find_below(ui, rows[i], "numberItemStoredLarge"),
                   find_below(ui, rows[i], "numberItemBuyValue"), find_below(ui, rows[i], "spinnerItemCount")};
        set_good_label(ui, row.label, good_at(v.town, row.good));
        set_number(ui, row.value, stock[i].price);
        set_number(ui, row.stored, stock[i].count);
        if (row.spinner && spinner_at(ui, row.spinner)) {
            set_spinner_value(ui, *row.spinner, 0);
            // A trader's count below 0 (only a damaged save has one) offers nothing.
            ui::set_spinner_range(ui, *row.spinner, 0, std::max(stock[i].count, 0));
            set_step(ui, *row.spinner, stock[i].count);
        }
        page.buy_rows.push_back(row);
    }
}

// The trader kind's names, the goods it can bring and which of them the
// post has ordered; written only when the trader or its goods change, so a
// box the player ticks keeps its state until then.
void refresh_orders(TradePage& page, ui::UiContext& ui, const PostView& v) {
    // The trader is an index into the template's trader kinds and may be negative or too large.
    // Then kind stays null, the name texts are emptied, the order cells are hidden and the combo
    // is disabled.
    const std::int32_t t = v.trade.current_merchant;
    const std::span<const formats::MerchantKind> kinds = trader_kinds(v);
    const formats::MerchantKind* kind =
        t >= 0 && static_cast<std::size_t>(t) < kinds.size() ? &kinds[static_cast<std::size_t>(t)] : nullptr;
    // The post's own state for this trader sits at the same index as the kind, but that list may
    // be shorter. The name is then empty, no good counts as ordered and the mode is taken as 0.
    const game::TradeMerchantState* order =
        kind != nullptr && static_cast<std::size_t>(t) < v.trade.merchants.size() ? &v.trade.merchants[static_cast<std::size_t>(t)]
                                                                                  : nullptr;
    for (const TradeNameText& n : page.name_texts) {
        if (!ui.nodes.contains(n.node)) continue;
        if (kind == nullptr) {
            ui::set_node_text(ui, n.node, "");
            continue;
        }
        // The order matters: the first placeholder of the template gets the trader's own name, the
        // second the name of the kind.
        const std::string values[] = {order != nullptr ? order->name : std::string(),
                                      ui::string_table_text(ui.resources, kind->string_table, kind->name)};
        ui::set_node_text(ui, n.node, fill_template(n.pattern, values));
    }
    page.offers.clear();
    // trade_page_event turns a click on order cell i into offers[i], so this list and the cells
    // have to be filled together, in the same order. A failed lookup counts as no offers.
    if (kind != nullptr) page.offers = game::trade_offer_list(v.town, *kind).value_or(std::vector<std::uint64_t>{});
    // Gives the reference below an empty list to bind to when there is no order state, which
    // avoids copying the real list.
    static const std::vector<std::uint64_t> kNone;
    const std::vector<std::uint64_t>& ordered = order != nullptr ? order->goods : kNone;
    for (std::size_t i = 0; i < page.order_rows.size(); ++i) {
        const OrderRow& row = page.order_rows[i];
        // Cell i shows offer i. With 8 cells and 5 offers, cells 5 to 7 are hidden, emptied and
        // unticked.
        const bool offered = i < page.offers.size();
        set_node_hidden(ui, row.node, !offered);
        set_good_label(ui, row.label, offered ? good_at(v.town, page.offers[i]) : nullptr);
        if (!ui.nodes.contains(row.node)) continue;
        if (auto* check = ui::control_as<ui::CheckControl>(ui.nodes[row.node]))
            check->ticked = offered && std::find(ordered.begin(), ordered.end(), page.offers[i]) != ordered.end();
    }
    if (page.order_combo && ui.nodes.contains(*page.order_combo)) {
        // A negative mode is raised to 0 first, because the cast to an unsigned index would turn
        // it into a huge number.
        ui::select_combo_item(ui, *page.order_combo, static_cast<std::size_t>(std::max(order ? order->mode : 0, 0)));
        ui.nodes[*page.order_combo].enabled = kind != nullptr;
    }
}

// Pairs row r with standing order r, the same index that trade_page_event puts into its Swap and
// Automatic settings. Rows beyond the end of the list are left as they are.
void refresh_purchases(TradePage& page, ui::UiContext& ui, const PostView& v) {
    const std::vector<game::TradeStandingOrder>& list = v.trade.orders;
    for (std::size_t r = 0; r < page.purchase_rows.size() && r < list.size(); ++r) {
        const PurchaseRow& row = page.purchase_rows[r];
        // Despite its name, position selects the entry in name_pairs, that is, what the order is
        // for. The order's place in the list is r.
        const std::uint32_t type = list[r].position;
        if (row.label && ui.nodes.contains(*row.label) && v.part != nullptr && type < v.part->name_pairs.size()) {
            const auto& [icon_name, text_key] = v.part->name_pairs[type];
            // Starts empty and is assigned even when no sprite is found, so a row whose order
            // changed places does not keep the icon of the previous one.
            std::optional<ui::UiSprite> icon;
            if (v.part->name_1 && !icon_name.empty()) icon = find_named_sprite(ui.resources, *v.part->name_1, icon_name);
            if (auto* l = ui::node_as<ui::LabelNode>(ui.nodes[*row.label])) l->icon = icon;
            ui::set_node_text(ui, *row.label, ui::string_table_text(ui.resources, v.part->name_2, text_key));
        }
        follow_amount(ui, row.desired, list[r].amount);
        // The ends of the list cannot move further: with three orders, row 0 has no active up
        // button and row 2 no active down button.
        set_node_enabled(ui, row.up, r != 0);
        set_node_enabled(ui, row.down, r + 1 < list.size());
    }
}

// The warning's template with "@0" as the difference; hidden when it does
// not apply.
void set_warning(ui::UiContext& ui, const std::optional<TradeWarning>& warning, std::int64_t difference, bool hidden) {
    if (!warning || !warning->pattern || !ui.nodes.contains(warning->node)) return;
    const std::string values[] = {std::to_string(difference)};
    ui::set_node_text(ui, warning->node, fill_template(*warning->pattern, values));
    set_node_hidden(ui, warning->node, hidden);
}

// Runs on every refresh, after any rebuild. It first holds the spinners to what can be traded,
// then sums the rows, and from those sums sets the warnings and buttons. The counts it stores in
// the rows are the ones trade_page_event sends.
void refresh_values(TradePage& page, ui::UiContext& ui, const PostView& v) {
    // The trade button's event sees the interface as const and cannot clear spinners, so it leaves
    // this flag. Clearing must come before the sums below, or the goods just traded would be
    // counted as selected again.
    if (page.reset_pending) {
        page.reset_pending = false;
        for (SellRow& row : page.sell_rows) {
            row.count = 0;
            if (row.spinner) set_spinner_value(ui, *row.spinner, 0);
        }
        for (BuyRow& row : page.buy_rows) {
            row.count = 0;
            if (row.spinner) set_spinner_value(ui, *row.spinner, 0);
        }
    }
    for (const StorageRow& row : page.storage_rows) {
        set_number(ui, row.stored, free_amount(v.inventory, row.material));
        follow_amount(ui, row.desired, keep_amount(v.trade, row.material));
    }
    const bool present = v.site.machine.state == game::state_id(game::SiteState::MerchantVisiting);
    const std::span<const formats::MerchantKind> kinds = trader_kinds(v);
    // Totals and space are summed in 64 bits: a 32-bit sum that wraps could
    // let a small sale pay for a large purchase.
    std::int64_t sell_total = 0, sold_space = 0;
    for (SellRow& row : page.sell_rows) {
        // Stays 0 when the material has no goods entry or table record, or when merchant_price
        // gives no price. The row then turns grey and cannot be sold.
        std::int32_t value = 0;
        const game::TradeValue* good = material_good(v.town, row.material);
        const game::RawMaterial* material = material_at(v.town, row.material);
        if (good != nullptr && material != nullptr)
            value = formats::merchant_price(kinds, v.trade.current_merchant, good->value.value, material->flags).value_or(0);
        const bool tradeable = present && value > 0;
        const std::int32_t stored = free_amount(v.inventory, row.material);
        // With no trader present, or no value for the material, nothing is available, and
        // held_count pulls the spinner back to 0. With 12 free units and a trader who pays for
        // them, a spinner at 15 drops to 12.
        const std::int32_t available = tradeable ? stored : 0;
        row.count = 0;
        if (row.spinner && ui.nodes.contains(*row.spinner)) {
            if (spinner_at(ui, row.spinner)) {
                row.count = held_count(ui, *row.spinner, available);
                ui::set_spinner_range(ui, *row.spinner, 0, std::max(available, 0));
                set_step(ui, *row.spinner, available);
            }
            ui.nodes[*row.spinner].enabled = tradeable;
        }
        set_number(ui, row.value, value);
        set_number(ui, row.stored, stored);
        const std::uint32_t colour = value > 0 ? kValuedColour : kUnvaluedColour;
        set_tint(ui, row.label, colour);
        set_tint(ui, row.value, colour);
        set_tint(ui, row.stored, colour);
        // One factor is widened before multiplying; otherwise the product itself could overflow 32
        // bits before it reached the 64-bit sum.
        sell_total += std::int64_t{value} * row.count;
        sold_space += std::int64_t{row.count} * unit_size(v.town, row.material);
    }
    std::int64_t buy_total = 0, bought_space = 0;
    for (BuyRow& row : page.buy_rows) {
        const auto it = std::find_if(v.trade.stock.begin(), v.trade.stock.end(),
                                     [&](const game::TradeStockEntry& e) { return e.good == row.good; });
        if (it == v.trade.stock.end()) continue;
        row.count = row.spinner ? held_count(ui, *row.spinner, it->count) : 0;
        set_number(ui, row.stored, it->count);
        buy_total += std::int64_t{it->price} * row.count;
        // Goods that are not tied to a raw material take no storage space in this reckoning.
        if (const game::TradeValue* good = good_at(v.town, row.good); good != nullptr && good->raw_material)
            bought_space += std::int64_t{row.count} * unit_size(v.town, *good->raw_material);
    }
    set_number(ui, page.sell_total, saturate(sell_total));
    set_number(ui, page.buy_total, saturate(buy_total));
    // Space counts all units held, reserved ones included, unlike the free amounts offered for
    // sale. Without an inventory both figures stay 0, so a purchase larger than the space sold
    // does not fit.
    std::int64_t stored_space = 0, capacity = 0;
    if (v.inventory != nullptr) {
        for (const game::InventoryItem& item : v.inventory->items)
            stored_space += std::int64_t{item.count} * unit_size(v.town, item.material);
        capacity = v.inventory->capacity;
    }
    // Tests the space after the exchange, so goods sold make room for goods bought. With capacity
    // 100, 90 stored, 20 sold and 35 bought, 35 - 20 + 90 = 105 does not fit.
    const bool no_storage = capacity < bought_space - sold_space + stored_space;
    // At most one of the three messages shows. Lack of space hides both value warnings, and equal
    // totals hide them too. Selling for 30 and buying for 45 shows this one with 15; the reverse
    // shows the other with 15.
    set_warning(ui, page.not_enough, buy_total - sell_total, no_storage || sell_total >= buy_total);
    set_node_hidden(ui, page.no_storage, !no_storage);
    set_warning(ui, page.too_much, sell_total - buy_total, no_storage || buy_total >= sell_total);
    set_node_enabled(ui, page.dismiss_button, present);
    // The sale must cover the purchase and something must be bought, so a pure sale is not
    // possible. The trader's presence needs no test here: without one the sell total is 0, which
    // cannot cover a purchase above 0.
    set_node_enabled(ui, page.trade_button, sell_total >= buy_total && buy_total > 0 && !no_storage);
    refresh_purchases(page, ui, v);
}

// The controls of one purchase row may be spread over several cells of the same grid row. Each
// control is therefore searched for across the row, and one that is missing stays empty.
std::vector<PurchaseRow> bind_purchase_rows(const ui::UiContext& ui, const std::optional<ui::NodeId>& table) {
    if (!table || !ui.nodes.contains(*table)) return {};
    const auto* t = ui::control_as<ui::TableControl>(ui.nodes[*table]);
    if (t == nullptr || t->cells.empty()) return {};
    std::size_t rows = 0;
    // The row count is the highest row number plus one, so cells in rows 0 to 3 give four. A grid
    // row without cells still gets an empty entry, which keeps indices in step with the standing
    // orders.
    for (const ui::TableCell& c : t->cells) rows = std::max(rows, c.row + 1);
    std::vector<PurchaseRow> out(rows);
    const auto in_row = [&](std::size_t r, std::string_view name) -> std::optional<ui::NodeId> {
        for (const ui::TableCell& c : t->cells)
            if (c.row == r)
                if (auto found = find_below(ui, c.node, name)) return found;
        return std::nullopt;
    };
    for (std::size_t r = 0; r < rows; ++r)
        out[r] = PurchaseRow{in_row(r, "buttonMoveUp"), in_row(r, "buttonMoveDown"), in_row(r, "labelItemType"),
                             in_row(r, "spinnerPurchaseDesired")};
    return out;
}

// Here every cell is a row of its own, and the cell's node itself is the tick box. Cells are
// ordered left to right, then top to bottom: (1,0), (0,1), (0,0) become (0,0), (0,1), (1,0). That
// order decides which offer each cell shows.
std::vector<OrderRow> bind_order_rows(const ui::UiContext& ui, const std::optional<ui::NodeId>& table) {
    if (!table || !ui.nodes.contains(*table)) return {};
    const auto* t = ui::control_as<ui::TableControl>(ui.nodes[*table]);
    if (t == nullptr) return {};
    std::vector<ui::TableCell> cells = t->cells;
    std::stable_sort(cells.begin(), cells.end(), [](const ui::TableCell& a, const ui::TableCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<OrderRow> out;
    for (const ui::TableCell& c : cells) out.push_back(OrderRow{c.node, find_below(ui, c.node, "labelOrderItem")});
    return out;
}

// The template is read at binding, since set_warning later writes the filled text over it in the
// node.
std::optional<TradeWarning> bind_warning(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    const auto node = find_below(ui, root, name);
    if (!node) return std::nullopt;
    return TradeWarning{*node, static_text(ui, *node)};
}

// Limits the value when it is sent, whatever range the spinner has: -5 becomes 0 and 12000 becomes
// 9999.
std::int32_t setting_amount(const ui::SpinnerControl& s) { return std::clamp(s.value, 0, kMaxSetting); }

}  // namespace

// Larger amounts get coarser steps: 20 gives 1, 21 and 50 give 5, 51 and 100 give 20. From 101 on
// there is no answer and set_step changes nothing. Zero and negative amounts give 1.
std::optional<std::int32_t> trade_spinner_step(std::int32_t n) {
    if (n < 21) return 1;
    if (n < 51) return 5;
    if (n <= 100) return 20;
    return std::nullopt;
}

// Finds the controls by name below the page's node. A missing one stays empty and later code skips
// it, so a layout may leave controls out. It must run before the first refresh, while the texts
// still hold their templates.
TradePage build_trade_page(ui::UiContext& ui, ui::NodeId node) {
    TradePage page;
    page.purchase_rows = bind_purchase_rows(ui, find_below(ui, node, "tablePurchase"));
    page.order_rows = bind_order_rows(ui, find_below(ui, node, "tableOrder"));
    for (const std::string_view name : {"textName", "textOrder"})
        if (const auto text = find_below(ui, node, name)) page.name_texts.push_back(TradeNameText{*text, static_text(ui, *text)});
    page.storage_table = bind_table(ui, node, "tableStorage");
    page.sell_table = bind_table(ui, node, "tableSell");
    page.buy_table = bind_table(ui, node, "tableBuy");
    page.sell_total = find_below(ui, node, "numberSellTotal");
    page.buy_total = find_below(ui, node, "numberBuyTotal");
    page.trade_button = find_below(ui, node, "buttonTrade");
    page.dismiss_button = find_below(ui, node, "buttonDismiss");
    page.no_storage = find_below(ui, node, "textNoStorage");
    page.not_enough = bind_warning(ui, node, "textNotEnough");
    page.too_much = bind_warning(ui, node, "textTooMuch");
    page.purchase_combo = find_below(ui, node, "comboPurchase");
    page.order_combo = find_below(ui, node, "comboOrder");
    page.sort_combo = find_below(ui, node, "sortCombo");
    page.tabs = find_below(ui, node, "tradeTabs");
    return page;
}

// Rebuilds only the tables whose part of the key changed, then updates the values. The rebuilds
// come first because refresh_values writes into the rows they create and takes its counts from
// them.
void trade_ui_refresh(TradePage& page, ui::UiContext& ui, const formats::ResourceIndex&, const sim::SimState& sim,
                      std::uint64_t entity) {
    const auto view = post_view(sim, entity);
    if (!view) return;
    TradeTableKey key = current_key(ui, page, *view);
    if (page.table_key != key) {
        // The stored key is empty during the rebuilds and set again only after them. If one of
        // them throws, the next refresh finds no key and rebuilds everything, as the first refresh
        // does.
        const std::optional<TradeTableKey> old = std::exchange(page.table_key, std::nullopt);
        if (!old || old->known != key.known || old->keep != key.keep || old->sort != key.sort)
            rebuild_storage(page, ui, *view, key);
        // A change of trader also rebuilds this table, which clears amounts selected for the
        // previous one.
        if (!old || old->keep != key.keep || old->trader != key.trader) rebuild_sell(page, ui, *view, key);
        if (!old || old->trader != key.trader || old->goods != key.goods) {
            rebuild_buy(page, ui, *view);
            refresh_orders(page, ui, *view);
        }
        page.table_key = std::move(key);
        // The combo takes the saved mode only on a first build; later rebuilds leave the selection
        // alone.
        if (!old && page.purchase_combo && ui.nodes.contains(*page.purchase_combo))
            ui::select_combo_item(ui, *page.purchase_combo, static_cast<std::size_t>(std::max(view->trade.mode, 0)));
    }
    refresh_values(page, ui, *view);
}

// Translates an event on a node into the command to issue, or nothing when the node belongs to no
// control handled here. Apart from the reset flag it changes nothing; the page shows the outcome
// when a later refresh reads the simulation.
std::optional<game::Command> trade_page_event(TradePage& page, const ui::UiContext& ui, ui::NodeId node,
                                              std::uint64_t entity) {
    namespace ts = game::trade_setting;
    const auto trade = [&](game::TradeSetting setting) -> std::optional<game::Command> {
        return game::command::Trade{entity, std::move(setting)};
    };
    if (lies_in(ui, page.trade_button, node)) {
        page.reset_pending = true;
        // Every row goes into the exchange, those with a count of 0 too. The counts are the ones
        // the last refresh held to the available amounts, not fresh readings of the spinners.
        game::command::Exchange exchange{entity, {}, {}};
        for (const SellRow& row : page.sell_rows) exchange.sell.emplace_back(row.material, row.count);
        for (const BuyRow& row : page.buy_rows) exchange.buy.emplace_back(row.good, row.count);
        return exchange;
    }
    if (lies_in(ui, page.dismiss_button, node)) return game::command::StateMessage{entity, kDismissTrader};
    for (const StorageRow& row : page.storage_rows) {
        if (!lies_in(ui, row.desired, node)) continue;
        const auto* s = spinner_at(ui, row.desired);
        if (s == nullptr) return std::nullopt;
        return trade(ts::Keep{row.material, setting_amount(*s)});
    }
    for (std::size_t i = 0; i < page.purchase_rows.size(); ++i) {
        const PurchaseRow& row = page.purchase_rows[i];
        // The first row has nothing above it, and i - 1 would wrap around to a huge index.
        if (lies_in(ui, row.up, node)) return i == 0 ? std::nullopt : trade(ts::Swap{i, i - 1});
        if (lies_in(ui, row.down, node)) return trade(ts::Swap{i, i + 1});
        if (lies_in(ui, row.desired, node)) {
            const auto* s = spinner_at(ui, row.desired);
            if (s == nullptr) return std::nullopt;
            return trade(ts::Automatic{i, setting_amount(*s)});
        }
    }
    for (std::size_t i = 0; i < page.order_rows.size(); ++i) {
        const ui::NodeId cell = page.order_rows[i].node;
        if (!ui.nodes.contains(cell) || !ui::is_descendant_of(ui, cell, node)) continue;
        // A cell without an offer has no good to order, so its event yields no command.
        if (i >= page.offers.size()) return std::nullopt;
        // Sends the tick as it stands in the box at the time of the event, so ticking orders the
        // good and unticking withdraws it.
        const auto* check = ui::control_as<ui::CheckControl>(ui.nodes[cell]);
        return trade(ts::Order{page.offers[i], check != nullptr && check->ticked});
    }
    return std::nullopt;
}

}  // namespace hm::app
