// The window's input: physical keys to key codes, key events to UI keys,
// wheel turns to lines, buttons to codes, the handler's held button and
// drags, and SDL's events through its dummy video driver to the screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "../loops/input_screen.hpp"
#include "hm/app/app/input.hpp"
#include "hm/app/app/sdl_input.hpp"

namespace hm::app {
namespace {

using Kind = MouseButton::Kind;
// The second field numbers only the Extra buttons; the named kinds carry 0 there, and the expected
// values below are built from these same constants.
constexpr MouseButton kLeft{Kind::Left, 0};
constexpr MouseButton kRight{Kind::Right, 0};
constexpr MouseButton kMiddle{Kind::Middle, 0};
// Counts the buttons past Forward from 0: SDL's button 6 is extra(0), so SDL's 255 comes out as
// extra(249).
constexpr MouseButton extra(std::uint16_t n) { return {Kind::Extra, n}; }

// ---- pure conversions ----

TEST(PhysicalKeys, EveryKeyCodeRow) {
    using enum KeyCode;
    // Pairs rather than a map from key codes, because two scancodes share one code: both the
    // backslash key and SDL's NONUSHASH give Backslash.
    const std::vector<std::pair<SDL_Scancode, KeyCode>> rows = {
        {SDL_SCANCODE_ESCAPE, Escape},
        {SDL_SCANCODE_F1, F1}, {SDL_SCANCODE_F2, F2}, {SDL_SCANCODE_F3, F3}, {SDL_SCANCODE_F4, F4},
        {SDL_SCANCODE_F5, F5}, {SDL_SCANCODE_F6, F6}, {SDL_SCANCODE_F7, F7}, {SDL_SCANCODE_F8, F8},
        {SDL_SCANCODE_F9, F9}, {SDL_SCANCODE_F10, F10}, {SDL_SCANCODE_F11, F11}, {SDL_SCANCODE_F12, F12},
        {SDL_SCANCODE_0, Digit0}, {SDL_SCANCODE_1, Digit1}, {SDL_SCANCODE_2, Digit2}, {SDL_SCANCODE_3, Digit3},
        {SDL_SCANCODE_4, Digit4}, {SDL_SCANCODE_5, Digit5}, {SDL_SCANCODE_6, Digit6}, {SDL_SCANCODE_7, Digit7},
        {SDL_SCANCODE_8, Digit8}, {SDL_SCANCODE_9, Digit9},
        {SDL_SCANCODE_A, KeyA}, {SDL_SCANCODE_B, KeyB}, {SDL_SCANCODE_C, KeyC}, {SDL_SCANCODE_D, KeyD},
        {SDL_SCANCODE_E, KeyE}, {SDL_SCANCODE_F, KeyF}, {SDL_SCANCODE_G, KeyG}, {SDL_SCANCODE_H, KeyH},
        {SDL_SCANCODE_I, KeyI}, {SDL_SCANCODE_J, KeyJ}, {SDL_SCANCODE_K, KeyK}, {SDL_SCANCODE_L, KeyL},
        {SDL_SCANCODE_M, KeyM}, {SDL_SCANCODE_N, KeyN}, {SDL_SCANCODE_O, KeyO}, {SDL_SCANCODE_P, KeyP},
        {SDL_SCANCODE_Q, KeyQ}, {SDL_SCANCODE_R, KeyR}, {SDL_SCANCODE_S, KeyS}, {SDL_SCANCODE_T, KeyT},
        {SDL_SCANCODE_U, KeyU}, {SDL_SCANCODE_V, KeyV}, {SDL_SCANCODE_W, KeyW}, {SDL_SCANCODE_X, KeyX},
        {SDL_SCANCODE_Y, KeyY}, {SDL_SCANCODE_Z, KeyZ},
        {SDL_SCANCODE_GRAVE, Backquote}, {SDL_SCANCODE_MINUS, Minus}, {SDL_SCANCODE_EQUALS, Equal},
        {SDL_SCANCODE_BACKSPACE, Backspace}, {SDL_SCANCODE_TAB, Tab}, {SDL_SCANCODE_LEFTBRACKET, BracketLeft},
        {SDL_SCANCODE_RIGHTBRACKET, BracketRight}, {SDL_SCANCODE_BACKSLASH, Backslash},
        {SDL_SCANCODE_NONUSHASH, Backslash}, {SDL_SCANCODE_CAPSLOCK, CapsLock},
        {SDL_SCANCODE_SEMICOLON, Semicolon}, {SDL_SCANCODE_APOSTROPHE, Quote}, {SDL_SCANCODE_RETURN, Enter},
        {SDL_SCANCODE_LSHIFT, ShiftLeft}, {SDL_SCANCODE_COMMA, Comma}, {SDL_SCANCODE_PERIOD, Period},
        {SDL_SCANCODE_SLASH, Slash}, {SDL_SCANCODE_RSHIFT, ShiftRight}, {SDL_SCANCODE_LCTRL, ControlLeft},
        {SDL_SCANCODE_LALT, AltLeft}, {SDL_SCANCODE_SPACE, Space}, {SDL_SCANCODE_RALT, AltRight},
        {SDL_SCANCODE_RCTRL, ControlRight}, {SDL_SCANCODE_PRINTSCREEN, PrintScreen},
        {SDL_SCANCODE_SCROLLLOCK, ScrollLock}, {SDL_SCANCODE_PAUSE, Pause}, {SDL_SCANCODE_INSERT, Insert},
        {SDL_SCANCODE_HOME, Home}, {SDL_SCANCODE_PAGEUP, PageUp}, {SDL_SCANCODE_DELETE, Delete},
        {SDL_SCANCODE_END, End}, {SDL_SCANCODE_PAGEDOWN, PageDown}, {SDL_SCANCODE_UP, ArrowUp},
        {SDL_SCANCODE_LEFT, ArrowLeft}, {SDL_SCANCODE_DOWN, ArrowDown}, {SDL_SCANCODE_RIGHT, ArrowRight},
        {SDL_SCANCODE_NUMLOCKCLEAR, NumLock}, {SDL_SCANCODE_KP_DIVIDE, NumpadDivide},
        {SDL_SCANCODE_KP_MULTIPLY, NumpadMultiply}, {SDL_SCANCODE_KP_MINUS, NumpadSubtract},
        {SDL_SCANCODE_KP_PERIOD, NumpadDecimal}, {SDL_SCANCODE_KP_PLUS, NumpadAdd},
        {SDL_SCANCODE_KP_ENTER, NumpadEnter},
        {SDL_SCANCODE_KP_0, Numpad0}, {SDL_SCANCODE_KP_1, Numpad1}, {SDL_SCANCODE_KP_2, Numpad2},
        {SDL_SCANCODE_KP_3, Numpad3}, {SDL_SCANCODE_KP_4, Numpad4}, {SDL_SCANCODE_KP_5, Numpad5},
        {SDL_SCANCODE_KP_6, Numpad6}, {SDL_SCANCODE_KP_7, Numpad7}, {SDL_SCANCODE_KP_8, Numpad8},
        {SDL_SCANCODE_KP_9, Numpad9},
    };
    // An empty optional compares unequal to any key code, so a scancode without a mapping shows up
    // here as a failure with its SDL name and the loop goes on to the next row.
    for (const auto& [scancode, want] : rows)
        EXPECT_EQ(map_physical_key(scancode), want) << SDL_GetScancodeName(scancode);
    // The numbers the settings store: spot checks of the enumeration.
    EXPECT_EQ(static_cast<int>(*map_physical_key(SDL_SCANCODE_A)), 23);
    // The handler puts these same numbers into its records: letting go of A, code 23, is expected
    // further down as RawRelease{1, 23}. Moving an entry of the enumeration would therefore change
    // both the stored bindings and what the screens receive.
    EXPECT_EQ(static_cast<int>(*map_physical_key(SDL_SCANCODE_0)), 13);
    EXPECT_EQ(static_cast<int>(*map_physical_key(SDL_SCANCODE_KP_9)), 103);
    EXPECT_EQ(static_cast<int>(*map_physical_key(SDL_SCANCODE_LCTRL)), 69);

    // Every code but 61, 67 and 68 belongs to some key, and no key gives
    // a code past the table.
    std::set<int> codes;
    // Walks the whole scancode range, including numbers SDL gives no key. Results go into a set,
    // so the two scancodes for Backslash count once.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        if (const auto c = map_physical_key(static_cast<SDL_Scancode>(s))) codes.insert(static_cast<int>(*c));
    }
    // Codes 0 to 103 less the three gaps leave 101 values. Comparing whole sets fails both ways:
    // on a code that no key reaches, and on a key that gives one of the gaps or a number above
    // 103.
    std::set<int> want;
    for (int c = 0; c <= 103; ++c) {
        if (c != 61 && c != 67 && c != 68) want.insert(c);
    }
    EXPECT_EQ(codes, want);
}

// Keys that exist on some keyboards but have no entry in the key table must give an empty
// optional, not a neighbouring code. The last value, 511, is the highest number below
// SDL_NUM_SCANCODES, so the lookup is tried at the very end of its range.
TEST(PhysicalKeys, KeysWithoutACode) {
    for (const SDL_Scancode s :
         {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_INTERNATIONAL1, SDL_SCANCODE_INTERNATIONAL3,
          SDL_SCANCODE_LANG1, SDL_SCANCODE_LANG2, SDL_SCANCODE_APPLICATION, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI,
          SDL_SCANCODE_MODE, SDL_SCANCODE_HELP, SDL_SCANCODE_F13, SDL_SCANCODE_F24, SDL_SCANCODE_KP_EQUALS,
          SDL_SCANCODE_KP_COMMA, SDL_SCANCODE_KP_00, SDL_SCANCODE_KP_LEFTPAREN, SDL_SCANCODE_MUTE,
          SDL_SCANCODE_AUDIONEXT, SDL_SCANCODE_AC_BACK, SDL_SCANCODE_SLEEP, static_cast<SDL_Scancode>(511)})
        EXPECT_EQ(map_physical_key(s), std::nullopt) << s;
}

// How a key press becomes a dialog key. Named keys such as Tab and Enter are taken from the
// keycode first, then the typed text is used, and only when there is no text at all does the
// keycode's own character count.
TEST(UiKeys, FromKeyEvents) {
    struct Case {
        SDL_Keycode keycode;
        // Three states matter. No value means the press came without text, so the keycode's
        // character is used; an empty string means there was text with nothing in it, which gives
        // kNoUiKey even for the A key; otherwise the first character of the text is the key.
        std::optional<std::string> text;
        // Shift turns Tab into kKeyBackTab and a letter without text into its capital. Where text
        // exists the case comes from the text, and a digit without text stays as it is: Shift with
        // 1 gives '1', since the layout's shifted sign is not known here.
        bool shift;
        ui::UiKey want;
    };
    // Enter with "\r" and Space with " " show that a named key wins over its text. The text with
    // bytes c3 a9, t, c3 a9 is UTF-8 for three characters, of which only the first is taken: code
    // point 0xE9.
    const std::vector<Case> cases = {
        {SDLK_TAB, std::nullopt, false, ui::kKeyTab},
        {SDLK_TAB, std::nullopt, true, ui::kKeyBackTab},
        {SDLK_RETURN, "\r", false, ui::kKeyEnter},
        {SDLK_KP_ENTER, std::nullopt, false, ui::kKeyEnter},
        {SDLK_ESCAPE, std::nullopt, false, ui::kKeyEscape},
        {SDLK_SPACE, " ", false, ui::kKeySpace},
        {SDLK_LEFT, std::nullopt, false, ui::kKeyLeft},
        {SDLK_RIGHT, std::nullopt, false, ui::kKeyRight},
        {SDLK_UP, std::nullopt, false, ui::kKeyUp},
        {SDLK_DOWN, std::nullopt, false, ui::kKeyDown},
        {SDLK_HOME, std::nullopt, false, ui::kKeyHome},
        {SDLK_END, std::nullopt, false, ui::kKeyEnd},
        {SDLK_PAGEUP, std::nullopt, false, ui::kKeyPageUp},
        {SDLK_PAGEDOWN, std::nullopt, false, ui::kKeyPageDown},
        {SDLK_BACKSPACE, std::nullopt, false, ui::kKeyBackspace},
        {SDLK_DELETE, std::nullopt, false, ui::kKeyDelete},
        // The text as the layout typed it.
        {SDLK_a, "a", false, 'a'},
        {SDLK_a, "A", true, 'A'},
        {SDLK_2, "\"", true, '"'},
        {SDLK_e, "\xc3\xa9t\xc3\xa9", false, 0xE9},
        {SDLK_KP_4, "4", false, '4'},
        {SDLK_a, "", false, kNoUiKey},
        // No text (Control held): the layout's character.
        {SDLK_a, std::nullopt, false, 'a'},
        {SDLK_a, std::nullopt, true, 'A'},
        {SDLK_1, std::nullopt, true, '1'},
        {0xDF, std::nullopt, false, 0xDF},  // ß
        // Keys that are neither.
        {SDLK_F1, std::nullopt, false, kNoUiKey},
        {SDLK_KP_4, std::nullopt, false, kNoUiKey},
        {SDLK_LSHIFT, std::nullopt, true, kNoUiKey},
        {SDLK_UNKNOWN, std::nullopt, false, kNoUiKey},
        {0x7F, std::nullopt, false, ui::kKeyDelete},
    };
    for (const Case& c : cases) {
        // The scancode stays unknown in each case, which shows that the dialog key depends on the
        // layout's keycode and the text, not on the physical position of the key.
        const KeyInput key{SDL_SCANCODE_UNKNOWN, c.keycode, true, c.text};
        // The dash in the message stands for a missing text, so that a failure tells it apart from
        // an empty one.
        EXPECT_EQ(ui_key_from_event(key, c.shift), c.want) << SDL_GetKeyName(c.keycode) << " " << c.text.value_or("-");
    }
}

// Turns given in pixels are divided by 40: 120 pixels are 3 lines and -20 are half a line back.
// Turns already in lines pass through unchanged, and infinity is handed on rather than clamped.
TEST(WheelAndButtons, WheelLinesAndButtonCodes) {
    EXPECT_EQ(wheel_lines({true, 120.0}), 3.0f);
    EXPECT_EQ(wheel_lines({true, -20.0}), -0.5f);
    EXPECT_EQ(wheel_lines({false, -1.5}), -1.5f);
    EXPECT_EQ(wheel_lines({true, std::numeric_limits<double>::infinity()}), std::numeric_limits<float>::infinity());
    // NaN is unequal to itself, so it needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(wheel_lines({false, std::numeric_limits<double>::quiet_NaN()})));

    // The settings' codes run left 4, right 5, middle 6, back 7, forward 8, then 9 to 11 for extra
    // buttons 0 to 2. From extra(3) on there is no code, and the answer is empty instead of 12.
    const std::vector<std::pair<MouseButton, std::optional<std::uint8_t>>> codes = {
        {kLeft, 4},     {kRight, 5},    {kMiddle, 6},   {{Kind::Back, 0}, 7}, {{Kind::Forward, 0}, 8},
        {extra(0), 9},  {extra(1), 10}, {extra(2), 11}, {extra(3), std::nullopt}, {extra(65535), std::nullopt},
    };
    for (const auto& [button, code] : codes) EXPECT_EQ(mouse_button_code(button), code) << int(button.kind) << button.extra;

    // SDL counts the middle button before the right one, 2 and 3, the reverse of the codes above,
    // so the two tables must not be mixed up. SDL's 0 is no button, and numbers from 6 up become
    // extra buttons with 6 taken off.
    const std::vector<std::pair<int, std::optional<MouseButton>>> sdl = {
        {0, std::nullopt},      {1, kLeft},     {2, kMiddle},   {3, kRight},          {4, MouseButton{Kind::Back, 0}},
        {5, MouseButton{Kind::Forward, 0}}, {6, extra(0)}, {8, extra(2)}, {9, extra(3)}, {255, extra(249)},
    };
    for (const auto& [n, want] : sdl) EXPECT_EQ(mouse_button_from_sdl(static_cast<std::uint8_t>(n)), want) << n;
}

// ---- the handler ----

// The handler's records over the input fixture.
struct Handler : InputFixture {
    // The handler's own memory between events: the last pointer position, the held button and
    // Shift. It lives as long as the fixture, so a drag may begin in one run() and go on in the
    // next.
    AppInput input;
    // Feeds the records in order with the fixture's app as the context. The tests then read the
    // outcome with take_inputs() and take_ui_events(); each take holds only what came since the
    // one before.
    void run(const std::vector<WindowInput>& events) {
        for (const WindowInput& e : events) app_window_input(input, &app, e);
    }
};

WindowInput move(double x, double y) { return PointerMovedTo{x, y}; }
WindowInput press(MouseButton b) { return MouseButtonInput{b, true}; }
WindowInput release(MouseButton b) { return MouseButtonInput{b, false}; }
// Without a text argument the press typed nothing, as with Shift or Tab. That is not the same as
// passing an empty string, as the UI key cases show.
WindowInput key_down(SDL_Scancode s, SDL_Keycode k, std::optional<std::string> text = std::nullopt) {
    return KeyInput{s, k, true, std::move(text)};
}
// Releases carry no text, just as window_inputs() makes them from SDL's key-up events.
WindowInput key_up(SDL_Scancode s, SDL_Keycode k) { return KeyInput{s, k, false, std::nullopt}; }

// A press that lands on a dialog is consumed there: the screen hears PointerDownOverUi,
// held_button stays empty, and the next move therefore brings no PointerDrag.
TEST(Handler, AClickOnADialogButtonStartsNoDrag) {
    Handler h;
    // MouseMiddle on the left button too, so that any held left button drags.
    h.app.options.bindings[kActionMouseMiddle].alternate = mouse_input(MouseCode::Left);
    // The centre is taken from the laid-out button, so the press hits it wherever the layout puts
    // it.
    const auto [x, y] = h.centre("buttonOk");
    h.run({move(x, y), press(kLeft)});
    EXPECT_EQ(h.input.held_button, std::nullopt);
    h.run({move(x + 3, y - 2), release(kLeft)});
    // Positions come twice because a left press or release sends its own PointerMoved before the
    // button's record. In RawRelease the first number is 2 for a mouse button and 1 for a key, the
    // second is its code, here 4 for left. Both actions bound to the left button are released.
    EXPECT_EQ(h.take_inputs(),
              (std::vector<InputEvent>{PointerMoved{x, y}, PointerMoved{x, y}, PointerDownOverUi{},
                                       PointerMoved{x + 3, y - 2}, PointerMoved{x + 3, y - 2}, PointerUp{},
                                       RawRelease{2, 4}, ActionReleased{kActionMouseLeft},
                                       ActionReleased{kActionMouseMiddle}}));
    EXPECT_EQ(h.take_ui_events(), (std::vector<ui::UiEvent>{ui::clicked_event(h.node("buttonOk"))}));

    // Away from the dialogs the same press is held, and drags.
    h.run({move(900, 600), press(kLeft)});
    // PointerDown instead of PointerDownOverUi goes with a held button: the handler remembers the
    // left button only when no dialog took the press.
    EXPECT_EQ(h.input.held_button, kLeft);
    // The drag is the new position less the last one: 910 - 900 = 10 and 590 - 600 = -10. It
    // follows the PointerMoved of the same move, and the release clears the held button.
    h.run({move(910, 590), release(kLeft)});
    EXPECT_EQ(h.input.held_button, std::nullopt);
    EXPECT_EQ(h.take_inputs(),
              (std::vector<InputEvent>{PointerMoved{900, 600}, PointerMoved{900, 600}, PointerDown{},
                                       PointerMoved{910, 590}, PointerDrag{10.0f, -10.0f}, PointerMoved{910, 590},
                                       PointerUp{}, RawRelease{2, 4}, ActionReleased{kActionMouseLeft},
                                       ActionReleased{kActionMouseMiddle}}));
}

// One button is held at a time. A press of another button takes its place, even one without a
// code, and so ends a running drag.
TEST(Handler, TheMiddleButtonDragsAndAnExtraButtonEndsTheDrag) {
    Handler h;
    h.run({move(900, 600), press(kMiddle), move(903, 598)});
    // Unlike the left button, the middle one sends no second PointerMoved and no PointerDown, only
    // its action. The drag is 903 - 900 = 3 and 598 - 600 = -2.
    EXPECT_EQ(h.take_inputs(), (std::vector<InputEvent>{PointerMoved{900, 600}, ActionPressed{kActionMouseMiddle},
                                                        PointerMoved{903, 598}, PointerDrag{3.0f, -2.0f}}));
    // Extra button 3 has no code: nothing reaches the dialogs or the screen,
    // but it is held now, so the drag is over.
    h.run({press(extra(3)), move(905, 598), release(extra(3))});
    // Letting go of the extra button empties the field; the middle button, still down, is not put
    // back. Neither the move to 905 nor the one to 907 drags.
    EXPECT_EQ(h.input.held_button, std::nullopt);
    h.run({move(907, 598), release(kMiddle)});
    // The middle button's release still sends its raw record and its action, although it was no
    // longer the held button. Without that an action pressed earlier would stay pressed for the
    // screen.
    EXPECT_EQ(h.take_inputs(), (std::vector<InputEvent>{PointerMoved{905, 598}, PointerMoved{907, 598},
                                                        RawRelease{2, 6}, ActionReleased{kActionMouseMiddle}}));
    // Extra buttons 0 to 2 have codes; the right button is held without a drag.
    h.run({press(extra(2)), release(extra(2)), press(kRight), move(917, 598), release(kRight)});
    // Extra button 2 has code 11 and shows only as a raw release. The right button presses action
    // 6, and the move of 10 pixels while it is held gives no PointerDrag, because its action is
    // not one that drags.
    EXPECT_EQ(h.take_inputs(), (std::vector<InputEvent>{RawRelease{2, 11}, ActionPressed{6}, PointerMoved{917, 598},
                                                        RawRelease{2, 5}, ActionReleased{6}}));
}

// A release outside the window may never arrive, so losing the focus must drop the held button
// itself; otherwise the first move after coming back would drag by the whole distance.
TEST(Handler, LosingTheFocusEndsADrag) {
    Handler h;
    h.run({move(900, 600), press(kMiddle), FocusChanged{false}});
    EXPECT_EQ(h.input.held_button, std::nullopt);
    EXPECT_TRUE(h.app.unfocused);
    // Moves are still reported while unfocused. The 50 pixels from 900 to 950 give no PointerDrag,
    // and regaining the focus only clears the flag and does not bring the held button back.
    h.run({move(950, 650), FocusChanged{true}});
    EXPECT_FALSE(h.app.unfocused);
    EXPECT_EQ(h.take_inputs(), (std::vector<InputEvent>{PointerMoved{900, 600}, ActionPressed{kActionMouseMiddle},
                                                        PointerMoved{950, 650}}));
}

TEST(Handler, PixelWheelTurnsAreFortyPixelsALine) {
    Handler h;
    // Twenty rows make the list longer than it can show, so there is something to scroll. The
    // sprite list passed with them has the same length and holds no sprites.
    std::vector<std::string> rows(20, "row");
    ui::set_list_items(h.app.ui, h.list_id(), rows, std::vector<std::optional<ui::UiSprite>>(20));
    const auto [x, y] = h.centre("listItems");
    h.run({move(x, y), WheelTurn{true, -120.0}});
    // A turn of -120 moves the list forward by 120, so the sign is reversed and the dialogs work
    // in pixels, not lines.
    EXPECT_EQ(h.list().scroll, 120);  // the dialogs saw 120 pixels
    h.run({move(900, 600), WheelTurn{true, 120.0}, WheelTurn{false, -2.0}});
    // The turn over the list is missing here, as the dialogs used it up. Away from them the screen
    // gets lines: 120 pixels / 40 = 3, and a turn of -2 lines unchanged.
    EXPECT_EQ(h.take_inputs(), (std::vector<InputEvent>{PointerMoved{x, y}, PointerMoved{900, 600}, Wheel{3.0f},
                                                        Wheel{-2.0f}}));
}

// Text goes to the focused edit, Tab moves the focus, and the screen still hears the releases of
// keys whose presses the dialogs used.
TEST(Handler, KeysTextAndShift) {
    Handler h;
    const auto [x, y] = h.centre("editName");
    h.run({move(x, y), press(kLeft), release(kLeft)});
    // Throws away the records of the focusing click, so that the next take holds only what the
    // keys caused.
    h.take_inputs();
    // ModifiersChanged comes ahead of the key, as it does in window_inputs(). The handler follows
    // Shift through that record; the Shift key's own press is an ordinary key that may be bound to
    // an action.
    h.run({ModifiersChanged{true}, key_down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), key_down(SDL_SCANCODE_H, SDLK_h, "H"),
           ModifiersChanged{false}, key_up(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), key_down(SDL_SCANCODE_I, SDLK_i, "i"),
           CommittedText{"!?"}, key_down(SDL_SCANCODE_TAB, SDLK_TAB), key_up(SDL_SCANCODE_TAB, SDLK_TAB)});
    EXPECT_EQ(h.edit_text("editName"), "Hi!?");
    EXPECT_EQ(h.app.ui.focused, h.node("buttonOk"));  // Tab moved on
    // Shift reaches the screen as PathMethod's key; typed keys and Tab only as releases.
    EXPECT_EQ(h.take_inputs(), (std::vector<InputEvent>{ActionPressed{22}, RawRelease{1, 62}, ActionReleased{22},
                                                        RawRelease{1, 53}}));
    // Shift+Tab goes back; a key without a code reaches the dialogs only.
    h.run({ModifiersChanged{true}, key_down(SDL_SCANCODE_TAB, SDLK_TAB), ModifiersChanged{false},
           key_down(SDL_SCANCODE_LGUI, SDLK_LGUI), key_up(SDL_SCANCODE_LGUI, SDLK_LGUI)});
    // With Shift held the same Tab press becomes the back-tab key. The batch has no release of
    // Tab, and the LGUI key has no code, so not even a raw release reaches the screen.
    EXPECT_EQ(h.app.ui.focused, h.node("editName"));
    EXPECT_TRUE(h.take_inputs().empty());
}

