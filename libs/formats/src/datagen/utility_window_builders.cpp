// The status bar's and the limits window's dialogs, descriptions, titles and
// limit resources, and the toolbar entries that open them.
#include "hm/formats/datagen/utility_window_builders.hpp"

#include <array>

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/ui_assets/controller_ids.hpp"

#include "utility_window_parts.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace utility_window_parts {

// Builds two utility windows, the status bar and the limits window, as a flat list of keyed
// resources. Small helpers append elements to a shared output vector and return the key of the
// outermost one; larger helpers list those keys as children, so a child is appended before the
// parent that names it. utility_window_resources drives this, then adds the UI descriptions that
// join a panel to an empty group of the dialog by node name, and last the string tables, whose
// keys must match those the elements ask for. add_utility_toolbar_entries fills a caller's toolbar
// lists and shares window_titles with the resources.
const std::string kStatus = "Dialog\\StatusBar.rsc:";
const std::string kLimits = "Dialog\\Limits.rsc:";
// Like the two prefixes above, it ends in the colon, so a resource's full key is made by appending
// its name: kLimitFile + "limitWood".
const std::string kLimitFile = "Game\\UI\\Limits.rsc:";

// Keeps what stands before the first colon, so "A.rsc:ui" gives "A.rsc". Without a colon find
// returns npos and the whole name comes back.
std::string base_of(std::string_view window) { return std::string(window.substr(0, window.find(':'))); }

// The key is copied into the list and then returned, which lets calls nest: the result goes
// straight into a parent's child list. A key that is already in the list is not looked for, so a
// repeated key makes a second entry.
std::string put(Out& out, std::string key, ElementKind kind, ElementCommon common) {
    out.emplace_back(key, element_of(std::move(kind), std::move(common)));
    return key;
}

// Ties the key to the utility string table without checking it; a new key used here also needs a
// row in texts().
TextPart text_part(std::string_view key, std::int32_t align) {
    return table_text(kUtilityStringsKey, key, align);
}

// The height is fixed at 12 for texts and numbers alike, so that they line up with the 12 by 12
// icons in a row; the caller chooses the width.
std::string text(Out& out, std::string key, std::string_view text_key, std::int32_t w, std::int32_t align) {
    return put(out, std::move(key), TextDescription{text_part(text_key, align)}, ui_common(w, 12));
}

std::string number(Out& out, std::string key, std::int32_t w) {
    return put(out, std::move(key), NumberDescription{std::string(kTestFontKey), 0, 0, 0, false}, ui_common(w, 12));
}

std::string icon(Out& out, std::string key, std::string_view sprite) {
    return put(out, std::move(key), ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), 12, 12}},
               ui_common(12, 12));
}

// Passes no element settings, so a ribbon takes the defaults of ui_common() and only its
// direction, spacing and children vary.
std::string ribbon(Out& out, std::string key, std::vector<CrsReference> children, bool vertical,
                   std::int32_t spacing) {
    return put(out, std::move(key), RibbonDescription{vertical, false, spacing, std::move(children)});
}

// With the default empty child list this makes a bare node, which the windows use as the place
// where a slot puts its panel.
std::string group(Out& out, std::string key, std::vector<CrsReference> children) {
    return put(out, std::move(key), GroupDescription{std::move(children)});
}

// Appends five elements, four faces and a label, and returns only the part that refers to them.
// The caller must still put the button itself, as button() does.
ButtonPart button_faces(Out& out, const std::string& base, const std::string& name, TextPart label, std::int32_t w,
                        std::int32_t h) {
    // The order is that of ButtonPart's faces array: index i picks both the slot and the key's
    // suffix, so buttonClose gets buttonCloseFace0 for "FaceNormal" up to buttonCloseFace3 for
    // "FacePressed".
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart p;
    for (std::size_t i = 0; i < kFaces.size(); ++i)
        p.faces[i] = put(out, base + name + "Face" + std::to_string(i),
                         ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(kFaces[i]), w, h}});
    ElementCommon c = ui_common();
    c.alignment = 4;
    p.label = put(out, base + name + "Label", TextDescription{std::move(label)}, c);
    return p;
}

