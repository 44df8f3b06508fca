// The timed inputs read from the command line.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "hm/app/native/boot/camera_options.hpp"
#include "hm/app/native/boot/timed_input.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/text/value_text.hpp"

namespace hm::app {

namespace {

// Turns pairs of an option word and its value into typed lists of timed entries. Each parser
// answers nullopt unless the word is its own and the value reads whole, so callers can try them
// one after another on the same pair. collect_timed_inputs walks the arguments once for each kind
// of entry and skips what does not read, while timed_input_refusal is the separate check that puts
// the first unreadable value into words. The helpers pass views into the argument strings; the
// entries copy what they keep.
constexpr std::array<std::string_view, 12> kTimedOptions = {
    "--press", "--text",       "--combo",    "--probe", "--event", "--script",
    "--click-at", "--mouse-down", "--mouse-up", "--move",  "--wheel", "--hold",
};

// The words that share the X,Y@SECONDS form. The matched word is kept in the entry, since
// boot_apply_pointers picks the button action by it; "--move" has no branch there and only moves
// the pointer.
constexpr std::array<std::string_view, 4> kPointerOptions = {"--click-at", "--mouse-down", "--mouse-up", "--move"};

// A time, a wheel's lines or a hold's end. Not a number is refused: such an
// entry would never fall due and would wait for ever.
std::optional<float> number(std::string_view text) {
    const auto v = ui::read_float_text(text);
    if (!v || std::isnan(*v)) return std::nullopt;
    return v;
}

// A decimal signed 32-bit integer: one optional "+" or "-", then digits only.
std::optional<std::int32_t> int32_of(std::string_view text) {
    // std::from_chars takes a leading "-" but no "+", so the sign is removed by hand for both.
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // With the sign gone, from_chars would still accept another "-". The digit test stops "+-5"
    // and "--5" here, and a lone sign as well.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // Read in 64 bits because the sign is applied afterwards: for "-2147483648" the digits alone
    // are one more than a 32-bit integer can hold.
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Both tests are needed: ec catches digits too many for 64 bits, and end catches text left
    // over, as in "12px".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Both halves are views into the text that was split, without the separator, and last only as long
// as that text. Either half may be empty.
struct Split {
    std::string_view before, after;
};

std::optional<Split> split_first(std::string_view text, char c) {
    const std::size_t at = text.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    return Split{text.substr(0, at), text.substr(at + 1)};
}

// For text that may hold the separator itself: "x@y@3" split at "@" gives "x@y" and "3", where
// split_first would give "x" and "y@3".
std::optional<Split> split_last(std::string_view text, char c) {
    const std::size_t at = text.rfind(c);
    if (at == std::string_view::npos) return std::nullopt;
    return Split{text.substr(0, at), text.substr(at + 1)};
}

// NAME=VALUE@T, split at the last "@" and then at the first "=".
struct Assignment {
    std::string_view name, value;
    float time = 0;
};
std::optional<Assignment> assignment(std::string_view text) {
    const auto at = split_last(text, '@');
    if (!at) return std::nullopt;
    const auto eq = split_first(at->before, '=');
    const auto time = number(at->after);
    if (!eq || !time) return std::nullopt;
    return Assignment{eq->before, eq->after, *time};
}

// Keeps the entries of one kind in argument order, the order in which drain later applies those
// due together.
template <class T, class Parse>
void collect(std::span<const std::string> args, std::vector<T>& list, Parse parse) {
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number on an empty
    // list.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (auto entry = parse(args[i], args[i + 1])) list.push_back(std::move(*entry));
    }
}

}  // namespace

std::span<const std::string_view> timed_input_options() { return kTimedOptions; }

// Gives the message for the first value that does not read, or nullopt when there is nothing to
// refuse.
std::optional<std::string> timed_input_refusal(std::span<const std::string> args) {
    // Holds the same words as kTimedOptions, each with the form its message shows. A new option
    // needs an entry in both and a parser in the chain below; listed here without a parser, it
    // would have its values refused.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kForms = {{
        {"--press", "NAME@SECONDS"},
        {"--text", "NAME=TEXT@SECONDS"},
        {"--combo", "NAME=ITEM@SECONDS"},
        {"--probe", "COMMAND@SECONDS"},
        {"--event", "ARGS@SECONDS"},
        {"--script", "COMMAND@SECONDS"},
        {"--click-at", "X,Y@SECONDS"},
        {"--mouse-down", "X,Y@SECONDS"},
        {"--mouse-up", "X,Y@SECONDS"},
        {"--move", "X,Y@SECONDS"},
        {"--wheel", "LINES@SECONDS"},
        {"--hold", "ACTION@START-END with a keyboard action"},
    }};
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string_view word = args[i], value = args[i + 1];
        const auto form = std::find_if(kForms.begin(), kForms.end(), [&](const auto& f) { return f.first == word; });
        if (form == kForms.end()) continue;
        const bool reads = parse_timed_press(word, value) || parse_timed_text(word, value) ||
                           parse_timed_combo(word, value) || parse_timed_probe(word, value) ||
                           parse_timed_script(word, value) || parse_timed_pointer(word, value) ||
                           parse_timed_wheel(word, value) || parse_timed_hold(word, value);
        if (!reads) return fmt::format("{} \"{}\" is not {}", word, value, form->second);
        // Steps over the value as well, so that a value spelled like an option is not judged as
        // one.
        ++i;
    }
    return std::nullopt;
}

bool is_timed_input_option(std::string_view word) {
    for (const std::string_view o : kTimedOptions)
        if (o == word) return true;
    return false;
}

