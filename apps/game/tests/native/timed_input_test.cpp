// The boot capture's timed scripted input: the values of its options, their
// lists, the order and moment in which the entries are applied to a booted
// context, and the probe answer lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "../probe/probe_screen.hpp"
#include "hm/app/native/boot/boot_capture.hpp"
#include "hm/app/native/boot/camera_options.hpp"
#include "hm/app/native/boot/timed_input.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::timed_test {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using probe_test::kEveryDialog;
using probe_test::ProbeFixture;

// Feeds option strings to the parsers and the resulting entries to a fixture whose screen records
// every input, UI event and script line it receives. Parsed entries wait in the lists of a
// TimedInputs; an apply call hands over those whose time the elapsed clock has reached and takes
// them off their list, so the tests check both what arrived and what is left. The later tests
// cover the JSON line written for a probe, first alone and then through the whole frame loop with
// a real output file.
constexpr std::uint32_t kW = 1280, kH = 720;
const std::uint8_t kKeyW = static_cast<std::uint8_t>(KeyCode::KeyW);
// The action the screen is expected to receive when kKeyW is pressed or released.
constexpr std::uint32_t kActionForward = 11;

// ---- the options' values ----

TEST(TimedInputOptions, ValuesBecomeEntriesOrAreDropped) {
    // Must exist before the options are parsed, since the one expected warning is logged during
    // parsing.
    testkit::LogCapture log(kBootLog);
    const TimedInputs in = collect_timed_inputs(Args{
        "--boot-capture", "out.png", "5",
        "--text", "nameEdit=a@b@2",       // the last "@" ends the text
        "--text", "=@0",                  // an empty name and text
        "--text", "nameEdit@2",           // no "="
        "--press", "ok@button@2",         // "button@2" is no time
        "--press", "buttonNew@4",
        "--press", "@1e-1",
        "--press", "x@nan",               // never due
        "--combo", "comboFoo@1",          // no "="
        "--combo", "comboA=b=c@1",
        "--event", "12:345@1",
        "--script", "screenshot@3",
        "--event", "screenshot@3",
        "--script", "speed 3",            // no time
        "--probe", "ui a@b@2.5",
        "--probe", "state@",
        "--hold", "Forward@1-3",
        "--hold", "MouseLeft@1-2",        // on the mouse: a warning
        "--hold", "Forward@1",            // no "-": nothing said
        "--hold", "Forward@2-1",
        "--hold", "Forward@1-nan",
        "--click-at", "100,200@1",
        "--click-at", "-5,20@1",
        "--move", "+7,-0@0",
        "--mouse-down", "1, 2@1",         // blanks are not numbers
        "--mouse-up", "1,2",
        "--mouse-up", "1.5,2@1",
        "--wheel", "-2.5@0.5",
        "--wheel", "inf@1",
        "--wheel", "x@1",
        "--press",                        // last: no value
    });
    // The time follows the last "@" and the name ends at the first "=", so "nameEdit=a@b@2" gives
    // the text "a@b" at 2 s.
    EXPECT_EQ(in.texts, (std::vector<TimedText>{{"nameEdit", "a@b", 2.0f}, {"", "", 0.0f}}));
    // A press splits at its first "@" instead, which is why "ok@button@2" is dropped where a text
    // of that shape would be kept.
    EXPECT_EQ(in.presses, (std::vector<TimedPress>{{"buttonNew", 4.0f}, {"", 0.1f}}));
    EXPECT_EQ(in.combos, (std::vector<TimedCombo>{{"comboA", "b=c", 1.0f}}));
    // Events share the script list: "12:345" becomes the line "event 12 345", and the entries stay
    // in command-line order across both options.
    EXPECT_EQ(in.scripts, (std::vector<TimedScript>{{"event 12 345", 1.0f}, {"screenshot", 3.0f},
                                                    {"event screenshot", 3.0f}}));
    EXPECT_EQ(in.probes, (std::vector<TimedProbe>{{"ui a@b", 2.5f}}));
    // An end before the start (2-1) is still a valid hold, while an end that is not a number drops
    // the entry.
    EXPECT_EQ(in.holds, (std::vector<TimedHold>{{1.0f, 3.0f, kKeyW, false}, {2.0f, 1.0f, kKeyW, false}}));
    // Signs are accepted, so "+7,-0" reads as 7, 0; a fraction, a blank or a missing time drops
    // the entry.
    EXPECT_EQ(in.pointers, (std::vector<TimedPointer>{{"--click-at", 100, 200, 1.0f},
                                                      {"--click-at", -5, 20, 1.0f},
                                                      {"--move", 7, 0, 0.0f}}));
    // Checked by members because an infinite amount is kept as parsed; only the unreadable "x" is
    // dropped.
    ASSERT_EQ(in.wheels.size(), 2u);
    EXPECT_EQ(in.wheels[0], (TimedWheel{-2.5f, 0.5f}));
    EXPECT_EQ(in.wheels[1].lines, std::numeric_limits<float>::infinity());
    // Compares the whole log, so it also proves that the other malformed entries are dropped
    // without a word.
    EXPECT_EQ(log.text(), "warning --hold MouseLeft: no such keyboard action\n");
}

