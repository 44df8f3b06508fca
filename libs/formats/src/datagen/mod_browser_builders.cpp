// The mod dialog's browse tab, its panel and result row, and the progress area.
#include "hm/formats/datagen/mod_browser_builders.hpp"

#include <array>

#include <fmt/format.h>

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only, named apart from those of the other writers
// that share its translation unit in a unity build.
namespace mod_browser_parts {

using Out = std::vector<std::pair<std::string, Resource>>;

// The values fit a three by three grid counted row by row: middle left is 1 * 3 + 0 = 3 and centre
// is 1 * 3 + 1 = 4.
constexpr std::uint32_t kTopLeft = 0;
constexpr std::uint32_t kMiddleLeft = 3;
constexpr std::uint32_t kCentre = 4;
// The key under which mod_dialog_resources() stores the merged string table. A text key used below
// therefore needs an entry in mod_browser_strings().
constexpr std::string_view kStrings = "Dialog/StringTable.rsc:modDialogs";
// The mod list dialog writes its elements under this same prefix, so a name added here must not
// repeat one used there.
const std::string kBase = "Dialog/Mod.rsc:";

// Alignment and colour are set after ui_common() has filled in the rest, so they replace whatever
// it chose for those two fields.
ElementCommon placed(std::uint32_t alignment, std::int32_t w = 0, std::int32_t h = 0, std::uint32_t colour = 0xFFFFFFFF) {
    ElementCommon c = ui_common(w, h);
    c.alignment = alignment;
    c.colour = colour;
    return c;
}

// The width limit goes into the text part, while the element's own size stays 0 by 0. Colour comes
// before alignment here, the reverse of text() in the mod list's writer; both are plain integers,
// so the compiler will not catch a swap.
std::string label(Out& out, const std::string& name, std::string_view text_key, std::int32_t max_width = 0,
                  std::uint32_t colour = 0xFFFFFFFF, std::uint32_t align = kMiddleLeft) {
    TextPart t = table_text(kStrings, text_key);
    t.max_width = max_width;
    return text_element(out, kBase + name, std::move(t), placed(align, 0, 0, colour));
}

// The size is part of the key, as in browseFace80x16_0 to browseFace80x16_3. A second button of
// that size appends the same four keys again with equal contents, so the faces must depend on
// nothing but width and height.
ButtonPart button_faces(Out& out, std::int32_t w, std::int32_t h) {
    // The position matters: index i is both the key's suffix and the slot in `faces`, so
    // reordering the names would swap the button's states.
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart part;
    for (std::size_t i = 0; i < kFaces.size(); ++i) {
        const std::string key = fmt::format("{}browseFace{}x{}_{}", kBase, w, h, i);
        out.emplace_back(key, element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey),
                                                                    std::string(kFaces[i]), w, h}},
                                          placed(kCentre)));
        part.faces[i] = key;
    }
    return part;
}

// A button whose label node is `label_name` showing the text of `text_key`.
std::string button(Out& out, const std::string& name, const std::string& label_name, std::string_view text_key,
                   std::int32_t w = 70, std::int32_t h = 18) {
    // Faces and label are elements of their own, which the button refers to by key.
    ButtonPart part = button_faces(out, w, h);
    part.label = label(out, label_name, text_key, 0, 0xFFFFFFFF, kCentre);
    out.emplace_back(kBase + name, element_of(ButtonDescription{part}, placed(kCentre, w, h)));
    return kBase + name;
}

// `children` holds full keys, so callers pass what the other helpers return or prepend kBase
// themselves. The result is again such a key, which lets ribbons nest.
std::string ribbon(Out& out, const std::string& name, bool vertical, std::vector<CrsReference> children,
                   std::int32_t spacing = 4, std::uint32_t align = kMiddleLeft) {
    out.emplace_back(kBase + name, element_of(RibbonDescription{vertical, false, spacing, std::move(children)}, placed(align)));
    return kBase + name;
}

std::string image(Out& out, const std::string& name, std::string_view sprite, std::int32_t w, std::int32_t h,
                  std::uint32_t colour = 0xFFFFFFFF) {
    out.emplace_back(kBase + name, element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), w, h}},
                                              placed(kCentre, w, h, colour)));
    return kBase + name;
}

