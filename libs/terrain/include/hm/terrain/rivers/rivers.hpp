// The second terrain stage: the main river from one map edge to another, the
// lakes in the middle of the map, and branch rivers that leave a river for a
// map edge. Paths come from recursive midpoint displacement and are drawn
// again when they double back on themselves or cross a river.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

// The last five values of every point of a path.
inline constexpr RiverPoint kMainRiverTemplate{0.0f, 0.0f, 2.0f, 10.0f, 1.25f, 4.0f, 4.0f};
inline constexpr RiverPoint kBranchRiverTemplate{0.0f, 0.0f, 1.5f, 8.0f, 1.25f, 1.5f, 16.0f};

// Branch rivers give up after this many rejected paths.
inline constexpr int kBranchAttempts = 1000;

// Fills rivers, lake_discs and lakes; the heights are untouched.
void generate_rivers(TerrainGenState& state);

// Builds one path of `count` points over a map of side `extent`; `parent` is
// the river that a branch leaves, none for the main river. Appends the path
// to the state's rivers and returns true when it passes the neighbour and
// crossing checks; drops it and returns false otherwise.
bool build_river_path(TerrainGenState& state, std::int32_t count, float extent, const RiverPoint& river_template,
                      std::optional<std::size_t> parent);

// Fills the points strictly between lo and hi, depth first and left first;
// `bound` keeps the points within the map, `amplitude` halves at each level.
void displace_midpoints(core::Mt19937& rng, std::span<RiverPoint> points, std::size_t lo, std::size_t hi, float bound,
                        float amplitude);

// The path checks: every point's nearest other point is a neighbour on the
// path, and no segment crosses another segment of the path (except its own
// neighbours) or of an accepted river. Touching at an end point is allowed.
bool river_path_accepted(std::span<const RiverPoint> path, std::span<const std::vector<RiverPoint>> rivers);

}  // namespace hm::terrain
