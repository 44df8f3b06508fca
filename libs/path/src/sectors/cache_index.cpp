// The cache's pair index: linear probing with backward-shift deletion, so no
// tombstones pile up as entries come and go.
#include "hm/path/sectors/cache.hpp"

#include "hm/core/assert.hpp"

namespace hm::path {
namespace {

constexpr unsigned kTableBits = 18;
constexpr std::size_t kTableSize = std::size_t{1} << kTableBits;
constexpr std::size_t kTableMask = kTableSize - 1;
static_assert(kTableSize >= 2 * kSectorCacheSlots, "the index must stay at most half full");

std::size_t home_of(std::int32_t high, std::int32_t low) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | static_cast<std::uint32_t>(low);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kTableBits));
}

bool holds(const SectorCacheEntry& e, std::int32_t high, std::int32_t low) {
    return e.high_part == high && e.low_part == low;
}

}  // namespace

SectorCacheIndex::SectorCacheIndex() = default;

std::size_t SectorCacheIndex::home(const SectorCacheEntry& e) const { return home_of(e.high_part, e.low_part); }

std::optional<std::uint32_t> SectorCacheIndex::find(Slots slots, std::int32_t high, std::int32_t low) const {
    if (table_.empty()) return std::nullopt;
    for (std::size_t i = home_of(high, low);; i = (i + 1) & kTableMask) {
        const std::uint32_t t = table_[i];
        if (t == 0) return std::nullopt;
        if (holds(slots[t - 1], high, low)) return t - 1;
    }
}

void SectorCacheIndex::set(Slots slots, std::uint32_t slot) {
    if (table_.empty()) table_.assign(kTableSize, 0);
    const SectorCacheEntry& e = slots[slot];
    for (std::size_t i = home(e);; i = (i + 1) & kTableMask) {
        const std::uint32_t t = table_[i];
        if (t != 0 && !holds(slots[t - 1], e.high_part, e.low_part)) continue;
        if (t == 0) {
            // Every listed pair names a distinct ring slot, so the table cannot fill.
            HM_ASSERT(size_ < kTableSize / 2, "sector cache index overfull");
            ++size_;
        }
        table_[i] = slot + 1;
        return;
    }
}

void SectorCacheIndex::erase_if_listed(Slots slots, std::uint32_t slot) {
    if (table_.empty()) return;
    const SectorCacheEntry& e = slots[slot];
    std::size_t i = home(e);
    for (;; i = (i + 1) & kTableMask) {
        const std::uint32_t t = table_[i];
        if (t == 0) return;
        if (holds(slots[t - 1], e.high_part, e.low_part)) break;
    }
    if (table_[i] != slot + 1) return;
    --size_;
    // Pull later members of the probe run back into the hole when their home
    // does not lie cyclically between the hole and themselves.
    for (std::size_t j = i;;) {
        j = (j + 1) & kTableMask;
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
