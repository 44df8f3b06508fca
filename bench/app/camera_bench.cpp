// The game camera per update: the steering step with a key held and the
// pointer at the window's edge (turning, panning, easing) plus the
// view-projection that the renderer and every tool read. A frame at 60
// updates a second has about 16 ms; this should take well under a
// microsecond.
#include <benchmark/benchmark.h>

#include <string_view>

#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/ui/tree/tree.hpp"

namespace {

using namespace hm;

std::uint32_t action(std::string_view name) {
    for (std::uint32_t i = 0; i < app::INPUT_ACTIONS.size(); ++i) {
        if (app::INPUT_ACTIONS[i].name == name) return i;
    }
    return 0;
}

void BM_SteerAndProject(benchmark::State& state) {
    auto screen = app::game_screen_new(sim::new_game_params_default());
    app::TerrainScene terrain;
    terrain.size = 256;
    screen->world_view = app::world_view_new(std::move(terrain), app::OrbitCamera{0, 0, 0, -40, 25, 60, 0.75f, 0}, {});
    screen->held[action("RotateLeft")] = true;
    screen->pointer_inside = true;
    screen->pointer_x = 1278;
    screen->pointer_y = 300;
    ui::UiContext ui;
    ui.screen_width = 1280;
    ui.screen_height = 720;
    const app::GameplayOptions options;
    for (auto _ : state) {
        app::steer_camera(*screen, ui, options, 1.0f / 60.0f);
        benchmark::DoNotOptimize(app::camera_fov_projection(screen->world_view->camera, 16.0f / 9.0f));
    }
}
BENCHMARK(BM_SteerAndProject);

}  // namespace
