// The window's input events turned into the dispatch operations' calls.
#include "hm/app/app/input.hpp"

#include <array>
#include <utility>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/core/numeric.hpp"
#include "hm/ui/text/shaping.hpp"

namespace hm::app {
namespace {

using enum KeyCode;

// The keys outside the runs of letters, digits 1 to 9 and function keys,
// which map_physical_key counts off.
constexpr std::array<std::pair<SDL_Scancode, KeyCode>, 55> kKeyTable = {{
    {SDL_SCANCODE_ESCAPE, Escape},
    {SDL_SCANCODE_GRAVE, Backquote},
    {SDL_SCANCODE_MINUS, Minus},
    {SDL_SCANCODE_EQUALS, Equal},
    {SDL_SCANCODE_BACKSPACE, Backspace},
    {SDL_SCANCODE_TAB, Tab},
    {SDL_SCANCODE_LEFTBRACKET, BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, BracketRight},
    {SDL_SCANCODE_BACKSLASH, Backslash},
    // The ISO keyboard's key beside Enter is the same physical position and
    // the systems report it as either.
    {SDL_SCANCODE_NONUSHASH, Backslash},
    {SDL_SCANCODE_CAPSLOCK, CapsLock},
    {SDL_SCANCODE_SEMICOLON, Semicolon},
    {SDL_SCANCODE_APOSTROPHE, Quote},
    {SDL_SCANCODE_RETURN, Enter},
    {SDL_SCANCODE_LSHIFT, ShiftLeft},
    {SDL_SCANCODE_COMMA, Comma},
    {SDL_SCANCODE_PERIOD, Period},
    {SDL_SCANCODE_SLASH, Slash},
    {SDL_SCANCODE_RSHIFT, ShiftRight},
    {SDL_SCANCODE_LCTRL, ControlLeft},
    {SDL_SCANCODE_LALT, AltLeft},
    {SDL_SCANCODE_SPACE, Space},
    {SDL_SCANCODE_RALT, AltRight},
    {SDL_SCANCODE_RCTRL, ControlRight},
    {SDL_SCANCODE_PRINTSCREEN, PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, ScrollLock},
    {SDL_SCANCODE_PAUSE, Pause},
    {SDL_SCANCODE_INSERT, Insert},
    {SDL_SCANCODE_HOME, Home},
    {SDL_SCANCODE_PAGEUP, PageUp},
    {SDL_SCANCODE_DELETE, Delete},
    {SDL_SCANCODE_END, End},
    {SDL_SCANCODE_PAGEDOWN, PageDown},
    {SDL_SCANCODE_UP, ArrowUp},
    {SDL_SCANCODE_LEFT, ArrowLeft},
    {SDL_SCANCODE_DOWN, ArrowDown},
    {SDL_SCANCODE_RIGHT, ArrowRight},
    {SDL_SCANCODE_NUMLOCKCLEAR, NumLock},
    {SDL_SCANCODE_KP_DIVIDE, NumpadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, NumpadMultiply},
    {SDL_SCANCODE_KP_MINUS, NumpadSubtract},
    {SDL_SCANCODE_KP_PERIOD, NumpadDecimal},
    {SDL_SCANCODE_KP_PLUS, NumpadAdd},
    {SDL_SCANCODE_KP_ENTER, NumpadEnter},
    {SDL_SCANCODE_KP_0, Numpad0},
    {SDL_SCANCODE_KP_1, Numpad1},
    {SDL_SCANCODE_KP_2, Numpad2},
    {SDL_SCANCODE_KP_3, Numpad3},
    {SDL_SCANCODE_KP_4, Numpad4},
    {SDL_SCANCODE_KP_5, Numpad5},
    {SDL_SCANCODE_KP_6, Numpad6},
    {SDL_SCANCODE_KP_7, Numpad7},
    {SDL_SCANCODE_KP_8, Numpad8},
    {SDL_SCANCODE_KP_9, Numpad9},
    // SDL puts 0 after 9; the table puts it first.
    {SDL_SCANCODE_0, Digit0},
}};

// Relies on the enumerators of a run being consecutive in KeyCode: offset(KeyA, 2) is KeyC only
// while the letters stay in order.
KeyCode offset(KeyCode first, int by) { return static_cast<KeyCode>(static_cast<int>(first) + by); }

// Asked before the typed text is looked at, so Space or Enter keeps its named key even when the
// event carries a character. Shift changes the result for Tab alone.
std::optional<ui::UiKey> named_ui_key(SDL_Keycode keycode, bool shift_held) {
    switch (keycode) {
    case SDLK_TAB: return shift_held ? ui::kKeyBackTab : ui::kKeyTab;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return ui::kKeyEnter;
    case SDLK_ESCAPE: return ui::kKeyEscape;
    case SDLK_SPACE: return ui::kKeySpace;
    case SDLK_LEFT: return ui::kKeyLeft;
    case SDLK_RIGHT: return ui::kKeyRight;
    case SDLK_UP: return ui::kKeyUp;
    case SDLK_DOWN: return ui::kKeyDown;
    case SDLK_HOME: return ui::kKeyHome;
    case SDLK_END: return ui::kKeyEnd;
    case SDLK_PAGEUP: return ui::kKeyPageUp;
    case SDLK_PAGEDOWN: return ui::kKeyPageDown;
    case SDLK_BACKSPACE: return ui::kKeyBackspace;
    case SDLK_DELETE: return ui::kKeyDelete;
    default: return std::nullopt;
    }
}

// A layout key that stands for a character: SDL gives character keys their
// Unicode value, and every other key a value with the scancode bit set.
bool is_character_key(SDL_Keycode keycode) {
    // Leaves out control characters, Delete (0x7F), surrogates and values past the end of Unicode.
    // Keys such as F1 carry SDL's scancode bit, 0x40000000, and so fail the upper bound.
    return keycode >= 0x20 && keycode != 0x7F && keycode < 0x110000 && !(keycode >= 0xD800 && keycode <= 0xDFFF);
}

}  // namespace

std::optional<std::uint8_t> mouse_button_code(MouseButton button) {
    switch (button.kind) {
    case MouseButton::Kind::Left: return static_cast<std::uint8_t>(MouseCode::Left);
    case MouseButton::Kind::Right: return static_cast<std::uint8_t>(MouseCode::Right);
    case MouseButton::Kind::Middle: return static_cast<std::uint8_t>(MouseCode::Middle);
    case MouseButton::Kind::Back: return static_cast<std::uint8_t>(MouseCode::Back);
    case MouseButton::Kind::Forward: return static_cast<std::uint8_t>(MouseCode::Forward);
    case MouseButton::Kind::Extra:
        // Three extra buttons have codes, counted on from Extra0: extra 2 is Extra0 + 2, and extra
        // 3 has none.
        if (button.extra > 2) return std::nullopt;
        return static_cast<std::uint8_t>(static_cast<std::uint8_t>(MouseCode::Extra0) + button.extra);
    }
    return std::nullopt;
}

// Maps by position, not by the character printed on the key: the key in the US layout's Q position
// gives KeyQ on a French keyboard too. SDL numbers the three runs consecutively, so a subtraction
// finds the code; F13 and other keys outside the runs and the table give nothing.
std::optional<KeyCode> map_physical_key(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return offset(KeyA, scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return offset(Digit1, scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return offset(F1, scancode - SDL_SCANCODE_F1);
    for (const auto& [sdl, code] : kKeyTable) {
        if (sdl == scancode) return code;
    }
    return std::nullopt;
}

// Tries three sources in turn: the named keys, the typed text, then the layout's key code. Text
// comes before the key code because it already reflects shift and the layout.
ui::UiKey ui_key_from_event(const KeyInput& key, bool shift_held) {
    if (const auto named = named_ui_key(key.keycode, shift_held)) return *named;
    if (key.text) {
        // Text that is present but empty means no key; the key code is not consulted as it is when
        // the text is absent.
        if (key.text->empty()) return kNoUiKey;
        std::size_t pos = 0;
        // Only the first code point becomes the key; app_key_event passes the full text on
        // separately.
        return static_cast<ui::UiKey>(ui::next_code_point(*key.text, pos));
    }
    // A key that typed nothing (held with Control, or with text input off)
    // still names its character, as hot keys want.
    if (!is_character_key(key.keycode)) return kNoUiKey;
    // SDL reports letters in lower case whatever shift does, so the capital is made here: 'a' (97)
    // becomes 97 − 97 + 65 = 'A'. Other characters stay unshifted, so shift with '1' still gives
    // '1'.
    if (shift_held && key.keycode >= 'a' && key.keycode <= 'z') return static_cast<ui::UiKey>(key.keycode - 'a' + 'A');
    return static_cast<ui::UiKey>(key.keycode);
}

float wheel_lines(const WheelTurn& turn) {
    // Forty pixels count as one line, so a pixel turn of 120 gives 3 lines, the same as a line
    // turn of 3.
    if (turn.pixels) return static_cast<float>(turn.delta) / 40.0f;
    return static_cast<float>(turn.delta);
}

void app_key_event(AppInput& input, AppContext* app, const KeyInput& key) {
    if (!app) return;
    const std::optional<KeyCode> code = map_physical_key(key.scancode);
    const std::optional<std::uint8_t> byte =
        code ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*code)) : std::nullopt;
    if (!key.pressed) {
        // A release needs just the physical code, so an unmapped key releases nothing. A press is
        // dispatched even without a code, since its character or text may still matter.
        if (byte) dispatch_input_release(*app, kDeviceKeyboard, *byte);
        return;
    }
    const std::optional<std::string_view> text = key.text ? std::optional<std::string_view>(*key.text) : std::nullopt;
    dispatch_key_input(*app, ui_key_from_event(key, input.shift_held), text, byte);
}

void app_committed_text(AppInput&, AppContext* app, std::string_view text) {
    if (app) type_committed_text(*app, text);
}

void app_pointer_moved(AppInput& input, AppContext* app, double x, double y) {
    // The deltas must be taken before the stored position is overwritten. They stay fractional, so
    // a move from 10.2 to 10.6 still drags by 0.4 although the dispatched position is whole
    // pixels.
    const double dx = x - input.cursor_position[0];
    const double dy = y - input.cursor_position[1];
    input.cursor_position = {x, y};
    // The position is stored before this check, so the first move after the context appears is
    // measured from the true last position and not from a stale one.
    if (!app) return;
    dispatch_pointer_move(*app, core::sat_f64_to_i32(x), core::sat_f64_to_i32(y));
    if (!input.held_button) return;
    const auto code = mouse_button_code(*input.held_button);
    // Whichever button is held, it drags only while the bindings assign it to kActionMouseMiddle.
    if (code && binding_matches(app->options.bindings, kActionMouseMiddle, kDeviceMouse, *code))
        dispatch_pointer_drag(*app, static_cast<float>(dx), static_cast<float>(dy));
}

void app_mouse_button(AppInput& input, AppContext* app, MouseButton button, bool pressed) {
    if (!app) return;
    if (button.kind == MouseButton::Kind::Left) {
        // The pointer is placed again first, so the click is tested against what lies under the
        // cursor now.
        dispatch_pointer_move(*app, core::sat_f64_to_i32(input.cursor_position[0]),
                              core::sat_f64_to_i32(input.cursor_position[1]));
        const bool over_ui = dispatch_pointer_button(*app, pressed);
        if (pressed) {
            // A press on the dialogs is theirs: it never starts a drag.
            input.held_button = over_ui ? std::nullopt : std::optional<MouseButton>(button);
        } else {
            // Only the button pressed last is held. If Right goes down after Left, releasing Left
            // keeps Right held.
            if (input.held_button == button) input.held_button.reset();
            // Sent even when the press belonged to the dialogs, so an action bound to the left
            // button is not left pressed.
            dispatch_input_release(*app, kDeviceMouse, static_cast<std::uint8_t>(MouseCode::Left));
        }
        return;
    }
    const auto code = mouse_button_code(button);
    if (pressed) {
        // Held even if the button has no code; app_pointer_moved checks for the code before it
        // drags.
        input.held_button = button;
        if (code) dispatch_button_press(*app, *code);
    } else {
        if (input.held_button == button) input.held_button.reset();
        if (code) dispatch_input_release(*app, kDeviceMouse, *code);
    }
}

void app_mouse_wheel(AppInput&, AppContext* app, const WheelTurn& turn) {
    if (app) dispatch_wheel(*app, wheel_lines(turn));
}

void app_focus_changed(AppInput& input, AppContext* app, bool focused) {
    // The button may be released while another window has the focus, and that release might not be
    // reported here, so the drag ends now.
    if (!focused) input.held_button.reset();
    if (app) app->unfocused = !focused;
}

// Needs no context, so a shift key pressed during start-up is already known when app_key_event
// first uses it.
void app_modifiers_changed(AppInput& input, bool shift) { input.shift_held = shift; }

// Picks the handler at compile time from the event's type. The last branch takes what the others
// leave, so a new kind of event needs its own branch before it.
void app_window_input(AppInput& input, AppContext* app, const WindowInput& event) {
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, KeyInput>) app_key_event(input, app, e);
            else if constexpr (std::is_same_v<T, CommittedText>) app_committed_text(input, app, e.text);
            else if constexpr (std::is_same_v<T, PointerMovedTo>) app_pointer_moved(input, app, e.x, e.y);
            else if constexpr (std::is_same_v<T, MouseButtonInput>) app_mouse_button(input, app, e.button, e.pressed);
            else if constexpr (std::is_same_v<T, WheelTurn>) app_mouse_wheel(input, app, e);
            else if constexpr (std::is_same_v<T, FocusChanged>) app_focus_changed(input, app, e.focused);
            else app_modifiers_changed(input, e.shift);
        },
        event);
}

}  // namespace hm::app
