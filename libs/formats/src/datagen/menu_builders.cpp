// The main menu's dialogs, its scene and what the scene draws with, the menu
// music, the town names and the scenario list.
#include "hm/formats/datagen/menu_builders.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "hm/formats/datagen/boot_builders.hpp"
#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/scene_builders.hpp"
#include "hm/formats/datagen/sound_builders.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace menu_parts {

using Out = std::vector<std::pair<std::string, Resource>>;

// Anchors of ElementCommon::alignment.
constexpr std::uint32_t kMiddleLeft = 3;
constexpr std::uint32_t kCentre = 4;
constexpr std::uint32_t kBottomLeft = 6;

// The button's face images and its minimum size both come from this pair, so a change here resizes
// both together. The height also sets the minimum for form captions, edits, combos and read-only
// fields, which keeps the two sides of a form row equally tall.
constexpr std::int32_t kButtonWidth = 150;
constexpr std::int32_t kButtonHeight = 22;

// Starts from what ui_common gives and overrides the alignment alone. The result is a copy, so
// callers go on to set margins, flags or a background on it without touching other elements.
ElementCommon anchored(std::uint32_t alignment, std::int32_t min_width = 0, std::int32_t min_height = 0) {
    ElementCommon c = ui_common(min_width, min_height);
    c.alignment = alignment;
    return c;
}

// Binds a text to an entry of a string table and turns its shadow on. The table and the key are
// just names here; the function that calls this has to write a table holding that key. A caller
// that needs no shadow switches it off on the returned copy, as the achievement title does.
TextPart text_of(std::string_view table, std::string_view key) {
    TextPart t = table_text(table, key, 1);
    t.shadow = true;
    return t;
}

// A button of the interface sheet's four faces, as they are painted, with a
// text label.
void put_button(Out& out, const std::string& base, const std::string& name, std::string_view table,
                std::string_view text_key, std::string_view label_name = {}) {
    // The position in this array is the face's index in ButtonPart::faces and also the digit in
    // its key, so the order decides which sprite serves which state. Reordering the names would,
    // for example, show the pressed sprite for a disabled button.
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart part;
    for (std::size_t i = 0; i < kFaces.size(); ++i) {
        // For base "Dialog/MainMenu.rsc:" and name "buttonNew" the first face gets the key
        // "Dialog/MainMenu.rsc:buttonNewFace0" and the last one ends in "Face3".
        const std::string key = base + name + "Face" + std::to_string(i);
        const ElementCommon c = anchored(kCentre);
        out.emplace_back(key, element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey),
                                                                    std::string(kFaces[i]), kButtonWidth,
                                                                    kButtonHeight}},
                                          c));
        // The button holds the face's key, not the image, so the key stored here must be exactly
        // the one the image was added under.
        part.faces[i] = key;
    }
    // Without a label_name the label is named after the button, as in "buttonQuitLabel". A given
    // label_name replaces the whole object name, button part included, so the caller must choose
    // one that nothing else under the same base uses.
    const std::string label = label_name.empty() ? base + name + "Label" : base + std::string(label_name);
    out.emplace_back(label, element_of(TextDescription{text_of(table, text_key)}, anchored(kCentre)));
    part.label = label;
    // The button itself goes under base + name without a suffix. That is the key callers put into
    // their ribbons, so they can build it from the name alone.
    out.emplace_back(base + name, element_of(ButtonDescription{part}, anchored(kCentre, kButtonWidth, kButtonHeight)));
}

// A dialog whose root group covers the screen and holds one child.
void put_screen_dialog(Out& out, const std::string& base, const std::string& child, std::string_view object) {
    // The child is passed as a key and must be added to `out` by the caller. This function adds
    // just two entries, the root group and the dialog object that points at it.
    ElementCommon root = ui_common();
    // A plain assignment: it replaces whatever flags ui_common set instead of adding to them.
    root.flags = 0x4 | 0x8;  // stretched over the screen
    out.emplace_back(base + "root", element_of(GroupDescription{{child}}, root));
    Dialog d;
    d.root = base + "root";
    out.emplace_back(base + std::string(object), make_dialog(d));
}

// A dialog whose root is a panel of the interface sheet's border around one
// child, in the middle of the screen. The panel is opaque, so that it reads
// over the scene, the menu and the dialog that opened it; the child keeps
// clear of the panel's edge.
void put_panel_dialog(Out& out, const std::string& base, const std::string& child, std::string_view object) {
    // The nine sprites run row by row from the top left to the bottom right, with the centre piece
    // fifth. The frame is an element of its own, which the root below names as its background.
    out.emplace_back(base + "frame", element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                                  {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC",
                                                                   "BorderR", "BorderBL", "BorderB", "BorderBR"}},
                                                ui_common()));
    // The margins sit on a group between root and child, so the child's own element needs no
    // change to fit into a panel, and the same child key could be used in a dialog without one.
    ElementCommon inset = anchored(kCentre);
    inset.margin_left = inset.margin_right = inset.margin_top = inset.margin_bottom = kPanelInset;
    out.emplace_back(base + "inset", element_of(GroupDescription{{child}}, inset));
    ElementCommon root = anchored(kCentre);
    // The background is given by key, so this must stay the same string as the one the border was
    // added under.
    root.background = base + "frame";
    out.emplace_back(base + "root", element_of(GroupDescription{{base + "inset"}}, root));
    Dialog d;
    d.root = base + "root";
    // An empty `object` is allowed and makes the base itself the dialog's key. The confirmation
    // pages use this: base "Dialog/SaveLoad.rsc:confirmSave" gives a dialog of that very name,
    // next to its parts "confirmSaveframe", "confirmSaveinset" and "confirmSaveroot".
    out.emplace_back(base + std::string(object), make_dialog(d));
}

