// The painter of the demo's interface pictures.
#include "demo_paint.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hm::demo {

namespace {

// Samples along each side of a pixel, so coverage comes in sixteenths, taken at offsets 0.125,
// 0.375, 0.625 and 0.875.
constexpr int kSamples = 4;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// The far edges are left out, so two boxes sharing an edge never both claim a sample on it.
Shape rect(float x0, float y0, float x1, float y1) {
    return [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

Shape rounded_rect(float x0, float y0, float x1, float y1, float radius) {
    return [=](float x, float y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        // The nearest point of the box shrunk by the radius: along a straight side only one of dx
        // and dy is non-zero, and at a corner it is the arc's centre. For a box 0..10 with radius
        // 3, the point (1, 1) measures from (3, 3): 8 <= 9, inside. The radius may be at most half
        // of either side, since std::clamp needs ordered bounds.
        const float cx = std::clamp(x, x0 + radius, x1 - radius);
        const float cy = std::clamp(y, y0 + radius, y1 - radius);
        const float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    };
}

Shape circle(float cx, float cy, float r) {
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape ring(float cx, float cy, float r_outer, float r_inner) { return minus(circle(cx, cy, r_outer), circle(cx, cy, r_inner)); }

Shape polygon(std::vector<std::array<float, 2>> points) {
    return [points = std::move(points)](float x, float y) {
        bool inside = false;
        // j trails i and starts at the last point, which closes the outline. With no points the
        // body never runs and nothing is inside.
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto& a = points[i];
            const auto& b = points[j];
            // An edge counts only when its ends lie on different sides of y, so a level edge is
            // passed over before its zero height could divide.
            if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
        }
        return inside;
    };
}

Shape segment(float x0, float y0, float x1, float y1, float w) {
    return [=](float x, float y) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float len2 = dx * dx + dy * dy;
        // The share of the way along the stroke nearest the point; clamping it makes the round
        // ends. With both ends equal it stays 0 and a dot of diameter w is left.
        float t = len2 > 0.0f ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0.0f;
        t = clamp01(t);
        const float px = x0 + t * dx - x, py = y0 + t * dy - y;
        return px * px + py * py <= w * w * 0.25f;
    };
}

Shape either(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return a(x, y) || b(x, y); };
}

Shape minus(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](float x, float y) { return a(x, y) && !b(x, y); };
}

Paint solid(Rgba c) {
    return [c](float, float) { return c; };
}

Paint vertical(Rgba top, Rgba bottom, float y0, float y1) {
    return [=](float, float y) {
        // Beyond y0 and y1 the end colours carry on. The two must differ, as their distance is the
        // divisor.
        const float t = clamp01((y - y0) / (y1 - y0));
        return Rgba{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
                    top.a + (bottom.a - top.a) * t};
    };
}

Canvas::Canvas(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), pixels_(std::size_t{width} * height, Rgba{0, 0, 0, 0}) {}

void Canvas::fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, const Shape& shape,
                  const Paint& paint) {
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    hits += shape(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples,
                                  static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples)
                                ? 1
                                : 0;
            if (hits == 0) continue;
            // The paint is asked once, at the pixel's centre, however many samples hit.
            const Rgba src = paint(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            const float a = src.a * static_cast<float>(hits) / (kSamples * kSamples);
            Rgba& dst = at(x, y);
            // Colours are stored without alpha multiplied in, so the weighted sum is divided by
            // the new alpha. An opaque paint covering 8 of 16 samples has a = 0.5: over an empty
            // pixel it keeps its full colour at alpha 0.5, over an opaque one the two colours are
            // averaged.
            const float out_a = a + dst.a * (1.0f - a);
            if (out_a <= 0.0f) continue;
            const float keep = dst.a * (1.0f - a);
            dst.r = (src.r * a + dst.r * keep) / out_a;
            dst.g = (src.g * a + dst.g * keep) / out_a;
            dst.b = (src.b * a + dst.b * keep) / out_a;
            dst.a = out_a;
        }
    }
}

void Canvas::blit(const Canvas& from, std::uint32_t sx, std::uint32_t sy, std::uint32_t w, std::uint32_t h,
                  std::uint32_t x, std::uint32_t y) {
    // Nothing is clipped here, unlike in fill: both boxes must lie within their canvases.
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t c = 0; c < w; ++c) at(x + c, y + r) = from.at(sx + c, sy + r);
}

void Canvas::extrude(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint32_t gutter) {
    for (std::uint32_t g = 1; g <= gutter; ++g) {
        // A ring that would cross any side of the canvas ends the work, leaving the smaller rings
        // already drawn. Comparing before subtracting keeps the unsigned x0 - g from wrapping.
        if (x0 < g || y0 < g || x1 + g > width_ || y1 + g > height_) return;
        for (std::uint32_t x = x0 - g; x < x1 + g; ++x) {
            // Clamping to the box gives the ring's corners the box's corner pixel; the box must
            // not be empty, or x1 - 1 falls below x0.
            const std::uint32_t sx = std::clamp(x, x0, x1 - 1);
            at(x, y0 - g) = at(sx, y0);
            at(x, y1 - 1 + g) = at(sx, y1 - 1);
        }
        for (std::uint32_t y = y0 - g; y < y1 + g; ++y) {
            const std::uint32_t sy = std::clamp(y, y0, y1 - 1);
            at(x0 - g, y) = at(x0, sy);
            at(x1 - 1 + g, y) = at(x1 - 1, sy);
        }
    }
}

std::vector<std::uint8_t> Canvas::bgra() const {
    std::vector<std::uint8_t> out;
    out.reserve(pixels_.size() * 4);
    // Adding a half rounds to the nearest byte: 0.5 becomes 128.
    const auto byte = [](float v) { return static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f); };
    for (const Rgba& p : pixels_) {
        out.push_back(byte(p.b));
        out.push_back(byte(p.g));
        out.push_back(byte(p.r));
        out.push_back(byte(p.a));
    }
    return out;
}

}  // namespace hm::demo