// A parser answers none for another option's word even when the value would suit it. Coordinates
// must fit 32 signed bits: 2147483648 is one too large and is refused rather than wrapped, while
// -2147483648 is the lowest accepted.
TEST(TimedInputOptions, EachParserTakesOnlyItsOwnWords) {
    EXPECT_FALSE(parse_timed_script("--press", "x@1"));
    EXPECT_FALSE(parse_timed_press("--text", "x@1"));
    EXPECT_FALSE(parse_timed_pointer("--wheel", "1,2@1"));
    EXPECT_FALSE(parse_timed_pointer("--click-at", "1,2147483648@1"));
    EXPECT_EQ(parse_timed_pointer("--mouse-down", "-2147483648,0@1"),
              (TimedPointer{"--mouse-down", INT32_MIN, 0, 1.0f}));
    EXPECT_TRUE(is_timed_input_option("--hold"));
    EXPECT_FALSE(is_timed_input_option("--probe-out"));
}

// Names are case-sensitive. "Cancel" has code 0, which is a found key and differs from none, so
// callers must test whether the optional holds a value and not whether the code is nonzero.
TEST(TimedInputOptions, KeyboardActionsByTheirBuiltInKey) {
    const struct {
        const char* name;
        std::optional<std::uint8_t> code;
    } cases[] = {
        {"Forward", kKeyW},
        {"Cancel", 0},
        {"TogglePause", static_cast<std::uint8_t>(KeyCode::Space)},
        {"forward", std::nullopt},
        {"MouseLeft", std::nullopt},
        {"MouseWheel", std::nullopt},
        {"Nothing", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keyboard_action_code(c.name), c.code) << c.name;
}

// ---- applying them ----

TEST(TimedInputApply, CombosComeBeforePressesAndEachKindKeepsItsOrder) {
    ProbeFixture f;
    // Both dialogs have a "buttonOk"; the one opened last is expected to get the press.
    const ui::NodeId form = f.open(testkit::kInputFormDialog);
    const ui::NodeId every = f.open(kEveryDialog);
    const ui::NodeId form_ok = f.node(form, "buttonOk");
    const ui::NodeId every_ok = f.node(every, "buttonOk");
    const ui::NodeId combo = f.node(every, "combo");
    std::vector<std::pair<ui::NodeId, std::string>> clicks;  // the button, and what the combo showed then
    // Reads the combo at the moment of the click, which is what shows that the choice was made
    // before the press and not merely in the same call.
    f.screen->on_ui = [&](LoopContext& ctx, const ui::UiEvent& e) {
        if (e.node == form_ok || e.node == every_ok) clicks.emplace_back(e.node, ui::node_text(ctx.ui(), combo));
        return Transition::stay();
    };
    TimedInputs in;
    in.presses = {{"buttonOk", 1.0f}, {"buttonOk", 2.0f}};
    in.combos = {{"combo", "Three", 1.0f}};
    // The two null members are the forced-draw counter and the probe file; this run has no scripts
    // or probes that would use them.
    apply_timed_inputs(in, f.app, 1.0f, {kW, kH, nullptr, nullptr});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], (std::pair<ui::NodeId, std::string>{every_ok, "Three"}));
    // The press due later waits.
    EXPECT_EQ(in.presses, (std::vector<TimedPress>{{"buttonOk", 2.0f}}));
    EXPECT_TRUE(in.combos.empty());

    // The Every dialog closed, two presses due together go in command-line order.
    close_dialog_at(*f.screen->stack, f.app.ui, 1);
    // The handler compares against a node of the dialog just closed, so it is removed; from here
    // the recorded events are enough.
    f.screen->on_ui = nullptr;
    f.open(testkit::kInputModalDialog);
    in.presses = {{"buttonModal", 3.0f}, {"buttonOk", 3.0f}};
    f.screen->ui_events.clear();
    apply_timed_inputs(in, f.app, 3.0f, {kW, kH, nullptr, nullptr});
    ASSERT_EQ(f.screen->ui_events.size(), 2u);
    // The first event is known only as not being the form's button; had the order been swapped,
    // form_ok would come first. The second press also shows that a name is found in the form below
    // the newly opened dialog.
    EXPECT_NE(f.screen->ui_events[0].node, form_ok);
    EXPECT_EQ(f.screen->ui_events[1].node, form_ok);
}

