// River ribbons: bank points at a fixed distance from the river, fans on the
// outer side of bends, matching sections of the two banks resampled to rows,
// and four quads across between consecutive rows.
#include "hm/terrain/ribbon/ribbon.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

#include "hm/core/numeric.hpp"
#include "hm/terrain/model/map_vector.hpp"

namespace hm::terrain {
namespace {

// Turns a river's centre points into a textured triangle strip in two stages. river_ribbon_rows
// first builds every Segment, then offsets samples of them to either side and puts those that pass
// Clearance into two Bank lists, in order along the river. Only when both banks are complete does
// it walk the river points, look up the nearest bank points and cut the banks into matching
// sections, each resampled to the same number of rows. ribbon_quads then joins consecutive rows
// into indexed triangles, so it relies on minus row k and plus row k belonging together.
struct Segment {
    MapPoint a;
    MapPoint b;
    // Unit length, except that a segment of zero length keeps a zero vector.
    MapPoint dir;
    // dir turned a quarter turn: (1, 0) gives (0, 1). The plus bank lies on this side and the
    // minus bank opposite.
    MapPoint normal;
    std::int32_t min_x, min_y, max_x, max_y;  // a and b × 0.25, truncated
    float len;
};

// Truncation goes towards zero, so -3.9 and 3.9 both land in cell 0. Points are stored and
// searched through this same mapping, and the two must stay alike.
std::int32_t quarter(float v) { return core::sat_f32_to_i32(v * 0.25f); }

float distance(MapPoint p, MapPoint q) {
    const float dx = p.x - q.x;
    const float dy = p.y - q.y;
    return std::sqrt(dx * dx + dy * dy);
}

Segment make_segment(const RiverPoint& p, const RiverPoint& q) {
    Segment s{};
    // Both ends move by the same (0.5, -0.5), so river point (3, 7) becomes (3.5, 6.5) while
    // direction and length stay as they were.
    s.a = {p.x + 0.5f, p.y - 0.5f};
    s.b = {q.x + 0.5f, q.y - 0.5f};
    const MapPoint d{s.b.x - s.a.x, s.b.y - s.a.y};
    const float l2 = d.x * d.x + d.y * d.y;
    s.len = std::sqrt(l2);
    s.dir = d;
    // Coinciding ends skip the division, which would otherwise put infinities or NaN into dir and
    // normal.
    if (l2 != 0.0f) {
        const float inv = 1.0f / s.len;
        s.dir = {d.x * inv, d.y * inv};
    }
    s.normal = {-s.dir.y, s.dir.x};
    s.min_x = quarter(std::min(s.a.x, s.b.x));
    s.min_y = quarter(std::min(s.a.y, s.b.y));
    s.max_x = quarter(std::max(s.a.x, s.b.x));
    s.max_y = quarter(std::max(s.a.y, s.b.y));
    return s;
}

// Both halves pass through uint32 so that a negative cy does not sign-extend over the cx half: cy
// = -1 fills just the low 32 bits.
std::uint64_t cell_key(std::int32_t cx, std::int32_t cy) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32 | static_cast<std::uint32_t>(cy);
}

// One bank's points with an index of them by 4 × 4 map-unit cell.
struct Bank {
    // Kept in order of insertion, which is the order along the river. An index is therefore also a
    // position along the bank, and the section search compares indexes on that basis.
    std::vector<MapPoint> points;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;

    void add(MapPoint p) {
        // size() is read before the push, so it is the index the new point is about to get.
        cells[cell_key(quarter(p.x), quarter(p.y))].push_back(static_cast<std::uint32_t>(points.size()));
        points.push_back(p);
    }

    // The nearest point to (x, y) in the cells within 2 × reach; rows of
    // cells, then columns, then a cell's points from last to first; only a
    // strictly nearer point replaces the best.
    std::optional<std::size_t> nearest(MapPoint at, float reach) const {
        const std::int32_t x0 = quarter(at.x - 2.0f * reach), x1 = quarter(at.x + 2.0f * reach);
        const std::int32_t y0 = quarter(at.y - 2.0f * reach), y1 = quarter(at.y + 2.0f * reach);
        // Also a limit: a point at this distance or farther is not found.
        float best = 1000000.0f;
        std::optional<std::size_t> found;
        // The counters are 64-bit because a saturated bound may be the largest int32, which a
        // 32-bit counter could not step past.
        for (std::int64_t cy = y0; cy <= y1; ++cy) {
            for (std::int64_t cx = x0; cx <= x1; ++cx) {
                const auto it = cells.find(cell_key(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)));
                if (it == cells.end()) continue;
                // With the strict comparison below, of equally near points in one cell the one
                // added last wins.
                for (auto k = it->second.rbegin(); k != it->second.rend(); ++k) {
                    const float d = distance(at, points[*k]);
                    if (d < best) {
                        best = d;
                        found = *k;
                    }
                }
            }
        }
        return found;
    }
};

