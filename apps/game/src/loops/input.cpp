// Input routing to the dialogs and the current screen.
#include "hm/app/loops/input.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/core/numeric.hpp"
#include "hm/ui/input/input_nodes.hpp"
#include "hm/ui/input/pointer.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/text/shaping.hpp"

namespace hm::app {
namespace {

// Turns pointer, key, wheel and text input into UI calls and screen events. Input for the dialogs
// goes to the root that top_dialog_root picks, and flush_ui_events delivers what the UI queued in
// response. A key or wheel turn that a dialog consumes stops there, while pointer input goes on to
// the screen as well. send_to_screen drops an event while a switch is pending and applies the
// transition the screen answers with, so the first event of an input can cut off the ones after
// it. Codes become actions through the option bindings.
void send_to_screen(AppContext& app, const InputEvent& e) {
    if (app.screens.pending) return;
    LoopContext ctx = loop_context(app);
    apply_loop_transition(app.screens, app.screens.current->input_event(ctx, e));
}

// The root that pointer and key input go to: the last modal dialog's, else
// the screen's own; none for a screen without dialogs.
std::optional<ui::NodeId> top_dialog_root(AppContext& app) {
    if (!app.screens.current) return std::nullopt;
    const DialogStack* stack = app.screens.current->dialogs();
    if (!stack) return std::nullopt;
    return input_root(*stack);
}

// An id can outlive its node, so it is checked against the arena first; null stands both for no id
// and for a node that is gone.
const ui::UiNode* live_node(const ui::UiContext& ui, const std::optional<ui::NodeId>& id) {
    return id && ui.nodes.contains(*id) ? &ui.nodes[*id] : nullptr;
}

std::string_view device_name(std::uint8_t device) {
    switch (device) {
    case kDeviceGamepad: return "Gamepad";
    case kDeviceMouse: return "Mouse";
    default: return "Keyboard";
    }
}

}  // namespace

float ui_scale(std::int32_t ui_scale_percent, float scale_factor) {
    // 150 percent at a factor of 2.0 gives 3.0. The floor keeps the divisor in
    // dispatch_pointer_move above zero: 10 percent at 1.0 gives 0.25, not 0.1, and a NaN factor
    // also ends at 0.25.
    return std::max(0.25f, static_cast<float>(ui_scale_percent) * scale_factor / 100.0f);
}

bool has_control_character(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The call moves pos past the code point it reads, which is what ends the loop.
        const char32_t c = ui::next_code_point(text, pos);
        // Tab and line breaks lie below 32 and count too; 127 to 159 are delete and the C1
        // controls.
        if (c < 32 || (c >= 127 && c <= 159)) return true;
    }
    return false;
}

std::string key_binding_name(ui::UiContext& ui, const std::optional<KeyBinding>& binding) {
    std::string key = "Unbound";
    // The key is the device name with the code right behind it, so mouse code 1 looks up "Mouse1".
    if (binding) key = std::string(device_name(binding->device)) + std::to_string(binding->code);
    return ui::string_table_text(ui.resources, std::string(kKeyNamesGroup), key);
}

void dispatch_pointer_move(AppContext& app, std::int32_t x, std::int32_t y) {
    // The unscaled position is stored; only the copies below are divided. At a scale of 2, x 300
    // is kept as 300 and sent on as 150.
    app.pointer = std::pair{x, y};
    const float scale = ui_scale(app.options.game.ui_scale, app.scale_factor);
    const std::int32_t ux = core::sat_f32_to_i32(static_cast<float>(x) / scale);
    const std::int32_t uy = core::sat_f32_to_i32(static_cast<float>(y) / scale);
    if (const auto root = top_dialog_root(app)) ui::pointer_move(app.ui, ux, uy, *root);
    send_to_screen(app, PointerMoved{ux, uy});
}

