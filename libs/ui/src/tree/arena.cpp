// The paged node arena.
#include "hm/core/assert.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// Remembers the last page found, since neighbouring ids share a page. A miss is not remembered, so
// a page made later under that number is still found.
NodeArena::Page* NodeArena::page(std::uint64_t no) const {
    if (no == cached_no_) return cached_;
    const auto it = pages_.find(no);
    if (it == pages_.end()) return nullptr;
    cached_no_ = no;
    cached_ = it->second.get();
    return cached_;
}

// The id must be live; contains() is the test for ids that may not be.
UiNode* NodeArena::slot(NodeId id) const {
    Page* p = id < next_ ? page(id / kPageSize) : nullptr;
    HM_ASSERT(p != nullptr && p->slots[id % kPageSize], "node id beyond the arena or released");
    return &*p->slots[id % kPageSize];
}

bool NodeArena::contains(NodeId id) const {
    if (id >= next_) return false;
    const Page* p = page(id / kPageSize);
    return p != nullptr && p->slots[id % kPageSize].has_value();
}

// Ids only rise here and release() does not give them back, so a released id does not come to name
// another node. Pages are held by pointer, so adding one moves no existing node.
NodeId NodeArena::push(UiNode node) {
    const NodeId id = next_++;
    const std::uint64_t no = id / kPageSize;
    Page* p = page(no);
    if (p == nullptr) {
        auto fresh = std::make_unique<Page>();
        p = fresh.get();
        pages_.emplace(no, std::move(fresh));
        cached_no_ = no;
        cached_ = p;
    }
    p->slots[id % kPageSize].emplace(std::move(node));
    ++p->live;
    ++live_;
    return id;
}

// Unknown or already released ids are ignored.
void NodeArena::release(NodeId id) {
    if (!contains(id)) return;
    const std::uint64_t no = id / kPageSize;
    Page* p = page(no);
    p->slots[id % kPageSize].reset();
    --p->live;
    --live_;
    // A page is kept while ids in it remain to be handed out.
    if (p->live == 0 && (no + 1) * kPageSize <= next_) {
        // The cache must be cleared before its page is destroyed.
        if (cached_no_ == no) {
            cached_no_ = ~std::uint64_t{0};
            cached_ = nullptr;
        }
        pages_.erase(no);
    }
}

}  // namespace hm::ui
