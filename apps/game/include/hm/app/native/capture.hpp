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

// --seed, --terrain, --size, --month and --view, each taken from the argument
// after its first occurrence anywhere in the list. A value that does not parse
// gives the option's usage text: "--seed N", "--size 0|1|2", "--month 0..11".
std::expected<CaptureOptions, std::string> parse_capture_options(std::span<const std::string> args);

// A decimal number with an optional leading '+', no other sign or character,
// within the type; none otherwise.
std::optional<std::uint64_t> parse_capture_number(std::string_view text, std::uint64_t max);

// The capture's camera: at the map's centre, heading 0; pitch -40 at
// distance 25, or with the overview pitch -60 from 1.1 map sides away.
CameraState capture_camera(bool overview, std::uint32_t map_cells);

// The month's key blended with itself; the overview pushes the fog away.
Lighting capture_lighting(const LightingKey& key, bool overview);

// Renders the prepared world with a new renderer (no window, 1280 × 800) and
// returns its RGBA pixels.
std::vector<std::uint8_t> render_capture(PreparedWorld world, const CaptureOptions& options);

}  // namespace hm::app
