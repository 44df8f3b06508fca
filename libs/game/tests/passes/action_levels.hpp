// Building action levels by hand for the passes' tests.
#pragma once

#include <utility>
#include <vector>

#include "hm/game/model/character.hpp"

namespace hm::game::test {

// An action level of the actions, each started or not.
template <typename... A>
std::vector<ActionEntry> level(bool started, A... actions) {
    std::vector<ActionEntry> l;
    (l.push_back(ActionEntry{CharacterAction{std::move(actions)}, started}), ...);
    return l;
}

}  // namespace hm::game::test
