// Generation stamps of search nodes, and the open list's heap fallback.
#include "hm/path/pathfind/open_list.hpp"

namespace hm::path {

// A node belongs to the current search only if its stamp equals the returned number, so one
// increment outdates all nodes at once. When the counter wraps, old stamps could match again,
// hence the sweep; 0 is never returned.
std::uint32_t advance_generation(std::uint32_t& generation, std::span<PathNode> nodes) {
    ++generation;
    if (generation == 0) {
        for (PathNode& n : nodes) n.stamp = 0;
        generation = 1;
    }
    return generation;
}

void OpenList::move_to_heap() {
    for (std::int64_t e = lo_; e <= hi_; ++e) {
        std::int32_t& head = heads_[bucket(e)];
        for (std::int32_t i = head; i != -1; i = pool_[static_cast<std::size_t>(i)].next) {
            heap_push(pool_[static_cast<std::size_t>(i)].entry);
        }
        head = -1;
    }
    // Cleared only now, because the walk above follows `next` indices through the pool.
    count_ = 0;
    pool_.clear();
    heap_mode_ = true;
}

// Parents with larger keys slide down and the item is written once: key 3 below parents 5 and 2
// moves 5 down and stops under 2.
void OpenList::heap_push(const Entry& e) {
    const Keyed item = pack(e);
    std::size_t hole = heap_.size();
    heap_.push_back(item);
    Keyed* h = heap_.data();
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (h[parent].key <= item.key) break;
        h[hole] = h[parent];
        hole = parent;
    }
    h[hole] = item;
}

void OpenList::heap_pop() {
    const Keyed last = heap_.back();
    heap_.pop_back();
    const std::size_t n = heap_.size();
    // The removed entry was the root itself; going on would write into an empty heap.
    if (n == 0) return;
    Keyed* h = heap_.data();
    std::size_t hole = 0;
    for (;;) {
        std::size_t child = 2 * hole + 1;
        if (child >= n) break;
        if (child + 1 < n && h[child + 1].key < h[child].key) ++child;
        if (last.key <= h[child].key) break;
        h[hole] = h[child];
        hole = child;
    }
    h[hole] = last;
}

}  // namespace hm::path
