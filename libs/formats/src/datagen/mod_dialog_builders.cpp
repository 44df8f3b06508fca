// The mod list dialog and its row, the mod details dialog and the reload
// questions.
#include "hm/formats/datagen/mod_dialog_builders.hpp"

#include <array>

#include <fmt/format.h>

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/mod_browser_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only, named apart from those of the other writers
// that share its translation unit in a unity build.
namespace mod_dialog_parts {

using Out = ElementList;

constexpr std::uint32_t kTopLeft = 0;
constexpr std::uint32_t kMiddleLeft = 3;
constexpr std::uint32_t kCentre = 4;
// Must stay equal to the key of the same name in the browse tab's writer, because the texts of
// both are stored in one table under it.
constexpr std::string_view kStrings = "Dialog/StringTable.rsc:modDialogs";
// Each dialog has its own prefix, so names such as `frame`, `buttons` and `buttonOk` can recur
// between dialogs. Within kList they must also differ from the names the browse tab's writer adds
// under the same prefix.
const std::string kList = "Dialog/Mod.rsc:";
const std::string kDetails = "Dialog/ModDetails.rsc:";
const std::string kReload = "Dialog/Reload.rsc:";

// Unlike label() in the browse tab's writer, this takes the full key, prefix included, and expects
// alignment before colour.
std::string text(Out& out, const std::string& key, std::string_view text_key, std::int32_t max_width = 0,
                 std::uint32_t align = kMiddleLeft, std::uint32_t colour = 0xFFFFFFFF) {
    TextPart t = table_text(kStrings, text_key);
    t.max_width = max_width;
    return text_element(out, key, std::move(t), aligned_common(align, 0, 0, colour));
}

std::string image(Out& out, const std::string& key, std::string_view sprite, std::int32_t w, std::int32_t h,
                  std::uint32_t colour = 0xFFFFFFFF) {
    out.emplace_back(key, element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), w, h}},
                                     aligned_common(kCentre, w, h, colour)));
    return key;
}

std::string ribbon(Out& out, const std::string& key, bool vertical, std::vector<CrsReference> children,
                   std::int32_t spacing = 4, std::uint32_t align = kMiddleLeft) {
    return ribbon_element(out, key, vertical, std::move(children), spacing, aligned_common(align));
}

// The interface sheet's four faces at one size, shared by the buttons of
// that size.
ButtonPart faces(Out& out, const std::string& base, std::int32_t w, std::int32_t h) {
    // The lambda holds references to the parameters, which is fine as long as it is used only
    // during the call below. For a button of 80 by 18 in the list dialog, index 0 gives
    // Dialog/Mod.rsc:face80x18_0. The browse tab's faces start with browseFace, so the two sets
    // never share a key.
    const auto key_of = [&](std::size_t i) { return fmt::format("{}face{}x{}_{}", base, w, h, i); };
    return face_elements(out, key_of, w, h, aligned_common(kCentre));
}

// `name` serves twice, as the element's name and as the key of its text. "buttonOk" under kList
// becomes Dialog/Mod.rsc:buttonOk with the label Dialog/Mod.rsc:buttonOkLabel, and shows the
// string stored under "buttonOk". A new button therefore needs an entry of its own name in
// mod_dialog_resources(), and buttons of one name in several dialogs share their text.
std::string button(Out& out, const std::string& base, const std::string& name, std::int32_t w = 80,
                   std::int32_t h = 18) {
    ButtonPart part = faces(out, base, w, h);
    part.label = text(out, base + name + "Label", name, 0, kCentre);
    out.emplace_back(base + name, element_of(ButtonDescription{part}, aligned_common(kCentre, w, h)));
    return base + name;
}

// A rich-text list: plain white lines, the winning mod's in green and the
// overridden ones in red.
std::string document(Out& out, const std::string& key, std::int32_t width) {
    DocumentTextDescription doc;
    doc.string_table = std::string(kStrings);
    // Both lists of the details dialog start from this entry, so it has to stay in the string
    // table although no other element uses it.
    doc.text_key = "empty";
    doc.sprite_sheet = std::string(kInterfaceSheetKey);
    doc.bullet_sprites = {"Tick", "Tick"};
    doc.underline_sprite = "White";
    doc.indent = 12;
    doc.width = width;
    doc.fonts = {std::string(kTestFontKey)};
    doc.sheets = {std::string(kInterfaceSheetKey)};
    // The position identifies the colour: 0 is the plain white, 1 the winner's green and 2 the red
    // of overridden lines. New colours belong at the end, so that these keep their places.
    doc.colours = {0xFFFFFFFF, 0xFF80E080, 0xFFFF7060};
    out.emplace_back(key, element_of(doc, aligned_common(kTopLeft)));
    return key;
}

