// Small operations that dialogs of several screens share: combo and list
// filling, button states, texts by id range, version and resolution labels,
// and the settings that the mod browser reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/settings/options.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// Replaces a list's or combo's texts (no styles); a combo's list loses its
// selection and is flagged to bring the selection into view, and the combo's
// own text becomes empty. Without a node nothing happens.
void fill_combo_box(ui::UiContext& ui, std::optional<ui::NodeId> node, std::vector<std::string> texts);

// Enables the button exactly when the edit node is an edit control with text.
void update_button_for_edit_text(ui::UiContext& ui, std::optional<ui::NodeId> edit, std::optional<ui::NodeId> button);

// The text nodes at or below root whose ids lie in [first, end), in id order.
std::vector<ui::NodeId> text_nodes_under(const ui::UiContext& ui, ui::NodeId root, ui::NodeId first, ui::NodeId end);

// A record of a combo that offers resource descriptions: whether it is
// offered, its optional string table and the key of its display name.
struct ComboRecord {
    bool selectable = false;
    std::optional<std::string> string_table;
    std::string name_key;
};
// The display texts of the selectable records go into the list (when there
// is one); the answer maps list position k to the k-th selectable record's
// position.
std::vector<std::size_t> fill_resource_combo(ui::UiContext& ui, std::optional<ui::NodeId> list,
                                             const std::vector<ComboRecord>& records);

// "{width}x{height}" per mode.
std::vector<std::string> resolution_labels(const std::vector<VideoMode>& modes);

// The entries first..end-1 of the string table group autoSave, by index.
std::vector<std::string> autosave_choice_labels(ui::UiContext& ui, std::int32_t first, std::int32_t end);

// "{major}.{minor}.{patch}" from bits 24-31, 16-23 and 8-15, with R, P, A or
// B for a tag byte of 251 to 254.
std::string format_version_number(std::uint32_t version);

// The value under section + key, trimmed; none when missing or blank.
std::optional<std::string> settings_get_text(const Settings& settings, std::string_view section,
                                             std::string_view key);

// The mod browser's sources: kind 0 the outside mod-hosting service with its
// key, kind 1 the community mod-list site; each unless its Mod setting
// (BrowseNexus, BrowseTarrowinInfo) is "false" after trimming.
struct ModSiteSource {
    std::uint8_t kind = 0;
    std::string key;
    bool operator==(const ModSiteSource&) const = default;
};
std::vector<ModSiteSource> mod_site_settings(const Settings& settings);

}  // namespace hm::app
