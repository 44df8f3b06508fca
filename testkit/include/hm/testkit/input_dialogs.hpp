// Dialogs for input routing tests: a form of an edit, a button and a list,
// and a small dialog that a test opens as modal above it.
#pragma once

#include <string_view>

#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::testkit {

// "Dialog\InputForm.rsc:resource": a root group holding a vertical ribbon
// of the edit "editName" (empty, at most 20 characters), the button
// "buttonOk" (which takes Enter as its hot key) and the list "listItems"
// (a clip of 80 × 40 around a list with rows of 16, which its user sizes),
// at the top left.
inline constexpr std::string_view kInputFormDialog = "Dialog\\InputForm.rsc:resource";
// "Dialog\InputModal.rsc:resource": a root group holding the button
// "buttonModal" and the edit "editModal", placed at the bottom right.
inline constexpr std::string_view kInputModalDialog = "Dialog\\InputModal.rsc:resource";

// Both dialogs; the builder must hold the standard interface assets.
datagen::UiPackageBuilder& add_input_dialogs(datagen::UiPackageBuilder& b);

}  // namespace hm::testkit
