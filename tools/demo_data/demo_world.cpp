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
    // degrees Fahrenheit. The year starts mild and green, is warmest in
    // spring and coldest in the late autumn, when the ground freezes below
    // 32 and it snows at 34 and below.
    c.climate_values = {50.0f, 24.0f, 2.0f, 2.0f};
    // Per month the cumulative thresholds of the weather states, then a
    // value the town does not read: state 0 brings rain (or snow when it is
    // cold), states 1 and 2 are dry and 3 clears the sky. Wetter in spring
    // and autumn.
    for (std::size_t m = 0; m < 12; ++m) {
        const bool wet = m == 2 || m == 3 || m == 8 || m == 9;
        const float falling = wet ? 0.35f : 0.2f;
        c.monthly_weather[m] = {falling, falling + 0.35f, falling + 0.6f, 0.0f};
    }
    // Years between tornadoes, their factor and the weather bias's spread.
    c.climate_values_2 = {50.0f, 1.0f, 0.1f};
    return c;
}

// Longer winters and shorter summers than the fair one.
ClimateGenerator cold_climate() {
    ClimateGenerator c = fair_climate();
    c.name = "Cold";
    c.climate_values = {40.0f, 26.0f, 2.0f, 2.0f};
    return c;
}

// The new game's oaks, seeded by the map generator into forests on the dry,
// gentle ground outside the start area, and growing from seed to old age
// over some years of the town, dropping seeds around them while grown.
void put_oaks(ResourceSet& set) {
    NaturalResourceDescription oak;
    oak.reference = kNewGameLogs;
    // Woods where a coarse noise is above its middle, most of their cells
    // taken; above the water's edge and below the hilltops, on ground no
    // steeper than about 30 degrees, each a little off its cell's centre.
    oak.value_1 = 0.5f;   // noise persistence
    oak.value_2 = 3.0f;   // noise octaves
    oak.value_3 = 9.0f;   // cells per noise unit
    oak.value_4 = 0.52f;  // noise threshold
    oak.value_5 = 0.6f;   // density
    oak.value_10 = 0.4f;  // lowest ground
    oak.value_11 = 12.0f; // highest ground
    oak.value_12 = 0.86f; // least flatness
    oak.value_13 = 0.3f;  // jitter
    // A woodcutter's work on one: three seconds with an axe.
    oak.long_1 = 3'000'000;
    oak.word_2 = 1;
    GrowthDescription growth;
    // Grown in a year, old at five (give or take one), smallest shown as a
    // fifth of a tree; a grown tree seeds every two months, one seed in two
    // taking, up to two cells away where no more than five of the eight
    // neighbours stand (seeds take on flat open ground only).
    growth.value_1 = 5.0f;
    growth.value_2 = 1.0f;
    growth.value_3 = 12.0f;
    growth.flag_3 = true;
    growth.word_1 = 2;
    growth.word_2 = 2;
    growth.word_3 = 2;
    growth.value_8 = 0.8f;
    growth.word_4 = 5;
    growth.word_5 = 5;
    growth.value_9 = 0.2f;
    put_template(set, kNewGameTree, 2,
                 {{"map", make_map_description({2, "x\n", true, false, false, 0})},
                  {"growth", make_growth_description(growth)},
                  {"naturalresource", make_natural_resource_description(oak)}});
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

    put_oaks(set);
}

}  // namespace hm::demo
