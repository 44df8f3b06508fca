// The input half of the window's event handler: the window's key, text,
// pointer, wheel, button, focus and modifier events as small records, what
// they become (key codes, UI keys, wheel lines, button codes), and their
// routing into the dispatch operations. The records hold SDL's own numbers,
// so the conversions are pure and are tested without a display.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hm/app/settings/input_bindings.hpp"
#include "hm/ui/input/keyboard.hpp"

namespace hm::app {

struct AppContext;

// A mouse button: the five named ones, or an extra button with its number.
struct MouseButton {
    enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Extra };
    Kind kind = Kind::Left;
    std::uint16_t extra = 0;  // Extra only
    bool operator==(const MouseButton&) const = default;
};

// 4 left, 5 right, 6 middle, 7 back, 8 forward, extra buttons 0 to 2 as 9
// to 11; higher extra buttons have none.
std::optional<std::uint8_t> mouse_button_code(MouseButton button);

// What the routing keeps between the window's events; the window's App
// record holds it.
struct AppInput {
    std::array<double, 2> cursor_position{};  // physical window pixels, also before a context exists
    std::optional<MouseButton> held_button;   // the button of a drag: not pressed over the dialogs
    bool shift_held = false;
};

// A key went down (repeats too) or up.
struct KeyInput {
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;  // the physical key
    SDL_Keycode keycode = SDLK_UNKNOWN;            // the key in the keyboard layout
    bool pressed = false;
    // The text the key typed: SDL sends it as an event of its own after the
    // key, and the window layer pairs the two.
    std::optional<std::string> text;
    bool operator==(const KeyInput&) const = default;
};
// Text that an input method committed, with no key of its own.
struct CommittedText {
    std::string text;
    bool operator==(const CommittedText&) const = default;
};
struct PointerMovedTo {
    double x = 0, y = 0;  // physical window pixels
    bool operator==(const PointerMovedTo&) const = default;
};
struct MouseButtonInput {
    MouseButton button;
    bool pressed = false;
    bool operator==(const MouseButtonInput&) const = default;
};
// A vertical wheel turn in lines, or in pixels (a touchpad's), positive
// away from the player.
struct WheelTurn {
    bool pixels = false;
    double delta = 0;
    bool operator==(const WheelTurn&) const = default;
};
struct FocusChanged {
    bool focused = false;
    bool operator==(const FocusChanged&) const = default;
};
struct ModifiersChanged {
    bool shift = false;
    bool operator==(const ModifiersChanged&) const = default;
};

using WindowInput =
    std::variant<KeyInput, CommittedText, PointerMovedTo, MouseButtonInput, WheelTurn, FocusChanged, ModifiersChanged>;

// The KeyCode of a physical key; keys without one (the international and
// language keys, the menu and system keys, F13 and above, the keypad keys
// beyond the table, media keys, unknown ones) give none.
std::optional<KeyCode> map_physical_key(SDL_Scancode scancode);

// The dialogs' key: the named keys by their layout key (Tab as BackTab with
// Shift held), else the first character of the key's text; without text, a
// layout key that is a character (letters upper-cased with Shift held).
// Anything else, and empty text, gives kNoUiKey.
ui::UiKey ui_key_from_event(const KeyInput& key, bool shift_held);

// Lines as they are; pixels as a 32-bit float divided by 40.
float wheel_lines(const WheelTurn& turn);

// The handler's input events; `app` is null until the context exists, and
// then nothing but the cursor position and the handler's own state moves.
void app_key_event(AppInput& input, AppContext* app, const KeyInput& key);
void app_committed_text(AppInput& input, AppContext* app, std::string_view text);
void app_pointer_moved(AppInput& input, AppContext* app, double x, double y);
void app_mouse_button(AppInput& input, AppContext* app, MouseButton button, bool pressed);
void app_mouse_wheel(AppInput& input, AppContext* app, const WheelTurn& turn);
// Losing the focus ends a drag: the held button is forgotten.
void app_focus_changed(AppInput& input, AppContext* app, bool focused);
void app_modifiers_changed(AppInput& input, bool shift);

// One record to its handler.
void app_window_input(AppInput& input, AppContext* app, const WindowInput& event);

}  // namespace hm::app
