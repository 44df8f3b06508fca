// Building and rebuilding the sector graph. A sector's 64 cells fit one 64-bit
// word (bit = local row × 8 + local column), so its parts are found by growing
// bit masks instead of cell by cell.
#include "hm/path/sectors/sector_map.hpp"

#include <bit>
#include <limits>

#include "hm/core/assert.hpp"

namespace hm::path {
namespace {

// Bit 0 of each byte, so column 0 of all eight rows. A left shift by one carries column 7 of a row
// into column 0 of the next, and masking with ~kColumn0 drops that wrap; kColumn7 does the same
// for right shifts.
constexpr std::uint64_t kColumn0 = 0x0101010101010101ull;
constexpr std::uint64_t kColumn7 = 0x8080808080808080ull;
// Rows 0 and 7 in full plus columns 0 and 7 of the rows between: the 28 cells that can have a
// neighbour outside the sector.
constexpr std::uint64_t kRim = 0xFF818181818181FFull;

// The walkable cells of a sector eight-connected to `seed`.
std::uint64_t grow_part(std::uint64_t seed, std::uint64_t walkable) {
    // The seed must itself be walkable: then each round can only add bits, and the loop ends after
    // at most 64 of them.
    std::uint64_t part = seed;
    for (;;) {
        // Widening sideways before the vertical shifts is what reaches the diagonals. Blocked side
        // cells stay in `row` until the final mask, so two cells that touch only at a corner still
        // join. Vertical shifts need no column mask, as bits pushed past either end of the word
        // are lost.
        const std::uint64_t row = part | ((part << 1) & ~kColumn0) | ((part >> 1) & ~kColumn7);
        const std::uint64_t grown = (row | (row << 8) | (row >> 8)) & walkable;
        if (grown == part) return part;
        part = grown;
    }
}

// Empties a slot for reuse under the same id. The version is raised instead of cleared, so an id
// noted together with its old version no longer matches the slot.
void reset_part(SectorPart& p) {
    p.links.clear();
    p.border_cells.clear();
    p.centre_x = -1;
    p.centre_y = -1;
    p.sector = -1;
    ++p.version;
}

// relabel_sector reads the cell types through a raw pointer with no bounds test of its own, so it
// depends on this size.
void check_cells(const SectorMap& map, CellTypes cell_types) {
    HM_ASSERT(cell_types.size() == static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.width),
              "cell types do not cover the grid");
}

// Replaces the parts of one sector and rewrites the labels of all its 64 cells. The new parts have
// border cells but no links yet, and parts of other sectors may still link to the freed ids, so
// relink_sector has to follow for this sector and its neighbours.
void relabel_sector(SectorMap& map, std::size_t index, CellTypes cell_types) {
    Sector& sector = map.sectors[index];
    // Old slots go back before new ones are taken, so the sector can reuse its own. The free list
    // is a stack: with old parts 4 and 9, the first new part gets id 9.
    for (const std::int32_t id : sector.parts) {
        reset_part(map.parts[id]);
        map.free_parts.push_back(id);
    }
    sector.parts.clear();

    const std::int32_t w = map.width;
    const std::int32_t x0 = sector.x * kSectorSize;
    const std::int32_t y0 = sector.y * kSectorSize;
    std::uint64_t walkable = 0;
    for (std::int32_t row = 0; row < kSectorSize; ++row) {
        const std::uint8_t* line = cell_types.data() + static_cast<std::size_t>(x0) + static_cast<std::size_t>(y0 + row) * w;
        for (std::int32_t col = 0; col < kSectorSize; ++col) {
            if (is_walkable(line[col])) walkable |= std::uint64_t{1} << (row * kSectorSize + col);
        }
    }

    // Parts are numbered by their first cell in row-major order, the order in
    // which a row-by-row scan would meet them.
    for (std::uint64_t left = walkable; left != 0;) {
        // `left & (~left + 1)` keeps only the lowest set bit: 0b1100 gives 0b0100.
        const std::uint64_t cells = grow_part(left & (~left + 1), walkable);
        left &= ~cells;

        std::int32_t id;
        if (!map.free_parts.empty()) {
            id = map.free_parts.back();
            map.free_parts.pop_back();
        } else {
            HM_ASSERT(map.parts.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                      "too many sector parts");
            id = static_cast<std::int32_t>(map.parts.size());
            map.parts.emplace_back();
        }
        // Taken only after emplace_back, which may move the whole vector and would leave an
        // earlier reference dangling.
        SectorPart& part = map.parts[id];
        std::int64_t count = 0;
        std::int64_t sum_x = 0;
        std::int64_t sum_y = 0;
        for (std::uint64_t rest = cells; rest != 0; rest &= rest - 1) {
            const int bit = std::countr_zero(rest);
            const std::int32_t x = x0 + (bit & 7);
            const std::int32_t y = y0 + (bit >> 3);
            ++count;
            sum_x += x;
            sum_y += y;
            if (((kRim >> bit) & 1u) == 0) continue;
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const std::int32_t nx = x + dx;
                    const std::int32_t ny = y + dy;
                    // Tested on coordinates, because nx + ny * w would turn a step off the right
                    // edge into the first cell of the next row.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= w) continue;
                    if (nx >= x0 && nx < x0 + kSectorSize && ny >= y0 && ny < y0 + kSectorSize) continue;
                    const std::int32_t n = nx + ny * w;
                    bool known = false;
                    // Neighbouring rim cells see the same outside cells. A linear scan is enough,
                    // since the ring around a sector has at most 10 × 10 - 64 = 36 cells.
                    for (const std::int32_t b : part.border_cells) known = known || b == n;
                    // Stored whether walkable or not, so the list stays valid when the
                    // neighbouring sector changes; relink_sector looks up the current label.
                    if (!known) part.border_cells.push_back(n);
                }
            }
        }
        // The mean is truncated, so columns 3 and 4 give 3, and for a bent or ring-shaped part it
        // can fall on a cell outside the part. `count` is at least 1 because the seed is in
        // `cells`.
        part.centre_x = static_cast<std::int32_t>(sum_x / count);
        part.centre_y = static_cast<std::int32_t>(sum_y / count);
        part.sector = static_cast<std::int32_t>(index);
        part.links.clear();
        sector.parts.push_back(id);

