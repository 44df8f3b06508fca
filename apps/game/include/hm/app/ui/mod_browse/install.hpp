// Mod installs started from the mod manager's browser, polled once a frame.
#pragma once

namespace hm::app {

struct GameScreen;
struct LoopContext;

// The game screen's open mod manager: answers of its browser's requests.
void mod_install_poll(GameScreen& screen, LoopContext& ctx);

}  // namespace hm::app
