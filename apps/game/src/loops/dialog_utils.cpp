// The dialogs' shared utilities.
#include "hm/app/loops/dialog_utils.hpp"

#include <fmt/format.h>

#include "hm/core/env.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

// Small helpers that the dialogs share: filling lists and combo boxes, enabling buttons, finding
// text nodes, making labels and reading settings. The ones that take an optional node skip a
// missing one, so callers can pass on a lookup's result unchecked. Those returning labels or
// positions leave it to the caller to link a chosen line back to its source.
void fill_combo_box(ui::UiContext& ui, std::optional<ui::NodeId> node, std::vector<std::string> texts) {
    if (!node || !ui.nodes.contains(*node)) return;
    ui::set_list_texts(ui, *node, std::move(texts));
    const auto* combo = ui::control_as<ui::ComboControl>(ui.nodes[*node]);
    if (!combo) return;
    if (auto* list = ui::node_as<ui::ListNode>(ui.nodes[combo->list])) {
        list->selected.reset();
        // With the selection gone, the list is also asked to bring its scroll position up to date,
        // and the box's own text is emptied below.
        list->scroll_to_selection = true;
    }
    ui::set_node_text(ui, *node, "");
}

void update_button_for_edit_text(ui::UiContext& ui, std::optional<ui::NodeId> edit, std::optional<ui::NodeId> button) {
    if (!button || !ui.nodes.contains(*button)) return;
    // The button ends up disabled when the edit field is missing or is not an edit control, not
    // only when it is empty.
    bool enabled = false;
    if (edit && ui.nodes.contains(*edit))
        if (const auto* e = ui::control_as<ui::EditControl>(ui.nodes[*edit])) enabled = !e->text.text.empty();
    ui.nodes[*button].enabled = enabled;
}

std::vector<ui::NodeId> text_nodes_under(const ui::UiContext& ui, ui::NodeId root, ui::NodeId first, ui::NodeId end) {
    std::vector<ui::NodeId> out;
    // Tests the ids from `first` up to but not including `end`, so the result is in rising order.
    // Ids whose nodes are gone are skipped.
    for (ui::NodeId id = first; id < end; ++id) {
        if (!ui.nodes.contains(id) || !ui::node_as<ui::TextNode>(ui.nodes[id])) continue;
        if (ui::is_descendant_of(ui, root, id)) out.push_back(id);
    }
    return out;
}

std::vector<std::size_t> fill_resource_combo(ui::UiContext& ui, std::optional<ui::NodeId> list,
                                             const std::vector<ComboRecord>& records) {
    std::vector<std::size_t> positions;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].selectable) continue;
        positions.push_back(i);
        texts.push_back(ui::string_table_text(ui.resources, records[i].string_table, records[i].name_key));
    }
    if (list && ui.nodes.contains(*list)) ui::set_list_texts(ui, *list, std::move(texts));
    return positions;
}

std::vector<std::string> resolution_labels(const std::vector<VideoMode>& modes) {
    std::vector<std::string> out;
    out.reserve(modes.size());
    for (const VideoMode& m : modes) out.push_back(fmt::format("{}x{}", m.width, m.height));
    return out;
}

std::vector<std::string> autosave_choice_labels(ui::UiContext& ui, std::int32_t first, std::int32_t end) {
    std::vector<std::string> out;
    // The range leaves out `end`, so the first label belongs to the value `first` and not to zero.
    for (std::int32_t i = first; i < end; ++i)
        out.push_back(ui::string_table_text_at(ui.resources, "Dialog/StringTable.rsc:autoSave", i));
    return out;
}

std::string format_version_number(std::uint32_t v) {
    // The top three bytes are the numbers and the lowest may add a letter: 0x010203FB gives
    // 1.2.3R, as 0xFB is 251. Other low bytes add nothing.
    std::string out = fmt::format("{}.{}.{}", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF);
    switch (v & 0xFF) {
    case 251: out += 'R'; break;
    case 252: out += 'P'; break;
    case 253: out += 'A'; break;
    case 254: out += 'B'; break;
    default: break;
    }
    return out;
}

std::optional<std::string> settings_get_text(const Settings& settings, std::string_view section,
                                             std::string_view key) {
    // Section and key are joined with nothing between them, so "Mod" and "BrowseNexus" are looked
    // up as "ModBrowseNexus".
    const auto it = settings.entries.find(std::string(section) + std::string(key));
    if (it == settings.entries.end()) return std::nullopt;
    const std::string_view trimmed = trim_white_space(it->second);
    // A value of white space alone counts as not set.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::vector<ModSiteSource> mod_site_settings(const Settings& settings) {
    const auto switched_off = [&](std::string_view key) {
        const auto value = settings_get_text(settings, "Mod", key);
        // Only the exact text "false" switches a site off; a missing or different value leaves it
        // on.
        return value && *value == "false";
    };
    std::vector<ModSiteSource> out;
    if (!switched_off("BrowseNexus")) {
        std::string key;
        const core::EnvValue env = core::program_env_var("NEXUS_API_KEY");
        // The environment variable wins over the stored setting. Once it yields a text the setting
        // is not read, even if trimming leaves that text empty. With neither, the site is still
        // listed, with an empty key.
        if (const std::string* text = core::env_text(env))
            key = std::string(trim_white_space(*text));
        else if (auto stored = settings_get_text(settings, "Nexus", "ApiKey"))
            key = std::move(*stored);
        out.push_back(ModSiteSource{0, std::move(key)});
    }
    if (!switched_off("BrowseTarrowinInfo")) out.push_back(ModSiteSource{1, ""});
    return out;
}

}  // namespace hm::app
