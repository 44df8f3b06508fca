// River paths and lakes. The order of the draws is part of the result: every
// lockstep peer generates the same map from the same seed.
#include "hm/terrain/rivers/rivers.hpp"

#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/terrain/model/map_vector.hpp"

namespace hm::terrain {
namespace {

// Whether segment p0 → p0 + d crosses segment q0 → q1 strictly inside both.
bool segments_cross(MapPoint p0, MapPoint d, MapPoint q0, MapPoint q1) {
    // Solves p0 + s·d = q0 + t·e with cross products. For p0 (0, 0), d (2, 0), q0 (1, -1) and q1
    // (1, 1), denom is 4 and both s and t are 0.5, so they cross.
    const MapPoint e{q1.x - q0.x, q1.y - q0.y};
    const float denom = d.x * e.y - d.y * e.x;
    if (denom == 0.0f) return false;  // parallel; a NaN goes on and fails the tests below
    const MapPoint w{p0.x - q0.x, p0.y - q0.y};
    const float s = (w.y * e.x - w.x * e.y) / denom;
    const float t = (w.y * d.x - w.x * d.y) / denom;
    // Strict bounds let segments touch at an end. A branch starts exactly on a point of its
    // parent, where s is 0, and must not be refused for that.
    return 0.0f < s && s < 1.0f && 0.0f < t && t < 1.0f;
}

MapPoint at(std::span<const RiverPoint> path, std::size_t i) { return {path[i].x, path[i].y}; }

// Requires the point nearest to each path point to be the one before or after it, which refuses
// paths that fold back close to themselves. It compares all pairs, so the cost grows with the
// square of the count.
bool nearest_are_neighbours(std::span<const RiverPoint> path) {
    const std::size_t n = path.size();
    for (std::size_t i = 0; i < n; ++i) {
        float best = 1000000.0f;
        std::size_t best_j = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const float dy = path[i].y - path[j].y;
            const float dx = path[i].x - path[j].x;
            const float d2 = dy * dy + dx * dx;
            // Distances are squared here, so the starting best of 1000000 means 1000 map units. On
            // a tie the lower index stays.
            if (d2 < best) {
                best = d2;
                best_j = j;
            }
        }
        // Nothing was near enough to count, as with a path of a single point.
        if (best_j == n) return false;
        // Adding on either side instead of subtracting avoids unsigned wrap at index 0.
        if (best_j + 1 != i && best_j != i + 1) return false;
    }
    return true;
}

// Tests each segment of the path against the rest of the path and against every accepted river.
bool crosses_anything(std::span<const RiverPoint> path, std::span<const std::vector<RiverPoint>> rivers) {
    const std::size_t n = path.size();
    if (n < 2) return false;
    const std::size_t segments = n - 1;
    for (std::size_t g = 0; g < segments; ++g) {
        const MapPoint p0 = at(path, g);
        const MapPoint p1 = at(path, g + 1);
        const MapPoint d{p1.x - p0.x, p1.y - p0.y};
        for (std::size_t k = 0; k < segments; ++k) {
            // A segment is not tested against itself or against the neighbours that share a point
            // with it.
            if (k + 1 == g || k == g || k == g + 1) continue;
            if (segments_cross(p0, d, at(path, k), at(path, k + 1))) return true;
        }
        for (const auto& river : rivers) {
            for (std::size_t k = 0; k + 1 < river.size(); ++k) {
                if (segments_cross(p0, d, at(river, k), at(river, k + 1))) return true;
            }
        }
    }
    return false;
}

}  // namespace

