// The town hall's page, its string tables and its window description.
#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/town_hall_builders.hpp"

#include <array>

#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/trade_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/ui_assets/controller_ids.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace town_hall_parts {

using Out = ElementList;

// Prefix of the element keys made here. Helpers take the short name and return the full key, so a
// returned key must not be prefixed again.
const std::string kBase = "Dialog\\TownHall.rsc:";
// The height shared by buttons and combos, whose faces have to be as high as the element they
// belong to.
constexpr std::int32_t kRow = 14;

// The key names an entry of texts(). An empty key is used for elements that start without a text
// of their own.
TextPart hall_text(std::string_view key, std::int32_t align = 0) {
    return table_text(kTownHallStringsKey, key, align);
}

// Adds the element to out and hands back its key, so a call can stand directly in the child list
// of a ribbon. Rows are 12 high; the width is 0 unless given.
std::string text(Out& out, const std::string& name, std::string_view key, std::int32_t w = 0) {
    return text_element(out, kBase + name, hall_text(key), ui_common(w, 12));
}

// A number the page writes, right-aligned in its column.
std::string number(Out& out, const std::string& name, std::int32_t w = 36) {
    return text(out, name, "", w);
}

// Children are passed as keys and keep the order given. Calls nested in the list run first, so the
// parts are already in out when their ribbon is added.
std::string ribbon(Out& out, const std::string& name, std::vector<CrsReference> children, bool vertical = false,
                   std::int32_t spacing = 4) {
    return ribbon_element(out, kBase + name, vertical, std::move(children), spacing, ui_common());
}

// Names the faces after the element they belong to: for "buttonGoto" the first is
// "buttonGotoFace0" behind the prefix. The element's name must be unique on the page, or its faces
// would collide with those of another.
ButtonPart faces(Out& out, const std::string& prefix, std::int32_t w, std::int32_t h) {
    const auto key_of = [&](std::size_t i) { return kBase + prefix + "Face" + std::to_string(i); };
    return face_elements(out, key_of, w, h, ui_common());
}

// Makes three kinds of element from one name: the faces, the label and the button itself.
// "countUp" yields "countUpFace0" and so on, "countUpLabel" and "countUp". The key of the last is
// returned, as that is the one a parent refers to.
std::string button(Out& out, const std::string& name, std::string_view key, std::int32_t w) {
    ButtonPart p = faces(out, name, w, kRow);
    ElementCommon c = ui_common();
    c.alignment = 4;
    out.emplace_back(kBase + name + "Label", element_of(TextDescription{hall_text(key, 1)}, c));
    // The button part holds just the label's key, so this must be the key the label was added
    // under.
    p.label = kBase + name + "Label";
    out.emplace_back(kBase + name, element_of(ButtonDescription{p}, ui_common(w, kRow)));
    return kBase + name;
}

// Built like a button, but with a text that starts empty in place of a fixed label. Without items
// the combo has no string table behind it; on this page only the sort combo is given one.
std::string combo(Out& out, const std::string& name, std::int32_t w, std::optional<std::string> items = {}) {
    ComboDescription c;
    c.button = faces(out, name, w, kRow);
    TextPart t = hall_text("");
    t.text_align = 1;
    ElementCommon centre = ui_common();
    centre.alignment = 4;
    out.emplace_back(kBase + name + "Text", element_of(TextDescription{t}, centre));
    // The text takes the place of the label in the button part. It is set after faces() has
    // returned that part and before the combo is added, since the description is turned into an
    // element at that point.
    c.button.label = kBase + name + "Text";
    c.item_table = std::move(items);
    out.emplace_back(kBase + name, element_of(c, ui_common(w, kRow)));
    return kBase + name;
}

// A caption and the number it names.
std::string fact(Out& out, const std::string& name, std::string_view caption) {
    // Three keys come from one name: "numberHomes" gives "numberHomesRow", "numberHomesCaption"
    // and "numberHomes". The last is the number itself, so the plain name is left for the changing
    // part. The row's key is returned.
    return ribbon(out, name + "Row", {text(out, name + "Caption", caption, 70), number(out, name)});
}

