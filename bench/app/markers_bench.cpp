// Markers over the town: the selection outline of a site with 20 members
// (each a house outlined by its mesh), the status icon instances of a town
// of 2,000 buildings and 1,000 citizens and their quads and buffers, and a
// 1280 × 800 frame without and with the three passes (outline, cell
// overlay, those icons) on llvmpipe.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/highlight.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/status_icons.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/town_icons.hpp"
#include "hm/app/view/world.hpp"
#include "hm/game/model/town.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/testkit/markers.hpp"

#include "frame_target.hpp"

namespace {

using namespace hm;

// Prepares fixed marker inputs and times them at three depths: outline geometry on the CPU, icon
// instances and their quads, and whole recorded frames. The helpers stand in for loaded data, and
// the sheet map and the citizen cache share a sheet key so that citizen icons can find their
// image. Town and site states are built before the timed loops. The frame benchmark fills its
// WorldView completely, hands it to set_scene, records one frame untimed and then times the same
// recording.
app::TownViewCache citizen_icon_cache() {
    app::TownViewCache cache;
    cache.citizen_icons = app::CitizenIconDescription{testkit::kCitizenSheet, 0.04f, 1};
    cache.icon_heights = {1.8f, 1.7f};
    return cache;
}

// Four 8 × 8 icons in a row, each one colour.
app::StatusIconSheet marker_bench_sheet() {
    app::StatusIconSheet s;
    s.width = 32;
    s.height = 8;
    // Four bytes a pixel, 1,024 in all. The four channels hold 200, alpha included, so the icons
    // are equal and slightly translucent.
    s.pixels.assign(32 * 8 * 4, 200);
    for (int k = 0; k < 4; ++k) {
        // The rectangles are fractions of the sheet, not pixels: k = 1 gives 0.25 to 0.5 across,
        // which is pixels 8 to 16 of 32, at full height.
        s.icon_rects.push_back({static_cast<float>(k) / 4.0f, 0, static_cast<float>(k + 1) / 4.0f, 1});
    }
    return s;
}

std::map<std::string, app::StatusIconSheet> marker_bench_sheets() {
    return {{testkit::kMarkerSheet, marker_bench_sheet()}, {testkit::kCitizenSheet, marker_bench_sheet()}};
}

app::TerrainScene marker_bench_terrain(std::uint32_t cells) {
    // A square of cells needs one more height than cells along a side: 128 cells take 129 × 129 =
    // 16,641 zero heights. The product is formed in size_t, so it does not wrap at 32 bits.
    const terrain::HeightField field{std::vector<std::int16_t>(std::size_t{cells + 1} * (cells + 1), 0), cells + 1};
    auto mesh = terrain::build_terrain_mesh(field, cells);
    app::TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.transition_size = cells;
    s.transition_texels.assign(std::size_t{cells} * cells * 4, 0);
    // A one-pixel image with a single level. In BGRA order blue is 60 and red 80, and the argument
    // sets green, which is what tells the four ground layers apart.
    const auto one = [](std::uint8_t g) {
        formats::ImageBuffer img;
        img.width = img.height = 1;
        img.format = formats::ImageFormat::Bgra8;
        img.levels = {{60, g, 80, 255}};
        return img;
    };
    s.grass = one(140);
    s.dirt = one(100);
    s.snow = one(250);
    s.rock = one(110);
    // Copied from the field the mesh was built from, so the stored heights and the vertices agree.
    s.heights = field.heights;
    s.size = cells;
    return s;
}

void BM_BuildHighlightSiteWith20Members(benchmark::State& state) {
    const sim::SimState sim = testkit::site_with_members_state(20);
    const formats::ResourceIndex index = testkit::markers_town_package();
    const auto& parts = sim.town->sites.at(testkit::kMarkerFarm).parts;
    // The cache outlives the iterations, so whatever build_highlight keeps in it during the first
    // one is there for the rest.
    app::HighlightCache cache;
    std::vector<float> mask, edge;
    for (auto _ : state) {
        // The 20 members and the site write into the same two vectors, so they are emptied once an
        // iteration and not between members. clear() keeps the capacity, so later iterations need
        // not allocate again for the same size.
        mask.clear();
        edge.clear();
        for (const auto member : parts) {
            app::build_highlight(cache, index, sim, *sim.terrain, app::HighlightKind::Entity, member, mask, edge);
        }
        app::build_highlight(cache, index, sim, *sim.terrain, app::HighlightKind::Entity, testkit::kMarkerFarm, mask, edge);
        benchmark::DoNotOptimize(edge.data());
    }
    // Read after the loop, when edge still holds the last iteration's outline. It counts vertices,
    // not floats.
    state.counters["edge_vertices"] = static_cast<double>(edge.size() / app::kEdgeVertexFloats);
}
BENCHMARK(BM_BuildHighlightSiteWith20Members)->Unit(benchmark::kMicrosecond);

void BM_BuildTownIcons(benchmark::State& state) {
    const sim::SimState sim = testkit::icon_town_state(2000, 1000);
    const app::TownViewCache cache = citizen_icon_cache();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto icons = app::build_town_icons(cache, sim);
        n = icons.size();
        benchmark::DoNotOptimize(icons.data());
    }
    state.counters["instances"] = static_cast<double>(n);
}
BENCHMARK(BM_BuildTownIcons)->Unit(benchmark::kMicrosecond);

