/*
 * Holds label_regions to a simple breadth-first fill on random grids, to hand-written 3 × 3 grids,
 * and to a 512 grid with more regions than a 16-bit id can number. Ids are compared cell by cell,
 * so the order in which regions are numbered matters as well as which cells belong together. Grids
 * are square and row-major, and 0 is the id of a cell that is not walkable.
 */
#include "hm/path/pathfind/regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

namespace hm::path {
namespace {

// Breadth-first over eight neighbours, regions numbered as their lowest cell
// is met in index order; ids past the last one stay at the last one.
std::vector<std::uint16_t> plain_flood_fill(std::int32_t w, const std::vector<std::uint8_t>& cells) {
    // The low five bits of a cell are its kind, and the set bits of 0xE1F are kinds 0 to 4 and 9
    // to 11. The upper three bits are ignored.
    auto walkable = [&](std::int32_t i) { return ((0xE1Fu >> (cells[i] & 31)) & 1) != 0; };
    std::vector<std::uint16_t> ids(cells.size(), 0);
    std::uint32_t next = 1;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(cells.size()); ++i) {
        if (ids[i] != 0 || !walkable(i)) continue;
        // Capped before the narrowing cast: the 65,536th region would otherwise get id 0, which
        // also means unvisited, and its cells would be queued again and again.
        const auto id = static_cast<std::uint16_t>(std::min<std::uint32_t>(next++, 65535));
        std::deque<std::int32_t> queue{i};
        ids[i] = id;
        while (!queue.empty()) {
            const std::int32_t c = queue.front();
            queue.pop_front();
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::int32_t x = c % w + dx, y = c / w + dy;
                    // Compares x and y, not the index, so the last column does not join the first
                    // column of the next row.
                    if (x < 0 || y < 0 || x >= w || y >= w) continue;
                    const std::int32_t n = x + y * w;
                    if (ids[n] == 0 && walkable(n)) {
                        ids[n] = id;
                        queue.push_back(n);
                    }
                }
            }
        }
    }
    return ids;
}

TEST(Regions, EqualAPlainFloodFill) {
    std::mt19937 rng(4111);
    for (const std::int32_t width : {1, 2, 13, 21, 30, 50}) {
        for (const double density : {0.1, 0.35, 0.55, 0.8}) {
            std::bernoulli_distribution wall(density);
            std::uniform_int_distribution<int> kind(0, 255);
            std::vector<std::uint8_t> cells(static_cast<std::size_t>(width) * width);
            for (auto& c : cells) {
                // Any byte; walls drawn from the kinds that are never walkable.
                const auto b = static_cast<std::uint8_t>(kind(rng));
                // Keeps the upper three bits as noise and sets the kind to 5 to 8: 0xE6 is 230,
                // 230 % 4 is 2, so it becomes 0xE7. Bytes left alone can be blocked too, since
                // only 8 of the 32 kinds are walkable.
                c = wall(rng) ? static_cast<std::uint8_t>((b & 0xE0) | (5 + b % 4)) : b;
            }
            EXPECT_EQ(label_regions(width, cells), plain_flood_fill(width, cells))
                << "width " << width << " density " << density;
        }
    }
}

TEST(Regions, SmallCases) {
    struct Case {
        const char* name;
        std::int32_t width;
        std::vector<std::uint8_t> cells;
        std::vector<std::uint16_t> want;
    };
    const Case cases[] = {
        {"nothing walkable", 3, {5, 6, 7, 8, 12, 31, 13, 20, 6}, std::vector<std::uint16_t>(9, 0)},
        {"corner touch in the last column", 3, {12, 12, 2, 12, 2, 12, 12, 12, 12}, {0, 0, 1, 0, 1, 0, 0, 0, 0}},
        {"corner touch in the first column", 3, {2, 12, 12, 12, 2, 12, 2, 12, 12}, {1, 0, 0, 0, 1, 0, 1, 0, 0}},
        {"no wrap from the last column to the next row", 3, {12, 12, 2, 2, 12, 12, 12, 12, 12},
         {0, 0, 1, 2, 0, 0, 0, 0, 0}},
        {"isolated cell", 3, {12, 12, 12, 12, 0, 12, 12, 12, 12}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"every walkable kind joins", 3, {0, 1, 2, 3, 4, 9, 10, 11, 0xEB}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"numbered by lowest cell", 3, {12, 12, 2, 2, 12, 12, 2, 2, 12}, {0, 0, 1, 2, 0, 0, 2, 2, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(label_regions(c.width, c.cells), c.want) << c.name;
}

TEST(Regions, LabellingEndsWhenRegionsOutnumberTheIds) {
    // Walkable cells at even (x, y) of a 512 grid: 65,536 single-cell regions.
    // Past 65,535 the ids stay at the last one instead of wrapping to 0.
    constexpr std::int32_t w = 512;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(w) * w, 12);
    for (std::int32_t y = 0; y < w; y += 2) {
        // Lattice cells lie two apart, so not even their corners touch, and 256 × 256 of them make
        // the 65,536 regions.
        for (std::int32_t x = 0; x < w; x += 2) cells[x + y * w] = 2;
    }
    const auto ids = label_regions(w, cells);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[2], 2);
    // Region numbers here are (y / 2) * 256 + x / 2 + 1; for (506, 510) that is 65,280 + 253 + 1 =
    // 65,534.
    EXPECT_EQ(ids[(w - 6) + (w - 2) * w], 65534);
    EXPECT_EQ(ids[(w - 4) + (w - 2) * w], 65535);
    EXPECT_EQ(ids[(w - 2) + (w - 2) * w], 65535);  // the 65,536th region
    EXPECT_EQ(ids[1], 0);
    std::uint32_t k = 0;
    for (std::int32_t c = 0; c < w * w; ++c) {
        const bool lattice = (c % w) % 2 == 0 && (c / w) % 2 == 0;
        // `k` advances only on lattice cells, because the other branch never evaluates ++k.
        const auto want = lattice ? static_cast<std::uint16_t>(std::min<std::uint32_t>(++k, 65535)) : 0;
        ASSERT_EQ(ids[c], want) << "cell " << c;
    }
}

}  // namespace
}  // namespace hm::path
