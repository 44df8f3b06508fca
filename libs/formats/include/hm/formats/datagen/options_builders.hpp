// The options dialog's resources, written with the project's own writers:
// "Dialog/Options.rsc" with its tabs (video, sound, game, keys), its 31 named
// controls and the key list "inputList" (rows of three cells: the action's
// "textInputName", then two key buttons whose labels are "textInputKey"),
// its two key prompts "inputBind" and "inputBound", and the string tables
// they read: the captions, "gameKeys" (a name per input action), "keyNames",
// "autoSave", "multiSample", "textureFilter" and the quality combos' items.
// The demo data set and the tests' packages are made with these.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kOptionsDialogKey = "Dialog/Options.rsc:resource";
inline constexpr std::string_view kOptionsStringsKey = "Dialog/StringTable.rsc:options";
inline constexpr std::string_view kGameKeysKey = "Dialog/StringTable.rsc:gameKeys";
// Written as the test kit writes it, so that a package of both holds one.
inline constexpr std::string_view kKeyNameTableKey = "Dialog\\StringTable.rsc:keyNames";
inline constexpr std::string_view kAutosaveTableKey = "Dialog/StringTable.rsc:autoSave";
// Rows of the key list: one per input action from the fifth on.
inline constexpr int kOptionsKeyRows = 45;

// The display names of the input actions, in action order (50).
std::vector<std::pair<std::string, std::string>> game_key_names();
// "Keyboard{code}", "Mouse{code}" and "Unbound" with the texts a player reads.
std::vector<std::pair<std::string, std::string>> key_name_texts();

// Every resource of the dialog, its prompts and its string tables by key.
std::vector<std::pair<std::string, Resource>> options_dialog_resources();

}  // namespace hm::datagen
