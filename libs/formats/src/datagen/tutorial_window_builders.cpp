// The tutorial window, the arrow window, the image rows and tutorial
// scripts.
#include "hm/formats/datagen/tutorial_window_builders.hpp"

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"

#include "utility_window_parts.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace tutorial_window_parts {

using utility_window_parts::Out;
using utility_window_parts::put;

// The window's elements and the arrow's have separate prefixes, so short names need to be unique
// only within each. The namespace around them keeps this kBase apart from the other writers'
// kBase.
const std::string kBase = "Dialog\\TutorialUI.rsc:";
const std::string kArrow = "Dialog\\TutorialArrow.rsc:";
constexpr std::int32_t kTextWidth = 440;
constexpr std::int32_t kArrowSize = 32;

TextPart tutorial_text(std::string_view key, std::int32_t align = 0) {
    return table_text(kTutorialStringsKey, key, align);
}

// Takes a full key, unlike button(), which adds the prefix itself. The key is moved into put(),
// which hands it back for use in a child list.
std::string text(Out& out, std::string key, std::int32_t w, std::int32_t h) {
    return put(out, std::move(key), TextDescription{tutorial_text("")}, ui_common(w, h));
}

// The faces and the label are made while the argument is evaluated, so they are in the list before
// the button. The size 60 by 16 is given twice, for the faces and for the button, and should be
// changed in both places.
std::string button(Out& out, const std::string& name, std::string_view label) {
    return put(out, kBase + name,
               ButtonDescription{utility_window_parts::button_faces(out, kBase, name, tutorial_text(label, 1), 60, 16)},
               ui_common(60, 16));
}

std::string icon(Out& out, std::string key, std::string_view sprite, std::int32_t size) {
    return put(out, std::move(key), ImageDescription{ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), size, size}},
               ui_common(size, size));
}

// Builds the dialog from the bottom up, since each parent needs its children's keys: texts, image
// table and buttons, then the dialog itself. The elements for the image rows follow, under keys of
// their own and outside the dialog's tree.
void window(Out& out) {
    TableDescription images;
    // Only columns and spacing are set; no cells are given here, so the table names no row
    // element.
    images.columns = 2;
    images.spacing = 4;
    const std::string table = put(out, kBase + "imageTable", images, ui_common());
    const std::string buttons =
        utility_window_parts::ribbon(out, kBase + "buttons", {button(out, "nextButton", "next"), button(out, "quitButton", "quit")});
    utility_window_parts::window_dialog(out, kBase, kTutorialWindowDialogKey, {},
                                        {text(out, kBase + "preText", kTextWidth, 36), table,
                                         text(out, kBase + "postText", kTextWidth, 24), buttons});
    // The image rows: a key cap with the key's name on it, and an icon.
    const std::string cap = icon(out, kBase + "keyCap", "FaceNormal", 24);
    // The name is 24 by 12 on a cap of 24 by 24, so it takes the cap's full width and half its
    // height.
    ElementCommon centred = ui_common(24, 12);
    centred.alignment = 4;
    const std::string name = put(out, kBase + "keyName", TextDescription{tutorial_text("", 1)}, centred);
    out.emplace_back(std::string(kTutorialKeyElement), element_of(GroupDescription{{cap, name}}, ui_common(24, 24)));
    out.emplace_back(std::string(kTutorialIconElement),
                     element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "FaceNormal", 24, 24}},
                                ui_common(24, 24)));
}

// The glow, the pointer and the group around them share kArrowSize, so the two pictures cover each
// other exactly. Changing the constant resizes all three.
void arrow(Out& out) {
    const std::string glow = icon(out, kArrow + "glowGroup", "FaceHover", kArrowSize);
    const std::string pointer = icon(out, kArrow + "arrow", "IconPlay", kArrowSize);
    Dialog d;
    d.root = put(out, kArrow + "root", GroupDescription{{glow, pointer}}, ui_common(kArrowSize, kArrowSize));
    out.emplace_back(std::string(kTutorialArrowDialog), make_dialog(d));
}

// Cuts a key at its first colon: "A.rsc:resource" becomes "A.rsc". A key without a colon comes
// back whole, because substr accepts npos as a length.
std::string base_of(std::string_view key) { return std::string(key.substr(0, key.find(':'))); }

}  // namespace tutorial_window_parts

// Returns the window's and the arrow's elements together with the window description, the toolbar
// description and the strings. The texts are taken by value, so adding the fixed entries leaves
// the caller's list unchanged.
std::vector<std::pair<std::string, Resource>> tutorial_window_resources(std::vector<std::pair<std::string, std::string>> texts) {
    using namespace tutorial_window_parts;
    Out out;
    window(out);
    arrow(out);
    // The description and the toolbar are siblings in one file, told apart by the ":ui" and
    // ":toolbar" endings.
    const std::string window_file = base_of(kTutorialWindow);
    out.emplace_back(window_file + ":ui", make_ui_description(UIDescription{std::string(kTutorialWindowDialogKey), 0, {}, 0}));
    ToolbarDescription title;
    title.string_table = std::string(kTutorialStringsKey);
    title.title = "title";
    title.limit = -1;
    out.emplace_back(window_file + ":toolbar", make_toolbar_description(title));
    // The fixed strings go in front of the caller's. "title" is needed by the toolbar above,
    // "next" and "quit" by the buttons in window(). Keys are not checked for duplicates, so the
    // caller's texts should not reuse these four.
    texts.insert(texts.begin(), {{"title", "Tutorial"}, {"next", "Next"}, {"quit", "Quit"}, {"close", "X"}});
    out.emplace_back(std::string(kTutorialStringsKey), make_string_table(texts));
    return out;
}

// Turns step sources into linked resources within the file part of name. Parts are written first,
// then their step, and the tutorial last, once it has collected the step keys. An empty list of
// steps still gives a tutorial.
std::vector<std::pair<std::string, Resource>> tutorial_script_resources(std::string_view name,
                                                                        const std::vector<TutorialStepSource>& steps,
                                                                        std::string_view window,
                                                                        std::int32_t next_scenario) {
    using namespace tutorial_window_parts;
    Out out;
    const std::string file = base_of(name);
    Tutorial tutorial;
    tutorial.dialog = std::string(window);
    tutorial.finish_value = next_scenario;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const std::string step_key = file + ":step" + std::to_string(s);
        TutorialStep step;
        step.text_table = std::string(kTutorialStringsKey);
        step.pre_text = steps[s].pre_text;
        step.post_text = steps[s].post_text;
        for (std::size_t p = 0; p < steps[s].parts.size(); ++p) {
            // Step 1, part 2 gets the ending ":step1.2", while the step itself is ":step1". The
            // dot keeps part keys distinct from step keys.
            const std::string part_key = step_key + "." + std::to_string(p);
            out.emplace_back(part_key, make_tutorial_part(steps[s].parts[p]));
            // Every part goes into parts_a, whatever its type; parts_b and parts_c stay empty,
            // unlike in tutorial_resources().
            step.parts_a.emplace_back(part_key);
        }
        out.emplace_back(step_key, make_tutorial_part(step));
        tutorial.steps.emplace_back(step_key);
    }
    out.emplace_back(std::string(name), make_tutorial_part(tutorial));
    return out;
}

}  // namespace hm::datagen
