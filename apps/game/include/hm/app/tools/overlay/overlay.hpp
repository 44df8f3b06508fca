// The cell overlay: the coloured, textured squares that mark on the ground
// the cells a tool would take, as the world view's vertex list, and the
// texture they are cut from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/app/view/markers.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::app {

// A tool's mark on one cell: column, row, the texture strip (of 8), the
// colour 0xAARRGGBB and the texture's turn on the cell in degrees.
using CellMark = sim::HighlightCell;

inline constexpr std::string_view kSelectionTexture = "Terrain/Selection.rsc:resource";
// How far the overlay floats over the ground, so that it never flickers into it.
inline constexpr float kOverlayLift = 0.02f;

// The ground's height under the map-centred point (x, y): a ray straight
// down from height 100 (length 200) on the height-grid cell that holds the
// point, clamped to the grid so that a point on the map's last row or column
// still finds its edge cell and the grid is never read past. None when the
// ray misses: a point beyond the grid, or a grid without cells.
std::optional<float> ground_below(const terrain::HeightField& heights, float x, float y);

// The ground under the map-centred point (x, y) plus the lift: a ray straight
// down from height 100 (length 200) as ground_below casts it; where
// that misses, the lift alone.
float overlay_ground_height(const terrain::HeightField& heights, float x, float y);

// Six vertices a mark, in mark order: cell (x, y) spans x − W/2 .. x − W/2 + 1
// (W/2 halved in integers, the same for y); the diagonal that splits it
// alternates with the parity of x + y; the texture's strip and turn come from
// the mark and its colour bytes go out as R, G, B, A.
std::vector<CellOverlayVertex> build_cell_overlay(std::span<const CellMark> marks, std::uint32_t map_width,
                                                  const terrain::HeightField& heights);

// The overlay's texture: the "diffuse" image of the selection material, the
// first level converted to RGBA8. None when a resource is missing or does
// not read, the material names no diffuse image, or the image has no level
// or a format the decoder does not convert.
std::optional<DecodedImage> load_selection_texture(const formats::ResourceIndex& resources);

}  // namespace hm::app