TEST(TimedInputApply, HoldsPressAtStartAndReleaseAtEnd) {
    ProbeFixture f;
    // Two overlapping holds of one key, to show that each entry sends its own press and release.
    std::vector<TimedHold> holds = {{1.0f, 3.0f, kKeyW, false}, {2.0f, 1.0f, kKeyW, false}};
    const std::vector<InputEvent> none;
    std::int32_t draws = 0;
    boot_apply_holds(holds, f.app, 0.5f, draws);
    EXPECT_EQ(f.screen->inputs, none);
    boot_apply_holds(holds, f.app, 1.0f, draws);
    EXPECT_EQ(f.screen->inputs, (std::vector<InputEvent>{ActionPressed{kActionForward}}));
    // The flag keeps the entry from being pressed again on later frames while it waits for its
    // end.
    EXPECT_TRUE(holds[0].pressed);
    f.screen->inputs.clear();
    // The second ends before it starts: pressed and released at once.
    boot_apply_holds(holds, f.app, 2.0f, draws);
    // Only one press arrives: the first hold is already down and stays silent. The release goes
    // out although that hold still runs to 3 s, so holds of the same key are not counted together.
    EXPECT_EQ(f.screen->inputs, (std::vector<InputEvent>{ActionPressed{kActionForward}, RawRelease{1, kKeyW},
                                                         ActionReleased{kActionForward}}));
    // The finished entry is gone and the first remains, to send its own release at 3 s.
    ASSERT_EQ(holds.size(), 1u);
    f.screen->inputs.clear();
    boot_apply_holds(holds, f.app, 3.0f, draws);
    EXPECT_EQ(f.screen->inputs, (std::vector<InputEvent>{RawRelease{1, kKeyW}, ActionReleased{kActionForward}}));
    EXPECT_TRUE(holds.empty());
    // Other keys draw nothing; a held screenshot key has its picture drawn
    // at once, not by whichever frame the capture draws next.
    EXPECT_EQ(draws, 0);
    holds = {{4.0f, 4.1f, *keyboard_action_code("Screenshot"), false}};
    boot_apply_holds(holds, f.app, 4.0f, draws);
    EXPECT_GT(draws, 0);
}

