// Packages for the tests of the game's toolbar, pause menu and event
// notifications: the standard test assets, the three dialogs of the game's
// interface (hm/formats/datagen/game_ui_builders.hpp), a key-names table,
// and the toolbar entries a test chooses with the root list that registers
// them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::testkit {

inline constexpr std::string_view kKeyNamesKey = "Dialog\\StringTable.rsc:keyNames";

// "Keyboard{n}" -> "Key {n}" for n in 0..99, "Mouse{n}" -> "Mouse button {n}"
// for n in 0..7, "Unbound" -> "(none)".
inline std::vector<std::pair<std::string, std::string>> test_key_names() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int n = 0; n < 100; ++n) out.emplace_back("Keyboard" + std::to_string(n), "Key " + std::to_string(n));
    for (int n = 0; n < 8; ++n) out.emplace_back("Mouse" + std::to_string(n), "Mouse button " + std::to_string(n));
    out.emplace_back("Unbound", "(none)");
    return out;
}

// The standard assets, the game's interface and the key names.
inline datagen::UiPackageBuilder game_ui_builder() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    datagen::add_game_interface(b);
    b.string_table(kKeyNamesKey, test_key_names());
    return b;
}

// Adds the entries, their targets' descriptions and the root list.
inline datagen::UiPackageBuilder& add_toolbar_entries(datagen::UiPackageBuilder& b,
                                                      const std::vector<datagen::ToolbarEntryResource>& entries,
                                                      const std::vector<datagen::ToolbarTargetResource>& targets) {
    for (auto& [key, bytes] : datagen::toolbar_entry_resources(entries, targets)) b.add(key, std::move(bytes));
    return b;
}

}  // namespace hm::testkit