// Rejects bank candidates that come too close to the river's segments, as happens on the inner
// side of a bend. It only borrows the segments, so their vector must outlive it and must not
// reallocate.
struct Clearance {
    std::span<const Segment> segments;
    float width;  // W
    float query;  // W × 1.1

    // A candidate passes when it keeps W from the ends of every segment near
    // it and from the point that test 3 derives from it.
    bool passes(MapPoint p) const {
        // The box is in the same quarter units as the segment boxes. As query exceeds width, a
        // segment with an end closer than width always overlaps it and is not skipped.
        const std::int32_t qx0 = quarter(p.x - query), qy0 = quarter(p.y - query);
        const std::int32_t qx1 = quarter(p.x + query), qy1 = quarter(p.y + query);
        for (const Segment& s : segments) {
            if (s.min_x > qx1 || qx0 > s.max_x || s.min_y > qy1 || qy0 > s.max_y) continue;
            if (distance(p, s.a) < width) return false;
            if (distance(p, s.b) < width) return false;
            // Distance of p's projection along the segment, measured from a. Only the open
            // interval counts, so a zero-length segment never enters the branch.
            const float t = (p.x - s.a.x) * s.dir.x + (p.y - s.a.y) * s.dir.y;
            if (0.0f < t && t < s.len) {
                // t moves both coordinates; it is not scaled by the direction.
                const MapPoint q{s.a.x + s.dir.x + t, s.a.y + s.dir.y + t};
                if (distance(p, q) < width) return false;
            }
        }
        return true;
    }
};

// Sums the pieces between two indexes, and gives 0 when they are equal; `to` must be a valid
// index.
float bank_length(const std::vector<MapPoint>& bank, std::size_t from, std::size_t to) {
    float total = 0.0f;
    for (std::size_t q = from; q < to; ++q) total = total + distance(bank[q + 1], bank[q]);
    return total;
}

struct Resampled {
    std::vector<MapPoint> points;
    std::vector<float> arcs;  // each point's arc length from the section start
};

// count points along the bank from point `from` towards point `to`, at arc
// lengths 0, step, 2 step, ... with the running length summed step by step.
Resampled resample(const std::vector<MapPoint>& bank, std::size_t from, std::size_t to, float total,
                   std::int32_t count) {
    Resampled out;
    out.points.reserve(static_cast<std::size_t>(count));
    out.arcs.reserve(static_cast<std::size_t>(count));
    // Dividing by count, not count - 1, leaves the last point one step short of `to`. With total 6
    // and count 6 the arcs are 0 to 5, and the next section starts at `to` itself, so no row is
    // doubled.
    const float step = total / static_cast<float>(count);
    std::size_t q = from;
    float before = 0.0f;  // arc length at bank[q]
    float run = 0.0f;
    for (std::int32_t c = 0; c < count; ++c) {
        // Reads bank[q + 1] at once, so from must be less than to.
        float len = distance(bank[q + 1], bank[q]);
        // The first condition keeps q + 1 within the section even when rounding pushes run past
        // the summed length.
        while (q + 2 <= to && before + len < run) {
            before = before + len;
            ++q;
            len = distance(bank[q + 1], bank[q]);
        }
        // Coinciding bank points have no length to divide by, so the first of the pair is taken.
        const float f = len > 0.0f ? (run - before) / len : 0.0f;
        out.points.push_back(
            {bank[q].x + (bank[q + 1].x - bank[q].x) * f, bank[q].y + (bank[q + 1].y - bank[q].y) * f});
        out.arcs.push_back(run);
        run = run + step;
    }
    return out;
}

