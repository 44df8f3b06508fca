// The event log's, professions', minimap's and help windows' dialogs,
// elements, texts and window descriptions, the help topics and the toolbar
// entries.
#include "hm/formats/datagen/utility_window2_builders.hpp"

#include "hm/formats/datagen/dialog_parts.hpp"

#include <array>

#include "hm/formats/ui_assets/controller_ids.hpp"

#include "utility_window_parts.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Named apart from the other writers' helpers, which share a unity build's
// translation unit.
namespace utility_window2_parts {

using utility_window_parts::Out;
using utility_window_parts::put;

// A prefix ending in a colon, to which the name of an element is appended: with "tick" it gives
// "Dialog\\EventLog.rsc:tick". The dialogs themselves have complete keys, which end in "resource"
// and are written with a forward slash.
const std::string kEventLog = "Dialog\\EventLog.rsc:";
// Used for both the faces of a filter and its check element, which have to be equally wide.
constexpr std::int32_t kNotifyCheckWidth = 58;
const std::string kProfessions = "Dialog\\Professions.rsc:";
const std::string kProfessionRow = "Dialog\\Profession.rsc:";
const std::string kMinimap = "Dialog\\Minimap.rsc:";
const std::string kHelp = "Dialog\\Help.rsc:";
const std::string kProfessionsDialog = "Dialog/Professions.rsc:resource";
const std::string kMinimapDialog = "Dialog/Minimap.rsc:resource";
const std::string kHelpDialog = "Dialog/Help.rsc:resource";

// Ties the text to this group's own string table, so a key passed here must also be listed in
// texts().
TextPart own_text(std::string_view key, std::int32_t align = 0) {
    return table_text(kUtility2StringsKey, key, align);
}

// Returns what put() gives for the element, which the callers use as the reference to it in a
// ribbon, a cell or a dialog. The element therefore has to be put before whatever contains it.
std::string text(Out& out, std::string key, std::string_view text_key, std::int32_t w, std::int32_t align = 0) {
    return put(out, std::move(key), TextDescription{own_text(text_key, align)}, ui_common(w, 12));
}

// Gives only the part that other elements embed, not a button element. Plain buttons, the filters'
// checks and the topic combo all start from it.
ButtonPart faces(Out& out, const std::string& base, const std::string& name, std::string_view label, std::int32_t w,
                 std::int32_t h) {
    return utility_window_parts::button_faces(out, base, name, own_text(label, 1), w, h);
}

// The same width and height go to the faces and to the element's minimum size, so the button is
// not laid out smaller than its pictures.
std::string button(Out& out, const std::string& base, const std::string& name, std::string_view label, std::int32_t w,
                   std::int32_t h) {
    return put(out, base + name, ButtonDescription{faces(out, base, name, label, w, h)}, ui_common(w, h));
}

// The six notify filters, each a check box with its number, then the table
// of rows (a look-there button and the event's text) and the scroll
// buttons.
void event_log(Out& out) {
    // Put once, outside the loop, and shared by all six checks as their mark.
    const std::string tick =
        put(out, kEventLog + "tick", ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "Tick", 12, 12}});
    std::vector<CrsReference> checks;
    // The count must agree with kFilters in texts(), which supplies the strings "filter0" to
    // "filter5" that are looked up here.
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string name = "checkNotify" + std::to_string(i);
        // The names must differ between the parts of one filter: for i = 0 the faces use
        // "checkNotify0Button", the label "checkNotify0Name" and the check itself "checkNotify0".
        ButtonPart part = faces(out, kEventLog, name + "Button", "filter" + std::to_string(i), kNotifyCheckWidth, 14);
        // The name right of the tick, which stands at the box's left.
        ElementCommon right = ui_common();
        right.alignment = 5;
        right.margin_right = 3;
        // Replaces the label that came with the faces, whose alignment is 1, by one that uses
        // alignment 2 and the margin set above. This has to happen before the part is copied into
        // the check below.
        part.label = put(out, kEventLog + name + "Name", TextDescription{own_text("filter" + std::to_string(i), 2)}, right);
        checks.emplace_back(put(out, kEventLog + name, CheckDescription{part, tick}, ui_common(kNotifyCheckWidth, 14)));
    }
    // The checks are moved into this ribbon, so the vector must not be used after this call. The
    // result is nested in the next ribbon, after the "notify" label.
    const std::string filters = utility_window_parts::ribbon(out, kEventLog + "notifybuttons", std::move(checks), false, 3);
    const std::string notify = utility_window_parts::ribbon(
        out, kEventLog + "notifyRow", {text(out, kEventLog + "labelNotify", "notify", 120), filters}, true, 2);
    TableDescription table;
    table.columns = 2;
    table.rows = static_cast<std::int32_t>(kEventLogRows);
    table.spacing = 2;
    // Both cells carry row -1, which is not one of the table's row numbers, and differ only in
    // their column. The widths of 14 and 330 with the spacing of 2 make 346, which fits in the 350
    // asked for below.
    table.cells = {TableCellTemplate{0, -1, button(out, kEventLog, "buttonGoto", "look", 14, 14)},
                   TableCellTemplate{1, -1, text(out, kEventLog + "textEvent", "eventRow", 330)}};
    const std::string display = put(out, kEventLog + "display", table, ui_common(350, 0));
    const std::string scroll = utility_window_parts::ribbon(
        out, kEventLog + "scrollRow",
        {button(out, kEventLog, "buttonPrevious", "older", 50, 14), button(out, kEventLog, "buttonNext", "newer", 50, 14),
         button(out, kEventLog, "buttonBottom", "newest", 50, 14)},
        false, 4);
    // The empty group "logSlot" is the node that the window description names as its slot, so the
    // name has to match the one passed to describe() for this window.
    utility_window_parts::window_dialog(out, kEventLog, kEventLogDialogKey, {},
                                        {notify, utility_window_parts::group(out, kEventLog + "logSlot"), display, scroll});
}

