// Packages for the follow window's tests: the game's interface of the test
// kit (game_ui.hpp) with the follow dialog and the citizen action texts.
#pragma once

#include "hm/formats/datagen/follow_builders.hpp"
#include "hm/testkit/game_ui.hpp"

namespace hm::testkit {

inline datagen::UiPackageBuilder follow_ui_builder() {
    datagen::UiPackageBuilder b = game_ui_builder();
    datagen::add_follow_dialog(b);
    return b;
}

}  // namespace hm::testkit
