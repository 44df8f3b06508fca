// Pointing into the world: a pick over a town of 5,000 placed entities and
// 1,000 citizens (every triangle of every shown candidate is tested), the
// cell under the pointer on 256² and 1024² maps (a march of 0.5 steps and 20
// halvings), and the overlay of a tool marking 128 × 128 cells.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "hm/app/tools/overlay/overlay.hpp"
#include "hm/app/tools/picking/picking.hpp"
#include "hm/app/tools/pointer/pointer.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/testkit/model_builders.hpp"

namespace {

using namespace hm;

// Rolling hills, about two units high.
terrain::HeightField hills(std::uint32_t cells) {
    terrain::HeightField f;
    f.size = cells + 1;
    f.heights.reserve(std::size_t{f.size} * f.size);
    // Heights are stored row by row, so point (x, y) is at y × size + x. The sum of sine and
    // cosine lies between -2 and 2, which keeps the stored value within -512 to 512 and well
    // inside 16 bits; the point (0, 0) gets 256 × (0 + 1) = 256.
    for (std::uint32_t y = 0; y < f.size; ++y)
        for (std::uint32_t x = 0; x < f.size; ++x)
            f.heights.push_back(static_cast<std::int16_t>(
                256.0 * (std::sin(static_cast<double>(x) * 0.07) + std::cos(static_cast<double>(y) * 0.05))));
    return f;
}

formats::ResourceIndex wall_package() {
    formats::NodeMesh m;
    formats::MeshNode n;
    n.parent = -1;
    n.rotation = {0, 0, 0, 1};
    n.vertices = {{-1, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {1, 0, 2}, {-1, 1, 2}, {1, 1, 2}};
    // The first two triangles form an upright face 2 wide and 2 high at y = 0; the last two form a
    // top 1 deep at z = 2.
    n.triangles = {{{0, 1, 2}, {}}, {{1, 3, 2}, {}}, {{2, 3, 4}, {}}, {{3, 5, 4}, {}}};
    // Both nodes start as copies of the same mesh, so the model has 8 triangles. The second is
    // then hung under node 0 and moved by 1 along y, while the first keeps parent -1 as the root.
    m.nodes = {n, n};
    m.nodes[1].parent = 0;
    m.nodes[1].translation = {0, 1, 0};
    // Houses and citizens share this one table, so both kinds of candidate are tested against the
    // same wall model.
    const auto table = datagen::make_resource_with_type_id(0, [](datagen::CrsBuilder& b) {
        b.block(0, [](datagen::CrsBuilder& c) { c.i32(2).refs({"Models/Wall.rsc"}).refs({"Models/Wall.rsc"}).no_ref().boolean(false); });
    });
    testkit::ResourcePackage p;
    p.add("Template/House.rsc:picking", table);
    p.add("Template/Citizen.rsc:picking", table);
    p.add("Models/Wall.rsc", datagen::make_node_mesh(m));
    return p.index();
}

void BM_PickEntity(benchmark::State& state) {
    const auto resources = wall_package();
    game::Town town;
    town.templates.push_back(game::EntityTemplate{.key = "Template/House.rsc:resource"});
    for (int i = 0; i < 5000; ++i) {
        game::PlacedEntity p;
        // The houses form 100 columns and 50 rows, 2.5 apart, with x from -125 to 122.5 and y from
        // -60 to 62.5. House 250 is in column 50 of row 2, at (0, -55).
        p.position = {static_cast<float>(i % 100) * 2.5f - 125.0f, static_cast<float>(i / 100) * 2.5f - 60.0f, 0};
        p.yaw = static_cast<float>(i % 4) * 90.0f;
        p.model = 0;
        town.placed.push_back(p);
    }
    for (int i = 0; i < 1000; ++i) {
        game::CitizenBase c;
        // The citizens stand in 50 columns and 20 rows, 3 apart, within the area of the houses: x
        // from -75 to 72, y from -30 to 27.
        c.position = {static_cast<float>(i % 50) * 3.0f - 75.0f, static_cast<float>(i / 50) * 3.0f - 30.0f, 0};
        c.sex = static_cast<std::uint8_t>(i % 2);
        town.citizens.push_back(c);
    }
    // The site keys are 0, 100 and so on up to 3,900, and each site has the next number as its one
    // part.
    for (int i = 0; i < 40; ++i) town.sites[static_cast<std::uint64_t>(i * 100)].parts = {static_cast<std::uint64_t>(i * 100 + 1)};
    // The cache outlives the iterations, so later picks can use what the first one put there.
    app::PickingCache cache;
    // The direction has length 1 and points 45 degrees down. From (0.5, -40, 40) the ray meets the
    // ground at (0.5, 0, 0) after about 56.6 units, in the middle of the town and well within the
    // reach of 400.
    const gfx::Vec3 direction{0.0f, 0.7071068f, -0.7071068f};
    for (auto _ : state)
        benchmark::DoNotOptimize(app::pick_entity(cache, resources, town, {0.5f, -40.0f, 40.0f}, direction, 400.0f,
                                                  std::nullopt));
}
BENCHMARK(BM_PickEntity)->Unit(benchmark::kMicrosecond);

void BM_PointerCell(benchmark::State& state) {
    const auto cells = static_cast<std::uint32_t>(state.range(0));
    const terrain::HeightField heights = hills(cells);
    app::TerrainScene scene;
    // The scene gets a size but no mesh; the heights are passed to the query separately.
    scene.size = cells;
    const app::WorldView view = app::world_view_new(std::move(scene), app::OrbitCamera{10, 20, 30, -40, 60}, {});
    std::int32_t x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::pointer_cell_at(view, heights, cells, 1280, 800, 400 + x, 500));
        // 37 and 480 share no factor, so the pointer visits all 480 columns from 400 to 879 before
        // one repeats, and the result does not hang on a single ray.
        x = (x + 37) % 480;
    }
}
BENCHMARK(BM_PointerCell)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_BuildCellOverlay(benchmark::State& state) {
    const terrain::HeightField heights = hills(256);
    std::vector<app::CellMark> marks;
    // The marks cover cells 64 to 191 both ways, clear of the edges of the 256 map. The last value
    // steps through 0, 90, 180 and 270 along a row.
    for (std::int32_t y = 0; y < 128; ++y)
        for (std::int32_t x = 0; x < 128; ++x) marks.push_back({64 + x, 64 + y, (x + y) % 8, 0x8000FF00u, (x % 4) * 90});
    for (auto _ : state) benchmark::DoNotOptimize(app::build_cell_overlay(marks, 256, heights));
    // Iterations times the 16,384 marks makes the report show marks a second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(marks.size()));
}
BENCHMARK(BM_BuildCellOverlay)->Unit(benchmark::kMillisecond);

}  // namespace
