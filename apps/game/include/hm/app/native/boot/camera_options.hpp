// The scripted camera of a boot capture, as its options describe it: camera
// moves ("--camera"), shots that follow a subject ("--camera-follow") and the
// values that tune them. The scene view's cinematic camera advances it frame
// by frame; these readers only fill its configuration.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hm::app {

inline constexpr std::string_view kBootLog = "hollenmark::native::boot";

// From (X, Y, Z) to (X, Y, Z), at SECONDS.
struct CameraMove {
    std::array<float, 3> from{};
    std::array<float, 3> to{};
    float time = 0;
    bool operator==(const CameraMove&) const = default;
};

// A shot that follows SUBJECT from START, until END when given.
struct CameraFollow {
    std::string subject;
    float start = 0;
    std::optional<float> end;
    bool operator==(const CameraFollow&) const = default;
};

// Behind the subject, above it, sideways, the aim point in front of it and
// its height.
inline constexpr std::array<float, 5> kDefaultRig{4.0f, 2.6f, 0.8f, 8.0f, 1.0f};
inline constexpr float kDefaultCameraFov = 40.0f;
inline constexpr float kDefaultCameraSmoothing = 0.6f;

struct CinematicCamera {
    std::vector<CameraMove> moves;  // by time
    std::vector<CameraFollow> follows;
    std::array<float, 5> rig = kDefaultRig;
    float fov = kDefaultCameraFov;
    float smoothing = kDefaultCameraSmoothing;
    bool clear_view = true;
    // Running state, empty until the camera first runs.
    std::optional<std::size_t> shot;
};

// The argument after every occurrence of the word, in argument order.
std::vector<std::string> cinematic_option_values(std::span<const std::string> args, std::string_view word);

// The "--camera" values that read as X,Y,Z>X,Y,Z@SECONDS, in order; each
// other one is logged "--camera {}: expected X,Y,Z>X,Y,Z@SECONDS".
std::vector<CameraMove> parse_camera_paths(std::span<const std::string> values);

// SUBJECT@START[-END], or none after "--camera-follow {}: expected
// SUBJECT@START[-END]".
std::optional<CameraFollow> parse_camera_follow(std::string_view value);

// The camera of the options; none without a move or a follow shot. Moves
// are sorted stably by time (the total order of floats); the last rig, field
// of view, smoothing and clear-view values count.
std::optional<CinematicCamera> boot_camera_from_options(std::span<const std::string> args);

// A decimal 32-bit float as the standard reader takes it (an optional sign,
// digits with an optional point, an optional exponent), nothing around it.
std::optional<float> parse_f32(std::string_view text);

}  // namespace hm::app
