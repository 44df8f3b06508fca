// The toolbar, pause menu and event notification dialogs, and the standard
// toolbar entries.
#include "hm/formats/datagen/game_ui_builders.hpp"

#include <array>

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/utility_window2_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Makes the resources of the in-game interface: dialogs with their string tables, toolbar entries,
// and descriptions of what those entries point at. The dialog functions append elements to one
// list of key and bytes pairs, where a parent refers to a child by its key, so a misspelt key
// still compiles. Entries and descriptions stay plain records until toolbar_entry_resources turns
// them into bytes and adds the root list that names the entries. The functions at the end move
// everything into a package builder or a resource set.
std::string toolbar_entry_key(std::string_view object) {
    return "Game\\Toolbar\\Toolbar.rsc:" + std::string(object);
}

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace game_ui_parts {

CrsReference key_of(std::string_view key) { return std::string(key); }

// Anchors of ElementCommon::alignment.
constexpr std::uint32_t kCentre = 4;
constexpr std::uint32_t kBottomRight = 8;

// Size limits left out are passed to ui_common as 0. The alignment is set afterwards and replaces
// whatever ui_common chose.
ElementCommon anchored(std::uint32_t alignment, std::int32_t min_width = 0, std::int32_t min_height = 0) {
    ElementCommon c = ui_common(min_width, min_height);
    c.alignment = alignment;
    return c;
}

// The default alignment 1 is the one used by the button labels and the popup text; the tooltip
// texts pass 0.
TextPart text_of(std::string_view table, std::string_view key, std::int32_t align = 1) {
    return table_text(table, key, align);
}

// The sprite is named within the interface sheet, so every picture made through here depends on
// that one sheet. A size left out stays 0.
ImagePart sprite_of(std::string_view sprite, std::int32_t w = 0, std::int32_t h = 0) {
    return ImagePart{key_of(kInterfaceSheetKey), std::string(sprite), w, h};
}

// The nine pieces run row by row from the top left to the bottom right, which puts the centre
// piece at index 4. The toolbar's check mark relies on that position.
BorderDescription frame_border() {
    return BorderDescription{key_of(kInterfaceSheetKey),
                             {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC", "BorderR", "BorderBL",
                              "BorderB", "BorderBR"}};
}

// The four face images of a button, each a sprite of the interface sheet.
ButtonPart faces_of(std::vector<std::pair<std::string, Resource>>& out, const std::string& base,
                    std::string_view prefix, std::int32_t w, std::int32_t h) {
    // The place in this array is both the face slot of the button and the number at the end of the
    // image's key, so reordering the names changes which picture a slot shows.
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart p;
    for (std::size_t i = 0; i < kFaces.size(); ++i) {
        // With the prefix "menuFace" and i = 2 the key ends in "menuFace2" and shows FaceHover.
        // Two calls with the same base need different prefixes, or their images would share keys.
        const std::string key = base + std::string(prefix) + std::to_string(i);
        out.emplace_back(key, element_of(ImageDescription{sprite_of(kFaces[i], w, h)}, anchored(kCentre)));
        p.faces[i] = key;
    }
    return p;
}

// Fills the fields that all entries share. Callers set the parent, the target and the camera on
// the returned record, and those that choose their own key_action also turn auto_key off.
Toolbar entry(std::string_view text, std::uint32_t kind, std::int32_t order, std::string_view icon) {
    Toolbar t;
    t.string_table = key_of(kToolbarStringsKey);
    t.sheet = key_of(kInterfaceSheetKey);
    t.text = std::string(text);
    t.sprite = std::string(icon);
    t.action = kind;
    t.shown = true;
    t.auto_key = true;
    t.order = order;
    return t;
}

std::string toolbar_key(std::string_view object) { return toolbar_entry_key(object); }

// "{target up to ':'}:toolbar".
std::string description_key(std::string_view target) {
    // A target "a.rsc:window" gives "a.rsc:toolbar". Without a colon, find returns npos and substr
    // keeps the whole target, so "a.rsc" gives the same key.
    return std::string(target.substr(0, target.find(':'))) + ":toolbar";
}

}  // namespace game_ui_parts