// The table the window fills, and the row it fills it with: the
// profession's label, the count spinner, "of" the places, and the button
// that steps through its adults.
void professions(Out& out) {
    // Gets no cells and no row count here, because the window puts in the rows itself.
    TableDescription table;
    table.columns = 1;
    table.spacing = 2;
    const std::string rows = put(out, kProfessions + "professionTable", table, ui_common(260, 0));
    // "tableSlot" must stay the same as the node name given to describe() for this window.
    utility_window_parts::window_dialog(out, kProfessions, kProfessionsDialog, {},
                                        {utility_window_parts::group(out, kProfessions + "tableSlot"), rows});
    NumberEditDescription edit;
    edit.font = std::string(kTestFontKey);
    // The two limits belong together: 9999 is the largest number that four characters can hold.
    edit.maximum = 9999;
    edit.max_length = 4;
    const std::string value = put(out, kProfessionRow + "countValue", edit, ui_common(30, 12));
    // The spinner only refers to its edit field and its two buttons. The edit field was put above,
    // and the buttons are put while the description is being filled, so all three references exist
    // by the time the spinner is written.
    const std::string spinner =
        put(out, kProfessionRow + "spinnerCount",
            SpinnerDescription{value, button(out, kProfessionRow, "countUp", "plus", 14, 14),
                               button(out, kProfessionRow, "countDown", "minus", 14, 14), 0});
    LabelDescription label;
    label.text = own_text("");
    label.icon_placement = 1;
    label.gap = 3;
    label.icon_width = 14;
    label.icon_height = 14;
    // The sizes add up to the width of the element: 70 for the text, 3 for the gap and 14 for the
    // icon make 87, within the 90 passed below.
    label.min_text_width = 70;
    const std::string name = put(out, kProfessionRow + "labelProfession", label, ui_common(90, 14));
    // The returned reference is dropped on purpose of the layout: no dialog here contains the row.
    // It is reached by its key, kProfessionRow followed by "professionRow", so that name must not
    // change on its own.
    utility_window_parts::ribbon(out, kProfessionRow + "professionRow",
                                 {name, spinner, text(out, kProfessionRow + "ofText", "of", 14),
                                  utility_window_parts::number(out, kProfessionRow + "numberAvailable", 24),
                                  button(out, kProfessionRow, "buttonGoto", "look", 14, 14)},
                                 false, 4);
}

