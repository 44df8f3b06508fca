// The cache's pair index: linear probing with backward-shift deletion, so no
// tombstones pile up as entries come and go. The table grows with the pairs
// listed, up to twice the ring: a town asks for a few thousand pairs, and a
// table of their size stays in the processor's cache where the full one
// missed on every look-up.
#include "hm/path/sectors/cache.hpp"

#include "hm/core/assert.hpp"

namespace hm::path {
namespace {

constexpr unsigned kFirstTableBits = 9;
constexpr unsigned kLastTableBits = 18;
static_assert((std::size_t{1} << kLastTableBits) >= 2 * kSectorCacheSlots, "the index must stay at most half full");

std::size_t home_of(std::int32_t high, std::int32_t low, unsigned bits) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | static_cast<std::uint32_t>(low);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

bool holds(const SectorCacheEntry& e, std::int32_t high, std::int32_t low) {
    return e.high_part == high && e.low_part == low;
}

}  // namespace

SectorCacheIndex::SectorCacheIndex() = default;

std::size_t SectorCacheIndex::home(const SectorCacheEntry& e) const { return home_of(e.high_part, e.low_part, bits_); }

void SectorCacheIndex::grow(Slots slots) {
    std::vector<std::uint32_t> old = std::move(table_);
    bits_ = old.empty() ? kFirstTableBits : bits_ + 1;
    HM_ASSERT(bits_ <= kLastTableBits, "sector cache index past its largest table");
    table_.assign(std::size_t{1} << bits_, 0);
    mask_ = table_.size() - 1;
    // Every listed pair is distinct: each goes to the first free bucket of its run.
    for (const std::uint32_t t : old) {
        if (t == 0) continue;
        std::size_t i = home(slots[t - 1]);
        while (table_[i] != 0) i = (i + 1) & mask_;
        table_[i] = t;
    }
}

std::optional<std::uint32_t> SectorCacheIndex::find(Slots slots, std::int32_t high, std::int32_t low) const {
    if (table_.empty()) return std::nullopt;
    for (std::size_t i = home_of(high, low, bits_);; i = (i + 1) & mask_) {
        const std::uint32_t t = table_[i];
        if (t == 0) return std::nullopt;
        if (holds(slots[t - 1], high, low)) return t - 1;
    }
}

void SectorCacheIndex::set(Slots slots, std::uint32_t slot) {
    // Grown before a pair that might be new would fill it past half.
    if (2 * (size_ + 1) > table_.size()) grow(slots);
    const SectorCacheEntry& e = slots[slot];
    for (std::size_t i = home(e);; i = (i + 1) & mask_) {
        const std::uint32_t t = table_[i];
        if (t != 0 && !holds(slots[t - 1], e.high_part, e.low_part)) continue;
        if (t == 0) ++size_;
        table_[i] = slot + 1;
        return;
    }
}

void SectorCacheIndex::erase_if_listed(Slots slots, std::uint32_t slot) {
    if (table_.empty()) return;
    const SectorCacheEntry& e = slots[slot];
    std::size_t i = home(e);
    for (;; i = (i + 1) & mask_) {
        const std::uint32_t t = table_[i];
        if (t == 0) return;
        if (holds(slots[t - 1], e.high_part, e.low_part)) break;
    }
    if (table_[i] != slot + 1) return;
    --size_;
    // Pull later members of the probe run back into the hole when their home
    // does not lie cyclically between the hole and themselves.
    for (std::size_t j = i;;) {
        j = (j + 1) & mask_;
        if (table_[j] == 0) break;
        const std::size_t h = home(slots[table_[j] - 1]);
        const bool stays = (i < j) ? (i < h && h <= j) : (i < h || h <= j);
        if (stays) continue;
        table_[i] = table_[j];
        i = j;
    }
    table_[i] = 0;
}

}  // namespace hm::path