namespace game_ui_parts {

// The column of a small framed dialog drawn over the game.
ElementCommon padded(std::int32_t margin) {
    // The chained assignment gives all four sides the same margin.
    ElementCommon c = ui_common();
    c.margin_left = c.margin_right = c.margin_top = c.margin_bottom = margin;
    return c;
}

// A button's tooltip: its text.
// A tooltip's dialog: its `column` on a framed root.
Dialog framed_column_dialog(std::vector<std::pair<std::string, Resource>>& out, const std::string& base) {
    // Appends the frame and the root, but not the column: the caller has to put an element under
    // base + "column", because the root names it. The dialog is returned unencoded so that the
    // caller can still add to it before make_dialog.
    out.emplace_back(base + "frame", element_of(frame_border(), ui_common()));
    ElementCommon root = ui_common();
    root.background = base + "frame";
    out.emplace_back(base + "root", element_of(GroupDescription{{base + "column"}}, root));
    Dialog d;
    d.root = base + "root";
    return d;
}

void put_toolbar_tooltip(std::vector<std::pair<std::string, Resource>>& out) {
    const std::string base = "Dialog\\ToolbarTooltip.rsc:";
    // The text key "tooltip" leads to the row "@0" in toolbar_strings, so the table itself holds
    // no wording for the tooltip.
    out.emplace_back(base + "textToolTip", element_of(TextDescription{text_of(kToolbarStringsKey, "tooltip", 0)},
                                                      ui_common(0, 12)));
    out.emplace_back(base + "column", element_of(RibbonDescription{true, false, 2, {base + "textToolTip"}}, padded(5)));
    Dialog d = framed_column_dialog(out, base);
    out.emplace_back(std::string(kToolbarTooltipKey), make_dialog(d));
}

// A build button's tooltip: the building's icon and name, what the button
// does, and what the building costs, which the game fills in on hover. The
// costs read "Costs: 4 [logs]  2 [stone]": the caption is the first cost's
// own text, so that a building without costs shows no costs line at all
// (the game hides every cost label it has nothing for).
void put_build_tooltip(std::vector<std::pair<std::string, Resource>>& out) {
    const std::string base = "Dialog\\BuildTooltip.rsc:";
    out.emplace_back(base + "imageIcon", element_of(ImageDescription{sprite_of("Icon", 24, 24)}, ui_common(24, 24)));
    out.emplace_back(base + "textTitle", element_of(TextDescription{text_of(kToolbarStringsKey, "", 0)}, ui_common(0, 12)));
    out.emplace_back(base + "head", element_of(RibbonDescription{false, false, 4, {base + "imageIcon", base + "textTitle"}},
                                               ui_common()));
    out.emplace_back(base + "textToolTip", element_of(TextDescription{text_of(kToolbarStringsKey, "tooltip", 0)},
                                                      ui_common(0, 12)));
    std::vector<CrsReference> costs;
    constexpr std::int32_t kIconRight = 0;
    // The labels are numbered from labelBuild0 and collected in the same order for the row below.
    // Label 0 uses the text "Costs: @0" and the later ones plain "@0", which is how the caption
    // appears once.
    for (std::size_t i = 0; i < kBuildTooltipCosts; ++i) {
        const std::string key = base + "labelBuild" + std::to_string(i);
        out.emplace_back(key, element_of(LabelDescription{text_of(kToolbarStringsKey, i == 0 ? "costs" : "cost", 0),
                                                          std::nullopt, "", 3, kIconRight, 0, 2, 12, 12},
                                         ui_common(30, 12)));
        costs.emplace_back(key);
    }
    out.emplace_back(base + "costs", element_of(RibbonDescription{false, false, 6, costs}, ui_common()));
    out.emplace_back(base + "column",
                     element_of(RibbonDescription{true, false, 3, {base + "head", base + "textToolTip", base + "costs"}},
                                padded(5)));
    Dialog d = framed_column_dialog(out, base);
    // The host entry ties the dialog to its controller. It has to be set before make_dialog, which
    // turns the record into the stored bytes.
    d.hosts = {ControllerHostEntry{kBuildTooltipController, std::nullopt, std::nullopt, ""}};
    out.emplace_back(std::string(kBuildTooltipKey), make_dialog(d));
}

// Takes the element by value and returns the changed copy, so it can wrap a ui_common call inside
// an element_of expression.
ElementCommon with_tooltip(ElementCommon c, std::string_view dialog) {
    c.tooltip_dialog = std::string(dialog);
    return c;
}

}  // namespace game_ui_parts

