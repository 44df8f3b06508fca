// The map parameters dialog.
#include "hm/app/loops/map_params_dialog.hpp"

#include <string>

#include "hm/app/loops/dialog_utils.hpp"
#include "hm/ui/tree/nodes.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/text/shaping.hpp"

namespace hm::app {

namespace {

// Opens the map parameters dialog and fills it from the parameters of a new game.
// open_map_params_root puts the modal dialog on the stack; open_map_params_dialog then writes the
// texts under its root and returns the node ids of the controls. A control missing from the layout
// is skipped, and only a dialog that does not open gives no result.
void set_field_text(ui::UiContext& ui, ui::NodeId root, std::string_view name, std::string text) {
    if (const auto node = ui::find_node_by_name(ui, root, name)) ui::set_node_text(ui, *node, std::move(text));
}

std::string table_entry(ui::UiContext& ui, std::string_view table, std::uint64_t index) {
    // The lookup takes a signed 32-bit index; a larger value gives an empty text instead of
    // turning negative in the cast.
    if (index > 0x7FFFFFFF) return {};
    return ui::string_table_text_at(ui.resources, "Dialog\\StringTable.rsc:" + std::string(table),
                                    static_cast<std::int32_t>(index));
}

}  // namespace

std::optional<ui::NodeId> open_map_params_root(ui::UiContext& ui, DialogStack& stack) {
    const OpenResult opened = open_modal_dialog(stack, ui, kMapParamsDialog);
    if (!opened.opened) return std::nullopt;
    return stack.dialogs[opened.index].root;
}

std::optional<MapParamsDialog> open_map_params_dialog(ui::UiContext& ui, DialogStack& stack,
                                                      const sim::NewGameParams& params, std::uint32_t option_flags) {
    const auto root = open_map_params_root(ui, stack);
    if (!root) return std::nullopt;
    MapParamsDialog d;
    d.root = *root;
    d.edit = ui::find_node_by_name(ui, d.root, "editName");
    if (d.edit) {
        ui::set_node_text(ui, *d.edit, params.town_name);
        // The caret counts characters, not bytes: in UTF-8 "Åby" has 4 bytes, yet its end is caret
        // 3.
        if (auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*d.edit]))
            edit->caret = ui::utf8_char_count(params.town_name);
    }
    set_field_text(ui, d.root, "numberSeed", std::to_string(params.seed));
    set_field_text(ui, d.root, "textCondition", params.start_condition_name);
    set_field_text(ui, d.root, "textTerrain", params.terrain);
    set_field_text(ui, d.root, "textClimate", params.climate_name);
    set_field_text(ui, d.root, "textTerrainSize", table_entry(ui, "terrainSize", params.size));
    // Bit 6 picks the entry: flags of 64 give 1, flags of 63 give 0.
    set_field_text(ui, d.root, "textDisaster", table_entry(ui, "disaster", (option_flags >> 6) & 1u));
    d.random = ui::find_node_by_name(ui, d.root, "buttonNewName");
    d.ok = ui::find_node_by_name(ui, d.root, "buttonOk");
    d.cancel = ui::find_node_by_name(ui, d.root, "buttonCancel");
    // Comes after both ids are found and the name is set, so that the button starts out matching
    // the text.
    update_button_for_edit_text(ui, d.edit, d.ok);
    return d;
}

}  // namespace hm::app