// Returns the key of a vertical ribbon with one row per fact. The date, health and mood rows are
// made first because they don't have the caption and number form of fact().
std::string overview(Out& out) {
    ElementCommon month = ui_common(60, 12);
    // The month's text is looked up in the months table, not in the town hall's own strings, so
    // its key is left empty. town_hall_resources() adds that table.
    month.string_table = std::string(kMonthsTableKey);
    out.emplace_back(kBase + "textMonth", element_of(TextDescription{hall_text("")}, month));
    const std::string date =
        ribbon(out, "dateRow", {text(out, "yearCaption", "year", 70), number(out, "numberYear", 30), kBase + "textMonth"});
    // The hearts here and the stars below are groups of the entity window, referred to by full key
    // and not made here. The entity window's elements have to be available beside this page for
    // the rows to resolve.
    const std::string health = ribbon(out, "heartsRow", {text(out, "healthCaption", "health", 70),
                                                         "Dialog\\EntityWindow.rsc:groupHearts"});
    const std::string mood = ribbon(out, "starsRow", {text(out, "moodCaption", "mood", 70),
                                                      "Dialog\\EntityWindow.rsc:groupStars"});
    // The clothed and educated lines are single texts, 140 wide, because their strings hold both
    // the value's place and the words, as in "@0% clothed". The other facts have a caption of 70
    // and a separate number.
    return ribbon(out, "overview",
                  {date, fact(out, "numberHomes", "homes"), fact(out, "numberFamily", "families"),
                   fact(out, "numberCitizens", "citizens"), fact(out, "numberAdults", "adults"),
                   fact(out, "numberStudents", "students"), fact(out, "numberChildren", "children"),
                   text(out, "percentClothed", "clothed", 140), text(out, "percentEducated", "educated", 140), health,
                   mood},
                  true, 2);
}

// One row is made and given to a table as the template of its cell, under a heading ribbon kept
// outside the table.
std::string professions(Out& out) {
    out.emplace_back(kBase + "labelProfession",
                     element_of(LabelDescription{hall_text(""), std::string(kEntityPicturesKey), "", 0, 1, 0, 4,
                                                 kProfessionIconSize, kProfessionIconSize},
                                ui_common(90, 16)));
    // The limits belong together: a maximum of 999 needs three characters.
    NumberEditDescription edit;
    edit.font = std::string(kTestFontKey);
    edit.maximum = 999;
    edit.max_length = 3;
    out.emplace_back(kBase + "countEdit", element_of(edit, ui_common(22, 12)));
    // The two buttons are added while the arguments are worked out, so they stand in out before
    // the spinner that refers to them. The edit was added just above for the same reason.
    out.emplace_back(kBase + "spinnerCount",
                     element_of(SpinnerDescription{kBase + "countEdit", button(out, "countUp", "plus", 12),
                                                   button(out, "countDown", "minus", 12), 0},
                                ui_common()));
    const std::string row =
        ribbon(out, "professionRow",
               {kBase + "labelProfession", kBase + "spinnerCount", number(out, "numberJobs", 24),
                number(out, "numberLocations", 18), button(out, "buttonGoto", "goto", 16)});
    // One column and one row to start with. The cell's column and row are both -1, so the template
    // isn't tied to a numbered cell.
    TableDescription table;
    table.columns = 1;
    table.rows = 1;
    table.spacing = 2;
    table.cells = {TableCellTemplate{-1, -1, row}};
    out.emplace_back(kBase + "tableProfessions", element_of(table, ui_common()));
    // The widths follow the row: 90 for the label, 50 for a spinner made of 22 + 12 + 12 = 46, 24
    // for the jobs and 34 for the places and the goto button, 18 + 16. A change in the row needs
    // the same change here.
    const std::string heading =
        ribbon(out, "professionHeading", {text(out, "professionCaption", "profession", 90),
                                          text(out, "workersCaption", "workers", 50), text(out, "jobsCaption", "jobs", 24),
                                          text(out, "placesCaption", "places", 34)});
    return ribbon(out, "professions", {heading, kBase + "tableProfessions"}, true, 2);
}

