// The options dialog's key list: its rows, the prompt that waits for a key
// or mouse button, and the prompt that asks before a key is taken from the
// action that has it.
#include <array>

#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/ui/options/options.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace rebind_detail {

// Keyboard codes from here on and the mouse's axes and wheel name no key
// that a player could press for an action.
constexpr std::uint8_t kKeyboardCodeEnd = 105;
constexpr std::uint8_t kFirstMouseButton = 4;
constexpr std::uint8_t kLastMouseButton = 11;

// For the keyboard, code 104 is the last one taken and 105 is turned down; for the mouse, codes 4
// to 11 are taken. Any other device is refused.
bool takes_key(std::uint8_t device, std::uint8_t code) {
    if (device == kDeviceKeyboard) return code < kKeyboardCodeEnd;
    if (device == kDeviceMouse) return code >= kFirstMouseButton && code <= kLastMouseButton;
    return false;
}

std::string action_name(ui::UiContext& ui, std::size_t action) {
    return string_table_entry(ui, "gameKeys", static_cast<std::int32_t>(std::min<std::size_t>(action, 0x7FFFFFFF)));
}

// Null when the bindings have no such action. Slot 0 is the primary key and any other number the
// alternate. The pointer leads into options.bindings, so it must be used before that vector
// changes size.
std::optional<KeyBinding>* slot_of(GameOptions& options, std::size_t action, std::size_t slot) {
    if (action >= options.bindings.size()) return nullptr;
    InputBinding& b = options.bindings[action];
    return slot == 0 ? &b.primary : &b.alternate;
}

// Gives a copy for display; an action beyond the bindings looks the same as one without a key.
std::optional<KeyBinding> slot_value(const GameOptions& options, std::size_t action, std::size_t slot) {
    if (action >= options.bindings.size()) return std::nullopt;
    const InputBinding& b = options.bindings[action];
    return slot == 0 ? b.primary : b.alternate;
}

// A cell is a subtree with a text node in it, and that node takes the name. The empty key is
// passed on too, so that a cleared slot gets its text renewed.
void set_key_text(ui::UiContext& ui, ui::NodeId cell, const std::optional<KeyBinding>& key) {
    if (!ui.nodes.contains(cell)) return;
    if (const auto text = ui::find_node_by_name(ui, cell, "textInputKey")) ui::set_node_text(ui, *text, key_binding_name(ui, key));
}

void store_key(GameOptions& options, std::size_t action, std::size_t slot, KeyBinding key) {
    if (auto* target = slot_of(options, action, slot)) *target = key;
}

// The node named name below the prompt's root holds or is the clicked node.
bool prompt_button(const ui::UiContext& ui, ui::NodeId root, std::string_view name, ui::NodeId node) {
    if (!ui.nodes.contains(root) || !ui.nodes.contains(node)) return false;
    const auto button = ui::find_node_by_name(ui, root, name);
    return button && ui::is_descendant_of(ui, *button, node);
}

// Opens one of the two prompts as the modal dialog on top and fills the
// placeholders of its text; none when it cannot be opened.
std::optional<ui::NodeId> open_prompt(ui::UiContext& ui, DialogStack& dialogs, std::string_view dialog,
                                      std::string_view text, std::vector<ui::PlaceholderArg> args) {
    const OpenResult opened = open_modal_dialog(dialogs, ui, dialog);
    if (!opened.opened) return std::nullopt;
    const ui::NodeId root = dialogs.dialogs[opened.index].root;
    // A dialog without the named text still opens; its placeholders are just not filled.
    if (const auto node = ui::find_node_by_name(ui, root, text)) ui::fill_text_placeholders(ui, *node, args);
    return root;
}

}  // namespace rebind_detail

