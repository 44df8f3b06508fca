// The capture tool: one 1280 × 800 frame of a generated map, without a
// window or UI, written as a PNG.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "hm/app/native/world_scene.hpp"
#include "hm/app/view/world.hpp"
#include "hm/sim/base/new_game.hpp"

namespace hm::app {

inline constexpr std::uint32_t kCaptureWidth = 1280;
inline constexpr std::uint32_t kCaptureHeight = 800;

struct CaptureOptions {
    sim::NewGameParams params = sim::new_game_params_default();
    std::uint64_t month = 3;  // 0..11
    bool overview = false;
};

// The largest map size the tool offers: the generators' small, middle and
// large maps.
inline constexpr std::uint64_t kCaptureLargestSize = 2;

// --seed, --terrain, --size, --month and --view, each taken from the argument
// after its first occurrence anywhere in the list. A value that does not
// parse or lies outside the option's range gives the reason, as "--size
// \"9\" is not 0, 1 or 2" or "--month \"13\" is not a month from 0 to 11".
std::expected<CaptureOptions, std::string> parse_capture_options(std::span<const std::string> args);

// The capture's camera: at the map's centre, heading 0; pitch -40 at
// distance 25, or with the overview pitch -60 from 1.1 map sides away.
CameraState capture_camera(bool overview, std::uint32_t map_cells);

// The month's key blended with itself; the overview pushes the fog away.
Lighting capture_lighting(const LightingKey& key, bool overview);

// Renders the prepared world with a new renderer (no window, 1280 × 800) and
// returns its RGBA pixels.
std::vector<std::uint8_t> render_capture(PreparedWorld world, const CaptureOptions& options);

}  // namespace hm::app
