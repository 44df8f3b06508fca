// Fuzz target: the automation harness's texts. A timed input's value (the
// first byte picks the option word) gives entries whose times are numbers;
// any text, node names and texts from packages and mods among them, is
// written as one line of valid JSON that reads back to the same line; a
// screen's answer text is read within its depth bound and written again
// stably.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/native/boot/timed_input.hpp"
#include "hm/app/probe/json.hpp"

namespace {

using namespace hm::app;

constexpr std::string_view kWords[] = {"--press", "--text",     "--combo",    "--probe", "--event", "--script",
                                       "--click-at", "--mouse-down", "--mouse-up", "--move",  "--wheel", "--hold"};

void check_line(const ProbeValue& value) {
    const std::string line = probe_json_text(value);
    if (line.find('\n') != std::string::npos) std::abort();
    const auto back = parse_probe_json(line);
    if (!back || probe_json_text(*back) != line) std::abort();
}

template <class T>
void check_times(const std::vector<T>& list) {
    for (const T& e : list)
        if (std::isnan(e.time)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> args{std::string(kWords[data[0] % std::size(kWords)]), std::string(text)};
    const TimedInputs in = collect_timed_inputs(args);
    check_times(in.presses);
    check_times(in.texts);
    check_times(in.combos);
    check_times(in.probes);
    check_times(in.scripts);
    check_times(in.pointers);
    check_times(in.wheels);
    for (const TimedHold& h : in.holds)
        if (std::isnan(h.start) || std::isnan(h.end)) std::abort();

    float number = 0;
    std::memcpy(&number, data, std::min<std::size_t>(size, sizeof number));
    check_line(ProbeValue{{"command", std::string(text)},
                          {"error", std::string(text.substr(text.size() / 2))},
                          {"t", probe_number(number)},
                          {std::string(text.substr(0, 8)), ProbeValue::array({std::string(text), number})}});

    if (const auto answer = parse_probe_json(text)) check_line(*answer);
    return 0;
}