void fill_key_binding_list(const OptionsDialog& d, ui::UiContext& ui, const GameOptions& options) {
    using namespace rebind_detail;
    const auto list = ui::find_node_by_name(ui, d.root, "inputList");
    const ui::TableControl* table = list ? ui::control_as<ui::TableControl>(ui.nodes[*list]) : nullptr;
    // The name cells, by row: the table may change below as texts are set.
    std::vector<std::optional<ui::NodeId>> names(d.key_rows.size());
    // Only a table tells which cell is a name. For another kind of list the names are left as they
    // are and only the key cells are renewed.
    if (table) {
        for (const ui::TableCell& c : table->cells)
            if (c.column == 0 && c.row < names.size() && !names[c.row]) names[c.row] = c.node;
    }
    for (std::size_t r = 0; r < d.key_rows.size(); ++r) {
        // Rows count from 0 but actions before kFirstListedAction are not listed, so the same
        // offset is added wherever a row is turned into an action.
        const std::size_t action = r + kFirstListedAction;
        if (names[r] && ui.nodes.contains(*names[r]))
            if (const auto text = ui::find_node_by_name(ui, *names[r], "textInputName"))
                ui::set_node_text(ui, *text, action_name(ui, action));
        set_key_text(ui, d.key_rows[r].first, slot_value(options, action, 0));
        set_key_text(ui, d.key_rows[r].second, slot_value(options, action, 1));
    }
}

// Opens the prompt for the key cell that was clicked. True means that the click hit a key cell,
// even if the prompt could not be opened; in that case d.rebind stays empty and the dialog goes on
// as before.
bool open_key_prompt(OptionsDialog& d, ui::UiContext& ui, const GameOptions&, DialogStack& dialogs,
                     ui::NodeId node) {
    using namespace rebind_detail;
    if (!ui.nodes.contains(node)) return false;
    for (std::size_t r = 0; r < d.key_rows.size(); ++r) {
        const std::array<ui::NodeId, 2> cells{d.key_rows[r].first, d.key_rows[r].second};
        for (std::size_t slot = 0; slot < cells.size(); ++slot) {
            if (!ui.nodes.contains(cells[slot]) || !ui::is_descendant_of(ui, cells[slot], node)) continue;
            const auto root = open_prompt(ui, dialogs, kKeyPromptDialog, "inputBindText",
                                          {{0, action_name(ui, r + kFirstListedAction)}});
            // Starts unarmed: capture_rebind_key ignores input until arm_key_prompt has run, so
            // the press that opened the prompt need not end up as the key.
            if (root) d.rebind = rebind_prompt::PressKey{false, *root, r, slot};
            return true;
        }
    }
    return false;
}

void close_key_prompt(OptionsDialog& d, ui::UiContext& ui, DialogStack& dialogs) {
    ui::NodeId root = 0;
    if (const auto* press = std::get_if<rebind_prompt::PressKey>(&d.rebind)) root = press->root;
    else if (const auto* taken = std::get_if<rebind_prompt::KeyTaken>(&d.rebind)) root = taken->root;
    else return;
    // The root was copied out above, because this assignment destroys the state that `press` or
    // `taken` points to.
    d.rebind = std::monostate{};
    close_dialog_by_root(dialogs, ui, root);
}

void arm_key_prompt(OptionsDialog& d) {
    if (auto* press = std::get_if<rebind_prompt::PressKey>(&d.rebind)) press->armed = true;
}

