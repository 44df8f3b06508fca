// The tutorial inside a running game: its window, its steps and their goals,
// and the window's buttons.
#pragma once

namespace hm::app {

struct GameScreen;
struct LoopContext;

// Opens the tutorial window for the screen's current step.
void show_tutorial_step(GameScreen& screen);
// One update of the tutorial: its goals checked, the next step begun.
void advance_tutorial(GameScreen& screen, LoopContext& ctx);
// The tutorial window's buttons, enabled as the step allows.
void refresh_tutorial_buttons(GameScreen& screen, LoopContext& ctx);

}  // namespace hm::app