// One row of a form: the caption `prefix` + the control's name from its first
// capital (editName: labelName), then the control; the row joins the column.
void put_labelled_row(Out& out, std::vector<CrsReference>& column, const std::string& base, const std::string& table,
                      const std::string& control, Resource element, std::string_view prefix = "label") {
    // "comboTerrainSize" has its first capital at index 5, so the caption becomes
    // "labelTerrainSize", or "descTerrainSize" with the prefix "desc". The control's name must
    // contain a capital letter: without one find_first_of returns npos and substr throws
    // std::out_of_range. The result is both the caption's element name and its key in the string
    // table, so the table needs an entry of that name.
    const std::string label = std::string(prefix) + control.substr(control.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    out.emplace_back(base + label,
                     element_of(TextDescription{text_of(table, label)}, anchored(kMiddleLeft, 90, kButtonHeight)));
    // The element arrives ready made and is stored under the control's plain name; the ribbon
    // below refers to it by that key.
    out.emplace_back(base + control, std::move(element));
    out.emplace_back(base + control + "Row", element_of(RibbonDescription{false, false, 8, {base + label, base + control}},
                                                        anchored(kMiddleLeft)));
    // The column collects row keys in the order of the calls, and that order becomes the order of
    // the form. The ribbon that shows them is built later, in put_form_end.
    column.push_back(base + control + "Row");
}

// The end of a form: its row of buttons below the column, and the panel
// dialog "resource" around the whole.
void put_form_end(Out& out, std::vector<CrsReference>& column, const std::string& base, const std::string& table,
                  std::initializer_list<const char*> names) {
    // Each name is used twice, as the button's object name and as the key of its text, so the
    // form's string table must have an entry for every name passed in. The order of the names is
    // the order in the row.
    std::vector<CrsReference> buttons;
    for (const char* name : names) {
        put_button(out, base, name, table, name);
        buttons.push_back(base + name);
    }
    out.emplace_back(base + "buttons", element_of(RibbonDescription{false, false, 6, buttons}, anchored(kCentre)));
    // The button row has to join before the next statement copies the column into its ribbon. Rows
    // pushed after put_form_end has run would not appear in the dialog, so this call comes after
    // the last row.
    column.push_back(base + "buttons");
    out.emplace_back(base + "column", element_of(RibbonDescription{true, false, 6, column}, anchored(kCentre)));
    put_panel_dialog(out, base, base + "column", "resource");
}

// An image of side × side BGRA texels around a colour, each texel lightened
// or darkened a little by a fixed hash of its place, with its chain of levels.
Resource shaded_ground_image(std::array<std::uint8_t, 3> rgb, std::uint32_t side) {
    std::vector<std::vector<std::uint8_t>> levels;
    // The side halves down to 1: a side of 64 gives seven levels of 64, 32, 16, 8, 4, 2 and 1
    // texels. The levels are stored from the largest to the smallest.
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        std::vector<std::uint8_t> level;
        level.reserve(std::size_t{s} * s * 4);
        for (std::uint32_t y = 0; y < s; ++y) {
            for (std::uint32_t x = 0; x < s; ++x) {
                // The products are unsigned, so overflow wraps in a defined way and the image
                // comes out the same on each run. The level's side is mixed in as well, which
                // gives every level its own pattern instead of a reduced copy of the one above it.
                const std::uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (s * 83492791u);
                // The remainder is 0 to 30, so the shade is -15 to 15. It is cast to int before
                // the subtraction, since an unsigned result could not go below zero. For x = 0, y
                // = 0 and s = 64 the hash is 1048571328, its remainder 17 and the shade 2, so the
                // grass colour 86, 128, 58 becomes 88, 130, 60.
                const int shade = static_cast<int>(h % 31u) - 15;
                // Counting down turns the red, green, blue order of `rgb` into the blue, green,
                // red order of the texels. The three channels share one shade, so a texel changes
                // in brightness and hardly in hue.
                for (int c = 2; c >= 0; --c) {
                    const int v = rgb[static_cast<std::size_t>(c)] + shade;
                    // The clamp matters for colours near the ends of the range. Snow's blue of 244
                    // with a shade of 15 would be 259, which the cast alone would wrap round to 3,
                    // a dark speck in the brightest channel.
                    level.push_back(static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)));
                }
                level.push_back(255);
            }
        }
        levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return make_resource("ImageBuffer", 0, [&](CrsBuilder& b) {
        // width, height, cube, kind, format (5: BGRA), flag and four words, name
        b.u32(side).u32(side).u32(0).u32(0).u32(5).u32(0).u32(0).u32(0).u32(0).u32(0).str("ground");
        // The number of levels comes first, then each level as its size in bytes followed by the
        // bytes. For a side of 64 the sizes are 16384, 4096 and so on down to 4.
        b.i32(static_cast<std::int32_t>(levels.size()));
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

// The terrain's side in cells. The heights, the cell array and SceneContent::size all derive from
// it and must agree. The hill's centre in scene_heights and the dirt rows in demo_menu_scene are
// fixed numbers that do not follow a change of this value.
constexpr std::int32_t kSceneSize = 32;

// A terrain at height 1 with a low hill in its far corner, in 8.8 fixed
// point, (size + 1) values a row.
std::vector<std::uint16_t> scene_heights() {
    std::vector<std::uint16_t> heights;
    // The bounds are inclusive because heights belong to the corners of cells: 32 cells need 33
    // values a side, 1089 in all.
    for (std::int32_t y = 0; y <= kSceneSize; ++y) {
        for (std::int32_t x = 0; x <= kSceneSize; ++x) {
            // The hill is centred on corner (26, 28) and has a radius of 8, since it ends where
            // the squared distance reaches 64.
            const std::int32_t dx = x - 26, dy = y - 28;
            const std::int32_t d2 = dx * dx + dy * dy;
            // The height falls off with the squared distance and reaches zero right at the radius,
            // so there is no step at the foot. At the centre it is 64 * 8 = 512, which with the
            // base of 256 makes 768, or 3.0 in 8.8 fixed point. At a squared distance of 63 just 8
            // is left.
            const std::int32_t hill = d2 < 64 ? (64 - d2) * 8 : 0;
            heights.push_back(static_cast<std::uint16_t>(256 + hill));
        }
    }
    return heights;
}

}  // namespace menu_parts

// The order is that of the column on screen. Each name is the button's object name and its text
// key, and main_menu_resources cuts the first six characters off to get the caption, so a new name
// must begin with "button" too.
std::vector<std::string> main_menu_button_names() {
    return {"buttonNew", "buttonLoad", "buttonTutorial", "buttonScenario", "buttonOptions", "buttonMod",
            "buttonAchievement", "buttonQuit"};
}

// The entries of the string table are gathered while the dialogs are built, because the loading
// titles depend on a loop. The table is therefore written last, and the main menu, the build
// display and the loading dialogs share it.
std::vector<std::pair<std::string, Resource>> main_menu_resources() {
    using namespace menu_parts;
    Out out;
    const std::string menu = "Dialog/MainMenu.rsc:";
    std::vector<CrsReference> column;
    // Load's caption is "labelLoadGame", the one that the multiplayer
    // button's copy of Load renames.
    for (const std::string& name : main_menu_button_names()) {
        put_button(out, menu, name, kMenuStringsKey, name, name == "buttonLoad" ? "labelLoadGame" : "");
        column.push_back(menu + name);
    }
    // Takes the column to the left side of the screen; the margin then moves it 48 in from the
    // edge.
    ElementCommon left = anchored(kMiddleLeft);
    left.margin_left = 48;
    out.emplace_back(menu + "buttonList", element_of(RibbonDescription{true, false, 6, column}, left));
    put_screen_dialog(out, menu, menu + "buttonList", "resource");

    const std::string build = "Dialog/BuildId.rsc:";
    out.emplace_back(build + "imageLogo", element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "Icon", 16, 16}},
                                                     anchored(kCentre)));
    out.emplace_back(build + "textBuild", element_of(TextDescription{text_of(kMenuStringsKey, "build")}, anchored(kCentre)));
    out.emplace_back(build + "textBuildNotice",
                     element_of(TextDescription{text_of(kMenuStringsKey, "buildNotice")}, anchored(kCentre)));
    // The bottom left corner: in a game the toolbar holds the bottom right,
    // and a multiplayer game's status line shows here; over the ground the
    // light text stays readable, where the sky of the top right washes it
    // out.
    ElementCommon corner = anchored(kBottomLeft);
    corner.margin_left = 8;
    corner.margin_bottom = 8;
    out.emplace_back(build + "column",
                     element_of(RibbonDescription{true, false, 2,
                                                  {build + "imageLogo", build + "textBuild", build + "textBuildNotice"}},
                                corner));
    put_screen_dialog(out, build, build + "column", "resource");

    // The game-loading dialogs: a title and the detail line of the loader.
    std::vector<std::pair<std::string, std::string>> strings;
    for (const std::string& name : main_menu_button_names()) {
        std::string text = name.substr(6);  // "New", "Load", ...
        strings.emplace_back(name, text);
    }
    strings.emplace_back("build", "Hollen-Mark");
    strings.emplace_back("buildNotice", "Version @0, build @1");
    // The keys count from 0 and the shown text from 1: the first dialog is "gameLoad0" with the
    // title key "gameLoadTitle0" and the text "Preparing the town (1 of ...)". Each column also
    // names "Dialog/Loading.rsc:descText", which is not added by this function, so the boot's
    // resources must be present in the same set.
    for (int n = 0; n < kGameLoadDialogs; ++n) {
        const std::string load = "Dialog/Loading.rsc:gameLoad" + std::to_string(n);
        const std::string title = "gameLoadTitle" + std::to_string(n);
        strings.emplace_back(title, fmt::format("Preparing the town ({} of {})", n + 1, kGameLoadDialogs));
        out.emplace_back(load + "Title", element_of(TextDescription{text_of(kMenuStringsKey, title)}, anchored(kCentre)));
        // The detail line is the boot's loading dialog's "descText" element.
        out.emplace_back(load + "Column", element_of(RibbonDescription{true, false, 8,
                                                                       {load + "Title", "Dialog/Loading.rsc:descText"}},
                                                     anchored(kCentre)));
        // The same arrangement as put_screen_dialog makes, but with the parts named by a suffix on
        // the dialog's own key: "gameLoad0Root" belongs to the dialog "gameLoad0".
        ElementCommon root = ui_common();
        root.flags = 0x4 | 0x8;
        out.emplace_back(load + "Root", element_of(GroupDescription{{load + "Column"}}, root));
        Dialog d;
        d.root = load + "Root";
        out.emplace_back(load, make_dialog(d));
    }
    out.emplace_back(std::string(kMenuStringsKey), make_string_table(strings));
    return out;
}

