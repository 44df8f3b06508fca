// Generated and saved maps.
#include "hm/sim/model/map_setup.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/terrain/pipeline/pipeline.hpp"

namespace hm::sim {

namespace {

// Builds the map data either from a terrain generator with a size and seed or from a saved game.
// Both ways read a generator and the environment description, and return an error if one of them
// can't be had. A loaded map carries the saved block, and its presence decides whether the river
// helpers read the save or the generated paths. The finished map then supplies the simulation's
// terrain, month entries and tornado template.
constexpr std::string_view kMapLog = "hollenmark_sim::town::map";

core::FormatResult<formats::TerrainGenerator> read_terrain_generator(const formats::ResourceIndex& resources,
                                                                    std::string_view key) {
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(key));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return formats::parse_terrain_generator(*bytes);
}

}  // namespace

terrain::HeightField map_height_field(const MapData& map) {
    // Heights sit on cell corners, so a side has one more sample than cells: 256 cells need 257.
    return {map.heights, static_cast<std::uint32_t>(map.size + 1)};
}

std::vector<std::pair<std::int32_t, std::int32_t>> map_river_points(const MapData& map) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // The saturating conversion is used because a plain cast of a float outside the int32 range is
    // undefined.
    const auto add = [&out](float x, float y) { out.emplace_back(core::sat_f32_to_i32(x), core::sat_f32_to_i32(y)); };
    if (map.saved) {
        // Saved coordinates are float bits held in integer words: 0x3F800000 reads as 1.0. A save
        // without lists gives no points and does not fall back to the generated rivers.
        if (!map.saved->pair_lists.empty())
            for (const auto& [x, y] : map.saved->pair_lists.front())
                add(std::bit_cast<float>(x), std::bit_cast<float>(y));
    } else if (!map.rivers.empty()) {
        for (const terrain::MapPoint& p : map.rivers.front()) add(p.x, p.y);
    }
    return out;
}

std::vector<std::vector<terrain::MapPoint>> map_river_lines(const MapData& map) {
    if (!map.saved) return map.rivers;
    std::vector<std::vector<terrain::MapPoint>> out;
    out.reserve(map.saved->pair_lists.size());
    for (const auto& list : map.saved->pair_lists) {
        auto& line = out.emplace_back();
        line.reserve(list.size());
        for (const auto& [x, y] : list) line.push_back({std::bit_cast<float>(x), std::bit_cast<float>(y)});
    }
    return out;
}

core::FormatResult<formats::EnvironmentDescription> load_environment_description(
    const formats::ResourceIndex& resources) {
    auto bytes = formats::pkg_read_by_key(resources, "Environment/Environment.rsc:resource");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return formats::parse_environment_description(*bytes);
}

std::string resource_path_default_suffix(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    // A path that already has a colon keeps its suffix; "a\b.rsc" becomes "a/b.rsc:resource".
    if (out.find(':') == std::string::npos) out += ":resource";
    return out;
}

const std::optional<formats::StringTable>& load_string_table(const formats::ResourceIndex& resources,
                                                            StringTableCache& cache, const std::string& name) {
    if (const auto it = cache.find(name); it != cache.end()) return it->second;
    std::optional<formats::StringTable> table;
    if (auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(name))) {
        if (auto parsed = formats::crs_parse_named_list(*bytes, "StringTable")) table = std::move(*parsed);
    }
    // A failed read or parse is cached as nullopt too, so the same name is not tried again with
    // this cache. The returned reference points into the cache, which must outlive it.
    return cache.emplace(name, std::move(table)).first->second;
}

core::FormatResult<MapData> map_generate(const formats::ResourceIndex& resources, const NewGameParams& params) {
    const std::string key = fmt::format("Game/Terrain/{}.rsc:resource", params.terrain);
    auto generator = read_terrain_generator(resources, key);
    if (!generator) return std::unexpected(std::move(generator.error()));
    // Clamped before narrowing: a plain cast would turn 2^32 into index 0.
    const std::uint32_t size_index = static_cast<std::uint32_t>(std::min<std::uint64_t>(params.size, UINT32_MAX));
    auto terrain = terrain::map_generate(*generator, size_index, params.seed);
    if (!terrain) return std::unexpected(std::move(terrain.error()));
    auto environment = load_environment_description(resources);
    if (!environment) return std::unexpected(std::move(environment.error()));
    MapData map;
    // The parts are moved only after every step that can fail, and after the generator has been
    // used.
    map.terrain_generator = std::move(*generator);
    map.heights = std::move(terrain->heights);
    map.size = static_cast<std::int32_t>(terrain->grid_cells);
    map.surface = std::move(terrain->surface);
    map.environment = std::move(*environment);
    map.rivers = std::move(terrain->river_paths);
    map.water = std::move(terrain->water);
    return map;
}

core::FormatResult<MapData> map_load(const formats::ResourceIndex& resources, const formats::SavedGameState& save) {
    if (!save.map) return core::format_error("save has no terrain");
    // Header word 3 names the terrain generator in the save's references.
    const auto named = save.references.find(save.header[2]);
    // An unknown reference gives an empty name, and a failed read of it ends in the fallback
    // below.
    const std::string name = named == save.references.end() ? std::string() : named->second;
    auto generator = read_terrain_generator(resources, resource_path_default_suffix(name));
    if (!generator) {
        const auto& log = HM_LOGGER(kMapLog);
        HM_LOG(log, warn, "{}: {}; using Valleys", name, generator.error().to_string());
        // The first error is only logged; the caller sees an error only if the fallback fails as
        // well.
        generator = read_terrain_generator(resources, "Game/Terrain/Valleys.rsc:resource");
        if (!generator) return std::unexpected(std::move(generator.error()));
    }
    auto environment = load_environment_description(resources);
    if (!environment) return std::unexpected(std::move(environment.error()));
    MapData map;
    map.terrain_generator = std::move(*generator);
    map.heights.reserve(save.map->heights.size());
    // The save holds the heights as unsigned words; the cast restores the sign, so 65535 becomes
    // -1.
    for (const std::uint16_t h : save.map->heights) map.heights.push_back(static_cast<std::int16_t>(h));
    map.size = save.map->size;
    map.surface = save.map->cells;
    map.environment = std::move(*environment);
    // Setting this makes the river helpers read the save, since the map's own river list stays
    // empty here.
    map.saved = save.map;
    return map;
}

void set_map(SimState& sim, const MapData& map) {
    sim.terrain = map_height_field(map);
    sim.environment_entries.assign(map.environment.months.begin(), map.environment.months.end());
    sim.tornado_template = map.environment.reference;
}

}  // namespace hm::sim