// A combo is a button with a text element of its own and an optional table of items. Without
// `items` the table reference stays unset, as for the page combo, whose entries are not fixed
// here.
std::string combo(Out& out, const std::string& name, std::optional<std::string> items, std::int32_t w) {
    ComboDescription c;
    c.button = button_faces(out, w, 18);
    TextPart t;
    t.font = std::string(kTestFontKey);
    t.text_align = 1;
    // Keeps the text 8 narrower than the button: 142 for the sort combo of 150, and 52 for the
    // page combo of 60. A width of 8 or less would leave no room for text.
    t.max_width = w - 8;
    out.emplace_back(kBase + name + "Text", element_of(TextDescription{t}, placed(kCentre)));
    c.button.label = kBase + name + "Text";
    c.item_table = std::move(items);
    out.emplace_back(kBase + name, element_of(c, placed(kMiddleLeft, w, 18)));
    return kBase + name;
}

// One result: the picture's slot, the title, and Subscribe (Unsubscribe stays hidden).
void result_row(Out& out) {
    const std::string picture = image(out, "imageModPreview", "White", 48, 32);
    // The picture sits in a group of its own size, so the slot holds 48 by 32 in the row
    // independently of the picture.
    out.emplace_back(kBase + "previewSlot", element_of(GroupDescription{{picture}}, placed(kMiddleLeft, 48, 32)));
    const std::string title = label(out, "textModTitle", "resultTitle", 250);
    // The box is 4 wider than the title's limit of 250 and has a fixed width, so the buttons of
    // different rows line up whatever the title's length.
    out.emplace_back(kBase + "titleBox", element_of(GroupDescription{{title}}, placed(kMiddleLeft, 254, 0)));
    // With one of the two buttons showing, the row takes 48 + 254 + 80 and two gaps of 6, which is
    // 394 and fits the 460 of tableResult. Both at once would need 480. No element built here
    // lists the row as a child.
    ribbon(out, "searchResultGroup", false,
           {kBase + "previewSlot", kBase + "titleBox", button(out, "buttonSubscribe", "labelSubscribe", "subscribe", 80, 16),
            button(out, "buttonUnsubscribe", "labelUnsubscribe", "unsubscribe", 80, 16)},
           6);
}

// The panel that each browse group gets: search, sort, pages, results.
void browser_panel(Out& out) {
    EditDescription search;
    search.font = std::string(kTestFontKey);
    search.max_length = 256;
    out.emplace_back(kBase + "textSearch", element_of(search, placed(kMiddleLeft, 200, 18)));
    // The parts add up to 200 + 70 + 150 + 16 and three gaps of 6, which is 454 of the 460
    // available. Widening one of them by more than 6 makes the row wider than the results below
    // it. The sortItems table named here is appended later, by add_mod_browser_parts(); references
    // are plain keys, so that order is fine.
    const std::string head = ribbon(out, "browserHead", false,
                                    {kBase + "textSearch", button(out, "buttonSearch", "labelSearch", "search"),
                                     combo(out, "comboSort", std::string(kBase) + "sortItems", 150),
                                     image(out, "imageWorking", "Icon", 16, 16)},
                                    6);
    const std::string pages = ribbon(out, "browserPages", false,
                                     {button(out, "buttonPrevPage", "labelPrevPage", "prevPage", 40),
                                      combo(out, "comboPage", std::nullopt, 60),
                                      button(out, "buttonNextPage", "labelNextPage", "nextPage", 40)},
                                     6);
    TableDescription table;
    table.columns = 1;
    table.spacing = 2;
    // The table is registered without rows; only its single column, spacing and size are settled
    // here.
    out.emplace_back(kBase + "tableResult", element_of(table, placed(kTopLeft, 460, 180)));
    // Without the two messages the column is 18 + 18 + 180 high plus two gaps of 4, which is 224
    // of the 230 that groupBrowse offers. A message that shows adds its own height and a gap.
    ribbon(out, "browser", true,
           {head, pages, label(out, "textResultNone", "resultNone", 0, 0xFFC8C8C8),
            label(out, "textResultError", "resultError", 0, 0xFFFF7060), kBase + "tableResult"},
           4, kTopLeft);
}

