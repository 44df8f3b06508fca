// Drawing one frame: the interface list, the scene, the captures.
#include "hm/app/game/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/minimap.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/screenshot.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/sprite_sheet.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/core/names.hpp"

namespace hm::app {

namespace {

// Composes one frame and hands it to the renderer. frame_ui_items lays out and paints the current
// screen's dialogs in logical units, scales them to surface pixels, then adds the fade and the
// cursor. draw_frame sets the scene, camera and clear colour, runs the save and screenshot
// captures, and attaches the interface to the frame last. The captures span frames: one is
// started, kept in the context, and polled until its images arrive. The order in draw_frame
// matters because the captures copy the frame parameters as they stand at that moment.
ui::DrawItem solid_item(const ui::UiResources& resources) {
    ui::DrawItem item;
    if (const auto white = ui::find_white_sprite(resources)) {
        item.kind = ui::kItemSprite;
        item.sheet = white->sheet;
        item.tex_left = white->left;
        item.tex_top = white->top;
        item.tex_right = white->right;
        item.tex_bottom = white->bottom;
    } else {
        // No white sprite loaded: the renderer's own white texture.
        item.kind = ui::kItemTexture;
        item.texture_id = 0;
    }
    return item;
}

}  // namespace

// Converts surface pixels to logical units, rounded to the nearest: 1920 pixels at scale 1.5 give
// 1280.
std::uint32_t logical_side(std::uint32_t pixels, float scale) {
    const double v = std::round(static_cast<double>(pixels) / static_cast<double>(scale));
    // Written as a negation so that NaN, which 0 pixels at scale 0 would give, also ends as 0.
    if (!(v > 0.0)) return 0;
    // Converting a double too large for the target type is undefined, so large values, and the
    // infinity from a zero scale, are capped first.
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// Covers the whole surface in black with the level as its opacity: level 0.5 gives 127.5, cut to
// alpha 127. A level of zero, below zero or NaN gives no quad at all.
std::optional<ui::DrawItem> fade_quad(const ui::UiResources& resources, float level, std::uint32_t width,
                                      std::uint32_t height) {
    if (!(level > 0.0f)) return std::nullopt;
    ui::DrawItem item = solid_item(resources);
    item.left = 0;
    item.top = 0;
    item.right = static_cast<float>(width);
    item.bottom = static_cast<float>(height);
    // Levels above 1 are held at 255, since a larger value would not fit the 8-bit alpha.
    const float alpha = std::min(255.0f, std::max(0.0f, level * 255.0f));
    item.colour = {0, 0, 0, static_cast<std::uint8_t>(alpha)};
    return item;
}

// Returns exactly one entry per name, loaded or not, because cursor_image_for picks by position.
std::vector<CursorImage> load_cursor_images(std::span<const std::string_view> names,
                                            const formats::ResourceIndex& resources, ui::UiResources& ui_resources) {
    std::vector<CursorImage> out;
    for (const std::string_view name : names) {
        CursorImage image;
        const std::string key = fmt::format("Cursor/{}.rsc:cursor", name);
        const auto bytes = formats::pkg_read_by_key(resources, key);
        // The empty result only fills in when there are no bytes; the test below asks for the
        // bytes first, so it is not mistaken for a parsed cursor.
        const auto cursor = bytes ? formats::parse_cursor(*bytes) : formats::FormatResult<formats::Cursor>{};
        if (bytes && cursor && cursor->sheet) {
            std::string path = core::slashed_name(*cursor->sheet);
            if (const auto sheet = ui::load_ui_image(ui_resources, path)) {
                const formats::SpriteSheet& s = ui_resources.sheets[*sheet].sheet;
                image.loaded = true;
                image.image = *sheet;
                image.uv = {0, 0, 1, 1};
                // The sheet sizes are unsigned and the cursor size is signed, so they are capped
                // before the cast to keep them from turning negative.
                image.size = {static_cast<std::int32_t>(std::min<std::uint32_t>(s.width, INT32_MAX)),
                              static_cast<std::int32_t>(std::min<std::uint32_t>(s.height, INT32_MAX))};
                image.hotspot = {cursor->hot_x, cursor->hot_y};
            }
        }
        out.push_back(image);
    }
    return out;
}

// Falls back to the first image when the index is out of range or its image did not load. Null
// means that this one is missing too, and no cursor is drawn. The pointer refers into the vector
// and holds only while that is unchanged.
const CursorImage* cursor_image_for(const std::vector<CursorImage>& images, std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < images.size() && images[static_cast<std::size_t>(index)].loaded)
        return &images[static_cast<std::size_t>(index)];
    if (!images.empty() && images[0].loaded) return &images[0];
    return nullptr;
}

// Returns the items in surface pixels, in the order dialogs, fade, cursor.
std::vector<ui::DrawItem> frame_ui_items(AppContext& ctx, std::uint32_t width, std::uint32_t height) {
    const float s = ui_scale(ctx.options.game.ui_scale, ctx.scale_factor);
    std::vector<ui::DrawItem> items;
    ScreenLoop& screen = *ctx.screens.current;
    if (DialogStack* stack = screen.dialogs()) {
        // Layout gets the surface size divided by the scale, and the scaling below multiplies it
        // back, so dialogs fill the same surface at each scale.
        layout_screen_dialogs(*stack, ctx.ui, logical_side(width, s), logical_side(height, s));
        items = ui::paint_tree(ctx.ui, stack->root);
    }
    ui::scale_draw_items(items, s);
    // The fade is added after the scaling because it is already measured in pixels; scaled with
    // the rest, it would miss the surface size.
    if (auto fade = fade_quad(ctx.ui.resources, ctx.screens.fade_level, width, height)) items.push_back(*fade);

    if (ctx.options.input.mouse_display && ctx.pointer) {
        // Loaded on first use and kept. Failed images still take an entry, so a failure does not
        // cause a new read on the next frame.
        if (ctx.cursor_images.empty())
            ctx.cursor_images = load_cursor_images(kCursorNames, *ctx.resources, ctx.ui.resources);
        const std::int32_t index = screen.cursor(ctx.ui, ctx.ui.pointer_x, ctx.ui.pointer_y);
        if (const CursorImage* image = cursor_image_for(ctx.cursor_images, index)) {
            ui::DrawItem item;
            item.kind = ui::kItemSprite;
            item.sheet = image->image;
            item.tex_left = image->uv[0];
            item.tex_top = image->uv[1];
            item.tex_right = image->uv[2];
            item.tex_bottom = image->uv[3];
            // The hotspot is subtracted so that this point of the image, not its corner, lies on
            // the pointer: pointer 100 and hotspot 4 put the left edge at 96.
            item.left = static_cast<float>(ctx.pointer->first - image->hotspot[0]);
            item.top = static_cast<float>(ctx.pointer->second - image->hotspot[1]);
            item.right = item.left + static_cast<float>(image->size[0]);
            item.bottom = item.top + static_cast<float>(image->size[1]);
            items.push_back(item);
        }
    }
    return items;
}

std::vector<std::uint8_t> thumbnail_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    // The buffer must hold exactly four bytes per pixel. A mismatch, as after a resize between
    // capture and arrival, gives a zero-filled image of the usual length. Widening to size_t keeps
    // the product from wrapping at 32 bits.
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4)
        return std::vector<std::uint8_t>(kThumbnailBytes, 0);
    return sim::save_preview_image(rgba, width, height);
}

