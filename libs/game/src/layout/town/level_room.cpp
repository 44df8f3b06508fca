// The room of ended action levels, kept per thread.
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// At most this many levels of at most this many entries are kept: a plan
// pushes up to four levels, and a level rarely holds more than a few.
constexpr std::size_t kKeptLevels = 64;
constexpr std::size_t kKeptLevelRoom = 8;

std::vector<std::vector<ActionEntry>>& kept_levels() {
    thread_local std::vector<std::vector<ActionEntry>> kept;
    return kept;
}

}  // namespace

std::vector<ActionEntry> take_action_level() {
    auto& kept = kept_levels();
    if (kept.empty()) return {};
    std::vector<ActionEntry> level = std::move(kept.back());
    kept.pop_back();
    return level;
}

void give_back_action_level(std::vector<ActionEntry>&& level) {
    std::vector<ActionEntry> ended = std::move(level);
    ended.clear();
    auto& kept = kept_levels();
    if (ended.capacity() == 0 || ended.capacity() > kKeptLevelRoom || kept.size() >= kKeptLevels) return;
    if (kept.capacity() == 0) kept.reserve(kKeptLevels);
    kept.push_back(std::move(ended));
}

}  // namespace hm::game