// The map and its overlay, the camera's outline over them.
void minimap(Out& out) {
    // Map and overlay differ only in name. Picture and element are both kMinimapSide on each side,
    // which makes the two cover the same area.
    const auto picture = [&](const std::string& name, std::string_view sprite) {
        return put(out, kMinimap + name,
                   ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), kMinimapSide,
                                              kMinimapSide}},
                   ui_common(kMinimapSide, kMinimapSide));
    };
    // Has the size of the two pictures as well, so that the outline and the map share one
    // coordinate range.
    const std::string frustum =
        put(out, kMinimap + "frustum",
            FrustumOutlineDescription{ImagePart{std::string(kInterfaceSheetKey), "White", kMinimapSide, kMinimapSide}},
            ui_common(kMinimapSide, kMinimapSide));
    // The order of the children matters: map first, then overlay, then the outline, which has to
    // lie over both.
    const std::string map = utility_window_parts::group(
        out, kMinimap + "mapStack", {picture("imageMap", "BorderC"), picture("imageOverlay", "BorderC"), frustum});
    utility_window_parts::window_dialog(out, kMinimap, kMinimapDialog, {},
                                        {utility_window_parts::group(out, kMinimap + "mapSlot"), map});
}

// The topic combo with Back and Forward, then the document in a container
// that scrolls it.
void help(Out& out) {
    ComboDescription combo;
    // The faces are put under "comboTopicButton" and embedded in the combo, which itself is
    // "comboTopic". The combo's other references stay at their defaults.
    combo.button = faces(out, kHelp, "comboTopicButton", "", 160, 14);
    const std::string topic = put(out, kHelp + "comboTopic", combo, ui_common(160, 14));
    const std::string row = utility_window_parts::ribbon(
        out, kHelp + "topicRow",
        {topic, button(out, kHelp, "buttonBack", "back", 40, 14), button(out, kHelp, "buttonForward", "forward", 50, 14)},
        false, 4);
    DocumentTextDescription doc;
    doc.string_table = std::string(kUtility2StringsKey);
    // The document starts with the text "helpEmpty", which texts() defines along with the window's
    // other strings, and not with one of the topics.
    doc.text_key = "helpEmpty";
    doc.sprite_sheet = std::string(kInterfaceSheetKey);
    doc.underline_sprite = "White";
    doc.link_colour = 0xFF80C8FF;
    doc.hover_link_colour = 0xFFFFF080;
    doc.pressed_link_colour = 0xFFFF9040;
    // Narrower than the box around it, which is 300 wide: 280 for the text and 4 for the gap leave
    // 16 for the scroll bar.
    doc.width = 280;
    doc.fonts = {std::string(kTestFontKey)};
    doc.sheets = {std::string(kInterfaceSheetKey)};
    // Two colours, in step with the topics, whose texts use only the marks ^c0 and ^c1.
    doc.colours = {0xFFFFFFFF, 0xFFE8C040};
    const std::string document = put(out, kHelp + "documentHelp", doc);
    ScrollDescription bar;
    bar.sheet = std::string(kInterfaceSheetKey);
    // The first three names are the bar's, followed by the three of the thumb given twice, so the
    // last two groups of three look the same.
    bar.sprites = {"ScrollStart", "ScrollMiddle", "ScrollEnd", "ThumbStart", "ThumbMiddle",
                   "ThumbEnd",    "ThumbStart",   "ThumbMiddle", "ThumbEnd"};
    bar.vertical = true;
    ContainerDescription box;
    box.fixed_width = 300;
    box.fixed_height = 110;
    box.bar_gap = 4;
    // Bar and document are put before the box, because the box stores references to them. Only a
    // vertical bar is set, so the horizontal one keeps its default.
    box.vertical_bar = put(out, kHelp + "helpScroll", bar);
    box.content = document;
    const std::string scroller = put(out, kHelp + "helpBox", box, ui_common(300, 110));
    utility_window_parts::window_dialog(out, kHelp, kHelpDialog, {},
                                        {utility_window_parts::group(out, kHelp + "helpSlot"), row, scroller});
}

