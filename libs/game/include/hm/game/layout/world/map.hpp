// Creating the town map and changing its cells: the one rule by which cell
// kinds change, ground stamping under footprints, steep cells, restored
// heights, area counters and the search for the town's starting spot.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/game/model/town_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

// A map of width × width cells over the given kinds (one byte per cell).
// The map draws its first change stamp from `first_stamp`; a map that
// replaces another passes the old map's `next_stamp` so stamps keep rising.
TownMap new_town_map(std::int32_t width, std::vector<std::uint8_t> cell_types, std::uint64_t first_stamp = 1);

// The only way cell kinds change: a change across the walkable line queues the
// cell in `changed_cells`; every call takes a new stamp.
void set_cell_type(TownMap& map, std::int32_t cell, std::uint8_t kind);

// The character of a footprint mask that covers cell (x, y) of the inclusive
// rectangle (x0, y0, x1, y1) at a rotation of 90, 180 or 270 degrees (any
// other value counts as 0). Rows of the mask are separated by one byte; the
// first row is the rectangle's top row (y1).
std::int64_t footprint_mask_position(std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t y0,
                                     std::int32_t x1, std::int32_t y1, std::int32_t rotation);

// The ground of a footprint: "_" cells become flat ground, "#" cells the
// footprint's kind; `ground_cells` names the entity on every cell it holds.
// An empty mask covers the whole rectangle with the footprint's kind.
struct GroundFootprint {
    std::string_view mask{};
    std::uint8_t cell_kind = 0;
};
void apply_footprint_to_map(TownMap& map, const GroundFootprint& footprint, std::int32_t x0, std::int32_t y0,
                            std::int32_t x1, std::int32_t y1, std::int32_t rotation, EntityId entity);

// Cells of the rectangle (x, y, w, h) whose ground slopes (a sampled normal
// below 0.85 upright) become kind 5, held by the entity.
void mark_steep_cells(TownMap& map, const terrain::HeightField& heights, EntityId entity, std::int32_t x,
                      std::int32_t y, std::int32_t w, std::int32_t h);

// Writes recorded heights (x, y, height in world units) back into the grid
// and turns the recorded cells into low ground. True when there were points.
bool set_heights_and_mark_cells(TownMap& map, terrain::HeightField& heights, std::span<const Vec3> points,
                                std::span<const std::int32_t> cells);

// Adds `delta` to area counter `kind` of every cell within `radius` of
// (cx, cy), and to the map's total of that kind.
void map_area_add(TownMap& map, std::size_t kind, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                  std::int32_t delta);

// The town's starting spot: the first candidate in rings around the map's
// centre whose disc of `radius` cells lies inside the map on flat ground
// (type byte exactly 2). None when no such disc exists; a negative radius
// gives the centre. (The new-town assembly's start cell.)
std::optional<std::pair<std::int32_t, std::int32_t>> find_flat_spot(std::span<const std::uint8_t> cell_types,
                                                                    std::int32_t width, std::int32_t radius);

}  // namespace hm::game
