// The save state of a town started as a new game: made from the generated
// map and the game's parameters, then written like a loaded one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/digest.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/persist/ambient.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::sim {

// The generated map in the form a save keeps it, kept beside a new game for
// its saves: the heights, the terrain description's three resource names,
// the water and the rivers, the size N and N / 2, 32, 33, N + 1, 1089 and
// the block version 6.
using GeneratedMapRecord = formats::MapComponent;

GeneratedMapRecord make_generated_map_record(const MapData& map);

// The start condition a new town is built from when none was chosen.
inline constexpr std::string_view kDefaultStartCondition = "Game\\StartCondition\\Medium.rsc:resource";

struct NewGameEnvironmentInput {
    GeneratedMapRecord header;
    NewGameParams params;
    std::uint32_t effect_entries = 2;   // 2, or 0 without weather
    std::uint32_t history_series = 71;
    std::uint32_t stock_entries = 21;
    std::uint32_t capacity_records = 2;
    std::uint32_t simulation_value = 0;  // header word 6; 0 without a town
    // The town map's cells per side; none takes the header's N / 2.
    std::optional<std::int32_t> town_map_size;
};

// A fresh save state for a town never loaded. Resource ids 1 to 3 are the
// climate, the start condition (the one the town was built from: the default
// one when none was chosen) and the terrain generator.
LoadedSave create_new_game_environment(const NewGameEnvironmentInput& input);

// What a headless new-game save needs besides the simulation.
struct NewGameSaveInput {
    GeneratedMapRecord map;
    NewGameParams params;
    std::vector<AchievementRecord> achievements;
    // The game's ambience, when it has one, and the scheduler key of each of
    // its landscape emitters, in order.
    std::optional<AmbienceRecord> ambience;
    std::vector<std::uint64_t> emitter_keys;
};

// The save state of a new game: the fresh state, the achievements, the
// ambience's emitters, the town (its scheduled objects paired with the
// landscape emitters) and the simulation's own records, named after the town.
// A loaded town is written as if it were new, every object numbered afresh.
// `objects`, when given, receives the objects written for the town.
LoadedSave new_game_save_state(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                               const NewGameSaveInput& input, SavedTownObjects* objects = nullptr);

// The state digest that every copy of a game compares: the players, the
// relay's own game, recordings and the headless tools. The town is written
// as its new game's save would hold it (`new_game_save_state`), so it does
// not depend on the save it came from or on its object numbers: a town saved,
// loaded and run on gives the digest of the town that ran straight on. The
// pages a player has open ("ui.pages" of the "UIComponent") are no part of
// the town and are emptied; the CRC-32 is taken of the encoding, continued
// over the entities' names (each: entity u64, length u32, bytes) when the
// town has any. "no town" without a town, the encoder's text when the state
// cannot be encoded.
std::expected<Digest, std::string> town_digest(const SimState& sim, const formats::ResourceIndex& resources,
                                               TextLookup& texts, const NewGameSaveInput& input,
                                               std::uint64_t update);

// The encoded state whose CRC-32 `town_digest` takes.
std::expected<std::vector<std::uint8_t>, std::string> town_digest_state(const SimState& sim,
                                                                        const formats::ResourceIndex& resources,
                                                                        TextLookup& texts,
                                                                        const NewGameSaveInput& input);

// A digest's elapsed time: the town's microseconds since its first year
// began; a damaged calendar saturates.
std::int64_t town_elapsed_micros(const Calendar& c);

// The same encoded as a save file (summary: the town's name, status 2); the
// encoder's error text when it cannot be written.
std::expected<std::vector<std::uint8_t>, std::string> new_game_save(const SimState& sim,
                                                                    const formats::ResourceIndex& resources,
                                                                    TextLookup& texts, const NewGameSaveInput& input);

}  // namespace hm::sim
