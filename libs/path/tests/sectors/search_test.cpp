#include "hm/path/sectors/search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <random>

#include "../pathfind/reference_search.hpp"
#include "random_cells.hpp"

namespace hm::path {
namespace {

std::int64_t centre_distance(const SectorMap& map, std::int32_t p, std::int32_t q) {
    const double dx = map.parts[p].centre_x - map.parts[q].centre_x;
    const double dy = map.parts[p].centre_y - map.parts[q].centre_y;
    return static_cast<std::int64_t>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
}

// The sector search written out with the ordered-set scheme: the path's
// first 8,192 parts measured hop by hop, -1 without a way.
std::int32_t reference_distance(const SectorMap& map, std::int32_t pa, std::int32_t pb) {
    const auto path = reference::ordered_set_astar(
        map.parts.size(), pa, pb,
        [&map](std::int32_t cur, const reference::EmitStep& emit) {
            for (const std::int32_t q : map.parts[cur].links) emit(q, centre_distance(map, cur, q));
        },
        [&map, pb](std::int32_t n) { return centre_distance(map, n, pb); });
    if (!path) return -1;
    std::int64_t total = 0;
    for (std::size_t i = 1; i < std::min(path->size(), kMaxSectorPathParts); ++i) {
        total += centre_distance(map, (*path)[i - 1], (*path)[i]);
    }
    return static_cast<std::int32_t>(total);
}

TEST(SectorDistance, EqualsTheOrderedSetSchemeOnRandomMaps) {
    std::mt19937 rng(4113);
    int reached = 0, unreachable = 0;
    for (const std::int32_t width : {29, 64}) {
        for (const double blocked : {0.3, 0.45}) {
            const auto cells = random_cells(rng, width, blocked, 12);
            SectorMap map = new_sector_map(width, cells);
            std::uniform_int_distribution<std::int32_t> cell(0, width * width - 1);
            for (int q = 0; q < 60; ++q) {
                const std::int32_t a = cell(rng), b = cell(rng);
                const std::int32_t pa = sector_part_of_cell(map, a), pb = sector_part_of_cell(map, b);
                const std::int32_t want = pa == -1 || pb == -1 ? -1 : pa == pb ? 1 : reference_distance(map, pa, pb);
                EXPECT_EQ(sector_distance(map, a, b, true, false, cells), want) << a << " to " << b;
                (want >= 0 ? reached : unreachable)++;
                // Stored, and answered again from the cache.
                EXPECT_EQ(sector_distance(map, a, b, true, true, cells), want);
                EXPECT_EQ(sector_distance(map, b, a, true, false, cells), want);
            }
        }
    }
    EXPECT_GT(reached, 60);
    EXPECT_GT(unreachable, 20);
}

// 24 wide: two corridors along rows 0 and 2, one part of each per sector.
std::vector<std::uint8_t> two_corridors() {
    std::vector<std::uint8_t> cells(24 * 24, 12);
    for (std::int32_t x = 0; x < 24; ++x) cells[x] = cells[x + 48] = 2;
    return cells;
}

TEST(SectorDistance, ShortCutsBeforeAnySearch) {
    auto cells = two_corridors();
    cells[0] = 7;  // water at (0, 0), beside the corridor
    SectorMap map = new_sector_map(24, cells);
    EXPECT_EQ(sector_distance(map, 1, 5, true, true, cells), 1);           // one part
    EXPECT_EQ(sector_distance(map, 1, 23, false, true, cells), -1);        // caller says unreachable
    EXPECT_EQ(sector_distance(map, 1, 12 * 24, true, true, cells), -1);    // no part within three cells
    EXPECT_EQ(map.cache_write, 0u);
    EXPECT_EQ(map.cache_index.size(), 0u);
    // The water cell takes the part of its walkable neighbour.
    EXPECT_EQ(sector_distance(map, 0, 23, true, false, cells), sector_distance(map, 1, 23, true, false, cells));
    EXPECT_EQ(sector_distance(map, 0, 23, true, false, cells), 7 + 8);  // centres (4, 0), (11, 0), (19, 0)
}

TEST(SectorDistance, NoWayIsUnreachableNotZero) {
    const auto cells = two_corridors();
    SectorMap map = new_sector_map(24, cells);
    // Row 0 and row 2 never meet: the search runs dry.
    EXPECT_EQ(sector_distance(map, 0, 23 + 48, true, true, cells), kSectorUnreachable);
    EXPECT_EQ(sector_cache_lookup(map, map.cell_parts[0], map.cell_parts[23 + 48]), kSectorUnreachable);
    EXPECT_EQ(sector_distance(map, 0, 23 + 48, true, true, cells), kSectorUnreachable);
    EXPECT_EQ(map.cache_write, 1u);
}

TEST(SectorDistance, BothDirectionsShareOneEntry) {
    const auto cells = two_corridors();
    SectorMap map = new_sector_map(24, cells);
    EXPECT_EQ(sector_distance(map, 0, 23, true, true, cells), 16);
    EXPECT_EQ(sector_distance(map, 23, 0, true, true, cells), 16);
    EXPECT_EQ(map.cache_write, 1u);
    EXPECT_EQ(map.cache_index.size(), 1u);
    // A stored answer is served as it stands, without a search.
    sector_cache_store(map, map.cell_parts[23], map.cell_parts[0], 99);
    EXPECT_EQ(map.cache_write, 1u);
    EXPECT_EQ(sector_distance(map, 0, 23, true, false, cells), 99);
}

TEST(SectorDistance, CachedAnswersDoNotOutliveARebuildThatReusesIds) {
    const auto cells = two_corridors();
    SectorMap map = new_sector_map(24, cells);
    const std::int32_t row0 = map.cell_parts[0];
    const std::int32_t row2 = map.cell_parts[48];
    ASSERT_EQ(sector_distance(map, 0, 23, true, true, cells), 16);
    ASSERT_EQ(sector_distance(map, 48, 23, true, true, cells), kSectorUnreachable);
    // Relabelling sector 0 gives its two parts each other's ids.
    mark_sector_dirty(map, 0, 0);
    rebuild_sectors(map, cells);
    ASSERT_EQ(map.cell_parts[0], row2);
    ASSERT_EQ(map.cell_parts[48], row0);
    EXPECT_EQ(sector_distance(map, 0, 23, true, true, cells), 16);
    EXPECT_EQ(sector_distance(map, 48, 23, true, true, cells), kSectorUnreachable);
    // A search that finds the sectors dirty relabels before it looks at parts.
    mark_sector_dirty(map, 0, 0);
    EXPECT_EQ(sector_distance(map, 0, 23, true, true, cells), 16);
    EXPECT_EQ(map.cell_parts[0], row0);
}

TEST(SectorDistance, CacheAnswersForRebuiltPartsEqualAFreshSearch) {
    std::mt19937 rng(5102);
    int checked = 0;
    for (int round = 0; round < 4; ++round) {
        const std::int32_t width = 40;
        auto cells = random_cells(rng, width, 0.35, 12);
        SectorMap map = new_sector_map(width, cells);
        std::uniform_int_distribution<std::int32_t> cell(0, width * width - 1);
        std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
        for (int q = 0; q < 80; ++q) {
            pairs.emplace_back(cell(rng), cell(rng));
            sector_distance(map, pairs.back().first, pairs.back().second, true, true, cells);
        }
        std::vector<std::uint32_t> versions;
        for (const SectorPart& p : map.parts) versions.push_back(p.version);
        for (int k = 0; k < 6; ++k) {
            const std::int32_t c = cell(rng);
            cells[c] = cells[c] == 2 ? 12 : 2;
            mark_sector_dirty(map, c % width, c / width);
        }
        rebuild_sectors(map, cells);
        // Built from scratch: other part ids, but the same graph, and ids
        // never decide between routes.
        SectorMap fresh = new_sector_map(width, cells);
        auto relabelled = [&](std::int32_t p) {
            return static_cast<std::size_t>(p) >= versions.size() || map.parts[p].version != versions[p];
        };
        // Answers may be stale (by design) while neither part was relabelled;
        // a relabelled part's old answers are never served.
        std::vector<std::pair<std::int32_t, std::int32_t>> affected;
        for (const auto& [a, b] : pairs) {
            const std::int32_t pa = sector_part_of_cell(map, a), pb = sector_part_of_cell(map, b);
            if (pa == -1 || pb == -1 || pa == pb || (!relabelled(pa) && !relabelled(pb))) continue;
            EXPECT_FALSE(sector_cache_lookup(map, pa, pb)) << a << " to " << b;
            affected.emplace_back(a, b);
        }
        for (const auto& [a, b] : affected) {
            EXPECT_EQ(sector_distance(map, a, b, true, true, cells), sector_distance(fresh, a, b, true, false, cells));
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

TEST(SectorCache, EntriesLiveFor120SecondsFromTheOldestEnd) {
    const std::vector<std::uint8_t> cells(16 * 16, 2);
    SectorMap map = new_sector_map(16, cells);
    sector_cache_store(map, 0, 3, 11);
    expire_sector_cache(map, 60'000'000);
    sector_cache_store(map, 1, 2, 12);
    expire_sector_cache(map, 60'000'000);  // clock 120 s: the first is exactly 120 s old
    EXPECT_EQ(sector_cache_lookup(map, 3, 0), 11);
    expire_sector_cache(map, 1);
    EXPECT_FALSE(sector_cache_lookup(map, 0, 3));
    EXPECT_EQ(sector_cache_lookup(map, 1, 2), 12);
    EXPECT_EQ(map.cache_oldest, 1u);
    EXPECT_EQ(map.cache_index.size(), 1u);
    expire_sector_cache(map, 60'000'000);
    EXPECT_FALSE(sector_cache_lookup(map, 1, 2));
    EXPECT_EQ(map.cache_oldest, map.cache_write);
    EXPECT_EQ(map.cache_index.size(), 0u);
}

TEST(SectorCache, TheRingHoldsOneSlotLessThanItsSize) {
    const std::vector<std::uint8_t> cells(256 * 256, 2);
    SectorMap map = new_sector_map(256, cells);  // 1,024 parts
    ASSERT_EQ(map.parts.size(), 1024u);
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (std::int32_t p = 0; p < 1024 && pairs.size() <= kSectorCacheSlots; ++p) {
        for (std::int32_t q = p + 1; q < 1024 && pairs.size() <= kSectorCacheSlots; ++q) pairs.emplace_back(p, q);
    }
    for (std::size_t i = 0; i + 1 < kSectorCacheSlots; ++i) {
        sector_cache_store(map, pairs[i].first, pairs[i].second, static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(map.cache_slots.size(), kSectorCacheSlots);
    EXPECT_EQ(map.cache_index.size(), kSectorCacheSlots - 1);
    EXPECT_EQ(sector_cache_lookup(map, pairs[0].first, pairs[0].second), 0);
    sector_cache_store(map, pairs[kSectorCacheSlots - 1].first, pairs[kSectorCacheSlots - 1].second, -7);
    EXPECT_FALSE(sector_cache_lookup(map, pairs[0].first, pairs[0].second));
    EXPECT_EQ(sector_cache_lookup(map, pairs[1].first, pairs[1].second), 1);
    EXPECT_EQ(sector_cache_lookup(map, pairs[kSectorCacheSlots - 1].first, pairs[kSectorCacheSlots - 1].second), -7);
    EXPECT_EQ(map.cache_index.size(), kSectorCacheSlots - 1);
    EXPECT_EQ(map.cache_write, 0u);
    EXPECT_EQ(map.cache_oldest, 1u);
    // Every live pair is still found, so the index kept its probe runs intact.
    for (std::size_t i = 1; i < kSectorCacheSlots; i += 97) {
        EXPECT_TRUE(sector_cache_lookup(map, pairs[i].first, pairs[i].second)) << i;
    }
}

// The index starts small and doubles as pairs are listed, while expiry takes
// pairs out and stores update some in place: every answer must stay what a
// plain ordered map of the live pairs gives, before and after each growth.
TEST(SectorCache, AnswersStayExactWhileTheIndexGrows) {
    struct Case {
        std::int32_t pairs;        // distinct pairs drawn from
        int stores_per_round;
        std::int64_t round_us;     // clock advance after each round
    };
    const Case cases[] = {
        {40, 30, 1'000'000},          // stays in the first table, many in-place updates
        {3000, 700, 10'000'000},      // several doublings, no expiry
        {20000, 6000, 50'000'000},    // doublings while expiry empties the oldest rounds
    };
    const std::vector<std::uint8_t> cells(256 * 256, 2);
    for (const Case& c : cases) {
        SectorMap map = new_sector_map(256, cells);  // 1,024 parts
        std::mt19937 rng(static_cast<std::uint32_t>(c.pairs));
        std::uniform_int_distribution<std::int32_t> pick(0, c.pairs - 1);
        // Distinct unordered pairs: q < 20 <= p.
        auto pair_of = [](std::int32_t k) { return std::pair{k % 1000 + 20, k / 1000}; };
        // The live pairs: distance and the time their slot was written.
        std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int64_t>> live;
        std::deque<std::pair<std::pair<std::int32_t, std::int32_t>, std::int64_t>> written;  // oldest first
        std::int64_t clock = 0;
        for (int round = 0; round < 8; ++round) {
            for (int i = 0; i < c.stores_per_round; ++i) {
                const auto [p, q] = pair_of(pick(rng));
                const std::int32_t d = static_cast<std::int32_t>(rng() % 5000);
                sector_cache_store(map, p, q, d);
                if (const auto it = live.find({p, q}); it != live.end()) {
                    it->second.first = d;
                } else {
                    live[{p, q}] = {d, clock};
                    written.push_back({{p, q}, clock});
                }
            }
            clock += c.round_us;
            expire_sector_cache(map, c.round_us);
            while (!written.empty() && clock - written.front().second > kSectorCacheLifetime) {
                live.erase(written.front().first);
                written.pop_front();
            }
            ASSERT_EQ(map.cache_index.size(), live.size()) << c.pairs << " round " << round;
            for (std::int32_t k = 0; k < c.pairs; ++k) {
                const auto [p, q] = pair_of(k);
                const auto it = live.find({p, q});
                const auto got = sector_cache_lookup(map, q, p);
                ASSERT_EQ(got.has_value(), it != live.end()) << c.pairs << " pair " << k << " round " << round;
                if (got) ASSERT_EQ(*got, it->second.first) << c.pairs << " pair " << k << " round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace hm::path
