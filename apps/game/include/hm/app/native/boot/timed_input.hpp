// The timed scripted input of a boot capture: eight lists of inputs, each
// due at a moment of the run's game time, applied after every frame kind by
// kind. The lists' readers and appliers come with the scripted input; until
// then the lists stay empty (a run given such options says once that they
// are not read) and the appliers, called in their order, have nothing to do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace hm::app {

struct AppContext;

struct TimedPress {
    std::string name;
    float time = 0;
};
struct TimedText {
    std::string name, text;
    float time = 0;
};
struct TimedCombo {
    std::string name, item;
    float time = 0;
};
struct TimedProbe {
    std::string command;
    float time = 0;
};
struct TimedScript {
    std::string command;
    float time = 0;
};
struct TimedPointer {
    std::string word;
    std::int32_t x = 0, y = 0;
    float time = 0;
};
struct TimedWheel {
    float lines = 0;
    float time = 0;
};
struct TimedHold {
    float start = 0, end = 0;
    std::uint8_t code = 0;
    bool pressed = false;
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

TimedInputs collect_timed_inputs(std::span<const std::string> args);

// What the appliers need of the run besides the context.
struct TimedInputRun {
    std::uint32_t width = 0, height = 0;  // the capture frame
    std::int32_t* forced_draws = nullptr;
    std::FILE* probe_out = nullptr;
};

// Combos, scripts, probes, wheels, holds, pointers, presses, texts: the
// entries due at `elapsed` are applied and dropped.
void apply_timed_inputs(TimedInputs& inputs, AppContext& ctx, float elapsed, const TimedInputRun& run);

}  // namespace hm::app
