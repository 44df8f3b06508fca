// The tutorial and scenario list dialogs.
#include "hm/app/ui/scenario_ui/scenario_ui.hpp"

#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// The row reports clicks whatever it is made of.
constexpr std::uint32_t kRowReportsClicks = 0x10000u;

// The key is looked up in the achievement's own text table. A row element without the wanted text
// node is accepted, and that text is then left out.
void set_text(ui::UiContext& ui, std::optional<ui::NodeId> node, const formats::Achievement& a, const std::string& key) {
    if (!node) return;
    ui::set_node_text(ui, *node, ui::string_table_text(ui.resources, a.text_table, key));
}

}  // namespace

// Returns nothing when the dialog itself does not open. A missing table, button or row part is
// tolerated: the matching optional stays empty and later code checks it.
std::optional<ScenarioDialog> open_scenario_dialog(DialogStack& dialogs, ui::UiContext& ui, std::string_view resource,
                                                   bool tutorials, std::span<const ScenarioEntry> list) {
    const OpenResult opened = open_modal_dialog(dialogs, ui, resource);
    if (!opened.opened) return std::nullopt;
    ScenarioDialog d;
    d.root = dialogs.dialogs[opened.index].root;
    const std::optional<ui::NodeId> table = ui::find_node_by_name(ui, d.root, "tableScenario");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const formats::Scenario& s = list[i].scenario;
        if (s.tutorial != tutorials) continue;
        const std::optional<ui::NodeId> row = ui::instantiate_element(ui, kScenarioRowElement);
        if (!row) continue;
        // The cell is the number of rows kept so far, so entries of the other sort and rows that
        // failed to build leave no gaps.
        if (table) ui::set_table_cell(ui, *table, d.rows.size(), *row);
        ui.nodes[*row].flags |= kRowReportsClicks;
        if (const auto icon = ui::find_node_by_name(ui, *row, "imageIcon")) {
            if (auto* image = ui::node_as<ui::ImageNode>(ui.nodes[*icon])) {
                std::optional<ui::UiSprite> sprite;
                if (s.achievement.icon_image)
                    sprite = ui::find_sprite(ui.resources, s.achievement.icon_image, s.achievement.icon_sprite);
                // Assigned even when no sprite was found, which clears whatever picture the row
                // element came with.
                image->sprite = sprite;
            }
        }
        set_text(ui, ui::find_node_by_name(ui, *row, "textTitle"), s.achievement, s.achievement.title);
        set_text(ui, ui::find_node_by_name(ui, *row, "textDescription"), s.achievement, s.achievement.description);
        // Keeps i, the index in the unfiltered list. With tutorials wanted and a list of tutorial,
        // scenario, tutorial, the rows 0 and 1 hold 0 and 2.
        d.rows.push_back(ScenarioRow{ui::find_node_by_name(ui, *row, "selectSave"), *row, i});
    }
    d.button_ok = ui::find_node_by_name(ui, d.root, "buttonOk");
    d.button_cancel = ui::find_node_by_name(ui, d.root, "buttonCancel");
    // Nothing is selected yet, so this hides the row marks and disables the OK button.
    refresh_scenario_selection(d, ui);
    return d;
}

// A click inside a row moves the selection and leaves the dialog open; closing it on Cancel or
// Chosen is left to the caller.
ScenarioDialogEvent scenario_dialog_event(ScenarioDialog& d, ui::UiContext& ui, ui::NodeId clicked) {
    if (d.button_cancel && clicked == *d.button_cancel) return {ScenarioDialogEvent::Kind::Cancel, 0};
    if (!d.button_ok || clicked != *d.button_ok) {
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            if (!ui::is_descendant_of(ui, d.rows[i].row_root, clicked)) continue;
            d.selected = i;
            refresh_scenario_selection(d, ui);
            return {ScenarioDialogEvent::Kind::SelectionChanged, 0};
        }
        return {};
    }
    if (!d.selected || *d.selected >= d.rows.size()) return {};
    // The event carries the list index stored in the row, not the row number.
    return {ScenarioDialogEvent::Kind::Chosen, d.rows[*d.selected].scenario};
}

void refresh_scenario_selection(const ScenarioDialog& d, ui::UiContext& ui) {
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        const auto mark = d.rows[i].select_mark;
        if (!mark || !ui.nodes.contains(*mark)) continue;
        std::uint32_t& flags = ui.nodes[*mark].flags;
        const bool shown = d.selected && *d.selected == i;
        // Changes the hidden bit alone, so the mark's other flags survive.
        flags = shown ? (flags & ~ui::kHidden) : (flags | ui::kHidden);
    }
    if (d.button_ok && ui.nodes.contains(*d.button_ok)) ui.nodes[*d.button_ok].enabled = d.selected.has_value();
}

}  // namespace hm::app
