// Flats, hills, droplet erosion and the carving of valleys, beds and flats.
// Single-precision operations in the order written; the draws in the order
// the stages make them.
#include "hm/terrain/carving/carving.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/dmath.hpp"
#include "hm/core/numeric.hpp"

namespace hm::terrain {
namespace {

// Reaches up to this get a table of the profile per squared offset: a river
// stamps the same profile at each of its points, so most values are reused.
constexpr std::int32_t kTableReach = 256;

// A profile is about 0 well inside the radius, ½ at it and near 1 outside. The table stays empty
// when the reach is above kTableReach, and profile_at then computes each value.
struct Profile {
    float radius = 0;
    float steepness = 0;
    std::int32_t reach = 1;
    std::vector<float> table;  // L(sqrt(k)) for k = i² + j² up to 2 (reach + 1)²
};

float offset_distance(std::uint64_t k) { return std::sqrt(static_cast<float>(k)); }

// The table goes one past the reach because stamp visits offsets up to reach + 1 on both axes. For
// a reach of 19 the largest k is 2 × 20² = 800, so there are 801 entries.
Profile make_profile(float radius, float steepness) {
    Profile p{radius, steepness, logistic_reach(radius, steepness), {}};
    if (p.reach <= kTableReach) {
        const auto reach = static_cast<std::uint64_t>(p.reach) + 1;
        p.table.resize(2 * reach * reach + 1);
        for (std::uint64_t k = 0; k < p.table.size(); ++k) p.table[k] = logistic(offset_distance(k), radius, steepness);
    }
    return p;
}

// An empty table has size 0, so every k falls through to the direct computation. Both paths use
// the same expression, so the choice never changes a height.
float profile_at(const Profile& p, std::uint64_t k) {
    return k < p.table.size() ? p.table[k] : logistic(offset_distance(k), p.radius, p.steepness);
}

// Minimum lowers the grid towards 0 at the centre and suits multipliers that start at 1; Maximum
// raises it towards scale at the centre and suits amounts that start at 0. Overlapping stamps keep
// the stronger value instead of adding up, so the order of the stamps doesn't matter.
void stamp(std::span<float> grid, std::int32_t grid_cells, float x, float y, const Profile& p, float scale,
           StampMode mode) {
    const std::int64_t s = grid_cells;
    const std::int64_t cx = map_to_grid(x, grid_cells);
    const std::int64_t cy = map_to_grid(y, grid_cells);
    const std::int64_t outer = static_cast<std::int64_t>(p.reach) + 1;
    // Offsets whose point lies off the grid are skipped, so only the part of
    // the square on the grid is visited.
    const std::int64_t i_lo = std::max(-outer, -cy), i_hi = std::min(outer, s - cy);
    // A centre far off the grid gives an empty range: with cx = -30 and outer = 20, j_lo is 30 and
    // j_hi is 20, and nothing is written.
    const std::int64_t j_lo = std::max(-outer, -cx), j_hi = std::min(outer, s - cx);
    for (std::int64_t i = i_lo; i <= i_hi; ++i) {
        const std::size_t row = static_cast<std::size_t>(cy + i) * static_cast<std::size_t>(s + 1);
        for (std::int64_t j = j_lo; j <= j_hi; ++j) {
            const auto k = static_cast<std::uint64_t>(i * i) + static_cast<std::uint64_t>(j * j);
            const float l = profile_at(p, k);
            float& g = grid[row + static_cast<std::size_t>(cx + j)];
            if (mode == StampMode::Maximum) {
                const float v = (1.0f - l) * scale;
                if (g < v) g = v;
            } else {
                const float v = l * scale;
                if (g > v) g = v;
            }
        }
    }
}

// Profiles by (radius, steepness) bits, for one carving.
class ProfileCache {
public:
    // The key is the exact bits of both floats, so only identical values share a profile. The
    // reference stays valid through later calls, since a std::map doesn't move its elements on
    // insertion.
    const Profile& get(float radius, float steepness) {
        const auto key = std::pair{std::bit_cast<std::uint32_t>(radius), std::bit_cast<std::uint32_t>(steepness)};
        auto it = profiles_.find(key);
        if (it == profiles_.end()) it = profiles_.emplace(key, make_profile(radius, steepness)).first;
        return it->second;
    }

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, Profile> profiles_;
};

// At this base the bed has half its depth at the disc's radius and about 1% of it 5.7 units
// further out.
constexpr float kLakeBedSteepness = 2.25f;
constexpr float kLakeBedDepth = 2.0f;
constexpr float kFlatSteepness = 1.75f;
// Link discs lie 2 units apart, far less than this radius, so a chain of them merges into one
// continuous strip.
constexpr float kLinkRadius = 10.0f;

// The valley multipliers and bed amounts of every river point, and the lake
// beds, as both carvings stamp them.
void stamp_rivers_and_lakes(const TerrainGenState& state, ProfileCache& cache, std::span<float> valley,
                            std::span<float> beds) {
    const std::int32_t s = state.grid_cells;
    for (const auto& river : state.rivers) {
        for (const RiverPoint& p : river) {
            // Scale 1 makes this a factor: the height is multiplied by nearly 0 at the middle of a
            // wide valley and by ½ at its radius.
            stamp(valley, s, p.x, p.y, cache.get(p.valley_radius, p.valley_steepness), 1.0f, StampMode::Minimum);
            // The depth is an amount to subtract, so a point on several beds gets the deepest one
            // and not their sum.
            stamp(beds, s, p.x, p.y, cache.get(p.bed_radius, p.bed_steepness), p.depth, StampMode::Maximum);
        }
    }
    for (const Disc& d : state.lake_discs) {
        stamp(beds, s, d.x, d.y, cache.get(d.radius, kLakeBedSteepness), kLakeBedDepth, StampMode::Maximum);
    }
}

// One hill or flat candidate: three draws, a radius between the bounds and a
// centre within K - radius of the map centre.
Disc draw_disc(core::Mt19937& rng, float k, std::int32_t radius_min, std::int32_t radius_max) {
    // The draws are made one per statement to fix their order: radius, then y, then x. Swapping
    // them would change every map made from a seed.
    const float u = core::rand_float(rng);
    const float a = core::rand_float_tol(rng);
    const float w = core::rand_float_tol(rng);
    const float r = u * static_cast<float>(core::wrapping_sub(radius_max, radius_min)) + static_cast<float>(radius_min);
    // Only the whole number taken from the radius narrows the range: with k = 126 and r = 20 the
    // centre stays within 106 of the middle on each axis.
    const float t = k - static_cast<float>(core::sat_f32_to_i32(r));
    return {w * t, t * a, r};
}

float centre_distance(const Disc& a, const Disc& b) {
    const float dy = a.y - b.y;
    const float dx = a.x - b.x;
    return std::sqrt(dy * dy + dx * dx);
}

}  // namespace

// Joins every later cluster to cluster 0 with a chain of discs. Each cluster must have at least
// one member. The indices stay valid while state.flats grows, because discs are only appended.
void link_flat_clusters(TerrainGenState& state, std::vector<std::vector<std::size_t>> clusters) {
    for (std::size_t c = 1; c < clusters.size(); ++c) {
        const auto i = core::rand_below(state.rng, static_cast<std::uint32_t>(clusters[c].size()));
        // A copy, not a reference: the push_back below may reallocate state.flats.
        const Disc from = state.flats[clusters[c][i]];
        const auto j = core::rand_below(state.rng, static_cast<std::uint32_t>(clusters[0].size()));
        // This drawn member is the target only if no centre is nearer than the starting value of
        // best. The draw still advances the generator, so it can't be dropped without changing
        // what follows.
        Disc to = state.flats[clusters[0][j]];
        float best = 1000000.0f;
        for (const std::size_t w : clusters[0]) {
            const float d = centre_distance(from, state.flats[w]);
            if (d < best) {
                best = d;
                to = state.flats[w];
            }
        }
        MapPoint dir{to.x - from.x, to.y - from.y};
        const float l = std::sqrt(dir.y * dir.y + dir.x * dir.x);
        // Two equal centres have no direction. Skipping the division avoids an infinite factor,
        // and the loop below then lays no disc.
        if (l != 0.0f) {
            const float inv = 1.0f / l;
            dir = {dir.x * inv, dir.y * inv};
        }
        MapPoint pos{from.x, from.y};
        // The first disc lies on the start and the last one short of the target: a length of 7
        // gives discs at 0, 2, 4 and 6.
        for (float e = 0.0f; e < l; e += 2.0f) {
            state.flats.push_back({pos.x, pos.y, kLinkRadius});
            pos.x = pos.x + (dir.x + dir.x);
            pos.y = pos.y + (dir.y + dir.y);
        }
        // The merged members become possible targets for later clusters. The link discs don't, as
        // they are in no cluster.
        clusters[0].insert(clusters[0].end(), clusters[c].begin(), clusters[c].end());
        clusters[c].clear();
    }
}

// True only if the whole flat lies strictly within one hill: for a hill of radius 30 and a flat of
// radius 10, a distance of 15 counts (25 < 30) and one of 20 does not.
bool flat_inside_hill(const Disc& flat, std::span<const Disc> hills) {
    for (const Disc& h : hills) {
        const float dx = flat.x - h.x;
        const float dy = flat.y - h.y;
        if (h.radius > std::sqrt(dx * dx + dy * dy) + flat.radius) return true;
    }
    return false;
}

// With a steepness above 1 the result rises with distance and is ½ at the radius. For steepness
// 2.25, two units past the radius give p = 2.25^-2 ≈ 0.198 and a result of about 0.835.
float logistic(float distance, float radius, float steepness) {
    const float exponent = -(distance - radius);
    const float p = static_cast<float>(core::dmath_pow(static_cast<double>(steepness), static_cast<double>(exponent)));
    return 1.0f / (p + 1.0f);
}

// The first whole distance, at least 1, where the profile is no longer below 0.99. Radius 10 and
// steepness 1.75 cross it near 18.2, which gives 19.
std::int32_t logistic_reach(float radius, float steepness) {
    float e = 1.0f;
    // For a base above 1, every whole e up to the radius gives a power of at
    // least 1 and so a profile of at most ½: the count would pass them all.
    if (steepness > 1.0f && radius > 1.0f) e = std::floor(radius);
    while (logistic(e, radius, steepness) < 0.99f) {
        const float next = e + 1.0f;
        // From 2^24 on, adding 1 no longer changes a float. This ends the search for a profile
        // that never gets to 0.99, such as steepness 1, which stays at ½.
        if (next == e) break;
        e = next;
    }
    return core::sat_f32_to_i32(e);
}

// Builds the profile anew on each call; the carvings go through ProfileCache instead, because they
// repeat the same few profiles many times.
void stamp_logistic_disc(std::span<float> grid, std::int32_t grid_cells, float x, float y, float radius,
                         float steepness, float scale, StampMode mode) {
    stamp(grid, grid_cells, x, y, make_profile(radius, steepness), scale, mode);
}

// Adds the flats one at a time and merges all clusters the new one touches. If flats 0 and 1 are
// apart and flat 2 touches both, all three end with label 0. A label is always the lowest index in
// its cluster.
std::vector<std::vector<std::size_t>> flat_clusters(std::span<const Disc> flats) {
    const std::size_t n = flats.size();
    std::vector<std::size_t> label(n);
    std::vector<char> joined(n, 0);  // the set M, by label
    for (std::size_t e = 0; e < n; ++e) {
        label[e] = e;
        // Labels so far are at most e, so clearing the first e + 1 marks is enough.
        std::fill(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(e + 1), 0);
        joined[e] = 1;
        std::size_t smallest = e;
        for (std::size_t k = 0; k < e; ++k) {
            // The factor asks for a real overlap: two radii of 10 join at distance 16 (19.2 < 20)
            // but not at 17 (20.4).
            if (flats[e].radius + flats[k].radius > centre_distance(flats[e], flats[k]) * 1.2f) {
                joined[label[k]] = 1;
                smallest = std::min(smallest, label[k]);
            }
        }
        for (std::size_t f = 0; f <= e; ++f) {
            if (joined[label[f]]) label[f] = smallest;
        }
    }
    // The ordered map sorts clusters by lowest member, so cluster 0 holds flat 0.
    // link_flat_clusters draws in this order, so an unordered map could change the result.
    std::map<std::size_t, std::vector<std::size_t>> by_label;
    for (std::size_t f = 0; f < n; ++f) by_label[label[f]].push_back(f);
    std::vector<std::vector<std::size_t>> clusters;
    clusters.reserve(by_label.size());
    for (auto& [l, members] : by_label) clusters.push_back(std::move(members));
    return clusters;
}

// Hills only decide which flats are dropped. A dropped flat has still used its three draws, so the
// rejection doesn't shift the draws of later candidates.
void place_hills(TerrainGenState& state) {
    const formats::TerrainSizeEntry& e = state.size;
    const float k = static_cast<float>((e.map_size >> 1) - 2);

    std::vector<Disc> hills;
    for (std::int32_t i = 0; i < e.hill_count; ++i) hills.push_back(draw_disc(state.rng, k, e.hill_radius_min, e.hill_radius_max));

    for (std::int32_t i = 0; i < e.flat_count; ++i) {
        const Disc c = draw_disc(state.rng, k, e.flat_radius_min, e.flat_radius_max);
        if (!flat_inside_hill(c, hills)) state.flats.push_back(c);
    }

    // The clusters are complete before linking starts to append discs, so the links themselves are
    // never clustered.
    if (!state.flats.empty()) link_flat_clusters(state, flat_clusters(state.flats));

    const std::size_t points = state.heights.size();
    // The starting values are neutral: a factor of 1 and an amount of 0 leave unstamped points
    // unchanged.
    std::vector<float> valley(points, 1.0f), flat(points, 1.0f), beds(points, 0.0f);
    ProfileCache cache;
    stamp_rivers_and_lakes(state, cache, valley, beds);
    for (const Disc& d : state.flats) {
        stamp(flat, state.grid_cells, d.x, d.y, cache.get(d.radius, kFlatSteepness), 1.0f, StampMode::Minimum);
    }
    // Beds are subtracted after the factors, so a flat doesn't weaken them: height 8 with both
    // factors ½ and a bed of 2 gives 0. Regrouping the products could change the rounding.
    for (std::size_t i = 0; i < points; ++i) state.heights[i] = flat[i] * (state.heights[i] * valley[i]) - beds[i];
}

// Each droplet starts at an inner point and moves to its lowest neighbour, evening out the two
// heights at each step. It stops at a height of 0 or less, in a hollow, or at the border.
void carve_droplet_valleys(TerrainGenState& state) {
    const std::int32_t s = state.grid_cells;
    HM_ASSERT(s >= 2, "droplets need an inner grid point");
    auto h = [&](std::int32_t x, std::int32_t y) -> float& { return state.heights[grid_index(s, x, y)]; };
    // Starts run from 1 to s - 1, so the 3 × 3 neighbourhood never leaves the grid.
    const auto inner = static_cast<std::uint32_t>(s - 1);
    for (std::int32_t d = 0; d < state.size.droplet_count; ++d) {
        auto x = static_cast<std::int32_t>(core::rand_below(state.rng, inner) + 1);
        auto y = static_cast<std::int32_t>(core::rand_below(state.rng, inner) + 1);
        for (;;) {
            const float here = h(x, y);
            if (here <= 0.0f) break;
            std::int32_t lx = x, ly = y;
            float low = here;
            for (std::int32_t yy = y - 1; yy <= y + 1; ++yy) {
                for (std::int32_t xx = x - 1; xx <= x + 1; ++xx) {
                    // The strict comparison keeps the first of equal neighbours in row order, and
                    // keeps the droplet in place when none is lower.
                    if (h(xx, yy) < low) {
                        low = h(xx, yy);
                        lx = xx;
                        ly = yy;
                    }
                }
            }
            // The share is a sixteenth of the drop, capped at 0.8. Heights 10 and 8 give n = 0.125
            // and become 9.75 and 8.25, so their sum is kept up to rounding.
            float n = (here - low) * 0.0625f;
            if (n > 0.8f) n = 0.8f;
            h(x, y) = here * (1.0f - n) + low * n;
            h(lx, ly) = low * (1.0f - n) + here * n;
            // Checked after the exchange, so a border point still receives its share before the
            // droplet ends.
            if ((lx == x && ly == y) || lx < 1 || ly < 1 || lx >= s || ly >= s) break;
            x = lx;
            y = ly;
        }
    }
}

// Stamps the same rivers and lakes a second time, after the droplets, on heights place_hills has
// already carved: a valley factor of ½ is then applied twice. The flats are not repeated.
void carve_rivers(TerrainGenState& state) {
    const std::size_t points = state.heights.size();
    std::vector<float> valley(points, 1.0f), beds(points, 0.0f);
    ProfileCache cache;
    stamp_rivers_and_lakes(state, cache, valley, beds);
    for (std::size_t i = 0; i < points; ++i) state.heights[i] = valley[i] * state.heights[i] - beds[i];
    smooth_heights(state);
    smooth_heights(state);
}

void smooth_heights(TerrainGenState& state) {
    const std::int32_t s = state.grid_cells;
    const auto& h = state.heights;
    // A separate buffer, so each point is averaged from unsmoothed neighbours whatever the loop
    // order.
    std::vector<float> out(h.size());
    for (std::int32_t y = 0; y <= s; ++y) {
        const std::int32_t up = std::max(y - 1, 0);
        const std::int32_t down = std::min(y + 1, s);
        for (std::int32_t x = 0; x <= s; ++x) {
            const std::int32_t left = std::max(x - 1, 0);
            // The weights add up to 1, so level ground keeps its height. Clamped indices repeat
            // the edge points at the border.
            out[grid_index(s, x, y)] =
                (2.0f * h[grid_index(s, x, y)] + h[grid_index(s, left, up)] + h[grid_index(s, left, down)]) * 0.25f;
        }
    }
    state.heights = std::move(out);
}

}  // namespace hm::terrain
