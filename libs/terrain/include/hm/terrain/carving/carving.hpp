// Stages three to five of the terrain: hills and flats with a first carving,
// droplet erosion, and a second carving of the rivers and lakes followed by
// smoothing. Carving stamps logistic profiles into work grids: multipliers
// that pull heights towards 0 and amounts that are subtracted from them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

enum class StampMode : std::uint8_t {
    Maximum,  // the grid keeps the larger of its value and (1 - L(d)) × scale
    Minimum,  // the grid keeps the smaller of its value and L(d) × scale
};

// The logistic profile 1 / (b^-(d - r) + 1): near 0 well inside the radius,
// ½ at it, near 1 well outside. The power is taken in double precision.
float logistic(float distance, float radius, float steepness);

// The smallest whole e >= 1 at which the profile reaches 0.99: the reach of
// a stamp. A radius so large that single-precision counting cannot step past
// it (2^24 and more) ends the count there.
std::int32_t logistic_reach(float radius, float steepness);

// Stamps the profile around the grid point of (x, y) (truncated toward zero,
// then moved by S/2) into the (S + 1)² grid, over offsets up to reach + 1 on
// each axis; distances are measured from that grid point.
void stamp_logistic_disc(std::span<float> grid, std::int32_t grid_cells, float x, float y, float radius,
                         float steepness, float scale, StampMode mode);

// Hill discs, flat discs (dropped when wholly inside a hill), links from
// every group of overlapping flats to the first group, then one carving of
// river valleys, river beds, lake beds and flats.
void place_hills(TerrainGenState& state);

// droplet_count droplets from random inner points, each running downhill and
// trading height with the lowest cell around it.
void carve_droplet_valleys(TerrainGenState& state);

// River valleys, river beds and lake beds carved once more, then two passes
// of smooth_heights.
void carve_rivers(TerrainGenState& state);

// (2 h(x, y) + h(x - 1, y - 1) + h(x - 1, y + 1)) / 4 everywhere, with
// coordinates clamped to the grid, into a fresh grid.
void smooth_heights(TerrainGenState& state);

// Whether a flat candidate lies wholly inside one of the hills:
// hill radius > centre distance + flat radius.
bool flat_inside_hill(const Disc& flat, std::span<const Disc> hills);

// For each cluster after the first: draws a flat of it and a fallback flat of
// the first cluster, lays flat discs of radius 10, 2 apart, from the former
// towards the nearest flat of the first cluster, and moves the cluster's
// members into the first. The connecting discs join no cluster.
void link_flat_clusters(TerrainGenState& state, std::vector<std::vector<std::size_t>> clusters);

// The groups of overlapping flats (centre distance × 1.2 below the sum of the
// radii, joined transitively): flat indices in ascending order per group,
// groups in order of their smallest member.
std::vector<std::vector<std::size_t>> flat_clusters(std::span<const Disc> flats);

}  // namespace hm::terrain