// Splits at the first "@", so a name cannot hold one: "ok@2@3" would leave "2@3" as the time.
std::optional<TimedPress> parse_timed_press(std::string_view word, std::string_view value) {
    if (word != "--press") return std::nullopt;
    const auto at = split_first(value, '@');
    if (!at) return std::nullopt;
    const auto time = number(at->after);
    if (!time) return std::nullopt;
    return TimedPress{std::string(at->before), *time};
}

std::optional<TimedText> parse_timed_text(std::string_view word, std::string_view value) {
    if (word != "--text") return std::nullopt;
    const auto a = assignment(value);
    if (!a) return std::nullopt;
    return TimedText{std::string(a->name), std::string(a->value), a->time};
}

std::optional<TimedCombo> parse_timed_combo(std::string_view word, std::string_view value) {
    if (word != "--combo") return std::nullopt;
    const auto a = assignment(value);
    if (!a) return std::nullopt;
    return TimedCombo{std::string(a->name), std::string(a->value), a->time};
}

// Splits at the last "@", so the command may hold others.
std::optional<TimedProbe> parse_timed_probe(std::string_view word, std::string_view value) {
    if (word != "--probe") return std::nullopt;
    const auto at = split_last(value, '@');
    if (!at) return std::nullopt;
    const auto time = number(at->after);
    if (!time) return std::nullopt;
    return TimedProbe{std::string(at->before), *time};
}

// Both words make the same kind of entry. "--script" passes its command on as written, while
// "--event" with "a:b@3" becomes the command "event a b" at 3 seconds.
std::optional<TimedScript> parse_timed_script(std::string_view word, std::string_view value) {
    if (word != "--event" && word != "--script") return std::nullopt;
    const auto at = split_last(value, '@');
    if (!at) return std::nullopt;
    const auto time = number(at->after);
    if (!time) return std::nullopt;
    if (word == "--script") return TimedScript{std::string(at->before), *time};
    std::string command = "event " + std::string(at->before);
    // Starts after the six characters of "event ". With nothing before the "@" that is already the
    // end, and nothing is replaced.
    std::replace(command.begin() + 6, command.end(), ':', ' ');
    return TimedScript{std::move(command), *time};
}

// "10,-4@2" gives x 10, y -4 and the time 2. Coordinates are whole numbers, and a second comma
// falls into y and is refused there.
std::optional<TimedPointer> parse_timed_pointer(std::string_view word, std::string_view value) {
    if (std::find(kPointerOptions.begin(), kPointerOptions.end(), word) == kPointerOptions.end()) return std::nullopt;
    const auto at = split_first(value, '@');
    if (!at) return std::nullopt;
    const auto comma = split_first(at->before, ',');
    if (!comma) return std::nullopt;
    const auto x = int32_of(comma->before);
    const auto y = int32_of(comma->after);
    const auto time = number(at->after);
    if (!x || !y || !time) return std::nullopt;
    return TimedPointer{std::string(word), *x, *y, *time};
}

std::optional<TimedWheel> parse_timed_wheel(std::string_view word, std::string_view value) {
    if (word != "--wheel") return std::nullopt;
    const auto at = split_first(value, '@');
    if (!at) return std::nullopt;
    // A wheel turn that is not a number still reaches the dialogs (as no
    // turn), as the dispatcher would have it; only its time must be one.
    const auto lines = ui::read_float_text(at->before);
    const auto time = number(at->after);
    if (!lines || !time) return std::nullopt;
    return TimedWheel{*lines, *time};
}

// The range is split at its first "-", so a start cannot carry a minus sign. An end at or before
// the start is accepted: boot_apply_holds then presses and releases the key in the same pass.
std::optional<TimedHold> parse_timed_hold(std::string_view word, std::string_view value) {
    if (word != "--hold") return std::nullopt;
    const auto at = split_first(value, '@');
    if (!at) return std::nullopt;
    const auto range = split_first(at->after, '-');
    if (!range) return std::nullopt;
    const auto code = keyboard_action_code(at->before);
    // The one parser that also logs, as the general refusal would not tell an unknown action from
    // a badly written time.
    if (!code) {
        const auto& log = HM_LOGGER(kBootLog);
        HM_LOG(log, warn, "--hold {}: no such keyboard action", at->before);
        return std::nullopt;
    }
    const auto start = number(range->before);
    const auto end = number(range->after);
    if (!start || !end) return std::nullopt;
    // The last field is the pressed mark, which boot_apply_holds sets once the key has gone down.
    return TimedHold{*start, *end, *code, false};
}

// Looks at the default binding, not at one in force. An action bound by default to another device
// gives nullopt, just as an unknown name does.
std::optional<std::uint8_t> keyboard_action_code(std::string_view action) {
    for (const InputAction& a : INPUT_ACTIONS) {
        if (a.name == action && a.default_binding.device == kDeviceKeyboard) return a.default_binding.code;
    }
    return std::nullopt;
}

// Order is kept only within a kind. Across kinds, entries due in the same pass follow the fixed
// order of apply_timed_inputs: combos come before presses and texts last, however the command line
// mixes them.
TimedInputs collect_timed_inputs(std::span<const std::string> args) {
    TimedInputs in;
    collect(args, in.presses, parse_timed_press);
    collect(args, in.texts, parse_timed_text);
    collect(args, in.pointers, parse_timed_pointer);
    collect(args, in.wheels, parse_timed_wheel);
    collect(args, in.holds, parse_timed_hold);
    collect(args, in.combos, parse_timed_combo);
    collect(args, in.scripts, parse_timed_script);
    collect(args, in.probes, parse_timed_probe);
    return in;
}

}  // namespace hm::app