// The interface sheet's border around one child, in the middle of the
// screen. An opaque dialog lays a dark backing under its child, so that it
// reads over the dialog that opened it.
void panel_dialog(Out& out, const std::string& base, const std::string& root, const std::string& resource,
                  const std::string& child, bool opaque = false) {
    out.emplace_back(base + "frame", element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                                  {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC",
                                                                   "BorderR", "BorderBL", "BorderB", "BorderBR"}},
                                                ui_common()));
    std::vector<CrsReference> children;
    if (opaque) {
        ElementCommon stretched = ui_common();
        stretched.flags = 0x4 | 0x8;
        // The sprite is plain white, so this tint alone gives the backing its dark colour; the
        // leading FF keeps it fully opaque.
        stretched.colour = 0xFF1C2620;
        out.emplace_back(base + "backing", element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "White", 0, 0}},
                                                      stretched));
        // The backing has to come before the child in the list, since it is to lie under it.
        children.emplace_back(base + "backing");
    }
    children.emplace_back(child);
    ElementCommon c = aligned_common(kCentre);
    // The frame is attached as background and not as a child, so it takes no place among the
    // group's contents.
    c.background = base + "frame";
    c.margin_left = c.margin_right = c.margin_top = c.margin_bottom = 8;
    out.emplace_back(base + root, element_of(GroupDescription{std::move(children)}, c));
    Dialog d;
    d.root = base + root;
    // This entry is what makes the group a dialog; it is stored under a key of its own, apart from
    // the root's.
    out.emplace_back(base + resource, make_dialog(d));
}

// Builds the row first, then the dialog around the table. The row is not made a child of the table
// here: the two are separate elements under separate keys.
void mod_list(Out& out) {
    // One row: the tick, the preview and the conflict marker, the texts, and
    // the buttons that move the mod or open its details.
    ButtonPart tick = faces(out, kList, 14, 14);
    // The tick is 4 smaller than its box of 14, which leaves 2 free on each side when it is
    // centred.
    out.emplace_back(kList + "tick", element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "Tick", 10, 10}},
                                                aligned_common(kCentre)));
    out.emplace_back(kList + "checkLoaded", element_of(CheckDescription{tick, kList + "tick"}, aligned_common(kMiddleLeft, 14, 14)));
    image(out, kList + "imageIcon", "Icon", 32, 32);
    image(out, kList + "imageConflict", "White", 10, 10, 0xFFE04030);
    // The marker's slot keeps its width while the marker is hidden, so the
    // rows' texts line up.
    out.emplace_back(kList + "conflictSlot", element_of(GroupDescription{{kList + "imageConflict"}}, aligned_common(kMiddleLeft, 10, 10)));
    const std::string texts = ribbon(out, kList + "texts", true,
                                     {text(out, kList + "textModName", "modName", 180),
                                      text(out, kList + "textModAuthor", "modAuthor", 180, kMiddleLeft, 0xFFC8C8C8),
                                      text(out, kList + "textModVersion", "modVersion", 180, kMiddleLeft, 0xFFC8C8C8),
                                      text(out, kList + "textModDescription", "modDescription", 180)},
                                     1);
    // The fixed width of 184, 4 more than the texts' limit of 180, keeps the buttons of all rows
    // in one column whatever the length of the names.
    out.emplace_back(kList + "textsBox", element_of(GroupDescription{{texts}}, aligned_common(kMiddleLeft, 184, 0)));
    // The buttons keep their places too: Top and Up are hidden on the first
    // row and Down on the last.
    const auto slot = [&](const std::string& name) {
        // The slot has exactly the button's size, so both pairs of numbers must change together.
        out.emplace_back(kList + name + "Slot", element_of(GroupDescription{{button(out, kList, name, 40, 16)}},
                                                           aligned_common(kMiddleLeft, 40, 16)));
        return kList + name + "Slot";
    };
    // Details gets no slot, as it is not among the buttons that are hidden. The group is 3 * 40 +
    // 56 and three gaps of 2 wide, which is 182.
    const std::string buttons =
        ribbon(out, kList + "rowButtons", false,
               {slot("buttonTop"), slot("buttonUp"), slot("buttonDown"), button(out, kList, "buttonDetails", 56, 16)}, 2);
    // The row adds up to 14 + 32 + 10 + 184 + 182 and four gaps of 6, which is 446 of the table's
    // 460, so there are 14 left for anything added. Its key is a constant declared outside this
    // file, not a name under kList spelled out here.
    ribbon(out, std::string(kModLineKey), false,
           {kList + "checkLoaded", kList + "imageIcon", kList + "conflictSlot", kList + "textsBox", buttons}, 6);

    text(out, kList + "title", "modsTitle", 0, kCentre);
    TableDescription table;
    table.columns = 1;
    table.spacing = 4;
    // This key is handed to add_mod_browser_parts() below, which makes the table the page of the
    // Installed tab. The table must not also be put into the column, or it would appear outside
    // its tab.
    out.emplace_back(kList + "tableMods", element_of(table, aligned_common(kTopLeft, 460, 150)));
    ribbon(out, kList + "buttons", false, {button(out, kList, "buttonOk"), button(out, kList, "buttonCancel")}, 8, kCentre);
    // The installed mods are the first page of the tab strip; the browse tab and progress area follow.
    const ModBrowserParts browser = add_mod_browser_parts(out, kList + "tableMods");
    // The children stand from top to bottom: title, tabs, progress, then Ok and Cancel. The
    // progress area lies outside the tab strip, so it does not depend on which tab is open.
    ribbon(out, kList + "column", true, {kList + "title", browser.tabs, browser.progress, kList + "buttons"}, 6, kCentre);
    panel_dialog(out, kList, "root", "resource", kList + "column");
}