// The first column has a fixed name for each good and the other five hold numbers, under a heading
// of matching columns.
std::string stock(Out& out) {
    // These are keys of texts() as well as the order of the rows. The table takes its row count
    // from the array, so kTownHallStockRows and this list have to change together.
    static constexpr std::array<std::string_view, kTownHallStockRows> kNames = {"wood",     "stone", "iron",
                                                                                 "firewood", "tools", "food"};
    TableDescription table;
    table.columns = 6;
    table.rows = static_cast<std::int32_t>(kNames.size());
    table.spacing = 2;
    // Names differ by row, so each has its own cell at column 0: "stockName0" in row 0 shows
    // "wood", "stockName5" in row 5 shows "food".
    for (std::size_t r = 0; r < kNames.size(); ++r)
        table.cells.push_back(TableCellTemplate{0, static_cast<std::int32_t>(r),
                                                text(out, "stockName" + std::to_string(r), kNames[r], 50)});
    // The number columns need one template each, with -1 in place of a row. The table thus gets 6
    // name cells and 5 column cells, 11 in all, instead of 36.
    for (std::int32_t c = 1; c < 6; ++c)
        table.cells.push_back(TableCellTemplate{c, -1, number(out, "stockColumn" + std::to_string(c), 32)});
    out.emplace_back(kBase + "limits", element_of(table, ui_common()));
    // Widths of 50 and five times 32 with a spacing of 2 repeat those of the table, so the
    // captions stand above their columns. The ribbon's default spacing of 4 would shift them
    // further apart with every column.
    const std::string heading = ribbon(
        out, "stockHeading",
        {text(out, "stockCaption", "good", 50), text(out, "inStockCaption", "inStock", 32),
         text(out, "usedCaption", "used", 32), text(out, "producedCaption", "produced", 32),
         text(out, "limitPrevUsedHeader", "usedBefore", 32), text(out, "limitPrevProducedHeader", "producedBefore", 32)},
        false, 2);
    return ribbon(out, "stock",
                  {ribbon(out, "stockYears", {text(out, "yearsCaption", "pastYears", 70), combo(out, "productionCombo", 80)}),
                   heading, kBase + "limits"},
                  true, 2);
}

// Joins a choice row, a table with one row template for the stored goods, and a row of crop slots.
std::string goods(Out& out) {
    out.emplace_back(kBase + "storageItem",
                     element_of(LabelDescription{hall_text(""), std::string(kInterfaceSheetKey), "", 0, 1, 0, 2, 12, 12},
                                ui_common(100, 12)));
    const std::string row = ribbon(out, "inventoryRow", {kBase + "storageItem", number(out, "storageCount", 40)});
    TableDescription table;
    table.columns = 1;
    table.rows = 1;
    table.spacing = 1;
    table.cells = {TableCellTemplate{-1, -1, row}};
    out.emplace_back(kBase + "inventoryTable", element_of(table, ui_common()));
    std::vector<CrsReference> crops;
    // The slots are separate elements, "crop0" up to kTownHallCropSlots - 1, and not a table
    // template. Their keys are collected in order for the ribbon below.
    for (std::size_t i = 0; i < kTownHallCropSlots; ++i) {
        const std::string key = kBase + "crop" + std::to_string(i);
        out.emplace_back(key, element_of(LabelDescription{hall_text(""), std::string(kInterfaceSheetKey), "", 0, 1, 0,
                                                          0, 16, 16},
                                         ui_common(16, 16)));
        crops.emplace_back(key);
    }
    out.emplace_back(kBase + "agriTable", element_of(RibbonDescription{false, false, 2, crops}, ui_common()));
    // The sort combo's table key is the strings key with "Sort" added. town_hall_resources()
    // stores the table under the same joined key, so both places must change together.
    return ribbon(out, "goods",
                  {ribbon(out, "goodsChoice", {combo(out, "inventoryCombo", 90),
                                               combo(out, "sortCombo", 70, std::string(kTownHallStringsKey) + "Sort")}),
                   kBase + "inventoryTable", ribbon(out, "cropsRow", {text(out, "cropsCaption", "crops", 40), kBase + "agriTable"})},
                  true, 2);
}

