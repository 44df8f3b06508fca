// The test kit's ambience package and the new game's town it sounds over.
#include "hm/testkit/ambience_kit.hpp"

#include <string>

#include "hm/formats/datagen/silent_sound.hpp"
#include "hm/formats/datagen/sound_builders.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/testkit/new_game_builders.hpp"

namespace hm::testkit {

namespace {

// Joins the file path and the part name with a colon, so "House.rsc" gives
// "House.rsc:ambientemitter".
std::string emitter_key(std::string_view file) { return std::string(file) + ":ambientemitter"; }

// Shallow and deep water.
constexpr std::uint32_t kWaterKinds = 0x180;

}  // namespace

// Fills the set with silent sounds, the emitters that name them by path, and a start condition
// carrying the caller's settings. Call it before mounting the set in new_ambience_town.
void put_ambience(datagen::ResourceSet& set, const AmbienceSettings& settings) {
    for (const char* sound : {kAmbienceWater, kAmbienceWind, kAmbienceForest, kAmbienceForestCold, kAmbienceOpen,
                              kAmbienceFire, kAmbienceHearth, kAmbienceSaw, kAmbienceRain})
        set.put(sound, datagen::make_silent_sound_effect(20.0f));
    set.put("Audio\\Effects\\RiverEffect.rsc:ambientemitter", datagen::make_ambient_emitter({{kAmbienceWater}, true}));
    set.put("Audio\\Effects\\WindEffect.rsc:ambientemitter", datagen::make_ambient_emitter({{kAmbienceWind}, true}));
    // The landscape's warm and cold sound, and a third entry of its own.
    set.put("Audio\\Effects\\Environment.rsc:ambientemitter",
            datagen::make_ambient_emitter({{{}, {}, kAmbienceWind}, true}));
    // The masks split the kinds in two: ~0x180 has every bit except the two of water, and 0x180
    // has just those two. The first two rows share the land mask and differ in that the first also
    // names the new game's tree.
    set.put("Audio\\Effects\\Environment.rsc:ambientenvironment",
            datagen::make_ambient_environment(
                {{{~kWaterKinds, std::string(datagen::kNewGameTree) + ":resource", kAmbienceForest, kAmbienceForestCold, 3},
                  {~kWaterKinds, std::nullopt, kAmbienceOpen, kAmbienceOpen, 1},
                  {kWaterKinds, std::nullopt, kAmbienceWater, kAmbienceWater, 2}},
                 0.0f,
                 25.0f}));
    set.put(emitter_key(kAmbienceRainEmitter), datagen::make_ambient_emitter({{kAmbienceRain}, true}));
    set.put(emitter_key(kAmbienceStormEmitter), datagen::make_ambient_emitter({{kAmbienceRain, kAmbienceWind}, true}));
    // The house burns (entry 0) and is warm while a family lives in it (entry 1).
    set.put(emitter_key(datagen::kNewGameHouse), datagen::make_ambient_emitter({{kAmbienceFire, kAmbienceHearth}, false}));
    set.put(emitter_key(datagen::kNewGameWorkshop), datagen::make_ambient_emitter({{kAmbienceSaw}, true}));

    // Begins with the stock start condition, so only the three ambience fields differ from it. It
    // is stored under the key that new_ambience_town passes to assemble_new_town.
    formats::MapGenerator start = datagen::new_game_start_condition();
    start.ambience_value_1 = settings.river_spacing;
    start.ambience_count = settings.region_size;
    start.ambience_value_2 = settings.wind_height;
    set.put(datagen::kNewGameStartCondition, datagen::make_map_generator(start));
}

// Gives nullopt when either the map or the town cannot be made. One seed serves both the
// simulation state and the map parameters.
std::optional<AmbienceTown> new_ambience_town(const datagen::ResourceSet& set, std::uint32_t seed) {
    AmbienceTown t{set.mount(), sim::new_sim_state(seed), {}};
    sim::NewGameParams params = sim::new_game_params_default();
    params.seed = seed;
    const auto map = sim::map_generate(t.resources, params);
    if (!map) return std::nullopt;
    sim::set_map(t.sim, *map);
    // This dereferences the simulation's terrain, so set_map has to run first.
    auto town = sim::assemble_new_town(t.resources, datagen::kNewGameStartCondition, map->size / 2, *t.sim.terrain,
                                       t.sim.rng, t.sim.scheduler);
    if (!town) return std::nullopt;
    // The clips go in before the next line moves the town away.
    install_walking_clips(*town);
    sim::set_town(t.sim, std::move(*town));
    t.rivers = map->rivers;
    return t;
}

}  // namespace hm::testkit