// Lambdas make the controls and put_labelled_row pairs each with its caption. The rows gather in
// `column`, which put_form_end finally closes with the buttons and the panel.
std::vector<std::pair<std::string, Resource>> new_game_dialog_resources() {
    using namespace menu_parts;
    Out out;
    const std::string base = "Dialog/NewGame.rsc:";
    const std::string table(kNewGameStringsKey);
    // The keys have to match names that are derived elsewhere: "labelTerrainSize" comes from the
    // control "comboTerrainSize", and the button entries are the names given to put_form_end.
    // Renaming a control means renaming its entry here.
    std::vector<std::pair<std::string, std::string>> strings = {
        {"title", "A new town"},     {"labelName", "Name"},       {"labelSeed", "Seed"},
        {"labelTerrain", "Terrain"}, {"labelTerrainSize", "Size"}, {"labelClimate", "Climate"},
        {"labelCondition", "Start"}, {"labelDisaster", "Disasters"}, {"buttonNewName", "Another name"},
        {"buttonNewSeed", "Another seed"}, {"buttonOk", "Found the town"}, {"buttonCancel", "Back"},
    };
    // These two keys are used twice, for the table itself and as the item table of the combo that
    // lists its entries.
    const std::string sizes(kTerrainSizeItemsKey);
    const std::string disasters(kDisasterItemsKey);
    out.emplace_back(sizes, make_string_table({{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}}));
    out.emplace_back(disasters, make_string_table({{"on", "On"}, {"off", "Off"}}));

    // The title has no control beside it, so it enters the column directly instead of through
    // put_labelled_row. It starts the list and so stands above the rows.
    std::vector<CrsReference> column{base + "title"};
    out.emplace_back(base + "title", element_of(TextDescription{text_of(table, "title")}, anchored(kCentre)));
    const auto row = [&](const std::string& control, Resource element) {
        put_labelled_row(out, column, base, table, control, std::move(element));
    };
    const auto edit = [&](std::string text, std::int32_t max_length, std::string allowed) {
        EditDescription e;
        e.font = std::string(kTestFontKey);
        e.text = std::move(text);
        e.max_length = max_length;
        e.allowed_chars = std::move(allowed);
        return element_of(e, anchored(kMiddleLeft, 180, kButtonHeight));
    };
    // Besides returning the combo's element, this adds its face image and its text to `out` as a
    // side effect. Both are keyed by `name`, which should be the control name given to `row`, so
    // that the parts of one control share a prefix.
    const auto combo = [&](const std::string& name, std::optional<std::string> items) {
        ComboDescription c;
        const std::string face = base + name + "Face";
        const ElementCommon fc = anchored(kCentre);
        out.emplace_back(face, element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "FaceNormal",
                                                                     180, kButtonHeight}},
                                          fc));
        const std::string label = base + name + "Text";
        TextPart t;
        t.font = std::string(kTestFontKey);
        t.text_align = 1;
        out.emplace_back(label, element_of(TextDescription{t}, anchored(kCentre)));
        // Just the first face is set, so the other entries of the array keep their defaults.
        c.button.faces[0] = face;
        c.button.label = label;
        // With nullopt the combo names no item table. That is the case for terrain, climate and
        // condition, while size and disasters point at the fixed tables written above.
        c.item_table = std::move(items);
        return element_of(c, anchored(kMiddleLeft, 180, kButtonHeight));
    };
    row("editName", edit("", 24, ""));
    // Eleven characters are enough for a sign and ten digits, as in "-2147483648". The allowed
    // characters include both signs but do not restrict where one is typed.
    row("editSeed", edit("", 11, "+-0123456789"));
    row("comboTerrain", combo("comboTerrain", std::nullopt));
    row("comboTerrainSize", combo("comboTerrainSize", sizes));
    row("comboClimate", combo("comboClimate", std::nullopt));
    row("comboCondition", combo("comboCondition", std::nullopt));
    row("comboDisaster", combo("comboDisaster", disasters));
    out.emplace_back(base + "textDescription", element_of(TextDescription{text_of(table, "")}, anchored(kCentre)));
    // Pushed by hand because it has no caption, and before put_form_end so that it stands between
    // the last row and the buttons.
    column.push_back(base + "textDescription");

    put_form_end(out, column, base, table, {"buttonNewName", "buttonNewSeed", "buttonOk", "buttonCancel"});
    out.emplace_back(table, make_string_table(strings));
    return out;
}

