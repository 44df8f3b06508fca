// The boot capture driver: its options, its frame loop and clock, its camera
// options, and runs of the executable on the demo data compared with their
// reference pictures.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../probe/probe_screen.hpp"
#include "hm/app/native/boot/boot_capture.hpp"
#include "hm/app/native/boot/camera_options.hpp"
#include "hm/testkit/log_capture.hpp"
#include "../tools/cinematic/follow_support.hpp"
#include "boot_run.hpp"

namespace hm::app::boot_test {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Puts the options after a complete command line with 1 as SECONDS, so a test's first option is
// not read in the place of SECONDS.
Args boot_args(Args extra) {
    Args args{"--boot-capture", "out.png", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// ---- SECONDS and the frame loop ----

TEST(BootCapture, SecondsAsTheEntryReadsThem) {
    // None, or an option word in its place: the default. A word, not a
    // number, or a clock past a game century of updates is refused with why.
    const struct {
        Args args;
        // Empty when the value is to be refused, in which case `why` holds the start of the
        // expected message.
        std::optional<float> seconds;
        std::string why;
    } cases[] = {
        {{"--boot-capture", "out.png"}, 5.0f, ""},
        {{"--boot-capture", "out.png", "--ui-scale"}, 5.0f, ""},
        {{"--boot-capture", "out.png", "2.5"}, 2.5f, ""},
        {{"--boot-capture", "out.png", "-1"}, std::nullopt, "SECONDS -1 is below 0"},
        {{"--boot-capture", "out.png", "360000"}, 360000.0f, ""},
        {{"--boot-capture", "out.png", "abc"}, std::nullopt, "SECONDS \"abc\" is not a number of seconds"},
        {{"--boot-capture", "out.png", "nan"}, std::nullopt, "SECONDS \"nan\" is not a number of seconds"},
        {{"--boot-capture", "out.png", ""}, std::nullopt, "SECONDS \"\" is not a number of seconds"},
        {{"--boot-capture", "out.png", "1e9"}, std::nullopt, "SECONDS 1000000000 is past 360000"},
        {{"--boot-capture", "out.png", "inf"}, std::nullopt, "SECONDS inf is past 360000"},
    };
    // "--ui-scale" in the place of SECONDS leaves the default of 5, while "-1" with its single
    // dash is read as a number and refused for being below 0. The limit itself, 360000, is still
    // accepted.
    for (const auto& c : cases) {
        const auto got = boot_seconds_argument(c.args);
        if (c.seconds) {
            ASSERT_TRUE(got) << c.args.back() << ": " << got.error();
            EXPECT_EQ(*got, *c.seconds);
        } else {
            ASSERT_FALSE(got) << c.args.back();
            // Compares only the beginning, so the message may go on after the reason.
            EXPECT_TRUE(got.error().starts_with(c.why)) << got.error();
        }
    }
    // The typed word "nan" is refused when the text is read, but a NaN that is already a number
    // passes this check.
    EXPECT_FALSE(boot_seconds_refusal(std::numeric_limits<float>::quiet_NaN()));  // runs no frame
}

TEST(BootCapture, TheFrameLoopRunsTwoUpdatesPerThirtiethOfASecond) {
    const struct {
        float seconds;
        std::uint32_t frames;
    } cases[] = {{5.0f, 151},  {0.0f, 0},  {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {1.0f, 30},   {3.0f, 91}, {0.01f, 1}};
    // One second gives 30 frames, but 5 and 3 seconds give 151 and 91, one more than 30 per
    // second: the rounded clock is still just short of the end after 150 and 90 steps. Any
    // positive time runs at least one frame, and a NaN compares false and runs none.
    for (const auto& c : cases) {
        std::uint32_t updates = 0, draws = 0, inputs = 0;
        float last_input = 0;
        // The after_clock hook is left unset here, and inputs in the next test, so the loop has to
        // cope with hooks that are empty.
        BootFrameHooks hooks;
        hooks.update = [&] { ++updates; };
        hooks.wants_draw = [] { return false; };
        hooks.draw = [&] { ++draws; };
        hooks.inputs = [&](float elapsed) {
            ++inputs;
            last_input = elapsed;
        };
        EXPECT_EQ(boot_frame_loop(c.seconds, hooks), c.frames) << c.seconds;
        EXPECT_EQ(updates, 2 * c.frames);
        EXPECT_EQ(draws, 0u);  // the only drawn frame is the capture after the loop
        EXPECT_EQ(inputs, c.frames);
        if (c.frames > 0) {
            // The inputs hook gets the clock after it has moved on, so in the last frame it sees a
            // time at or past the end, and input scheduled for the very end is still reached.
            EXPECT_GE(last_input, c.seconds);
        }
    }
}

TEST(BootCapture, AFrameIsDrawnOnlyWhenWanted) {
    int frame = 0, draws = 0;
    BootFrameHooks hooks;
    hooks.update = [] {};
    hooks.after_clock = [&](float) { ++frame; };
    // One frame in ten asks to be drawn, so the 30 frames of one second give 3 draws.
    hooks.wants_draw = [&] { return frame % 10 == 0; };
    hooks.draw = [&] { ++draws; };
    EXPECT_EQ(boot_frame_loop(1.0f, hooks), 30u);
    EXPECT_EQ(draws, 3);
}

// ---- the options ----

TEST(BootCapture, CaptureSizes) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    const struct {
        const char* text;
        Size want;
    } cases[] = {
        {"640x360", std::pair{640u, 360u}}, {"+640x+360", std::pair{640u, 360u}}, {"640", std::nullopt},
        {"x360", std::nullopt},            {"-640x360", std::nullopt},          {"640x", std::nullopt},
        {"640x360x2", std::nullopt},       {"4294967296x1", std::nullopt},      {"0x360", std::pair{0u, 360u}},
    };
    // A plus sign is accepted and a minus sign is not, and 4294967296 is one more than 32 bits can
    // hold. "0x360" is a width of 0 and not a hexadecimal number. It can be read, and the
    // executable refuses it later for its empty side.
    for (const auto& c : cases) EXPECT_EQ(parse_capture_size(c.text), c.want) << c.text;
    // The first --capture-size wins, unlike the camera's options further down, where the last one
    // counts.
    const BootOptions first = read_boot_options(boot_args({"--capture-size", "800x600", "--capture-size", "640x480"}));
    EXPECT_EQ(first.width, 800u);
    EXPECT_EQ(first.height, 600u);
    // A size that cannot be read leaves 1280 × 800 here. The executable does not get that far with
    // it, because capture_size_refusal stops the run first.
    const BootOptions bad = read_boot_options(boot_args({"--capture-size", "640"}));
    EXPECT_EQ(bad.width, 1280u);
    EXPECT_EQ(bad.height, 800u);
}

TEST(BootCapture, SceneScales) {
    const struct {
        const char* text;
        std::optional<float> want;
    } cases[] = {{"2", 1.0f}, {"0.1", 0.25f}, {"0.5", 0.5f}, {"x", std::nullopt}, {"nan", std::nullopt}};
    // Values are brought into the range 0.25 to 1, so "2" becomes 1 and "0.1" becomes 0.25. Text
    // that is no number, and "nan", leave the scale unset.
    for (const auto& c : cases)
        EXPECT_EQ(read_boot_options(boot_args({"--scene-scale", c.text})).scene_scale, c.want) << c.text;
}

TEST(BootCapture, SettingLinesAndTheUiScale) {
    // The baseline: without any --setting the options equal the built-in defaults, so a capture
    // does not depend on settings from elsewhere.
    const BootOptions none = read_boot_options(boot_args({}));
    EXPECT_TRUE(none.options.store.entries.empty());
    EXPECT_EQ(none.options.audio, AudioOptions{});
    EXPECT_EQ(none.options.video, VideoOptions{});
    EXPECT_FALSE(none.realtime);
    EXPECT_FALSE(none.probe_out);

    // The second line has blanks around the equals sign, and both the key and the value must come
    // out without them.
    const BootOptions two = read_boot_options(
        boot_args({"--setting", "AudioMusicVolume=20", "--setting", "VideoMultisample = 4", "--setting",
                   "InputCancelAlt=256", "--realtime"}));
    EXPECT_EQ(two.options.audio.music_volume, 20);
    auto bindings = default_input_bindings();
    // The value 256 is expected to read as key 0 of the keyboard. Only the alternate key of this
    // one action changes, and all other bindings must equal the defaults.
    bindings[kActionCancel].alternate = KeyBinding{kDeviceKeyboard, 0};
    EXPECT_EQ(two.options.bindings, bindings);
    EXPECT_EQ(none.options.bindings, default_input_bindings());
    EXPECT_EQ(two.options.video.multisample, 4);
    EXPECT_EQ(two.options.store.entries.at("VideoMultisample"), "4");
    EXPECT_TRUE(two.realtime);
    // Settings from the command line hold for the run and must not be marked for saving.
    EXPECT_FALSE(two.options.store.persist);

    const BootOptions scaled =
        read_boot_options(boot_args({"--ui-scale", "150", "--setting", "GameUIScale=120", "--probe-out", "p.txt"}));
    // --ui-scale beats GameUIScale although the setting comes later on the command line. With the
    // unreadable "big" below, the setting's 120 stays in force.
    EXPECT_EQ(scaled.options.game.ui_scale, 150);
    EXPECT_EQ(scaled.probe_out, "p.txt");
    EXPECT_EQ(read_boot_options(boot_args({"--ui-scale", "big", "--setting", "GameUIScale=120"})).options.game.ui_scale,
              120);
    // An option in the place of SECONDS is still found.
    EXPECT_EQ(read_boot_options(Args{"--boot-capture", "out.png", "--ui-scale", "-30"}).options.game.ui_scale, -30);
}

// ---- the camera options ----

TEST(BootCamera, OnlyMovesOrFollowShotsMakeACamera) {
    // A field of view or smoothing only adjusts a camera and does not make one. A move that cannot
    // be read counts as no move.
    EXPECT_FALSE(boot_camera_from_options(boot_args({"--camera-fov", "60", "--camera-smooth", "1"})));
    EXPECT_FALSE(boot_camera_from_options(boot_args({"--camera", "bad"})));
    const auto follow = boot_camera_from_options(boot_args({"--camera-follow", "citizen 3@1-4"}));
    ASSERT_TRUE(follow);
    ASSERT_EQ(follow->follows.size(), 1u);
    // The text before the "@" is kept as it was typed, and its parts are given separately as well:
    // kind citizen, no name, number 3, from second 1 to second 4.
    EXPECT_EQ(follow->follows[0], follow_shot("citizen 3", 1.0f, 4.0f, FollowKind::Citizen, "", 3));
}

TEST(BootCamera, FollowShotSubjectsAndTimes) {
    testkit::LogCapture log(kBootLog);
    const struct {
        const char* value;
        std::optional<CameraFollow> want;
    } cases[] = {
        {"citizen@10", follow_shot("citizen", 10.0f, std::nullopt)},
        {"citizen@-2", follow_shot("citizen", -2.0f, std::nullopt)},
        {"profession Woodcutter 2@0-5", follow_shot("profession Woodcutter 2", 0, 5.0f, FollowKind::Profession,
                                                    "Woodcutter", 2)},
        {" boat  +1 @1", follow_shot(" boat  +1 ", 1.0f, std::nullopt, FollowKind::Boat, "", 1)},
        {"animal@1", follow_shot("animal", 1.0f, std::nullopt, FollowKind::Animal)},
        {"profession@1", std::nullopt},          // NAME is required
        {"citizen:3@1", std::nullopt},           // words are split at white space
        {"citizen 3 4@1", std::nullopt},
        {"citizen -1@1", std::nullopt},
        {"citizen 99999999999999999999@1", std::nullopt},
        {"ship@1", std::nullopt},
        {"citizen", std::nullopt},
        {"citizen@1-x", std::nullopt},
        {"citizen@nan", std::nullopt},
        {"citizen@1-inf", std::nullopt},
        {"citizen@-inf", std::nullopt},
    };
    // A dash right after the "@" is the sign of the start time, so "citizen@-2" starts at -2 and
    // has no end. The subject keeps its blanks as typed even though they are skipped when it is
    // split into words. A number may carry a plus sign but no minus sign, and one too large to
    // hold is refused.
    for (const auto& c : cases) EXPECT_EQ(parse_camera_follow(c.value), c.want) << c.value;
    EXPECT_NE(log.text().find("warning --camera-follow ship@1: expected SUBJECT@START[-END]"), std::string::npos)
        << log.text();
}

TEST(BootCamera, KeyframesWithNaNOrInfiniteNumbersAreRefused) {
    testkit::LogCapture log(kBootLog);
    const std::vector<std::string> values{"nan,0,0>1,1,1@1", "0,0,0>1,inf,1@1", "0,0,0>1,1,1@nan",
                                          "0,0,0>1,1,1@-inf", "0,0,0>1,1,1@2"};
    // Four of the five values are dropped, each for one number that is not finite, whether it is a
    // coordinate or the time. A NaN time would also have no place in the order the moves are
    // sorted into.
    const auto moves = parse_camera_paths(values);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].time, 2.0f);
    EXPECT_NE(log.text().find("warning --camera 0,0,0>1,1,1@nan: expected X,Y,Z>X,Y,Z@SECONDS"), std::string::npos)
        << log.text();
}

TEST(BootCamera, MovesSortStablyByTime) {
    testkit::LogCapture log(kBootLog);
    // The unreadable "oops" costs only itself and a warning. The two moves at second 1 keep the
    // order of the command line, and the one at second 3, given first, ends up last.
    const auto camera = boot_camera_from_options(boot_args({"--camera", "0,0,0>1,1,1@3", "--camera", "1,0,0>2,2,2@1",
                                                            "--camera", "oops", "--camera", "2,0,0>3,3,3@1"}));
    ASSERT_TRUE(camera);
    ASSERT_EQ(camera->moves.size(), 3u);
    EXPECT_EQ(camera->moves[0].from[0], 1.0f);
    EXPECT_EQ(camera->moves[1].from[0], 2.0f);
    EXPECT_EQ(camera->moves[2].time, 3.0f);
    EXPECT_EQ(camera->moves[0].to, (std::array<float, 3>{2, 2, 2}));
    EXPECT_NE(log.text().find("warning --camera oops: expected X,Y,Z>X,Y,Z@SECONDS"), std::string::npos) << log.text();
    // An ordinary comparison takes -0 and 0 as equal, and a stable sort would then leave them as
    // typed. The expected order 2, 1, 0 needs a comparison that puts -0 before 0.
    const auto negative = boot_camera_from_options(
        boot_args({"--camera", "0,0,0>0,0,0@0", "--camera", "1,0,0>0,0,0@-0", "--camera", "2,0,0>0,0,0@-1"}));
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->moves[0].from[0], 2.0f);
    EXPECT_EQ(negative->moves[1].from[0], 1.0f);  // -0 before +0
    EXPECT_EQ(negative->moves[2].from[0], 0.0f);
}

