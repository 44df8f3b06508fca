// The boot capture driver.
#include "hm/app/native/boot/boot_capture.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/targets.hpp"
#include "hm/app/native/boot/camera_options.hpp"
#include "hm/app/native/boot/timed_input.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/png.hpp"
#include "hm/app/platform/perf.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

// Runs the game without a window for a given stretch of game time and writes the last state as a
// PNG. The command line is first checked by the refusal functions, which return a message or
// nothing, then read into BootOptions and turned into a game context. boot_capture_frames creates
// the renderer, settles the picture size and fills a set of hooks that share its local variables.
// boot_frame_loop calls those hooks in a fixed order until the time is used up, and one more draw
// with read-back gives the picture.
constexpr std::string_view kSizeUsage = "--boot-capture OUT.png SECONDS [--capture-size WxH, at most 4096x4096 pixels]";

void boot_warn(std::string_view text) {
    const auto& log = HM_LOGGER(kBootLog);
    HM_LOG(log, warn, "{}", text);
}

// The renderer's adapters and outputs, each output offering exactly the
// capture frame's size at 60/1.
DisplayList display_list_of(const GpuRenderer& r, std::uint32_t width, std::uint32_t height) {
    DisplayList list;
    for (const AdapterGroupNames& group : r.adapter_groups) {
        DisplayAdapter adapter{group.name, {}};
        for (const AdapterName& output : group.adapters)
            adapter.outputs.push_back(DisplayOutput{output.name, {VideoMode{width, height, {{60, 1}}}}});
        list.adapters.push_back(std::move(adapter));
    }
    // The index into the table is the sample count itself, so a true entry at index 4 adds a count
    // of 4.
    for (std::size_t n = 0; n < r.sample_count_table.size(); ++n)
        if (r.sample_count_table[n]) list.multisample_counts.push_back(static_cast<std::uint8_t>(n));
    return list;
}

}  // namespace

std::expected<float, std::string> boot_seconds_argument(std::span<const std::string> args) {
    // A third word that starts with two dashes is the next option, so the time was left out. A
    // negative number such as -5 has one dash, goes on to be parsed and is refused below.
    if (args.size() < 3 || args[2].starts_with("--")) return kBootDefaultSeconds;
    const auto seconds = parse_f32(args[2]);
    // parse_f32 accepts the word nan, and boot_seconds_refusal lets NaN through, so it has to be
    // stopped here.
    if (!seconds || std::isnan(*seconds))
        return std::unexpected(fmt::format("SECONDS \"{}\" is not a number of seconds", args[2]));
    if (auto refusal = boot_seconds_refusal(*seconds)) return std::unexpected(std::move(*refusal));
    return *seconds;
}

// Returns the reason a time cannot be used, or nothing when it can. NaN gets no refusal here,
// because it compares false with 0 and is then passed explicitly; in boot_frame_loop it would run
// no frames. Infinity is past the limit and is refused.
std::optional<std::string> boot_seconds_refusal(float seconds) {
    if (seconds < 0) return fmt::format("SECONDS {} is below 0", seconds);
    if (std::isnan(seconds) || seconds <= kBootSecondsLimit) return std::nullopt;
    return fmt::format("SECONDS {} is past 360000 (a game century of updates)", seconds);
}

// Reports the first malformed option so that a caller can stop early. read_boot_options parses the
// scale options again and skips a value it cannot read, so without this check a typo would quietly
// leave the default in place.
std::optional<std::string> boot_option_refusal(std::span<const std::string> args) {
    if (auto refusal = timed_input_refusal(args)) return refusal;
    if (const auto scale = first_option_value(args, "--ui-scale"); scale && !parse_settings_int(*scale))
        return fmt::format("--ui-scale \"{}\" is not a whole number", *scale);
    if (const auto scene = first_option_value(args, "--scene-scale")) {
        const auto v = parse_f32(*scene);
        if (!v || std::isnan(*v)) return fmt::format("--scene-scale \"{}\" is not a number", *scene);
    }
    return std::nullopt;
}

