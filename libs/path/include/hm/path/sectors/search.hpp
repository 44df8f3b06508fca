// A rough walking distance between two cells: A* over the sector graph,
// measured between part centres, remembered for two minutes of simulation time.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/path/sectors/sector_map.hpp"

namespace hm::path {

// Returned whenever b cannot be reached from a: never a distance, since any
// way between two different parts measures at least 1.
inline constexpr std::int32_t kSectorUnreachable = -1;

// A sector path longer than this is measured over its first parts only.
inline constexpr std::size_t kMaxSectorPathParts = 8192;

// `reachable` is the caller's own verdict (same region, or a region-less
// kind); `store` writes the answer into the cache. Results: kSectorUnreachable,
// 1 for two cells of one part, else the summed distance between the centres of
// the parts passed.
std::int32_t sector_distance(SectorMap& map, std::int32_t a, std::int32_t b, bool reachable, bool store,
                             CellTypes cell_types);

// Advances the cache clock by `elapsed_us` and drops entries older than
// kSectorCacheLifetime from the oldest end.
void expire_sector_cache(SectorMap& map, std::int64_t elapsed_us);

// The truncated straight distance between the centres of two parts.
std::int32_t part_distance(const SectorMap& map, std::int32_t p, std::int32_t q);

// The cache on its own: the cached distance of a part pair (either order)
// while both slots still hold the parts it was written for, and a write.
std::optional<std::int32_t> sector_cache_lookup(const SectorMap& map, std::int32_t p, std::int32_t q);
void sector_cache_store(SectorMap& map, std::int32_t p, std::int32_t q, std::int32_t distance);

}  // namespace hm::path
