// Records of the sector distance cache: a ring of slots and an index from the
// part pair to its slot.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hm::path {

inline constexpr std::uint64_t kSectorCacheSlots = 131072;
inline constexpr std::uint64_t kSectorCacheMask = kSectorCacheSlots - 1;
// An entry older than this (simulation microseconds) is dropped by expiry.
inline constexpr std::int64_t kSectorCacheLifetime = 120'000'000;

struct SectorCacheEntry {
    bool valid = false;
    std::int32_t high_part = 0;
    std::int32_t low_part = 0;
    std::int32_t distance = 0;
    std::int64_t stored_at = 0;
    std::uint32_t high_version = 0;  // versions of the two part slots when written
    std::uint32_t low_version = 0;
};

// Part pair (high, low) → slot number. Open addressing with linear probing
// over a table at most half full, so a lookup is one or two probes; it doubles
// as pairs are listed (taken at the first write, never larger than twice the
// ring) and does not shrink. The table holds slot numbers, each with a tag of
// its pair's hash; a pair is read from the slot it names, which the cache
// keeps true: a slot is listed only while it is valid and holds that pair.
class SectorCacheIndex {
public:
    using Slots = std::span<const SectorCacheEntry>;

    SectorCacheIndex();

    std::optional<std::uint32_t> find(Slots slots, std::int32_t high, std::int32_t low) const;
    // Lists `slot` for the pair it holds, in place of any slot listed for it.
    void set(Slots slots, std::uint32_t slot);
    // Removes the pair held by `slot` when the index lists that very slot for it.
    void erase_if_listed(Slots slots, std::uint32_t slot);
    std::size_t size() const { return size_; }

private:
    std::size_t home(const SectorCacheEntry& e) const;
    void grow(Slots slots);

    std::vector<std::uint32_t> table_;  // tag | slot + 1; 0 for an empty bucket; empty until the first set
    std::size_t mask_ = 0;              // table size - 1
    unsigned bits_ = 0;                 // log2 of the table size
    std::size_t size_ = 0;
};

}  // namespace hm::path
