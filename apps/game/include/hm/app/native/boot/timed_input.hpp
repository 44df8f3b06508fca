// The timed scripted input of a boot capture: eight lists of inputs read
// from the command line, each entry due at a moment of the run's game time,
// applied after every frame kind by kind through the same dispatchers as a
// player's input, and the probe queries answered as JSON lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/probe/probe.hpp"

namespace hm::app {

struct AppContext;

struct TimedPress {
    std::string name;
    float time = 0;
    bool operator==(const TimedPress&) const = default;
};
struct TimedText {
    std::string name, text;
    float time = 0;
    bool operator==(const TimedText&) const = default;
};
struct TimedCombo {
    std::string name, item;
    float time = 0;
    bool operator==(const TimedCombo&) const = default;
};
struct TimedProbe {
    std::string command;
    float time = 0;
    bool operator==(const TimedProbe&) const = default;
};
struct TimedScript {
    std::string command;
    float time = 0;
    bool operator==(const TimedScript&) const = default;
};
struct TimedPointer {
    std::string word;  // "--click-at", "--mouse-down", "--mouse-up" or "--move"
    std::int32_t x = 0, y = 0;  // window pixels of the capture frame
    float time = 0;
    bool operator==(const TimedPointer&) const = default;
};
struct TimedWheel {
    float lines = 0;
    float time = 0;
    bool operator==(const TimedWheel&) const = default;
};
struct TimedHold {
    float start = 0, end = 0;
    std::uint8_t code = 0;  // keyboard
    bool pressed = false;
    bool operator==(const TimedHold&) const = default;
};

struct TimedInputs {
    std::vector<TimedPress> presses;
    std::vector<TimedText> texts;
    std::vector<TimedCombo> combos;
    std::vector<TimedProbe> probes;
    std::vector<TimedScript> scripts;
    std::vector<TimedPointer> pointers;
    std::vector<TimedWheel> wheels;
    std::vector<TimedHold> holds;
};

// The option words of the timed inputs.
bool is_timed_input_option(std::string_view word);
std::span<const std::string_view> timed_input_options();

// The first timed input whose value its parser does not take, as "{option}
// \"{value}\" is not {form}" (NAME@SECONDS, X,Y@SECONDS ...); none when all
// read. A run would otherwise go on without the input, and a script that
// waits on it would show something else than it was written for.
std::optional<std::string> timed_input_refusal(std::span<const std::string> args);

// The parsers: the option word and its value give an entry, or none for a
// value without the option's form. Names and texts are kept as they stand;
// times, lines and hold ends are 32-bit floats, and a time that is not a
// number (which would never fall due) gives no entry.
std::optional<TimedPress> parse_timed_press(std::string_view word, std::string_view value);     // NAME@T
std::optional<TimedText> parse_timed_text(std::string_view word, std::string_view value);       // NAME=TEXT@T
std::optional<TimedCombo> parse_timed_combo(std::string_view word, std::string_view value);     // NAME=ITEM@T
std::optional<TimedProbe> parse_timed_probe(std::string_view word, std::string_view value);     // COMMAND@T
// "--event" ARGS@T runs "event " + ARGS with ':' as blanks; "--script"
// COMMAND@T runs COMMAND; any other word gives none.
std::optional<TimedScript> parse_timed_script(std::string_view word, std::string_view value);
std::optional<TimedPointer> parse_timed_pointer(std::string_view word, std::string_view value);  // X,Y@T
std::optional<TimedWheel> parse_timed_wheel(std::string_view word, std::string_view value);      // LINES@T
// ACTION@START-END; an action that is not a keyboard action of the built-in
// table logs "--hold {}: no such keyboard action".
std::optional<TimedHold> parse_timed_hold(std::string_view word, std::string_view value);

// The default key of the built-in action of that name (case-sensitive) when
// that default is on the keyboard; the user's rebinding plays no part.
std::optional<std::uint8_t> keyboard_action_code(std::string_view action);

// Every pair of neighbouring arguments whose first is a list's option word
// gives that list an entry, in argument order.
TimedInputs collect_timed_inputs(std::span<const std::string> args);

// The appliers, each given the run's elapsed time: due entries are applied
// once and dropped, the others keep their order. Width and height are the
// capture frame's.
void boot_apply_combos(std::vector<TimedCombo>& list, AppContext& app, float elapsed, std::uint32_t width,
                       std::uint32_t height);
void boot_apply_events(std::vector<TimedScript>& list, AppContext& app, float elapsed, std::int32_t& forced_draws);
// A failed write of an answer line keeps its errno in *write_error (the
// first one only), when given.
void boot_answer_probes(std::vector<TimedProbe>& list, AppContext& app, float elapsed, std::uint32_t width,
                        std::uint32_t height, std::FILE* probe_out, int* write_error = nullptr);
void boot_apply_wheels(std::vector<TimedWheel>& list, AppContext& app, float elapsed);
// A held screenshot key asks for drawn frames, as the screenshot script does.
void boot_apply_holds(std::vector<TimedHold>& list, AppContext& app, float elapsed, std::int32_t& forced_draws);
void boot_apply_pointers(std::vector<TimedPointer>& list, AppContext& app, float elapsed, std::uint32_t width,
                         std::uint32_t height);
void boot_apply_presses(std::vector<TimedPress>& list, AppContext& app, float elapsed, std::uint32_t width,
                        std::uint32_t height);
void boot_apply_texts(std::vector<TimedText>& list, AppContext& app, float elapsed, std::uint32_t width,
                      std::uint32_t height);

// The answer line of a probe: {"command":..., "ok":value | "error":message,
// "t": the scheduled time rounded to milliseconds}, compact, keys sorted.
std::string probe_answer_line(const TimedProbe& probe, const ProbeResult& result);

// What the appliers need of the run besides the context.
struct TimedInputRun {
    std::uint32_t width = 0, height = 0;  // the capture frame
    std::int32_t* forced_draws = nullptr;
    std::FILE* probe_out = nullptr;
    int* probe_out_error = nullptr;  // the first failed write's errno
};

// Combos, scripts, probes, wheels, holds, pointers, presses, texts: the
// entries due at `elapsed` are applied and dropped.
void apply_timed_inputs(TimedInputs& inputs, AppContext& ctx, float elapsed, const TimedInputRun& run);

}  // namespace hm::app