// Puts the two tooltip dialogs first, then the toolbar's own elements, its dialog and the string
// table that all three use. The buttons refer to the tooltips by dialog key.
std::vector<std::pair<std::string, Resource>> toolbar_dialog_resources() {
    using namespace game_ui_parts;
    std::vector<std::pair<std::string, Resource>> out;
    const std::string base = "Dialog\\Toolbar.rsc:";
    put_toolbar_tooltip(out);
    put_build_tooltip(out);
    out.emplace_back(base + "frame", element_of(frame_border(), ui_common()));
    // A checked button's frame leaves its picture to be seen.
    BorderDescription mark = frame_border();
    // Index 4 is "BorderC" in the order of frame_border. Only this copy loses its centre; the
    // toolbar's frame, already put in the list, keeps it.
    mark.pieces[4].clear();
    out.emplace_back(base + "checkMark", element_of(mark, ui_common(32, 32)));

    // The faces are 28 wide in an element of 32 and centred, which leaves 2 on each side for the
    // border of the check mark. The build button's faces are 24 wide and leave 4.
    ButtonPart menu = faces_of(out, base, "menuFace", 28, 28);
    out.emplace_back(std::string(kToolbarMenuElement),
                     element_of(CheckDescription{menu, base + "checkMark"},
                                with_tooltip(ui_common(32, 32), kToolbarTooltipKey)));
    // The build button has its own face prefix because its pictures differ in size, and it is the
    // one element here that names the build tooltip instead of the plain one.
    ButtonPart build = faces_of(out, base, "buildFace", 24, 24);
    out.emplace_back(std::string(kToolbarBuildElement),
                     element_of(CheckDescription{build, base + "checkMark"},
                                with_tooltip(ui_common(32, 32), kBuildTooltipKey)));
    ButtonPart button = faces_of(out, base, "buttonFace", 28, 28);
    out.emplace_back(std::string(kToolbarButtonElement),
                     element_of(ButtonDescription{button}, with_tooltip(ui_common(32, 32), kToolbarTooltipKey)));
    // The speed display is a text and not a button, so it has neither faces nor a tooltip. It
    // keeps the 32 by 32 size of the buttons beside it.
    out.emplace_back(std::string(kToolbarSpeedElement),
                     element_of(TextDescription{text_of(kToolbarStringsKey, "speedText")}, anchored(kCentre, 32, 32)));

    ElementCommon content = ui_common();
    content.margin_left = content.margin_right = content.margin_top = content.margin_bottom = 4;
    // The table is written without children. The menu, build, plain button and speed elements
    // stand under keys of their own, and nothing in this dialog's tree names them.
    out.emplace_back(base + "toolbarContent", element_of(TableDescription{16, 1, 2, {}}, content));
    ElementCommon root = anchored(kBottomRight);
    root.background = base + "frame";
    out.emplace_back(base + "root", element_of(GroupDescription{{base + "toolbarContent"}}, root));
    Dialog d;
    d.root = base + "root";
    out.emplace_back(std::string(kToolbarDialogKey), make_dialog(d));
    // Called without extra texts, so this table holds just the standard rows. An entry with a text
    // key of its own needs a table made with that key added.
    out.emplace_back(std::string(kToolbarStringsKey), toolbar_strings());
    return out;
}