// The faces and label are made while the argument is evaluated, so they are in the list before the
// button that names them.
std::string button(Out& out, const std::string& base, const std::string& name, std::string_view label,
                   std::int32_t w, std::int32_t h) {
    return put(out, base + name, ButtonDescription{button_faces(out, base, name, text_part(label, 1), w, h)},
               ui_common(w, h));
}

// Header and body are taken by value because both are extended here. The result is a root group
// holding one column, with the title bar as the column's first child and the caller's body below
// it.
void window_dialog(Out& out, const std::string& base, std::string_view dialog_key,
                   std::vector<CrsReference> header, std::vector<CrsReference> body) {
    // The nine sprites run row by row from top left to bottom right.
    const std::string frame =
        put(out, base + "frame",
            BorderDescription{std::string(kInterfaceSheetKey),
                              {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC", "BorderR", "BorderBL",
                               "BorderB", "BorderBR"}});
    // The title goes in front and the close button behind, so whatever the caller passes in the
    // header lands between them.
    header.insert(header.begin(), text(out, base + "labelTitle", "", 110));
    header.emplace_back(button(out, base, "buttonClose", "close", 14, 14));
    // The title bar: a window is dragged by the node of this name.
    body.insert(body.begin(), ribbon(out, base + "borderTitle", std::move(header)));
    // The margin of 6 belongs to the column, not the root, so the content is inset while the frame
    // behind the root still covers the full area.
    ElementCommon column = ui_common();
    column.margin_left = column.margin_right = column.margin_top = column.margin_bottom = 6;
    const std::string content = put(out, base + "column", RibbonDescription{true, false, 4, std::move(body)}, column);
    ElementCommon root = ui_common();
    root.background = frame;
    Dialog d;
    // The frame is the root's background and not a child, so the column is the only entry in the
    // group.
    d.root = put(out, base + "root", GroupDescription{{content}}, root);
    out.emplace_back(std::string(dialog_key), make_dialog(d));
}

// Five icons, each an empty picture with its "whole" and "half" over it.
std::string rating(Out& out, const std::string& name, const std::string& sprite) {
    // The three pictures get a file of their own per sprite: "Heart" gives the prefix
    // "Dialog\\StatusHearts.rsc:". This keeps the equal names empty, whole and half of hearts and
    // stars from colliding.
    const std::string file = "Dialog\\Status" + sprite + "s.rsc:";
    std::vector<CrsReference> parts;
    for (const auto& [part, suffix] : {std::pair{"empty", "Empty"}, std::pair{"whole", "Whole"}, std::pair{"half", "Half"}})
        parts.emplace_back(put(out, file + part,
                               ImageDescription{ImagePart{std::string(kEntityPicturesKey), sprite + suffix,
                                                          kRatingSize, kRatingSize}},
                               ui_common(kRatingSize, kRatingSize)));
    // Children are drawn from one group, so their order in the list above matters: the empty
    // picture has to come first to lie beneath the others.
    const std::string one = group(out, kStatus + name + "Icon", std::move(parts));
    // The ribbon names the same icon group kRatingIcons times instead of writing a copy for each
    // place. The parentheses select the vector constructor that takes a count and a value.
    return ribbon(out, kStatus + name, std::vector<CrsReference>(kRatingIcons, one), false, 2);
}

// The names form element keys and string keys. Their order sets the place in the columns, and the
// first kNamedStock must stay the named ones.
constexpr std::array<const char*, 21> kStockNames = {
    "Wood",    "Stone",   "Iron",    "FireWood", "Tools",   "Food",    "Herbs",   "Clothes", "Alcohol", "Coal", "Textile",
    "Custom0", "Custom1", "Custom2", "Custom3",  "Custom4", "Custom5", "Custom6", "Custom7", "Custom8", "Custom9"};
// Runs parallel to kStockNames by index, so both must be changed together: index 3 pairs
// "FireWood" with "Firewood", index 8 "Alcohol" with "Drink", index 11 "Custom0" with "Goods 1".
constexpr std::array<const char*, 21> kStockTexts = {
    "Wood",   "Stone",  "Iron",   "Firewood", "Tools",  "Food",   "Herbs",  "Clothes", "Drink", "Coal", "Cloth",
    "Goods 1", "Goods 2", "Goods 3", "Goods 4", "Goods 5", "Goods 6", "Goods 7", "Goods 8", "Goods 9", "Goods 10"};
