// Road decals and the minimap: the road meshes of a full 1024² road grid and
// of a 256² town's roads (every fourth row and column a road), and the
// minimap picture of a 1024² world on llvmpipe (made once per world, so its
// time is what the first frame of a world pays).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hm/app/gfx/minimap.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/road_decals.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/testkit/scene_package.hpp"

namespace {

using namespace hm;

// Points, not cells: a field of 1024 cells has 1025 × 1025 heights, stored row by row. The heights
// are multiples of 16 from 0 to 1008. Along the first row they climb by 112 a step, reach 1008 at
// x = 9 and drop to 96 at x = 10.
terrain::HeightField rolling_field(std::uint32_t cells) {
    terrain::HeightField f;
    f.size = cells + 1;
    for (std::uint32_t y = 0; y <= cells; ++y) {
        for (std::uint32_t x = 0; x <= cells; ++x) f.heights.push_back(static_cast<std::int16_t>(((x * 7 + y * 3) % 64) * 16));
    }
    return f;
}

// Two bytes per cell, row by row: at width 256, cell (3, 1) starts at byte 518. Road cells
// alternate between types 0 and 1 like a chessboard, so no two side by side are of one type.
// Without every_cell, 7 of 16 cells are road, 28,672 of the town's 65,536.
app::RoadGrid roads(std::uint32_t width, bool every_cell) {
    app::RoadGrid g;
    g.width = width;
    g.cells.resize(static_cast<std::size_t>(width) * width * 2);
    for (std::uint32_t y = 0; y < width; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 2;
            const bool road = every_cell || x % 4 == 0 || y % 4 == 0;
            g.cells[at] = road ? static_cast<std::uint8_t>((x + y) % 2) : app::kNoRoad;
            g.cells[at + 1] = 255;
        }
    }
    return g;
}

void BM_RoadMeshes(benchmark::State& state, std::uint32_t width, bool every_cell) {
    // The field is made as wide as the grid, so every road cell has ground under it.
    const auto field = rolling_field(width);
    const auto grid = roads(width, every_cell);
    for (auto _ : state) benchmark::DoNotOptimize(app::build_road_meshes(grid, field, 2));
}
BENCHMARK_CAPTURE(BM_RoadMeshes, full_grid_1024, 1024u, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RoadMeshes, town_256, 256u, false)->Unit(benchmark::kMillisecond);

void BM_MinimapPicture(benchmark::State& state) {
    const std::uint32_t cells = 1024;
    const auto field = rolling_field(cells);
    auto mesh = terrain::build_terrain_mesh(field, cells);
    app::TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.transition_size = cells;
    s.transition_texels.assign(static_cast<std::size_t>(cells) * cells * 4, 0);
    // One single-pixel image stands for all four grounds.
    s.grass = s.dirt = s.snow = s.rock = testkit::rgba_image(1, 1, std::vector<std::uint8_t>{100, 150, 50, 255});
    s.heights = field.heights;
    s.size = cells;
    app::RendererConfig config;
    config.multisample = 0;
    auto r = app::create_renderer({64, 64}, config);
    app::WorldView view = app::world_view_new(std::move(s), app::OrbitCamera{}, app::Lighting{});
    view.minimap_source = app::MinimapSource{1, cells, std::vector<std::uint8_t>(std::size_t{cells} * cells * 4, 0)};
    // The scene is set once, before the loop, so its cost is not in the figure.
    app::set_scene(*r, view);
    for (auto _ : state) {
        // Dropping the picture makes render_minimap draw it again; kept, it would be drawn for the
        // first iteration only. The wait at the end of the iteration holds the clock until the
        // device has finished, so the drawing counts and not just its submission.
        r->minimap.picture.reset();
        app::render_minimap(*r, view);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_MinimapPicture)->Unit(benchmark::kMillisecond);

}  // namespace