// The extra rows are appended after the standard ones. A key that is already present is not
// replaced here: both rows are handed to make_string_table.
Resource toolbar_strings(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::pair<std::string, std::string>> texts{{"speedText", "1x"},
                                        {"tooltip", "@0"},
                                        {"costs", "Costs: @0"},
                                        {"cost", "@0"},
                                        {"build", "Build"},
                                        {"house", "Build a house"},
                                        {"storehouse", "Build a storehouse"},
                                        {"workshop", "Build a sawmill"},
                                        {"events", "Event log"},
                                        {"options", "Options"},
                                        {"townInfo", "Town information"},
                                        {"cameraNorth", "View from the north"},
                                        {"cameraSouth", "View from the south"},
                                        {"slower", "Slower"},
                                        {"pause", "Pause"},
                                        {"play", "Play"},
                                        {"faster", "Faster"}};
    texts.insert(texts.end(), extra.begin(), extra.end());
    return make_string_table(texts);
}

// Each name serves as element key, as text key and, without its first six letters, as the end of
// the label's key. The order is that of the column from the top, and kTexts in
// pause_dialog_resources follows it.
std::vector<std::string> pause_button_names() {
    return {"buttonResume",      "buttonMenu", "buttonQuit", "buttonOptions", "buttonAchievement",
            "buttonGoal",        "buttonMap",  "buttonLoad", "buttonSave",    "buttonMod"};
}

std::vector<std::pair<std::string, Resource>> pause_dialog_resources() {
    using namespace game_ui_parts;
    std::vector<std::pair<std::string, Resource>> out;
    const std::string base = "Dialog\\Pause.rsc:";
    // One set of four face images serves all ten buttons. Each button below copies this part and
    // changes only the label.
    const ButtonPart faces = faces_of(out, base, "face", 120, 20);
    std::vector<CrsReference> column;
    std::vector<std::pair<std::string, std::string>> labels;
    // Matched to the names by index: place 6 is "buttonMap" and reads "Town details". The loop
    // runs over the names and does not check this array, so a new name needs a text at the same
    // place.
    static constexpr std::array<std::string_view, 10> kTexts{"Resume", "Main menu",    "Quit", "Options", "Achievements",
                                                             "Goals",  "Town details", "Load", "Save",    "Mods"};
    const std::vector<std::string> names = pause_button_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Cuts off "button", six letters, so "buttonSave" gives "labelSave". A name without that
        // prefix would lose its own letters, and one shorter than six would make substr throw.
        const std::string label = base + "label" + names[i].substr(6);
        out.emplace_back(label, element_of(TextDescription{text_of(kPauseStringsKey, names[i])}, anchored(kCentre)));
        ButtonPart p = faces;
        p.label = label;
        out.emplace_back(base + names[i], element_of(ButtonDescription{p}, ui_common(120, 20)));
        column.push_back(base + names[i]);
        // The row is gathered in the same pass that uses its key, so each label has its text in
        // the table made at the end.
        labels.emplace_back(names[i], std::string(kTexts[i]));
    }
    out.emplace_back(base + "frame", element_of(frame_border(), ui_common()));
    ElementCommon column_common = ui_common();
    column_common.margin_left = column_common.margin_right = column_common.margin_top = column_common.margin_bottom = 8;
    out.emplace_back(base + "column", element_of(RibbonDescription{true, false, 4, column}, column_common));
    ElementCommon root = anchored(kCentre);
    root.background = base + "frame";
    out.emplace_back(base + "root", element_of(GroupDescription{{base + "column"}}, root));
    Dialog d;
    d.root = base + "root";
    out.emplace_back(std::string(kPauseDialogKey), make_dialog(d));
    out.emplace_back(std::string(kPauseStringsKey), make_string_table(labels));
    return out;
}

