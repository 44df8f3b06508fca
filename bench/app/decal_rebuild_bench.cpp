// The decal rebuild of a game on a 5,000-entity town: an update where
// nothing moved (the key alone) and one where one building moved (the whole
// rebuild); and the frame's light of the month with a weather tint.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "hm/app/gameplay/decals/decals.hpp"
#include "hm/app/gameplay/refresh/refresh.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace {

using namespace hm;

// The map's side in cells. The height field has one more point each way, 257, as cells lie between
// points.
constexpr std::int32_t kWidth = 256;

// Mounts a small package with the house's decal on top of the scene package. The decal's key must
// share its path with the template key in town_of, and the picture it refers to is the scene
// package's own mark.
formats::ResourceIndex decal_index() {
    formats::ResourceIndex index = testkit::scene_package();
    testkit::ResourcePackage extra;
    extra.add("Template/House.rsc:decal", datagen::make_resource("DecalDescription", 0, [](datagen::CrsBuilder& b) {
                  b.f32(1.0f).refs({std::string(testkit::kMarkDecal)}).f32(1.0f).i32(0).boolean(false).boolean(false);
              }));
    formats::ResourceIndex more = extra.index();
    for (formats::DataPackage& p : more.packages) formats::pkg_mount(index, std::move(p));
    return index;
}

std::unique_ptr<app::GameScreen> town_of(std::size_t entities) {
    auto screen = std::make_unique<app::GameScreen>();
    game::Town town;
    town.templates.resize(1);
    town.templates[0].key = "Template/House.rsc:resource";
    for (std::size_t i = 0; i < entities; ++i) {
        game::PlacedEntity e;
        // Rows of 85, with 2 × 2 buildings 3 cells apart: the last column starts at 252 and ends
        // at 254, inside the map. Entity 4999 stands at (207, 174). Positions repeat only from
        // entity 7225 on, so 5,000 buildings each have their own place.
        e.x = static_cast<std::int32_t>(i % 85) * 3;
        e.y = static_cast<std::int32_t>(i / 85 % 85) * 3;
        e.w = 2;
        e.h = 2;
        town.placed.push_back(e);
    }
    town.town_map.width = kWidth;
    // No cell has a road and the ground below is flat, so the buildings are what the town brings
    // to the rebuild.
    town.town_map.road_types.assign(kWidth * kWidth, game::kNoRoad);
    screen->sim.town = std::move(town);
    screen->sim.terrain = terrain::HeightField{std::vector<std::int16_t>((kWidth + 1) * (kWidth + 1), 0), kWidth + 1};
    screen->world_view.emplace();
    screen->world_view->scene_geometry.emplace();
    return screen;
}

void BM_RebuildDecalsIdle(benchmark::State& state) {
    const formats::ResourceIndex index = decal_index();
    auto screen = town_of(5000);
    // The full rebuild is done here, before the timing, so the calls in the loop find the town as
    // they left it.
    app::rebuild_decals(*screen, index);
    for (auto _ : state) {
        app::rebuild_decals(*screen, index);
        benchmark::DoNotOptimize(screen->world_view->decal_version);
    }
}
BENCHMARK(BM_RebuildDecalsIdle)->Unit(benchmark::kMicrosecond);

void BM_RebuildDecalsOneMoved(benchmark::State& state) {
    const formats::ResourceIndex index = decal_index();
    auto screen = town_of(5000);
    app::rebuild_decals(*screen, index);
    std::int32_t turn = 0;
    for (auto _ : state) {
        // The yaw goes 90, 180, 270, 0 and round again. Each value differs from the one before, so
        // no iteration can fall back to the idle case.
        screen->sim.town->placed[0].yaw = static_cast<float>(++turn % 4) * 90.0f;
        app::rebuild_decals(*screen, index);
        benchmark::DoNotOptimize(screen->world_view->decal_version);
    }
}
BENCHMARK(BM_RebuildDecalsOneMoved)->Unit(benchmark::kMillisecond);

void BM_MonthLightingWithWeather(benchmark::State& state) {
    std::vector<app::LightingKey> keys(12);
    // Each month gets its own grey, from 0 up to 0xB0B0B0 for the twelfth; no byte carries into
    // the next.
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i].word_1 = static_cast<std::uint32_t>(i * 0x101010u);
    app::WeatherLight weather;
    weather.layers.push_back({app::WeatherTint{{0x808080u, 0x404040u, 0x202020u}, {1, 2, 3}}, 0.5f});
    std::int64_t t = 0;
    for (auto _ : state) {
        // The time moves on at each call, so the light is not asked for at one fixed moment, and
        // it wraps after about 216,000 steps. The limit is beyond a signed 32-bit integer, hence
        // the 64-bit type.
        t = (t + 16'666) % 3'600'000'000;
        benchmark::DoNotOptimize(app::refresh_lighting_of(keys, t, weather, true));
    }
}
BENCHMARK(BM_MonthLightingWithWeather);

}  // namespace