// Puts the choice combos above the graph, the scale beside it, and the axis text and legend below.
std::string graph(Out& out) {
    out.emplace_back(kBase + "graphData",
                     element_of(GraphDescription{200, 100, 3, 0, std::string(kInterfaceSheetKey), "White"},
                                ui_common(200, 100)));
    std::vector<CrsReference> scale;
    // Five empty texts, "number0" to "number4", for the scale. The digit keeps them apart from the
    // overview's names such as "numberHomes".
    for (int j = 0; j < 5; ++j) {
        ElementCommon c = ui_common(30, 12);
        out.emplace_back(kBase + "number" + std::to_string(j), element_of(TextDescription{hall_text("", 2)}, c));
        scale.emplace_back(kBase + "number" + std::to_string(j));
    }
    // The numbers stand beside the grid's five lines, 25 pixels apart.
    const std::string numbers = ribbon(out, "graphScale", scale, true, 10);
    std::vector<CrsReference> legend;
    // Four legend entries, "label0" to "label3", with a small white picture and no text at first.
    // The width is 0, unlike the fixed 30 of the scale numbers.
    for (int j = 0; j < 4; ++j) {
        const std::string key = kBase + "label" + std::to_string(j);
        out.emplace_back(key, element_of(LabelDescription{hall_text(""), std::string(kInterfaceSheetKey), "White", 0,
                                                          1, 0, 3, 8, 8},
                                         ui_common(0, 12)));
        legend.emplace_back(key);
    }
    return ribbon(out, "graph",
                  {ribbon(out, "graphChoice", {combo(out, "timeCombo", 90), combo(out, "graphCombo", 110)}),
                   ribbon(out, "graphArea", {numbers, kBase + "graphData"}, false, 2), text(out, "textXMin", "months"),
                   ribbon(out, "graphLegend", legend, false, 6)},
                  true, 2);
}

// Pairs of key and shown text for the whole page. A non-empty key passed to text(), button() or
// fact() needs an entry here, and so do the stock names and tab labels. "@0" marks the place of a
// value within a text.
std::vector<std::pair<std::string, std::string>> texts() {
    return {{"year", "Year"},         {"homes", "Homes"},         {"families", "Families"},
            {"citizens", "Citizens"}, {"adults", "Adults"},       {"students", "Students"},
            {"children", "Children"}, {"clothed", "@0% clothed"}, {"educated", "@0% of adults educated"},
            {"health", "Health"},     {"mood", "Mood"},           {"profession", "Profession"},
            {"workers", "Workers"},   {"jobs", "Jobs"},           {"places", "Places"},
            {"plus", "+"},            {"minus", "-"},             {"goto", ">"},
            {"good", "Good"},         {"inStock", "Stock"},       {"used", "Used"},
            {"produced", "Made"},     {"usedBefore", "Used @0y"}, {"producedBefore", "Made @0y"},
            {"pastYears", "Past years"}, {"crops", "Crops"},      {"months", "Months"},
            {"tabTown", "Town"},      {"tabJobs", "Jobs"},        {"tabStock", "Stock"},
            {"tabGoods", "Goods"},    {"tabGraph", "Graph"},      {"wood", "Wood"},
            {"stone", "Stone"},       {"iron", "Iron"},           {"firewood", "Firewood"},
            {"tools", "Tools"},       {"food", "Food"}};
}

}  // namespace town_hall_parts