// Makes two dialogs, the row of notification slots and the popup for an event, each in a block of
// its own because both use the same local names. They share one string table.
std::vector<std::pair<std::string, Resource>> event_notify_resources() {
    using namespace game_ui_parts;
    std::vector<std::pair<std::string, Resource>> out;
    {
        const std::string base = "Dialog\\EventNotify.rsc:";
        out.emplace_back(base + "notifyImage",
                         element_of(ImageDescription{sprite_of("EventIcon0", 32, 32)}, anchored(kCentre)));
        ButtonPart face;
        out.emplace_back(base + "notifyButtonFace",
                         element_of(ImageDescription{sprite_of("EventIcon0", 32, 32)}, anchored(kCentre)));
        // Only the first face is set, so the other three slots keep what a new ButtonPart holds.
        face.faces[0] = base + "notifyButtonFace";
        ElementCommon button = anchored(kCentre);
        button.flags = 0x1;  // shown only for events with a place on the map
        out.emplace_back(base + "notifyButton", element_of(ButtonDescription{face}, button));
        // Image and button lie in one group with the same anchor and the same 32 by 32 picture, so
        // they cover the same spot when both are shown.
        out.emplace_back(base + "notifySlot",
                         element_of(GroupDescription{{base + "notifyImage", base + "notifyButton"}},
                                    ui_common(kNotifySlotWidth, kNotifySlotHeight)));
        ElementCommon content = ui_common();
        content.margin_left = kNotifyPadding;
        // The same slot key is repeated kNotifySlots times: one described element stands for every
        // slot, and changing the count needs no new elements. The round brackets matter, as they
        // choose the constructor that takes a count and a value.
        out.emplace_back(base + "notifyContent",
                         element_of(RibbonDescription{false, true, 0,
                                                      std::vector<CrsReference>(kNotifySlots, base + "notifySlot")},
                                    content));
        out.emplace_back(base + "frame", element_of(frame_border(), ui_common()));
        ElementCommon ribbon = ui_common();
        // The frame is the background of this group and not of the root, so the flag set next
        // applies to the frame along with the slots.
        ribbon.background = base + "frame";
        ribbon.flags = 0x1;  // shown by the first refresh
        out.emplace_back(base + "ribbonNotify", element_of(GroupDescription{{base + "notifyContent"}}, ribbon));
        out.emplace_back(base + "root", element_of(GroupDescription{{base + "ribbonNotify"}}, anchored(kBottomRight)));
        Dialog d;
        d.root = base + "root";
        out.emplace_back(std::string(kEventNotifyDialogKey), make_dialog(d));
    }
    {
        const std::string base = "Dialog\\EventPopup.rsc:";
        out.emplace_back(base + "imageIcon",
                         element_of(ImageDescription{sprite_of("EventIcon0", 32, 32)}, anchored(kCentre)));
        // The row for this key is just "@0", so the table gives the popup no fixed wording.
        TextPart text = text_of(kNotifyStringsKey, "popupText");
        // Lets a long event text break into lines at a width of 240 instead of widening the popup.
        text.wrap = true;
        text.wrap_width = 240;
        out.emplace_back(base + "textEvent", element_of(TextDescription{text}, anchored(kCentre)));
        out.emplace_back(base + "labelOk", element_of(TextDescription{text_of(kNotifyStringsKey, "ok")}, anchored(kCentre)));
        // The prefix "face" is also used by the pause dialog. The keys stay apart because each
        // base names a different .rsc path.
        ButtonPart ok = faces_of(out, base, "face", 60, 20);
        ok.label = base + "labelOk";
        out.emplace_back(base + "buttonOk", element_of(ButtonDescription{ok}, anchored(kCentre, 60, 20)));
        ElementCommon column = ui_common();
        column.margin_left = column.margin_right = column.margin_top = column.margin_bottom = 8;
        out.emplace_back(base + "column",
                         element_of(RibbonDescription{true, false, 6,
                                                      {base + "imageIcon", base + "textEvent", base + "buttonOk"}},
                                    column));
        out.emplace_back(base + "frame", element_of(frame_border(), ui_common()));
        ElementCommon root = anchored(kCentre);
        root.background = base + "frame";
        out.emplace_back(base + "root", element_of(GroupDescription{{base + "column"}}, root));
        Dialog d;
        d.root = base + "root";
        out.emplace_back(std::string(kEventPopupDialogKey), make_dialog(d));
    }
    // Put once, after both blocks, since a second table under the same key would repeat the
    // record.
    out.emplace_back(std::string(kNotifyStringsKey), make_string_table({{"popupText", "@0"}, {"ok", "OK"}}));
    return out;
}