// Before a context exists the handler must still follow position, Shift and focus, or the first
// events afterwards would start from stale values. Everything meant for dialogs and screens is
// dropped.
TEST(Handler, WithoutAContextOnlyTheHandlersOwnStateMoves) {
    AppInput input;
    const std::vector<WindowInput> events = {move(10, 20), press(kMiddle), key_down(SDL_SCANCODE_A, SDLK_a, "a"),
                                             WheelTurn{false, 1.0}, CommittedText{"x"}, ModifiersChanged{true},
                                             move(15, 18)};
    for (const WindowInput& e : events) app_window_input(input, nullptr, e);
    // The later of the two moves counts: (10, 20) was replaced by (15, 18).
    EXPECT_EQ(input.cursor_position, (std::array<double, 2>{15, 18}));
    EXPECT_EQ(input.held_button, std::nullopt);  // buttons need a context
    EXPECT_TRUE(input.shift_held);
    // Set by hand, because a press without a context is not remembered. It shows that a focus loss
    // clears the field even when there is no app to tell.
    input.held_button = kMiddle;
    app_window_input(input, nullptr, FocusChanged{false});
    EXPECT_EQ(input.held_button, std::nullopt);

    // The first move with a context drags by the difference to the last
    // position seen before it.
    Handler h;
    // Copying the state carries the position (15, 18) into the fixture. The move to (20, 8) then
    // drags by 20 - 15 = 5 and 8 - 18 = -10, rather than by the distance from the origin.
    h.input = input;
    h.input.held_button = kMiddle;
    h.run({move(20, 8)});
    EXPECT_EQ(h.take_inputs(), (std::vector<InputEvent>{PointerMoved{20, 8}, PointerDrag{5.0f, -10.0f}}));
}