// Built like the new game form, but with captions prefixed "desc" and with plain texts where that
// form has combos. Only the name and the seed are edit controls.
std::vector<std::pair<std::string, Resource>> map_params_dialog_resources() {
    using namespace menu_parts;
    Out out;
    const std::string base = "Dialog/MapParams.rsc:";
    const std::string table(kMapParamsStringsKey);
    // The captions are "desc..." and the title "labelTitle", and the seed is
    // an edit, as the multiplayer dialog that relabels this one expects.
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"labelTitle", "This town"},    {"descName", "Name"},          {"descSeed", "Seed"},
        {"descCondition", "Start"},     {"descTerrain", "Terrain"},    {"descClimate", "Climate"},
        {"descTerrainSize", "Size"},    {"descDisaster", "Disasters"}, {"buttonNewName", "Another name"},
        {"buttonOk", "Rename"},         {"buttonCancel", "Back"},
    };
    // The read-only fields show entries of these two tables by index.
    out.emplace_back("Dialog/StringTable.rsc:terrainSize",
                     make_string_table({{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}}));
    // Since the entries are picked by index, their order is part of the meaning: "on" is 0 and
    // "off" is 1. Both tables list their entries in the same order as the new game dialog's tables
    // do; keep the two in step.
    out.emplace_back("Dialog/StringTable.rsc:disaster", make_string_table({{"on", "On"}, {"off", "Off"}}));

    std::vector<CrsReference> column{base + "labelTitle"};
    out.emplace_back(base + "labelTitle", element_of(TextDescription{text_of(table, "labelTitle")}, anchored(kCentre)));
    // The prefix "desc" makes the caption of "numberSeed" "descSeed" and that of "textTerrain"
    // "descTerrain", which are the keys in the table above.
    const auto row = [&](const std::string& control, Resource element) {
        put_labelled_row(out, column, base, table, control, std::move(element), "desc");
    };
    EditDescription name;
    name.font = std::string(kTestFontKey);
    name.max_length = 24;
    row("editName", element_of(name, anchored(kMiddleLeft, 180, kButtonHeight)));
    // Copied after the name's font is set, so it takes the font over and then replaces the length
    // limit and the allowed characters. Unlike the new game form's seed this one accepts digits
    // alone, up to twenty of them.
    EditDescription seed = name;
    seed.max_length = 20;
    seed.allowed_chars = "0123456789";
    row("numberSeed", element_of(seed, anchored(kMiddleLeft, 180, kButtonHeight)));
    // One text part without a table entry serves all five read-only fields; it carries just the
    // font and the alignment.
    TextPart value;
    value.font = std::string(kTestFontKey);
    value.text_align = 1;
    // A long value (the multiplayer dialog's status line) keeps clear of the
    // panel's edge.
    ElementCommon field_common = anchored(kMiddleLeft, 180, kButtonHeight);
    field_common.margin_right = 12;
    // Each name gives its caption through the part after "text", so "textDisaster" needs the entry
    // "descDisaster". The order of the names is the order of the rows.
    for (const char* field : {"textCondition", "textTerrain", "textClimate", "textTerrainSize", "textDisaster"})
        row(field, element_of(TextDescription{value}, field_common));

    put_form_end(out, column, base, table, {"buttonNewName", "buttonOk", "buttonCancel"});
    out.emplace_back(table, make_string_table(strings));
    return out;
}