        for (std::uint64_t rest = cells; rest != 0; rest &= rest - 1) {
            const int bit = std::countr_zero(rest);
            map.cell_parts[static_cast<std::size_t>(x0 + (bit & 7)) + static_cast<std::size_t>(y0 + (bit >> 3)) * w] = id;
        }
    }
    // Cells that have become blocked would otherwise keep the id of a freed part.
    for (std::uint64_t rest = ~walkable; rest != 0; rest &= rest - 1) {
        const int bit = std::countr_zero(rest);
        map.cell_parts[static_cast<std::size_t>(x0 + (bit & 7)) + static_cast<std::size_t>(y0 + (bit >> 3)) * w] = -1;
    }
    sector.dirty = false;
}

// Derives links from the current labels of the border cells. It writes only this sector's side, so
// the parts across the border get their link back when their own sector is relinked.
void relink_sector(SectorMap& map, std::size_t index) {
    Sector& sector = map.sectors[index];
    for (const std::int32_t id : sector.parts) {
        SectorPart& part = map.parts[id];
        part.links.clear();
        for (const std::int32_t cell : part.border_cells) {
            const std::int32_t other = map.cell_parts[cell];
            if (other == -1) continue;
            bool known = false;
            for (const std::int32_t l : part.links) known = known || l == other;
            if (!known) part.links.push_back(other);
        }
    }
    sector.links_dirty = false;
}

}  // namespace

SectorMap new_sector_map(std::int32_t width, CellTypes cell_types) {
    // Cell indices are 32-bit, which limits the width to 46,340. The product is formed in 64 bits
    // so that the test itself cannot overflow.
    HM_ASSERT(width >= 0 && static_cast<std::int64_t>(width) * width <= std::numeric_limits<std::int32_t>::max(),
              "grid width out of range");
    SectorMap map;
    map.width = width;
    check_cells(map, cell_types);
    // Rounds down: a width of 20 gives two sectors per row, and columns 16 to 19 keep the label
    // -1. Below one sector's width the count is 0, and the loop with its divisions by
    // sectors_per_row never runs.
    map.sectors_per_row = width / kSectorSize;
    map.sectors_per_column = width / kSectorSize;
    const auto count = static_cast<std::size_t>(map.sectors_per_row) * static_cast<std::size_t>(map.sectors_per_column);
    map.sectors.resize(count);
    map.dirty_sectors.reserve(count);
    map.link_dirty_sectors.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Sector& s = map.sectors[i];
        s.x = static_cast<std::int32_t>(i % static_cast<std::size_t>(map.sectors_per_row));
        s.y = static_cast<std::int32_t>(i / static_cast<std::size_t>(map.sectors_per_row));
        s.dirty = true;
        s.links_dirty = true;
        map.dirty_sectors.push_back(i);
        map.link_dirty_sectors.push_back(i);
    }
    // Must come before the rebuild, which writes labels by index into this vector.
    map.cell_parts.assign(cell_types.size(), -1);
    rebuild_sectors(map, cell_types);
    return map;
}

