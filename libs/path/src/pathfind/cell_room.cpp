// The room of ended paths' cell lists, kept per thread.
#include "hm/path/pathfind/cell_room.hpp"

namespace hm::path {

namespace {

// A walk holds its path and at most one found path waiting to be taken up,
// so the room holds what a large town's walkers give back between plans.
// Long lists (a path across a large map) are rare and freed, so the room
// stays within 8 MB.
constexpr std::size_t kKeptLists = 4096;
constexpr std::size_t kKeptCells = 512;
// A new list gets room for a walk's longest path at once: lists grown to fit
// each path would circulate at many sizes, and a short one taken up for a
// longer path would allocate again.
constexpr std::size_t kNewListCells = 256;

std::vector<std::vector<std::int32_t>>& kept_lists() {
    thread_local std::vector<std::vector<std::int32_t>> kept;
    return kept;
}

}  // namespace

std::vector<std::int32_t> take_path_cells() {
    auto& kept = kept_lists();
    if (kept.empty()) {
        std::vector<std::int32_t> fresh;
        fresh.reserve(kNewListCells);
        return fresh;
    }
    std::vector<std::int32_t> cells = std::move(kept.back());
    kept.pop_back();
    return cells;
}

void give_back_path_cells(std::vector<std::int32_t>&& cells) {
    std::vector<std::int32_t> ended = std::move(cells);
    ended.clear();
    auto& kept = kept_lists();
    if (ended.capacity() == 0 || ended.capacity() > kKeptCells || kept.size() >= kKeptLists) return;
    if (kept.capacity() == 0) kept.reserve(kKeptLists);
    kept.push_back(std::move(ended));
}

}  // namespace hm::path