constexpr std::array<const char*, 6> kStatusNames = {"Home", "Food", "Cold", "Job", "Tool", "Disease"};
// The index is also the sprite number, EventIcon0 to EventIcon4; the status icons carry on from 5.
constexpr std::array<const char*, 5> kWeather = {"imageRain", "imageCloudy", "imagePartlySunny", "imageSunny",
                                                 "imageSnow"};
constexpr std::size_t kStockRows = 7;
// The categories with names of their own, before "Custom0".
constexpr std::size_t kNamedStock = 11;

// Every control the status bar fills: the date and weather, the
// population, hearts and stars, the 21 stocks in three columns and the six
// status counters with their icons.
std::string status_panel(Out& out, StatusStock stock_rows) {
    std::vector<CrsReference> weather;
    // All five weather pictures end up as children of one group, so they share one place in the
    // date row.
    for (std::size_t i = 0; i < kWeather.size(); ++i)
        weather.emplace_back(icon(out, kStatus + kWeather[i], "EventIcon" + std::to_string(i)));
    const std::string date =
        ribbon(out, kStatus + "dateRow",
               {text(out, kStatus + "textSeason", "", 84), text(out, kStatus + "labelYear", "year", 26),
                number(out, kStatus + "numberYear", 30), number(out, kStatus + "numberTemperature", 24),
                text(out, kStatus + "labelDegrees", "degrees", 12), group(out, kStatus + "weather", weather)});
    const std::string population = text(out, kStatus + "textPopulation", "population", 250);
    const std::string ratings =
        ribbon(out, kStatus + "ratingRow",
               {text(out, kStatus + "labelHealth", "health", 40), rating(out, "groupHearts", "Heart"),
                text(out, kStatus + "labelMood", "mood", 34), rating(out, "groupStars", "Star")});
    // The custom categories follow the named ones.
    const std::size_t shown = stock_rows == StatusStock::All ? kStockNames.size() : kNamedStock;
    std::vector<CrsReference> columns;
    // A column is opened only while it has something to hold. With all 21 stocks c runs from 0 to
    // 2; with the 11 named ones it stops after 1, as 2 * 7 = 14 is past the end.
    for (std::size_t c = 0; c * kStockRows < shown; ++c) {
        std::vector<CrsReference> rows;
        // The second test cuts the last column short: of the 11 named stocks, column 1 holds only
        // indices 7 to 10, four rows.
        for (std::size_t r = 0; r < kStockRows && c * kStockRows + r < shown; ++r) {
            const std::string name = kStockNames[c * kStockRows + r];
            rows.emplace_back(ribbon(out, kStatus + "stock" + name,
                                     {text(out, kStatus + "label" + name, "stock" + name, 54),
                                      number(out, kStatus + "number" + name, 30)},
                                     false, 2));
        }
        columns.emplace_back(ribbon(out, kStatus + "stockColumn" + std::to_string(c), std::move(rows), true, 1));
    }
    const std::string stock = ribbon(out, kStatus + "stock", std::move(columns), false, 6);
    std::vector<CrsReference> statuses;
    for (std::size_t k = 0; k < kStatusNames.size(); ++k) {
        const std::string name = kStatusNames[k];
        // The icon number 5 + k starts after the five weather sprites, so "Home" takes EventIcon5
        // and "Disease" EventIcon10. Another weather sprite would need this offset moved.
        statuses.emplace_back(ribbon(out, kStatus + "status" + name,
                                     {icon(out, kStatus + "imageStatus" + name, "EventIcon" + std::to_string(5 + k)),
                                      text(out, kStatus + "numberStatus" + name, "count", 22)},
                                     false, 1));
    }
    const std::string status = ribbon(out, kStatus + "statusRow", std::move(statuses), false, 6);
    return ribbon(out, kStatus + "statusPanel", {date, population, ratings, stock, status}, true, 4);
}