// Builds the page from the inside out and then the string tables it uses. The result is a flat
// list of keys and resources; elements refer to one another by key, not by position in the list.
std::vector<std::pair<std::string, Resource>> town_hall_resources() {
    using namespace town_hall_parts;
    Out out;
    TabDescription tabs;
    tabs.margin = 4;
    // A braced list is worked out from left to right, so the pages are added in this order. The
    // labels below run parallel to it: a new page needs a label at the same index, as the loop
    // counts by the pages.
    const std::string pages[] = {overview(out), professions(out), stock(out), goods(out), graph(out)};
    const std::string_view labels[] = {"tabTown", "tabJobs", "tabStock", "tabGoods", "tabGraph"};
    // The label's key also serves as the button's name, so "tabTown" is both a text and an
    // element. Five buttons of 44 take 220 of the 240 the tabs are wide.
    for (std::size_t i = 0; i < std::size(pages); ++i)
        tabs.entries.push_back(TabEntry{button(out, std::string(labels[i]), labels[i], 44), pages[i]});
    out.emplace_back(kBase + "tabs", element_of(tabs, ui_common(240, 200)));
    // The outermost element goes by the shared constant rather than the prefix, because the window
    // description names its page slot by that same constant.
    out.emplace_back(std::string(kTownHallPageElement),
                     element_of(RibbonDescription{true, false, 4, {kBase + "tabs"}}, ui_common()));

    out.emplace_back(std::string(kTownHallStringsKey), make_string_table(texts()));
    // Stored under the key that goods() gives to the sort combo.
    out.emplace_back(std::string(kTownHallStringsKey) + "Sort", make_string_table({{"name", "By name"}, {"amount", "By amount"}}));
    out.emplace_back("Dialog\\StringTable.rsc:graphYears",
                     make_string_table({{"y1", "1 year"}, {"y2", "2 years"}, {"y5", "5 years"}, {"y10", "10 years"},
                                        {"y25", "25 years"}, {"y50", "50 years"}, {"y100", "100 years"}}));
    out.emplace_back("Dialog\\StringTable.rsc:inventoryType",
                     make_string_table({{"storage", "In storage"}, {"trade", "At trading posts"}, {"homes", "In homes"}}));
    // Population and work have keys that differ from their text; the eleven goods after them use
    // one word for both, which makes 13 entries.
    std::vector<std::pair<std::string, std::string>> types = {{"people", "Population"}, {"work", "Work"}};
    for (const char* good : {"Food", "Wood", "Stone", "Iron", "Firewood", "Coal", "Tools", "Herbs", "Clothes", "Alcohol",
                             "Textile"})
        types.emplace_back(good, good);
    out.emplace_back("Dialog\\StringTable.rsc:graphTypes", make_string_table(types));
    std::vector<std::pair<std::string, std::string>> keys = {
        {"citizens", "Citizens"}, {"adults", "Adults"},   {"students", "Students"}, {"children", "Children"},
        {"health", "Health"},     {"mood", "Happiness"},  {"workers", "Workers"},   {"jobless", "Jobless"}};
    // The first eleven entries are named goods at positions 0 to 10. The rest are numbered by
    // their zero-based position, so "Goods 11" is at 11 and "Goods 20" at 20, and a good inserted
    // earlier would break that match.
    static constexpr std::array<std::string_view, 21> kStock = {
        "Wood", "Stone", "Iron", "Firewood", "Tools", "Food", "Herbs", "Clothes", "Alcohol", "Coal", "Textile",
        "Goods 11", "Goods 12", "Goods 13", "Goods 14", "Goods 15", "Goods 16", "Goods 17", "Goods 18", "Goods 19",
        "Goods 20"};
    // Three keys for each good: "Wood", "Wood used" and "Wood made". The 21 goods give 63, and
    // with the 8 above the table has 71 entries. The leading space belongs to the suffix, so it is
    // part of the key.
    for (const std::string_view s : kStock)
        for (const char* part : {"", " used", " made"}) keys.emplace_back(std::string(s) + part, std::string(s) + part);
    out.emplace_back("Dialog\\StringTable.rsc:graphKeys", make_string_table(keys));
    static constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                                 "May",     "June",     "July",      "August",
                                                                 "September", "October", "November", "December"};
    std::vector<std::pair<std::string, std::string>> months;
    // The month's name is both key and text, and the entries run in calendar order.
    for (const std::string_view m : kMonths) months.emplace_back(std::string(m), std::string(m));
    out.emplace_back(std::string(kMonthsTableKey), make_string_table(months));
    return out;
}

// Reuses the entity window's dialog and fills three slots: the icons, the nomad page and the town
// hall page. Dialog, icons and nomad page are named by key and have to be stored elsewhere.
Resource town_hall_window_description() {
    const UIDescriptionSlot icons{kStatusIconPageId, std::nullopt, std::string(kIconsAlwaysKey), std::nullopt, "icons"};
    // A page slot gives an element and leaves both other optional keys empty, whereas the icon
    // slot has no element and uses the second of the three.
    const auto page = [](std::uint32_t id, std::string_view element) {
        return UIDescriptionSlot{id, std::string(element), std::nullopt, std::nullopt, "pageSlot"};
    };
    return make_ui_description(UIDescription{std::string(kEntityWindowDialogKey),
                                             0,
                                             {icons, page(kNomadPageId, kNomadPageElement),
                                              page(kTownHallPageId, kTownHallPageElement)},
                                             kKeptWindowSettingsSize});
}

// Adds the page's resources and the window description to the set. The path must come without an
// object, as ":ui" is joined straight to it: "Template\Hall" is stored as "Template\Hall:ui". A
// second call with the same path replaces the same entries.
void put_town_hall_window(ResourceSet& set, std::string_view path) {
    // The list is a temporary that lives until the loop ends, so its bytes can be moved out and
    // not copied.
    for (auto& [key, bytes] : town_hall_resources()) set.put(key, std::move(bytes));
    set.put(std::string(path) + ":ui", town_hall_window_description());
}

}  // namespace hm::datagen