// The entries of the bar have orders 0 to 10 without gaps. The three build entries name
// "buildMenu" as their parent and count their orders from 0 again.
std::vector<ToolbarEntryResource> standard_toolbar_entries() {
    using namespace game_ui_parts;
    std::vector<ToolbarEntryResource> out;
    const auto add = [&](std::string_view object, Toolbar t) { out.push_back({toolbar_key(object), std::move(t)}); };

    add("buildMenu", entry("build", 0, 0, "IconBuild"));
    const std::array<std::pair<const char*, const char*>, 3> builds{
        {{"buildHouse", kNewGameHouse}, {"buildStorehouse", kNewGameStorehouse}, {"buildWorkshop", kNewGameWorkshop}}};
    for (std::size_t i = 0; i < builds.size(); ++i) {
        // The text is empty and the sprite is the plain "Icon", the same for each building. The
        // building's own title and picture are in the description that standard_toolbar_targets
        // makes for it.
        Toolbar t = entry("", 1, static_cast<std::int32_t>(i), "Icon");
        t.parent = toolbar_key("buildMenu");
        // The entry points at the ":resource" object of the template, while description_key puts
        // the description under ":toolbar" of the same path. The two belong together through that
        // shared path.
        t.entity_template = std::string(builds[i].second) + ":resource";
        add(builds[i].first, std::move(t));
    }
    {
        Toolbar t = entry("events", 2, 1, "IconEvents");
        // The window's key is used whole; the ":resource" ending is added only for the building
        // templates.
        t.entity_template = std::string(kEventLogWindowKey);
        add("utilityEvents", std::move(t));
    }
    add("options", entry("options", 3, 2, "IconOptions"));
    {
        Toolbar t = entry("townInfo", 4, 3, "IconTown");
        t.entity_template = std::string(kNewGameStorehouse) + ":resource";
        add("townInfo", std::move(t));
    }
    for (std::uint32_t c = 0; c < 2; ++c) {
        // For c = 0 this gives order 4, key action 45 and camera 0; for c = 1 it gives 5, 46 and
        // 1. The next entry, "slower", therefore starts at order 6.
        Toolbar t = entry(c == 0 ? "cameraNorth" : "cameraSouth", 5, 4 + static_cast<std::int32_t>(c),
                          c == 0 ? "IconCameraNorth" : "IconCameraSouth");
        // The entry names its own key action below, so the default set by entry is turned off.
        t.auto_key = false;
        t.key_action = 45 + c;  // Camera0, Camera1
        t.camera = c;
        add(c == 0 ? "cameraNorth" : "cameraSouth", std::move(t));
    }
    add("slower", entry("slower", 6, 6, "IconSlower"));
    add("pause", entry("pause", 7, 7, "IconPause"));
    {
        // Order 8 places the speed display between pause at 7 and play at 9, although its action
        // number is 10. Text and sprite are empty because the entry is not drawn as a picture
        // button.
        Toolbar t = entry("", 10, 8, "");
        t.auto_key = false;
        t.key_action = 0xFFFFFFFFu;
        add("speed", std::move(t));
    }
    // From here the order is one more than the action number, because the speed display took order
    // 8.
    add("play", entry("play", 8, 9, "IconPlay"));
    add("faster", entry("faster", 9, 10, "IconFaster"));
    return out;
}

// Returns the entry and the description for one more building, built like the standard ones. The
// text key is looked up in the toolbar's string table, so a new one has to be passed to
// toolbar_strings as an extra row.
BuildMenuEntry build_menu_entry(std::string_view object, std::string_view template_path, std::int32_t order,
                                std::string_view text_key, std::string_view icon, std::int32_t limit) {
    using namespace game_ui_parts;
    Toolbar t = entry("", 1, order, "Icon");
    // Naming the standard menu as parent puts the building among the three standard ones, which
    // have orders 0 to 2; a further building would start at 3.
    t.parent = toolbar_key("buildMenu");
    t.entity_template = std::string(template_path) + ":resource";
    ToolbarDescription d;
    d.sheet = key_of(kInterfaceSheetKey);
    d.sprite = std::string(icon);
    d.string_table = key_of(kToolbarStringsKey);
    d.title = std::string(text_key);
    d.tooltip = std::string(text_key);
    d.limit = limit;
    // Both keys come from the arguments: the entry's from the object name, the description's from
    // the template path. Two entries for one template would therefore give two descriptions with
    // the same key.
    return {{toolbar_key(object), std::move(t)}, {description_key(template_path), std::move(d)}};
}

