// The input actions: the 50 named actions that keys and mouse buttons reach
// the screens as, their built-in bindings, the bindings' form in the
// settings' Input section, and the lookups that input routing and the rebind
// dialog make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/settings/settings.hpp"

namespace hm::app {

// Devices of an input. The gamepad is known to the display names only.
inline constexpr std::uint8_t kDeviceGamepad = 0;
inline constexpr std::uint8_t kDeviceKeyboard = 1;
inline constexpr std::uint8_t kDeviceMouse = 2;

// The program's keyboard codes. Codes 61, 67 and 68 belong to no key.
enum class KeyCode : std::uint8_t {
    Escape = 0,
    F1 = 1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Digit0 = 13, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    KeyA = 23, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Backquote = 49,
    Minus = 50,
    Equal = 51,
    Backspace = 52,
    Tab = 53,
    BracketLeft = 54,
    BracketRight = 55,
    Backslash = 56,
    CapsLock = 57,
    Semicolon = 58,
    Quote = 59,
    Enter = 60,
    ShiftLeft = 62,
    Comma = 63,
    Period = 64,
    Slash = 65,
    ShiftRight = 66,
    ControlLeft = 69,
    AltLeft = 70,
    Space = 71,
    AltRight = 72,
    ControlRight = 73,
    PrintScreen = 74,
    ScrollLock = 75,
    Pause = 76,
    Insert = 77,
    Home = 78,
    PageUp = 79,
    Delete = 80,
    End = 81,
    PageDown = 82,
    ArrowUp = 83,
    ArrowLeft = 84,
    ArrowDown = 85,
    ArrowRight = 86,
    NumLock = 87,
    NumpadDivide = 88,
    NumpadMultiply = 89,
    NumpadSubtract = 90,
    NumpadDecimal = 91,
    NumpadAdd = 92,
    NumpadEnter = 93,
    Numpad0 = 94, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
};

// The mouse's codes: the pointer axes and their deltas, the buttons (the
// window library's extra buttons 0 to 2 as Extra0 to Extra2) and the wheel.
enum class MouseCode : std::uint8_t {
    X = 0,
    Y = 1,
    DeltaX = 2,
    DeltaY = 3,
    Left = 4,
    Right = 5,
    Middle = 6,
    Back = 7,
    Forward = 8,
    Extra0 = 9,
    Extra1 = 10,
    Extra2 = 11,
    Wheel = 12,
};

// A key or button: a device and its code.
struct KeyBinding {
    std::uint8_t device = 0;
    std::uint8_t code = 0;
    bool operator==(const KeyBinding&) const = default;
};

constexpr KeyBinding key_input(KeyCode k) { return {kDeviceKeyboard, static_cast<std::uint8_t>(k)}; }
constexpr KeyBinding mouse_input(MouseCode m) { return {kDeviceMouse, static_cast<std::uint8_t>(m)}; }

// One input action's bindings; its position in the list is the action's number.
struct InputBinding {
    std::string name;  // also its settings key
    std::optional<KeyBinding> primary;
    std::optional<KeyBinding> alternate;
    bool rebindable = false;
    bool operator==(const InputBinding&) const = default;
};

// An entry of the built-in action table: its default is its primary binding,
// and no action has a default alternate.
struct InputAction {
    std::string_view name;
    KeyBinding default_binding;
    bool rebindable = true;
};

inline constexpr std::size_t kInputActionCount = 50;

// The built-in action table, in action-number order.
inline constexpr std::array<InputAction, kInputActionCount> INPUT_ACTIONS = {{
    {"MouseX", mouse_input(MouseCode::X), false},
    {"MouseY", mouse_input(MouseCode::Y), false},
    {"MouseDeltaX", mouse_input(MouseCode::DeltaX), false},
    {"MouseDeltaY", mouse_input(MouseCode::DeltaY), false},
    {"MouseWheel", mouse_input(MouseCode::Wheel), false},
    {"MouseLeft", mouse_input(MouseCode::Left)},
    {"MouseRight", mouse_input(MouseCode::Right)},
    {"MouseMiddle", mouse_input(MouseCode::Middle)},
    {"Cancel", key_input(KeyCode::Escape)},
    {"RotateLeft", key_input(KeyCode::KeyQ)},
    {"RotateRight", key_input(KeyCode::KeyE)},
    {"Forward", key_input(KeyCode::KeyW)},
    {"Back", key_input(KeyCode::KeyS)},
    {"Left", key_input(KeyCode::KeyA)},
    {"Right", key_input(KeyCode::KeyD)},
    {"ZoomIn", key_input(KeyCode::Insert)},
    {"ZoomOut", key_input(KeyCode::Delete)},
    {"PitchUp", key_input(KeyCode::PageUp)},
    {"PitchDown", key_input(KeyCode::PageDown)},
    {"StructureLeft", key_input(KeyCode::KeyR)},
    {"StructureRight", key_input(KeyCode::KeyT)},
    {"StructureType", key_input(KeyCode::KeyF)},
    {"PathMethod", key_input(KeyCode::ShiftLeft)},
    {"TogglePause", key_input(KeyCode::Space)},
    {"Toolbar0", key_input(KeyCode::F1)},
    {"Toolbar1", key_input(KeyCode::F2)},
    {"Toolbar2", key_input(KeyCode::F3)},
    {"Toolbar3", key_input(KeyCode::F4)},
    {"Toolbar4", key_input(KeyCode::F5)},
    {"Toolbar5", key_input(KeyCode::F6)},
    {"Toolbar6", key_input(KeyCode::F7)},
    {"Toolbar7", key_input(KeyCode::F8)},
    {"Toolbar8", key_input(KeyCode::F9)},
    {"ScreenshotNoUI", key_input(KeyCode::PrintScreen)},
    {"Screenshot", key_input(KeyCode::ScrollLock)},
    {"Tool0", key_input(KeyCode::Digit1)},
    {"Tool1", key_input(KeyCode::Digit2)},
    {"Tool2", key_input(KeyCode::Digit3)},
    {"Tool3", key_input(KeyCode::Digit4)},
    {"Tool4", key_input(KeyCode::Digit5)},
    {"Tool5", key_input(KeyCode::Digit6)},
    {"Tool6", key_input(KeyCode::Digit7)},
    {"Tool7", key_input(KeyCode::Digit8)},
    {"Tool8", key_input(KeyCode::Digit9)},
    {"Tool9", key_input(KeyCode::Digit0)},
    {"Camera0", key_input(KeyCode::KeyZ)},
    {"Camera1", key_input(KeyCode::KeyX)},
    {"Camera2", key_input(KeyCode::KeyC)},
    {"Camera3", key_input(KeyCode::KeyV)},
    {"Camera4", key_input(KeyCode::KeyB)},
}};

// Action numbers that the input routing itself looks at.
inline constexpr std::uint32_t kActionMouseLeft = 5;
inline constexpr std::uint32_t kActionMouseMiddle = 7;
inline constexpr std::uint32_t kActionCancel = 8;
static_assert(INPUT_ACTIONS[kActionMouseLeft].name == "MouseLeft");
static_assert(INPUT_ACTIONS[kActionMouseMiddle].name == "MouseMiddle");
static_assert(INPUT_ACTIONS[kActionCancel].name == "Cancel");

// Action numbers that the game screen's input looks at.
inline constexpr std::uint32_t kActionMouseRight = 6;
inline constexpr std::uint32_t kActionZoomIn = 15;
inline constexpr std::uint32_t kActionZoomOut = 16;
inline constexpr std::uint32_t kActionPitchUp = 17;
inline constexpr std::uint32_t kActionPitchDown = 18;
inline constexpr std::uint32_t kActionStructureLeft = 19;
inline constexpr std::uint32_t kActionStructureRight = 20;
inline constexpr std::uint32_t kActionStructureType = 21;
inline constexpr std::uint32_t kActionTogglePause = 23;
inline constexpr std::uint32_t kActionScreenshotNoUi = 33;
inline constexpr std::uint32_t kActionScreenshot = 34;
static_assert(INPUT_ACTIONS[kActionMouseRight].name == "MouseRight");
static_assert(INPUT_ACTIONS[kActionZoomIn].name == "ZoomIn");
static_assert(INPUT_ACTIONS[kActionZoomOut].name == "ZoomOut");
static_assert(INPUT_ACTIONS[kActionPitchUp].name == "PitchUp");
static_assert(INPUT_ACTIONS[kActionPitchDown].name == "PitchDown");
static_assert(INPUT_ACTIONS[kActionStructureLeft].name == "StructureLeft");
static_assert(INPUT_ACTIONS[kActionStructureRight].name == "StructureRight");
static_assert(INPUT_ACTIONS[kActionStructureType].name == "StructureType");
static_assert(INPUT_ACTIONS[kActionTogglePause].name == "TogglePause");
static_assert(INPUT_ACTIONS[kActionScreenshotNoUi].name == "ScreenshotNoUI");
static_assert(INPUT_ACTIONS[kActionScreenshot].name == "Screenshot");

// One binding per table entry: the default as the primary, no alternate.
std::vector<InputBinding> default_input_bindings();

// The defaults, each rebindable action then overridden from the Input
// section: its name holds the primary, its name + "Alt" the alternate, as
// device × 256 + code. A value that is not a signed 32-bit decimal keeps the
// default; a negative one unbinds; otherwise the device and code are the
// value's second and first bytes (higher bits are masked off, not refused).
std::vector<InputBinding> read_input_bindings(const Settings& store);

// The rebindable bindings into the Input section, in table order, as read
// back by read_input_bindings (-1 for none). Storing the file is the caller's.
void write_input_bindings(const std::vector<InputBinding>& bindings, Settings& store);

// The numbers of the actions whose primary or alternate is (device, code),
// in table order, rebindable or not.
std::vector<std::uint32_t> actions_bound_to(const std::vector<InputBinding>& bindings, std::uint8_t device,
                                            std::uint8_t code);

// Whether the action exists and its primary or alternate is (device, code).
bool binding_matches(const std::vector<InputBinding>& bindings, std::uint32_t action, std::uint8_t device,
                     std::uint8_t code);

// Takes (device, code) away from the action at index, primary and alternate
// alike; an index past the list does nothing.
void unbind_duplicate_key(std::vector<InputBinding>& bindings, std::size_t index, std::uint8_t device,
                          std::uint8_t code);

}  // namespace hm::app
