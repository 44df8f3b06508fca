// The trading post's page, its string tables and its window description.
#include "hm/formats/datagen/trade_builders.hpp"


#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/ui_assets/controller_ids.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace trade_parts {

using Out = ElementList;

// The helpers below put this prefix in front of a short name, so "tradeTab" becomes
// Dialog\Trade.rsc:tradeTab. The page element and the string tables are added under full keys of
// their own instead.
const std::string kBase = "Dialog\\Trade.rsc:";
// Height of the buttons, combos and order cells. The texts are 12 high, so a label on a button has
// 2 to spare.
constexpr std::int32_t kRow = 14;

TextPart trade_text(std::string_view key, std::int32_t align = 0) {
    return table_text(kTradeStringsKey, key, align);
}

// Returns the full key of the text it adds, so a call can stand directly in a parent's child list.
// Braced lists are evaluated left to right, so children enter the list in reading order and ahead
// of their parent.
std::string text(Out& out, const std::string& name, std::string_view key, std::int32_t w = 0) {
    return text_element(out, kBase + name, trade_text(key), ui_common(w, 12));
}

std::string ribbon(Out& out, const std::string& name, std::vector<CrsReference> children, bool vertical = false,
                   std::int32_t spacing = 4) {
    return ribbon_element(out, kBase + name, vertical, std::move(children), spacing, ui_common());
}

ButtonPart faces(Out& out, const std::string& prefix, std::int32_t w, std::int32_t h) {
    // The key carries the owner's name, which keeps the faces of two buttons apart: index 0 of
    // "buttonTrade" is "buttonTradeFace0" behind the prefix.
    const auto key_of = [&](std::size_t i) { return kBase + prefix + "Face" + std::to_string(i); };
    return face_elements(out, key_of, w, h, ui_common());
}

// One call claims several keys: "buttonTrade" also takes "buttonTradeLabel" and the numbered
// "buttonTradeFace" names, so no other element may use them. The string key is independent of the
// element name; this button shows the string "trade".
std::string button(Out& out, const std::string& name, std::string_view key, std::int32_t w) {
    ButtonPart p = faces(out, name, w, kRow);
    ElementCommon c = ui_common();
    c.alignment = 4;
    out.emplace_back(kBase + name + "Label", element_of(TextDescription{trade_text(key, 1)}, c));
    p.label = kBase + name + "Label";
    out.emplace_back(kBase + name, element_of(ButtonDescription{p}, ui_common(w, kRow)));
    return kBase + name;
}

// Built like button(), but the inner text is the name plus "Text". The items argument is the full
// key of a string table, which trade_resources() has to add, since nothing here creates it.
std::string combo(Out& out, const std::string& name, std::int32_t w, std::string items) {
    ComboDescription c;
    c.button = faces(out, name, w, kRow);
    TextPart t = trade_text("");
    t.text_align = 1;
    ElementCommon centre = ui_common();
    centre.alignment = 4;
    out.emplace_back(kBase + name + "Text", element_of(TextDescription{t}, centre));
    c.button.label = kBase + name + "Text";
    c.item_table = std::move(items);
    out.emplace_back(kBase + name, element_of(c, ui_common(w, kRow)));
    return kBase + name;
}

// Makes an edit box plus an up and a down button, named after the spinner: "spinnerItemCount"
// brings "spinnerItemCountEdit", "spinnerItemCountUp" and "spinnerItemCountDown", the last two
// with their own labels and faces.
std::string spinner(Out& out, const std::string& name, std::int32_t maximum) {
    NumberEditDescription edit;
    edit.font = std::string(kTestFontKey);
    edit.maximum = maximum;
    // Four characters are just enough for the 9999 that the callers pass as maximum; a larger
    // maximum needs a longer limit too.
    edit.max_length = 4;
    out.emplace_back(kBase + name + "Edit", element_of(edit, ui_common(26, 12)));
    // The two button() calls append to the same list while the arguments are evaluated, which is
    // finished before emplace_back runs, so both buttons land ahead of the spinner that names
    // them.
    out.emplace_back(kBase + name, element_of(SpinnerDescription{kBase + name + "Edit", button(out, name + "Up", "plus", 12),
                                                                 button(out, name + "Down", "minus", 12), 0},
                                              ui_common()));
    return kBase + name;
}

// The result is used as a ribbon child in the purchase row and as the check's label in
// orders_tab(); trade_resources() ignores it and relies on the name alone.
std::string good_label(Out& out, const std::string& name, std::int32_t w = 70) {
    out.emplace_back(kBase + name, element_of(LabelDescription{trade_text(""), std::string(kInterfaceSheetKey), "", 0, 1,
                                                               0, 2, 12, 12},
                                              ui_common(w, 12)));
    return kBase + name;
}

