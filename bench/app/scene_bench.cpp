// Sky, water and decals on the GPU: a 1280 × 800 frame of the test world
// (sky, lake, river, three decals, sun shadows, the reflection at its most
// detailed) on llvmpipe beside the frame of its terrain alone; making the
// world's sky, water and decals; and uploading 500 decals.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/model/height_field.hpp"
#include "hm/testkit/scene_package.hpp"

#include "frame_target.hpp"

namespace {

using namespace hm;

app::TerrainScene world_terrain(const formats::SceneContent& world) {
    const std::uint32_t cells = testkit::kSceneCells;
    // Heights sit on the corners of the cells, so a side of N cells needs N + 1 of them; 64 cells
    // would need 65.
    terrain::HeightField field{{}, cells + 1};
    for (auto h : world.heights) field.heights.push_back(static_cast<std::int16_t>(h));
    // The mesh has to be built while the field still holds its heights, because they are moved
    // into the scene further down.
    auto mesh = terrain::build_terrain_mesh(field, cells);
    app::TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.transition_size = cells;
    // Four bytes for each cell, all cells alike with only the third byte set, so the ground's
    // transitions are the same everywhere.
    for (std::uint32_t i = 0; i < cells * cells; ++i) s.transition_texels.insert(s.transition_texels.end(), {0, 0, 255, 0});
    // All four ground slots share one image of a single pixel.
    s.grass = s.dirt = s.snow = s.rock = testkit::rgba_image(1, 1, std::vector<std::uint8_t>{100, 150, 50, 255});
    s.heights = std::move(field.heights);
    s.size = cells;
    return s;
}

// Moves the image into shared ownership; an empty optional becomes a null pointer.
app::SharedImage shared(std::optional<formats::ImageBuffer> image) {
    return image ? std::make_shared<const formats::ImageBuffer>(std::move(*image)) : nullptr;
}

// An image that a material's slot names.
app::SharedImage slot_image(const formats::ResourceIndex& index, std::string_view material, std::string_view slot) {
    const auto m = app::load_scene_material(index, material);
    if (!m) return nullptr;
    for (const auto& p : m->parameters) {
        // The first parameter with the slot's name decides the result: if its image cannot be
        // loaded the answer is null, and later parameters are not tried.
        if (p.name == slot) return shared(app::load_scene_image(index, p.reference));
    }
    return nullptr;
}

// The test world's sky, water and decals as world loading builds them.
app::SceneGeometryView world_geometry(const formats::SceneContent& world, const formats::ResourceIndex& index) {
    app::SceneGeometryView g;
    g.name = "bench";
    g.sky = app::load_scene_asset(index, testkit::kSkyMesh);
    app::SceneWater w;
    for (const auto& v : world.water_vertices) w.vertex_bytes.insert(w.vertex_bytes.end(), v.begin(), v.end());
    for (auto i : world.water_indices) {
        // Each index is stored as 16 bits with the low byte first: 300 becomes the bytes 44 and 1.
        // Indices therefore have to stay below 65,536.
        w.index_bytes.insert(w.index_bytes.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    }
    const auto segment = [](const std::array<std::uint32_t, 4>& s) {
        return app::WaterSegment{std::int32_t(s[0]), std::int32_t(s[1]), std::int32_t(s[2]), std::int32_t(s[3])};
    };
    for (const auto& s : world.water_list_1) w.rivers.push_back(segment(s));
    for (const auto& s : world.water_list_2) w.lakes.push_back(segment(s));
    // The first image and the highlight come from the river's material, the second image from the
    // lake's. A slot that is not found leaves its image null.
    w.first_image = slot_image(index, testkit::kRiverMaterial, "water");
    w.second_image = slot_image(index, testkit::kLakeMaterial, "water");
    w.highlight_cube = slot_image(index, testkit::kRiverMaterial, "highlight");
    g.water = std::move(w);
    // One cache serves all decals of the loop. A decal that cannot be built from its layout is
    // left out, so the result may hold fewer than the world lists.
    app::DecalCache cache;
    for (const auto& d : world.decals) {
        if (auto decal = app::scene_decals_from_layout(index, cache, d)) g.decals.push_back(std::move(*decal));
    }
    return g;
}

app::Lighting scene_bench_light() {
    app::Lighting l;
    // The direction has unit length: 0.16 + 0.25 + 0.59 = 1.
    l.sun_dir = {0.4f, 0.5f, -0.7681146f};
    l.light_colour = {0.85f, 0.8f, 0.7f};
    l.ambient_colour = {0.35f, 0.38f, 0.45f};
    l.fog_colour = {0.7f, 0.75f, 0.8f};
    l.fog_max = 0.5f;
    l.fog_start = 60.0f;
    l.fog_end = 200.0f;
    return l;
}

app::RendererConfig bench_config() {
    app::RendererConfig c;
    c.reflection_detail = 2;
    c.multisample = 0;
    return c;
}

// Arg 1: the whole world; 0: its terrain alone.
void BM_SceneWorldFrame1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, bench_config());
    const auto index = testkit::scene_package();
    const auto world = testkit::scene_world();
    app::WorldView view = app::world_view_new(world_terrain(world), app::OrbitCamera{0, 0, 15, -20, 45}, scene_bench_light());
    // The geometry must be in the view before set_scene receives it. With argument 0 it stays at
    // its default, which leaves the terrain alone to be drawn.
    if (state.range(0) != 0) view.scene_geometry = world_geometry(world, index);
    app::set_scene(*r, view);
    const gfx::Texture target = bench::frame_target(*r);
    const auto target_view = target.create_view();
    app::FrameParams params;
    // The 1.6 equals 1280 / 800, the proportions of the target; the camera is fixed, so each pass
    // draws the same view.
    params.camera = app::camera_view_globals(view, 1.6f, 20.0f);
    // The first frame compiles the driver's shader variants.
    app::record_frame_passes(*r, target_view, params);
    (void)r->device.poll(gfx::Maintain::Wait);
    for (auto _ : state) {
        // Each pass waits for the device after recording, so the time includes the GPU's work and
        // no frames pile up from pass to pass.
        app::record_frame_passes(*r, target_view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_SceneWorldFrame1280x800)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CreateSkyAndWater(benchmark::State& state) {
    // No frame is drawn here, so a small renderer of 64 × 64 is enough.
    auto r = app::create_renderer({64, 64}, bench_config());
    const auto geometry = world_geometry(testkit::scene_world(), testkit::scene_package());
    // The geometry is prepared before the loop, which leaves its loading out of the time. The bind
    // groups are rebuilt after each creation so that they belong to the water just made. The wait
    // for the device comes only after the last pass.
    for (auto _ : state) {
        app::create_sky_and_water(*r, geometry);
        app::rebuild_water_bind_groups(*r);
    }
    (void)r->device.poll(gfx::Maintain::Wait);
}
BENCHMARK(BM_CreateSkyAndWater)->Unit(benchmark::kMillisecond);

// 500 decals of 24 cells each over the world's three materials, whose six
// images are decoded once per upload.
void BM_UploadDecals500(benchmark::State& state) {
    auto r = app::create_renderer({64, 64}, bench_config());
    const auto index = testkit::scene_package();
    const auto world = testkit::scene_world();
    app::DecalCache cache;
    std::vector<app::Decal> decals;
    // i counts the tries and wraps around the world's decals, while the loop ends on the number
    // that were built, so exactly 500 are uploaded. This relies on the world having at least one
    // decal that can be built.
    for (std::size_t i = 0; decals.size() < 500; ++i) {
        formats::SceneDecal d = world.decals[i % world.decals.size()];
        // Four vertices and six indices a cell, two triangles each, make 96 vertices and 144
        // indices. resize keeps the decal's own leading entries and fills up with default ones
        // where it had fewer.
        d.vertices.resize(24 * 4);
        d.indices.resize(24 * 6);
        if (auto decal = app::scene_decals_from_layout(index, cache, d)) decals.push_back(std::move(*decal));
    }
    for (auto _ : state) {
        app::upload_decals(*r, decals);
        benchmark::DoNotOptimize(r->scene_geometry.decals.data());
    }
    (void)r->device.poll(gfx::Maintain::Wait);
    state.counters["decals"] = 500;
}
BENCHMARK(BM_UploadDecals500)->Unit(benchmark::kMillisecond);

}  // namespace
