// The minimap window's pictures, its camera outline and the rectangles a
// click on its map is read in.
#include "hm/app/ui/utility/minimap.hpp"

#include <algorithm>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/gfx/ui/ui.hpp"

namespace hm::app {

namespace {

// The node shows the texture slot at size × size, and keeps at least the
// room its image had.
void make_minimap_picture(ui::UiContext& ui, ui::NodeId id, std::uint32_t slot, std::uint32_t size) {
    ui::UiNode& node = ui.nodes[id];
    std::int32_t image_w = 0, image_h = 0;
    // The image's size has to be read before node.kind is replaced below, since that ends the
    // ImageNode. A fixed width or height above 0 takes the place of the sprite's own.
    if (const auto* image = ui::node_as<ui::ImageNode>(node); image && image->sprite) {
        image_w = image->fixed_width > 0 ? image->fixed_width : image->sprite->width;
        image_h = image->fixed_height > 0 ? image->fixed_height : image->sprite->height;
    }
    // Capping at INT32_MAX keeps the conversion to a signed side from turning negative.
    const auto side = static_cast<std::int32_t>(std::min<std::uint32_t>(size, INT32_MAX));
    node.kind = ui::PictureNode{side, side, slot};
    node.min_width = std::max(node.min_width, image_w);
    node.min_height = std::max(node.min_height, image_h);
}

}  // namespace

// Replaces the map and overlay images with pictures of their texture slots. The frustum node keeps
// its kind, and refresh_minimap_window draws into it only if it is a LinesNode.
MinimapWindow bind_minimap_window(ui::UiContext& ui, ui::NodeId root, std::uint32_t size) {
    MinimapWindow window;
    window.map = find_below(ui, root, "imageMap");
    window.overlay = find_below(ui, root, "imageOverlay");
    if (window.map) make_minimap_picture(ui, *window.map, gfx::kUiSlotMinimap, size);
    if (window.overlay) make_minimap_picture(ui, *window.overlay, gfx::kUiSlotMinimapOverlay, size);
    window.frustum = find_below(ui, root, "frustum");
    return window;
}

// Turns corners measured from the middle of the map into points relative to the node's top left,
// with y flipped so that larger values lie higher. For a 200 by 200 node and a map size of 100 the
// scale is 2, and corner (10, 10) becomes x = 100 + 20 = 120 and y = 199 - 120 = 79.
std::array<std::pair<std::int32_t, std::int32_t>, 4> frustum_outline_points(const ui::Rect& node,
                                                                            const std::array<HudPoint, 4>& corners,
                                                                            std::uint32_t map_size) {
    // The edges are subtracted in 64 bits, as the difference of two 32-bit values may not fit in
    // 32.
    const auto w = static_cast<float>(std::int64_t{node.right} - node.left);
    const auto h = static_cast<float>(std::int64_t{node.bottom} - node.top);
    // A map size of 0 counts as 1, which avoids a division by zero.
    const float s = w / static_cast<float>(std::max<std::uint32_t>(map_size, 1));
    std::array<std::pair<std::int32_t, std::int32_t>, 4> points{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The width stands in both terms: the outline assumes a square map
        // picture. A far point saturates and a NaN corner reads as 0.
        const float x = w * 0.5f + corners[i].x * s;
        const float y = (w - 1.0f) - (h * 0.5f + corners[i].y * s);
        points[i] = {core::sat_f32_to_i32(x), core::sat_f32_to_i32(y)};
    }
    return points;
}

// Gives one segment for each pair, in order, so corners shared by two lines need to be worked out
// only once.
std::vector<ui::LineSegment> resolve_index_pairs(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                 std::span<const std::pair<std::int32_t, std::int32_t>> points) {
    std::vector<ui::LineSegment> segments;
    segments.reserve(pairs.size());
    for (const auto& [i, j] : pairs) {
        HM_ASSERT(i < points.size() && j < points.size(), "an outline's index pair names a missing point");
        segments.push_back(ui::LineSegment{points[i].first, points[i].second, points[j].first, points[j].second});
    }
    return segments;
}

// The outline is worked out from the node's present rectangle, so it follows a change in size as
// well as a camera move. Without camera corners the old lines stay.
void refresh_minimap_window(const MinimapWindow& window, ui::UiContext& ui, const HudValues& hud) {
    if (!window.frustum || !hud.frustum || !ui.nodes.contains(*window.frustum)) return;
    ui::UiNode& node = ui.nodes[*window.frustum];
    auto* lines = ui::node_as<ui::LinesNode>(node);
    if (!lines) return;
    const auto points = frustum_outline_points(node.rect, *hud.frustum, hud.map_size);
    // Corner 0, 1, 3, 2: the corners come as two near and two far points.
    static constexpr std::pair<std::size_t, std::size_t> kClosed[] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    auto segments = resolve_index_pairs(kClosed, points);
    // An unchanged outline leaves the node's segment list alone.
    if (lines->segments != segments) lines->segments = std::move(segments);
}

// Windows that are null or have no live map node are skipped, so a position in the result need not
// match the position in windows.
std::vector<ui::Rect> minimap_window_images(std::span<const MinimapWindow* const> windows, const ui::UiContext& ui) {
    std::vector<ui::Rect> rects;
    for (const MinimapWindow* window : windows)
        if (window && window->map && ui.nodes.contains(*window->map)) rects.push_back(ui.nodes[*window->map].rect);
    return rects;
}

}  // namespace hm::app