MapPoint middle(MapPoint a, MapPoint b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// Adds the steps into and out of each point before normalising, so the longer step weighs more;
// the two end points use their single step.
std::vector<MapPoint> tangents(std::span<const RiverPoint> p) {
    const std::size_t n = p.size();
    std::vector<MapPoint> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        MapPoint t{};
        bool any = false;
        if (i > 0) {
            t = {p[i].x - p[i - 1].x, p[i].y - p[i - 1].y};
            any = true;
        }
        if (i + 1 < n) {
            const MapPoint next{p[i + 1].x - p[i].x, p[i + 1].y - p[i].y};
            t = any ? MapPoint{t.x + next.x, t.y + next.y} : next;
        }
        out[i] = unit_vector(t);
    }
    return out;
}

constexpr float kVPerUnit = 0.03125f;  // v grows by 1 every 32 map units

}  // namespace

// Arc cosine in radians by a rational approximation, with separate paths for tiny, small and large
// arguments. Outside [-1, 1] the result is NaN.
float ribbon_acos(float x) {
    if (std::isnan(x)) return x;
    const std::uint32_t exponent = (std::bit_cast<std::uint32_t>(x) >> 23) & 0xFFu;
    // Such an exponent means |x| is below 2^-26, too small to move a float away from π/2. Zero
    // takes this path too.
    if (exponent <= 100) return 1.5707964f;
    if (x == 1.0f) return 0.0f;
    if (x == -1.0f) return 3.1415927f;
    const float ax = std::fabs(x);
    if (ax > 1.0f) return std::numeric_limits<float>::quiet_NaN();
    // Approximates (asin(r) - r) / r for z = r².
    const auto rational = [](float z) {
        return ((((z * -0.0039613745f - 0.013381929f) * z - 0.05652987f) * z + 0.1841616f) * z) /
               (z * -0.8364113f + 1.1049696f);
    };
    constexpr double kPio2Lo = 6.123233995736766e-17;
    // Uses acos(x) = π/2 - asin(x), in double so that the subtraction does not lose the low bits.
    if (ax < 0.5f) {
        const float r = rational(x * x);
        const double dx = x;
        return static_cast<float>((kPio2Lo - static_cast<double>(r) * dx) - dx + 1.5707963267948966);
    }
    // Half-angle form: acos(x) = 2·asin(√((1 - x) / 2)). For x = 0.5, z is 0.25, s is 0.5 and the
    // result is about 1.0472. Negative x takes π minus the value for |x|.
    const float z = (1.0f - ax) * 0.5f;
    const float r = rational(z);
    const float s = std::sqrt(z);
    if (x < 0.0f) {
        const double ds = s;
        return static_cast<float>(3.141592653589793 - 2.0 * (ds + (static_cast<double>(r) * ds - kPio2Lo)));
    }
    // Clearing the low 16 bits makes t * t exact in float, so (z - t * t) / (s + t) restores what
    // t lost against s.
    const float t = std::bit_cast<float>(std::bit_cast<std::uint32_t>(s) & 0xFFFF0000u);
    return t * 2.0f + ((z - t * t) / (s + t) * 2.0f + s * 2.0f * r);
}

std::int32_t ribbon_bank_steps(float length) {
    const std::int32_t m = core::sat_f32_to_i32(length * 4.0f);
    return m < 2 ? 1 : m;
}

// Twenty steps for a right angle, or one per 4.5 degrees: a 30 degree bend gives 6. A straight
// joint still gets one step.
std::int32_t ribbon_fan_steps(float dot) {
    const std::int32_t m = core::sat_f32_to_i32(ribbon_acos(dot) * 57.29578f / 90.0f * 20.0f);
    return m < 2 ? 1 : m;
}

