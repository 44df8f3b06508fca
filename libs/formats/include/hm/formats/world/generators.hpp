// Terrain, start-condition (map) and climate generators, and the map component
// of entity templates: the resources from which a new town's world is made.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

// One map size of a terrain; the terrain stages take differences of these as
// integers before turning them into floats.
struct TerrainSizeEntry {
    std::int32_t map_size = 0;  // half the height grid's side in cells
    std::int32_t flat_count = 0;
    std::int32_t flat_radius_min = 0;
    std::int32_t flat_radius_max = 0;
    std::int32_t hill_count = 0;
    std::int32_t hill_radius_min = 0;
    std::int32_t hill_radius_max = 0;
    std::int32_t reserved_7 = 0;
    std::int32_t branch_river_count = 0;
    std::int32_t lake_count_min = 0;   // inclusive
    std::int32_t lake_count_max = 0;   // inclusive
    std::int32_t lake_radius_min = 0;  // inclusive
    std::int32_t lake_radius_max = 0;  // exclusive
    std::int32_t lake_lobe_count = 0;
    std::int32_t lake_lobe_radius_min = 0;
    std::int32_t lake_lobe_radius_max = 0;
    std::int32_t droplet_count = 0;
    bool operator==(const TerrainSizeEntry&) const = default;
};

struct TerrainGenerator {
    CrsReference reference;
    std::string name;  // listed by the new-game menu
    bool flag = false;
    std::string string_2;  // copied into the generated map
    std::string string_3;
    std::string string_4;
    std::vector<TerrainSizeEntry> sizes;  // may be empty: such a terrain is unusable
    bool operator==(const TerrainGenerator&) const = default;
};

struct StartHousehold {
    bool flag = false;  // handed to the adults' set-up
    std::int32_t max_children = 0;
    bool operator==(const StartHousehold&) const = default;
};

struct StartEntity {
    std::string template_name;
    std::array<std::uint32_t, 5> values{};  // value_1 .. value_5
    bool operator==(const StartEntity&) const = default;
};

// A start condition of a new town.
struct MapGenerator {
    CrsReference description_table;
    std::string name;
    std::string description_key;
    bool flag = false;
    std::int32_t start_radius = 0;
    float citizen_spread = 0;
    std::string citizen_template;
    std::vector<StartHousehold> start_households;
    std::vector<std::string> seed_templates;
    std::vector<StartEntity> start_entities;
    std::vector<std::string> herd_templates;
    std::vector<std::string> string_list_3;
    std::vector<std::string> random_templates_1;
    std::vector<std::string> random_templates_2;
    std::vector<std::string> livestock_templates;
    std::int32_t random_pick_count_1 = 0;
    std::int32_t random_pick_count_2 = 0;
    std::int32_t livestock_count = 0;
    float livestock_offset_x = 0;
    float livestock_offset_y = 0;
    float livestock_value = 0;
    std::array<std::uint32_t, 8> counts{};
    std::string string_5;
    std::string string_6;
    float ambience_value_1 = 0;
    std::int32_t ambience_count = 0;
    std::string string_7;
    float ambience_value_2 = 0;
    bool operator==(const MapGenerator&) const = default;
};

// The leading fields of a climate, all that the new-game menu needs.
struct ClimateGeneratorHead {
    CrsReference reference;
    std::string name;
    bool flag = false;
    bool operator==(const ClimateGeneratorHead&) const = default;
};

struct ClimateGenerator {
    CrsReference reference;
    std::string name;
    bool flag = false;
    std::array<float, 4> climate_values{};
    // Row m belongs to month m: three thresholds of the weather kinds, then a
    // stored value.
    std::array<std::array<float, 4>, 12> monthly_weather{};
    std::array<float, 3> climate_values_2{};
    bool operator==(const ClimateGenerator&) const = default;
};

struct MapDescription {
    std::uint32_t word_1 = 0;
    std::string string_1;
    bool flag_1 = false;
    bool flag_2 = false;
    bool flag_3 = false;
    std::uint32_t word_2 = 0;
    bool operator==(const MapDescription&) const = default;
};

// Body readers: the reader stands at the body, limited to the root block.
FormatResult<TerrainGenerator> read_terrain_generator_body(CrsReader& r);
FormatResult<MapGenerator> read_map_generator_body(CrsReader& r);
// Reads the three leading fields, then moves to the end of the block.
FormatResult<ClimateGeneratorHead> read_climate_generator_head(CrsReader& r);
FormatResult<ClimateGenerator> read_climate_generator_body(CrsReader& r);
FormatResult<MapDescription> read_map_description_body(CrsReader& r);

// Typed root readers: the type check, then one root block around the body.
FormatResult<TerrainGenerator> read_terrain_generator_root(CrsReader& r, const ResourceHeader& header);
FormatResult<MapGenerator> read_map_generator_root(CrsReader& r, const ResourceHeader& header);
FormatResult<ClimateGeneratorHead> read_climate_generator_head_root(CrsReader& r, const ResourceHeader& header);
FormatResult<ClimateGenerator> read_climate_generator_root(CrsReader& r, const ResourceHeader& header);
FormatResult<MapDescription> read_map_description_root(CrsReader& r, const ResourceHeader& header);

// Public parse functions: the bytes of one compiled resource to the record.
FormatResult<TerrainGenerator> parse_terrain_generator(Bytes bytes);
FormatResult<MapGenerator> parse_map_generator(Bytes bytes);
// Leading fields only: any ClimateGenerator, whatever follows its flag.
FormatResult<ClimateGeneratorHead> parse_climate_generator(Bytes bytes);
FormatResult<ClimateGenerator> parse_climate_generator_full(Bytes bytes);
FormatResult<MapDescription> parse_map_description(Bytes bytes);

}  // namespace hm::formats
