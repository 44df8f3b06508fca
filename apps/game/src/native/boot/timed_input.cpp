// The timed inputs' lists until the scripted input reads and applies them.
#include "hm/app/native/boot/timed_input.hpp"

#include <array>
#include <atomic>
#include <string_view>

#include "hm/core/unbuilt.hpp"

namespace hm::app {

namespace {

constexpr std::array<std::string_view, 12> kTimedOptions = {
    "--press", "--text",       "--combo",    "--probe", "--event", "--script",
    "--click-at", "--mouse-down", "--mouse-up", "--move",  "--wheel", "--hold",
};

// Each list is drained by its applier in command-line order; none is read yet.
template <class T>
void drain(std::vector<T>& list, float elapsed) {
    std::erase_if(list, [&](const T& entry) { return entry.time <= elapsed; });
}

}  // namespace

bool is_timed_input_option(std::string_view word) {
    for (const std::string_view o : kTimedOptions)
        if (o == word) return true;
    return false;
}

TimedInputs collect_timed_inputs(std::span<const std::string> args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (!is_timed_input_option(args[i])) continue;
        static std::atomic<bool> seen{false};
        core::note_unbuilt(seen, "the timed scripted input (" + args[i] + " ...)");
        break;
    }
    return {};
}

void apply_timed_inputs(TimedInputs& inputs, AppContext&, float elapsed, const TimedInputRun&) {
    drain(inputs.combos, elapsed);
    drain(inputs.scripts, elapsed);
    drain(inputs.probes, elapsed);
    drain(inputs.wheels, elapsed);
    std::erase_if(inputs.holds, [&](const TimedHold& h) { return h.end <= elapsed; });
    drain(inputs.pointers, elapsed);
    drain(inputs.presses, elapsed);
    drain(inputs.texts, elapsed);
}

}  // namespace hm::app