// Only queues work: labels, parts and links stay as they were until rebuild_sectors runs.
void mark_sector_dirty(SectorMap& map, std::int32_t x, std::int32_t y) {
    // Cells of a partial last sector column or row belong to no sector; their
    // index would otherwise name a sector of the next row, or none at all.
    if (x < 0 || y < 0 || x / kSectorSize >= map.sectors_per_row || y / kSectorSize >= map.sectors_per_column) return;
    const std::int32_t sx = x / kSectorSize;
    const std::int32_t sy = y / kSectorSize;
    Sector& sector = map.sectors[static_cast<std::size_t>(sx + sy * map.sectors_per_row)];
    // The flag keeps the sector from being queued twice. Its neighbours need no visit either,
    // since they were queued for relinking when it was set.
    if (sector.dirty) return;
    sector.dirty = true;
    map.dirty_sectors.push_back(static_cast<std::uint64_t>(sx + sy * map.sectors_per_row));
    // The sector itself is included, as its new parts start without links. Cell (17, 9) lies in
    // sector (2, 1), so sector columns 1 to 3 and rows 0 to 2 are relinked, as far as they exist.
    for (std::int32_t ny = sy - 1; ny <= sy + 1; ++ny) {
        for (std::int32_t nx = sx - 1; nx <= sx + 1; ++nx) {
            if (nx < 0 || ny < 0 || nx >= map.sectors_per_row || ny >= map.sectors_per_column) continue;
            const auto index = static_cast<std::size_t>(nx + ny * map.sectors_per_row);
            if (map.sectors[index].links_dirty) continue;
            map.sectors[index].links_dirty = true;
            map.link_dirty_sectors.push_back(index);
        }
    }
}

void rebuild_sectors(SectorMap& map, CellTypes cell_types) {
    if (map.dirty_sectors.empty() && map.link_dirty_sectors.empty()) return;
    check_cells(map, cell_types);
    std::vector<std::uint64_t> dirty;
    dirty.swap(map.dirty_sectors);
    // All relabelling ends before any relinking starts. Links read labels across sector borders,
    // so a mixed pass could store ids that a later relabel frees or hands to another part.
    for (const std::uint64_t index : dirty) relabel_sector(map, index, cell_types);
    std::vector<std::uint64_t> link_dirty;
    link_dirty.swap(map.link_dirty_sectors);
    for (const std::uint64_t index : link_dirty) relink_sector(map, index);
    // Keep the lists' storage for the next marks.
    dirty.clear();
    link_dirty.clear();
    map.dirty_sectors.swap(dirty);
    map.link_dirty_sectors.swap(link_dirty);
    // Slots that were reset keep their old nodes: generation stamps already
    // make every node of an earlier search stale, so only new slots need one.
    map.part_nodes.resize(map.parts.size());
}

// For a cell without a part, looks outwards in square rings up to three cells away. Labels are
// those of the last rebuild.
std::int32_t sector_part_of_cell(const SectorMap& map, std::int32_t cell) {
    const std::int32_t w = map.width;
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < map.cell_parts.size(), "cell outside the grid");
    if (map.cell_parts[cell] != -1) return map.cell_parts[cell];
    const std::int32_t x = cell % w;
    const std::int32_t y = cell / w;
    auto at = [&](std::int32_t cx, std::int32_t cy) -> std::int32_t {
        if (cx < 0 || cy < 0 || cx >= w || cy >= w) return -1;
        return map.cell_parts[static_cast<std::size_t>(cx) + static_cast<std::size_t>(cy) * w];
    };
    for (std::int32_t r = 1; r <= 3; ++r) {
        for (std::int32_t g = -r; g <= r; ++g) {
            // The first hit in this fixed order wins, not the closest in a straight line: at r = 1
            // the corner (x - 1, y - 1) is tried before the direct neighbour (x - 1, y).
            for (const std::int32_t p : {at(x - r, y + g), at(x + r, y + g), at(x + g, y - r), at(x + g, y + r)}) {
                if (p != -1) return p;
            }
        }
    }
    return -1;
}

}  // namespace hm::path
