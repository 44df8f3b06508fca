// The save/load dialog's grid cell, the global names, the autosave's corner
// mark and the tutorial and scenario list dialogs.
#include "hm/formats/datagen/save_dialog_builders.hpp"

#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only, named apart from those of the other writers
// that share its translation unit in a unity build.
namespace save_dialog_parts {

using Out = ElementList;

constexpr std::uint32_t kCentre = 4;
constexpr std::uint32_t kMiddleLeft = 3;
constexpr std::string_view kStrings = "Dialog/StringTable.rsc:saveDialogs";

TextPart text_part(std::string_view key) {
    TextPart t = table_text(kStrings, key, 1);
    t.shadow = true;
    return t;
}

void text(Out& out, const std::string& key, std::string_view text_key, std::uint32_t align = kCentre) {
    text_element(out, key, text_part(text_key), aligned_common(align));
}

void image(Out& out, const std::string& key, std::string_view sprite, std::int32_t w, std::int32_t h,
           std::uint32_t colour = 0xFFFFFFFF) {
    out.emplace_back(key, element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), w, h}},
                                     aligned_common(kCentre, 0, 0, colour)));
}

void ribbon(Out& out, const std::string& key, bool vertical, std::vector<CrsReference> children) {
    out.emplace_back(key, element_of(RibbonDescription{vertical, false, 4, std::move(children)}, aligned_common(kCentre)));
}

// A plain button: the faces of the interface sheet as they are painted, and a
// label.
void button(Out& out, const std::string& base, const std::string& name) {
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart part;
    for (std::size_t i = 0; i < kFaces.size(); ++i) {
        const std::string key = base + name + "Face" + std::to_string(i);
        image(out, key, kFaces[i], 150, 22);
        part.faces[i] = key;
    }
    text(out, base + name + "Label", name);
    part.label = base + name + "Label";
    out.emplace_back(base + name, element_of(ButtonDescription{part}, aligned_common(kCentre, 150, 22)));
}

// A panel of the interface sheet's border around one child, in the middle of
// the screen, the child clear of the panel's edge.
void panel_dialog(Out& out, const std::string& base, const std::string& child) {
    out.emplace_back(base + "frame", element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                                  {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC",
                                                                   "BorderR", "BorderBL", "BorderB", "BorderBR"}},
                                                ui_common()));
    ElementCommon inset = aligned_common(kCentre);
    inset.margin_left = inset.margin_right = inset.margin_top = inset.margin_bottom = kPanelInset;
    out.emplace_back(base + "inset", element_of(GroupDescription{{child}}, inset));
    ElementCommon root = aligned_common(kCentre);
    root.background = base + "frame";
    out.emplace_back(base + "root", element_of(GroupDescription{{base + "inset"}}, root));
    Dialog d;
    d.root = base + "root";
    out.emplace_back(base + "resource", make_dialog(d));
}

// The list dialog of the tutorials or of the scenarios: a title, the table
// of rows and the two buttons. Both take their rows from
// "Dialog/Scenario.rsc:groupAchievement".
void list_dialog(Out& out, const std::string& base, std::string_view title) {
    text(out, base + "title", title);
    TableDescription t;
    t.columns = 1;
    t.spacing = 2;
    out.emplace_back(base + "tableScenario", element_of(t, aligned_common(kCentre, 360, 120)));
    button(out, base, "buttonOk");
    button(out, base, "buttonCancel");
    ribbon(out, base + "buttons", false, {base + "buttonOk", base + "buttonCancel"});
    ribbon(out, base + "column", true, {base + "title", base + "tableScenario", base + "buttons"});
    panel_dialog(out, base, base + "column");
}

}  // namespace save_dialog_parts

std::vector<std::pair<std::string, Resource>> save_dialog_resources() {
    using namespace save_dialog_parts;
    Out out;

    // One cell of the save grid: the preview over its border and selection
    // frame, the corrupt mark, and the name and date below.
    const std::string save = "Dialog/SaveLoad.rsc:";
    image(out, save + "borderSave", "White", 90, 68, 0xFF3A3A3A);
    image(out, save + "selectSave", "White", 90, 68, 0xFFE8C040);
    image(out, save + "imageSaveIcon", "Icon", 86, 64);
    image(out, save + "imageCorrupt", "Icon", 16, 16, 0xFFC03030);
    out.emplace_back(save + "iconStack",
                     element_of(GroupDescription{{save + "borderSave", save + "selectSave", save + "imageSaveIcon",
                                                  save + "imageCorrupt"}},
                                aligned_common(kCentre, 90, 68)));
    text(out, save + "labelSaveName", "saveName");
    text(out, save + "labelSaveDate", "saveDate");
    ribbon(out, std::string(kSaveIconKey), true, {save + "iconStack", save + "labelSaveName", save + "labelSaveDate"});

    // The row of the tutorial and scenario lists.
    const std::string scenario = "Dialog/Scenario.rsc:";
    image(out, scenario + "selectSave", "Tick", 16, 16);
    image(out, scenario + "imageIcon", "Icon", 16, 16);
    text(out, scenario + "textTitle", "", kMiddleLeft);
    text(out, scenario + "textDescription", "", kMiddleLeft);
    ribbon(out, scenario + "groupAchievement", false,
           {scenario + "selectSave", scenario + "imageIcon", scenario + "textTitle", scenario + "textDescription"});
    list_dialog(out, "Dialog/Tutorial.rsc:", "tutorialsTitle");
    list_dialog(out, scenario, "scenariosTitle");

    out.emplace_back(std::string(kStrings), make_string_table({
                                                {"saveName", "@0"},
                                                {"saveDate", "@0"},
                                                {"buttonOk", "Start"},
                                                {"buttonCancel", "Back"},
                                                {"tutorialsTitle", "Tutorials"},
                                                {"scenariosTitle", "Scenarios"},
                                            }));
    // The autosave's corner mark: a turning image and a still one, both
    // hidden until a save falls due.
    const std::string autosave = "Dialog/AutoSave.rsc:";
    image(out, autosave + "savingImage", "Icon", 32, 32);
    image(out, autosave + "animatedImage", "Icon", 32, 32, 0xFFE8C040);
    constexpr std::uint32_t kTopRight = 2;
    out.emplace_back(autosave + "root", element_of(GroupDescription{{autosave + "savingImage", autosave + "animatedImage"}},
                                                   aligned_common(kTopRight, 32, 32)));
    Dialog autosave_dialog;
    autosave_dialog.root = autosave + "root";
    out.emplace_back(autosave + "resource", make_dialog(autosave_dialog));

    // "Autosave" keeps the title the autosave has always written.
    out.emplace_back(std::string(kGlobalNamesKey), make_string_table({{"Corrupt", "Corrupt"}, {"Autosave", "Autosave"}}));
    return out;
}

void put_demo_save_dialogs(ResourceSet& set) {
    for (auto& [key, bytes] : save_dialog_resources()) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
