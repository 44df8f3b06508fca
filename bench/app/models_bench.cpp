// Models: culling 20,000 instances of 40 models for the three passes (CPU,
// with the upload of the culled matrices); a 1280 × 800 frame with sun
// shadows on llvmpipe, with no models (the terrain alone) and with 2,000
// instances; the town's model requests of 10,000 placed entities and 1,000
// citizens; and the parallel load of 200 models on 1 and 8 workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/globals.hpp"
#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/gfx/models.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/app/view/world.hpp"
#include "hm/game/model/town.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/terrain/model/height_field.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/town_view.hpp"

#include "frame_target.hpp"

namespace {

using namespace hm;

// The parts of a test mesh as a loader cuts them.
app::ModelAsset asset_of(const formats::GraphicsMesh& mesh, gfx::MaterialClass cls) {
    app::ModelAsset a;
    for (std::size_t p = 0; p < mesh.parts.size(); ++p) {
        const auto& part = mesh.parts[p];
        // One model part is made for each range, so a mesh part with several ranges gives several
        // model parts.
        for (const auto& r : part.ranges) {
            // A negative selector marks a skinned range, which takes its vertices and indices from
            // the b streams; the others use the a streams. Both must come from the same stream, or
            // the indices would refer to the wrong vertices.
            const bool skinned = r.set_selector < 0;
            app::ModelPart mp;
            mp.vertex_bytes = skinned ? part.vertices_b : part.vertices_a;
            mp.index_bytes = skinned ? part.indices_b : part.indices_a;
            while (mp.index_bytes.size() % 4 != 0) mp.index_bytes.push_back(0);
            // Model parts cut from the same mesh part share this number. It is also the position
            // of their entry in lod_distances, which gets one value per mesh part and not per
            // range.
            mp.mesh_index = p;
            // Taken from the range, not from the byte size, because the index bytes may end in
            // padding: 6 bytes are filled up to 8, and the added zeros must not be drawn as an
            // index.
            mp.index_count = r.index_count;
            mp.skinned = skinned;
            mp.material_class = cls;
            a.parts.push_back(std::move(mp));
        }
        a.lod_distances.push_back(part.float_1);
    }
    a.skeleton = mesh.bones;
    a.rest = formats::pose_bind_from_bones(mesh.bones);
    a.bounds = {mesh.vector_1[0], mesh.vector_1[1], mesh.vector_1[2], mesh.vector_2[0], mesh.vector_2[1], mesh.vector_2[2]};
    return a;
}

// 40 models (30 boxes, 5 leaf cards, 5 skinned columns) with `instances`
// spread over a square of `side` units around the origin.
app::ModelStore town_store(std::size_t instances, float side) {
    app::ModelStore store;
    const auto bent = testkit::strip_bent_pose(40);
    // The order of the kinds matters: 0 to 29 are boxes, 30 to 34 leaf cards and 35 to 39 skinned
    // columns. The instance loop below relies on 35 being the first skinned model.
    for (std::size_t k = 0; k < 40; ++k) {
        app::Model m;
        m.key.name = "model" + std::to_string(k);
        if (k < 30) {
            // The first size runs from 0.5 to 1.95 over the 30 boxes, so they are different
            // meshes.
            m.asset = asset_of(testkit::box_model_mesh(0.5f + 0.05f * static_cast<float>(k), 0.6f, 1.5f),
                               gfx::MaterialClass::Opaque);
        } else if (k < 35) {
            m.asset = asset_of(testkit::billboard_model_mesh(3, 1), gfx::MaterialClass::Billboard);
        } else {
            m.asset = asset_of(testkit::skinned_strip_mesh(), gfx::MaterialClass::Opaque);
        }
        store.models.push_back(std::move(m));
    }
    // A fixed seed gives the same layout on each run, which keeps timings comparable. The unsigned
    // arithmetic wraps at 32 bits by definition.
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1. A float
        // holds 24 bits exactly, so rounding cannot lift the result to 1.
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (std::size_t i = 0; i < instances; ++i) {
        // Instances are dealt out in turn, so 20,000 give 500 a model and 2,000 give 50. With
        // none, the 40 models remain but have nothing to draw.
        auto& m = store.models[i % 40];
        gfx::Mat4 t = gfx::Mat4::identity();
        // A full turn in radians. The angle, x and y are drawn in separate statements, which fixes
        // the order in which they use up the sequence.
        const float a = next() * 6.2831853f;
        // The matrix is stored by columns: elements 0, 1, 4 and 5 turn the model about the z axis,
        // and 12 and 13 move it over the ground.
        t.m[0] = std::cos(a);
        t.m[1] = std::sin(a);
        t.m[4] = -std::sin(a);
        t.m[5] = std::cos(a);
        // Centred on the origin: a side of 256 places x from -128 up to just under 128.
        t.m[12] = (next() - 0.5f) * side;
        t.m[13] = (next() - 0.5f) * side;
        m.instance_matrices.push_back(t);
        // A skinned model gets one palette for each matrix, appended in the same order, so the nth
        // palette belongs to the nth instance. Adding one without the other would shift the poses
        // of later instances.
        if (i % 40 >= 35) {
            std::vector<formats::PoseTransform> locals = bent;
            // The shared pose is copied first because its root is replaced here with a default
            // transform, leaving only the other bones bent.
            locals[0] = {};
            const auto palette = gfx::build_bone_palette(formats::pose_skin_transforms(m.asset.skeleton, locals));
            m.skin_palettes.insert(m.skin_palettes.end(), palette.begin(), palette.end());
        }
    }
    return store;
}

app::TerrainScene flat_terrain(std::uint32_t cells) {
    terrain::HeightField field{std::vector<std::int16_t>(std::size_t{cells + 1} * (cells + 1), 0), cells + 1};
    auto mesh = terrain::build_terrain_mesh(field, cells);
    app::TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.transition_size = cells;
    s.transition_texels.assign(std::size_t{cells} * cells * 4, 90);
    formats::ImageBuffer img;
    img.width = img.height = 1;
    img.format = formats::ImageFormat::Bgra8;
    img.levels = {{80, 140, 90, 255}};
    // One image serves all four ground layers, so the ground has a single colour whatever the
    // transition texels select.
    s.grass = s.dirt = s.snow = s.rock = img;
    s.size = cells;
    return s;
}

app::Lighting models_bench_light() {
    app::Lighting l;
    // Unit length: 0.16 + 0.25 + 0.59 = 1. The negative z makes the light travel downwards.
    l.sun_dir = {0.4f, 0.5f, -0.7681146f};
    l.light_colour = {0.85f, 0.8f, 0.7f};
    l.ambient_colour = {0.35f, 0.38f, 0.45f};
    l.fog_colour = {0.7f, 0.75f, 0.8f};
    l.fog_max = 0.6f;
    l.fog_start = 60.0f;
    l.fog_end = 200.0f;
    return l;
}

void BM_CullModelInstancesThreePasses(benchmark::State& state) {
    // A small target is enough, as this benchmark culls and uploads but draws no frame.
    auto r = app::create_renderer({64, 64}, app::RendererConfig{});
    app::WorldView view = app::world_view_new({}, app::OrbitCamera{0, 0, 0, -40, 60, 0, 0.75f, 0}, models_bench_light());
    view.models = town_store(20000, 256);
    // The batches must be built from the store before culling. This is called directly because the
    // benchmark does not go through set_scene.
    app::rebuild_model_batches(*r, *view.models);
    const app::CameraGlobals camera = app::camera_view_globals(view, 1.6f, 0);
    const app::ShadowFit fit = app::fit_sun_shadow(camera, 1024);
    const gfx::Mat4 mirrored = app::mirror_view_proj(camera.view_proj, -1.0f);
    // The eye mirrored in the plane z = -1, the same plane as the mirrored matrix: an eye at z =
    // 10 goes to -12, and the midpoint is -1. The two must agree, or the reflection would be
    // culled from a different viewpoint than its matrix describes.
    const gfx::Vec3 below{camera.eye.x, camera.eye.y, -2.0f - camera.eye.z};
    for (auto _ : state) {
        // The passes cull the same instances into slots of their own. The shadow pass uses the
        // sun's matrix but still the camera's eye.
        app::cull_model_instances(*r, app::SlotShadow, fit.pass, camera.eye);
        app::cull_model_instances(*r, app::SlotReflection, mirrored, below);
        app::cull_model_instances(*r, app::SlotScene, camera.view_proj, camera.eye);
        benchmark::DoNotOptimize(r->models.scratch.data());
    }
    (void)r->device.poll(gfx::Maintain::Wait);
    // The number placed, not the number left after culling.
    state.counters["instances"] = 20000;
}
BENCHMARK(BM_CullModelInstancesThreePasses)->Unit(benchmark::kMillisecond);

// Arg: the number of model instances (0: the terrain alone).
void BM_ModelFrameWithShadows1280x800(benchmark::State& state) {
    auto r = app::create_renderer({1280, 800}, app::RendererConfig{});
    app::WorldView view =
        app::world_view_new(flat_terrain(128), app::OrbitCamera{0, 0, 20, -35, 45, 0, 0.75f, 0}, models_bench_light());
    view.models = town_store(static_cast<std::size_t>(state.range(0)), 90);
    // Called once the models are in the view, so that the scene handed to the renderer includes
    // them.
    app::set_scene(*r, view);
    const gfx::Texture target = bench::frame_target(*r);
    const auto target_view = target.create_view();
    app::FrameParams params;
    params.camera = app::camera_view_globals(view, 1.6f, 0);
    // The first frame compiles the driver's shader variants.
    app::record_frame_passes(*r, target_view, params);
    (void)r->device.poll(gfx::Maintain::Wait);
    // The wait at the end of an iteration keeps frames from queueing up and makes the time that of
    // a finished frame.
    for (auto _ : state) {
        app::record_frame_passes(*r, target_view, params);
        (void)r->device.poll(gfx::Maintain::Wait);
    }
}
BENCHMARK(BM_ModelFrameWithShadows1280x800)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

// The test kit's town grown to 10,000 placed entities (houses, sheds and
// trees) and 1,000 citizens, half of them carrying wood.
void BM_BuildTownModels(benchmark::State& state) {
    auto sim = testkit::town_view_state(0);
    game::Town& town = *sim.town;
    // A copy, not a reference: push_back below may move the vector's storage, which would leave a
    // reference dangling. The test kit's town must hold at least one entity.
    const game::PlacedEntity house = town.placed[0];
    while (town.placed.size() < 10000) {
        game::PlacedEntity p = house;
        const auto i = town.placed.size();
        p.template_index = i % 3 == 0 ? testkit::kViewTree : i % 3 == 1 ? testkit::kViewHouse : testkit::kViewShed;
        // A grid 100 wide, centred on the origin. The division is done on integers: i = 250 gives
        // x = 50 - 50 = 0 and y = 2 - 50 = -48.
        p.position = {static_cast<float>(i % 100) - 50.0f, static_cast<float>(i / 100) - 50.0f, 0.0f};
        p.yaw = static_cast<float>(i % 360);
        town.placed.push_back(p);
    }
    const game::CitizenBase person = town.citizens[0];
    while (town.citizens.size() < 1000) {
        const auto i = town.citizens.size();
        game::CitizenBase c = person;
        c.sex = static_cast<std::uint8_t>(i % 2);
        c.position = {static_cast<float>(i % 40), static_cast<float>(i / 40), 0.0f};
        town.citizens.push_back(c);
        // Each added citizen also gets a character record and a citizen record. The three lists
        // run in parallel, so all of them must grow together for an index to mean the same person.
        game::CharacterRecord motion;
        motion.turn.displayed_yaw = static_cast<float>(i);
        town.agents.character_records.push_back(std::move(motion));
        // The first two records are repeated in turn, which is how the load carried is shared out
        // over the crowd. At least two must exist, and the copy is taken before the vector grows.
        game::CitizenRecord record = town.agents.citizen_records[i % 2];
        town.agents.citizen_records.push_back(record);
    }
    app::TownViewCache cache;
    const auto index = testkit::town_view_package();
    // If the mesh cannot be read or parsed, the attachments stay empty and the benchmark still
    // runs.
    auto man = formats::pkg_read_by_key(index, "Models/Man.rsc:resource");
    if (man) {
        if (auto mesh = formats::parse_graphics_mesh(*man)) {
            cache.attachments = {app::attachment_of_mesh(*mesh), app::attachment_of_mesh(*mesh)};
        }
    }
    // Done once before the loop, so the timing covers building the requests from a filled cache
    // and not reading the package.
    app::load_model_resources(cache, sim, index);
    std::size_t instances = 0;
    for (auto _ : state) {
        auto list = app::build_town_models(cache, sim, std::nullopt);
        // Reset on each iteration so that the counter shows one build and not the sum of them all.
        instances = 0;
        for (const auto& r : list) instances += r.instances.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["instances"] = static_cast<double>(instances);
}
BENCHMARK(BM_BuildTownModels)->Unit(benchmark::kMillisecond);

// 200 distinct models (boxes with a material and a 64 × 64 texture each);
// Arg: the worker threads.
void BM_ParallelModelLoad200(benchmark::State& state) {
    testkit::ResourcePackage p;
    std::vector<app::ModelRequest> requests;
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        p.add_mesh("Models/Bench/Box" + n + ".rsc", testkit::box_model_mesh(1.0f, 1.0f, 1.0f + 0.01f * static_cast<float>(i),
                                                                          "Materials/Bench/M" + n + ".rsc"));
        // The chain runs by name from mesh to material to texture. With a number of its own at
        // each step, no two models share a resource, and none gets its material or texture for
        // free from another's load.
        p.add("Materials/Bench/M" + n + ".rsc",
              testkit::material_resource("Materials/Base/Model.rsc", {{"diffuse", "Textures/Bench/T" + n + ".rsc"}}));
        // i reaches 199 at most, so the cast to a byte loses nothing and the textures differ in
        // their first channel.
        p.add("Textures/Bench/T" + n + ".rsc",
              testkit::solid_image_resource({static_cast<std::uint8_t>(i), 100, 50, 255}, 64));
        app::ModelRequest r;
        r.name = "Models/Bench/Box" + n + ".rsc";
        requests.push_back(std::move(r));
    }
    const auto index = p.index();
    const auto threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // The requests are spread over the given number of threads, and the results are then
        // gathered into one list sized by the request count. Both steps are timed.
        auto loaded = app::collect_model_assets(app::par_map_model_assets(requests, index, threads), requests.size());
        benchmark::DoNotOptimize(loaded.data());
    }
}
// Wall time is what shows the gain from 8 workers over 1; the calling thread's CPU time would miss
// work done on the others.
BENCHMARK(BM_ParallelModelLoad200)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
