// A small antialiased painter for the demo's interface pictures: shapes are
// tests of a point (inside or not), each pixel takes 4 × 4 samples of them,
// and colours are laid over what is there. Everything is computed in floats
// with the basic operations only, so a build paints the same texels anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace hm::demo {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;  // 0 to 1, alpha not multiplied in
};

constexpr Rgba rgb8(int r, int g, int b, float a = 1.0f) {
    return Rgba{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
}

// A point test in the pixel coordinates of the canvas (pixel (x, y) covers
// x..x+1, y..y+1).
using Shape = std::function<bool(float, float)>;
// The colour at a point.
using Paint = std::function<Rgba(float, float)>;

Shape rect(float x0, float y0, float x1, float y1);
Shape rounded_rect(float x0, float y0, float x1, float y1, float radius);
Shape circle(float cx, float cy, float r);
Shape ring(float cx, float cy, float r_outer, float r_inner);
// A convex or concave polygon (even-odd rule).
Shape polygon(std::vector<std::array<float, 2>> points);
// A stroke of width w between two points, with round ends.
Shape segment(float x0, float y0, float x1, float y1, float w);
Shape either(Shape a, Shape b);
Shape minus(Shape a, Shape b);

Paint solid(Rgba c);
// From `top` at y0 to `bottom` at y1.
Paint vertical(Rgba top, Rgba bottom, float y0, float y1);

class Canvas {
public:
    Canvas(std::uint32_t width, std::uint32_t height);
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // Lays `paint` over the pixels of the box [x0, x1) × [y0, y1) by the share
    // of their samples inside `shape`.
    void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, const Shape& shape,
              const Paint& paint);
    // Copies the box [sx, sx + w) × [sy, sy + h) of another canvas to (x, y).
    void blit(const Canvas& from, std::uint32_t sx, std::uint32_t sy, std::uint32_t w, std::uint32_t h, std::uint32_t x,
              std::uint32_t y);
    // Repeats the edge pixels of a box into the ring of `gutter` pixels around
    // it, so that filtering at the box's edge samples the box alone.
    void extrude(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint32_t gutter);
    // Blue, green, red and alpha bytes, rows from the top.
    std::vector<std::uint8_t> bgra() const;

private:
    Rgba& at(std::uint32_t x, std::uint32_t y) { return pixels_[std::size_t{y} * width_ + x]; }
    const Rgba& at(std::uint32_t x, std::uint32_t y) const { return pixels_[std::size_t{y} * width_ + x]; }
    std::uint32_t width_, height_;
    std::vector<Rgba> pixels_;
};

}  // namespace hm::demo