// Builds the save and load dialog with its confirmation pages, the achievement list and the goal
// list. They share one string table, written at the end, so a text such as "buttonOk" is entered
// once and used by two dialogs.
std::vector<std::pair<std::string, Resource>> game_dialog_resources() {
    using namespace menu_parts;
    Out out;
    const std::string table(kGameDialogStringsKey);
    // For the confirmation pages the key is also the page's name: the loop further down uses one
    // string for both, so a page without an entry here would have no question to show.
    std::vector<std::pair<std::string, std::string>> strings = {
        {"labelLoad", "Load a town"},
        {"labelSave", "Save the town"},
        {"textPleaseWait", "Please wait"},
        {"textLoading", "Loading"},
        {"textSaving", "Saving"},
        {"buttonLoad", "Load"},
        {"buttonSave", "Save"},
        {"buttonDelete", "Delete"},
        {"buttonCancel", "Back"},
        {"buttonYes", "Yes"},
        {"buttonNo", "No"},
        {"buttonOk", "Ok"},
        {"confirmSave", "Save over @0?"},
        {"confirmLoad", "Load @0? The running town is lost."},
        {"confirmDelete", "Delete @0 for good?"},
        {"modsChanged", "@0 was saved with other mods (@1, @2)."},
        {"modsOutOfDate", "@0 needs newer mods (@1, @2)."},
        {"modsVersion", "@0 was saved by another version (@1, @2)."},
        {"modsMissing", "@0 needs mods that are missing (@1, @2)."},
        {"achievementsTitle", "Achievements"},
        {"textComplete", "@0% complete"},
        {"goalsTitle", "Goals of @0"},
    };
    // Takes the element's key and the text's key separately, because one table serves several
    // dialogs: "Dialog/Goal.rsc:textScenario", for instance, shows the entry "goalsTitle".
    const auto text = [&](const std::string& key, const std::string& text_key, std::uint32_t align = kCentre) {
        text_element(out, key, text_of(table, text_key), anchored(align));
    };
    const auto image = [&](const std::string& key, std::string_view sprite, std::int32_t side) {
        out.emplace_back(key, element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey),
                                                                    std::string(sprite), side, side}},
                                          anchored(kCentre)));
    };
    const auto ribbon = [&](const std::string& key, bool vertical, std::vector<CrsReference> children) {
        out.emplace_back(key, element_of(RibbonDescription{vertical, false, 6, std::move(children)}, anchored(kCentre)));
    };
    // A table of one column, at least 360 wide, for a list with one entry per line. The
    // achievement and goal lists differ just in their minimum height.
    const auto list_table = [&](const std::string& key, std::int32_t height) {
        TableDescription t;
        t.columns = 1;
        t.spacing = 2;
        out.emplace_back(key, element_of(t, anchored(kCentre, 360, height)));
    };

    // The save and load dialog: a page of busy texts and a page of the list.
    const std::string save = "Dialog/SaveLoad.rsc:";
    text(save + "labelLoad", "labelLoad");
    text(save + "labelSave", "labelSave");
    text(save + "textPleaseWait", "textPleaseWait");
    text(save + "textLoading", "textLoading");
    text(save + "textSaving", "textSaving");
    image(save + "loadingImage", "Icon", 16);
    ribbon(save + "busyPage", true,
           {save + "loadingImage", save + "textPleaseWait", save + "textLoading", save + "textSaving"});
    {
        // Three previews a row.
        TableDescription t;
        t.columns = 3;
        t.spacing = 4;
        out.emplace_back(save + "tableSaveList", element_of(t, anchored(kCentre, 300, 200)));
    }
    out.emplace_back(save + "mainPage",
                     element_of(PageDescription{{save + "busyPage", save + "tableSaveList"}, 0}, anchored(kCentre)));
    std::vector<CrsReference> buttons;
    for (const char* name : {"buttonLoad", "buttonSave", "buttonDelete", "buttonCancel"}) {
        put_button(out, save, name, table, name);
        buttons.push_back(save + name);
    }
    ribbon(save + "buttons", false, buttons);
    // The dialog holds both captions, and its button row holds both Load and Save, so one set of
    // elements covers the two uses.
    ribbon(save + "column", true, {save + "labelLoad", save + "labelSave", save + "mainPage", save + "buttons"});
    put_panel_dialog(out, save, save + "column", "resource");
    // The confirmation pages: their question (with the save's name as "@0"
    // and, for the mod checks, two more texts) and yes/no.
    // The pages share one "buttonYes" and one "buttonNo": a node takes its
    // element's object name, and the dialog finds the answers by name.
    put_button(out, save, "buttonYes", table, "buttonYes");
    put_button(out, save, "buttonNo", table, "buttonNo");
    for (const char* page : {"confirmSave", "confirmLoad", "confirmDelete", "modsChanged", "modsOutOfDate",
                             "modsVersion", "modsMissing"}) {
        // The base here is already a full object name without a trailing separator, so the parts
        // come out as "confirmSaveQuestion", "confirmSaveButtons" and "confirmSaveColumn". The
        // pages can thus share one resource path without their keys colliding.
        const std::string base = save + page;
        text(base + "Question", page);
        // Each page gets a button row of its own, but every row lists the same two button keys.
        ribbon(base + "Buttons", false, {save + "buttonYes", save + "buttonNo"});
        ribbon(base + "Column", true, {base + "Question", base + "Buttons"});
        // The empty object name makes the page's dialog key the base itself, for example
        // "Dialog/SaveLoad.rsc:modsMissing".
        put_panel_dialog(out, base, base + "Column", "");
    }

    // The achievement list: a row element per achievement.
    const std::string ach = "Dialog/Achievement.rsc:";
    text(ach + "title", "achievementsTitle");
    image(ach + "imageIcon", "Icon", 16);
    image(ach + "imageStar", "Tick", 16);
    // The title on a plate of a middle tone: the window greys the title of
    // an achievement not yet earned to dark grey and lights an earned one,
    // and both read on it.
    ElementCommon title = anchored(kMiddleLeft);
    // The margin is on the text and the plate on the group around it, so the plate reaches a
    // little past the letters on both sides.
    title.margin_left = title.margin_right = 4;
    TextPart title_text = text_of(table, "");
    title_text.shadow = false;  // a light shadow blurs dark letters
    text_element(out, ach + "textTitle", title_text, title);
    // All nine border pieces are the same white sprite, so the plate has no visible edge pattern
    // and its look comes from this colour alone.
    ElementCommon plate = ui_common();
    plate.colour = 0xFFD8DECF;
    out.emplace_back(ach + "titlePlate", element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                                      {"White", "White", "White", "White", "White",
                                                                       "White", "White", "White", "White"}},
                                                    plate));
    ElementCommon plated = anchored(kMiddleLeft);
    plated.background = ach + "titlePlate";
    out.emplace_back(ach + "groupTitle", element_of(GroupDescription{{ach + "textTitle"}}, plated));
    text(ach + "textDescription", "", kMiddleLeft);
    // Rows start at the table's left edge, whatever their widths.
    out.emplace_back(ach + "groupAchievement",
                     element_of(RibbonDescription{false, false, 6,
                                                  {ach + "imageIcon", ach + "imageStar", ach + "groupTitle",
                                                   ach + "textDescription"}},
                                anchored(kMiddleLeft)));
    // The table names no children. The row element "groupAchievement" is a separate entry that
    // neither the table nor the column refers to, so renaming it leaves no broken key in this
    // function to give a warning.
    list_table(ach + "tableAchievement", 200);
    text(ach + "textComplete", "textComplete");
    put_button(out, ach, "buttonOk", table, "buttonOk");
    ribbon(ach + "column", true, {ach + "title", ach + "tableAchievement", ach + "textComplete", ach + "buttonOk"});
    put_panel_dialog(out, ach, ach + "column", "resource");

    // The running scenario's goals.
    const std::string goal = "Dialog/Goal.rsc:";
    text(goal + "textScenario", "goalsTitle");
    image(goal + "imageComplete", "Tick", 16);
    image(goal + "imageFail", "Icon", 16);
    text(goal + "textGoal", "", kMiddleLeft);
    // The row carries both the image for a reached goal and the one for a failed goal, next to the
    // goal's text. As with the achievements, the row stands apart from the table and the column.
    ribbon(goal + "groupGoal", false, {goal + "imageComplete", goal + "imageFail", goal + "textGoal"});
    list_table(goal + "tableGoal", 120);
    put_button(out, goal, "buttonOk", table, "buttonOk");
    ribbon(goal + "column", true, {goal + "textScenario", goal + "tableGoal", goal + "buttonOk"});
    put_panel_dialog(out, goal, goal + "column", "resource");

    out.emplace_back(table, make_string_table(strings));
    return out;
}

