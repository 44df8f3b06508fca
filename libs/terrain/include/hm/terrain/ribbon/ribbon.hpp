// The water surface of one river: a strip of quads along the path, u running
// across the river from 0 to 1 and v along it (one unit per 32 map units).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

struct RibbonVertex {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
    bool operator==(const RibbonVertex&) const = default;
};

// Vertices in order of first appearance, three indices per triangle. The
// indices are 32-bit so that a ribbon of any length stays addressable; the
// water mesh cuts it into 16-bit ranges.
struct RibbonMesh {
    std::vector<RibbonVertex> vertices;
    std::vector<std::uint32_t> indices;
    bool operator==(const RibbonMesh&) const = default;
};

// One row of a bank: a resampled bank position and its v.
struct RibbonRow {
    float x = 0;
    float y = 0;
    float v = 0;
    bool operator==(const RibbonRow&) const = default;
};

// Empty for fewer than two points, or when fewer than two rows form.
RibbonMesh river_ribbon(std::span<const RiverPoint> points);

// The rows of the two banks (minus side, plus side; always of equal length)
// from which river_ribbon makes its quads.
struct RibbonRows {
    std::vector<RibbonRow> minus;
    std::vector<RibbonRow> plus;
};
RibbonRows river_ribbon_rows(std::span<const RiverPoint> points);

// Four quads across between each pair of consecutive rows; vertices merged by
// the bits of (x, y, u, v), -0 counted as +0.
RibbonMesh ribbon_quads(const RibbonRows& rows);

// Bank samples along a segment: (length × 4) truncated, 1 below 2; the
// segment gets that many steps plus one centres.
std::int32_t ribbon_bank_steps(float length);

// Fan points on the outer side of a bend whose directions have this dot
// product: the angle in degrees / 90 × 20, truncated, 1 below 2.
std::int32_t ribbon_fan_steps(float dot);

// The arc cosine with which the bend fans measure their angle: single
// precision, with the branch below |x| = 0.5 and the negative branch
// finished in double precision.
float ribbon_acos(float x);

}  // namespace hm::terrain
