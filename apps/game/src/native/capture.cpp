// The capture tool's options, camera and light, and its one frame.
#include "hm/app/native/capture.hpp"

#include <limits>

#include <fmt/format.h>

#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/stop.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/native/headless.hpp"

namespace hm::app {
namespace {

// The argument after the first occurrence of the name, if any.
const std::string* option_value(std::span<const std::string> args, std::string_view name) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The first occurrence decides: "--seed 1 --seed 2" gives "1". With no argument after it
        // the option counts as absent and its default stays.
        if (args[i] == name) return i + 1 < args.size() ? &args[i + 1] : nullptr;
    }
    return nullptr;
}

}  // namespace

// An option left out keeps the default of CaptureOptions, and the first bad value ends the
// reading. The terrain name is taken as it stands, to be resolved when the map is generated.
std::expected<CaptureOptions, std::string> parse_capture_options(std::span<const std::string> args) {
    CaptureOptions o;
    if (const auto* v = option_value(args, "--seed")) {
        // The bound is the largest 32-bit value, so the narrowing cast below loses nothing.
        const auto n = parse_unsigned(*v, std::numeric_limits<std::uint32_t>::max());
        if (!n) return std::unexpected(fmt::format("--seed \"{}\" is not a whole number from 0 to 4294967295", *v));
        o.params.seed = static_cast<std::uint32_t>(*n);
    }
    if (const auto* v = option_value(args, "--terrain")) o.params.terrain = *v;
    if (const auto* v = option_value(args, "--size")) {
        const auto n = parse_unsigned(*v, kCaptureLargestSize);
        if (!n) return std::unexpected(fmt::format("--size \"{}\" is not 0, 1 or 2", *v));
        o.params.size = *n;
    }
    if (const auto* v = option_value(args, "--month")) {
        // This checks the calendar range only. The climate's list may be shorter, so the month is
        // tested again once the map is known.
        const auto n = parse_unsigned(*v, 11);
        if (!n) return std::unexpected(fmt::format("--month \"{}\" is not a month from 0 to 11", *v));
        o.month = *n;
    }
    if (const auto* v = option_value(args, "--view")) {
        if (*v != "overview") return std::unexpected(fmt::format("--view \"{}\" is not overview", *v));
        o.overview = true;
    }
    return o;
}

CameraState capture_camera(bool overview, std::uint32_t map_cells) {
    OrbitCamera c;
    c.x = 0.0f;
    c.y = 0.0f;
    c.heading = 0.0f;
    c.tilt = 0.75f;
    if (overview) {
        c.pitch = -60.0f;
        // The distance grows with the map to keep it in the picture: 512 cells give 563.2.
        c.distance = 1.1f * static_cast<float>(map_cells);
        c.zoom_goal = c.distance;
        c.flag = 1;
    } else {
        c.pitch = -40.0f;
        c.distance = 25.0f;
        c.zoom_goal = 0.0f;
        c.flag = 0;
    }
    return c;
}

// The same key stands at both ends of the blend, so no second month takes part.
Lighting capture_lighting(const LightingKey& key, bool overview) {
    Lighting l = blend_lighting(key, key, 0.0f);
    if (overview) {
        // Moves the fog far beyond the overview camera's distance, which would otherwise look at
        // the map through it.
        l.fog_start = 100000.0f;
        l.fog_end = 200000.0f;
    }
    return l;
}

std::vector<std::uint8_t> render_capture(PreparedWorld world, const CaptureOptions& options) {
    // Must come before lighting_keys is indexed below.
    if (options.month >= world.lighting_keys.size()) {
        stop_program("--month 0..11", fmt::format("the climate has {} monthly lighting keys, month {} has none",
                                                  world.lighting_keys.size(), options.month));
    }
    const Lighting lighting = capture_lighting(world.lighting_keys[options.month], options.overview);
    auto renderer = create_renderer({kCaptureWidth, kCaptureHeight}, RendererConfig{});
    // Only the terrain is moved out of the world, so reading world.size in the same call is sound
    // in whichever order the arguments are evaluated.
    const WorldView view =
        world_view_new(std::move(world.terrain), capture_camera(options.overview, world.size), lighting);
    set_scene(*renderer, view);
    FrameParams params;
    // The aspect ratio comes from the same constants as the renderer's size, which keeps the
    // picture unstretched.
    params.camera = camera_view_globals(view, static_cast<float>(kCaptureWidth) / static_cast<float>(kCaptureHeight), 0.0f);
    params.clear_colour = {0.75, 0.75, 0.75, 1.0};
    return capture_frame(*renderer, params);
}

}  // namespace hm::app
