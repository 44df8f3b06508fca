// The follow window's dialog and the citizen action texts it shows.
#include "hm/formats/datagen/follow_builders.hpp"

#include <array>

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace follow_ui_parts {

// Builds the follow window as a list of key and bytes pairs, which is then handed to a package
// builder or a resource set. Parents name their children by key, from the texts up through the
// column and the root to the dialog record. The texts hold only text keys, so each key given to
// follow_text needs a row in the string table made at the end.
TextPart follow_text(std::string_view key) {
    TextPart t;
    t.font = CrsReference{std::string(kTestFontKey)};
    t.string_table = CrsReference{std::string(kFollowStringsKey)};
    t.text_key = std::string(key);
    t.text_align = 1;
    return t;
}

}  // namespace follow_ui_parts

// The first of each pair is the text key, the second the words shown; both go unchanged into the
// table under kCitizenActionsKey.
std::vector<std::pair<std::string, std::string>> citizen_action_texts() {
    return {{"idle", "Idle"},       {"walking", "Walking"},   {"working", "Working"},
            {"eating", "Eating"},   {"sleeping", "Sleeping"}, {"carrying", "Carrying goods"}};
}

std::vector<std::pair<std::string, Resource>> follow_dialog_resources() {
    using namespace follow_ui_parts;
    std::vector<std::pair<std::string, Resource>> out;
    const std::string base = "Dialog\\Follow.rsc:";
    out.emplace_back(base + "textFollow", element_of(TextDescription{follow_text("following")}, ui_common(200, 12)));
    out.emplace_back(base + "textAction", element_of(TextDescription{follow_text("action")}, ui_common(200, 12)));
    out.emplace_back(base + "labelClose", element_of(TextDescription{follow_text("close")}, ui_common()));
    ButtonPart close;
    close.label = base + "labelClose";
    // The button gets a label but no faces, unlike the buttons of the toolbar and pause dialogs.
    out.emplace_back(base + "buttonClose", element_of(ButtonDescription{close}, ui_common(60, 20)));
    ElementCommon column = ui_common();
    column.margin_left = column.margin_right = column.margin_top = column.margin_bottom = 6;
    out.emplace_back(base + "column",
                     element_of(RibbonDescription{true, false, 4,
                                                  {base + "textFollow", base + "textAction", base + "buttonClose"}},
                                column));
    ElementCommon root = ui_common();
    root.alignment = 1;  // top centre
    out.emplace_back(base + "root", element_of(GroupDescription{{base + "column"}}, root));
    Dialog d;
    d.root = base + "root";
    out.emplace_back(std::string(kFollowDialogKey), make_dialog(d));
    // These keys are the ones passed to follow_text above. The row for "action" starts empty, and
    // the words for actions stand in the separate citizen table.
    out.emplace_back(std::string(kFollowStringsKey),
                     make_string_table({{"following", "Following @0, @1"}, {"action", ""}, {"close", "Close"}}));
    out.emplace_back(std::string(kCitizenActionsKey), make_string_table(citizen_action_texts()));
    return out;
}

UiPackageBuilder& add_follow_dialog(UiPackageBuilder& b) {
    // The list is a temporary that lives until the loop ends, so its bytes can be moved out
    // instead of copied.
    for (auto& [key, bytes] : follow_dialog_resources()) b.add(key, std::move(bytes));
    return b;
}

void put_demo_follow_dialog(ResourceSet& set) {
    for (auto& [key, bytes] : follow_dialog_resources()) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
