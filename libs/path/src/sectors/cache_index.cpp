// The cache's pair index: linear probing with backward-shift deletion, so no
// tombstones pile up as entries come and go. The table grows with the pairs
// listed, up to twice the ring: a town asks for a few thousand pairs, and a
// table of their size stays in the processor's cache where the full one
// missed on every look-up. Each bucket keeps a few bits of its pair's hash
// beside the slot number, so that a probe passes over another pair's bucket
// without reading that pair's ring slot.
#include "hm/path/sectors/cache.hpp"

#include "hm/core/assert.hpp"

namespace hm::path {
namespace {

constexpr unsigned kFirstTableBits = 9;
constexpr unsigned kLastTableBits = 18;
static_assert((std::size_t{1} << kLastTableBits) >= 2 * kSectorCacheSlots, "the index must stay at most half full");

// A bucket: slot + 1 in the low bits (0 for an empty bucket), the pair's tag above.
constexpr unsigned kSlotBits = 18;
constexpr std::uint32_t kSlotMask = (std::uint32_t{1} << kSlotBits) - 1;
static_assert(kSectorCacheSlots <= kSlotMask, "a slot number + 1 must fit below the tag");

std::uint64_t hash_of(std::int32_t high, std::int32_t low) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | static_cast<std::uint32_t>(low);
    return key * 0x9E3779B97F4A7C15ull;
}

// The home bucket takes the hash's top bits, the tag bits well below them.
std::size_t home_of(std::uint64_t hash, unsigned bits) { return static_cast<std::size_t>(hash >> (64 - bits)); }
std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 20) & ~kSlotMask; }

bool holds(const SectorCacheEntry& e, std::int32_t high, std::int32_t low) {
    return e.high_part == high && e.low_part == low;
}

}  // namespace

SectorCacheIndex::SectorCacheIndex() = default;

std::size_t SectorCacheIndex::home(const SectorCacheEntry& e) const {
    return home_of(hash_of(e.high_part, e.low_part), bits_);
}

void SectorCacheIndex::grow(Slots slots) {
    std::vector<std::uint32_t> old = std::move(table_);
    bits_ = old.empty() ? kFirstTableBits : bits_ + 1;
    HM_ASSERT(bits_ <= kLastTableBits, "sector cache index past its largest table");
    table_.assign(std::size_t{1} << bits_, 0);
    mask_ = table_.size() - 1;
    // Every listed pair is distinct: each goes to the first free bucket of its run.
    for (const std::uint32_t t : old) {
        if (t == 0) continue;
        std::size_t i = home(slots[(t & kSlotMask) - 1]);
        while (table_[i] != 0) i = (i + 1) & mask_;
        table_[i] = t;
    }
}

std::optional<std::uint32_t> SectorCacheIndex::find(Slots slots, std::int32_t high, std::int32_t low) const {
    if (table_.empty()) return std::nullopt;
    const std::uint64_t hash = hash_of(high, low);
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = home_of(hash, bits_);; i = (i + 1) & mask_) {
        const std::uint32_t t = table_[i];
        if (t == 0) return std::nullopt;
        if ((t & ~kSlotMask) == tag && holds(slots[(t & kSlotMask) - 1], high, low)) return (t & kSlotMask) - 1;
    }
}

void SectorCacheIndex::set(Slots slots, std::uint32_t slot) {
    // Grown before a pair that might be new would fill it past half.
    if (2 * (size_ + 1) > table_.size()) grow(slots);
    const SectorCacheEntry& e = slots[slot];
    const std::uint64_t hash = hash_of(e.high_part, e.low_part);
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = home_of(hash, bits_);; i = (i + 1) & mask_) {
        const std::uint32_t t = table_[i];
        if (t != 0 && ((t & ~kSlotMask) != tag || !holds(slots[(t & kSlotMask) - 1], e.high_part, e.low_part)))
            continue;
        if (t == 0) ++size_;
        table_[i] = tag | (slot + 1);
        return;
    }
}

void SectorCacheIndex::erase_if_listed(Slots slots, std::uint32_t slot) {
    if (table_.empty()) return;
    const SectorCacheEntry& e = slots[slot];
    const std::uint64_t hash = hash_of(e.high_part, e.low_part);
    const std::uint32_t tag = tag_of(hash);
    std::size_t i = home_of(hash, bits_);
    for (;; i = (i + 1) & mask_) {
        const std::uint32_t t = table_[i];
        if (t == 0) return;
        if ((t & ~kSlotMask) == tag && holds(slots[(t & kSlotMask) - 1], e.high_part, e.low_part)) break;
    }
    if ((table_[i] & kSlotMask) != slot + 1) return;
    --size_;
    // Pull later members of the probe run back into the hole when their home
    // does not lie cyclically between the hole and themselves.
    for (std::size_t j = i;;) {
        j = (j + 1) & mask_;
        if (table_[j] == 0) break;
        const std::size_t h = home(slots[(table_[j] & kSlotMask) - 1]);
        const bool stays = (i < j) ? (i < h && h <= j) : (i < h || h <= j);
        if (stays) continue;
        table_[i] = table_[j];
        i = j;
    }
    table_[i] = 0;
}

}  // namespace hm::path