// A row of a label and the "editLimit" spinner: a number edit of six
// digits between a down and an up button.
std::string limit_row(Out& out, const std::string& name, std::string_view label) {
    // The digits and the maximum belong together: 999999 is the largest value that six characters
    // can hold.
    NumberEditDescription edit;
    edit.font = std::string(kTestFontKey);
    edit.maximum = 999999;
    edit.max_length = 6;
    // The spinner's keys do not contain the row's name, so both rows refer to the same spinner
    // definition and each call appends it again with the same content. Only the row and its label
    // are keyed by name.
    const std::string value = put(out, kLimits + "limitValue", edit, ui_common(44, 12));
    const std::string up = button(out, kLimits, "spinUp", "plus", 14, 14);
    const std::string down = button(out, kLimits, "spinDown", "minus", 14, 14);
    const std::string spinner = put(out, kLimits + "editLimit", SpinnerDescription{value, up, down, 0});
    return ribbon(out, kLimits + name, {text(out, kLimits + name + "Label", label, 70), spinner});
}

// Holds the keys that text_part refers to. "@0" to "@2" are kept as they stand, as places for
// arguments.
std::vector<std::pair<std::string, std::string>> texts() {
    std::vector<std::pair<std::string, std::string>> t = {{"close", "X"},
                                                          {"statusTitle", "Town of"},
                                                          {"statusTip", "Town status"},
                                                          {"limitsTitle", "Limits"},
                                                          {"limitsTip", "Stock limits"},
                                                          {"townName", "@0"},
                                                          {"year", "Year"},
                                                          {"degrees", "F"},
                                                          {"population", "@0 adults, @1 marked, @2 children"},
                                                          {"health", "Health"},
                                                          {"mood", "Mood"},
                                                          {"count", "@0"},
                                                          {"plus", "+"},
                                                          {"minus", "-"},
                                                          {"limitWood", "Wood"},
                                                          {"limitFood", "Food"}};
    // Adds a text for all 21 stocks whichever rows are shown; the "stock" prefix matches the label
    // keys made in status_panel.
    for (std::size_t j = 0; j < kStockNames.size(); ++j) t.emplace_back(std::string("stock") + kStockNames[j], kStockTexts[j]);
    return t;
}

ToolbarDescription window_title(std::string_view title, std::string_view tip, std::string_view sprite) {
    ToolbarDescription d;
    d.sheet = std::string(kInterfaceSheetKey);
    d.sprite = std::string(sprite);
    d.string_table = std::string(kUtilityStringsKey);
    d.title = std::string(title);
    d.tooltip = std::string(tip);
    d.limit = -1;
    return d;
}

// Both users of this pair, the resource list and the toolbar targets, get the same keys and
// descriptions from here, so they cannot drift apart.
std::array<ToolbarTargetResource, 2> window_titles() {
    return {ToolbarTargetResource{base_of(kStatusBarWindow) + ":toolbar", window_title("statusTitle", "statusTip", "IconTown")},
            ToolbarTargetResource{base_of(kLimitsWindow) + ":toolbar", window_title("limitsTitle", "limitsTip", "IconStorehouse")}};
}

}  // namespace utility_window_parts