std::vector<std::pair<std::string, Resource>> menu_scene_ground_resources() {
    using namespace menu_parts;
    Out out;
    // The names and colours are the same four that put_terrain_ground uses, but the images here
    // are larger, with a side of 64 instead of 8, and shaded.
    const std::array<std::pair<const char*, std::array<std::uint8_t, 3>>, 4> ground = {{
        {"grass", {86, 128, 58}},
        {"dirt", {122, 96, 64}},
        {"snow", {236, 240, 244}},
        {"rock", {118, 116, 112}},
    }};
    // The slots keep the order of `ground`, which matters to the scene: dirt is the second slot,
    // and demo_menu_scene paints its strip through the second of a cell's four bytes.
    std::vector<std::pair<std::string, std::optional<std::string>>> slots;
    for (const auto& [name, rgb] : ground) {
        const std::string key = std::string("Terrain/Ground/") + name + ".rsc:resource";
        out.emplace_back(key, shaded_ground_image(rgb, 64));
        // The slot spells the path with backslashes and without ":resource", while the image is
        // stored under slashes with that suffix. Both are built from the same name, so a changed
        // folder has to be changed in both strings.
        slots.emplace_back(name, "Terrain\\Ground\\" + std::string(name) + ".rsc");
    }
    out.emplace_back(std::string(kMenuTerrainMaterialKey), material_resource(std::string("Materials/Terrain.rsc"), slots));

    // The meshes name their materials by path. Those materials are made by the loop over `looks`
    // below, so "House", "Bark" and "Leaves" must stay the same in both places.
    out.emplace_back(std::string(kMenuHouseMesh) + ":resource",
                     make_graphics_mesh(box_model_mesh(1.5f, 1.0f, 2.0f, "Materials/Menu/House.rsc"), 1));
    out.emplace_back(std::string(kMenuTreeMesh) + ":resource",
                     make_graphics_mesh(tree_model_mesh(3.0f, "Materials/Menu/Bark.rsc", "Materials/Menu/Leaves.rsc"), 1));
    const std::array<std::pair<const char*, std::array<std::uint8_t, 4>>, 3> looks = {{
        {"House", {176, 120, 84, 255}},
        {"Bark", {92, 64, 40, 255}},
        {"Leaves", {52, 110, 48, 255}},
    }};
    // Each look yields a texture of one colour and a material whose "diffuse" slot points at it.
    // "House" gives "Textures/Menu/House.rsc:resource" and "Materials/Menu/House.rsc:resource",
    // and the slot holds the texture's path without the suffix.
    for (const auto& [name, rgba] : looks) {
        const std::string texture = std::string("Textures/Menu/") + name + ".rsc";
        out.emplace_back(texture + ":resource", solid_image_resource(rgba, 4));
        // The leaves get a different base material from the house and the bark. `name` is a plain
        // character pointer, so it is wrapped in a string_view to compare the letters and not the
        // addresses.
        out.emplace_back(std::string("Materials/Menu/") + name + ".rsc:resource",
                         material_resource(std::string(std::string_view(name) == "Leaves"
                                                           ? "Materials/Trees/Billboard/Leaves.rsc"
                                                           : "Materials/Base/Model.rsc"),
                                           {{"diffuse", texture}}));
    }
    return out;
}