// Places the point halfway between lo and hi, then recurses into both halves. The ends must
// already be set and stay unchanged. Every attempt costs one draw, so the retry conditions are
// part of the random sequence as well.
void displace_midpoints(core::Mt19937& rng, std::span<RiverPoint> points, std::size_t lo, std::size_t hi, float bound,
                        float amplitude) {
    // No point lies between the two ends, which ends the recursion.
    if (hi < lo + 2) return;
    const RiverPoint p0 = points[lo];
    const RiverPoint p1 = points[hi];
    const MapPoint perp = unit_vector({-(p1.y - p0.y), p1.x - p0.x});
    MapPoint n;
    for (;;) {
        // Shifts the point along the perpendicular through the middle of the two ends.
        const float a = core::rand_float_tol(rng) * amplitude * 0.666f;
        n = {perp.x * a + (p0.x + p1.x) * 0.5f, a * perp.y + (p0.y + p1.y) * 0.5f};
        const MapPoint u = unit_vector({p1.x - n.x, p1.y - n.y});
        const MapPoint v = unit_vector({p0.x - n.x, p0.y - n.y});
        // (x, y) against (-bound, -bound) and (bound, bound) in lexicographic
        // order, then no acute angle at the new point.
        if (n.x < -bound || n.x > bound) continue;
        // y counts only when x lies on the bound: with bound 64, (10, 70) is kept while (64, 70)
        // is drawn again.
        if (n.y < -bound && n.x <= -bound) continue;
        if (n.y > bound && n.x >= bound) continue;
        // On the perpendicular this limits the shift to half the distance between the ends: with
        // ends 10 apart, a shift beyond 5 is drawn again.
        if (u.x * v.x + u.y * v.y > 0.0f) continue;
        break;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    // Only the position changes; the other fields keep their template values.
    points[mid].x = n.x;
    points[mid].y = n.y;
    const float half = amplitude * 0.5f;
    // The lower half takes all its draws before the upper half begins. Swapping the calls would
    // change the map for a given seed.
    displace_midpoints(rng, points, lo, mid, bound, half);
    displace_midpoints(rng, points, mid, hi, bound, half);
}

bool river_path_accepted(std::span<const RiverPoint> path, std::span<const std::vector<RiverPoint>> rivers) {
    return nearest_are_neighbours(path) && !crosses_anything(path, rivers);
}

// Makes one attempt at a path and appends it to state.rivers only if accepted. On false the rivers
// are unchanged but the draws stay spent, so a retry gets a different path. Without a parent it
// makes a main river, otherwise a branch.
bool build_river_path(TerrainGenState& state, std::int32_t count, float extent, const RiverPoint& river_template,
                      std::optional<std::size_t> parent) {
    HM_ASSERT(count >= 2, "a river path needs two points");
    // The map is centred on the origin, so its edges lie at o and h.
    const float h = 0.5f * extent;
    const float o = -0.5f * extent;
    std::vector<RiverPoint> points(static_cast<std::size_t>(count), river_template);
    const std::size_t last = points.size() - 1;
    if (!parent) {
        // A main river starts in the middle of the low y edge and ends in the middle of one of the
        // other three.
        points[0].x = 0.0f;
        points[0].y = o;
        switch (core::rand_below(state.rng, 3)) {
            case 0: points[last].x = 0.0f, points[last].y = h; break;
            case 1: points[last].x = h, points[last].y = 0.0f; break;
            default: points[last].x = o, points[last].y = 0.0f; break;
        }
        // The first draw sets y and the second x of a control point near the centre.
        const float w = core::rand_float_tol(state.rng);
        const float c = core::rand_float_tol(state.rng);
        const std::size_t mid = points.size() >> 1;
        points[mid].x = c * extent * 0.125f;
        points[mid].y = w * extent * 0.125f;
        displace_midpoints(state.rng, points, 0, mid, h, extent * 0.25f);
        displace_midpoints(state.rng, points, mid, last, h, extent * 0.25f);
    } else {
        HM_ASSERT(*parent < state.rivers.size(), "branch of a river that does not exist");
        const auto& from = state.rivers[*parent];
        // Limits the start to the middle half of the parent: with 129 points q is 32 and the range
        // is drawn from 32 and 96.
        const std::int32_t q = static_cast<std::int32_t>(from.size()) / 4;
        const auto i = static_cast<std::size_t>(core::rand_range(state.rng, q, 3 * q));
        HM_ASSERT(i < from.size(), "branch start outside its parent");
        points[0].x = from[i].x;
        points[0].y = from[i].y;
        // The position along the edge is drawn before the edge itself.
        const float f = core::rand_float_tol(state.rng) * extent * 0.5f;
        switch (core::rand_below(state.rng, 4)) {
            case 0: points[last].x = f, points[last].y = h; break;
            case 1: points[last].x = h, points[last].y = f; break;
            case 2: points[last].x = o, points[last].y = f; break;
            default: points[last].x = f, points[last].y = o; break;
        }
        displace_midpoints(state.rng, points, 0, last, h, extent * 0.25f);
    }
    if (!river_path_accepted(points, state.rivers)) return false;
    state.rivers.push_back(std::move(points));
    return true;
}

// Draws the main river, then the lakes, then the branches. Each step continues the same random
// sequence, so their order is fixed.
void generate_rivers(TerrainGenState& state) {
    const formats::TerrainSizeEntry& e = state.size;
    const std::int32_t s = state.grid_cells;
    const float extent = static_cast<float>(s);
    // One point more than there are cells: 128 cells give 129 points.
    const std::int32_t count = core::wrapping_add(s, 1);

    while (state.rivers.empty()) build_river_path(state, count, extent, kMainRiverTemplate, std::nullopt);

    // Spans in unsigned 32-bit arithmetic, as the draws take them; the pipeline
    // has refused minimums above their maximums, so neither span wraps.
    const auto u32 = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    // The added 1 makes the maximum reachable: 2 to 4 lakes is a choice of three values. The
    // radius below has no such 1, so 10 to 14 gives 10 to 13.
    const auto lakes = static_cast<std::int32_t>(
        u32(e.lake_count_min) + core::rand_below(state.rng, u32(e.lake_count_max) - u32(e.lake_count_min) + 1u));
    const auto radius = static_cast<std::int32_t>(
        u32(e.lake_radius_min) + core::rand_below(state.rng, u32(e.lake_radius_max) - u32(e.lake_radius_min)));
    if (lakes >= 1) {
        const std::int32_t placement = (e.map_size >> 1) - 2;
        const float r = static_cast<float>(radius);
        const float centre_radius = static_cast<float>(core::wrapping_sub(radius, e.lake_lobe_radius_max));
        // A lake centre moved by the full spread still has its outer radius end at placement. With
        // map_size 128 and radius 10, placement is 62 and spread 52.
        const float spread = static_cast<float>(placement) - r;
        const float lobe_span = static_cast<float>(core::wrapping_sub(e.lake_lobe_radius_max, e.lake_lobe_radius_min));
        const float lobe_min = static_cast<float>(e.lake_lobe_radius_min);
        for (std::int32_t k = 0; k < lakes; ++k) {
            const float a = core::rand_float_tol(state.rng);
            const float b = core::rand_float_tol(state.rng);
            const float cx = b * spread;
            const float cy = a * spread;
            for (std::int32_t l = 0; l < e.lake_lobe_count; ++l) {
                // All four draws happen before any are used, and each lobe takes the same number
                // whatever their values.
                const float u = core::rand_float(state.rng);
                const float v = core::rand_float(state.rng);
                float dx = core::rand_float_tol(state.rng);
                float dy = core::rand_float_tol(state.rng);
                const float l2 = dx * dx + dy * dy;
                if (l2 != 0.0f) {
                    const float inv = 1.0f / std::sqrt(l2);
                    dx = dx * inv;
                    dy = dy * inv;
                }
                const float z = u * lobe_span + lobe_min;
                const float sv = v * 0.5f + 0.5f;
                // A lobe's centre lies t * sv from the lake centre, so with sv at most 1 it stays
                // inside radius r. For r 12, z 4 and v 0.5 the offset is 6 and the lobe reaches
                // 10.
                const float t = r - z;
                // The fourth draw moves x and the third moves y.
                state.lake_discs.push_back({dy * t * sv + cx, t * dx * sv + cy, z});
            }
            state.lake_discs.push_back({cx, cy, centre_radius});
            // lakes holds the enclosing circle, while lake_discs holds the lobes and the centre
            // disc that make up the shape.
            state.lakes.push_back({cx, cy, r});
        }
    }

    const std::int32_t branches = e.branch_river_count;
    for (std::int32_t b = 0; b < branches; ++b) {
        for (int attempt = 0; attempt < kBranchAttempts; ++attempt) {
            // The parent is drawn anew for each attempt and may be an earlier branch. When all
            // attempts fail, that branch is left out.
            const auto parent = core::rand_below(state.rng, static_cast<std::uint32_t>(state.rivers.size()));
            if (build_river_path(state, count, extent, kBranchRiverTemplate, parent)) break;
        }
    }
}

}  // namespace hm::terrain