// While there is no scene or a capture is still running, the screen is not asked at all, so a
// request it holds is not taken and lost.
ScreenshotRequest screenshot_request_for_frame(ScreenLoop& screen, bool has_scene, bool in_flight) {
    if (!has_scene || in_flight) return ScreenshotRequest::None;
    return screen.take_screenshot_request();
}

// Only the address of the UI context is stored, so the context must outlive the parameters; the
// items are moved in.
void attach_frame_ui(FrameParams& params, const ui::UiContext& ui, std::vector<ui::DrawItem> items) {
    params.ui = FrameUi{&ui, std::move(items)};
}

std::optional<std::vector<std::uint8_t>> draw_frame(AppContext& ctx, GpuRenderer& r, bool capture) {
    if (ctx.ui_replaced) {
        // The sheet textures were made from the old packages' images; the
        // new UI's sheets take the same keys, so they must be made afresh.
        ctx.ui_replaced = false;
        gfx::forget_sheet_textures(r.ui.texture_cache);
    }
    const std::uint32_t w = r.surface_size.width;
    const std::uint32_t h = r.surface_size.height;
    // Done before the scene is looked up, so the interface is built for screens without a scene as
    // well.
    std::vector<ui::DrawItem> items = frame_ui_items(ctx, w, h);

    r.icon_settings = StatusIconSettings{ctx.options.game.status_icon_opacity, ctx.options.game.status_icon_scale,
                                         ctx.options.game.status_icon_enable};

    FrameParams params;
    ScreenLoop& screen = *ctx.screens.current;
    const WorldView* view = screen.scene();
    if (view) {
        set_scene(r, *view);
        render_minimap(r, *view);
        // A surface of height 0 gets aspect 1 instead of a division by zero.
        const float aspect = h == 0 ? 1.0f : static_cast<float>(w) / static_cast<float>(h);
        const float time = ctx.screens.time;
        if (ctx.camera_override) {
            const CameraOverride& c = *ctx.camera_override;
            params.camera = cinematic_view_globals(*view, gfx::Vec3{c.eye[0], c.eye[1], c.eye[2]},
                                                   gfx::Vec3{c.target[0], c.target[1], c.target[2]}, c.fov, aspect,
                                                   time);
        } else {
            params.camera = camera_view_globals(*view, aspect, time);
        }
        // Clearing to the fog colour lets the background match what distant fog fades into.
        const gfx::Vec3 colour = view->lighting.fog_colour;
        params.clear_colour = {static_cast<double>(colour.x), static_cast<double>(colour.y),
                               static_cast<double>(colour.z), 1.0};
    }

    // A save thumbnail: started on a frame with a scene, polled on every frame.
    if (view && !ctx.save_capture && screen.wants_snapshot()) ctx.save_capture = start_save_capture(r, params);
    if (ctx.save_capture) {
        if (auto images = finish_save_capture(r, *ctx.save_capture)) {
            // The context's capture is cleared before the screen gets the images, so a later
            // request can start a new one.
            ctx.save_capture.reset();
            screen.take_snapshot(thumbnail_of(images->main, w, h), std::move(images->second));
        }
    }

    // A screenshot, with or without the interface.
    const ScreenshotRequest request = screenshot_request_for_frame(screen, view != nullptr, ctx.screenshot_capture.has_value());
    if (request == ScreenshotRequest::WithoutUi) {
        // No interface is attached to params yet, which is what keeps it out of this capture and
        // out of the save thumbnail.
        ctx.screenshot_capture = start_save_capture(r, params);
    } else if (request == ScreenshotRequest::WithUi) {
        // Works on a copy of the parameters and of the items: params must stay as it is, and the
        // items are still needed for the visible frame.
        FrameParams with_ui = params;
        attach_frame_ui(with_ui, ctx.ui, items);
        ctx.screenshot_capture = start_save_capture(r, with_ui);
    }
    if (ctx.screenshot_capture) {
        if (auto images = finish_save_capture(r, *ctx.screenshot_capture)) {
            ctx.screenshot_capture.reset();
            // Images arrive on a later frame than the one that asked. If the surface size has
            // changed by then, the byte count no longer fits and the screenshot is dropped.
            if (images->main.size() == std::size_t{w} * h * 4) take_screenshot(images->main, w, h);
        }
    }

    // Last use of the items, so they can be moved; attaching must stay below the captures.
    attach_frame_ui(params, ctx.ui, std::move(items));
    if (capture) return capture_frame(r, params);
    render_frame(r, params);
    return std::nullopt;
}

}  // namespace hm::app