RibbonRows river_ribbon_rows(std::span<const RiverPoint> points) {
    RibbonRows rows;
    const std::size_t n = points.size();
    // Two points pass this test but still give no rows, because the bank loop below needs two
    // segments.
    if (n < 2) return rows;

    std::vector<Segment> segments;
    segments.reserve(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) segments.push_back(make_segment(points[k], points[k + 1]));
    // The first point's radius sets the width for the whole river.
    const float w = points[0].bed_radius + 2.0f;
    const Clearance clear{segments, w, w * 1.1f};

    Bank minus, plus;
    // Stops one segment early because the fan reads segments[k + 1]. The last segment still takes
    // part in the clearance tests.
    for (std::size_t k = 0; k + 2 < n; ++k) {
        const Segment& s = segments[k];
        const std::int32_t m = ribbon_bank_steps(s.len);
        for (std::int32_t i = 0; i <= m; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(m);
            const MapPoint c{s.len * s.dir.x * t + s.a.x, t * (s.len * s.dir.y) + s.a.y};
            const MapPoint off{w * s.normal.x, w * s.normal.y};
            const MapPoint lo{c.x - off.x, c.y - off.y};
            const MapPoint hi{c.x + off.x, c.y + off.y};
            // Each side is tested on its own, so the banks may differ in length and equal indexes
            // need not face each other.
            if (clear.passes(lo)) minus.add(lo);
            if (clear.passes(hi)) plus.add(hi);
        }

        // The fan on the outer side of the bend into the next segment.
        const Segment& next = segments[k + 1];
        const std::int32_t fan = ribbon_fan_steps(s.dir.y * next.dir.y + s.dir.x * next.dir.x);
        // The sign of the cross product tells the turn. From (1, 0) to (0, 1) the river bends
        // towards its normal, the outer side is the minus bank and side is -1. A straight joint
        // counts as plus.
        const float side = s.dir.y * next.dir.x < s.dir.x * next.dir.y ? -1.0f : 1.0f;
        for (std::int32_t q = 0; q < fan; ++q) {
            const float f = static_cast<float>(q) / static_cast<float>(fan);
            // f stays below 1; where the next segment is sampled too, its own first sample
            // supplies the full next normal.
            const MapPoint nb = unit_vector({next.normal.x * f + s.normal.x * (1.0f - f),
                                             f * next.normal.y + (1.0f - f) * s.normal.y});
            const MapPoint c{nb.x * w * side + s.b.x, nb.y * w * side + s.b.y};
            if (clear.passes(c)) (side > 0.0f ? plus : minus).add(c);
        }
    }

    const std::vector<MapPoint> tangent = tangents(points);
    // cur_* is where the next section starts on each bank and found_* the latest search result. A
    // rejected candidate leaves cur_* alone, so the section grows until a later point is accepted.
    std::size_t cur_m = 0, cur_p = 0, found_m = 0, found_p = 0;
    bool first = true;
    float run_v = -16.0f;
    MapPoint previous_middle{0.0f, 0.0f};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const MapPoint at{points[i].x, points[i].y};
        // Only the tangent changes over these four passes; the searches repeat the same position.
        // Once a section is accepted cur equals found, so a river point yields at most one
        // section.
        for (const float s : {0.0f, 0.25f, 0.5f, 0.75f}) {
            const MapPoint tb = unit_vector({tangent[i + 1].x * s + tangent[i].x * (1.0f - s),
                                             s * tangent[i + 1].y + (1.0f - s) * tangent[i].y});
            // A search that finds nothing keeps the earlier index.
            if (const auto f = minus.nearest(at, w)) found_m = *f;
            if (const auto f = plus.nearest(at, w)) found_p = *f;
            // Both banks must move forward. This keeps rows from running back and gives resample
            // the non-empty range it needs.
            if (!(cur_m < found_m && cur_p < found_p)) continue;

            const MapPoint pm = minus.points[found_m], pp = plus.points[found_p];
            const MapPoint e = unit_vector({pm.x - pp.x, pm.y - pp.y});
            // The line between the two bank points must be within about 1.1 degrees of
            // perpendicular to the river. The negated form also rejects NaN.
            if (!(std::fabs(e.y * tb.y + e.x * tb.x) < 0.02f)) continue;

            const float lm = bank_length(minus.points, cur_m, found_m);
            const float lp = bank_length(plus.points, cur_p, found_p);
            if (lm < 2.0f && lp < 2.0f) continue;
            // About one row per map unit of the longer bank: lengths 7.6 and 5.2 give 7 rows on
            // both. The test above makes the count at least 2.
            const std::int32_t count = core::sat_f32_to_i32(std::max(lm, lp));
            const auto fc = static_cast<float>(count);
            // Also drops a section whose bank has zero length, which the divisions by lm and lp
            // below could not take.
            if (lm / fc < 0.001f || lp / fc < 0.001f) continue;

            const Resampled rm = resample(minus.points, cur_m, found_m, lm, count);
            const Resampled rp = resample(plus.points, cur_p, found_p, lp, count);
            // Length of the centre line through the section's rows, so both banks share one v
            // scale although their lengths differ.
            float span = 0.0f;
            for (std::size_t k = 1; k < rm.points.size(); ++k) {
                span = span + distance(middle(rm.points[k], rp.points[k]), middle(rm.points[k - 1], rp.points[k - 1]));
            }
            span = span * kVPerUnit;
            // Covers the gap between the last row of the previous section and the first row of
            // this one.
            if (!first) run_v = run_v + distance(previous_middle, middle(rm.points[0], rp.points[0])) * kVPerUnit;
            previous_middle = middle(rm.points.back(), rp.points.back());
            for (std::size_t k = 0; k < rm.points.size(); ++k) {
                // arcs[k] / lm is about k / count on either bank, so facing points get matching v.
                // With 4 rows the fractions are 0, 0.25, 0.5 and 0.75.
                rows.minus.push_back({rm.points[k].x, rm.points[k].y, run_v + rm.arcs[k] / lm * span});
                rows.plus.push_back({rp.points[k].x, rp.points[k].y, run_v + rp.arcs[k] / lp * span});
            }
            run_v = rows.minus.back().v;
            first = false;
            cur_m = found_m;
            cur_p = found_p;
        }
    }
    return rows;
}

