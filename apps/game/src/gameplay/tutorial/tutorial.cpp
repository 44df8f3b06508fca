// Stand-ins of the tutorial until it is written; each says once that it ran.
#include "hm/app/gameplay/tutorial/tutorial.hpp"

#include "hm/app/game/stand_in.hpp"

namespace hm::app {

void show_tutorial_step(GameScreen&) { HM_STAND_IN("the tutorial's dialog (show_tutorial_step)"); }
void advance_tutorial(GameScreen&, LoopContext&) { HM_STAND_IN("the tutorial (advance_tutorial)"); }
void refresh_tutorial_buttons(GameScreen&, LoopContext&) {
    HM_STAND_IN("the tutorial window's buttons (refresh_tutorial_buttons)");
}

}  // namespace hm::app
