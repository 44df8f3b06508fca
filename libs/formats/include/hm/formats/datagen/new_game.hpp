// Writers of what a new game reads (start conditions, terrain generators,
// the environment, name databases) and one small coherent new-game package:
// a terrain, a start condition with households, start buildings, natural
// resources and goods, the citizen template, professions, diseases and name
// lists. The demo data grows from this package.
//
//   datagen::ResourceSet set;
//   datagen::put_new_game(set);
//   formats::ResourceIndex index = set.mount();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/economy/citizen.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/names/name_database.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

Resource make_map_generator(const formats::MapGenerator& d);
Resource make_terrain_generator(const formats::TerrainGenerator& d);
Resource make_environment_description(const formats::EnvironmentDescription& d);
Resource make_name_database(const formats::NameDatabase& d);

// A name database that invents names like the given ones: the four-letter
// windows of each lower-case name, with their followers, and the names as
// its words.
formats::NameDatabase name_database_from_names(const std::vector<std::string>& names);

// The keys of the package's parts.
inline constexpr const char* kNewGameTerrain = "Game/Terrain/Valleys.rsc";
inline constexpr const char* kNewGameStartCondition = "Game\\StartCondition\\Medium.rsc:resource";
inline constexpr const char* kNewGameCitizen = "Template\\Citizen.rsc";
inline constexpr const char* kNewGameWorkshop = "Template\\Sawmill.rsc";
inline constexpr const char* kNewGameStorehouse = "Template\\Storehouse.rsc";
inline constexpr const char* kNewGameHouse = "Template\\House.rsc";
inline constexpr const char* kNewGameTree = "Template\\Oak.rsc";
inline constexpr const char* kNewGameStone = "Template\\Stone.rsc";
inline constexpr const char* kNewGameLogs = "Template\\Logs.rsc";
inline constexpr const char* kNewGamePlanks = "Template\\Planks.rsc";

// The package's start condition "Medium": three households around a
// storehouse with logs and bread, a sawmill and two houses.
formats::MapGenerator new_game_start_condition();

// The package's terrain "Valleys" with one map size of `map_size` cells.
formats::TerrainGenerator new_game_terrain(std::int32_t map_size);

// The package's citizen description (":citizen" of the citizen template):
// the rule values by key, so that the demo can change a few.
formats::CitizenDescription new_game_citizen_description();
// The professions of the new game, each under "Game/Profession/Profession.rsc:"
// and its name: the four of the profession list, then "child" and "student".
std::vector<formats::Profession> new_game_professions();

// Writes the new-game package: the terrain "Valleys" with one map size of
// `map_size` cells, the environment, the start condition "Medium" (three
// households around a storehouse with logs and bread, a sawmill and two
// houses, oaks and stones seeded, known kinds drawn from a short list), the
// citizen template, four professions (laborer, builder, carpenter,
// woodcutter), one disease and the two name lists.
void put_new_game(ResourceSet& set, std::int32_t map_size = 128);

// The package's buildings (storehouse, sawmill, house) with their templates
// in the scheduler bucket `bucket`; put_new_game writes them in bucket 0, and
// a later call replaces them in place.
void put_new_game_buildings(ResourceSet& set, std::uint32_t bucket);

}  // namespace hm::datagen