// Builds the mesh with shared vertices; fewer than two rows on either side give an empty mesh.
RibbonMesh ribbon_quads(const RibbonRows& rows) {
    RibbonMesh mesh;
    const std::size_t count = std::min(rows.minus.size(), rows.plus.size());
    if (count < 2) return mesh;

    struct KeyHash {
        std::size_t operator()(const std::array<std::uint32_t, 4>& k) const {
            std::uint64_t h = 0xCBF29CE484222325ull;
            for (const std::uint32_t v : k) h = (h ^ v) * 0x100000001B3ull;
            return static_cast<std::size_t>(h);
        }
    };
    std::unordered_map<std::array<std::uint32_t, 4>, std::uint32_t, KeyHash> known;
    // Keys compare bit patterns, so -0 is folded into +0 to let the two share a vertex.
    const auto bits = [](float v) {
        const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
        return b == 0x80000000u ? 0u : b;
    };
    const auto index_of = [&](const RibbonVertex& v) {
        const std::array<std::uint32_t, 4> key{bits(v.x), bits(v.y), bits(v.u), bits(v.v)};
        // The index offered is the one the vertex gets if it is new, so the push must follow
        // directly to keep map and list in step.
        const auto [it, added] = known.try_emplace(key, static_cast<std::uint32_t>(mesh.vertices.size()));
        if (added) mesh.vertices.push_back(v);
        return it->second;
    };
    const auto across = [](const RibbonRow& a, const RibbonRow& c, float f) {
        return RibbonVertex{(c.x - a.x) * f + a.x, (c.y - a.y) * f + a.y, f, (c.v - a.v) * f + a.v};
    };

    for (std::size_t w = 0; w + 1 < count; ++w) {
        const RibbonRow& a = rows.minus[w];
        const RibbonRow& b = rows.minus[w + 1];
        const RibbonRow& c = rows.plus[w];
        const RibbonRow& d = rows.plus[w + 1];
        RibbonVertex v0{a.x, a.y, 0.0f, a.v};
        RibbonVertex v3{b.x, b.y, 0.0f, b.v};
        for (const float f0 : {0.0f, 0.25f, 0.5f, 0.75f}) {
            const float f1 = f0 + 0.25f;
            const RibbonVertex v1 = across(a, c, f1);
            const RibbonVertex v2 = across(b, d, f1);
            const std::uint32_t i0 = index_of(v0), i1 = index_of(v1), i2 = index_of(v2), i3 = index_of(v3);
            // Two triangles over the diagonal i0 to i2, wound the same way.
            mesh.indices.insert(mesh.indices.end(), {i0, i2, i1, i0, i3, i2});
            // The right edge becomes the next quad's left edge bit for bit, so index_of finds the
            // same vertices again.
            v0 = v1;
            v3 = v2;
        }
    }
    return mesh;
}

RibbonMesh river_ribbon(std::span<const RiverPoint> points) { return ribbon_quads(river_ribbon_rows(points)); }

}  // namespace hm::terrain