TEST(BootCamera, RigFovSmoothingAndClearView) {
    const Args move{"--camera", "0,0,0>1,1,1@1"};
    // Adds the options to a command line that already has one valid move. Without that move there
    // would be no camera and the dereference below would have nothing to read.
    const auto with = [&](Args extra) {
        Args a = boot_args(move);
        a.insert(a.end(), extra.begin(), extra.end());
        return *boot_camera_from_options(a);
    };
    using Rig = std::array<float, 5>;
    const struct {
        Args extra;
        Rig rig;
    } rigs[] = {
        {{}, kDefaultRig},
        {{"--camera-rig", "6"}, Rig{6, 2.6f, 0.8f, 8, 1}},
        {{"--camera-rig", "6,3,x"}, kDefaultRig},
        {{"--camera-rig", "1,2,3,4,5,6"}, kDefaultRig},
        {{"--camera-rig", " 6 , 3 "}, Rig{6, 3, 0.8f, 8, 1}},
        {{"--camera-rig", "1", "--camera-rig", "2"}, Rig{2, 2.6f, 0.8f, 8, 1}},
        {{"--camera-rig", "1,2,3,4,5"}, Rig{1, 2, 3, 4, 5}},
    };
    // Fewer than five numbers replace the first ones and leave the rest at their defaults, so "6"
    // changes only the first. One unreadable number or a sixth one drops the whole value, not just
    // that part. Blanks around a number are allowed, and the last --camera-rig wins.
    for (const auto& c : rigs) EXPECT_EQ(with(c.extra).rig, c.rig) << (c.extra.empty() ? "" : c.extra.back());
    EXPECT_EQ(with({}).fov, 40.0f);
    EXPECT_EQ(with({"--camera-fov", "60", "--camera-fov", "55"}).fov, 55.0f);
    EXPECT_EQ(with({"--camera-fov", " 60"}).fov, 40.0f);  // untrimmed
    // A field of view that would give an infinite or negative projection.
    for (const char* bad : {"0", "1", "179", "180", "-5", "inf", "nan"}) {
        // A fresh capture for each value: the text searched for is only a beginning, so a warning
        // about 179 left from an earlier round would also match the search for "1".
        testkit::LogCapture log(kBootLog);
        EXPECT_EQ(with({"--camera-fov", bad}).fov, 40.0f) << bad;
        EXPECT_NE(log.text().find(std::string("warning --camera-fov ") + bad), std::string::npos) << log.text();
    }
    // Close to the upper end but accepted: 179 is already refused above.
    EXPECT_EQ(with({"--camera-fov", "178.5"}).fov, 178.5f);
    EXPECT_EQ(with({}).smoothing, 0.6f);
    EXPECT_EQ(with({"--camera-smooth", "1.5"}).smoothing, 1.5f);
    const struct {
        const char* value;
        bool clear;
    } clears[] = {{"0", false}, {"00", true}, {"false", true}, {"", true}, {"1", true}};
    // Only the exact text "0" turns the clear view off. "00", "false" and an empty value all leave
    // it on.
    for (const auto& c : clears) EXPECT_EQ(with({"--camera-clear", c.value}).clear_view, c.clear) << c.value;
    EXPECT_TRUE(with({}).clear_view);
}

