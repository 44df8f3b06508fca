// The window's event handler on the fake window layer and a clock that moves
// only when told: the fixed-rate loop's update counts, quitting and closing,
// resizes and scale factors, the window's creation, the display modes, full
// screen, the pointer, the renderer's restart rules, the shadow filter taken
// without a restart, and the context's start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "../gfx/readback_support.hpp"
#include "fake_window.hpp"
#include "hm/app/app/handler.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/mod_package_writer.hpp"

namespace hm::app {
namespace handler_tests {
namespace {

using namespace fake_window;

// What a screen was asked: its updates, and every other operation.
struct ScreenCalls {
    int updates = 0;
    int other = 0;
    // With -1 the screen does not quit, since the update count only rises from 0 and cannot meet
    // it.
    int quit_at = -1;  // the update that answers Quit
};

// Answers each call with the most neutral value and counts it. The counters belong to the test and
// are held by reference, as the screen itself is moved into the context's screens.
class SpyScreen final : public ScreenLoop {
public:
    explicit SpyScreen(ScreenCalls& calls) : c_(calls) {}
    std::string_view name() const override { return "Spy"; }
    void load(LoopContext&) override { ++c_.other; }
    void enter(LoopContext&) override { ++c_.other; }
    void leave(LoopContext&) override { ++c_.other; }
    Transition update(LoopContext&, float dt) override {
        // However long the gap between two redraws was, each update must be told the same fixed
        // step.
        EXPECT_EQ(dt, kStepDt);
        // The count is raised before the comparison, so quit_at = 3 makes the third update the one
        // that quits.
        return ++c_.updates == c_.quit_at ? Transition::quit() : Transition::stay();
    }
    // The comma operator counts the call first and then gives the answer, here and in the
    // operations below.
    Transition ui_event(LoopContext&, const UiPointerEvent&) override { return ++c_.other, Transition::stay(); }
    Transition input_event(LoopContext&, const InputEvent&) override { return ++c_.other, Transition::stay(); }
    DialogStack* dialogs() override { return ++c_.other, nullptr; }
    bool script(LoopContext&, std::string_view) override { return ++c_.other, false; }
    const WorldView* scene() const override { return ++c_.other, nullptr; }
    ProbeAnswer probe(LoopContext&, const ProbeQuery&) override { return ++c_.other, ProbeAnswer{}; }
    const sim::SimState* town() const override { return ++c_.other, nullptr; }
    bool wants_snapshot() override { return ++c_.other, false; }
    std::int32_t cursor(const ui::UiContext&, std::int32_t, std::int32_t) override {
        return ++c_.other, kCursorArrow;
    }
    ScreenshotRequest take_screenshot_request() override { return ++c_.other, ScreenshotRequest::None; }

private:
    ScreenCalls& c_;
};

// Defaults apart from the store's persist flag. The start-up test depends on that, as it expects
// the first build to match the configuration made from these defaults.
GameOptions test_options() {
    GameOptions o;
    o.store.persist = false;
    return o;
}

// One package under the name data0.pkg, which is why the context is later expected to have a base
// package count of 1.
std::vector<PackageFile> demo_packages() {
    const auto bytes = demo_package();
    return {PackageFile{"data0.pkg", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
}

// Renderers are slow to build on the software GPU: one is kept between the
// tests, with the log of its surface.
std::unique_ptr<GpuRenderer>& pooled_renderer() {
    // Empty until a test's TearDown puts a renderer in, and empty again while a test has it on
    // loan.
    static std::unique_ptr<GpuRenderer> r;
    return r;
}
const std::shared_ptr<SurfaceLog>& pooled_surface_log() {
    // The kept renderer holds on to the surface it was built with, and that surface writes to this
    // log. The log therefore has to stay the same object across the tests and is reset in place.
    static const auto log = std::make_shared<SurfaceLog>();
    return log;
}

class WindowHandler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("HOLLENMARK_MUTE", "1", 1);
        ::setenv("HOLLENMARK_SEED", "7", 1);
    }
    // Frees the kept renderer when the suite ends, instead of leaving it to the destruction of
    // statics at exit.
    static void TearDownTestSuite() { pooled_renderer().reset(); }

    void SetUp() override {
        // The window must use the log of the kept renderer's surface; with its own log, a borrowed
        // renderer's presents would be counted where the test does not look.
        layer->next->surface_log = pooled_surface_log();
        *pooled_surface_log() = SurfaceLog{};
        app = app_new(test_options(), loop.proxy(), demo_packages(), std::nullopt, {}, layer);
        // Put in before the first event, so that no redraw is timed by the real clock.
        app.clock = clock;
        // The build hands out the kept renderer with the wanted settings; a
        // test that drops it makes the next build a real one.
        app.build_renderer = [this](RendererWindow& w, const RendererProxy& post, const RendererConfig& c) {
            // Recorded before the check of lend, so that a test can see which build was asked for
            // even when no renderer is delivered.
            builds.push_back(c);
            if (!lend) return;
            std::unique_ptr<GpuRenderer> r = std::move(pooled_renderer());
            // Builds a real renderer only when the pool is empty: in the first test, or after one
            // that dropped its renderer.
            if (!r) create_window_renderer(w, [&](std::unique_ptr<GpuRenderer> made) { return r = std::move(made), true; }, c);
            // A borrowed renderer may still carry the last test's shader detail. It is brought to
            // the wanted settings and given the new configuration, so that it looks freshly built.
            set_shader_detail(*r, c.shader_detail);
            r->config = c;
            // Goes through the loop's queue, so the renderer reaches the app only at the next
            // deliver(), like one that was finished later.
            post(std::move(r));
        };
    }
    // Puts the renderer back for the next test. If a restart left the app without one, the pool
    // stays empty and the next build is a real one.
    void TearDown() override {
        if (app.renderer) pooled_renderer() = std::move(app.renderer);
    }

    FakeWindow& window() { return *layer->next; }
    SurfaceLog& surface() { return *pooled_surface_log(); }

    // Resume, the renderer's arrival and the context, with a spy as the screen.
    void start() {
        // The order matters: Resumed makes the window and asks for the renderer, and only
        // delivering the posted renderer creates the context, whose screens can then be replaced.
        app_window_event(app, Resumed{}, loop);
        loop.deliver(app);
        ASSERT_TRUE(app.renderer && app.context);
        app.context->screens = new_screens(std::make_unique<SpyScreen>(calls));
        // Clears what the start-up asked for, so that the tests count from zero.
        window().calls.clear();
        surface().presents = surface().configures = 0;
    }
    void redraw() { app_window_event(app, RedrawRequested{}, loop); }

    // The loop, layer and clock are declared before the app, so the app is destroyed first, while
    // they still exist.
    FakeLoop loop;
    std::shared_ptr<FakeLayer> layer = std::make_shared<FakeLayer>();
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    App app;
    ScreenCalls calls;
    std::vector<RendererConfig> builds;
    // Set to false to hold the renderer back, which leaves the app in the middle of a restart.
    bool lend = true;
};

// ---- the fixed-rate loop ----

TEST_F(WindowHandler, UpdatesPerRedrawFollowTheAccumulator) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> gaps;  // microseconds before each redraw after the first
        std::vector<int> updates;        // per redraw after the first
        std::int64_t rest;
    };
    // A step is 16,666 microseconds. Two gaps of 16,665 add up to 33,330: one update and 16,664
    // left over. A gap of 66,666 gives four updates and 2 left, but one microsecond more gives a
    // single update and no debt, so a stall is not caught up. A clock that runs backwards adds
    // nothing.
    const Case cases[] = {
        {"no gap", {0}, {0}, 0},
        {"just short twice", {16'665, 16'665}, {0, 1}, 16'664},
        {"one step", {16'666}, {1}, 0},
        {"below the limit", {66'666}, {4}, 2},
        {"at the limit", {66'667}, {1}, 0},
        {"a long stall", {5'000'000}, {1}, 0},
        {"the clock went back", {-40'000, 16'666}, {0, 1}, 0},
    };
    bool started = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The app is started once and the cases share it; the resets below are what makes them
        // independent.
        if (!started) {
            start();
            started = true;
        }
        // Without a last redraw the next one counts as the first again, so the time that passed in
        // the previous case is not charged to this one.
        app.last_redraw.reset();
        app.accumulator_us = 0;
        calls.updates = 0;
        const int presents = surface().presents;
        // The first redraw runs one update at once and owes nothing.
        redraw();
        EXPECT_EQ(calls.updates, 1);
        EXPECT_EQ(app.accumulator_us, 0);
        for (std::size_t i = 0; i < c.gaps.size(); ++i) {
            clock->advance_us(c.gaps[i]);
            const int before = calls.updates;
            redraw();
            // Numbered from 2, as the redraw before the loop was the first.
            EXPECT_EQ(calls.updates - before, c.updates[i]) << "redraw " << i + 2;
        }
        EXPECT_EQ(app.accumulator_us, c.rest);
        // Each redraw presents once, whether it ran no update or four; updates and drawing are not
        // tied to each other.
        EXPECT_EQ(surface().presents - presents, static_cast<int>(c.gaps.size()) + 1);  // one draw each
    }
    EXPECT_FALSE(loop.exited);
}

TEST_F(WindowHandler, AScreenThatQuitsStopsTheUpdatesAndTheDraw) {
    start();
    redraw();
    // The first redraw has already run update 1, and three steps of time owe updates 2, 3 and 4.
    // Quitting at 3 leaves the fourth undone.
    calls.quit_at = 3;  // the second of the three that the next redraw owes
    const int presents = surface().presents;
    clock->advance_us(3 * kStepUs);
    redraw();
    EXPECT_EQ(calls.updates, 3);
    // The step of the quitting update has been taken off, so of 3 × 16,666 microseconds one step
    // remains.
    EXPECT_EQ(app.accumulator_us, kStepUs);  // the third stays owed
    EXPECT_EQ(surface().presents, presents);
    EXPECT_TRUE(loop.exited);
}

TEST_F(WindowHandler, ClosingEndsTheLoopWithoutAskingTheScreens) {
    start();
    redraw();
    // Set to zero because drawing the first frame also asks the screen for things, which would be
    // counted in other.
    calls = ScreenCalls{};
    const int presents = surface().presents;
    app_window_event(app, CloseRequested{}, loop);
    EXPECT_TRUE(loop.exited);
    EXPECT_EQ(calls.updates, 0);
    // This covers leave() as well: closing the window does not even tell the screen that it is
    // being left.
    EXPECT_EQ(calls.other, 0);
    EXPECT_EQ(surface().presents, presents);
}

TEST_F(WindowHandler, NothingIsDrawnOrUpdatedBeforeTheContext) {
    app_window_event(app, Resumed{}, loop);
    // The posted message waits in the queue, so the events that follow meet an app with a window
    // but neither renderer nor context.
    ASSERT_EQ(loop.posted->size(), 1u);  // the renderer is on its way
    app_window_event(app, RedrawRequested{}, loop);
    app_window_event(app, AboutToWait{}, loop);
    app_window_event(app, ScaleFactorChanged{2.0}, loop);
    EXPECT_EQ(window().redraws, 0);
    // An early redraw must not start the timing, or the first frame would owe the updates of the
    // whole loading time.
    EXPECT_FALSE(app.last_redraw);
    loop.deliver(app);
    EXPECT_TRUE(app.context);
    // Installing the context asks for the first redraw. After that each AboutToWait asks for
    // another, which keeps the frames coming.
    EXPECT_EQ(window().redraws, 1);
    app_window_event(app, AboutToWait{}, loop);
    EXPECT_EQ(window().redraws, 2);
}

TEST_F(WindowHandler, SurfaceSizesAndScaleFactors) {
    start();
    struct Size {
        std::uint32_t w, h;
        Size2 want;
    };
    // A side of 0, as a minimized window may report, is raised to 1 on its own: 0 × 300 becomes 1
    // × 300. The surface and the renderer must agree on the result.
    for (const Size& s : {Size{800, 600, {800, 600}}, Size{0, 0, {1, 1}}, Size{0, 300, {1, 300}}, Size{1280, 800, {1280, 800}}}) {
        app_window_event(app, WindowResized{s.w, s.h}, loop);
        EXPECT_EQ(app.renderer->surface_size, s.want) << s.w << "x" << s.h;
        ASSERT_TRUE(surface().last);
        EXPECT_EQ(surface().last->width, s.want.width);
        EXPECT_EQ(surface().last->height, s.want.height);
    }
    // The same size again configures nothing.
    const int configures = surface().configures;
    app_window_event(app, WindowResized{1280, 800}, loop);
    EXPECT_EQ(surface().configures, configures);
    // A redraw follows the window's own size.
    window().size = {640, 480};
    // No resize event was sent. The redraw itself compares the window's size with the surface's,
    // so a missed event is made up for at the next frame.
    redraw();
    EXPECT_EQ(app.renderer->surface_size, (Size2{640, 480}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A scale that cannot be used becomes 1: zero, a negative value, NaN, and 1e300, which is
    // finite as a double but too large for a float.
    const std::pair<double, float> scales[] = {{1.5, 1.5f}, {0.0, 1.0f}, {-1.0, 1.0f}, {nan, 1.0f},
                                               {1e300, 1.0f}, {2.0, 2.0f}};
    for (const auto& [given, want] : scales) {
        app_window_event(app, ScaleFactorChanged{given}, loop);
        EXPECT_EQ(app.context->scale_factor, want) << given;
    }
}

// ---- start-up ----

TEST_F(WindowHandler, StartUpInOrder) {
    // Scale and modes are set before the resume, because the context takes them over when it is
    // made.
    window().scale = 1.25;
    window().modes = {{1920, 1080, 60'000}};
    app_window_event(app, Resumed{}, loop);
    ASSERT_EQ(layer->created.size(), 1u);
    EXPECT_EQ(layer->created[0].first, "Tarrowin");
    // The test options name no window size, so this is the fallback that the window size cases
    // below describe.
    EXPECT_EQ(layer->created[0].second, (WindowSize{{1280, 800}, true}));
    EXPECT_TRUE(window().text_input);
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0], renderer_config_from(test_options().video));
    // A second resume makes no second window.
    app_window_event(app, Resumed{}, loop);
    EXPECT_EQ(layer->created.size(), 1u);

    loop.deliver(app);
    ASSERT_TRUE(app.context);
    // The packages and settings wait in the app until the context is made, and are handed over to
    // it then.
    EXPECT_FALSE(app.pending_packages);
    EXPECT_FALSE(app.pending_settings);
    EXPECT_EQ(app.context->scale_factor, 1.25f);
    // The settings were applied once: full screen is on by default, and no
    // mode of -1 × -1 exists.
    EXPECT_EQ(window().calls, (std::vector<std::string>{"borderless", "pointer shown", "grab none"}));
    // The display list came from the renderer and the monitor.
    const DisplayList& list = app.context->options.display_list;
    ASSERT_FALSE(list.adapters.empty());
    // The refresh rate is kept as a fraction of the monitor's millihertz: 60,000 / 1000 is 60
    // hertz.
    EXPECT_EQ(list.adapters[0].outputs.at(0).modes, (std::vector<VideoMode>{{1920, 1080, {{60'000, 1000}}}}));
    EXPECT_EQ(list.monitor_present, 1u);
    EXPECT_EQ(list.monitor_width, 1920u);
    EXPECT_EQ(list.multisample_counts.at(0), 0u);
    EXPECT_EQ(window().redraws, 1);

    // A second renderer (a restart) is installed without applying the
    // settings again.
    window().calls.clear();
    // Changed while no renderer is installed, so the one that arrives must take the window's size
    // of that moment and not the size it last had.
    window().size = {1024, 768};
    std::unique_ptr<GpuRenderer> again = std::move(app.renderer);
    // Sends the same renderer back as if it were newly built. The context already exists, so this
    // takes the path of a restart.
    app_window_event(app, AppEvent{RendererReady{std::move(again)}}, loop);
    EXPECT_TRUE(window().calls.empty());
    EXPECT_EQ(app.renderer->surface_size, (Size2{1024, 768}));
}

TEST_F(WindowHandler, TheContextTakesTheDataFolderAndItsMods) {
    // The folder need not exist; the test only follows the path into the context. The mod's file
    // is passed in directly.
    const std::filesystem::path folder = "/nonexistent/WinData";
    GameOptions o = test_options();
    // Mods are switched on by name through the stored settings, so the entry has to be there
    // before the context is made.
    o.store.entries["ModEnabled_Extra"] = "true";
    testkit::ModPkm pkm;
    pkm.title = "Extra";
    pkm.entries = {"Dialog/Extra.rsc"};
    // Replaces the fixture's app, and with it the build function from SetUp. That is why a smaller
    // one follows that only borrows or builds the renderer.
    app = app_new(std::move(o), loop.proxy(), demo_packages(), folder, {testkit::mod_file("Extra", pkm)}, layer);
    app.build_renderer = [this](RendererWindow& w, const RendererProxy& post, const RendererConfig& c) {
        std::unique_ptr<GpuRenderer> r = std::move(pooled_renderer());
        if (!r) create_window_renderer(w, [&](std::unique_ptr<GpuRenderer> made) { return r = std::move(made), true; }, c);
        post(std::move(r));
    };
    app_window_event(app, Resumed{}, loop);
    loop.deliver(app);
    ASSERT_TRUE(app.context);
    EXPECT_EQ(app.context->windata, folder);
    ASSERT_EQ(app.context->mods.mods.size(), 1u);
    EXPECT_EQ(app.context->mods.mods[0].name, "Extra");
    EXPECT_EQ(enabled_mod_names(app.context->mods), (std::vector<std::string>{"Extra"}));
    // The enabled mod is mounted after the base package.
    EXPECT_EQ(app.context->base_package_count, 1u);
    // One base package and one enabled mod.
    EXPECT_EQ(app.context->resources->packages.size(), 2u);

    // The installer's result reaches the context's mod list; nothing is
    // mounted before a reload.
    testkit::LogCapture log(kGameLog);
    // A name with an equals sign is refused with a warning in the game log. The message goes
    // through the proxy like the installer's own, and is handled only when it is delivered.
    ASSERT_TRUE(loop.proxy()(AppEvent{ModsInstalled{{testkit::mod_file("Bad=Name", pkm)}}}));
    loop.deliver(app);
    EXPECT_NE(log.text().find("warning an installed mod's name is not usable: \"Bad=Name\""), std::string::npos)
        << log.text();
    EXPECT_EQ(app.context->resources->packages.size(), 2u);
}

TEST_F(WindowHandler, FailedStartsStopTheProgram) {
    // A package that does not read: the stop "game data", not a blank window.
    app = app_new(test_options(), loop.proxy(), {PackageFile{"data0.pkg", {1, 2, 3}}}, std::nullopt, {}, layer);
    // The renderer is delivered as usual, so the failure can only come from reading the three
    // bytes of the package when the context is made.
    app.build_renderer = [](RendererWindow& w, const RendererProxy& post, const RendererConfig& c) {
        std::unique_ptr<GpuRenderer> r = std::move(pooled_renderer());
        if (!r) create_window_renderer(w, [&](std::unique_ptr<GpuRenderer> made) { return r = std::move(made), true; }, c);
        post(std::move(r));
    };
    app_window_event(app, Resumed{}, loop);
    loop.deliver(app);
    EXPECT_FALSE(app.context);
    ASSERT_TRUE(app.stop);
    EXPECT_EQ(app.stop->step, "game data");
    // The error begins with the package's file name, so that the player can see which file did not
    // read.
    EXPECT_TRUE(app.stop->error.starts_with("data0.pkg: ")) << app.stop->error;
    EXPECT_TRUE(loop.exited);

    // A window that cannot be made.
    FakeLoop other;
    // The second half uses its own loop and app, since the first loop has already been told to
    // exit and would hide a missing exit here.
    layer->refuse = "no such display mode";
    App refused = app_new(test_options(), other.proxy(), demo_packages(), std::nullopt, {}, layer);
    app_window_event(refused, Resumed{}, other);
    ASSERT_TRUE(refused.stop);
    EXPECT_EQ(refused.stop->step, "create window");
    EXPECT_EQ(refused.stop->error, "no such display mode");
    EXPECT_TRUE(other.exited);
    // An empty queue shows that no renderer was on its way: the start ended at the window.
    EXPECT_TRUE(other.posted->empty());
}

TEST(WindowSizes, FromTheSettingsAndTheMonitor) {
    struct Case {
        std::int32_t w, h;
        std::optional<MonitorRect> monitor;
        WindowSize want;
    };
    const MonitorRect hd{0, 0, 1920, 1080};
    const WindowSize fallback{{1280, 800}, true};
    // A size from the settings counts only if both sides are positive, each is at most 16,384, and
    // it fits the monitor. 1920 × 1080 just fits and 1921 does not; with no monitor known, 2560 ×
    // 1440 is accepted. Otherwise the fallback is used whole, not side by side.
    const Case cases[] = {
        {-1, -1, hd, fallback},
        {-1, 600, hd, fallback},
        {0, 600, hd, fallback},
        {1600, 900, hd, {{1600, 900}, false}},
        {1920, 1080, hd, {{1920, 1080}, false}},
        {1921, 1080, hd, fallback},
        {2560, 1440, hd, fallback},
        {2560, 1440, std::nullopt, {{2560, 1440}, false}},
        {16'385, 800, std::nullopt, fallback},
        {16'384, 16'384, std::nullopt, {{16'384, 16'384}, false}},
    };
    for (const Case& c : cases) {
        GameOptions o = test_options();
        o.video.window_width = c.w;
        o.video.window_height = c.h;
        EXPECT_EQ(initial_window_size(&o, c.monitor), c.want) << c.w << "x" << c.h;
    }
    // Without any options the fallback is used, even with a monitor known.
    EXPECT_EQ(initial_window_size(nullptr, hd), fallback);
}

TEST(DisplayModes, CollectedAndSorted) {
    struct Case {
        const char* name;
        std::vector<MonitorMode> modes;
        std::optional<std::uint32_t> frequency;
        std::vector<DisplayMode> want;
    };
    using Rates = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // Modes are ordered by width, height and whole hertz. 59,940 millihertz counts as 59 and so
    // comes before 60, while 60,500 and 60,000 both count as 60 and keep their reported order. A
    // repeated rate is listed once. With no modes there is one entry of the window's size, at the
    // display's frequency or at 60/1.
    const Case cases[] = {
        {"both rates of one size, as 59 and 60 hertz",
         {{1920, 1080, 60'000}, {1280, 720, 60'000}, {1920, 1080, 59'940}, {1920, 1080, 60'000}},
         std::nullopt,
         {{1280, 720, Rates{{60'000, 1000}}}, {1920, 1080, Rates{{59'940, 1000}, {60'000, 1000}}}}},
        {"by width, then height",
         {{1024, 768, 75'000}, {800, 600, 60'000}, {1024, 600, 60'000}},
         std::nullopt,
         {{800, 600, Rates{{60'000, 1000}}}, {1024, 600, Rates{{60'000, 1000}}}, {1024, 768, Rates{{75'000, 1000}}}}},
        {"one whole hertz keeps the reported order",
         {{800, 600, 60'500}, {800, 600, 144'000}, {800, 600, 60'000}},
         std::nullopt,
         {{800, 600, Rates{{60'500, 1000}, {60'000, 1000}, {144'000, 1000}}}}},
        {"no modes: the window at the display frequency", {}, 75u, {{1280, 800, Rates{{75'000, 1000}}}}},
        {"no modes and no frequency", {}, std::nullopt, {{1280, 800, Rates{{60, 1}}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(collect_display_modes(c.modes, {1280, 800}, c.frequency), c.want) << c.name;
}

// ---- the settings applied ----

TEST_F(WindowHandler, FullScreenWindowSizeAndPointer) {
    // Set before the start, as the display list is filled then. The 59.94 hertz mode stands ahead
    // of the two equal 60 hertz modes, so taking merely the first mode of the size would be
    // noticed.
    window().modes = {{1280, 720, 60'000}, {1920, 1080, 59'940}, {1920, 1080, 60'000}, {1920, 1080, 60'000}};
    start();
    struct Case {
        const char* name;
        void (*set)(GameOptions&);
        std::vector<std::string> want;
    };
    // A size is asked for only when windowed, when it fits the monitor and when it differs from
    // the window's own: 1600 × 900 is requested, 1280 × 800 and 4000 × 900 are not. Full screen
    // needs a mode of the exact size and rate, and becomes borderless when none exists.
    const Case cases[] = {
        {"the first 60 hertz mode of the size",
         [](GameOptions& o) { o.video.width = 1920, o.video.height = 1080; },
         {"exclusive 1920x1080@60000", "pointer shown", "grab none"}},
        {"59.94 hertz as 59940/1000",
         [](GameOptions& o) { o.video.width = 1920, o.video.height = 1080, o.video.refresh_n = 59'940, o.video.refresh_d = 1000; },
         {"exclusive 1920x1080@59940", "pointer shown", "grab none"}},
        {"a denominator of 0 counts as 1",
         [](GameOptions& o) { o.video.width = 1280, o.video.height = 720, o.video.refresh_d = 0; },
         {"exclusive 1280x720@60000", "pointer shown", "grab none"}},
        {"no such mode: borderless",
         [](GameOptions& o) { o.video.width = 1600, o.video.height = 900; },
         {"borderless", "pointer shown", "grab none"}},
        {"windowed at the settings' size",
         [](GameOptions& o) { o.video.fullscreen = false, o.video.window_width = 1600, o.video.window_height = 900; },
         {"windowed", "size 1600x900", "pointer shown", "grab none"}},
        {"windowed at the window's own size",
         [](GameOptions& o) { o.video.fullscreen = false, o.video.window_width = 1280, o.video.window_height = 800; },
         {"windowed", "pointer shown", "grab none"}},
        {"windowed without a size",
         [](GameOptions& o) { o.video.fullscreen = false; },
         {"windowed", "pointer shown", "grab none"}},
        {"windowed past the monitor",
         [](GameOptions& o) { o.video.fullscreen = false, o.video.window_width = 4000, o.video.window_height = 900; },
         {"windowed", "pointer shown", "grab none"}},
        {"the game's own pointer, clipped",
         [](GameOptions& o) { o.video.fullscreen = false, o.input.mouse_display = true, o.input.mouse_clipping = true; },
         {"windowed", "pointer hidden", "grab confined"}},
    };
    for (const Case& c : cases) {
        GameOptions& o = app.context->options;
        // The display list and revision are carried over the reset. The list is filled at the
        // start only, and a revision that fell back could equal the one already applied.
        const DisplayList list = o.display_list;
        const std::int32_t revision = o.revision;
        o = test_options();
        o.display_list = list;
        c.set(o);
        // The raised revision is the signal: the next redraw compares it with the applied one,
        // applies the settings and stores the new number.
        o.revision = revision + 1;
        window().calls.clear();
        redraw();
        EXPECT_EQ(window().calls, c.want) << c.name;
        EXPECT_EQ(app.applied_settings_change, static_cast<std::uint32_t>(o.revision));
        // Nothing changed: nothing is asked again.
        window().calls.clear();
        // With the revision unchanged the second redraw asks for nothing, so the window is not
        // switched again with each frame.
        redraw();
        EXPECT_TRUE(window().calls.empty()) << c.name;
    }
}

TEST_F(WindowHandler, RefusedPointerGrabs) {
    start();
    struct Case {
        bool clipping;
        std::set<CursorGrab> refused;
        std::vector<std::string> grabs;
    };
    // Clipping tries to confine the pointer and, if that is refused, to lock it. When both are
    // refused it gives up without a further call, and a refused release is not followed by another
    // attempt either.
    const Case cases[] = {
        {true, {}, {"grab confined"}},
        {true, {CursorGrab::Confined}, {"grab confined", "grab locked"}},
        {true, {CursorGrab::Confined, CursorGrab::Locked}, {"grab confined", "grab locked"}},
        {false, {CursorGrab::None}, {"grab none"}},
    };
    for (const Case& c : cases) {
        window().refused = c.refused;
        app.context->options.input.mouse_clipping = c.clipping;
        window().calls.clear();
        // Called directly, without a new revision: the pointer's grab follows the current options
        // whenever the window state is applied.
        app_window_state_event(app);
        std::vector<std::string> grabs;
        // Other requests of the same call, such as the pointer's visibility, are not part of this
        // test.
        for (const std::string& call : window().calls)
            if (call.starts_with("grab")) grabs.push_back(call);
        EXPECT_EQ(grabs, c.grabs);
    }
}

TEST_F(WindowHandler, WhichSettingsRestartTheRenderer) {
    struct Case {
        const char* name;
        void (*set)(VideoOptions&);
        bool restart;
    };
    const Case cases[] = {
        {"shader detail", [](VideoOptions& v) { v.shader_detail = 0; }, false},
        {"reflection detail", [](VideoOptions& v) { v.reflection_detail = 3; }, false},
        {"vertical sync", [](VideoOptions& v) { v.vsync = false; }, false},
        {"window size", [](VideoOptions& v) { v.window_width = 1000, v.window_height = 700; }, false},
        {"multisample", [](VideoOptions& v) { v.multisample = 3; }, true},
        {"texture filter", [](VideoOptions& v) { v.texture_filter = 8; }, true},
        {"shadow scalar", [](VideoOptions& v) { v.shadow_scalar = 2; }, true},
        {"interface", [](VideoOptions& v) { v.interface = 0; }, true},
        {"adapter", [](VideoOptions& v) { v.adapter = 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh app by calling SetUp and TearDown by hand. The calls that the
        // framework makes around the test do no harm: after the last TearDown here the app has no
        // renderer left to put back.
        SetUp();
        lend = true;
        start();
        lend = false;  // a restart's build: the renderer arrives later
        builds.clear();
        VideoOptions& v = app.context->options.video;
        c.set(v);
        // Without a new revision the redraw would not notice the changed option.
        ++app.context->options.revision;
        const int configures = surface().configures;
        redraw();
        if (c.restart) {
            // The old renderer is given up at once, before the new one exists, so the code that
            // follows must cope with an app without a renderer.
            EXPECT_FALSE(app.renderer);
            ASSERT_EQ(builds.size(), 1u);
            EXPECT_EQ(builds[0], renderer_config_from(v));
            // Until the new renderer arrives a redraw does nothing, but the
            // screens still take input.
            const ScreenCalls before = calls;
            // A whole step passes, so a redraw that still ran updates would be caught.
            clock->advance_us(kStepUs);
            redraw();
            EXPECT_EQ(calls.updates, before.updates);
            EXPECT_EQ(calls.other, before.other);
            // The context outlives the renderer, and input goes on reaching the screens through it
            // during the restart.
            app_window_event(app, WindowInput{MouseButtonInput{MouseButton{MouseButton::Kind::Left, 0}, true}}, loop);
            EXPECT_GT(calls.other, before.other);
        } else {
            ASSERT_TRUE(app.renderer);
            EXPECT_TRUE(builds.empty());
            EXPECT_EQ(app.renderer->config, renderer_config_from(v));
            const bool vsync_changed = std::string_view(c.name) == "vertical sync";
            // Of the settings that keep the renderer only vertical sync concerns the surface. It
            // is configured once with the other present mode, while the rest leave it alone.
            EXPECT_EQ(surface().configures - configures, vsync_changed ? 1 : 0);
            EXPECT_EQ(surface().last->present_mode,
                      vsync_changed ? gfx::PresentMode::AutoNoVsync : gfx::PresentMode::AutoVsync);
        }
        // Puts the renderer back in the pool. After a restart case there is none, and the next
        // case's start builds a real one.
        TearDown();
    }
}

// Level ground with a wall 4 high whose shadow falls to -x; the camera
// looks down on the shadow's side edge from close by, so that the filter's
// penumbra spans many pixels.
struct WallScene {
    WorldView view;
    FrameParams params;
};
WallScene wall_scene() {
    constexpr std::uint32_t kCells = 32;
    // A grid of 32 cells has 33 points on each side, and all heights start at 0.
    terrain::HeightField field{std::vector<std::int16_t>(std::size_t{kCells + 1} * (kCells + 1), 0), kCells + 1};
    TerrainScene s = testing::terrain_mesh_scene(field, kCells);
    // One texel of four bytes for each cell, the same everywhere, so the ground has no pattern of
    // its own that could be taken for a shadow edge.
    for (std::uint32_t i = 0; i < kCells * kCells; ++i) s.transition_texels.insert(s.transition_texels.end(), {0, 0, 255, 0});
    s.grass = s.dirt = s.snow = s.rock = testing::one_bgra_pixel({90, 160, 60});
    s.heights = std::move(field.heights);
    s.size = kCells;
    for (auto& v : s.vertices) {
        // Heights are stored in steps of 1/256, so 4 units are 1024. Only the mesh's vertices are
        // raised; the height table handed over above stays level.
        if (v.x >= -2 && v.x <= 2 && v.y >= -6 && v.y <= 6) v.height = 4 * 256;
    }
    Lighting light = testing::overhead_light();
    const float e = 30 * 3.14159265f / 180;
    // The sun stands 30 degrees above the horizon and shines towards -x. A wall 4 high then throws
    // a shadow about 4 / tan 30° = 6.9 long, from its foot near x = -2 to about -8.9.
    light.sun_dir = {-std::cos(e), 0, -std::sin(e)};
    WallScene w{world_view_new(std::move(s), OrbitCamera{}, light), {}};
    // The camera is 2 units above (-6, 6). That point is inside the shadow's length and on the
    // line y = 6 where the wall ends, so the shadow's side edge crosses the picture.
    w.params.camera = cinematic_view_globals(w.view, {-6, 6, 2}, {-6, 6, 0}, 60, 1.0f, 0);
    return w;
}

// The first frame fits the shadow box; the second draws with it.
std::vector<std::uint8_t> wall_picture(GpuRenderer& r, const WallScene& w) {
    set_scene(r, w.view);
    // The result is dropped on purpose: after a new scene this frame only brings the shadow box
    // into place.
    capture_frame(r, w.params);
    return capture_frame(r, w.params);
}

std::size_t pixels_apart(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Pictures of different sizes count as different in all pixels of the larger one, so they
    // cannot pass as equal.
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 4;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 4) != 0 ? 1 : 0;
    return n;
}

// The pipelines whose shaders read the shadow filter.
std::vector<gfx::RenderPipeline> filtered_pipelines(const GpuRenderer& r) {
    // The list holds copies of the handles in a fixed order, so one taken before a change can be
    // compared entry by entry with one taken after it. A pipeline that begins to read the shadow
    // filter has to be added here, or its rebuild goes unchecked.
    std::vector<gfx::RenderPipeline> out{r.terrain.terrain, r.terrain.depth, r.scene_geometry.pipelines.river,
                                         r.scene_geometry.pipelines.lake};
    const auto add = [&](const auto& list) { out.insert(out.end(), list.begin(), list.end()); };
    add(r.terrain.lighter);
    add(r.terrain.unclipped);
    add(r.models.colour);
    add(r.models.skinned_colour);
    add(r.models.shadow);
    add(r.models.skinned_shadow);
    add(r.scene_geometry.pipelines.decals);
    return out;
}

// ShaderDetail keeps the renderer but not its shadow filter: each frame
// after a change draws as a renderer built with the new setting does, with
// every pipeline that reads the filter built again.
TEST_F(WindowHandler, AChangedShaderDetailTakesItsShadowFilterAtOnce) {
    start();
    GpuRenderer& r = *app.renderer;
    // Matches the 64 × 64 renderer built for comparison below, as the pictures are compared pixel
    // by pixel.
    resize_surface(r, 64, 64);
    const WallScene wall = wall_scene();
    VideoOptions& v = app.context->options.video;
    // The first picture stands for detail 2, so the default must be that; otherwise the first step
    // of the loop might change nothing.
    ASSERT_EQ(v.shader_detail, 2);
    std::vector<std::vector<std::uint8_t>> seen{wall_picture(r, wall)};
    // Each value differs from the one before it, 2 to 1 to 3 to 2, so each round is a real change,
    // and the last one returns to the starting value.
    for (const std::int32_t detail : {1, 3, 2}) {
        SCOPED_TRACE(detail);
        const std::vector<gfx::RenderPipeline> had = filtered_pipelines(r);
        v.shader_detail = detail;
        ++app.context->options.revision;
        // Applies the settings without a redraw, because a redraw would bring the surface back to
        // the window's own size.
        app_window_state_event(app);
        ASSERT_EQ(app.renderer.get(), &r) << "no restart";
        const std::vector<gfx::RenderPipeline> has = filtered_pipelines(r);
        // The handles must differ: an equal one would mean that the pipeline was kept and still
        // draws with the old filter.
        for (std::size_t i = 0; i < has.size(); ++i) EXPECT_FALSE(has[i] == had[i]) << "pipeline " << i << " kept";
        const auto picture = wall_picture(r, wall);
        auto fresh = create_renderer({64, 64}, renderer_config_from(v));
        const auto want = wall_picture(*fresh, wall);
        // Makes sure that there is a picture at all, 64 × 64 pixels of four bytes, since two empty
        // ones would also be equal.
        ASSERT_EQ(want.size(), std::size_t{64} * 64 * 4);
        EXPECT_EQ(pixels_apart(picture, want), 0u);
        // Guards the test itself: if the scene looked the same under both filters, the agreement
        // above would prove nothing.
        EXPECT_GT(pixels_apart(want, seen.back()), 0u) << "the scene shows the two filters alike";
        seen.push_back(picture);
    }
}

}  // namespace
}  // namespace handler_tests
}  // namespace hm::app
