// The town's ambience in the demo: water along its rivers, a landscape sound
// per region of the map that turns to the town's sound where houses stand and
// to the forest's where oaks grow, the wind overhead, the roar of a tornado,
// the fire of a burning building and the hearth of a lived-in house. put_demo_sounds synthesises
// the sounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "demo_parts.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/sound_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::demo {

namespace {

using datagen::ResourceSet;

// The cell kinds of shallow and deep water.
constexpr std::uint32_t kWaterKinds = 0x180;
// Regions of 16 × 16 cells (the 64-cell map has 16 of them), a river
// emitter every 8 units of a river's length, the wind 30 units up.
constexpr std::int32_t kRegionCells = 16;
constexpr float kRiverSpacing = 8.0f;
constexpr float kWindHeight = 30.0f;

// The three start conditions the new-game dialog offers.
constexpr const char* kStartConditions[] = {datagen::kNewGameStartCondition, "Game\\StartCondition\\Easy.rsc:resource",
                                            "Game\\StartCondition\\Hard.rsc:resource"};

// The building of the demo that can burn.
constexpr const char* kShed = "Template\\Shed.rsc";

formats::CrsReference key(const char* file) { return std::string(file) + ":resource"; }

// The ambience's values of a start condition as the set holds it.
void set_region_size(ResourceSet& set, const char* start_condition) {
    const auto bytes = formats::pkg_read_by_key(set.mount(), start_condition);
    std::optional<formats::MapGenerator> start;
    if (bytes)
        if (auto parsed = formats::parse_map_generator(*bytes)) start = std::move(*parsed);
    if (!start) {
        std::fprintf(stderr, "hm_demo_data: no start condition %s to give its ambience\n", start_condition);
        std::exit(1);
    }
    start->ambience_value_1 = kRiverSpacing;
    start->ambience_count = kRegionCells;
    start->ambience_value_2 = kWindHeight;
    set.put(start_condition, datagen::make_map_generator(*start));
}

}  // namespace

void put_demo_ambience(ResourceSet& set) {
    set.put("Audio\\Effects\\RiverEffect.rsc:ambientemitter",
            datagen::make_ambient_emitter({{key(kDemoWaterSound)}, true}));
    set.put("Audio\\Effects\\WindEffect.rsc:ambientemitter", datagen::make_ambient_emitter({{key(kDemoWindSound)}, true}));
    // Entries 0 and 1 take the chosen landscape's warm and cold sound.
    set.put("Audio\\Effects\\Environment.rsc:ambientemitter", datagen::make_ambient_emitter({{{}, {}}, true}));
    const std::uint32_t land = ~kWaterKinds;
    // An empty cell counts for the first entry of its kind, so the oaks'
    // entry gathers the open land and the town's wins where houses stand.
    set.put("Audio\\Effects\\Environment.rsc:ambientenvironment",
            datagen::make_ambient_environment({{
                                                   {land, std::string(datagen::kNewGameTree) + ":resource",
                                                    key(kDemoForestSound), key(kDemoForestColdSound), 1},
                                                   {land, std::nullopt, key(kDemoTownSound), key(kDemoTownSound), 6},
                                                   {kWaterKinds, std::nullopt, key(kDemoWaterSound),
                                                    key(kDemoWaterSound), 2},
                                               },
                                               // The warm sounds from 56 degrees, the cold ones at 24 and below.
                                               24.0f,
                                               56.0f}));
    // A house's fire (entry 0, for a house that can burn) and its hearth
    // while a family lives in it (entry 1); the shed's fire.
    set.put(std::string(datagen::kNewGameHouse) + ":ambientemitter",
            datagen::make_ambient_emitter({{key(kDemoFireSound), key(kDemoHomeSound)}, false}));
    set.put(std::string(kShed) + ":ambientemitter", datagen::make_ambient_emitter({{key(kDemoFireSound)}, false}));
    // A tornado roars as it goes.
    set.put(std::string(kDemoTornado) + ":ambientemitter", datagen::make_ambient_emitter({{key(kDemoWindSound)}, true}));
    for (const char* start : kStartConditions) set_region_size(set, start);
}

}  // namespace hm::demo