bool dispatch_pointer_button(AppContext& app, bool down) {
    const auto root = top_dialog_root(app);
    // Without a root neither the UI nor the screen hears of the button, unlike a move, which still
    // goes to the screen.
    if (!root) return false;
    // Read before the events are delivered, since a handler may close the dialog and remove the
    // hovered node.
    const ui::UiNode* under = live_node(app.ui, app.ui.hovered);
    const bool over_ui = under && ui::is_interactive(*under);
    // The event returned here goes to the screen directly; the queued ones follow in the flush.
    if (const auto e = ui::pointer_update(app.ui, down, *root); e && !app.screens.pending) {
        note_link_activation(app, *e);
        LoopContext ctx = loop_context(app);
        apply_loop_transition(app.screens, app.screens.current->ui_event(ctx, *e));
    }
    flush_ui_events(app);
    if (!down) send_to_screen(app, PointerUp{});
    else if (over_ui) send_to_screen(app, PointerDownOverUi{});
    else send_to_screen(app, PointerDown{});
    return over_ui;
}

void dispatch_button_press(AppContext& app, std::uint8_t code) {
    // One button can be bound to several actions, each sent as an event of its own.
    for (const std::uint32_t action : actions_bound_to(app.options.bindings, kDeviceMouse, code))
        send_to_screen(app, ActionPressed{action});
}

void dispatch_key_input(AppContext& app, ui::UiKey ui_key, std::optional<std::string_view> text,
                        std::optional<std::uint8_t> code) {
    if (const auto root = top_dialog_root(app); root && ui_key != kNoUiKey) {
        // A consumed key ends here: its text is not typed and no bound action runs.
        if (ui::key_event(app.ui, *root, ui_key)) {
            flush_ui_events(app);
            return;
        }
        if (text && !has_control_character(*text)) ui::type_text(app.ui, *text);
        flush_ui_events(app);
        // Typing into an edit field triggers no actions.
        if (const ui::UiNode* focused = live_node(app.ui, app.ui.focused); focused && ui::node_as<ui::ControlNode>(*focused)) {
            // The focus was looked up after the flush, as a handler may have moved it. An edit
            // field swallows the key; another control lets a key with a code go on to the actions.
            if (!code || ui::control_as<ui::EditControl>(*focused)) return;
        }
    }
    if (!code) return;
    for (const std::uint32_t action : actions_bound_to(app.options.bindings, kDeviceKeyboard, *code)) {
        // Cancel is an event type of its own, so a screen that waits for it has to test for
        // Cancel, not for an ActionPressed.
        if (action == kActionCancel) send_to_screen(app, Cancel{});
        else send_to_screen(app, ActionPressed{action});
    }
}

void dispatch_pointer_drag(AppContext& app, float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    send_to_screen(app, PointerDrag{dx, dy});
}

void dispatch_wheel(AppContext& app, float lines) {
    if (top_dialog_root(app)) {
        const std::int32_t delta = core::sat_f32_to_i32(static_cast<float>(ui::kWheelLineUnits) * lines);
        // A turn taken by a dialog does not reach the screen, so scrolling a list leaves the
        // camera alone.
        if (ui::pointer_wheel(app.ui, delta)) {
            flush_ui_events(app);
            return;
        }
    }
    // The dialogs still saw an infinite turn as saturated units; the screen's
    // camera would turn it into NaN.
    if (!std::isfinite(lines)) return;
    send_to_screen(app, Wheel{lines});
}

void dispatch_input_release(AppContext& app, std::uint8_t device, std::uint8_t code) {
    // The raw release is sent whatever the bindings say, so a screen can capture a key that has no
    // action yet.
    send_to_screen(app, RawRelease{device, code});
    for (const std::uint32_t action : actions_bound_to(app.options.bindings, device, code))
        send_to_screen(app, ActionReleased{action});
}

void type_committed_text(AppContext& app, std::string_view text) {
    // One control character refuses the whole text, not just that character.
    if (has_control_character(text)) return;
    ui::type_text(app.ui, text);
}

}  // namespace hm::app
