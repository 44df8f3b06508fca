// The minimap window: the rendered map and its overlay shown as pictures of
// the textures the renderer fills, and the outline of what the camera sees.
// A click on its map moves the camera (the game's pointer input reads the
// images' rectangles).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct MinimapWindow {
    std::optional<ui::NodeId> map;  // "imageMap"
    std::optional<ui::NodeId> overlay;
    std::optional<ui::NodeId> frustum;
};

// "imageMap" and "imageOverlay" below root become pictures of the minimap's
// two textures at size × size pixels (0 without a town), keeping the room
// the dialog gave their images.
MinimapWindow bind_minimap_window(ui::UiContext& ui, ui::NodeId root, std::uint32_t size);

// The outline's corners in the frustum node's pixels: the map's centre at
// the node's centre, north up, one scale from the node's width.
std::array<std::pair<std::int32_t, std::int32_t>, 4> frustum_outline_points(const ui::Rect& node,
                                                                            const std::array<HudPoint, 4>& corners,
                                                                            std::uint32_t map_size);

// For each index pair, the pair of points it names; every index must be
// below the number of points.
std::vector<ui::LineSegment> resolve_index_pairs(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                                                 std::span<const std::pair<std::int32_t, std::int32_t>> points);

// The frustum lines follow the camera, when the window has them and the
// HUD has the camera's outline.
void refresh_minimap_window(const MinimapWindow& window, ui::UiContext& ui, const HudValues& hud);

// The layout rectangles of the open windows' map pictures.
std::vector<ui::Rect> minimap_window_images(std::span<const MinimapWindow* const> windows, const ui::UiContext& ui);

}  // namespace hm::app
