// The cinematic camera's follow shot per frame with its clearance search
// among 2,000 buildings within 40 units of the subject (every one with a
// model box and a picking mesh), and with the search off.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "hm/app/tools/cinematic/cinematic.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/testkit/model_builders.hpp"

namespace {

using namespace hm;

// A house of 0.8 × 0.8 × 2 whose picking mesh is a wall across it.
formats::ResourceIndex house_package() {
    // One root node, unturned, with four corners in the plane y = 0: 0.8 wide and 2 high. The
    // triangles 0-1-2 and 1-3-2 share the edge 1-2 and fill the rectangle.
    formats::NodeMesh m;
    formats::MeshNode n;
    n.parent = -1;
    n.rotation = {0, 0, 0, 1};
    n.vertices = {{-0.4f, 0, 0}, {0.4f, 0, 0}, {-0.4f, 0, 2}, {0.4f, 0, 2}};
    n.triangles = {{{0, 1, 2}, {}}, {{1, 3, 2}, {}}};
    m.nodes = {n};
    // The picking part names its mesh by key, so this string must stay the same as the one the
    // wall is added under below.
    const auto table = datagen::make_resource_with_type_id(0, [](datagen::CrsBuilder& b) {
        b.block(0, [](datagen::CrsBuilder& c) { c.i32(1).refs({"Models/Wall.rsc"}).no_ref().boolean(false); });
    });
    formats::GraphicsMesh box = datagen::box_model_mesh(0.4f, 0.4f, 2.0f);
    box.vector_1 = {-0.4f, -0.4f, 0};
    box.vector_2 = {0.4f, 0.4f, 2};
    testkit::ResourcePackage p;
    p.add("Template/House.rsc:picking", table);
    p.add("Models/Wall.rsc", datagen::make_node_mesh(m));
    p.add_mesh("Models/House.rsc", box);
    return p.index();
}

sim::SimState crowded_town() {
    sim::SimState sim;
    game::Town town;
    game::EntityTemplate t;
    // The part before the colon is shared with the package's picking key, and the model variant's
    // path with its mesh key; a change to either must be made in both functions.
    t.key = "Template/House.rsc:resource";
    t.model.emplace();
    t.model->variants.push_back(game::ModelVariantPart{{std::string("Models/House.rsc")}, std::nullopt});
    town.templates.push_back(t);
    for (int i = 0; i < 2000; ++i) {
        game::PlacedEntity p;
        p.model = 0;
        // 50 columns by 40 rows, 1.2 apart: from (-29.6, -23.6) for house 0 to (29.2, 23.2) for
        // house 1999. The farthest is about 37.9 from the citizen at the origin. A house's
        // diagonal is about 1.13, so neighbours do not overlap however they are turned.
        p.position = {static_cast<float>(i % 50) * 1.2f - 29.6f, static_cast<float>(i / 50) * 1.2f - 23.6f, 0};
        p.yaw = static_cast<float>(i % 7) * 13.0f;
        town.placed.push_back(p);
    }
    game::CitizenBase c;
    c.position = {0, 0, 0};
    town.citizens.push_back(c);
    // The one citizen gets one record in each list, at index 0; the benchmark turns it through the
    // character record.
    town.agents.character_records.emplace_back();
    town.agents.citizen_records.emplace_back();
    sim.town = std::move(town);
    return sim;
}

void BM_CinematicFollowShot(benchmark::State& state) {
    const auto resources = house_package();
    sim::SimState sim = crowded_town();
    app::CinematicCamera camera;
    camera.clear_view = state.range(0) != 0;
    app::CameraFollow follow;
    follow.subject = "citizen";
    camera.follows.push_back(std::move(follow));
    float time = 0;
    for (auto _ : state) {
        time += 1.0f / 60;
        // The subject turns by a third of a unit per frame, so the shot is never asked for the
        // same pose twice running.
        sim.town->agents.character_records[0].turn.displayed_yaw = time * 20.0f;
        benchmark::DoNotOptimize(app::cinematic_camera_update(camera, time, 1.0f / 60, &sim, nullptr, resources));
    }
}
BENCHMARK(BM_CinematicFollowShot)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