// Takes the pressed key for the waiting slot. A key that is free, or already the action's own, is
// stored at once; one held by another action opens the second prompt, and nothing is changed until
// the player agrees.
void capture_rebind_key(OptionsDialog& d, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs,
                        std::uint8_t device, std::uint8_t code) {
    using namespace rebind_detail;
    const auto* press = std::get_if<rebind_prompt::PressKey>(&d.rebind);
    if (!press || !press->armed || !takes_key(device, code)) return;
    // Copied before the prompt is closed, since closing resets d.rebind and leaves `press`
    // pointing at nothing.
    const std::size_t row = press->row, slot = press->slot;
    close_key_prompt(d, ui, dialogs);
    const std::size_t action = row + kFirstListedAction;
    const KeyBinding key{device, code};
    const std::vector<std::uint32_t> holders = actions_bound_to(options.bindings, device, code);
    // The action's own key moves to the chosen slot without a question; the
    // holder is told by its number, as two actions may share a caption (or
    // have none when the names cannot be read).
    if (!holders.empty() && holders.front() != action) {
        const std::size_t holder = holders.front();
        const auto root = open_prompt(ui, dialogs, kKeyTakenDialog, "inputBoundText",
                                      {{0, key_binding_name(ui, key)},
                                       {1, action_name(ui, holder)},
                                       {2, action_name(ui, action)}});
        // Keeps all that key_prompt_click needs to finish the change. If the prompt cannot open,
        // the bindings stay as they are.
        if (root) d.rebind = rebind_prompt::KeyTaken{key, *root, row, slot, holder};
        return;
    }
    // The old binding goes before the new one is stored, as the new one has the same device and
    // code and would match as well.
    if (!holders.empty()) unbind_duplicate_key(options.bindings, holders.front(), device, code);
    store_key(options, action, slot, key);
    // The whole list is renewed, because a moved key changes two cells.
    fill_key_binding_list(d, ui, options);
}

// Handles a click while a prompt is open; one that hits none of its buttons leaves it open.
void key_prompt_click(OptionsDialog& d, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs,
                      ui::NodeId node) {
    using namespace rebind_detail;
    ui::NodeId root = 0;
    if (const auto* press = std::get_if<rebind_prompt::PressKey>(&d.rebind)) root = press->root;
    else if (const auto* taken = std::get_if<rebind_prompt::KeyTaken>(&d.rebind)) root = taken->root;
    else return;
    const bool confirm = prompt_button(ui, root, "buttonYes", node) || prompt_button(ui, root, "buttonOk", node);
    const bool dismiss = !confirm && (prompt_button(ui, root, "buttonNo", node) || prompt_button(ui, root, "buttonCancel", node));
    if (!confirm && !dismiss) return;
    if (const auto* press = std::get_if<rebind_prompt::PressKey>(&d.rebind)) {
        const std::size_t row = press->row, slot = press->slot;
        close_key_prompt(d, ui, dialogs);
        if (!confirm) return;
        // Confirming the first prompt without a key press clears the slot: the key itself comes in
        // through capture_rebind_key, not through a button.
        if (auto* target = slot_of(options, row + kFirstListedAction, slot)) *target = std::nullopt;
        if (row < d.key_rows.size())
            set_key_text(ui, slot == 0 ? d.key_rows[row].first : d.key_rows[row].second, std::nullopt);
        return;
    }
    // A copy is needed, since close_key_prompt resets d.rebind before the values are used.
    const rebind_prompt::KeyTaken taken = std::get<rebind_prompt::KeyTaken>(d.rebind);
    close_key_prompt(d, ui, dialogs);
    if (confirm) {
        // The holder loses the key first and the chosen action gets it after that. On a refusal
        // both steps are skipped and each action keeps its keys.
        unbind_duplicate_key(options.bindings, taken.holder, taken.key.device, taken.key.code);
        store_key(options, taken.row + kFirstListedAction, taken.slot, taken.key);
    }
    fill_key_binding_list(d, ui, options);
}

// Returns true only when the options dialog itself has been closed. A prompt that waits for a key
// is left open here, and the question about a taken key counts as refused. With no prompt open it
// does what the Cancel button does: the stored settings are read back and the dialog closes.
bool options_cancel_input(OptionsDialog& d, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs) {
    if (std::holds_alternative<rebind_prompt::PressKey>(d.rebind)) return false;
    if (std::holds_alternative<rebind_prompt::KeyTaken>(d.rebind)) {
        close_key_prompt(d, ui, dialogs);
        fill_key_binding_list(d, ui, options);
        return false;
    }
    read_input_audio_settings(d.tabOptions, ui, options);
    close_dialog_by_root(dialogs, ui, d.root);
    return true;
}

}  // namespace hm::app