// One text key serves as title and as tooltip, so the house reads "Build a house" in both. The
// limit is stored as given.
std::vector<ToolbarTargetResource> standard_toolbar_targets() {
    using namespace game_ui_parts;
    const auto describe = [](std::string_view target, std::string_view text, std::int32_t limit, std::string_view icon) {
        ToolbarDescription d;
        d.sheet = key_of(kInterfaceSheetKey);
        d.sprite = std::string(icon);
        d.string_table = key_of(kToolbarStringsKey);
        d.title = std::string(text);
        d.tooltip = std::string(text);
        d.limit = limit;
        return ToolbarTargetResource{description_key(target), std::move(d)};
    };
    // The targets are those of the three build entries and the event log. "townInfo" points at the
    // storehouse's resource as well, so it shares that description and needs none of its own.
    return {describe(kNewGameHouse, "house", -1, "IconHouse"), describe(kNewGameStorehouse, "storehouse", -1, "IconStorehouse"),
            describe(kNewGameWorkshop, "workshop", 1, "IconSawmill"), describe(kEventLogWindowKey, "events", -1, "IconEvents")};
}

// The list of the game's professions, in their order (the new game's).
constexpr std::string_view kProfessionListKey = "Game\\Profession\\Profession.rsc:professionList";

// Encodes the records and gathers the keys for the root list on the way. The entries keep the
// order in which they were passed.
std::vector<std::pair<std::string, Resource>> toolbar_entry_resources(
    const std::vector<ToolbarEntryResource>& entries, const std::vector<ToolbarTargetResource>& targets) {
    std::vector<std::pair<std::string, Resource>> out;
    std::vector<std::optional<std::string>> names;
    for (const ToolbarEntryResource& e : entries) {
        out.emplace_back(e.key, make_toolbar(e.record));
        names.emplace_back(e.key);
    }
    // The descriptions are put out as resources, but their keys are not added to the root list.
    for (const ToolbarTargetResource& t : targets) out.emplace_back(t.key, make_toolbar_description(t.description));
    // The game's professions are reached through their list, as every
    // profession a town may hire for must be: a town built from the resource
    // registry knows only the professions that the root list leads to.
    names.emplace_back(std::string(kProfessionListKey));
    // Written last, when all names are known. Every call makes a complete list under this one key,
    // so all entries, standard and added, have to go into the same call.
    out.emplace_back(std::string(kGameResourcesKey), make_external_list(names));
    return out;
}

// Adds the three dialog groups only. Toolbar entries, target descriptions and the root list have
// to be added separately, which lets a caller pass its own entries.
UiPackageBuilder& add_game_interface(UiPackageBuilder& b) {
    // The loop runs over function pointers, which must all have the same signature for the braced
    // list to have one type. Each function is called once, and the bytes are moved out of its
    // temporary result.
    for (auto* part : {&toolbar_dialog_resources, &pause_dialog_resources, &event_notify_resources})
        for (auto& [key, bytes] : (*part)()) b.add(key, std::move(bytes));
    return b;
}

void put_demo_game_interface(ResourceSet& set) {
    for (auto* part : {&toolbar_dialog_resources, &pause_dialog_resources, &event_notify_resources})
        for (auto& [key, bytes] : (*part)()) set.put(key, std::move(bytes));
    // Here the standard entries and targets go in too, together with the root list, so the set
    // needs no further call for them.
    for (auto& [key, bytes] : toolbar_entry_resources(standard_toolbar_entries(), standard_toolbar_targets()))
        set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
