// SDL's events as the window's input records.
#include "hm/app/app/sdl_input.hpp"

#include <SDL.h>

#include <cstring>
#include <string>

namespace hm::app {
namespace {

// Keys whose press SDL follows with the text it typed: the character keys
// (Space among them) and the keypad's. SDL sends no text for control
// characters, so Enter, Tab, Backspace and Escape never get any.
bool may_type(const SDL_Keysym& key) {
    // Keys without a character of their own, such as F1 or the arrows, have keycodes with the
    // scancode mask bit set and fail the upper bound. SDLK_a is 97 and passes, SDLK_RETURN is 13
    // and fails.
    if (key.sym >= 0x20 && key.sym != 0x7F && key.sym < SDLK_SCANCODE_MASK) return true;
    // The keypad's keycodes carry that mask bit too, so its keys are told by scancode. Enter's
    // scancode lies inside the range and has to be taken out again.
    return key.scancode >= SDL_SCANCODE_KP_DIVIDE && key.scancode <= SDL_SCANCODE_KP_PERIOD &&
           key.scancode != SDL_SCANCODE_KP_ENTER;
}

// SDL's text is NUL-terminated within its fixed buffer.
std::string text_of(const SDL_TextInputEvent& e) { return std::string(e.text, strnlen(e.text, sizeof e.text)); }

bool is_focus_event(const SDL_Event& e) {
    return e.type == SDL_WINDOWEVENT &&
           (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST);
}

// Decides which of pump_sdl_input's two lists an event joins. A type accepted here that
// window_inputs has no case for, such as SDL_TEXTEDITING, is swallowed and never reaches the
// caller.
bool is_input_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return true;
    default: return is_focus_event(e);
    }
}

}  // namespace

std::optional<MouseButton> mouse_button_from_sdl(std::uint8_t button) {
    using Kind = MouseButton::Kind;
    switch (button) {
    // No button: window_inputs drops the whole event.
    case 0: return std::nullopt;
    case SDL_BUTTON_LEFT: return MouseButton{Kind::Left, 0};
    case SDL_BUTTON_MIDDLE: return MouseButton{Kind::Middle, 0};
    case SDL_BUTTON_RIGHT: return MouseButton{Kind::Right, 0};
    case SDL_BUTTON_X1: return MouseButton{Kind::Back, 0};
    case SDL_BUTTON_X2: return MouseButton{Kind::Forward, 0};
    // Buttons past X2 count from zero: SDL_BUTTON_X2 is 5, so button 6 becomes Extra 0 and button
    // 8 Extra 2.
    default: return MouseButton{Kind::Extra, static_cast<std::uint16_t>(button - SDL_BUTTON_X2 - 1)};
    }
}

std::vector<WindowInput> window_inputs(std::span<const SDL_Event> batch) {
    std::vector<WindowInput> out;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const SDL_Event& e = batch[i];
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Keysym& k = e.key.keysym;
            // Goes out before the key itself, so whoever handles the key already has the shift
            // state that came with it.
            out.emplace_back(std::in_place_type<ModifiersChanged>, (k.mod & KMOD_SHIFT) != 0);
            KeyInput key{k.scancode, k.sym, e.type == SDL_KEYDOWN, std::nullopt};
            // Only the event right behind the press is taken as its text. Text that arrives later,
            // or in the next batch, goes out as CommittedText instead.
            if (key.pressed && may_type(k) && i + 1 < batch.size() && batch[i + 1].type == SDL_TEXTINPUT) {
                key.text = text_of(batch[i + 1].text);
                // Steps over the text event, which would otherwise be sent a second time as
                // CommittedText.
                ++i;
            }
            out.emplace_back(std::in_place_type<KeyInput>, std::move(key));
            break;
        }
        case SDL_TEXTINPUT: out.emplace_back(std::in_place_type<CommittedText>, text_of(e.text)); break;
        case SDL_MOUSEMOTION:
            out.emplace_back(std::in_place_type<PointerMovedTo>, static_cast<double>(e.motion.x),
                             static_cast<double>(e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (const auto button = mouse_button_from_sdl(e.button.button))
                out.emplace_back(std::in_place_type<MouseButtonInput>, *button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_MOUSEWHEEL: {
            // Natural scrolling reports the turn flipped; the game wants the
            // wheel's own direction.
            const double lines = static_cast<double>(e.wheel.preciseY);
            out.emplace_back(std::in_place_type<WheelTurn>, false, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -lines : lines);
            break;
        }
        default:
            if (is_focus_event(e))
                out.emplace_back(std::in_place_type<FocusChanged>, e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            break;
        }
    }
    return out;
}

// Empties SDL's queue before anything is handled, then applies the inputs. Order holds within each
// list but not between the two. The returned events may include user events whose payload the
// caller must still take.
std::vector<SDL_Event> pump_sdl_input(AppInput& input, AppContext* app) {
    std::vector<SDL_Event> inputs, others;
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) (is_input_event(e) ? inputs : others).push_back(e);
    for (const WindowInput& w : window_inputs(inputs)) app_window_input(input, app, w);
    return others;
}

}  // namespace hm::app
