// "--boot-capture OUT.png SECONDS": the real game booted without a window,
// its fixed updates run frame by frame for SECONDS of game time, and the last
// frame written as a PNG.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hm/app/game/context.hpp"
#include "hm/app/settings/options.hpp"

namespace hm::app {

inline constexpr std::string_view kBootCaptureUsage = "--boot-capture OUT.png SECONDS";
inline constexpr float kBootDefaultSeconds = 5.0f;
// A game century of updates, two to a frame of 1/30 s, as every count of the
// command line; well below 2^20 s, from where a frame's 1/30 would no longer
// move the run's 32-bit clock and the run would never end.
inline constexpr float kBootSecondsLimit = 360000.0f;
// The largest picture a run takes, in pixels (4096 x 4096, or any other
// shape of that area): the frames, their read-back and the picture cost
// some thirty bytes a pixel (4096 x 4096 takes 690 MB; 8192 x 8192 took 2.4 GB).
inline constexpr std::uint64_t kBootMostPixels = 4096ull * 4096ull;
inline constexpr std::uint32_t kBootDefaultWidth = 1280;
inline constexpr std::uint32_t kBootDefaultHeight = 800;
inline constexpr float kBootUpdateStep = kUpdateDt;
inline constexpr float kBootFrameStep = 1.0f / 30.0f;

// The run's own options besides the timed inputs: those that take the word
// after them (the camera's among them) and those that stand alone.
inline constexpr std::array<std::string_view, 11> kBootValueOptions = {
    "--setting", "--ui-scale",      "--capture-size", "--scene-scale",   "--probe-out",  "--camera",
    "--camera-follow", "--camera-rig", "--camera-fov", "--camera-smooth", "--camera-clear"};
inline constexpr std::array<std::string_view, 2> kBootFlags = {"--realtime", "--store-settings"};

// SECONDS as the entry reads it: argument 2 as a 32-bit float; 5.0 when
// there is none or an option word stands in its place; anything else that is
// no number, or that boot_seconds_refusal refuses, gives the reason.
std::expected<float, std::string> boot_seconds_argument(std::span<const std::string> args);

// Why SECONDS cannot be run (below 0, beyond kBootSecondsLimit, or
// infinite); none when it can (not a number runs no frame).
std::optional<std::string> boot_seconds_refusal(float seconds);

// Why the options cannot be run as written: a timed input that does not
// read (timed_input_refusal), a --ui-scale that is no whole number or a
// --scene-scale that is no number; none when they can. (boot_capture_run
// refuses a --capture-size, with the size's usage.)
std::optional<std::string> boot_option_refusal(std::span<const std::string> args);

// The options of one run that its set-up reads before the renderer exists.
struct BootOptions {
    // The headless options (or, with "--store-settings", the settings file
    // that the run then writes) with the "--setting" lines and "--ui-scale".
    GameOptions options;
    std::uint32_t width = kBootDefaultWidth;
    std::uint32_t height = kBootDefaultHeight;
    std::optional<float> scene_scale;  // clamped to 0.25 .. 1.0
    std::optional<std::string> probe_out;
    bool realtime = false;
};

// The first value of a value-taking option (pairs of neighbouring arguments
// from the start).
std::optional<std::string> first_option_value(std::span<const std::string> args, std::string_view word);

// W "x" H, both unsigned 32-bit decimals ("+" allowed, "-" and empty sides
// not), split at the first "x"; none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_capture_size(std::string_view text);

BootOptions read_boot_options(std::span<const std::string> args);

// Why the first "--capture-size" cannot be taken: a value that is not W x H,
// a side of 0, or a picture of more than kBootMostPixels; none when it can
// (or is absent).
std::optional<std::string> capture_size_refusal(std::span<const std::string> args);

// The frame loop: while elapsed < seconds, two updates, 1/30 added to the
// 32-bit clock, a draw when `wants_draw` says so, then the timed inputs.
// A not-a-number runs no frame. Gives the number of frames run.
struct BootFrameHooks {
    std::function<void(float elapsed)> begin_frame;
    std::function<void()> update;
    std::function<void(float elapsed)> after_clock;
    std::function<bool()> wants_draw;
    std::function<void()> draw;
    std::function<void()> end_frame;
    std::function<void(float elapsed)> inputs;
};
std::uint32_t boot_frame_loop(float seconds, const BootFrameHooks& hooks);

struct AppContext;

// Everything after the application context is built: the silenced audio,
// the renderer at the capture size, the timed inputs and the probe file,
// the frames, and the picture written to `out`. Returns the exit status.
int boot_capture_frames(AppContext& ctx, const BootOptions& boot, std::span<const std::string> args,
                        const std::string& out, float seconds);

// The whole tool: set-up, frames, capture, PNG. Returns the exit status (0;
// 101 after a fatal stop).
int boot_capture_run(std::span<const std::string> args, const std::string& out, float seconds);

}  // namespace hm::app