TEST(TimedInputApply, PointersWheelsAndScripts) {
    ProbeFixture f;
    // A percentage: 200 halves window pixels into UI units.
    f.app.options.game.ui_scale = 200;
    std::vector<TimedPointer> pointers = {{"--click-at", 100, 200, 1.0f},
                                          {"--click-at", -5, 20, 1.0f},
                                          {"--mouse-down", 8, 8, 1.0f},
                                          {"--move", 10, 12, 1.0f},
                                          {"--mouse-up", 10, 12, 1.0f}};
    // A click expands to move, down and up; a button entry moves first, then goes down or up; a
    // move stays single. The five entries thus give eleven inputs. Halving cuts toward zero, so -5
    // becomes -2 and not -3.
    boot_apply_pointers(pointers, f.app, 1.0f, kW, kH);
    // UI units at a scale of 2; the dialogs were laid out at 640 × 360.
    EXPECT_EQ(f.screen->inputs,
              (std::vector<InputEvent>{PointerMoved{50, 100}, PointerDown{}, PointerUp{}, PointerMoved{-2, 10},
                                       PointerDown{}, PointerUp{}, PointerMoved{4, 4}, PointerDown{},
                                       PointerMoved{5, 6}, PointerMoved{5, 6}, PointerUp{}}));
    // The application keeps the pointer in window pixels, unlike the halved 5, 6 the screen was
    // sent.
    EXPECT_EQ(f.app.pointer, (std::pair<std::int32_t, std::int32_t>{10, 12}));
    EXPECT_EQ(f.app.ui.screen_width, 640);
    EXPECT_EQ(f.app.ui.screen_height, 360);

    f.screen->inputs.clear();
    // The first is due at the very start of the clock; the second must stay in the list.
    std::vector<TimedWheel> wheels = {{2.5f, 0.0f}, {1.0f, 9.0f}};
    boot_apply_wheels(wheels, f.app, 0.0f);
    EXPECT_EQ(f.screen->inputs, (std::vector<InputEvent>{Wheel{2.5f}}));
    EXPECT_EQ(wheels.size(), 1u);

    testkit::LogCapture log(kBootLog);
    // Accepts only lines that begin with "screenshot", so "event screenshot" is refused although
    // it contains the word.
    f.screen->on_script = [](std::string_view line) { return line.starts_with("screenshot"); };
    std::vector<TimedScript> scripts = {{"event 12 345", 1.0f}, {"event screenshot", 3.0f}};
    std::int32_t forced = 0;
    boot_apply_events(scripts, f.app, 3.0f, forced);
    // A refused line leaves the counter alone; the accepted "screenshot" below sets it to 5.
    EXPECT_EQ(forced, 0);
    scripts = {{"screenshot", 3.0f}};
    boot_apply_events(scripts, f.app, 3.0f, forced);
    EXPECT_EQ(forced, 5);
    // Refused lines did reach the screen: the warning follows from its answer, not from a check
    // made beforehand.
    EXPECT_EQ(f.screen->scripts, (std::vector<std::string>{"event 12 345", "event screenshot", "screenshot"}));
    // The time reported is the clock at which the line was applied, so the entry scheduled for 1 s
    // is logged at 3.00 s.
    EXPECT_EQ(log.text(),
              "warning --event event 12 345: not in a game at 3.00 s\n"
              "warning --event event screenshot: not in a game at 3.00 s\n");
}

TEST(TimedInputApply, WhatFindsNothingIsReportedAndDropped) {
    ProbeFixture f;
    f.open(kEveryDialog);
    testkit::LogCapture log(kBootLog);
    TimedInputs in;
    in.presses = {{"nope", 1.0f}};
    in.texts = {{"nope", "x", 1.0f}, {"combo", "x", 1.0f}};
    // Two ways to fail with the same message: a combo that exists but lacks the choice, and a name
    // that matches nothing.
    in.combos = {{"combo", "Nine", 0.5f}, {"nope", "One", 1.0f}};
    apply_timed_inputs(in, f.app, 1.25f, {kW, kH, nullptr, nullptr});
    // The kinds are applied as combos, presses, then texts, whatever their times: the press due at
    // 1 s is reported after both combos.
    EXPECT_EQ(log.text(),
              "warning --combo combo=Nine: not found at 1.25 s\n"
              "warning --combo nope=One: not found at 1.25 s\n"
              "warning --press nope: not found at 1.25 s\n"
              "warning --text nope: not typed at 1.25 s\n"
              "warning --text combo: not typed at 1.25 s\n");
    // A failed entry is not kept for another try on the next frame.
    EXPECT_TRUE(in.presses.empty() && in.texts.empty() && in.combos.empty());
}

// ---- probes and their answer lines ----

