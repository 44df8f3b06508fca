// The town's ambience in the demo: water along its rivers, a landscape sound
// per square of the map that turns to the town's sound where houses stand and
// to the forest's where oaks grow, the wind overhead, and the sound of a
// lived-in house. The sounds carry no samples yet: their voices play silent.
#include <cstdint>
#include <string>

#include "demo_parts.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/silent_sound.hpp"
#include "hm/formats/datagen/sound_builders.hpp"

namespace hm::demo {

namespace {

using datagen::ResourceSet;

constexpr const char* kWater = "Audio\\Effects\\Water.rsc";
constexpr const char* kForest = "Audio\\Effects\\Forest.rsc";
constexpr const char* kForestCold = "Audio\\Effects\\ForestCold.rsc";
constexpr const char* kTown = "Audio\\Effects\\Town.rsc";
constexpr const char* kWind = "Audio\\Effects\\Wind.rsc";
constexpr const char* kFire = "Audio\\Effects\\Fire.rsc";
constexpr const char* kHome = "Audio\\Effects\\Home.rsc";
// The cell kinds of shallow and deep water.
constexpr std::uint32_t kWaterKinds = 0x180;

formats::CrsReference key(const char* file) { return std::string(file) + ":resource"; }

}  // namespace

void put_demo_ambience(ResourceSet& set) {
    for (const char* file : {kWater, kForest, kForestCold, kTown, kWind, kFire, kHome})
        set.put(file, datagen::make_silent_sound_effect(24.0f));
    set.put("Audio\\Effects\\RiverEffect.rsc:ambientemitter", datagen::make_ambient_emitter({{key(kWater)}, true}));
    set.put("Audio\\Effects\\WindEffect.rsc:ambientemitter", datagen::make_ambient_emitter({{key(kWind)}, true}));
    // Entries 0 and 1 take the chosen landscape's warm and cold sound.
    set.put("Audio\\Effects\\Environment.rsc:ambientemitter", datagen::make_ambient_emitter({{{}, {}}, true}));
    const std::uint32_t land = ~kWaterKinds;
    // An empty cell counts for the first entry of its kind, so the oaks'
    // entry gathers the open land and the town's wins where houses stand.
    set.put("Audio\\Effects\\Environment.rsc:ambientenvironment",
            datagen::make_ambient_environment({{
                                                   {land, std::string(datagen::kNewGameTree) + ":resource",
                                                    key(kForest), key(kForestCold), 1},
                                                   {land, std::nullopt, key(kTown), key(kTown), 6},
                                                   {kWaterKinds, std::nullopt, key(kWater), key(kWater), 2},
                                               },
                                               0.0f,
                                               25.0f}));
    // A house's fire (entry 0) and its hearth while a family lives in it (entry 1).
    set.put(std::string(datagen::kNewGameHouse) + ":ambientemitter",
            datagen::make_ambient_emitter({{key(kFire), key(kHome)}, false}));
}

}  // namespace hm::demo