// Describes the scene as plain values. The terrain material, meshes and textures it needs come
// from menu_scene_ground_resources, and the two are tied together by names alone.
MenuScene demo_menu_scene() {
    using namespace menu_parts;
    MenuScene m;
    m.text_1 = "Menu scene";
    SceneContent& c = m.content;
    c.version = 6;
    c.size = kSceneSize;
    c.heights = scene_heights();
    c.terrain = "Terrain\\Terrain.rsc";
    // A strip of dirt across the middle of the grass.
    c.cells.assign(std::size_t{kSceneSize} * kSceneSize * 4, 0);
    // A cell has four bytes and the cells run row by row, so the byte for cell (0, 15) is at (15 *
    // 32 + 0) * 4 + 1 = 1921. The loops set that byte in rows 15 and 16, 64 cells in all, and
    // leave the other bytes at zero.
    for (std::int32_t x = 0; x < kSceneSize; ++x)
        for (std::int32_t y = 15; y <= 16; ++y) c.cells[(static_cast<std::size_t>(y) * kSceneSize + x) * 4 + 1] = 200;
    SceneDecal path;
    path.material = "Materials/Menu/Path.rsc";
    path.vertices.resize(4);
    path.indices = {0, 1, 2, 0, 2, 3};
    c.decals.push_back(path);

    // The terrain lies centred on the origin.
    m.camera_target = {0.0f, 0.0f, 1.5f};
    m.camera_orbit = {20.0f, -30.0f, 22.0f};
    m.placed_meshes = {
        PlacedMesh{-2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 20.0f, 0, 0},
        PlacedMesh{3.0f, 2.0f, 1.0f, 1.2f, 1.2f, 1.2f, 0.0f, 1, 0},
    };
    // These are the bare mesh names; menu_scene_ground_resources stores the meshes under the same
    // constants with ":resource" added.
    m.mesh_names = {std::string(kMenuHouseMesh), std::string(kMenuTreeMesh)};
    m.light_colour_1 = 0x4A5058;  // ambient
    m.light_colour_2 = 0xFFF2DC;  // sunlight
    m.light_colour_3 = 0x8FB0CC;  // fog, and the sky behind the scene
    m.light_value_1 = 80.0f;
    m.light_value_2 = 240.0f;
    m.light_value_3 = 0.4f;
    m.sun_azimuth = 135.0f;
    m.sun_elevation = 40.0f;
    return m;
}

