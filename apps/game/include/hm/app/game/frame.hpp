// Drawing one frame of the application: the current screen's scene, its
// dialogs scaled to the window, the fade and the software cursor, and the
// save thumbnails and screenshots that screens ask for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/ui/draw/draw.hpp"

namespace hm::app {

struct GpuRenderer;

inline constexpr std::size_t kThumbnailBytes = std::size_t{sim::kPreviewWidth} * sim::kPreviewHeight * 4;  // 88,064

// A window side in UI units: pixels / scale rounded half away from zero and
// kept within 0..4294967295.
std::uint32_t logical_side(std::uint32_t pixels, float scale);

// The black quad over the whole window at the fade level (alpha = level ×
// 255, truncated); none at level 0 or below.
std::optional<ui::DrawItem> fade_quad(const ui::UiResources& resources, float level, std::uint32_t width,
                                      std::uint32_t height);

// One entry per name from "Cursor/{name}.rsc:cursor": its image, size,
// texture rectangle and hot spot, or an entry that is not loaded.
std::vector<CursorImage> load_cursor_images(std::span<const std::string_view> names,
                                            const formats::ResourceIndex& resources, ui::UiResources& ui_resources);

// The cursor image for the screen's cursor number: that entry when it exists
// and loaded, else the arrow when it loaded, else none.
const CursorImage* cursor_image_for(const std::vector<CursorImage>& images, std::int32_t index);

// The interface of this frame in window pixels: the current screen's dialogs
// laid out at the logical size and painted, scaled by the UI scale, then the
// fade quad and the software cursor (never scaled).
std::vector<ui::DrawItem> frame_ui_items(AppContext& ctx, std::uint32_t width, std::uint32_t height);

// A finished save capture's thumbnail, in the byte order a save keeps its
// preview (sim::save_preview_image of the RGBA frame) when the frame is still
// width × height, else kThumbnailBytes zero bytes.
std::vector<std::uint8_t> thumbnail_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// Asks the screen for its screenshot only on a frame with a scene and no
// screenshot in flight; otherwise the request waits for a later frame.
ScreenshotRequest screenshot_request_for_frame(ScreenLoop& screen, bool has_scene, bool in_flight);

// Hands the interface list to the frame description. The renderer's UI pass
// takes it from there once it draws draw items.
void attach_frame_ui(FrameParams& params, const ui::UiContext& ui, std::vector<ui::DrawItem> items);

// One frame: the interface, the scene with its camera (the context's camera
// override in place of the screen's own when set), the captures in flight
// polled and new ones started, then the frame presented, or with `capture`
// rendered off screen and its RGBA rows returned (none when the read-back
// fails).
std::optional<std::vector<std::uint8_t>> draw_frame(AppContext& ctx, GpuRenderer& renderer, bool capture);

}  // namespace hm::app
