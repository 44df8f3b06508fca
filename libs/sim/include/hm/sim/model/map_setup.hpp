// A town's map: generated from a terrain generator and a seed for a new game,
// or rebuilt from the terrain a saved town holds, with the environment
// description that every map reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/core/format_error.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/save_tree/state.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/terrain/model/state.hpp"
#include "hm/terrain/water/water.hpp"

namespace hm::sim {

// What a new or a loaded map gives the simulation.
struct MapData {
    formats::TerrainGenerator terrain_generator;
    std::vector<std::int16_t> heights;  // (size + 1)² values, 8.8 fixed point, row by row
    std::int32_t size = 0;              // terrain units per side (N); the town map has size / 2 cells
    std::vector<std::uint8_t> surface;  // four bytes per terrain cell
    formats::EnvironmentDescription environment;
    // One polyline per river (a generated map's; a loaded one keeps them in
    // its saved terrain) and the water of a generated map.
    std::vector<std::vector<terrain::MapPoint>> rivers;
    terrain::WaterMesh water;
    // The terrain block of a loaded map, as the save holds it.
    std::optional<formats::MapComponent> saved;
};

// The height field the terrain queries read.
terrain::HeightField map_height_field(const MapData& map);

// The points of the map's first river as the town keeps them (its boat
// route points): each coordinate toward zero, saturating. A loaded map's
// come from its saved terrain, which holds each coordinate's float bits;
// a generated map's from its river paths. Empty without a river.
std::vector<std::pair<std::int32_t, std::int32_t>> map_river_points(const MapData& map);
// Every river of the map as a line of world points: a loaded map's from its
// saved terrain, a generated map's its river paths.
std::vector<std::vector<terrain::MapPoint>> map_river_lines(const MapData& map);

// "Environment/Environment.rsc:resource", or its read or parse error.
core::FormatResult<formats::EnvironmentDescription> load_environment_description(
    const formats::ResourceIndex& resources);

// The path with every '\' made '/' and ":resource" appended when it holds no ':'.
std::string resource_path_default_suffix(std::string_view path);

// A string table by resource name, read once (a missing or malformed one is
// remembered as none).
using StringTableCache = std::map<std::string, std::optional<formats::StringTable>>;
const std::optional<formats::StringTable>& load_string_table(const formats::ResourceIndex& resources,
                                                            StringTableCache& cache, const std::string& name);

// The terrain of "Game/Terrain/{terrain}.rsc:resource" at the parameters'
// size and seed (a generator of its own; the simulation's is not touched).
core::FormatResult<MapData> map_generate(const formats::ResourceIndex& resources, const NewGameParams& params);

// The map of a saved town: its terrain as saved, the terrain generator it
// names (Valleys, with a warning, when the packages lack it). "save has no
// terrain" when it holds none.
core::FormatResult<MapData> map_load(const formats::ResourceIndex& resources, const formats::SavedGameState& save);

// The state's terrain, environment entries and tornado template from the map.
void set_map(SimState& sim, const MapData& map);

}  // namespace hm::sim
