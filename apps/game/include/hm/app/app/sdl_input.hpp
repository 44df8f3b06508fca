// SDL's events as the window's input records: a key press paired with the
// text event that follows it, a text event without a key as committed text,
// the wheel, the buttons, the pointer, the focus and the Shift state.
#pragma once

#include <SDL_events.h>

#include <optional>
#include <span>
#include <vector>

#include "hm/app/app/input.hpp"

namespace hm::app {

// SDL's button number: 1 left, 2 middle, 3 right, 4 and 5 the side buttons
// (back, forward), 6 and above the extra buttons from 0; 0 is none.
std::optional<MouseButton> mouse_button_from_sdl(std::uint8_t button);

// The input records of one batch of events, in order. Every key event gives
// the Shift state first. A key press that may type takes the text event
// right after it as its text; any other text event is committed text.
// Events that are not input give nothing.
std::vector<WindowInput> window_inputs(std::span<const SDL_Event> batch);

// Takes every event waiting in SDL's queue, as one batch, and routes its
// input records. The other events are handed back for the window's own
// handling.
std::vector<SDL_Event> pump_sdl_input(AppInput& input, AppContext* app);

}  // namespace hm::app
