// Putting new entities into the town: the shared steps of every placement
// (appending the record, registering it with the scheduler, making it a
// site), the placements of the creation tools (one cell, a dragged
// rectangle, a fenced area with its border pieces), the cell test that the
// tools' previews share, and the placements the town's rules queue (the
// frame's placement requests, the registry sync's one-cell markers).
//
// Every placement runs on the simulation's thread, between steps or inside
// the step's own passes. Indices outside their lists stop the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/requests.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// A cell rectangle: anchor (x, y) and extent (w, h), in cells.
struct CellArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    bool operator==(const CellArea&) const = default;
};

// A template found (or not) by path: the fence parts and the fill template.
struct PartTemplate {
    bool found = false;
    std::uint64_t index = 0;
    bool operator==(const PartTemplate&) const = default;
};

// Whether a cell index lies on a map of `width` cells a side; the product in
// 64 bits, so that no width wraps.
inline bool cell_on_map(std::int32_t width, std::int64_t cell) {
    return cell >= 0 && cell < std::int64_t{width} * width;
}

// The world centre of cell (column, row) on a map of `width` cells a side.
game::Vec3 cell_centre(std::int32_t width, std::int32_t column, std::int32_t row);

// The ground height under a world point: a ray straight down from 100 over
// 200 units on the height-grid cell below it; 0 when it misses.
float ground_z_at(const terrain::HeightField& heights, float x, float y);

// Appends the record to the town's placed list; its index is the list's old
// length.
game::EntityId append_placed_entity(SimState& sim, game::PlacedEntity entity);

// Registers an id that has no scheduler slot (an entity index beyond the
// slot table or whose slot is a filler) under its entity's bucket, valued
// by the id; a scheduled id is left alone. A character id (2^30 on) beyond
// its table, or an unscheduled id that names no placed entity, stops the
// program.
void ensure_scheduled(SimState& sim, std::uint64_t id);

// Makes the entity a site when its template makes one: the template's site
// template, built on first use, applied to the entity.
void ensure_site_for_placed(SimState& sim, const formats::ResourceIndex& resources, game::EntityId entity);

// Whether a creation may use the cell: inside the map, its kind in the mask
// (bit k for kind k), free (or held by an entity of the fill template), no
// floor over it, and ground within 100 of zero that does not face down
// (ground too high for the downward ray to find fails).
bool placement_cell_test(const SimState& sim, std::uint32_t kind_mask, std::optional<std::uint64_t> fill,
                         std::int32_t column, std::int32_t row);

// A part of a bigger placement (a fence piece, an edge building, a bridge
// piece): the template's fixed variant and model when it has a model, scale
// 1, the given yaw and position; scheduled at once.
game::EntityId append_part_entity(SimState& sim, std::uint64_t template_index, CellArea area, std::int32_t yaw,
                                  game::Vec3 position);

// A part placed at the middle of its rectangle on the ground plane (z 0)
// with its yaw turned non-negative; none when the part's template was not
// found.
std::optional<game::EntityId> place_part_entity(SimState& sim, PartTemplate part, CellArea area, std::int32_t yaw);

// A one-cell entity of the template at the cell, on the ground, holding the
// cell and made a site. Gives its index. A template index outside the list
// or a cell outside the map stops the program.
game::EntityId place_entity_at_cell(SimState& sim, const formats::ResourceIndex& resources,
                                    std::uint64_t template_index, std::int32_t column, std::int32_t row);

// An entity of the template at `path` over the rectangle, on the ground at
// its middle, holding every cell and made a site. False, and nothing
// changed, when the template is not found or the rectangle is empty or not
// wholly inside the map.
bool place_entity_in_rect(SimState& sim, const formats::ResourceIndex& resources, std::string_view path,
                          CellArea area);

// A fenced area dragged from corner a to corner b (columns, rows) with the
// tool's rotation `side`: the area entity, its edge building and the fence
// pieces around it. The template's ":createfenced" object and its edge
// building's ":createplaced" object say the sizes and parts. Gives (placed,
// area entity index); a refusal (no template or objects, a size outside the
// limits, a corner outside the map, a cell that fails the cell test, no room
// for the edge building) changes nothing but the templates interned on the
// way.
std::pair<bool, game::EntityId> place_created_entity(SimState& sim, const formats::ResourceIndex& resources,
                                                     std::string_view path, std::pair<std::int32_t, std::int32_t> a,
                                                     std::pair<std::int32_t, std::int32_t> b, std::int32_t side);

// The edge building's place on a fenced area (x0 .. x1, y0 .. y1, inclusive)
// for a footprint of bw × bh and the tool's rotation: its rectangle, its yaw
// (0, -90, 180 or 90) and its position. None when the area is smaller than
// the minimum.
struct EdgeBuilding {
    CellArea area;
    std::int32_t yaw = 0;
    game::Vec3 position;
    bool operator==(const EdgeBuilding&) const = default;
};
struct FenceLimits {
    std::int32_t min_width = 0;
    std::int32_t min_height = 0;
    bool centred = false;
};
std::optional<EdgeBuilding> choose_edge_building_rect(const SimState& sim, std::int32_t x0, std::int32_t y0,
                                                      std::int32_t x1, std::int32_t y1,
                                                      std::pair<std::int32_t, std::int32_t> footprint,
                                                      std::int32_t side, const FenceLimits& limits);

// One piece of one side of a fence: its cells, its position in the fenced
// description's part list (1 beside the building, 3 end, 4 fence, 5
// feature) and its yaw.
struct FenceSegment {
    CellArea area;
    std::uint64_t part = 0;
    std::int32_t yaw = 0;
    bool operator==(const FenceSegment&) const = default;
};
// The pieces of the side from `start` to `end` (inclusive, one row or one
// column) around the edge building's rectangle, with the side's yaw.
std::vector<FenceSegment> lay_fence_side(std::pair<std::int32_t, std::int32_t> start,
                                         std::pair<std::int32_t, std::int32_t> end, CellArea building,
                                         std::int32_t yaw, bool centred);

// Carries out one placement request of the town's rules (a rebuild after a
// demolition, a planted entity): the entity is appended and scheduled, its
// footprint held, and it becomes a site (its site template built when
// needed); a template without a site shows its fixed model and marks its
// ground. A request whose rectangle is not wholly inside the map is dropped
// with a logged reason. Gives the new entity's index when one was placed.
std::optional<game::EntityId> carry_out_placement(SimState& sim, const formats::ResourceIndex& resources,
                                                  const game::SpawnRequest& request);

// Creates the one-cell marker a cleared road asked for (cell, template): an
// entity on the cell's ground that holds the cell and is made a site. A
// template that makes no site, or a template index or cell that the town does
// not have, is dropped with a logged reason. Gives the new entity's index
// when one was created.
std::optional<game::EntityId> create_cell_entity(SimState& sim, const formats::ResourceIndex& resources,
                                                 std::int32_t cell, std::uint64_t template_index);

}  // namespace hm::sim
