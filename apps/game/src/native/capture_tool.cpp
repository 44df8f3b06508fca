// The capture command: packages, map, frame, file.
#include "hm/app/native/capture_tool.hpp"

#include <fmt/format.h>

#include "hm/app/gfx/stop.hpp"
#include "hm/app/native/capture.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/png.hpp"
#include "hm/app/native/world_scene.hpp"
#include "hm/app/menu/terrain/terrain.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/sim/model/map_setup.hpp"

namespace hm::app {

// Makes a PNG picture of one generated map. capture_pixels reads the options first, so a bad one
// costs no loading, then mounts the packages into one resource index, generates the map, fills a
// World from it and has render_capture draw the prepared scene. The first step that fails ends the
// chain with a CaptureStop naming the step and its detail, which capture_tool hands to
// stop_program; otherwise the pixels go to the file.
std::expected<std::vector<std::uint8_t>, CaptureStop> capture_pixels(std::span<const std::string> args) {
    auto options = parse_capture_options(args);
    // The detail stays empty because the option's message already says everything.
    if (!options) return std::unexpected(CaptureStop{options.error(), {}});
    // The data folder the arguments name, else the one beside the program or
    // of the development tree, else the built-in demo data.
    formats::ResourceIndex resources;
    for (BasePackage& file : find_base_data(args).packages) {
        // Only the contents are moved out; file.name is still needed for the message below.
        auto package = formats::pkg_parse_header(std::move(file.contents));
        if (!package) {
            return std::unexpected(CaptureStop{"parse package", fmt::format("{}: {}", file.name, package.error().to_string())});
        }
        formats::pkg_mount(resources, std::move(*package));
    }
    auto map = sim::map_generate(resources, options->params);
    if (!map) return std::unexpected(CaptureStop{"generate world", map.error().to_string()});
    World world;
    world.terrain_material = map->terrain_generator.string_2.empty() ? std::string(kDefaultTerrainMaterial)
                                                                     : map->terrain_generator.string_2;
    // A negative size becomes 0 before the cast, which would turn -1 into 4294967295.
    world.size = static_cast<std::uint32_t>(std::max(map->size, 0));
    world.heights = std::move(map->heights);
    world.surface = std::move(map->surface);
    world.lighting_keys.assign(map->environment.months.begin(), map->environment.months.end());
    // The month indexes the climate's own list, which need not hold twelve.
    if (options->month >= world.lighting_keys.size()) {
        return std::unexpected(CaptureStop{"--month 0..11", fmt::format("the climate has {} monthly lighting keys",
                                                                         world.lighting_keys.size())});
    }
    // The world is given away here, so its fields must be filled and its keys counted before this
    // call.
    auto prepared = prepare_world_scene(std::move(world), resources);
    if (!prepared) return std::unexpected(CaptureStop{"generate world", prepared.error()});
    return render_capture(std::move(*prepared), *options);
}

int capture_tool(std::span<const std::string> args, const std::filesystem::path& out) {
    auto pixels = capture_pixels(args);
    if (!pixels) stop_program(pixels.error().step, pixels.error().detail);
    // The width and height must be those render_capture drew with, as the pixel buffer carries no
    // size of its own.
    write_png(out, kCaptureWidth, kCaptureHeight, *pixels);
    return 0;
}

}  // namespace hm::app
