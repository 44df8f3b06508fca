// The room of ended action levels, kept per thread.
#include "hm/game/layout/town/level_room.hpp"

#include "hm/path/pathfind/cell_room.hpp"

namespace hm::game {

namespace {

// At most this many levels of at most this many entries are kept: a plan
// pushes up to four levels, and a level rarely holds more than a few. The
// room has to hold what a busy step ends before the next plans take it up
// again (hundreds of levels in a town of thousands); it costs at most a few
// hundred kilobytes.
constexpr std::size_t kKeptLevels = 4096;
constexpr std::size_t kKeptLevelRoom = 8;

// Walks, with their paths of at most 256 cells: a few megabytes at most,
// enough for the walks a large town ends between two plans.
constexpr std::size_t kKeptWalks = 4096;

std::vector<std::vector<ActionEntry>>& kept_levels() {
    thread_local std::vector<std::vector<ActionEntry>> kept;
    return kept;
}

std::vector<std::unique_ptr<action::MoveTo>>& kept_walks() {
    thread_local std::vector<std::unique_ptr<action::MoveTo>> kept;
    return kept;
}

// Keeps an ended walk's box and path room; its found path waiting to be
// taken up goes back to the path room.
void give_back_move_record(std::unique_ptr<action::MoveTo>&& box) {
    std::unique_ptr<action::MoveTo> walk = std::move(box);
    if (walk == nullptr) return;
    if (walk->pending_path && *walk->pending_path) path::give_back_path_cells(std::move(**walk->pending_path));
    walk->pending_path.reset();
    auto& kept = kept_walks();
    if (walk->path.capacity() > action::kMaxMovePath || kept.size() >= kKeptWalks) return;
    if (kept.capacity() == 0) kept.reserve(kKeptWalks);
    kept.push_back(std::move(walk));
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
    for (ActionEntry& entry : ended) {
        if (auto* walk = std::get_if<std::unique_ptr<action::MoveTo>>(&entry.action)) {
            give_back_move_record(std::move(*walk));
        }
    }
    ended.clear();
    auto& kept = kept_levels();
    if (ended.capacity() == 0 || ended.capacity() > kKeptLevelRoom || kept.size() >= kKeptLevels) return;
    if (kept.capacity() == 0) kept.reserve(kKeptLevels);
    kept.push_back(std::move(ended));
}

std::unique_ptr<action::MoveTo> new_move_record() {
    auto& kept = kept_walks();
    if (kept.empty()) return std::make_unique<action::MoveTo>();
    std::unique_ptr<action::MoveTo> walk = std::move(kept.back());
    kept.pop_back();
    std::vector<std::int32_t> cells = std::move(walk->path);
    cells.clear();
    *walk = action::MoveTo{};
    walk->path = std::move(cells);
    return walk;
}

}  // namespace hm::game