// The quads alone (Arg 0), and with the vertex buffers and the camera
// record (Arg 1).
void BM_BuildStatusIcons(benchmark::State& state) {
    const sim::SimState sim = testkit::icon_town_state(2000, 1000);
    // The instances are made once, outside the timing, so both arguments measure only what follows
    // from a finished icon list.
    const auto icons = app::build_town_icons(citizen_icon_cache(), sim);
    const auto sheets = marker_bench_sheets();
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    const app::WorldView view = app::world_view_new(app::TerrainScene{}, app::OrbitCamera{0, 0, 0, -45, 80}, {});
    // 1.6 is 1280 / 800, the shape of the renderer's target. The view needs no terrain because
    // only its camera is used here.
    const app::CameraGlobals camera = app::camera_view_globals(view, 1.6f, 0);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            const auto lists = app::status_icon_vertices(icons, sheets, camera, {});
            benchmark::DoNotOptimize(lists.size());
        } else {
            // The renderer's status_icons is passed again on each iteration, so the resources it
            // holds carry over from one build to the next.
            app::build_status_icons(r->status_icons, r->device, r->queue, icons, sheets, camera, {});
            (void)r->device.poll(gfx::Maintain::Poll);
        }
    }
    state.counters["instances"] = static_cast<double>(icons.size());
}
BENCHMARK(BM_BuildStatusIcons)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Arg 0: the flat town alone; Arg 1: with a selected site of 20 members,
// a 4 × 3 placement footprint and the icons of 2,000 buildings and 1,000
// citizens.
void BM_MarkersFrame1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    const sim::SimState town = testkit::icon_town_state(2000, 1000);
    const std::uint32_t cells = static_cast<std::uint32_t>(town.town->town_map.width);
    // The side is rounded up to a multiple of 32: 100 cells give 131 - 3 = 128, while 128 gives
    // 159 - 31 = 128 and stays as it is.
    app::WorldView view =
        app::world_view_new(marker_bench_terrain(cells + 31 - (cells + 31) % 32), app::OrbitCamera{0, 0, 0, -45, 80}, {});
    if (state.range(0) == 1) {
        // The outlined site comes from a state of its own, apart from the town that supplies the
        // icons. Its outline is written into the view's vectors, which outlive this block.
        const sim::SimState site = testkit::site_with_members_state(20);
        const formats::ResourceIndex index = testkit::markers_town_package();
        app::HighlightCache cache;
        for (const auto member : site.town->sites.at(testkit::kMarkerFarm).parts) {
            app::build_highlight(cache, index, site, *site.terrain, app::HighlightKind::Entity, member,
                                 view.selection_mask, view.selection_edge);
        }
        app::build_highlight(cache, index, site, *site.terrain, app::HighlightKind::Entity, testkit::kMarkerFarm,
                             view.selection_mask, view.selection_edge);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Two triangles a cell that share the diagonal from (0, 1) to (1, 0). The 12 cells
                // make 72 vertices.
                for (const auto& [dx, dy] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    app::CellOverlayVertex v;
                    // Raised by 0.02 so that the overlay does not lie in the same plane as the
                    // ground, whose heights are all zero.
                    v.p = {static_cast<float>(x + dx), static_cast<float>(y + dy), 0.02f};
                    // The texture is 64 × 8, so an eighth of its width is a square of 8 × 8
                    // pixels: dx = 1 gives u = 0.125.
                    v.uv = {static_cast<float>(dx) / 8.0f, static_cast<float>(dy)};
                    v.tint = {0, 255, 0, 200};
                    view.cell_overlay_cells.push_back(v);
                }
            }
        }
        view.cell_overlay_texture = app::DecodedImage{std::vector<std::uint8_t>(64 * 8 * 4, 255), 64, 8};
        view.status_icons = app::build_town_icons(citizen_icon_cache(), town);
        view.status_icon_images = marker_bench_sheets();
    }
    // The view must be complete by now, markers included, since the loop records from the renderer
    // and does not pass the view again.
    app::set_scene(*r, view);
    const gfx::Texture target = bench::frame_target(*r);
    const auto target_view = target.create_view();
    app::FrameParams params;
    params.camera = app::camera_view_globals(view, 1.6f, 0);
    // One frame runs before the loop so that work done on first use is not timed.
    app::record_frame_passes(*r, target_view, params);
    (void)r->device.poll(gfx::Maintain::Wait);
    // Waiting for the device inside the loop makes an iteration cover the drawing itself and not
    // just the recording of commands.
    for (auto _ : state) {
        app::record_frame_passes(*r, target_view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_MarkersFrame1280x800)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
