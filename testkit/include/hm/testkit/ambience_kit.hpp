// The map and entity ambience of a test package: sounds, the river, wind and
// landscape emitters, a landscape description with a forest, an open-land and
// a water entry, the start condition's ambience settings, and emitters paired
// with the new game's house (a fire and a hearth) and sawmill (its saw, on
// from the start); and a new game's town made on that package.
//
//   testkit::ResourceSet set;
//   testkit::put_new_game(set, 64);
//   testkit::put_ambience(set);
//   testkit::AmbienceTown town = testkit::new_ambience_town(set, 290);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/datagen/new_game.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/model/map_setup.hpp"

namespace hm::testkit {

inline constexpr const char* kAmbienceWater = "Audio\\Ambience\\Water.rsc:resource";
inline constexpr const char* kAmbienceWind = "Audio\\Ambience\\Wind.rsc:resource";
inline constexpr const char* kAmbienceForest = "Audio\\Ambience\\Forest.rsc:resource";
inline constexpr const char* kAmbienceForestCold = "Audio\\Ambience\\ForestCold.rsc:resource";
inline constexpr const char* kAmbienceOpen = "Audio\\Ambience\\Open.rsc:resource";
inline constexpr const char* kAmbienceFire = "Audio\\Ambience\\Fire.rsc:resource";
inline constexpr const char* kAmbienceHearth = "Audio\\Ambience\\Hearth.rsc:resource";
inline constexpr const char* kAmbienceSaw = "Audio\\Ambience\\Saw.rsc:resource";
inline constexpr const char* kAmbienceRain = "Audio\\Ambience\\Rain.rsc:resource";
// The weather layers' emitters, for the numbered slots.
inline constexpr const char* kAmbienceRainEmitter = "Audio\\Ambience\\RainEffect.rsc";
inline constexpr const char* kAmbienceStormEmitter = "Audio\\Ambience\\StormEffect.rsc";

// River emitters every `river_spacing`, regions of `region_size` cells, the
// wind at `wind_height`: written into the new game's start condition, which
// put_new_game must have put first.
struct AmbienceSettings {
    float river_spacing = 12.0f;
    std::int32_t region_size = 8;
    float wind_height = 20.0f;
};

void put_ambience(datagen::ResourceSet& set, const AmbienceSettings& settings = {});

struct AmbienceTown {
    formats::ResourceIndex resources;
    sim::SimState sim;
    std::vector<std::vector<terrain::MapPoint>> rivers;
};

// The new game of `seed` on the set's package, as a started game has it: its
// map and its assembled town, with the test kit's walking clips. None when
// the map cannot be made or the seed gives no town.
std::optional<AmbienceTown> new_ambience_town(const datagen::ResourceSet& set, std::uint32_t seed);

}  // namespace hm::testkit