// A table whose rows the page makes from its one cell's element.
std::string row_table(Out& out, const std::string& name, const std::string& row) {
    TableDescription table;
    table.columns = 1;
    table.rows = 1;
    table.spacing = 1;
    // The row is given as a full key, not a short name, so callers add the prefix themselves.
    table.cells = {TableCellTemplate{-1, -1, row}};
    out.emplace_back(kBase + name, element_of(table, ui_common()));
    return kBase + name;
}

// The rows name labelItem, the number texts and spinnerItemCount without creating them.
// trade_resources() adds those once; making them here as well would put the same keys in the list
// twice.
std::string trade_tab(Out& out) {
    // The row parts are shared by every table, found by their names.
    out.emplace_back(kBase + "sellRow",
                     element_of(RibbonDescription{false, false, 4,
                                                  {kBase + "labelItem", kBase + "numberItemStoredLarge",
                                                   kBase + "numberItemSellValue", kBase + "spinnerItemCount"}},
                                ui_common()));
    // Same as sellRow except for the value text, which has its own name so that buying and selling
    // values stay distinct.
    out.emplace_back(kBase + "buyRow",
                     element_of(RibbonDescription{false, false, 4,
                                                  {kBase + "labelItem", kBase + "numberItemStoredLarge",
                                                   kBase + "numberItemBuyValue", kBase + "spinnerItemCount"}},
                                ui_common()));
    // The widths 50 + 40 + 50 + 40 and three gaps of 4 come to 192, which stays within the 240
    // wide tab element.
    const std::string totals =
        ribbon(out, "totals", {text(out, "sellTotalCaption", "sellTotal", 50), text(out, "numberSellTotal", "", 40),
                               text(out, "buyTotalCaption", "buyTotal", 50), text(out, "numberBuyTotal", "", 40)});
    const std::string buttons =
        ribbon(out, "tradeButtons", {button(out, "buttonTrade", "trade", 60), button(out, "buttonDismiss", "dismiss", 60)});
    return ribbon(out, "tradeTab",
                  {text(out, "sellCaption", "sell"), row_table(out, "tableSell", kBase + "sellRow"),
                   text(out, "buyCaption", "buy"), row_table(out, "tableBuy", kBase + "buyRow"), totals,
                   text(out, "textNotEnough", "notEnough", 200), text(out, "textTooMuch", "tooMuch", 200),
                   text(out, "textNoStorage", "noStorage", 200), buttons},
                  true, 2);
}

// The storage rows use numberItemStored and spinnerItemDesired, not the names in the trade rows,
// so an amount to keep is never confused with an amount to trade. Both parts come from
// trade_resources().
std::string keep_tab(Out& out) {
    out.emplace_back(kBase + "storageRow",
                     element_of(RibbonDescription{false, false, 4,
                                                  {kBase + "labelItem", kBase + "numberItemStored",
                                                   kBase + "spinnerItemDesired"}},
                                ui_common()));
    return ribbon(out, "keepTab",
                  {combo(out, "sortCombo", 80, std::string(kTradeStringsKey) + "Sort"),
                   row_table(out, "tableStorage", kBase + "storageRow")},
                  true, 2);
}

// Builds one order cell and one purchase row and lets two tables repeat them by key. The check
// names its tick before the tick is added, which works because the link is only a string.
std::string orders_tab(Out& out) {
    CheckDescription check{faces(out, "orderCell", 90, kRow), kBase + "orderTick"};
    // The label takes 76 and the tick 12, so together they fit the cell's width of 90.
    check.button.label = good_label(out, "labelOrderItem", 76);
    out.emplace_back(kBase + "orderTick",
                     element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "Tick", 12, 12}}, ui_common()));
    out.emplace_back(kBase + "orderCell", element_of(check, ui_common(90, kRow)));
    TableDescription orders;
    orders.columns = 2;
    // Two columns, so the row count is half the cell count: 8 cells would give 4 rows. The
    // division drops a remainder, so kTradeOrderCells has to be even for every cell to get a
    // place.
    orders.rows = static_cast<std::int32_t>(kTradeOrderCells / 2);
    orders.spacing = 2;
    orders.cells = {TableCellTemplate{-1, -1, kBase + "orderCell"}};
    out.emplace_back(kBase + "tableOrder", element_of(orders, ui_common()));
    // The spinner is given by key because trade_resources() makes it; the two buttons and the
    // label are made on the spot.
    const std::string purchase_row =
        ribbon(out, "purchaseRow", {button(out, "buttonMoveUp", "up", 14), button(out, "buttonMoveDown", "down", 14),
                                    good_label(out, "labelItemType", 80), kBase + "spinnerPurchaseDesired"});
    TableDescription purchases;
    purchases.columns = 1;
    purchases.rows = static_cast<std::int32_t>(kTradePurchaseRows);
    purchases.spacing = 1;
    purchases.cells = {TableCellTemplate{-1, -1, purchase_row}};
    out.emplace_back(kBase + "tablePurchase", element_of(purchases, ui_common()));
    return ribbon(out, "ordersTab",
                  {text(out, "textName", "traderName", 200), text(out, "textOrder", "orderFrom", 200),
                   kBase + "tableOrder", combo(out, "comboOrder", 100, std::string(kTradeStringsKey) + "Order"),
                   combo(out, "comboPurchase", 100, std::string(kTradeStringsKey) + "Purchase"),
                   kBase + "tablePurchase"},
                  true, 2);
}