// ---- through the executable ----

// A picture past 4096 x 4096 pixels (8192 x 8192 took 2.4 GB) and a size
// that is not W x H are refused with the usage, before anything is set up.
TEST(BootCaptureRun, SizesPastTheLimitOrUnreadableAreRefused) {
    const fs::path out = fs::absolute("boot_large.png");
    const struct {
        const char* size;
        std::string why;
    } cases[] = {
        {"8192x8192", "--capture-size 8192x8192 is past 16777216 pixels (4096x4096)"},
        {"16384x4200", "--capture-size 16384x4200 is past 16777216 pixels"},
        {"4000000x10", "--capture-size 4000000x10 is past 16777216 pixels"},
        {"640", "--capture-size \"640\" is not WxH, two whole numbers of pixels"},
        {"-640x360", "--capture-size \"-640x360\" is not WxH"},
    };
    // The limit is on the product of the sides: 4096 × 4096 is 16,777,216, while 4000000 × 10 is
    // 40,000,000. Status 2 together with the usage line marks a command line that was refused.
    for (const auto& c : cases) {
        const Outcome r = run_boot({"--boot-capture", out.string(), "0.1", "--capture-size", c.size});
        EXPECT_EQ(r.status, 2) << c.size << ": " << r.err;
        EXPECT_NE(r.err.find("--boot-capture: " + c.why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("[--capture-size WxH, at most 4096x4096 pixels]"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_FALSE(capture_size_refusal(boot_args({"--capture-size", "4096x4096"})));
    // One very long side is fine for this check as long as the product is within the limit. 4097 ×
    // 4096 is 16,781,312 and just past it.
    EXPECT_FALSE(capture_size_refusal(boot_args({"--capture-size", "16777216x1"})));
    EXPECT_TRUE(capture_size_refusal(boot_args({"--capture-size", "4097x4096"})));
}

TEST(BootCaptureRun, TheSplashAndTheLoadingDialogOnTheDemoData) {
    const fs::path splash = fs::absolute("boot_splash.png");
    const Outcome a = run_boot({"--boot-capture", splash.string(), "1", "--capture-size", "640x360"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.err.find("showing Dialog/CorvelForge.rsc:resource"), std::string::npos) << a.err;
    // After one second only the first dialog has been shown. The run of three seconds below is
    // long enough for the loading dialog to follow.
    EXPECT_EQ(a.err.find("showing Dialog/Loading.rsc:resource"), std::string::npos) << a.err;
    EXPECT_NE(a.err.find("wrote " + splash.string()), std::string::npos) << a.err;
    const auto png = load_png(splash);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 640u);
    EXPECT_EQ(png->height, 360u);
    expect_like_reference(splash, "boot_splash.png");

    // The same run again writes the same file.
    const std::string first = bytes_of(splash);
    ASSERT_EQ(run_boot({"--boot-capture", splash.string(), "1", "--capture-size", "640x360"}).status, 0);
    // Byte for byte, so nothing that changes from run to run, such as the time of day, may reach
    // the picture or its file.
    EXPECT_EQ(bytes_of(splash), first);

    const fs::path loading = fs::absolute("boot_loading.png");
    const Outcome b = run_boot({"--boot-capture", loading.string(), "3", "--capture-size", "640x360"});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.err.find("showing Dialog/Loading.rsc:resource"), std::string::npos) << b.err;
    // The loading dialog has asked for the menu and fades out; the menu is
    // not entered yet.
    EXPECT_EQ(b.err.find("the main menu screen"), std::string::npos) << b.err;
    expect_like_reference(loading, "boot_loading.png");
}

TEST(BootCaptureRun, BadSizesSecondsAndProbeFiles) {
    const fs::path out = fs::absolute("boot_checks.png");
    // A picture left from an earlier run would make the check that nothing was written fail.
    fs::remove(out);
    // A zero side is refused with the usage, before anything is set up.
    const Outcome zero = run_boot({"--boot-capture", out.string(), "0", "--capture-size", "0x360"});
    EXPECT_EQ(zero.status, 2) << zero.err;
    EXPECT_NE(zero.err.find("--boot-capture: --capture-size 0x360 has a side of 0 pixels"), std::string::npos)
        << zero.err;
    EXPECT_FALSE(fs::exists(out));
    // Beyond the GPU's largest texture, within the picture's limit: 1280 × 800,
    // with a warning (the limit is the device's, known once it is made).
    const Outcome huge = run_boot({"--boot-capture", out.string(), "0", "--capture-size", "1000000x10"});
    ASSERT_EQ(huge.status, 0) << huge.err;
    EXPECT_NE(huge.err.find("--capture-size 1000000x10: each side must be"), std::string::npos) << huge.err;
    auto png = load_png(out);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1280u);
    EXPECT_EQ(png->height, 800u);

    // A clock past a game century of updates is refused with the usage.
    const Outcome forever = run_boot({"--boot-capture", out.string(), "2000000"});
    EXPECT_EQ(forever.status, 2);
    EXPECT_NE(forever.err.find("SECONDS 2000000 is past 360000"), std::string::npos) << forever.err;
    // "inf" is read as a number, so it is the upper limit that refuses it.
    EXPECT_EQ(run_boot({"--boot-capture", out.string(), "inf"}).status, 2);
}

// Probe answers that cannot be kept end the run with a message and a status
// that is not 0: a file that cannot be made stops it before it starts, a
// disk that fills stops it after the picture is written.
TEST(BootCaptureRun, ProbeAnswersThatCannotBeKept) {
    const fs::path out = fs::absolute("boot_probe_fail.png");
    fs::remove(out);
    const Outcome missing = run_boot({"--boot-capture", out.string(), "0.1", "--probe-out",
                                      "/nonexistent-folder/probes.txt", "--probe", "state@0.05"});
    // Status 101 is a run that failed, as opposed to the 2 of a command line that was refused.
    EXPECT_EQ(missing.status, 101);
    EXPECT_NE(missing.err.find("create probe out: /nonexistent-folder/probes.txt: No such file or directory"),
              std::string::npos)
        << missing.err;
    EXPECT_FALSE(fs::exists(out));
    // /dev/full is a Linux device that opens normally and answers each write with "no space left",
    // so the failure comes at the writing and not at the opening of the file.
    const Outcome full =
        run_boot({"--boot-capture", out.string(), "0.1", "--probe-out", "/dev/full", "--probe", "state@0.05"});
    EXPECT_EQ(full.status, 101);
    EXPECT_NE(full.err.find("write probe out: /dev/full: No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(fs::exists(out));
    fs::remove(out);
}

std::vector<nlohmann::json> json_lines(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path, std::ios::binary);
    // With exceptions turned off, a line that is no JSON becomes a discarded value and is still
    // counted, so the check on the number of lines can print the file instead of the test ending
    // in an exception.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

TEST(BootCaptureRun, AStateProbeOnTheDemoData) {
    const fs::path out = fs::absolute("boot_probe_state.png");
    const fs::path probes = fs::absolute("boot_probe_state.jsonl");
    const Outcome r = run_boot({"--boot-capture", out.string(), "4", "--probe", "state@3.5", "--probe-out",
                                probes.string(), "--capture-size", "320x200"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = json_lines(probes);
    ASSERT_EQ(lines.size(), 1u) << bytes_of(probes);
    const nlohmann::json& line = lines[0];
    EXPECT_EQ(line["command"], "state");
    EXPECT_EQ(line["t"], 3.5);
    const std::string loop = line["ok"]["loop"].get<std::string>();
    // Either loop is right at this moment, because the change from the loading dialog to the menu
    // happens around this time.
    EXPECT_TRUE(loop == "DialogLoaderLoop" || loop == "Game/Menu") << loop;
    EXPECT_EQ(line["ok"]["quit"], false);
    // The same line went to the log.
    EXPECT_NE(r.err.find("probe " + line.dump()), std::string::npos) << r.err;
    fs::remove(probes);
}

// The driver's frames, scripted input and picture on a context of the test
// kit's dialogs: the screen opens the modal dialog when the form's button
// is clicked. (The product's screens do not open dialogs on a press yet.)
TEST(BootCaptureRun, PressTypeAndProbeOnTestDialogs) {
    probe_test::ProbeFixture f;
    const ui::NodeId form = f.open(testkit::kInputFormDialog);
    // Looked up before the hook is set, because the hook compares the node of each event with it.
    const ui::NodeId ok = f.node(form, "buttonOk");
    f.screen->on_ui = [&](LoopContext& ctx, const ui::UiEvent& e) {
        // The new dialog goes on the screen's own stack, and the screen itself stays where it is.
        // The result is not needed here: the probes below show whether the dialog opened.
        if (e.node == ok) (void)open_modal_dialog(*f.screen->stack, ctx.ui(), testkit::kInputModalDialog);
        return Transition::stay();
    };
    const fs::path out = fs::absolute("boot_probe_text.png");
    const fs::path probes = fs::absolute("boot_probe_text.jsonl");
    // The times build on each other: the press at 0.1 opens the dialog, the probe at 0.2 sees it,
    // the text goes into its field at 0.3, the probe at 0.4 reads the field, and the run ends at
    // 0.5. Moving one step past another would break the next.
    const Args args{"--boot-capture", out.string(), "0.5", "--capture-size", "320x200",
                    "--press", "buttonOk@0.1", "--probe", "state@0.2",
                    "--text", "editModal=Hello@0.3", "--probe", "ui editModal@0.4",
                    "--probe-out", probes.string()};
    // Calls the driver in this process with the fixture's context, not through the executable, so
    // the hook above takes part. The length is passed as a number and has to match the "0.5" in
    // the arguments.
    ASSERT_EQ(boot_capture_frames(f.app, read_boot_options(args), args, out.string(), 0.5f), 0);
    const auto lines = json_lines(probes);
    ASSERT_EQ(lines.size(), 2u) << bytes_of(probes);
    // The dialog opened last is listed first, and the form is still open beneath it.
    EXPECT_EQ(lines[0]["ok"]["dialogs"],
              nlohmann::json::array({"Dialog\\InputModal.rsc:root", "Dialog\\InputForm.rsc:root"}));
    // The probe answers with a list of the nodes it found, and exactly one must be called
    // editModal.
    ASSERT_EQ(lines[1]["ok"].size(), 1u) << lines[1].dump();
    EXPECT_EQ(lines[1]["ok"][0]["text"], "Hello");
    expect_like_reference(out, "boot_probe_text.png");
    fs::remove(probes);
}

}  // namespace hm::app::boot_test