// Three topics, each linking to the others.
std::vector<std::vector<std::pair<std::string, std::string>>> help_topics() {
    // The target and the words shown are separated by the first space, so a target must not
    // contain one. link("people", "your people") gives "^abpeople your people^ae".
    const auto link = [](std::string_view target, std::string_view words) {
        return "^ab" + std::string(target) + " " + std::string(words) + "^ae";
    };
    // Each topic is a string table with the same three keys, and "Topic" holds the name that links
    // use as their target. The order has to follow kHelpTopicKeys, because the tables are matched
    // to their keys by position. The target "nowhere" in the last topic belongs to none of the
    // three, which gives the demo data a link without a page.
    return {
        {{"Title", "Getting started"},
         {"Topic", "start"},
         {"Text", "^c1Getting started^p^c0Your people need food, wood and a roof before the first winter. Read about " +
                      link("building", "building") + " and about " + link("people", "your people") +
                      ". ^p Every house shelters a family. Every storehouse keeps the goods of the town. Foragers "
                      "gather berries, woodcutters fell trees. ^p Winter comes after the late autumn. ^n"}},
        {{"Title", "Building"},
         {"Topic", "building"},
         {"Text", "^c1Building^p^c0Choose a building from the build menu and place it on open ground. Builders bring "
                  "the wood and stone it needs. ^p Back to " + link("start", "getting started") + ". ^n"}},
        {{"Title", "Your people"},
         {"Topic", "people"},
         {"Text", "^c1Your people^p^c0Adults work in the professions you choose; children grow up. ^p See also " +
                      link("building", "building") + " or " + link("nowhere", "a lost page") + ". ^n"}},
    };
}

std::vector<std::pair<std::string, std::string>> texts() {
    // These keys are repeated as literals in the functions above and in kWindows, so a renamed key
    // has to be changed in both places.
    std::vector<std::pair<std::string, std::string>> t = {
        {"notify", "Notify me of:"}, {"look", ">"},        {"eventRow", "@0"},
        {"older", "Older"},   {"newer", "Newer"}, {"newest", "Newest"},
        {"of", "of"},         {"plus", "+"},      {"minus", "-"},
        {"back", "Back"},     {"forward", "Forward"}, {"helpEmpty", ""},
        {"professionsTitle", "Professions"}, {"professionsTip", "Workers by profession"},
        {"minimapTitle", "Map"},             {"minimapTip", "Map of the town"},
        {"helpTitle", "Help"},               {"helpTip", "Help topics"},
    };
    // The six kinds of notice, in the order of the town's notify filters.
    static constexpr std::array<const char*, 6> kFilters = {"Elders", "Deaths", "Danger", "Stock", "Visits", "News"};
    // Makes the keys "filter0" to "filter5" from the position in the array, so "Danger", at index
    // 2, is the text of the check "checkNotify2".
    for (std::size_t i = 0; i < kFilters.size(); ++i) t.emplace_back("filter" + std::to_string(i), kFilters[i]);
    return t;
}

// Leaves the two optional fields between element and node empty, since no window here fills them.
UIDescriptionSlot slot(std::uint32_t id, std::string element, std::string node) {
    return UIDescriptionSlot{id, std::move(element), std::nullopt, std::nullopt, std::move(node)};
}

// The strings belong to two different tables: text_key is looked up in the toolbar's strings,
// title and tip in this group's own. The members are views, so they must point to text that lives
// as long as the program, as literals do.
struct Window {
    std::string_view object, key, text_key, sprite, title, tip;
};
// The event log is not in this list, so this code makes neither a toolbar entry nor a title
// description for it. The order of the rows is also the order of the toolbar entries.
constexpr std::array<Window, 3> kWindows = {{
    {"utilityProfessions", kProfessionsWindowKey, "professions", "IconTown", "professionsTitle", "professionsTip"},
    {"utilityMinimap", kMinimapWindowKey, "minimap", "IconCameraNorth", "minimapTitle", "minimapTip"},
    {"utilityHelp", kHelpWindowKey, "help", "IconOptions", "helpTitle", "helpTip"},
}};

ToolbarTargetResource window_title(const Window& w) {
    ToolbarDescription d = utility_window_parts::window_title(w.title, w.tip, w.sprite);
    // Points the description at this group's string table, because the title and tip keys are
    // defined in texts().
    d.string_table = std::string(kUtility2StringsKey);
    return ToolbarTargetResource{utility_window_parts::base_of(w.key) + ":toolbar", std::move(d)};
}