// ---- SDL's events ----

SDL_Event sdl_key(Uint32 type, SDL_Scancode s, SDL_Keycode k, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    // The state is derived from the type, so that an event cannot say key-down in one field and
    // released in the other.
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = s;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event sdl_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // SDL's text event holds a fixed array, so the copy is limited to its size less one byte and a
    // longer text would be cut there.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}
SDL_Event sdl_motion(Sint32 x, Sint32 y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event sdl_button(Uint32 type, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}
SDL_Event sdl_wheel(float y, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // SDL reports the turn twice, as a whole number and as a fraction. The cast cuts -0.5 to 0, so
    // the half line expected in the test below can only come from preciseY.
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.preciseY = y;
    // A flipped wheel reports its direction reversed, and the window layer turns it round again:
    // -0.5 flipped is expected as 0.5.
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}
SDL_Event sdl_window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
}

// SDL sends a key press and its text as separate events. window_inputs() looks one event ahead and
// joins the text to the press directly before it; text after a release or after Enter stands alone
// as CommittedText.
TEST(SdlEvents, KeysPairWithTheTextThatFollows) {
    // The order of the batch is what is tested. "5" follows the numpad key and is joined to it,
    // while "late" comes after B's release and so must not be given to B's earlier press.
    const std::vector<SDL_Event> batch = {
        sdl_key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), sdl_text("A"),
        sdl_key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a),
        // Enter types nothing: the text after it was committed on its own.
        sdl_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN), sdl_text("\xe6\x97\xa5"),
        sdl_key(SDL_KEYDOWN, SDL_SCANCODE_KP_5, SDLK_KP_5), sdl_text("5"),
        sdl_key(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b),  // typed nothing (Control held)
        sdl_key(SDL_KEYUP, SDL_SCANCODE_B, SDLK_b), sdl_text("late"),
        sdl_wheel(2.0f), sdl_wheel(-0.5f, true), sdl_button(SDL_MOUSEBUTTONDOWN, 6), sdl_button(SDL_MOUSEBUTTONUP, 0),
        sdl_motion(-3, 7), sdl_window(SDL_WINDOWEVENT_FOCUS_LOST), sdl_window(SDL_WINDOWEVENT_RESIZED),
        sdl_window(SDL_WINDOWEVENT_FOCUS_GAINED)};
    // Each key event is preceded by its modifier state, even where that state did not change, and
    // a left Shift in the modifiers counts as held. The release of button 0 and the resize leave
    // no record, and the negative pointer position is kept.
    const std::vector<WindowInput> want = {
        ModifiersChanged{true},  KeyInput{SDL_SCANCODE_A, SDLK_a, true, "A"},
        ModifiersChanged{false}, KeyInput{SDL_SCANCODE_A, SDLK_a, false, std::nullopt},
        ModifiersChanged{false}, KeyInput{SDL_SCANCODE_RETURN, SDLK_RETURN, true, std::nullopt},
        CommittedText{"\xe6\x97\xa5"},
        ModifiersChanged{false}, KeyInput{SDL_SCANCODE_KP_5, SDLK_KP_5, true, "5"},
        ModifiersChanged{false}, KeyInput{SDL_SCANCODE_B, SDLK_b, true, std::nullopt},
        ModifiersChanged{false}, KeyInput{SDL_SCANCODE_B, SDLK_b, false, std::nullopt}, CommittedText{"late"},
        WheelTurn{false, 2.0}, WheelTurn{false, 0.5}, MouseButtonInput{extra(0), true},
        PointerMovedTo{-3, 7}, FocusChanged{false}, FocusChanged{true}};
    EXPECT_EQ(window_inputs(batch), want);
}