// Each string key that the builders above pass, apart from the empty one, needs an entry here. The
// entries of the combos are in separate tables, added by trade_resources().
std::vector<std::pair<std::string, std::string>> texts() {
    return {{"sell", "Sell"},
            {"buy", "Buy"},
            {"sellTotal", "Sales"},
            {"buyTotal", "Costs"},
            {"notEnough", "@0 short"},
            {"tooMuch", "@0 over"},
            {"noStorage", "No room"},
            {"trade", "Trade"},
            {"dismiss", "Dismiss"},
            {"plus", "+"},
            {"minus", "-"},
            {"up", "^"},
            {"down", "v"},
            {"traderName", "@1 @0"},
            {"orderFrom", "Order from @1"},
            {"tabTrade", "Trade"},
            {"tabKeep", "Keep"},
            {"tabOrders", "Orders"}};
}

}  // namespace trade_parts

// Collects everything the page needs in one flat list: shared row parts, the three tabs, the page
// element and four string tables. The using directive stays inside the function so that short
// names such as kBase don't clash with those of other writers in a unity build.
std::vector<std::pair<std::string, Resource>> trade_resources() {
    using namespace trade_parts;
    Out out;
    // The row parts every table row shares, by the names the page finds.
    good_label(out, "labelItem");
    text(out, "numberItemStored", "", 30);
    text(out, "numberItemStoredLarge", "", 30);
    text(out, "numberItemSellValue", "", 24);
    text(out, "numberItemBuyValue", "", 24);
    spinner(out, "spinnerItemCount", 9999);
    spinner(out, "spinnerItemDesired", 9999);
    spinner(out, "spinnerPurchaseDesired", 9999);
    TabDescription tabs;
    tabs.margin = 4;
    // Each call appends its whole tab and returns the key of the tab's root ribbon, which is all
    // the tab entries need.
    const std::string pages[] = {trade_tab(out), keep_tab(out), orders_tab(out)};
    const std::string_view labels[] = {"tabTrade", "tabKeep", "tabOrders"};
    // Pages and labels are matched by position, so a new tab needs an entry in both arrays. A
    // label serves twice, as the button's element name and as its string key.
    for (std::size_t i = 0; i < std::size(pages); ++i)
        tabs.entries.push_back(TabEntry{button(out, std::string(labels[i]), labels[i], 50), pages[i]});
    out.emplace_back(kBase + "tradeTabs", element_of(tabs, ui_common(240, 200)));
    out.emplace_back(std::string(kTradePageElement),
                     element_of(RibbonDescription{true, false, 4, {kBase + "tradeTabs"}}, ui_common()));
    out.emplace_back(std::string(kTradeStringsKey), make_string_table(texts()));
    // The suffixes "Sort", "Order" and "Purchase" must equal those given to combo() in keep_tab()
    // and orders_tab(), or the combos name a table that doesn't exist.
    out.emplace_back(std::string(kTradeStringsKey) + "Sort",
                     make_string_table({{"name", "By name"}, {"amount", "By amount"}}));
    out.emplace_back(std::string(kTradeStringsKey) + "Order",
                     make_string_table({{"once", "Once"}, {"each", "Each visit"}, {"keep", "Keep asking"}}));
    out.emplace_back(std::string(kTradeStringsKey) + "Purchase",
                     make_string_table({{"never", "Never"}, {"arrival", "On arrival"}, {"departure", "On departure"}}));
    return out;
}

// Names the dialog and the page element by key only. The page slot points at the ribbon
// trade_resources() wraps around the tabs, while the icons slot has no element and passes
// kIconsAlwaysKey.
Resource trade_window_description() {
    const UIDescriptionSlot icons{kStatusIconPageId, std::nullopt, std::string(kIconsAlwaysKey), std::nullopt, "icons"};
    const UIDescriptionSlot page{kTradePageId, std::string(kTradePageElement), std::nullopt, std::nullopt, "pageSlot"};
    return make_ui_description(
        UIDescription{std::string(kEntityWindowDialogKey), 0, {icons, page}, kKeptWindowSettingsSize});
}

// The page parts go in under their own fixed keys; only the window description depends on path,
// which gets ":ui" appended.
void put_trade_window(ResourceSet& set, std::string_view path) {
    // The loop keeps the returned list alive until it ends, so the bytes can be moved out of it.
    for (auto& [key, bytes] : trade_resources()) set.put(key, std::move(bytes));
    set.put(std::string(path) + ":ui", trade_window_description());
}

}  // namespace hm::datagen
