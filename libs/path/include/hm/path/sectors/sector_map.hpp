// The town grid at a coarser grain: 8 × 8-cell sectors, each cut into parts
// (its eight-connected groups of walkable cells), with parts of neighbouring
// sectors that touch linked. Marked sectors are rebuilt lazily.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/path/pathfind/grid.hpp"
#include "hm/path/pathfind/open_list.hpp"
#include "hm/path/sectors/cache.hpp"

namespace hm::path {

inline constexpr std::int32_t kSectorSize = 8;

struct SectorPart {
    std::vector<std::int32_t> links;         // parts of neighbouring sectors touching this one
    std::vector<std::int32_t> border_cells;  // cells outside the sector touching a rim cell of the part
    std::int32_t centre_x = -1;              // truncated mean of the part's cells
    std::int32_t centre_y = -1;
    std::int32_t sector = -1;
    // Raised whenever the slot is reset, so that a distance cached for an
    // earlier occupant of this id is never served for a new one.
    std::uint32_t version = 0;
};

struct Sector {
    std::vector<std::int32_t> parts;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool dirty = false;
    bool links_dirty = false;
};

struct SectorMap {
    std::vector<SectorPart> parts;                // indexed by part id; slots are reused
    std::vector<Sector> sectors;
    std::vector<std::uint64_t> dirty_sectors;
    std::vector<std::uint64_t> link_dirty_sectors;
    std::vector<std::int32_t> free_parts;
    std::vector<std::int32_t> cell_parts;         // part id per cell, -1 for none

    // The sector search and its distance cache (sectors/search.hpp).
    std::vector<PathNode> part_nodes;
    std::vector<SectorCacheEntry> cache_slots;    // kSectorCacheSlots, used as a ring; taken whole at the first write
    std::int64_t cache_clock = 0;                 // simulation microseconds
    std::uint64_t cache_write = 0;
    std::uint64_t cache_oldest = 0;
    SectorCacheIndex cache_index;
    OpenList open_set;

    std::int32_t width = 0;
    std::int32_t sectors_per_row = 0;
    std::int32_t sectors_per_column = 0;
    std::uint32_t generation = 1;
    std::int32_t next_order = 0;
};

// Builds the graph of a square grid at once. Cells beyond the last whole
// sector row or column belong to no sector.
SectorMap new_sector_map(std::int32_t width, CellTypes cell_types);

// Marks the sector of a changed cell for relabelling and the 3 × 3 block
// around it for new links. A cell outside every whole sector changes nothing.
void mark_sector_dirty(SectorMap& map, std::int32_t x, std::int32_t y);

// Brings marked sectors up to date with the cell types; a no-op when clean.
void rebuild_sectors(SectorMap& map, CellTypes cell_types);

// The cell's part, or the part of a walkable cell within three cells of it;
// -1 when there is none.
std::int32_t sector_part_of_cell(const SectorMap& map, std::int32_t cell);

}  // namespace hm::path