// The first occurrence wins, and the word after it is taken as the value even if it looks like
// another option. A matching word at the very end has no value and counts as absent.
std::optional<std::string> first_option_value(std::span<const std::string> args, std::string_view word) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == word) return args[i + 1];
    return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_capture_size(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    // The bound is the largest 32-bit value, in keeping with the narrowing casts below. For
    // "1920x1080" the x is at index 4, which gives 1920 and 1080. Zero sides pass here and are
    // left to capture_size_refusal.
    const auto w = parse_unsigned(text.substr(0, x), 0xFFFFFFFFull);
    const auto h = parse_unsigned(text.substr(x + 1), 0xFFFFFFFFull);
    if (!w || !h) return std::nullopt;
    return std::pair{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

std::optional<std::string> capture_size_refusal(std::span<const std::string> args) {
    const auto size = first_option_value(args, "--capture-size");
    if (!size) return std::nullopt;
    const auto parsed = parse_capture_size(*size);
    if (!parsed) return fmt::format("--capture-size \"{}\" is not WxH, two whole numbers of pixels", *size);
    if (parsed->first == 0 || parsed->second == 0)
        return fmt::format("--capture-size {}x{} has a side of 0 pixels", parsed->first, parsed->second);
    // One side is widened to 64 bits before multiplying; in 32 bits 65536x65536 would wrap to 0
    // and slip under the limit.
    if (std::uint64_t{parsed->first} * parsed->second > kBootMostPixels)
        return fmt::format("--capture-size {}x{} is past {} pixels (4096x4096)", parsed->first, parsed->second,
                           kBootMostPixels);
    return std::nullopt;
}

// Builds the options in layers, each overriding the one before: headless defaults, the stored
// settings file, --setting lines, then the dedicated options. Values that do not parse are skipped
// without a message.
BootOptions read_boot_options(std::span<const std::string> args) {
    BootOptions b;
    b.options = headless_options();
    std::string lines;
    bool any_setting = false;
    // The settings file, read and written as a windowed start does, for runs
    // that check what the options dialog stores; --setting lines go on top.
    if (std::find(args.begin(), args.end(), "--store-settings") != args.end()) {
        settings_read_file(b.options.store);
        b.options.store.persist = true;
        any_setting = !b.options.store.entries.empty();
        if (any_setting) lines = settings_file_text(b.options.store).text;
    }
    // Each --setting adds one line to the text, in command-line order. The newline goes in front
    // of a line and is left out when nothing precedes it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--setting") continue;
        if (any_setting) lines += '\n';
        lines += args[i + 1];
        any_setting = true;
    }
    // The typed groups are derived from the store, so they are read again after the text is
    // parsed. With no settings at all, the headless defaults stay untouched.
    if (any_setting) {
        GameOptions& o = b.options;
        settings_parse_text(o.store, lines);
        o.video = settings_read_video(o.store);
        o.audio = settings_read_audio(o.store);
        o.input = settings_read_input(o.store);
        o.game = settings_read_game(o.store);
        o.bindings = read_input_bindings(o.store);
    }
    // Applied after the game group is read from the store, which would otherwise overwrite it.
    if (const auto scale = first_option_value(args, "--ui-scale"))
        if (const auto v = parse_settings_int(*scale)) b.options.game.ui_scale = *v;
    if (const auto size = first_option_value(args, "--capture-size")) {
        if (const auto parsed = parse_capture_size(*size)) {
            b.width = parsed->first;
            b.height = parsed->second;
        }
    }
    // The scale is held between 0.25 and 1, so 0.1 becomes 0.25 and 3 becomes 1. NaN is excluded
    // first because clamp would pass it through.
    if (const auto scene = first_option_value(args, "--scene-scale"))
        if (const auto v = parse_f32(*scene); v && !std::isnan(*v)) b.scene_scale = std::clamp(*v, 0.25f, 1.0f);
    b.probe_out = first_option_value(args, "--probe-out");
    for (const std::string& a : args)
        if (a == "--realtime") b.realtime = true;
    return b;
}

// Steps the game on its own clock, not the wall clock, and returns the number of frames run. Each
// frame makes two updates before the clock moves, so after_clock and draw see the updated state
// and the new time. Only update is required, plus draw whenever wants_draw can return true; the
// other hooks may be empty. The time is tested before a frame, so 0 seconds runs none and the last
// frame may end past the requested time.
std::uint32_t boot_frame_loop(float seconds, const BootFrameHooks& hooks) {
    float elapsed = 0.0f;
    std::uint32_t frames = 0;
    while (elapsed < seconds) {
        if (hooks.begin_frame) hooks.begin_frame(elapsed);
        hooks.update();
        hooks.update();
        elapsed += kBootFrameStep;
        if (hooks.after_clock) hooks.after_clock(elapsed);
        if (hooks.wants_draw && hooks.wants_draw()) hooks.draw();
        if (hooks.end_frame) hooks.end_frame();
        if (hooks.inputs) hooks.inputs(elapsed);
        ++frames;
    }
    return frames;
}

// Checks the time and size before any game data is loaded, so a bad command line fails quickly
// with a usage message.
int boot_capture_run(std::span<const std::string> args, const std::string& out, float seconds) {
    if (const auto refusal = boot_seconds_refusal(seconds))
        return usage_stop("--boot-capture", *refusal, kBootCaptureUsage);
    if (const auto refusal = capture_size_refusal(args)) return usage_stop("--boot-capture", *refusal, kSizeUsage);

    BootOptions boot = read_boot_options(args);
    BaseData data = find_base_data(args);
    // The scan needs windata, so it must come before windata is moved into the context below.
    std::vector<ModFile> mods = data.windata ? scan_mod_packages(*data.windata) : std::vector<ModFile>{};
    auto made = app_context_new(std::move(data.packages), std::move(mods), std::move(data.windata),
                                std::move(boot.options));
    if (!made) return fatal_stop("game data", made.error());
    // boot.options has been moved from by now. boot_capture_frames uses the other fields of boot
    // and takes the game options from the context.
    return boot_capture_frames(*made, boot, args, out, seconds);
}

int boot_capture_frames(AppContext& ctx, const BootOptions& boot, std::span<const std::string> args,
                        const std::string& out, float seconds) {
    if (ctx.audio.device) audio::audio_set_master_volume(*ctx.audio.device, 0.0f);

    // A side of 0, or one past what the GPU can render, keeps the default.
    auto renderer = create_renderer(Size2{kBootDefaultWidth, kBootDefaultHeight}, renderer_config_from(ctx.options.video));
    GpuRenderer& r = *renderer;
    r.wait_readbacks = true;
    const std::uint32_t max_side = r.device.limits().max_texture_dimension_2d;
    std::uint32_t width = boot.width, height = boot.height;
    if (width == 0 || height == 0 || width > max_side || height > max_side) {
        boot_warn(fmt::format("--capture-size {}x{}: each side must be 1 to {}; using {}x{}", width, height, max_side,
                         kBootDefaultWidth, kBootDefaultHeight));
        width = kBootDefaultWidth;
        height = kBootDefaultHeight;
    }
    // The picture comes back through one buffer of whole rows (each padded to
    // 256 bytes): a size whose rows pass the device's buffer limit would stop
    // the read-back, and the run would write nothing.
    const std::uint64_t row = (std::uint64_t{width} * 4 + 255) / 256 * 256;
    if (const std::uint64_t limit = r.device.limits().max_buffer_size; row * height > limit) {
        boot_warn(fmt::format("--capture-size {}x{}: its picture of {} bytes passes the read-back limit of {} bytes; "
                              "using {}x{}",
                              width, height, row * height, limit, kBootDefaultWidth, kBootDefaultHeight));
        width = kBootDefaultWidth;
        height = kBootDefaultHeight;
    }
    if (width != r.surface_size.width || height != r.surface_size.height) {
        r.surface_size = Size2{width, height};
        resize_renderer(r);
    }
    if (boot.scene_scale && *boot.scene_scale != r.render_scale) {
        r.render_scale = *boot.scene_scale;
        resize_renderer(r);
    }
    // Built after both fallbacks, so the mode offered to the game matches the size really
    // captured.
    ctx.options.display_list = display_list_of(r, width, height);

    TimedInputs inputs = collect_timed_inputs(args);
    // Answers that cannot be kept are no success: a file that cannot be made
    // stops the run before it starts, and one that could not all be written
    // stops it once the picture is written.
    std::FILE* probe_out = nullptr;
    if (boot.probe_out) {
        // Cleared so that a failed open which sets no error code is reported as EIO instead of a
        // stale earlier error.
        errno = 0;
        probe_out = std::fopen(boot.probe_out->c_str(), "wb");
        if (!probe_out)
            return fatal_stop("create probe out", fmt::format("{}: {}", *boot.probe_out, std::strerror(errno ? errno : EIO)));
    }
    std::optional<CinematicCamera> camera = boot_camera_from_options(args);
    if (vanilla_mode()) camera.reset();
    const auto start = std::chrono::steady_clock::now();

    std::int32_t forced_draws = 0;
    int probe_error = 0;
    // Carries pointers to the two locals above, which the timed inputs share with the hooks below.
    // The locals must outlive the loop, and they do because the hooks run inside this function.
    const TimedInputRun run{width, height, &forced_draws, probe_out, &probe_error};
    BootFrameHooks hooks;
    hooks.begin_frame = [&](float elapsed) {
        // Waits until the wall clock reaches this frame's game time. A frame that is already late
        // does not sleep, so the run catches up instead of drifting.
        if (boot.realtime) std::this_thread::sleep_until(start + std::chrono::duration<float>(elapsed));
        perf_frame_begin();
    };
    hooks.update = [&] {
        const PerfSpan span = perf_span_start("update");
        app_update(ctx, kBootUpdateStep);
        end_perf_span(span);
    };
    float previous_elapsed = 0;
    // Places the camera between the updates and the draw. When the shot yields nothing for this
    // moment the override is cleared, which gives the view back to the game instead of freezing
    // the last shot.
    hooks.after_clock = [&](float elapsed) {
        if (!camera || !ctx.resources) return;
        const float dt = elapsed - previous_elapsed;
        previous_elapsed = elapsed;
        // Looked up anew in each frame, since an update may have changed the current screen.
        const ScreenLoop& screen = *ctx.screens.current;
        const auto shot = cinematic_camera_update(*camera, elapsed, dt, screen.town(), screen.scene(), *ctx.resources);
        if (shot) ctx.camera_override = CameraOverride{shot->eye, shot->target, shot->fov};
        else ctx.camera_override.reset();
    };
    // Most drawing can be skipped because the picture comes from a separate draw after the loop. A
    // frame is drawn when the screen wants a snapshot, a timed input asked for draws, or
    // performance is being measured.
    hooks.wants_draw = [&] { return ctx.screens.current->wants_snapshot() || forced_draws > 0 || perf_enabled(); };
    hooks.draw = [&] {
        const PerfSpan span = perf_span_start("draw");
        (void)draw_frame(ctx, r, false);
        end_perf_span(span);
        // Each draw uses up one request, so a count of 3 forces three drawn frames.
        if (forced_draws > 0) --forced_draws;
    };
    hooks.end_frame = [] { frame_hitch_check(); };
    hooks.inputs = [&](float elapsed) { apply_timed_inputs(inputs, ctx, elapsed, run); };
    (void)boot_frame_loop(seconds, hooks);

    // Drawn after the loop whatever wants_draw says, so even a run of 0 seconds gives a picture.
    // Inputs applied at the end of the last frame have had no update after them.
    auto pixels = draw_frame(ctx, r, true);
    if (!pixels) return fatal_stop("capture", "the frame did not read back");
    write_png(out, width, height, *pixels);
    if (probe_out) {
        errno = 0;
        // Closing flushes buffered output, so a full disk may show up only here. An error already
        // recorded during the run is kept, as it came first.
        if (std::fclose(probe_out) != 0 && probe_error == 0) probe_error = errno ? errno : EIO;
        if (probe_error != 0)
            return fatal_stop("write probe out", fmt::format("{}: {}", *boot.probe_out, std::strerror(probe_error)));
    }
    return 0;
}

}  // namespace hm::app