void mod_details(Out& out) {
    // The lines reuse the row's strings, so a change to the wording of modName or modVersion shows
    // in both dialogs. The element names differ from the row's: textName here, textModName there.
    const std::string head = ribbon(
        out, kDetails + "head", true,
        {text(out, kDetails + "textName", "modName", 300), text(out, kDetails + "textAuthor", "modAuthor", 300),
         text(out, kDetails + "textPath", "modPath", 300), text(out, kDetails + "textVersion", "modVersion", 300),
         text(out, kDetails + "textDescription", "modDescription", 300)},
        1);
    // Picture, gap and texts take 48 + 8 + 300 = 356, which stays within the 380 of the lists
    // below.
    const std::string top =
        ribbon(out, kDetails + "top", false, {image(out, kDetails + "imageIcon", "Icon", 48, 48), head}, 8);
    const std::string buttons = ribbon(out, kDetails + "buttons", false,
                                       {button(out, kDetails, "buttonCreate"), button(out, kDetails, "buttonUpdate"),
                                        button(out, kDetails, "buttonOk")},
                                       8, kCentre);
    ribbon(out, kDetails + "column", true,
           {top, text(out, kDetails + "textConflictTitle", "conflictTitle", 0, kMiddleLeft, 0xFFE8C040),
            document(out, kDetails + "textConflictList", 380),
            text(out, kDetails + "textResourceTitle", "resourceTitle", 0, kMiddleLeft, 0xFFE8C040),
            document(out, kDetails + "textResourceList", 380), buttons},
           4);
    // The last argument asks for the dark backing, because this dialog opens over the mod list.
    panel_dialog(out, kDetails, "root", "resource", kDetails + "column", true);
}

void reload_questions(Out& out) {
    // Built once, outside the loop: both questions refer to this one ribbon by key, so Yes and No
    // have the same element names in either dialog.
    const std::string buttons = ribbon(out, kReload + "buttons", false,
                                       {button(out, kReload, "buttonYes"), button(out, kReload, "buttonNo")}, 8, kCentre);
    // The word selects everything that differs. "game" gives the text gameQuestion, the column
    // gameColumn, the root gameRoot and the dialog Dialog/Reload.rsc:game; "menu" does the same
    // with its own names. Another word would need a matching Question string in the table. The
    // loop variable must be a std::string, since a plain character pointer could not be joined to
    // the suffixes with +.
    for (const std::string which : {"game", "menu"}) {
        ribbon(out, kReload + which + "Column", true,
               {text(out, kReload + which + "Question", which + "Question", 0, kCentre), buttons}, 8, kCentre);
        panel_dialog(out, kReload, which + "Root", which, kReload + which + "Column");
    }
}

}  // namespace mod_dialog_parts

std::vector<std::pair<std::string, Resource>> mod_dialog_resources() {
    using namespace mod_dialog_parts;
    Out out;
    mod_list(out);
    mod_details(out);
    reload_questions(out);
    // The browse tab's texts come first and this file's are added to them, because the elements of
    // both look up their text in a single table.
    std::vector<std::pair<std::string, std::string>> strings = mod_browser_strings();
    strings.insert(strings.end(), {{"modsTitle", "Mods"},
                                        {"modName", "@0"},
                                        {"modAuthor", "by @0"},
                                        {"modPath", "@0"},
                                        {"modVersion", "Version @0"},
                                        {"modDescription", "@0"},
                                        {"conflictTitle", "Conflicts with"},
                                        {"resourceTitle", "Resources"},
                                        {"empty", ""},
                                        {"buttonOk", "Ok"},
                                        {"buttonCancel", "Cancel"},
                                        {"buttonTop", "Top"},
                                        {"buttonUp", "Up"},
                                        {"buttonDown", "Down"},
                                        {"buttonDetails", "Details"},
                                        {"buttonCreate", "Create"},
                                        {"buttonUpdate", "Update"},
                                        {"buttonYes", "Yes"},
                                        {"buttonNo", "No"},
                                        {"gameQuestion", "Reload the packages with these mods? The town is kept."},
                                        {"menuQuestion", "Reload the packages with these mods?"}});
    // The table is appended after the elements that use it. They hold only its key, so what counts
    // is that it is in the result, not where.
    out.emplace_back(std::string(kStrings), make_string_table(strings));
    return out;
}

void put_demo_mod_dialogs(ResourceSet& set) {
    // The list is a temporary that lives until the loop ends, so its contents can be moved out.
    // Some keys occur more than once, such as the faces of equally large browse buttons or the
    // frame of the two reload dialogs; those repeats carry equal contents.
    for (auto& [key, bytes] : mod_dialog_resources()) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