// SDL with its dummy video driver: no display, a real event queue.
class SdlQueue : public ::testing::Test {
protected:
    // The hint must be set before SDL_Init, because SDL picks its video driver there. A failed
    // ASSERT in SetUp also keeps the test's body from running on a queue that does not exist.
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // Drops whatever the start-up queued, so that the events pumped later are those the test
        // pushed.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(SdlQueue, PushedEventsReachTheScreenAsTheRecordsDo) {
    // A button's click, a key's text, committed text, the middle-button
    // drag, the wheel and a focus loss in a drag: once through SDL's queue,
    // once as the records the window layer makes of them.
    Handler through_sdl, through_records;
    // The positions are read from one handler and used for both, which holds because both fixtures
    // are built alike.
    const auto [bx, by] = through_sdl.centre("buttonOk");
    const auto [ex, ey] = through_sdl.centre("editName");
    const std::vector<SDL_Event> pushed = {
        sdl_motion(bx, by), sdl_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
        sdl_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
        sdl_key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a), sdl_text("a"), sdl_key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a),
        sdl_motion(ex, ey), sdl_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
        sdl_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
        sdl_key(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b, KMOD_RSHIFT), sdl_text("B"),
        sdl_key(SDL_KEYUP, SDL_SCANCODE_B, SDLK_b), sdl_text("c"),
        sdl_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN),
        sdl_motion(900, 600), sdl_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE), sdl_motion(903, 598),
        sdl_wheel(1.0f), sdl_window(SDL_WINDOWEVENT_FOCUS_LOST), sdl_motion(905, 598),
        sdl_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE), sdl_window(SDL_WINDOWEVENT_RESIZED)};
    // SDL_PushEvent wants a pointer to a non-const event, hence the copy in the loop. It returns 1
    // when the event was queued, 0 when a filter dropped it and a negative number on failure.
    for (SDL_Event e : pushed) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    // The pump hands input events to the handler and returns the remaining ones to its caller.
    // Only the resize is left over here; the focus loss counts as input.
    const std::vector<SDL_Event> others = pump_sdl_input(through_sdl.input, &through_sdl.app);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].window.event, SDL_WINDOWEVENT_RESIZED);

    // The same sequence written out as window_inputs() would make it, with a ModifiersChanged
    // before each key. The resize has no counterpart, since it is no input record.
    through_records.run({move(bx, by), press(kLeft), release(kLeft), ModifiersChanged{false},
                         key_down(SDL_SCANCODE_A, SDLK_a, "a"), ModifiersChanged{false},
                         key_up(SDL_SCANCODE_A, SDLK_a), move(ex, ey), press(kLeft), release(kLeft),
                         ModifiersChanged{true}, key_down(SDL_SCANCODE_B, SDLK_b, "B"), ModifiersChanged{false},
                         key_up(SDL_SCANCODE_B, SDLK_b), CommittedText{"c"}, ModifiersChanged{false},
                         key_down(SDL_SCANCODE_RETURN, SDLK_RETURN), move(900, 600), press(kMiddle), move(903, 598),
                         WheelTurn{false, 1.0}, FocusChanged{false}, move(905, 598), release(kMiddle)});

    // The same key behaves differently by focus: A, pressed after a click on a button, triggers
    // action 13, while B, pressed in the edit, sends only its release. After the focus loss the
    // move to 905 brings no drag.
    const std::vector<InputEvent> want = {
        PointerMoved{bx, by}, PointerMoved{bx, by}, PointerDownOverUi{}, PointerMoved{bx, by}, PointerUp{},
        RawRelease{2, 4}, ActionReleased{kActionMouseLeft},
        ActionPressed{13}, RawRelease{1, 23}, ActionReleased{13},  // A moves left: no edit has the focus
        PointerMoved{ex, ey}, PointerMoved{ex, ey}, PointerDownOverUi{}, PointerMoved{ex, ey}, PointerUp{},
        RawRelease{2, 4}, ActionReleased{kActionMouseLeft},
        RawRelease{1, 24}, ActionReleased{49},  // B typed into the edit: its release still goes out
        PointerMoved{900, 600}, ActionPressed{kActionMouseMiddle}, PointerMoved{903, 598}, PointerDrag{3.0f, -2.0f},
        Wheel{1.0f}, PointerMoved{905, 598}, RawRelease{2, 6}, ActionReleased{kActionMouseMiddle}};
    // Both handlers are compared with the written list rather than with each other, so that a
    // mistake common to both paths is also found.
    EXPECT_EQ(through_sdl.take_inputs(), want);
    EXPECT_EQ(through_records.take_inputs(), want);
    // The joined "B" reports a change at once. The committed "c" is reported only when Enter
    // arrives, directly before the commit event, so a screen sees the final text before it is told
    // that the edit is done.
    const std::vector<ui::UiEvent> ui_want = {ui::clicked_event(through_sdl.node("buttonOk")),
                                              ui::changed_event(through_sdl.node("editName")),
                                              ui::changed_event(through_sdl.node("editName")),  // "c", at Enter
                                              ui::committed_event(through_sdl.node("editName"))};
    EXPECT_EQ(through_sdl.take_ui_events(), ui_want);
    EXPECT_EQ(through_records.take_ui_events(), ui_want);
    // The earlier "a" is missing because no edit had the focus when it was typed.
    EXPECT_EQ(through_sdl.edit_text("editName"), "Bc");
    EXPECT_EQ(through_records.edit_text("editName"), "Bc");
    EXPECT_TRUE(through_sdl.app.unfocused);
    EXPECT_EQ(through_sdl.input.held_button, std::nullopt);
}

}  // namespace
}  // namespace hm::app
