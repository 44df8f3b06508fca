// The timed inputs applied to the live application as they fall due.
#include "hm/app/native/boot/timed_input.hpp"

#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/native/boot/camera_options.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

template <class... Args>
void boot_warning(fmt::format_string<Args...> format, Args&&... args) {
    const auto& log = HM_LOGGER(kBootLog);
    HM_LOG(log, warn, format, std::forward<Args>(args)...);
}

// Applies each due entry once, in list order, and drops it; the rest keep
// their order.
template <class T, class Apply>
void drain(std::vector<T>& list, float elapsed, Apply apply) {
    std::vector<T> waiting;
    std::vector<T> due;
    for (T& entry : list) (elapsed >= entry.time ? due : waiting).push_back(std::move(entry));
    list = std::move(waiting);
    for (T& entry : due) apply(entry);
}

}  // namespace

void boot_apply_combos(std::vector<TimedCombo>& list, AppContext& app, float elapsed, std::uint32_t width,
                       std::uint32_t height) {
    drain(list, elapsed, [&](const TimedCombo& c) {
        if (!select_combo_item_by_text(app, c.name, c.item, width, height))
            boot_warning("--combo {}={}: not found at {:.2f} s", c.name, c.item, elapsed);
    });
}

void boot_apply_events(std::vector<TimedScript>& list, AppContext& app, float elapsed, std::int32_t& forced_draws) {
    drain(list, elapsed, [&](const TimedScript& s) {
        LoopContext ctx = loop_context(app);
        if (!app.screens.current->script(ctx, s.command))
            boot_warning("--event {}: not in a game at {:.2f} s", s.command, elapsed);
        // The screenshot the command asks for is taken by a drawn frame.
        if (s.command.starts_with("screenshot")) forced_draws = 5;
    });
}

std::string probe_answer_line(const TimedProbe& probe, const ProbeResult& result) {
    // The scheduled time, not the moment of answering, to the millisecond.
    const double t = std::round(static_cast<double>(probe.time) * 1000.0) / 1000.0;
    ProbeValue line{{"command", probe.command}, {"t", probe_number(t)}};
    if (result) line["ok"] = *result;
    else line["error"] = result.error();
    return probe_json_text(line);
}

void boot_answer_probes(std::vector<TimedProbe>& list, AppContext& app, float elapsed, std::uint32_t width,
                        std::uint32_t height, std::FILE* probe_out, int* write_error) {
    drain(list, elapsed, [&](const TimedProbe& p) {
        const std::string line = probe_answer_line(p, probe_command(app, width, height, p.command));
        const auto& log = HM_LOGGER(kBootLog);
        HM_LOG(log, info, "probe {}", line);
        if (!probe_out) return;
        // A failed write loses this line only; the next is still written,
        // and the run's end tells of the loss.
        errno = 0;
        const bool written = std::fwrite(line.data(), 1, line.size(), probe_out) == line.size() &&
                             std::fputc('\n', probe_out) != EOF && std::fflush(probe_out) == 0;
        if (!written && write_error && *write_error == 0) *write_error = errno ? errno : EIO;
    });
}

void boot_apply_wheels(std::vector<TimedWheel>& list, AppContext& app, float elapsed) {
    drain(list, elapsed, [&](const TimedWheel& w) { dispatch_wheel(app, w.lines); });
}

// A key of the screenshot actions: its picture is taken by a drawn frame.
bool screenshot_key(std::uint8_t code) {
    return code == keyboard_action_code(INPUT_ACTIONS[kActionScreenshot].name) ||
           code == keyboard_action_code(INPUT_ACTIONS[kActionScreenshotNoUi].name);
}

void boot_apply_holds(std::vector<TimedHold>& list, AppContext& app, float elapsed, std::int32_t& forced_draws) {
    std::erase_if(list, [&](TimedHold& h) {
        if (!h.pressed && elapsed >= h.start) {
            dispatch_key_input(app, kNoUiKey, std::nullopt, h.code);
            h.pressed = true;
            // As for the script's screenshot: the capture draws only frames it is asked for.
            if (screenshot_key(h.code)) forced_draws = 5;
        }
        if (!h.pressed || elapsed < h.end) return false;
        dispatch_input_release(app, kDeviceKeyboard, h.code);
        return true;
    });
}

void boot_apply_pointers(std::vector<TimedPointer>& list, AppContext& app, float elapsed, std::uint32_t width,
                         std::uint32_t height) {
    drain(list, elapsed, [&](const TimedPointer& p) {
        (void)laid_out_dialogs(app, width, height);
        dispatch_pointer_move(app, p.x, p.y);
        if (p.word == "--click-at") {
            dispatch_pointer_button(app, true);
            dispatch_pointer_button(app, false);
        } else if (p.word == "--mouse-down") {
            dispatch_pointer_button(app, true);
        } else if (p.word == "--mouse-up") {
            dispatch_pointer_button(app, false);
        }
    });
}

void boot_apply_presses(std::vector<TimedPress>& list, AppContext& app, float elapsed, std::uint32_t width,
                        std::uint32_t height) {
    drain(list, elapsed, [&](const TimedPress& p) {
        // Clicked whether or not it is shown or enabled, as a test may want
        // to see what a click on a disabled control does.
        if (const auto node = find_in_open_dialogs(app, p.name, width, height)) click_node_center(app, *node);
        else boot_warning("--press {}: not found at {:.2f} s", p.name, elapsed);
    });
}

void boot_apply_texts(std::vector<TimedText>& list, AppContext& app, float elapsed, std::uint32_t width,
                      std::uint32_t height) {
    drain(list, elapsed, [&](const TimedText& t) {
        if (!type_into_node(app, t.name, t.text, width, height))
            boot_warning("--text {}: not typed at {:.2f} s", t.name, elapsed);
    });
}

void apply_timed_inputs(TimedInputs& inputs, AppContext& ctx, float elapsed, const TimedInputRun& run) {
    std::int32_t no_forced_draws = 0;
    boot_apply_combos(inputs.combos, ctx, elapsed, run.width, run.height);
    boot_apply_events(inputs.scripts, ctx, elapsed, run.forced_draws ? *run.forced_draws : no_forced_draws);
    boot_answer_probes(inputs.probes, ctx, elapsed, run.width, run.height, run.probe_out, run.probe_out_error);
    boot_apply_wheels(inputs.wheels, ctx, elapsed);
    boot_apply_holds(inputs.holds, ctx, elapsed, run.forced_draws ? *run.forced_draws : no_forced_draws);
    boot_apply_pointers(inputs.pointers, ctx, elapsed, run.width, run.height);
    boot_apply_presses(inputs.presses, ctx, elapsed, run.width, run.height);
    boot_apply_texts(inputs.texts, ctx, elapsed, run.width, run.height);
}

}  // namespace hm::app
