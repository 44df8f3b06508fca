// The dialogs of the input routing tests.
#include "hm/testkit/input_dialogs.hpp"

#include <array>
#include <string>

namespace hm::testkit {

using namespace hm::formats;

namespace {

// Adds two small dialogs to a package builder: a form with an edit, a button and a list, and a
// second dialog with a button and an edit. An element is registered under a key of file, colon and
// name, and a parent holds that same string to refer to its child. Both blocks build from the
// leaves up: controls, a column that stacks them, a root group, then the dialog under the name
// "resource".
std::string key(std::string_view file, std::string_view name) {
    return std::string(file) + ":" + std::string(name);
}

// Registers four image elements in the builder as it goes; the returned part holds no more than
// their keys. The order of the sprites decides which face slot they fill: for "buttonOk" in the
// form, slot 2 refers to "Dialog\InputForm.rsc:buttonOkFace2", which shows "FaceHover".
ButtonPart button_part(datagen::UiPackageBuilder& b, std::string_view file, std::string_view name) {
    ButtonPart p;
    const std::array<std::string_view, 4> sprites{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string face = key(file, std::string(name) + "Face" + std::to_string(i));
        b.element(face, ImageDescription{ImagePart{std::string(datagen::kInterfaceSheetKey), std::string(sprites[i]), 40, 16}},
                  datagen::ui_common());
        p.faces[i] = face;
    }
    return p;
}

}  // namespace

datagen::UiPackageBuilder& add_input_dialogs(datagen::UiPackageBuilder& b) {
    const std::string_view font = datagen::kTestFontKey;
    {
        constexpr std::string_view f = "Dialog\\InputForm.rsc";
        b.element(key(f, "editName"), EditDescription{std::string(font), "", 20, false, ""}, datagen::ui_common(100, 14));
        b.element(key(f, "buttonOk"), ButtonDescription{button_part(b, f, "buttonOk")}, datagen::ui_common(40, 16));
        TextPart row;
        row.font = std::string(font);
        b.element(key(f, "rowText"), TextDescription{row}, datagen::ui_common());
        b.element(key(f, "listItems"),
                  ListDescription{key(f, "rowText"), std::nullopt, std::string(datagen::kInterfaceSheetKey), "White", 0, 0},
                  datagen::ui_common(80, 40));
        b.element(key(f, "column"),
                  RibbonDescription{true, false, 4, {key(f, "editName"), key(f, "buttonOk"), key(f, "listItems")}},
                  datagen::ui_common());
        b.element(key(f, "root"), GroupDescription{{key(f, "column")}}, datagen::ui_common());
        Dialog d;
        d.root = key(f, "root");
        b.dialog(key(f, "resource"), d);
    }
    {
        // The names "column", "root" and "resource" are used in both dialogs, so the file part
        // alone keeps their keys apart.
        constexpr std::string_view f = "Dialog\\InputModal.rsc";
        b.element(key(f, "buttonModal"), ButtonDescription{button_part(b, f, "buttonModal")}, datagen::ui_common(40, 16));
        b.element(key(f, "editModal"), EditDescription{std::string(font), "", 20, false, ""}, datagen::ui_common(100, 14));
        b.element(key(f, "column"), RibbonDescription{true, false, 4, {key(f, "buttonModal"), key(f, "editModal")}},
                  datagen::ui_common());
        ElementCommon root = datagen::ui_common();
        root.alignment = 8;  // bottom right
        b.element(key(f, "root"), GroupDescription{{key(f, "column")}}, root);
        Dialog d;
        d.root = key(f, "root");
        b.dialog(key(f, "resource"), d);
    }
    return b;
}

}  // namespace hm::testkit
