// Reading a character's action stack in the order it runs, for the delivery,
// clearing and storage tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hm/game/model/character.hpp"

namespace hm::game {

// The kinds of the levels' first actions, the level that runs first first.
inline std::vector<std::uint8_t> run_order(const ActionStack& s) {
    std::vector<std::uint8_t> out;
    for (auto it = s.levels.rbegin(); it != s.levels.rend(); ++it) out.push_back(action_kind(it->front().action));
    return out;
}

// The first action of the level that runs k-th (0: the first to run).
inline const CharacterAction& step(const ActionStack& s, std::size_t k) {
    return s.levels[s.levels.size() - 1 - k].front().action;
}

}  // namespace hm::game
