// Search nodes and the open list shared by the cell search and the sector search.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hm::path {

// One per cell (or per sector part), allocated once and never cleared: a node
// belongs to the current search only while its stamp equals the search's
// generation. Whether a reached node is still open needs no field of its own:
// an open list entry is current only while its order is the node's, and the
// entry that expands a node is the only one with that order, so once it is
// taken every entry left for the node is stale.
struct PathNode {
    std::int32_t order = 0;         // number of the node's newest open entry
    std::int32_t parent = 0;        // -1 for the start
    std::uint32_t stamp = 0;        // the generation of the search that last reached the node
    std::int32_t cost = 0;          // g
};

// Raises a search generation. When the counter wraps, every stamp is reset
// first, so that a stamp written 2^32 searches ago can never pass for current.
std::uint32_t advance_generation(std::uint32_t& generation, std::span<PathNode> nodes);

// Open entries (estimate, order, id), taken first by estimate ascending, then
// by order descending: among equal estimates the entry added last comes first.
// Orders rise with every insertion of a search, so no two entries tie.
//
// A better route to an open node leaves its old entry behind; the search drops
// such entries when they come out (their order no longer matches the node's).
//
// Estimates are integers that stay within a narrow band while a search runs,
// so entries live in a ring of buckets, one per estimate, each a stack: the
// newest entry of an estimate is the one with the highest order. Should the
// open estimates ever spread wider than the ring (huge cost factors, or
// factors that break the heuristic), the entries move to a binary heap with
// the same order for the rest of the search.
class OpenList {
public:
    struct Entry {
        std::int32_t estimate;
        std::int32_t order;
        std::int32_t id;
    };

    void clear() {
        if (!heap_mode_ && count_ > 0) {
            for (std::int64_t e = lo_; e <= hi_; ++e) heads_[bucket(e)] = -1;
        }
        count_ = 0;
        pool_.clear();
        heap_.clear();
        heap_mode_ = false;
    }

    bool empty() const { return heap_mode_ ? heap_.empty() : count_ == 0; }

    void push(std::int32_t estimate, std::int32_t order, std::int32_t id) {
        if (!heap_mode_) {
            if (heads_.empty()) heads_.assign(kBuckets, -1);
            if (count_ == 0) {
                lo_ = hi_ = estimate;
            } else {
                const std::int64_t lo = estimate < lo_ ? estimate : lo_;
                const std::int64_t hi = estimate > hi_ ? estimate : hi_;
                if (hi - lo >= static_cast<std::int64_t>(kBuckets)) {
                    move_to_heap();
                    heap_push(Entry{estimate, order, id});
                    return;
                }
                lo_ = lo;
                hi_ = hi;
            }
            std::int32_t& head = heads_[bucket(estimate)];
            pool_.push_back(Link{Entry{estimate, order, id}, head});
            head = static_cast<std::int32_t>(pool_.size() - 1);
            ++count_;
            return;
        }
        heap_push(Entry{estimate, order, id});
    }

    // Takes the first entry out; false when the list is empty.
    bool pop(Entry& out) {
        if (!heap_mode_) {
            if (count_ == 0) return false;
            while (heads_[bucket(lo_)] == -1) ++lo_;
            std::int32_t& head = heads_[bucket(lo_)];
            const Link& link = pool_[static_cast<std::size_t>(head)];
            out = link.entry;
            head = link.next;
            --count_;
            return true;
        }
        if (heap_.empty()) return false;
        out = unpack(heap_.front());
        heap_pop();
        return true;
    }

private:
    static constexpr std::uint32_t kBuckets = 4096;

    struct Link {
        Entry entry;
        std::int32_t next;
    };
    struct Keyed {
        std::uint64_t key;  // biased estimate high, inverted order low: one compare orders both
        std::int32_t id;
    };

    static std::size_t bucket(std::int64_t estimate) {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(estimate) & (kBuckets - 1));
    }
    static Keyed pack(const Entry& e) {
        return Keyed{(static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.estimate) ^ 0x80000000u) << 32) |
                         static_cast<std::uint32_t>(~static_cast<std::uint32_t>(e.order)),
                     e.id};
    }
    static Entry unpack(const Keyed& k) {
        return Entry{static_cast<std::int32_t>(static_cast<std::uint32_t>(k.key >> 32) ^ 0x80000000u),
                     static_cast<std::int32_t>(~static_cast<std::uint32_t>(k.key)), k.id};
    }

    void move_to_heap();
    void heap_push(const Entry& e);
    void heap_pop();

    std::vector<std::int32_t> heads_;  // top of each bucket's stack in pool_, -1 for none
    std::vector<Link> pool_;
    std::int64_t lo_ = 0;              // no open entry has a smaller estimate
    std::int64_t hi_ = 0;              // none has a larger one
    std::size_t count_ = 0;
    bool heap_mode_ = false;
    std::vector<Keyed> heap_;
};

}  // namespace hm::path
