// The scripted camera of a boot capture, as its options describe it: camera
// moves ("--camera"), shots that follow a subject ("--camera-follow") and the
// values that tune them. The cinematic camera advances it frame by frame;
// these readers only fill its configuration.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/tools/cinematic/cinematic.hpp"

namespace hm::app {

inline constexpr std::string_view kBootLog = "hollenmark::native::boot";

// The argument after every occurrence of the word, in argument order.
std::vector<std::string> cinematic_option_values(std::span<const std::string> args, std::string_view word);

// The "--camera" values that read as X,Y,Z>X,Y,Z@SECONDS with finite
// numbers, in order; each other one is logged "--camera {}: expected
// X,Y,Z>X,Y,Z@SECONDS".
std::vector<CameraMove> parse_camera_paths(std::span<const std::string> values);

// SUBJECT@START[-END] with finite times, where SUBJECT is "citizen [N]",
// "profession NAME [N]", "boat [N]" or "animal [N]"; or none after
// "--camera-follow {}: expected SUBJECT@START[-END]".
std::optional<CameraFollow> parse_camera_follow(std::string_view value);

// The camera of the options; none without a move or a follow shot. Moves
// are sorted stably by time (the total order of floats); the last rig, field
// of view, smoothing and clear-view values count; a field of view outside
// (1, 179) degrees is the default, with a warning.
std::optional<CinematicCamera> boot_camera_from_options(std::span<const std::string> args);

// A decimal 32-bit float as the standard reader takes it (an optional sign,
// digits with an optional point, an optional exponent), nothing around it.
std::optional<float> parse_f32(std::string_view text);

}  // namespace hm::app