std::vector<std::pair<std::string, Resource>> utility_window_resources(StatusStock stock) {
    using namespace utility_window_parts;
    Out out;
    // The panel is not part of the dialog; it is built apart and its key is handed to the UI
    // description below.
    const std::string panel = status_panel(out, stock);
    window_dialog(out, kStatus, kStatusBarDialogKey, {text(out, kStatus + "labelTitleParam", "townName", 100)},
                  {group(out, kStatus + "statusSlot")});
    window_dialog(out, kLimits, kLimitsDialogKey, {}, {group(out, kLimits + "limitSlot0"), group(out, kLimits + "limitSlot1")});
    const std::string wood = limit_row(out, "limitWood", "limitWood");
    const std::string food = limit_row(out, "limitFood", "limitFood");
    // The category is captured by value and is the resource's only field. One resource per row
    // tells two otherwise equal slots which stock they limit.
    const auto limit_resource = [](std::uint32_t category) {
        return make_page_resource(0, [category](CrsBuilder& b) { b.u32(category); });
    };
    out.emplace_back(kLimitFile + "limitWood", limit_resource(kFirstLimitCategory));
    out.emplace_back(kLimitFile + "limitFood", limit_resource(kSecondLimitCategory));

    // The node must be the name after the colon of a group in the dialog, such as "statusSlot" or
    // "limitSlot0"; renaming one side alone breaks the link.
    const auto slot = [](std::uint32_t id, std::string element, std::optional<std::string> parameter, std::string node) {
        return UIDescriptionSlot{id, std::move(element), std::move(parameter), std::nullopt, std::move(node)};
    };
    out.emplace_back(base_of(kStatusBarWindow) + ":ui",
                     make_ui_description(UIDescription{std::string(kStatusBarDialogKey), 0,
                                                       {slot(kStatusBarControllerId, panel, std::nullopt, "statusSlot")},
                                                       0}));
    // Both slots use the same page id and differ in element, parameter and node, so a third limit
    // needs a row, a limit resource, a slot here and a group in the dialog.
    out.emplace_back(base_of(kLimitsWindow) + ":ui",
                     make_ui_description(UIDescription{
                         std::string(kLimitsDialogKey),
                         0,
                         {slot(kResourceLimitPageId, wood, kLimitFile + "limitWood", "limitSlot0"),
                          slot(kResourceLimitPageId, food, kLimitFile + "limitFood", "limitSlot1")},
                         0}));
    for (ToolbarTargetResource& t : window_titles()) out.emplace_back(t.key, make_toolbar_description(t.description));
    out.emplace_back(std::string(kUtilityStringsKey), make_string_table(texts()));
    std::vector<std::pair<std::string, std::string>> seasons;
    static constexpr std::array<const char*, 12> kSeasons = {
        "Early spring", "Spring", "Late spring", "Early summer", "Summer", "Late summer",
        "Early autumn", "Autumn", "Late autumn", "Early winter", "Winter", "Late winter"};
    // The number counts from early spring, not January: Month0 is "Early spring" and Month11 "Late
    // winter".
    for (std::size_t m = 0; m < kSeasons.size(); ++m) seasons.emplace_back("Month" + std::to_string(m), kSeasons[m]);
    out.emplace_back(std::string(kSeasonsStringsKey), make_string_table(seasons));
    return out;
}

// The parameter texts hides the helper function of that name in this body. The order is taken by
// value, so a caller that adds more entries must itself step past the two used here.
void add_utility_toolbar_entries(std::vector<ToolbarEntryResource>& entries,
                                 std::vector<ToolbarTargetResource>& targets,
                                 std::vector<std::pair<std::string, std::string>>& texts, std::int32_t order) {
    using namespace utility_window_parts;
    const std::array<std::array<std::string_view, 4>, 2> windows = {{
        {"utilityStatus", kStatusBarWindow, "statusBar", "IconTown"},
        {"utilityLimits", kLimitsWindow, "limits", "IconStorehouse"},
    }};
    // Each row is unpacked by position: entry name, window key, text key, sprite.
    for (const auto& [object, window, text_key, sprite] : windows) {
        Toolbar t;
        t.string_table = std::string(kToolbarStringsKey);
        t.sheet = std::string(kInterfaceSheetKey);
        t.text = std::string(text_key);
        t.sprite = std::string(sprite);
        t.action = 2;  // a utility window
        t.shown = true;
        t.auto_key = true;
        // Consecutive places: with order 10 the status bar gets 10 and the limits window 11.
        t.order = order++;
        t.entity_template = std::string(window);
        entries.push_back({toolbar_entry_key(object), std::move(t)});
    }
    for (ToolbarTargetResource& t : window_titles()) targets.push_back(std::move(t));
    // These two keys must equal the text_key column above. They go into the caller's toolbar
    // texts, not into the utility string table, which has tooltips of its own.
    texts.emplace_back("statusBar", "Town status");
    texts.emplace_back("limits", "Stock limits");
}

void put_utility_windows(ResourceSet& set, StatusStock stock) {
    // The returned list lives until the loop ends, and the non-const binding lets the bytes be
    // moved into the set, which receives them in the order they were built.
    for (auto& [key, bytes] : utility_window_resources(stock)) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
