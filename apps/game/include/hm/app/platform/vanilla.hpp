// The process-wide vanilla mode: the program's own extensions switched off.
// The entry point sets it once, before any tool, game or dialog runs.
#pragma once

namespace hm::app {

bool vanilla_mode();
void set_vanilla_mode(bool on);

}  // namespace hm::app
