// The demo's world: the climates offered in the new-game dialog and the
// terrain generator of its one map.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {
namespace {

using namespace hm::formats;
using namespace hm::datagen;

ClimateGenerator fair_climate() {
    ClimateGenerator c;
    c.reference = kNewGameTexts;
    c.name = "Fair";
    c.flag = true;
    // Baseline temperature, its seasonal swing, its noise and its spread, in
    // degrees Fahrenheit: the ground freezes below 32, in the late autumn
    // and early winter of this climate, and the year starts green.
    c.climate_values = {56.0f, 24.0f, 2.0f, 2.0f};
    // Per month: the thresholds of clear, cloudy and rainy weather, then the
    // stored value; wetter in spring and autumn.
    for (std::size_t m = 0; m < 12; ++m) {
        const bool wet = m == 2 || m == 3 || m == 8 || m == 9;
        c.monthly_weather[m] = {wet ? 0.35f : 0.55f, wet ? 0.6f : 0.8f, 0.95f, 0.0f};
    }
    // Years between tornadoes, their factor and the weather bias's spread.
    c.climate_values_2 = {50.0f, 1.0f, 0.1f};
    return c;
}

// Longer winters and shorter summers than the fair one.
ClimateGenerator cold_climate() {
    ClimateGenerator c = fair_climate();
    c.name = "Cold";
    c.climate_values = {44.0f, 26.0f, 2.0f, 2.0f};
    return c;
}

Resource make_climate(const ClimateGenerator& c) {
    return make_resource("ClimateGenerator", 0, [&](CrsBuilder& b) {
        b.ref(c.reference).str(c.name).boolean(c.flag);
        for (const float v : c.climate_values) b.f32(v);
        for (const auto& row : c.monthly_weather)
            for (const float v : row) b.f32(v);
        for (const float v : c.climate_values_2) b.f32(v);
    });
}

}  // namespace

void put_demo_world(ResourceSet& set) {
    set.put("Game/Climate/Fair.rsc", make_climate(fair_climate()));
    set.put("Game/Climate/Cold.rsc", make_climate(cold_climate()));


    // The three offered in the new-game dialog, each under its name.
    TerrainGenerator terrain = new_game_terrain(kDemoTerrainSize);
    terrain.reference = kNewGameTexts;
    terrain.flag = true;
    // More and wider flats than the new game's: the open, level ground that
    // roads and buildings need, joined by the generator's links.
    terrain.sizes[0].flat_count = 14;
    terrain.sizes[0].flat_radius_min = 8;
    terrain.sizes[0].flat_radius_max = 14;
    // Its rivers and lakes, drawn with the water's own materials.
    terrain.string_3 = kDemoRiverMaterial;
    terrain.string_4 = kDemoLakeMaterial;
    set.put(kNewGameTerrain, make_terrain_generator(terrain));
}

}  // namespace hm::demo
