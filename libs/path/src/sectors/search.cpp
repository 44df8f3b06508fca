// The sector search: the cell search's A* scheme over parts and their links,
// with centre-to-centre distances as costs, and the ring cache in front of it.
#include "hm/path/sectors/search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"

namespace hm::path {

using core::saturating_add;

namespace {

constexpr std::uint64_t kMaxPartExpansions = (std::numeric_limits<std::int32_t>::max() - 1) / 64;

// Truncated distances are not quite consistent, so a part may be expanded
// again; far fewer times than this, but the bound keeps the work finite on any
// graph.
std::uint64_t part_expansion_budget(std::size_t part_count) {
    return std::min<std::uint64_t>(16 * static_cast<std::uint64_t>(part_count) + 64, kMaxPartExpansions);
}

struct PairKey {
    std::int32_t high;
    std::int32_t low;
};

PairKey pair_of(const SectorMap& map, std::int32_t p, std::int32_t q) {
    HM_ASSERT(p >= 0 && q >= 0 && static_cast<std::size_t>(p) < map.parts.size() &&
                  static_cast<std::size_t>(q) < map.parts.size(),
              "sector part id out of range");
    return {std::max(p, q), std::min(p, q)};
}

std::int32_t measure_path(const SectorMap& map, std::int32_t goal) {
    const std::vector<PathNode>& nodes = map.part_nodes;
    std::size_t length = 0;
    for (std::int32_t c = goal; c != -1; c = nodes[c].parent) {
        if (++length > nodes.size()) return kSectorUnreachable;  // a loop of parents: no sound answer
    }
    // Only the first parts of an overlong path count; walk to where that
    // prefix ends, then add the hops from there back to the start.
    std::int32_t c = goal;
    for (std::size_t skip = length - std::min(length, kMaxSectorPathParts); skip > 0; --skip) c = nodes[c].parent;
    std::int32_t total = 0;
    for (std::int32_t p = nodes[c].parent; p != -1; c = p, p = nodes[c].parent) {
        total = saturating_add(total, part_distance(map, p, c));
    }
    return total;
}

std::int32_t search_parts(SectorMap& map, std::int32_t from, std::int32_t to) {
    const std::uint32_t gen = advance_generation(map.generation, map.part_nodes);
    if (map.part_nodes.size() < map.parts.size()) map.part_nodes.resize(map.parts.size());
    OpenList& open = map.open_set;
    open.clear();
    std::int32_t next_order = 0;
    PathNode* nodes = map.part_nodes.data();

    {
        PathNode& n = nodes[from];
        n.parent = -1;
        n.stamp = gen;
        n.cost = 0;
        n.order = next_order++;
        open.push(part_distance(map, from, to), n.order, from);
    }

    std::uint64_t budget = part_expansion_budget(map.parts.size());
    std::int32_t result = kSectorUnreachable;
    OpenList::Entry top;
    while (open.pop(top)) {
        const std::int32_t cur = top.id;
        PathNode& cn = nodes[cur];
        // Left behind by a better route, or its part already expanded.
        if (cn.stamp != gen || cn.order != top.order) continue;
        if (cur == to) {
            result = measure_path(map, to);
            break;
        }
        if (budget-- == 0) break;
        const std::int32_t g = cn.cost;
        for (const std::int32_t q : map.parts[cur].links) {
            if (q < 0) continue;
            const std::int32_t cost = saturating_add(g, part_distance(map, cur, q));
            PathNode& nq = nodes[q];
            if (nq.stamp == gen && cost >= nq.cost) continue;
            nq.order = next_order++;
            nq.parent = cur;
            nq.stamp = gen;
            nq.cost = cost;
            open.push(saturating_add(cost, part_distance(map, q, to)), nq.order, q);
        }
    }
    map.next_order = next_order;
    return result;
}

}  // namespace

std::int32_t part_distance(const SectorMap& map, std::int32_t p, std::int32_t q) {
    const SectorPart& a = map.parts[p];
    const SectorPart& b = map.parts[q];
    const std::int64_t dx = static_cast<std::int64_t>(a.centre_x) - b.centre_x;
    const std::int64_t dy = static_cast<std::int64_t>(a.centre_y) - b.centre_y;
    return core::sat_f32_to_i32(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
}

std::optional<std::int32_t> sector_cache_lookup(const SectorMap& map, std::int32_t p, std::int32_t q) {
    const PairKey key = pair_of(map, p, q);
    const auto slot = map.cache_index.find(map.cache_slots, key.high, key.low);
    if (!slot) return std::nullopt;
    const SectorCacheEntry& e = map.cache_slots[*slot];
    if (!e.valid || e.high_version != map.parts[key.high].version || e.low_version != map.parts[key.low].version) {
        return std::nullopt;
    }
    return e.distance;
}

void sector_cache_store(SectorMap& map, std::int32_t p, std::int32_t q, std::int32_t distance) {
    const PairKey key = pair_of(map, p, q);
    const std::uint32_t high_version = map.parts[key.high].version;
    const std::uint32_t low_version = map.parts[key.low].version;
    if (const auto slot = map.cache_index.find(map.cache_slots, key.high, key.low)) {
        SectorCacheEntry& e = map.cache_slots[*slot];
        if (e.valid && e.high_version == high_version && e.low_version == low_version) {
            e.distance = distance;
            return;
        }
        // Written for an earlier occupant of one of the ids: a fresh entry
        // takes over the pair, the old one ages out where it stands.
    }
    // The ring is taken whole, once: maps that never store pay nothing for it.
    if (map.cache_slots.empty()) map.cache_slots.resize(kSectorCacheSlots);
    const std::uint64_t s = map.cache_write;
    map.cache_write = (s + 1) & kSectorCacheMask;
    if (map.cache_write == map.cache_oldest) {
        SectorCacheEntry& victim = map.cache_slots[map.cache_write];
        if (victim.valid) {
            map.cache_index.erase_if_listed(map.cache_slots, static_cast<std::uint32_t>(map.cache_write));
            victim.valid = false;
        }
        map.cache_oldest = (s + 2) & kSectorCacheMask;
    }
    map.cache_slots[s] = SectorCacheEntry{true, key.high, key.low, distance, map.cache_clock, high_version, low_version};
    map.cache_index.set(map.cache_slots, static_cast<std::uint32_t>(s));
}

void expire_sector_cache(SectorMap& map, std::int64_t elapsed_us) {
    map.cache_clock = saturating_add(map.cache_clock, elapsed_us);
    for (std::uint64_t n = map.cache_oldest; n != map.cache_write; n = (n + 1) & kSectorCacheMask) {
        SectorCacheEntry& e = map.cache_slots[n];
        const bool young = e.valid ? core::saturating_sub(map.cache_clock, e.stored_at) <= kSectorCacheLifetime
                                   : map.cache_clock <= kSectorCacheLifetime;
        if (young) break;
        if (e.valid) {
            map.cache_index.erase_if_listed(map.cache_slots, static_cast<std::uint32_t>(n));
            e.valid = false;
        }
        map.cache_oldest = (n + 1) & kSectorCacheMask;
    }
}

std::int32_t sector_distance(SectorMap& map, std::int32_t a, std::int32_t b, bool reachable, bool store,
                             CellTypes cell_types) {
    if (!reachable) return kSectorUnreachable;
    // Parts are looked up on the current graph, so that a search never starts
    // from a slot that the rebuild is about to hand to another part.
    rebuild_sectors(map, cell_types);
    const std::int32_t pa = sector_part_of_cell(map, a);
    const std::int32_t pb = sector_part_of_cell(map, b);
    if (pa == -1 || pb == -1) return kSectorUnreachable;
    if (pa == pb) return 1;
    if (const auto cached = sector_cache_lookup(map, pa, pb)) return *cached;
    const std::int32_t result = search_parts(map, pa, pb);
    if (store) sector_cache_store(map, pa, pb, result);
    return result;
}

}  // namespace hm::path
