// What the world view hands the renderer for the markers over the town: the
// status icons above buildings and citizens with the sheets they are cut
// from, and the cells of a footprint being placed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/gfx/math.hpp"

namespace hm::app {

// The status icons of one entity: icon k of the sheet for each set bit k,
// stacked upwards from `position`.
struct StatusIconInstance {
    std::string sheet;           // the icon sheet's name, a key of the view's sheets
    gfx::Vec3 position;          // where the first icon stands, world units
    std::uint32_t bits = 0;      // 0 shows nothing
    float size = 0;              // the edge of one icon
    std::uint8_t size_mode = 0;  // set: size is in normalised x (the screen is 2.0 wide); else world units
    bool operator==(const StatusIconInstance&) const = default;
};

// An icon sheet: one RGBA image and the rectangle of each icon in it.
struct StatusIconSheet {
    std::vector<std::uint8_t> pixels;              // 4 bytes a texel, rows of 4 × width bytes
    std::vector<std::array<float, 4>> icon_rects;  // per icon: u_min, v_min, u_max, v_max
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const StatusIconSheet&) const = default;
};

// One corner of a marked footprint cell, in the layout the GPU reads: six a
// cell, two triangles split along the diagonal that the cell's parity picks.
struct CellOverlayVertex {
    std::array<float, 3> p{};            // map-centred corner; z = 0.02 above the ground
    std::array<float, 2> uv{};           // into the strip of 8 tiles
    std::array<std::uint8_t, 4> tint{};  // red, green, blue, alpha
    bool operator==(const CellOverlayVertex&) const = default;
};
static_assert(sizeof(CellOverlayVertex) == 24, "the cell overlay's vertex stride");

}  // namespace hm::app