TEST(ProbeAnswerLines, MembersInKeyOrderAndTheScheduledTime) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        TimedProbe probe;
        ProbeResult result;
        const char* want;
    } cases[] = {
        {{"state", 2.0f}, ProbeValue{{"quit", false}}, "{\"command\":\"state\",\"ok\":{\"quit\":false},\"t\":2.0}"},
        {{"nope", 1.2f}, std::unexpected(std::string("unknown probe command \"nope\"")),
         "{\"command\":\"nope\",\"error\":\"unknown probe command \\\"nope\\\"\",\"t\":1.2}"},
        {{"wheel x", 1.2345f}, ProbeValue(nullptr), "{\"command\":\"wheel x\",\"ok\":null,\"t\":1.235}"},
        {{"w", static_cast<float>(inf)}, ProbeValue(1), "{\"command\":\"w\",\"ok\":1,\"t\":null}"},
        {{"a\nb", -0.0004f}, ProbeValue::array(), "{\"command\":\"a\\nb\",\"ok\":[],\"t\":-0.0}"},
    };
    // Times are rounded to thousandths, so 1.2345 is written as 1.235 and -0.0004 as -0.0 with its
    // sign kept. JSON has no infinity, which becomes null. A null result still counts as "ok", and
    // a line break in a command is escaped so that each answer stays on one line.
    for (const auto& c : cases) EXPECT_EQ(probe_answer_line(c.probe, c.result), c.want);
}

// The process id in the name keeps test processes running at the same time from sharing a file;
// the destructor removes it even when an assertion leaves the test early.
struct TempFile {
    fs::path path = fs::temp_directory_path() / ("hm_probe_out_" + std::to_string(::getpid()) + ".jsonl");
    ~TempFile() { fs::remove(path); }
    std::string text() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The frame loop of the driver with the application's real updates: inputs
// come after each frame's two updates, probes answer with their scheduled
// time, and the probe file holds one line per answer in answering order.
TEST(ProbeAnswerLines, ThroughTheFrameLoop) {
    ProbeFixture f;
    f.open(testkit::kInputFormDialog);
    std::vector<int> updates_at_script;
    f.screen->on_script = [&](std::string_view) {
        updates_at_script.push_back(f.screen->updates);
        return true;
    };
    TempFile file;
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // Listed out of time order on purpose: the probe due at 0.2 s comes after one due at 1.21 s,
    // and two share a time.
    TimedInputs in = collect_timed_inputs(Args{"--script", "first@0", "--probe", "state@1.21", "--probe",
                                               "ui nothing@0.2", "--probe", "script when@1.21", "--probe", "x@9"});
    std::int32_t forced = 0;
    const TimedInputRun run{kW, kH, &forced, out};
    BootFrameHooks hooks;
    hooks.update = [&] { app_update(f.app, kBootUpdateStep); };
    hooks.inputs = [&](float elapsed) { apply_timed_inputs(in, f.app, elapsed, run); };
    testkit::LogCapture log(kBootLog);
    // Thirty frames a second for 1.3 s make 39. The 36th frame ends at 1.2 s, too early for 1.21
    // s, so those probes wait for the 37th, after 2 × 37 = 74 updates.
    EXPECT_EQ(boot_frame_loop(1.3f, hooks), 39u);
    // Closing writes out what the stream still buffers; the file is read back by its path below.
    std::fclose(out);
    // Applied after the first frame's two updates; the probes of 1.21 s in
    // the frame whose clock first reached it (1.2333 s, after 74 updates),
    // and answered with the time they were scheduled for.
    EXPECT_EQ(updates_at_script, (std::vector<int>{2, 74}));
    // The earlier time comes first; the two probes of 1.21 s keep their command-line order.
    const std::string want =
        "{\"command\":\"ui nothing\",\"ok\":[],\"t\":0.2}\n"
        "{\"command\":\"state\",\"ok\":{\"cursor\":\"Hourglass\",\"dialogs\":[\"Dialog\\\\InputForm.rsc:root\"],\"loop\":\"Game/Menu\","
        "\"quit\":false},\"t\":1.21}\n"
        "{\"command\":\"script when\",\"ok\":{\"done\":\"when\"},\"t\":1.21}\n";
    EXPECT_EQ(file.text(), want);
    EXPECT_EQ(in.probes.size(), 1u);  // 9 s never came
    // Each answer is also logged, so this checks the same text behind an "info probe" prefix.
    EXPECT_NE(log.text().find("info probe {\"command\":\"ui nothing\",\"ok\":[],\"t\":0.2}\n"), std::string::npos)
        << log.text();
}

}  // namespace hm::app::timed_test