std::string progress_area(Out& out) {
    ProgressDescription bar;
    bar.sheet = std::string(kInterfaceSheetKey);
    // The slots are positional: three for the bar, then three for its background, of which only
    // the middle one names a sprite.
    bar.sprites = {"BarStart", "BarMiddle", "BarEnd", "", "BackMiddle", ""};
    // The percentage text is an element of its own, attached to the bar by key instead of being
    // placed beside it in the ribbon.
    bar.fill = label(out, "textProgress", "progressPercent", 0, 0xFFFFFFFF, kCentre);
    out.emplace_back(kBase + "progressUpdate", element_of(bar, placed(kMiddleLeft, 160, 14)));
    // At its widest this row is 280 + 8 + 160 = 448, within the group's 460.
    const std::string working = ribbon(out, "ribbonProgress", false,
                                       {label(out, "textUpdate", "progressStatus", 280), kBase + "progressUpdate"}, 8);
    const std::string done = ribbon(out, "ribbonUpdateAvailable", false,
                                    {label(out, "textUpdateAvailable", "updateAvailable", 300),
                                     button(out, "buttonUpdateReload", "labelUpdateReload", "reload", 70)},
                                    8);
    // Both rows are children of one group and have the same alignment, so they share one place
    // instead of stacking. They are meant to show one at a time; the 20 of height holds just one
    // row.
    out.emplace_back(kBase + "groupProgress", element_of(GroupDescription{{working, done}}, placed(kTopLeft, 460, 20)));
    return kBase + "groupProgress";
}

}  // namespace mod_browser_parts

// Appends the browse elements to `out` and returns the keys of the tab strip and the progress
// area, which the caller puts into its own column. `mods_table` is only referred to, so the caller
// has to register that element itself.
ModBrowserParts add_mod_browser_parts(std::vector<std::pair<std::string, Resource>>& out, const std::string& mods_table) {
    using namespace mod_browser_parts;
    result_row(out);
    browser_panel(out);
    // This is the table that comboSort names as its items, so the two keys must stay the same.
    out.emplace_back(kBase + "sortItems", make_string_table({{"0", "Most downloaded"}, {"1", "Recently updated"},
                                                             {"2", "Installed mods"}}));
    // The browse group is empty: each pane adds its panel, and the tabs of
    // further sites are copies of this button and group.
    out.emplace_back(kBase + "groupBrowse", element_of(GroupDescription{}, placed(kTopLeft, 460, 230)));
    TabDescription tabs;
    tabs.margin = 4;
    // The order of the entries is the order of the tabs: the caller's table of installed mods
    // first, then the browse group.
    tabs.entries.push_back(TabEntry{button(out, "buttonInstalled", "labelInstalled", "installedTab", 110), mods_table});
    tabs.entries.push_back(TabEntry{button(out, "buttonBrowse", "labelBrowse", "browseTab", 140), kBase + "groupBrowse"});
    // The strip is 10 wider than its pages of 460 and 30 higher than the browse group's 230, which
    // leaves room for the tab buttons of height 18. Enlarging a page means enlarging the strip
    // too.
    out.emplace_back(kBase + "tabMod", element_of(tabs, placed(kTopLeft, 470, 260)));
    return ModBrowserParts{kBase + "tabMod", progress_area(out)};
}

// These pairs are merged into one table with those of mod_dialog_resources(), so a key must be
// unique across both lists. @0 marks the place of a value that is not known here, such as a title
// or a percentage, and has to survive a change of wording.
std::vector<std::pair<std::string, std::string>> mod_browser_strings() {
    return {{"installedTab", "Installed"},
            {"browseTab", "Browse"},
            {"search", "Search"},
            {"prevPage", "<"},
            {"nextPage", ">"},
            {"resultNone", "No mods found."},
            {"resultError", "The site could not be reached."},
            {"resultTitle", "@0"},
            {"subscribe", "Subscribe"},
            {"unsubscribe", "Unsubscribe"},
            {"progressStatus", "Installing @0"},
            {"progressPercent", "@0%"},
            {"updateAvailable", "Mods were installed: reload to use them."},
            {"reload", "Reload"}};
}

}  // namespace hm::datagen