// A window description whose one controller binds by name below the
// window, so its slot holds an empty group.
void describe(Out& out, std::string_view window, const std::string& dialog, std::uint32_t id, const std::string& base,
              const std::string& slot_node) {
    // The empty group is put under the dialog's prefix as "controller", and the slot refers to it.
    // slot_node must be the name of a group that the same dialog contains, such as "logSlot" for
    // the event log.
    const std::string marker = utility_window_parts::group(out, base + "controller");
    out.emplace_back(utility_window_parts::base_of(window) + ":ui",
                     make_ui_description(UIDescription{dialog, 0, {slot(id, marker, slot_node)}, 0}));
}

}  // namespace utility_window2_parts

std::vector<std::pair<std::string, Resource>> utility_window2_resources() {
    using namespace utility_window2_parts;
    Out out;
    event_log(out);
    professions(out);
    minimap(out);
    help(out);
    // Dialog, controller id, prefix and slot name must all belong to the same window. The types do
    // not catch a mix-up, since most of these arguments are strings.
    describe(out, kEventLogWindowKey, std::string(kEventLogDialogKey), kEventLogControllerId, kEventLog, "logSlot");
    describe(out, kProfessionsWindowKey, kProfessionsDialog, kProfessionsControllerId, kProfessions, "tableSlot");
    describe(out, kMinimapWindowKey, kMinimapDialog, kMinimapControllerId, kMinimap, "mapSlot");
    describe(out, kHelpWindowKey, kHelpDialog, kHelpControllerId, kHelp, "helpSlot");
    // Writes the title descriptions into the resources. add_utility2_toolbar_entries hands out the
    // same descriptions as targets, and both get them from window_title(), so key and content
    // agree.
    for (const Window& w : kWindows) {
        ToolbarTargetResource t = window_title(w);
        out.emplace_back(t.key, make_toolbar_description(t.description));
    }
    out.emplace_back(std::string(kUtility2StringsKey), make_string_table(texts()));
    std::vector<std::optional<std::string>> topics;
    const auto tables = help_topics();
    // Stops at the shorter of the two lists, so a topic without a key is left out and a key
    // without a topic is not listed. The list of topics then names only tables that were written
    // in this loop.
    for (std::size_t i = 0; i < tables.size() && i < kHelpTopicKeys.size(); ++i) {
        out.emplace_back(std::string(kHelpTopicKeys[i]), make_string_table(tables[i]));
        topics.emplace_back(std::string(kHelpTopicKeys[i]));
    }
    out.emplace_back(std::string(kHelpTopicsKey), make_external_list(topics));
    return out;
}

// Appends to the caller's three lists and clears none of them. The order is taken by value, so the
// caller's own counter does not move: starting from 10, the entries get 10, 11 and 12, and the
// caller must go on from 13 itself. The parameter texts hides the function of the same name within
// this body.
void add_utility2_toolbar_entries(std::vector<ToolbarEntryResource>& entries,
                                  std::vector<ToolbarTargetResource>& targets,
                                  std::vector<std::pair<std::string, std::string>>& texts, std::int32_t order) {
    using namespace utility_window2_parts;
    for (const Window& w : kWindows) {
        Toolbar t;
        t.string_table = std::string(kToolbarStringsKey);
        t.sheet = std::string(kInterfaceSheetKey);
        // Must be one of the keys added at the end of this function, as the entry uses the
        // toolbar's string table and not this group's own.
        t.text = std::string(w.text_key);
        t.sprite = std::string(w.sprite);
        t.action = 2;  // a utility window
        t.shown = true;
        t.auto_key = true;
        t.order = order++;
        t.entity_template = std::string(w.key);
        entries.push_back({toolbar_entry_key(w.object), std::move(t)});
        // The target is appended in the same pass as its entry, so both lists grow by one for each
        // window.
        targets.push_back(window_title(w));
    }
    // The three keys repeat the text_key values of kWindows; a window added there needs a line
    // here too.
    texts.emplace_back("professions", "Professions");
    texts.emplace_back("minimap", "Map of the town");
    texts.emplace_back("help", "Help");
}

void put_utility_windows2(ResourceSet& set) {
    // The returned list stays alive for the whole loop, so the bytes can be moved out of it while
    // the key is only read.
    for (auto& [key, bytes] : utility_window2_resources()) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
