// The room of ended action levels, kept per thread.
#include "hm/game/layout/town/level_room.hpp"

#include <algorithm>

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

// Level lists of emptied stacks: one per citizen whose stack was taken in a
// step is plenty. A list holds room for this many levels, a plan's most.
constexpr std::size_t kKeptLevelLists = 4096;
constexpr std::size_t kLevelListRoom = 8;

std::vector<std::vector<std::vector<ActionEntry>>>& kept_level_lists() {
    thread_local std::vector<std::vector<std::vector<ActionEntry>>> kept;
    return kept;
}

void keep_level_list(std::vector<std::vector<ActionEntry>>&& levels) {
    std::vector<std::vector<ActionEntry>> ended = std::move(levels);
    for (std::vector<ActionEntry>& level : ended) give_back_action_level(std::move(level));
    ended.clear();
    auto& kept = kept_level_lists();
    if (ended.capacity() < kLevelListRoom || ended.capacity() > 4 * kLevelListRoom || kept.size() >= kKeptLevelLists)
        return;
    if (kept.capacity() == 0) kept.reserve(kKeptLevelLists);
    kept.push_back(std::move(ended));
}

std::vector<std::vector<ActionEntry>>& kept_levels() {
    thread_local std::vector<std::vector<ActionEntry>> kept;
    return kept;
}

// Goods lists of ended actions: an action names one or two goods, so lists
// of a few entries are kept and longer ones freed.
constexpr std::size_t kKeptItemLists = 4096;
constexpr std::size_t kKeptItemRoom = 8;

std::vector<std::vector<MaterialCount>>& kept_item_lists() {
    thread_local std::vector<std::vector<MaterialCount>> kept;
    return kept;
}

void give_back_item_list(std::vector<MaterialCount>&& items) {
    std::vector<MaterialCount> ended = std::move(items);
    ended.clear();
    auto& kept = kept_item_lists();
    if (ended.capacity() == 0 || ended.capacity() > kKeptItemRoom || kept.size() >= kKeptItemLists) return;
    if (kept.capacity() == 0) kept.reserve(kKeptItemLists);
    kept.push_back(std::move(ended));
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

// The newest list handed back, with its room; an empty one when none is.
template <class List>
List take_kept(std::vector<List>& kept) {
    if (kept.empty()) return {};
    List list = std::move(kept.back());
    kept.pop_back();
    return list;
}

}  // namespace

std::vector<ActionEntry> take_action_level() { return take_kept(kept_levels()); }

void give_back_action_level(std::vector<ActionEntry>&& level) {
    std::vector<ActionEntry> ended = std::move(level);
    for (ActionEntry& entry : ended) {
        if (auto* walk = std::get_if<std::unique_ptr<action::MoveTo>>(&entry.action)) {
            give_back_move_record(std::move(*walk));
        } else if (auto* consume = std::get_if<action::ConsumeRawMaterial>(&entry.action)) {
            give_back_item_list(std::move(consume->items));
        } else if (auto* pickup = std::get_if<action::PickupStoredRawMaterial>(&entry.action)) {
            give_back_item_list(std::move(pickup->items));
        }
    }
    ended.clear();
    auto& kept = kept_levels();
    if (ended.capacity() == 0 || ended.capacity() > kKeptLevelRoom || kept.size() >= kKeptLevels) return;
    if (kept.capacity() == 0) kept.reserve(kKeptLevels);
    kept.push_back(std::move(ended));
}

void make_level_room(std::vector<std::vector<ActionEntry>>& levels) {
    if (levels.size() < levels.capacity()) return;
    std::vector<std::vector<ActionEntry>> room;
    if (auto& kept = kept_level_lists(); !kept.empty() && levels.size() < kLevelListRoom) {
        room = std::move(kept.back());
        kept.pop_back();
    } else {
        room.reserve(std::max(kLevelListRoom, 2 * levels.size()));
    }
    for (std::vector<ActionEntry>& level : levels) room.push_back(std::move(level));
    levels.swap(room);
    keep_level_list(std::move(room));
}

void keep_stack_room(ActionStack& to, ActionStack&& emptied) {
    ActionStack from = std::move(emptied);
    for (std::vector<ActionEntry>& level : from.levels) give_back_action_level(std::move(level));
    from.levels.clear();
    from.on_empty.clear();
    from.released_claims.clear();
    if (to.levels.capacity() == 0) to.levels.swap(from.levels);
    if (to.on_empty.capacity() == 0) to.on_empty.swap(from.on_empty);
    if (to.released_claims.capacity() == 0) to.released_claims.swap(from.released_claims);
    keep_level_list(std::move(from.levels));
}

std::unique_ptr<action::MoveTo> new_move_record() {
    auto& kept = kept_walks();
    if (kept.empty()) {
        // A new walk gets room for its longest path with its box: without it
        // the walk would keep the first found list, and the path room would
        // lose a list to every walk record the town ever made.
        auto walk = std::make_unique<action::MoveTo>();
        walk->path.reserve(action::kMaxMovePath);
        return walk;
    }
    std::unique_ptr<action::MoveTo> walk = std::move(kept.back());
    kept.pop_back();
    std::vector<std::int32_t> cells = std::move(walk->path);
    cells.clear();
    *walk = action::MoveTo{};
    walk->path = std::move(cells);
    return walk;
}

std::vector<MaterialCount> take_item_list() { return take_kept(kept_item_lists()); }

std::vector<MaterialCount> take_item_list(std::initializer_list<MaterialCount> items) {
    std::vector<MaterialCount> list = take_item_list();
    list.assign(items);
    return list;
}

void reserve_item_lists(std::size_t count) {
    auto& kept = kept_item_lists();
    if (kept.capacity() == 0) kept.reserve(kKeptItemLists);
    for (std::size_t i = 0; i < count && kept.size() < kKeptItemLists; ++i) {
        std::vector<MaterialCount> room;
        room.reserve(kKeptItemRoom);
        kept.push_back(std::move(room));
    }
}

}  // namespace hm::game
