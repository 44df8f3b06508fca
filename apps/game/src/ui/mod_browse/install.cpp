// Stand-in of the mod browser's installs until they are written.
#include "hm/app/ui/mod_browse/install.hpp"

#include "hm/app/game/stand_in.hpp"

namespace hm::app {

void mod_install_poll(GameScreen&, LoopContext&) { HM_STAND_IN("polling mod installs (mod_install_poll)"); }

}  // namespace hm::app
