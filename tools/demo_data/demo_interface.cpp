// The pictures of the demo's interface: the interface sheet's button faces,
// panels, bars, marks, notification badges and toolbar buttons, and the six
// cursors, painted by the tool itself. Every sprite that the dialogs name
// gets a picture; a sprite without a painter stops the build.
#include <algorithm>
#include <array>
#include <bit>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hm/core/dmath.hpp"
#include "hm/formats/datagen/boot_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

#include "demo_paint.hpp"
#include "demo_parts.hpp"

namespace hm::demo {
namespace {

using namespace hm::formats;
using namespace hm::datagen;

// The interface's colours: dark green-slate panels with a bronze line,
// green buttons, cream pictures. A panel is opaque: windows overlap each
// other, the toolbar and the notices beneath it, and what lies under a
// panel must not show through its texts and buttons.
constexpr Rgba kOutline = rgb8(14, 20, 16);
constexpr Rgba kBronze = rgb8(190, 156, 92);
constexpr Rgba kPanel = rgb8(30, 42, 35);
constexpr Rgba kCream = rgb8(244, 234, 204);
// Has an alpha below 1 because the badges lay it beneath their disc, where it must darken what is
// behind them and not hide it.
constexpr Rgba kShadow = rgb8(0, 0, 0, 0.45f);

// The colours of one button state, as face() lays them: edge fills the whole rounded shape, top to
// bottom is the gradient inside it, and highlight is a one-texel line along the upper rim. A
// highlight with zero alpha means no line.
struct FaceColours {
    Rgba top, bottom, edge, highlight;
};
constexpr FaceColours kNormal{rgb8(84, 122, 88), rgb8(46, 76, 54), kOutline, rgb8(160, 200, 156, 0.7f)};
constexpr FaceColours kHover{rgb8(110, 154, 108), rgb8(64, 102, 70), kBronze, rgb8(200, 228, 188, 0.8f)};
// The gradient runs from dark to light, the reverse of the other states, so the button looks sunk
// in. The zero alpha makes face() leave out the upper light line.
constexpr FaceColours kPressed{rgb8(38, 62, 44), rgb8(62, 94, 68), kOutline, rgb8(0, 0, 0, 0.0f)};
constexpr FaceColours kDisabled{rgb8(104, 104, 100), rgb8(74, 74, 72), rgb8(40, 40, 40), rgb8(150, 150, 146, 0.5f)};

using Painter = std::function<void(Canvas&)>;

// A painter and the canvas it expects. pack_sheet() reserves width × height texels and hands paint
// a canvas of just that size, so the painter's coordinates start at 0, 0.
struct Picture {
    std::uint32_t width, height;  // texels painted; drawn at the sprite's own size
    Painter paint;
};

float fw(const Canvas& c) { return static_cast<float>(c.width()); }
float fh(const Canvas& c) { return static_cast<float>(c.height()); }

// Offers the whole canvas as the area to fill, so a shape may reach past the border and is simply
// cut off there.
void fill_all(Canvas& c, const Shape& s, const Paint& p) { c.fill(0, 0, c.width(), c.height(), s, p); }

// Gets the one-texel edge by painting twice: the full shape in the edge colour, then a shape one
// texel smaller on each side over it. The inner radius is one less so that the rim keeps its width
// round the corners; radius must therefore be above 1.
void face(Canvas& c, const FaceColours& f, float radius) {
    const float w = fw(c), h = fh(c);
    fill_all(c, rounded_rect(0, 0, w, h, radius), solid(f.edge));
    fill_all(c, rounded_rect(1, 1, w - 1, h - 1, radius - 1), vertical(f.top, f.bottom, 1, h - 1));
    // Runs from radius to w - radius to stay off the rounded corners: a face 120 wide with radius
    // 4 gets its line from x 4 to 116, in the row just inside the edge.
    if (f.highlight.a > 0.0f) fill_all(c, rect(radius, 1, w - radius, 2), solid(f.highlight));
}

// A panel of 16 × 16 texels whose corners, edges and middle the nine border
// sprites cut out: an outline, a bronze line and the panel's colour.
Canvas panel_picture() {
    // The size is tied to the border table in interface_pictures(), which cuts at 4 and 12. Each
    // corner piece of 4 × 4 holds the whole curve of radius 4, so the edge pieces are straight and
    // can be stretched.
    Canvas c(16, 16);
    fill_all(c, minus(rounded_rect(0, 0, 16, 16, 4), rounded_rect(1, 1, 15, 15, 3)), solid(kOutline));
    fill_all(c, minus(rounded_rect(1, 1, 15, 15, 3), rounded_rect(2, 2, 14, 14, 2)), solid(kBronze));
    fill_all(c, rounded_rect(2, 2, 14, 14, 2), solid(kPanel));
    return c;
}

// The piece of a picture as a picture of its own.
Picture cut(std::function<Canvas()> whole, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // The lambda keeps copies of all arguments because it runs later, in pack_sheet(). The whole
    // picture is painted again for each piece, which keeps the pieces independent of each other
    // and of their order.
    return {w, h, [=](Canvas& c) { c.blit(whole(), x, y, w, h, 0, 0); }};
}

Canvas groove_picture() {
    // Cut at x 4 and 12 for the slider. The ends with radius 1.5 stay inside the outer pieces, and
    // the columns between are all alike, so the middle can be drawn at any length.
    Canvas c(16, 8);
    fill_all(c, rounded_rect(0, 2.5f, 16, 5.5f, 1.5f), solid(kOutline));
    fill_all(c, rect(1, 4.5f, 15, 5.5f), solid(rgb8(110, 130, 112)));
    return c;
}

Canvas scroll_track_picture() {
    // Cut at x 6 and 14. The corners of radius 5 end before the first cut, which leaves the middle
    // piece without any curve.
    Canvas c(20, 12);
    fill_all(c, rounded_rect(0, 1, 20, 11, 5), solid(rgb8(16, 22, 18, 0.9f)));
    return c;
}

Canvas scroll_thumb_picture() {
    // Has the track's 12 rows but fills only 2 to 10 where the track fills 1 to 11, so a row of
    // track stays visible above and below when one lies on the other.
    Canvas c(10, 12);
    fill_all(c, rounded_rect(0, 2, 10, 10, 4), vertical(rgb8(176, 192, 172), rgb8(120, 140, 118), 2, 10));
    return c;
}

Canvas bar_picture() {
    // Cut at x 4 and 12, outside the corners of radius 3. Rows 1 to 9 are the ones that BackMiddle
    // fills, so the bar covers its background exactly in height.
    Canvas c(16, 10);
    fill_all(c, rounded_rect(0, 1, 16, 9, 3), vertical(rgb8(136, 210, 120), rgb8(58, 136, 60), 1, 9));
    return c;
}

// ---- pictures in a 32 × 32 box ----

// The toolbar's square button with a picture on it.
void toolbar_button(Canvas& c, const std::function<void(Canvas&)>& picture) {
    // The face has to come first: it fills the canvas and would cover the picture.
    face(c, kNormal, 6);
    picture(c);
}

// The roof takes the upper 45 % of the height and overhangs the walls by 2 texels on each side, so
// callers must leave that room. For (9, 6, 23, 26) the ridge is at (16, 6), the eaves run from x 7
// to 25 at y 15, and the walls go from there down to 26.
Shape house_shape(float x0, float y0, float x1, float y1) {
    const float mx = (x0 + x1) * 0.5f, roof = y0 + (y1 - y0) * 0.45f;
    return either(polygon({{x0 - 2, roof}, {mx, y0}, {x1 + 2, roof}}), rect(x0, roof, x1, y1));
}

// A tooth of a gear: a rectangle turned by `a` about (cx, cy).
Shape rotated_box(float cx, float cy, float a, float along0, float along1, float half_width) {
    // The box is given in its own axes: along0 to along1 is the distance from the centre in
    // direction a, half_width the reach to either side. With a = 0, centre (16, 16), 6 to 11 and
    // 2.2, it covers x 22 to 27 and y 13.8 to 18.2. As y grows downwards, a positive angle turns
    // clockwise on the picture.
    const float s = static_cast<float>(core::dmath_sin(a)), k = static_cast<float>(core::dmath_cos(a));
    // Rotates the point (u, v) by a, then moves it to the centre.
    const auto at = [&](float u, float v) { return std::array<float, 2>{cx + k * u - s * v, cy + s * u + k * v}; };
    return polygon({at(along0, -half_width), at(along1, -half_width), at(along1, half_width), at(along0, half_width)});
}

// The tip is at x1, halfway between y0 and y1; the upright side is at x0.
void triangle_right(Canvas& c, float x0, float y0, float x1, float y1) {
    fill_all(c, polygon({{x0, y0}, {x1, (y0 + y1) * 0.5f}, {x0, y1}}), solid(kCream));
}
// Takes its corners in the same order as triangle_right(), with x0 the smaller, but has its tip at
// x0.
void triangle_left(Canvas& c, float x0, float y0, float x1, float y1) {
    fill_all(c, polygon({{x1, y0}, {x0, (y0 + y1) * 0.5f}, {x1, y1}}), solid(kCream));
}

// The head is always 14 wide and 8 high; only the shaft follows y1. The shaft starts one row
// inside the head so that no seam shows, and y1 must be greater than y0 + 7 for a shaft to appear.
void arrow_up(Canvas& c, float cx, float y0, float y1) {
    fill_all(c, polygon({{cx, y0}, {cx + 7, y0 + 8}, {cx - 7, y0 + 8}}), solid(kCream));
    fill_all(c, rect(cx - 2, y0 + 7, cx + 2, y1), solid(kCream));
}
void arrow_down(Canvas& c, float cx, float y0, float y1) {
    // The head is measured from the lower end, so a short span eats into the shaft first: y 3 to
    // 12 gives a head from 4 to 12 and a shaft from 3 to 5 only.
    fill_all(c, polygon({{cx, y1}, {cx + 7, y1 - 8}, {cx - 7, y1 - 8}}), solid(kCream));
    fill_all(c, rect(cx - 2, y0, cx + 2, y1 - 7), solid(kCream));
}

std::map<std::string, Picture> toolbar_pictures() {
    // The painter is captured by value, since the Picture is painted long after this function has
    // returned.
    const auto button = [](std::function<void(Canvas&)> p) {
        return Picture{32, 32, [p](Canvas& c) { toolbar_button(c, p); }};
    };
    std::map<std::string, Picture> out;
    out["IconBuild"] = button([](Canvas& c) {
        // A hammer: a handle leaning right and a head across its top.
        fill_all(c, segment(9, 26, 19, 13, 3.5f), solid(rgb8(200, 160, 108)));
        // The angle sets the head square to the handle: the handle runs 10 across and 13 up, and
        // atan(10 / 13) is about 0.656.
        fill_all(c, rotated_box(20, 12, 0.656f, -7, 6, 3.4f), solid(kCream));
    });
    out["IconEvents"] = button([](Canvas& c) {
        for (int i = 0; i < 3; ++i) {
            // Gives rows 10, 16 and 22, evenly about the middle of the button.
            const float y = 10.0f + 6.0f * static_cast<float>(i);
            fill_all(c, circle(10, y, 1.8f), solid(kCream));
            fill_all(c, rect(14, y - 1.2f, 24, y + 1.2f), solid(kCream));
        }
    });
    out["IconOptions"] = button([](Canvas& c) {
        // Eight teeth, an eighth of a turn (0.785398) apart. They start 6 from the centre, inside
        // the ring painted next, so that teeth and ring join without a gap.
        for (int i = 0; i < 8; ++i)
            fill_all(c, rotated_box(16, 16, static_cast<float>(i) * 0.785398f, 6, 11, 2.2f), solid(kCream));
        fill_all(c, ring(16, 16, 8, 3.5f), solid(kCream));
    });
    out["IconTown"] = button([](Canvas& c) {
        // A flag on a pole over a hall.
        fill_all(c, rect(15, 5, 16.5f, 16), solid(kCream));
        fill_all(c, polygon({{16.5f, 5}, {24, 7.5f}, {16.5f, 10}}), solid(rgb8(220, 90, 70)));
        fill_all(c, house_shape(9, 12, 23, 26), solid(kCream));
        // The door has the lower colour of kNormal, so it looks like an opening onto the button;
        // change the two together.
        fill_all(c, rect(14.5f, 20, 17.5f, 26), solid(rgb8(46, 76, 54)));
    });
    out["IconCameraNorth"] = button([](Canvas& c) {
        arrow_up(c, 16, 5, 18);
        // "N" under the arrow.
        fill_all(c, either(either(rect(11, 20, 13, 28), rect(19, 20, 21, 28)), segment(12, 20.5f, 20, 27.5f, 2.2f)),
                 solid(kCream));
    });
    out["IconCameraSouth"] = button([](Canvas& c) {
        arrow_down(c, 16, 14, 27);
        // "S" over the arrow, from three bars and two stems.
        const Shape s = either(either(either(rect(11, 4, 21, 6), rect(11, 8.5f, 21, 10.5f)), rect(11, 13, 21, 15)),
                               either(rect(11, 4, 13, 10), rect(19, 9, 21, 15)));
        fill_all(c, s, solid(kCream));
    });
    out["IconSlower"] = button([](Canvas& c) {
        // The two triangles share x 15: the tip of the second touches the upright side of the
        // first.
        triangle_left(c, 5, 9, 15, 23);
        triangle_left(c, 15, 9, 25, 23);
    });
    out["IconPause"] = button([](Canvas& c) {
        fill_all(c, either(rect(10, 8, 14, 24), rect(18, 8, 22, 24)), solid(kCream));
    });
    out["IconPlay"] = button([](Canvas& c) { triangle_right(c, 11, 8, 23, 24); });
    out["IconFaster"] = button([](Canvas& c) {
        triangle_right(c, 6, 9, 16, 23);
        triangle_right(c, 16, 9, 26, 23);
    });
    out["IconHouse"] = button([](Canvas& c) {
        fill_all(c, house_shape(9, 6, 23, 26), solid(kCream));
        fill_all(c, rect(14, 18, 18, 26), solid(rgb8(120, 76, 48)));
    });
    out["IconStorehouse"] = button([](Canvas& c) {
        fill_all(c, house_shape(6, 7, 26, 26), solid(kCream));
        fill_all(c, rect(11, 16, 21, 26), solid(rgb8(120, 76, 48)));
        // The boards run between the corners of the door and are painted after it, or the door
        // would hide them.
        fill_all(c, either(segment(11, 16, 21, 26, 1.5f), segment(21, 16, 11, 26, 1.5f)), solid(kCream));
    });
    out["IconSawmill"] = button([](Canvas& c) {
        // A saw blade.
        for (int i = 0; i < 12; ++i)
            fill_all(c, rotated_box(16, 16, static_cast<float>(i) * 0.523599f, 6, 10.5f, 1.6f), solid(kCream));
        // Joins the twelve teeth, which stand a twelfth of a turn (0.523599) apart and start
        // inside this ring.
        fill_all(c, ring(16, 16, 8, 3), solid(kCream));
    });
    out["IconWoodcutter"] = button([](Canvas& c) {
        // An axe over a log.
        fill_all(c, rounded_rect(6, 20, 26, 26, 3), solid(rgb8(176, 124, 76)));
        fill_all(c, segment(12, 22, 21, 6, 2.6f), solid(rgb8(200, 160, 108)));
        fill_all(c, polygon({{17, 6}, {25, 5}, {25, 13}, {19, 11}}), solid(kCream));
    });
    out["IconForager"] = button([](Canvas& c) {
        // Berries on a leaf.
        fill_all(c, polygon({{6, 22}, {16, 6}, {26, 12}, {18, 22}}), solid(rgb8(120, 190, 110)));
        // Only the first pair is spelled out because the list takes its element type from it; the
        // bare braces after it are converted to that type.
        for (const auto& [x, y] : {std::pair{12.0f, 20.0f}, {18.0f, 22.0f}, {15.0f, 15.0f}, {21.0f, 17.0f}})
            fill_all(c, circle(x, y, 3.6f), solid(rgb8(196, 40, 70)));
    });
    out["IconShed"] = button([](Canvas& c) {
        fill_all(c, polygon({{6, 14}, {26, 8}, {26, 12}, {6, 18}}), solid(kCream));
        fill_all(c, rect(8, 16, 24, 26), solid(kCream));
        fill_all(c, rect(12, 19, 20, 26), solid(rgb8(120, 76, 48)));
    });
    out["IconStatus"] = button([](Canvas& c) {
        // Bars of a chart on a base line.
        for (const auto& [x, top] : {std::pair{8.0f, 17.0f}, {14.0f, 9.0f}, {20.0f, 13.0f}})
            fill_all(c, rect(x, top, x + 4.5f, 24), solid(kCream));
        // Starts half a texel under the bars' feet at 24, which keeps the line apart from the
        // columns.
        fill_all(c, rect(6, 24.5f, 26, 26.5f), solid(kCream));
    });
    out["IconLimits"] = button([](Canvas& c) {
        // A crate with a line across its top: stock up to a mark.
        fill_all(c, rect(8, 13, 24, 26), solid(rgb8(176, 124, 76)));
        fill_all(c, either(segment(8, 13, 24, 26, 1.3f), segment(24, 13, 8, 26, 1.3f)), solid(rgb8(120, 76, 48)));
        fill_all(c, rect(5, 8, 27, 10), solid(kCream));
        arrow_down(c, 16, 3, 12);
    });
    out["IconProfessions"] = button([](Canvas& c) {
        // Two people side by side.
        for (const float x : {11.0f, 21.0f}) {
            fill_all(c, circle(x, 11, 3.5f), solid(kCream));
            // The bodies reach 5 to either side of x 11 and 21, so they meet at x 16 without
            // overlapping.
            fill_all(c, rounded_rect(x - 5, 16, x + 5, 26, 4), solid(kCream));
        }
    });
    out["IconMap"] = button([](Canvas& c) {
        // A folded map with a river across it.
        fill_all(c, polygon({{5, 8}, {12, 6}, {20, 8}, {27, 6}, {27, 25}, {20, 27}, {12, 25}, {5, 27}}),
                 solid(rgb8(214, 204, 160)));
        // The creases are centred on x 12 and 20, where the outline of the sheet bends; moving a
        // corner means moving its crease.
        fill_all(c, either(rect(11.5f, 6, 12.5f, 25), rect(19.5f, 8, 20.5f, 27)), solid(rgb8(150, 140, 100)));
        fill_all(c, segment(6, 20, 26, 12, 2.2f), solid(rgb8(70, 120, 190)));
    });
    out["IconHelp"] = button([](Canvas& c) {
        // A question mark.
        fill_all(c, minus(ring(16, 12, 7, 3.5f), rect(6, 12, 16, 20)), solid(kCream));
        // The quarter of the ring left of x 16 and below y 12 is cut away, so the arc ends at the
        // bottom centre. The stem starts at y 16, within the thickness of the arc, and so joins
        // it.
        fill_all(c, rect(14.2f, 16, 17.8f, 21), solid(kCream));
        fill_all(c, circle(16, 25, 2.3f), solid(kCream));
    });
    out["IconRoad"] = button([](Canvas& c) {
        // Narrow at the top and wide at the bottom, so the road seems to run away from the viewer.
        fill_all(c, polygon({{12, 5}, {20, 5}, {27, 27}, {5, 27}}), solid(rgb8(170, 150, 118)));
        for (int i = 0; i < 3; ++i) {
            // Dashes start at 8, 15 and 22 and are 4 long, so the last one ends at 26, just inside
            // the road.
            const float y = 8.0f + 7.0f * static_cast<float>(i);
            fill_all(c, rect(15, y, 17, y + 4), solid(kCream));
        }
    });
    return out;
}

// The notifications' badges: a disc of the kind's colour with a mark.
std::map<std::string, Picture> event_pictures() {
    // The mark is painted last, over the finished disc, in the same 32 × 32 coordinates.
    struct Badge {
        Rgba colour;
        std::function<void(Canvas&)> mark;
    };
    const auto bar_mark = [](Canvas& c) {  // "!"
        fill_all(c, rounded_rect(14, 7, 18, 19, 1.5f), solid(kCream));
        fill_all(c, circle(16, 23.5f, 2.2f), solid(kCream));
    };
    const auto plus_mark = [](Canvas& c) { fill_all(c, either(rect(14, 8, 18, 24), rect(8, 14, 24, 18)), solid(kCream)); };
    const auto cross_mark = [](Canvas& c) {
        fill_all(c, either(segment(10, 10, 22, 22, 4), segment(22, 10, 10, 22, 4)), solid(kCream));
    };
    const auto heart_mark = [](Canvas& c) {
        // The triangle starts at y 15, below the circles' centres at 13, so it overlaps both and
        // closes the notch between them only from there down.
        fill_all(c, either(either(circle(12.5f, 13, 4.5f), circle(19.5f, 13, 4.5f)), polygon({{8.3f, 15}, {23.7f, 15}, {16, 24}})),
                 solid(kCream));
    };
    const auto house_mark = [](Canvas& c) { fill_all(c, house_shape(10, 7, 22, 24), solid(kCream)); };
    const auto flame_mark = [](Canvas& c) {
        fill_all(c, either(circle(16, 19, 6), polygon({{10.5f, 17}, {16, 5}, {21.5f, 17}})), solid(kCream));
    };
    const auto leaf_mark = [](Canvas& c) {
        fill_all(c, polygon({{8, 24}, {12, 11}, {24, 7}, {21, 19}}), solid(kCream));
    };
    const auto coin_mark = [](Canvas& c) { fill_all(c, ring(16, 16, 8, 4.5f), solid(kCream)); };
    const auto star_mark = [](Canvas& c) {
        std::vector<std::array<float, 2>> p;
        // Ten corners, a tenth of a turn (0.628319) apart, alternate between radius 10 and 4.2.
        // The first angle is a quarter turn back, which is straight up: i = 0 gives (16, 6.5), the
        // upper point, and i = 1 gives about (18.5, 13.1), the notch to its right.
        for (int i = 0; i < 10; ++i) {
            const double a = -1.570796 + static_cast<double>(i) * 0.628319;
            const float r = i % 2 == 0 ? 10.0f : 4.2f;
            p.push_back({16.0f + r * static_cast<float>(core::dmath_cos(a)), 16.5f + r * static_cast<float>(core::dmath_sin(a))});
        }
        fill_all(c, polygon(p), solid(kCream));
    };
    const auto arrow_mark = [](Canvas& c) { arrow_up(c, 16, 6, 26); };
    const auto drop_mark = [](Canvas& c) {
        fill_all(c, either(circle(16, 19, 6), polygon({{10.3f, 17.5f}, {16, 6}, {21.7f, 17.5f}})), solid(kCream));
    };
    const auto person_mark = [](Canvas& c) {
        fill_all(c, either(circle(16, 10.5f, 4), rounded_rect(9, 16, 23, 26, 5)), solid(kCream));
    };
    // The position in this table is the number in the sprite's name, so entries must not be
    // reordered. Two marks occur twice and are told apart by the disc's colour alone.
    const Badge badges[14] = {
        {rgb8(70, 120, 190), bar_mark},    {rgb8(70, 150, 80), plus_mark},   {rgb8(90, 90, 100), cross_mark},
        {rgb8(200, 70, 110), heart_mark},  {rgb8(150, 110, 70), house_mark}, {rgb8(210, 90, 40), flame_mark},
        {rgb8(90, 160, 70), leaf_mark},    {rgb8(190, 150, 40), coin_mark},  {rgb8(180, 140, 30), star_mark},
        {rgb8(60, 140, 150), arrow_mark},  {rgb8(60, 110, 200), drop_mark},  {rgb8(130, 90, 170), person_mark},
        {rgb8(190, 60, 60), bar_mark},     {rgb8(110, 110, 60), person_mark},
    };
    std::map<std::string, Picture> out;
    for (std::size_t i = 0; i < 14; ++i) {
        // A copy for the lambda to capture; the table is local and is gone by the time the badge
        // is painted.
        const Badge b = badges[i];
        // Painted from the back to the front: the shadow 0.8 lower than the disc, the dark disc of
        // radius 15, then the coloured one of 13.5, which leaves a rim of 1.5. The colour falls to
        // 70 % at the bottom with its alpha held at 1.
        out["EventIcon" + std::to_string(i)] = Picture{32, 32, [b](Canvas& c) {
                                                           fill_all(c, circle(16, 16.8f, 15), solid(kShadow));
                                                           fill_all(c, circle(16, 16, 15), solid(kOutline));
                                                           fill_all(c, circle(16, 16, 13.5f),
                                                                    vertical(b.colour, Rgba{b.colour.r * 0.7f,
                                                                                            b.colour.g * 0.7f,
                                                                                            b.colour.b * 0.7f, 1},
                                                                             2, 30));
                                                           b.mark(c);
                                                       }};
    }
    return out;
}

// Gathers the pictures under the names by which pack_sheet() looks them up. A name must match its
// sprite exactly; a picture whose name no sprite uses is never painted.
std::map<std::string, Picture> interface_pictures() {
    std::map<std::string, Picture> out = toolbar_pictures();
    // merge() keeps the entry already present when names clash; here none do, as these names begin
    // with "EventIcon" and the toolbar's with "Icon".
    out.merge(event_pictures());
    out["White"] = {4, 4, [](Canvas& c) { fill_all(c, rect(0, 0, 4, 4), solid(rgb8(255, 255, 255))); }};
    out["Icon"] = {16, 16, [](Canvas& c) {
                       fill_all(c, house_shape(3, 1, 13, 15), solid(kBronze));
                       fill_all(c, rect(6.5f, 9, 9.5f, 15), solid(kOutline));
                   }};
    // The faces are painted larger than they are drawn: buttons stretch them
    // to 150 × 22 and more.
    const std::pair<const char*, FaceColours> faces[] = {
        {"FaceNormal", kNormal}, {"FaceHover", kHover}, {"FacePressed", kPressed}, {"FaceDisabled", kDisabled}};
    for (const auto& [name, colours] : faces) out[name] = {120, 24, [colours](Canvas& c) { face(c, colours, 4); }};
    out["Tick"] = {10, 10, [](Canvas& c) {
                       // Both strokes use the point (4, 8), which closes the elbow of the tick.
                       fill_all(c, either(segment(1.5f, 5.5f, 4, 8, 2.2f), segment(4, 8, 8.5f, 1.8f, 2.2f)), solid(kCream));
                   }};
    for (int f = 0; f < 2; ++f) {
        out["Frame" + std::to_string(f)] = {12, 12, [f](Canvas& c) {
                                                fill_all(c, ring(6, 6, 5, 3), solid(rgb8(120, 130, 120)));
                                                // The dot sits on the ring, 4 from its centre: at
                                                // the top in frame 0 and on the right in frame 1, a
                                                // quarter turn further.
                                                fill_all(c, circle(f == 0 ? 6 : 10, f == 0 ? 2 : 6, 1.8f), solid(kCream));
                                            }};
    }
    // Each entry is x, y, width and height within panel_picture(). The columns 4 + 8 + 4 and the
    // rows 4 + 8 + 4 cover its 16 × 16 texels once, without gap or overlap.
    const std::pair<const char*, std::array<std::uint32_t, 4>> border[] = {
        {"BorderTL", {0, 0, 4, 4}},  {"BorderT", {4, 0, 8, 4}},  {"BorderTR", {12, 0, 4, 4}},
        {"BorderL", {0, 4, 4, 8}},   {"BorderC", {4, 4, 8, 8}},  {"BorderR", {12, 4, 4, 8}},
        {"BorderBL", {0, 12, 4, 4}}, {"BorderB", {4, 12, 8, 4}}, {"BorderBR", {12, 12, 4, 4}},
    };
    for (const auto& [name, r] : border) out[name] = cut(panel_picture, r[0], r[1], r[2], r[3]);
    // The three widths, 4 + 8 + 4, must add up to the 16 of groove_picture().
    out["SliderLeft"] = cut(groove_picture, 0, 0, 4, 8);
    out["SliderTrack"] = cut(groove_picture, 4, 0, 8, 8);
    out["SliderRight"] = cut(groove_picture, 12, 0, 4, 8);
    // Both thumbs have the same shape and differ only in colour, so nothing shifts when one
    // replaces the other.
    for (const auto& [name, lit] : {std::pair{"SliderThumb", false}, std::pair{"SliderThumbHover", true}}) {
        out[name] = {10, 14, [lit](Canvas& c) {
                         fill_all(c, rounded_rect(1, 0, 9, 14, 3), solid(kOutline));
                         fill_all(c, rounded_rect(2, 1, 8, 13, 2),
                                  lit ? vertical(rgb8(240, 212, 150), rgb8(186, 150, 88), 1, 13)
                                      : vertical(rgb8(214, 180, 112), rgb8(150, 118, 64), 1, 13));
                     }};
    }
    // 6 + 8 + 6 makes the 20 texels of the track; the thumb below is split 3 + 4 + 3 and the bar 4
    // + 8 + 4 in the same way.
    out["ScrollStart"] = cut(scroll_track_picture, 0, 0, 6, 12);
    out["ScrollMiddle"] = cut(scroll_track_picture, 6, 0, 8, 12);
    out["ScrollEnd"] = cut(scroll_track_picture, 14, 0, 6, 12);
    out["ThumbStart"] = cut(scroll_thumb_picture, 0, 0, 3, 12);
    out["ThumbMiddle"] = cut(scroll_thumb_picture, 3, 0, 4, 12);
    out["ThumbEnd"] = cut(scroll_thumb_picture, 7, 0, 3, 12);
    out["BarStart"] = cut(bar_picture, 0, 0, 4, 10);
    out["BarMiddle"] = cut(bar_picture, 4, 0, 8, 10);
    out["BarEnd"] = cut(bar_picture, 12, 0, 4, 10);
    // Square-ended and the same in every column, so it can be stretched to any width.
    out["BackMiddle"] = {8, 10, [](Canvas& c) { fill_all(c, rect(0, 1, 8, 9), solid(rgb8(18, 24, 20, 0.85f))); }};
    return out;
}

// The width of the ring round each picture. Texture filtering at a sprite's border may read just
// outside it, and then finds the sprite's own colour and not its neighbour's.
constexpr std::uint32_t kGutter = 2;

// The sheet with its sprites moved to where their pictures are packed.
struct PackedSheet {
    // The two belong together: the sprites' coordinates are fractions of this canvas's size and
    // are wrong for any other.
    SpriteSheet sheet;
    Canvas canvas;
};

// Rows of pictures left to right, each in a ring of its own edge texels; the
// sheet is as high as its rows need, rounded up to a power of two.
std::expected<PackedSheet, std::string> pack_sheet(SpriteSheet sheet, const std::map<std::string, Picture>& pictures,
                                                   std::uint32_t width) {
    // The picture positions, in the order of sheet.sprites. They are worked out in a first pass
    // because the canvas can't be made until its height is known.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
    std::uint32_t x = kGutter, y = kGutter, row = 0;
    for (const Sprite& s : sheet.sprites) {
        const auto it = pictures.find(s.name);
        // Leaves before anything is painted, and names the sprite so that the missing painter can
        // be found.
        if (it == pictures.end()) return std::unexpected("the interface sprite " + s.name + " has no picture");
        const Picture& p = it->second;
        // The test includes the ring on the right. With width 256, pictures of 32 stand at 2, 38
        // and so on up to 218; the eighth would start at 254 and so opens a new row. No second
        // test follows, so a picture must be at most width - 2 * kGutter wide.
        if (x + p.width + kGutter > width) {
            x = kGutter;
            // Two gutters lie between rows: the ring below the upper one and the ring above the
            // lower one. Only the tallest picture of the finished row counts, hence the reset of
            // row.
            y += row + 2 * kGutter;
            row = 0;
        }
        at.emplace_back(x, y);
        x += p.width + 2 * kGutter;
        row = std::max(row, p.height);
    }
    // y is the top of the last row, which the loop hasn't added yet, so its height and lower ring
    // are added here. A need of 180 becomes 256; a sheet without sprites still gets 4.
    const std::uint32_t height = std::bit_ceil(y + row + kGutter);
    Canvas canvas(width, height);
    for (std::size_t i = 0; i < sheet.sprites.size(); ++i) {
        Sprite& s = sheet.sprites[i];
        const Picture& p = pictures.at(s.name);
        const auto [px, py] = at[i];
        // Each picture gets a canvas of its own, so its painter can work from 0, 0 and its shapes
        // are cut at its own border before they reach the sheet.
        Canvas own(p.width, p.height);
        p.paint(own);
        canvas.blit(own, 0, 0, p.width, p.height, px, py);
        // Must follow the blit, since it copies the picture's edge texels outwards into the ring.
        canvas.extrude(px, py, px + p.width, py + p.height, kGutter);
        // Fractions of the sheet, measured to the picture's outer edges without the ring. A
        // picture of 32 at x 38 in a width of 256 gets 38 / 256 and 70 / 256. The sprite's own
        // width and height, its drawn size, are left alone.
        s.left = static_cast<float>(px) / static_cast<float>(width);
        s.top = static_cast<float>(py) / static_cast<float>(height);
        s.right = static_cast<float>(px + p.width) / static_cast<float>(width);
        s.bottom = static_cast<float>(py + p.height) / static_cast<float>(height);
    }
    return PackedSheet{std::move(sheet), std::move(canvas)};
}

// A sheet's texture through a material of its own, beside the sheet.
void put_sheet(ResourceSet& set, std::string_view sheet_key, SpriteSheet sheet, const Canvas& canvas) {
    const std::string key(sheet_key);
    // The part before the first colon names the file that all three resources share:
    // "Cursor/ArrowImage.rsc:resource" gives "Cursor/ArrowImage.rsc", to which ":image" and
    // ":material" are added. A key without a colon is used whole.
    const std::string file = key.substr(0, key.find(':'));
    // The sheet must carry the size and material of this very canvas, so they are set here, on the
    // function's own copy, before the sheet is built at the end.
    sheet.width = canvas.width();
    sheet.height = canvas.height();
    sheet.material = file + ":material";
    set.put(file + ":image", image_buffer_resource(canvas.width(), canvas.height(), ImageFormat::Bgra8, {canvas.bgra()},
                                                   sheet.text_1));
    set.put(file + ":material", material_resource(std::nullopt, {{"diffuse", file + ":image"}}));
    set.put(key, make_sprite_sheet(sheet));
}

// ---- cursors, 32 × 32 with an outline for any ground ----

void outlined(Canvas& c, const Shape& s, const Shape& grown, Rgba colour) {
    // The grown shape goes first; what the smaller one doesn't cover remains as the dark outline.
    fill_all(c, grown, solid(kOutline));
    fill_all(c, s, solid(colour));
}

// Keyed by the names in kBootCursorNames; a name there without an entry here ends the build with
// an error. Plain painters are enough, as all cursors share one size.
std::map<std::string, Painter> cursor_pictures() {
    std::map<std::string, Painter> out;
    out["Arrow"] = [](Canvas& c) {
        // g pushes each corner outwards, so one function yields both the arrow (0) and its outline
        // (1.3). The tip is near the canvas's upper left corner.
        const auto arrow = [](float g) {
            return polygon({{1 - g, 1 - 2 * g}, {1 - g, 22 + 2 * g}, {6.5f, 17 + g}, {10.5f, 26 + g}, {14 + g, 24.5f},
                            {10 + g, 16 - 0.5f * g}, {17 + 2 * g, 16 - 0.5f * g}});
        };
        outlined(c, arrow(0), arrow(1.3f), rgb8(255, 255, 255));
    };
    out["Hand"] = [](Canvas& c) {
        const auto hand = [](float g) {
            // A finger and a fist joined. The finger's lower end stays at 18 for any g because it
            // lies inside the fist, which begins at 13.
            return either(rounded_rect(12 - g, 2 - g, 17 + g, 18, 2.5f + g), rounded_rect(7 - g, 13 - g, 26 + g, 29 + g, 5 + g));
        };
        outlined(c, hand(0), hand(1.3f), rgb8(255, 236, 210));
    };
    out["Hourglass"] = [](Canvas& c) {
        const auto glass = [](float g) {
            return polygon({{7 - g, 3 - g}, {25 + g, 3 - g}, {17 + g, 16}, {25 + g, 29 + g}, {7 - g, 29 + g}, {15 - g, 16}});
        };
        outlined(c, glass(0), glass(1.5f), rgb8(240, 220, 170));
        // The sand is painted after the glass and kept narrower than it: at y 25 the glass spans
        // about 9.5 to 22.5, the sand 11 to 21.
        fill_all(c, polygon({{11, 25}, {21, 25}, {16, 19}}), solid(rgb8(200, 150, 60)));
    };
    out["Move"] = [](Canvas& c) {
        const auto cross = [](float g) {
            // The bars' ends at 5 and 27 don't grow with g, because the four arrowheads cover
            // them.
            Shape s = either(rect(14 - g, 5, 18 + g, 27), rect(5, 14 - g, 27, 18 + g));
            s = either(s, polygon({{16, 0 - 1.5f * g}, {22 + g, 7 + g * 0.5f}, {10 - g, 7 + g * 0.5f}}));
            s = either(s, polygon({{16, 32 + 1.5f * g}, {22 + g, 25 - g * 0.5f}, {10 - g, 25 - g * 0.5f}}));
            s = either(s, polygon({{0 - 1.5f * g, 16}, {7 + g * 0.5f, 10 - g}, {7 + g * 0.5f, 22 + g}}));
            return either(s, polygon({{32 + 1.5f * g, 16}, {25 - g * 0.5f, 10 - g}, {25 - g * 0.5f, 22 + g}}));
        };
        outlined(c, cross(0), cross(1.3f), rgb8(255, 255, 255));
    };
    out["Query"] = [](Canvas& c) {
        fill_all(c, circle(16, 16, 14), solid(kOutline));
        fill_all(c, circle(16, 16, 12.5f), solid(rgb8(70, 120, 190)));
        // A question mark from an arc, a stem and a dot.
        fill_all(c, minus(ring(16, 12, 6, 3), rect(6, 12, 16, 20)), solid(kCream));
        fill_all(c, rect(14.5f, 16, 17.5f, 21), solid(kCream));
        fill_all(c, circle(16, 24.5f, 2), solid(kCream));
    };
    out["Place"] = [](Canvas& c) {
        // The dark ring spans 7 to 11 from the centre and the white one 8 to 10, which leaves a
        // dark line on both sides of the white.
        fill_all(c, ring(16, 16, 11, 7), solid(kOutline));
        fill_all(c, ring(16, 16, 10, 8), solid(rgb8(255, 255, 255)));
        // The cross goes over the rings, and the white dot over the cross, to mark the exact
        // middle.
        fill_all(c, either(rect(15, 1, 17, 31), rect(1, 15, 31, 17)), solid(kOutline));
        fill_all(c, circle(16, 16, 2), solid(rgb8(255, 255, 255)));
    };
    return out;
}

}  // namespace

// Packs and stores the interface sheet first, then one small sheet for each cursor. A missing
// picture returns an error with its name; if that is a cursor's, the set already holds the
// interface sheet and the cursors before it.
std::expected<void, std::string> put_demo_interface_pictures(datagen::ResourceSet& set) {
    SpriteSheet sheet = interface_sheet();
    // The utility windows' buttons' pictures, which only the demo has.
    for (const auto& [window, name] : kDemoUtilityIcons) {
        Sprite sprite;
        sprite.name = std::string(name);
        sprite.width = sprite.height = 32;
        sheet.sprites.push_back(sprite);
    }
    auto packed = pack_sheet(std::move(sheet), interface_pictures(), 256);
    if (!packed) return std::unexpected(packed.error());
    put_sheet(set, kInterfaceSheetKey, std::move(packed->sheet), packed->canvas);

    // The cursors' images keep their sheets; each gets its picture.
    const std::map<std::string, Painter> cursors = cursor_pictures();
    for (const std::string_view name : kBootCursorNames) {
        const auto it = cursors.find(std::string(name));
        if (it == cursors.end()) return std::unexpected("the cursor " + std::string(name) + " has no picture");
        SpriteSheet sheet;
        sheet.text_1 = std::string(name);
        Sprite sprite;
        sprite.name = std::string(name);
        sprite.width = 32;
        sprite.height = 32;
        // A cursor's sheet isn't packed: its one sprite reaches to the far edges of the texture,
        // so right and bottom are set to 1 by hand.
        sprite.right = 1;
        sprite.bottom = 1;
        sheet.sprites.push_back(sprite);
        Canvas canvas(32, 32);
        it->second(canvas);
        put_sheet(set, "Cursor/" + std::string(name) + "Image.rsc:resource", std::move(sheet), canvas);
    }
    return {};
}

}  // namespace hm::demo
