// Input routing: the operations through which keys, typed text, the pointer,
// its buttons and the wheel reach the dialogs first and then the current
// screen, as InputEvents and input actions. The window's event handler calls
// them, and so does scripted input, which screens cannot tell apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hm/app/loops/input_event.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/ui/input/keyboard.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct AppContext;

// The UI key of a key that gives the dialogs nothing.
inline constexpr ui::UiKey kNoUiKey = 0xFFFFFFFF;

// The string-table group of the bindings' display names.
inline constexpr std::string_view kKeyNamesGroup = "Dialog/StringTable.rsc:keyNames";

// Window pixels per UI unit: max(UIScale × scale factor / 100, 0.25).
float ui_scale(std::int32_t ui_scale_percent, float scale_factor);

// Whether the text holds a character below 32 or from 127 to 159: such text
// (Enter's carriage return, an escape byte) is never typed into an edit.
bool has_control_character(std::string_view text);

// A binding's display name: the keyNames entry of "Keyboard<code>",
// "Mouse<code>" or "Gamepad<code>" (other devices count as the keyboard), or
// of "Unbound"; a table that cannot be read gives the key itself, an entry
// that a readable table lacks the empty text.
std::string key_binding_name(ui::UiContext& ui, const std::optional<KeyBinding>& binding);

// Wherever these operations send an InputEvent to the screen, it goes to the
// current screen's input_event and its transition is applied, unless a
// screen switch is pending: then it is dropped. Each event of a batch checks
// again, so a switch made by the first drops the rest.

// The pointer at (x, y) window pixels: kept in the context, converted to UI
// units (divided by the UI scale, truncated with saturation, NaN as 0),
// hover and tooltip updated under the screen's dialog root when it has one,
// then PointerMoved with the UI position.
void dispatch_pointer_move(AppContext& app, std::int32_t x, std::int32_t y);

// The left button went down or up. Without a dialog root nothing happens and
// the answer is false. Otherwise the dialogs handle the button (their event
// for the screen's ui_event, then the queued ones), then the screen gets
// PointerUp, PointerDownOverUi or PointerDown; the answer is whether the
// node under the pointer was interactive.
bool dispatch_pointer_button(AppContext& app, bool down);

// A mouse button other than the left went down: ActionPressed for each
// action bound to (mouse, code), Cancel's included, in table order.
void dispatch_button_press(AppContext& app, std::uint8_t code);

// A key went down. The dialogs see a UI key first (a key they take goes no
// further; text without control characters is typed into the focused edit,
// and a focused edit keeps the key from the actions); then each action bound
// to (keyboard, code) goes to the screen, the Cancel action as Cancel. A key
// without a code reaches the dialogs only.
void dispatch_key_input(AppContext& app, ui::UiKey ui_key, std::optional<std::string_view> text,
                        std::optional<std::uint8_t> code);

// PointerDrag with the deltas in physical pixels. A non-finite delta (a
// broken driver's position) is dropped: the camera it steers would become NaN.
void dispatch_pointer_drag(AppContext& app, float dx, float dy);

// The wheel turned by lines (positive away from the player). The dialogs
// scroll first by 40 × lines units (saturated); when they take it, their
// events are delivered and nothing more happens. Otherwise the screen gets
// Wheel, unless lines is not finite.
void dispatch_wheel(AppContext& app, float lines);

// A coded key or button came up: RawRelease, then ActionReleased for each
// action bound to it, in table order.
void dispatch_input_release(AppContext& app, std::uint8_t device, std::uint8_t code);

// Text committed by an input method, typed into the focused edit as it is
// (no events flushed), unless it holds a control character, like typed text.
void type_committed_text(AppContext& app, std::string_view text);

}  // namespace hm::app