// The effect has a single group with a single variant, whose first field is left empty with
// nullopt.
std::vector<std::pair<std::string, Resource>> menu_music_resources() {
    SoundEffect e;
    e.radius = 10.0f;
    e.inner_radius = 2.0f;
    e.groups.push_back(SoundGroup{0, {SoundVariant{std::nullopt, 0, 0, 0x3F800000}}});
    return {{std::string(kMenuMusicKey), make_sound_effect(e)}};
}

Resource demo_town_names() {
    return make_name_database(name_database_from_names({"Ashford", "Brookvale", "Corbridge", "Dunmere", "Elmstead",
                                                        "Fernhill", "Greywick", "Hollowmere", "Kingsvill",
                                                        "Larkfield", "Millbrook", "Northwold", "Oakhurst",
                                                        "Pennyvill", "Redmarsh", "Stonebury", "Thornwick",
                                                        "Westvale"}));
}

std::vector<std::pair<std::string, Scenario>> demo_scenarios() {
    // Fills in what the scenarios have in common, so the list below gives just title, town and
    // kind. The title is a key of the main menu's string table: "buttonTutorial" shows as
    // "Tutorial", and the two scenarios of one kind therefore show the same title.
    const auto scenario = [](std::string title, std::string town, bool tutorial) {
        Scenario s;
        s.achievement.text_table = std::string(kMenuStringsKey);
        s.achievement.title = std::move(title);
        s.achievement.description = "scenarioText";
        // The seed depends on the kind alone, so both tutorials use 7 and both other scenarios
        // 290. The kind also decides disasters below: off in tutorials, on otherwise.
        s.seed = tutorial ? 7 : 290;
        s.town_name = std::move(town);
        s.start_condition = "Game\\StartCondition\\Medium.rsc:resource";
        s.terrain = "Game\\Terrain\\Valleys.rsc:resource";
        s.climate = "Game\\Climate\\Fair.rsc:resource";
        s.disaster_setting = !tutorial;
        s.tutorial = tutorial;
        return s;
    };
    // Two of each; the tutorials at places 0 and 3, so a row's place in its
    // dialog is not its place in the list.
    return {{"Game\\Scenario\\FirstSteps.rsc:resource", scenario("buttonTutorial", "Ashford", true)},
            {"Game\\Scenario\\RiverTown.rsc:resource", scenario("buttonScenario", "Millbrook", false)},
            {"Game\\Scenario\\HillFarms.rsc:resource", scenario("buttonScenario", "Oakhurst", false)},
            {"Game\\Scenario\\Harvest.rsc:resource", scenario("buttonTutorial", "Larkfield", true)}};
}

// Writes each scenario under its name and then one list of those names in the same order, so the
// list cannot name a scenario that was not written. For no scenarios the result is just an empty
// list.
std::vector<std::pair<std::string, Resource>> scenario_list_resources(
    const std::vector<std::pair<std::string, Scenario>>& scenarios) {
    std::vector<std::pair<std::string, Resource>> out;
    std::vector<std::optional<std::string>> names;
    for (const auto& [name, s] : scenarios) {
        names.emplace_back(name);
        out.emplace_back(name, make_scenario(s));
    }
    out.emplace_back(std::string(kScenarioListKey), make_external_list(names));
    return out;
}

// Gathers the parts from the builders above into one vector. Since they refer to each other by
// key, leaving a part out would not fail here but leave names that lead nowhere, such as a scene
// without its meshes.
std::vector<std::pair<std::string, Resource>> menu_resources() {
    std::vector<std::pair<std::string, Resource>> out = main_menu_resources();
    const auto append = [&](std::vector<std::pair<std::string, Resource>> more) {
        // `more` is a parameter taken by value, so its entries can be moved out instead of copying
        // the resource data.
        for (auto& entry : more) out.push_back(std::move(entry));
    };
    append(new_game_dialog_resources());
    append(map_params_dialog_resources());
    append(game_dialog_resources());
    append(menu_scene_ground_resources());
    // The scene is built once and stored ten times, as "Scene0" to "Scene9", so the ten keys hold
    // identical content.
    const Resource scene = make_menu_scene(demo_menu_scene(), 0);
    for (int n = 0; n < 10; ++n) out.emplace_back(fmt::format("Game/MenuScene/Scene{}.rsc:resource", n), scene);
    append(menu_music_resources());
    out.emplace_back(std::string(kTownNamesKey), demo_town_names());
    append(scenario_list_resources(demo_scenarios()));
    append(tutorial_resources("Game/Tutorial/FirstSteps", 3));
    return out;
}

void put_demo_menu_data(ResourceSet& set) {
    // The range-based for keeps the returned vector alive for the whole loop, so its entries can
    // be bound by reference and their data moved into the set.
    for (auto& [key, bytes] : menu_resources()) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
