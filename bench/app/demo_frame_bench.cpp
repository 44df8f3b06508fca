// The demo game's frame at 1280 × 800 on llvmpipe, as the player first sees
// it: a new game of the demo data from the camera's start, with its models,
// its interface and the video settings' defaults. The frame as a whole, and
// timed step by step (shadows, terrain, models, decals, water, effects, UI),
// with the draw calls and state changes that one frame records, and the
// calling thread's CPU time per frame: with the rasterizer on its own threads
// that is the part of the frame no added core shortens.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/game/model/environment.hpp"
#include "hm/sim/persist/new_game.hpp"

#include "frame_target.hpp"

namespace demo_frame_bench {

using namespace hm;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

// Made in place and never moved: the game screen keeps pointers into the
// context, and goes before it.
struct DemoFrame {
    app::AppContext ctx;
    std::unique_ptr<app::GpuRenderer> r;
    gfx::Texture target;
    ~DemoFrame() { ctx.screens.current.reset(); }
};

// The demo's new game on the game screen, one update in (its models placed
// and posed), and a renderer with the settings' defaults. With `storm`, three
// seconds in (the chimneys' smoke risen) and with its rain falling at full
// strength: everything the world draws at once.
std::unique_ptr<DemoFrame> demo_frame(bool storm = false) {
    const std::span<const std::uint8_t> demo = app::demo_package();
    std::vector<app::BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto made = app::headless_context(std::move(packages), std::nullopt);
    if (!made) return nullptr;
    auto frame = std::make_unique<DemoFrame>(std::move(*made), nullptr, gfx::Texture{});
    DemoFrame& f = *frame;
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto screen = app::game_screen_new(params);
    app::LoopContext loop = app::loop_context(f.ctx);
    app::load_world(*screen, loop, app::JobThreads{1});
    app::enter_game_session_ui(*screen, loop);
    screen->autosave.reset();
    (void)app::game_frame_update(*screen, loop, 1.0f / 30.0f);
    if (storm) {
        for (int i = 0; i < 180; ++i) (void)app::game_frame_update(*screen, loop, 1.0f / 60.0f);
        if (!screen->sim.environment) return nullptr;
        screen->sim.environment->effects[hm::game::kRain] = hm::game::EnvironmentEffect{1.0f, 1.0f};
        (void)app::game_frame_update(*screen, loop, 1.0f / 60.0f);
        if (screen->scene() == nullptr || screen->scene()->weather_draws.empty()) return nullptr;
    }
    if (!screen->scene()) return nullptr;
    f.ctx.screens.current = std::move(screen);
    // Past the fade from black that follows the loading screen: the player's
    // steady frame draws no full-window fade quad.
    f.ctx.screens.fade_level = 0.0f;
    f.r = app::create_renderer({kWidth, kHeight}, app::renderer_config_from(f.ctx.options.video));
    f.target = bench::frame_target(*f.r, kWidth, kHeight);
    return frame;
}

// One frame as the game draws it, into the benchmark's target, `frame`
// frames of a day in play past the view's: the clock 1/60 s on each, and the
// sun turned a little about the vertical, so that the shadow map is drawn
// anew as the day makes the game draw it on every frame.
void draw_demo_frame(DemoFrame& f, const gfx::TextureView& target, int frame = 0) {
    app::ScreenLoop& screen = *f.ctx.screens.current;
    const app::WorldView& view = *screen.scene();
    app::set_scene(*f.r, view);
    app::FrameParams params;
    params.camera = app::camera_view_globals(view, static_cast<float>(kWidth) / static_cast<float>(kHeight), 1.0f);
    if (frame != 0) {
        const float turn = static_cast<float>(frame) * 1e-4f;
        const float c = std::cos(turn), s = std::sin(turn);
        gfx::Vec3& sun = params.camera->lighting.sun_dir;
        sun = {c * sun.x - s * sun.y, s * sun.x + c * sun.y, sun.z};
        params.camera->time += static_cast<float>(frame) / 60.0f;
    }
    const gfx::Vec3 fog = view.lighting.fog_colour;
    params.clear_colour = {fog.x, fog.y, fog.z, 1.0};
    params.ui = app::FrameUi{&f.ctx.ui, app::frame_ui_items(f.ctx, kWidth, kHeight)};
    app::record_frame_passes(*f.r, target, params);
    (void)f.r->device.poll(gfx::Maintain::Wait);
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The CPU time of the rasterizer's own threads (llvmpipe's workers), from
// the kernel's per-thread scheduler counters: with the calling thread's time it
// tells the frame's serial part from its parallel one, and against the
// threads' wall time how long they stood idle.
double raster_cpu_ms() {
    double ns = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || !name.starts_with("llvmpipe")) continue;
        // The first field: nanoseconds on a processor.
        std::ifstream schedstat(task.path() / "schedstat");
        double on_cpu = 0;
        if (schedstat >> on_cpu) ns += on_cpu;
    }
    return ns * 1e-6;
}

void add_frame_counts(benchmark::State& state, const gfx::CommandCounts& before, const gfx::CommandCounts& after,
                      double frames) {
    state.counters["draws"] = static_cast<double>(after.draws - before.draws) / frames;
    state.counters["state_changes"] = static_cast<double>(after.state_changes() - before.state_changes()) / frames;
    state.counters["passes"] = static_cast<double>(after.passes - before.passes) / frames;
}

// Arg 0: the frame as the game draws it; 1: each step submitted and waited
// for on its own, its milliseconds a counter (their sum a little above the
// whole frame's). Plus 2: the day goes on between frames as in play. Plus 4:
// in a storm, its rain falling over the smoking town.
void BM_DemoGameFrame1280x800(benchmark::State& state) {
    auto f = demo_frame((state.range(0) & 4) != 0);
    if (!f) {
        state.SkipWithError("the demo game did not load");
        return;
    }
    const auto target = f->target.create_view();
    // The first frame compiles the driver's shader variants.
    draw_demo_frame(*f, target);
    app::PassTimes times;
    if ((state.range(0) & 1) != 0) f->r->pass_times = &times;
    const bool day = (state.range(0) & 2) != 0;
    int frame = 0;
    const gfx::CommandCounts before = f->r->device.command_counts();
    const double cpu_start = thread_cpu_ms();
    const double raster_start = raster_cpu_ms();
    for (auto _ : state) {
        if (day) ++frame;
        draw_demo_frame(*f, target, frame);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["main_cpu_ms"] = (thread_cpu_ms() - cpu_start) / frames;
    state.counters["raster_cpu_ms"] = (raster_cpu_ms() - raster_start) / frames;
    add_frame_counts(state, before, f->r->device.command_counts(), frames);
    for (const auto& [step, ms] : times.ms) state.counters[std::string(step) + "_ms"] = ms / frames;
    std::string label = (state.range(0) & 1) != 0 ? "step by step" : "whole frame";
    if (day) label += ", the day going on";
    if ((state.range(0) & 4) != 0) label += ", in a storm";
    state.SetLabel(label);
}
BENCHMARK(BM_DemoGameFrame1280x800)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace demo_frame_bench
