// Readers of the terrain, map and climate generators and the map description.
#include "hm/formats/world/generators.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {
namespace {

// Decodes the terrain, map and climate generators and the map description, each through the same
// three layers. A parse function takes the raw bytes and passes a root reader to
// crs_parse_resource_typed; the root reader pairs a type name with a body reader through
// world_typed_root; the body reader fills the record field by field. Nothing in the data names the
// fields, so the order of the reads is the format itself, and a read moved or left out shifts
// those after it. Lists are stored as a count followed by their items, while fixed arrays take
// their length from the record type.
FormatResult<TerrainSizeEntry> read_terrain_size_entry(CrsReader& r) {
    TerrainSizeEntry e;
    // The order of this list, not that of the struct, decides which number lands where. An entry
    // is 17 i32, or 68 bytes; reserved_7 is read along with the rest because skipping it would put
    // every later field one place off.
    for (std::int32_t* field :
         {&e.map_size, &e.flat_count, &e.flat_radius_min, &e.flat_radius_max, &e.hill_count, &e.hill_radius_min,
          &e.hill_radius_max, &e.reserved_7, &e.branch_river_count, &e.lake_count_min, &e.lake_count_max,
          &e.lake_radius_min, &e.lake_radius_max, &e.lake_lobe_count, &e.lake_lobe_radius_min, &e.lake_lobe_radius_max,
          &e.droplet_count}) {
        HM_TRY(*field, r.read_i32());
    }
    return e;
}

// A count, then that many strings. The map generator stores six lists in this shape.
FormatResult<std::vector<std::string>> read_string_list(CrsReader& r) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect_strings(r, n);
}

FormatResult<StartHousehold> read_start_household(CrsReader& r) {
    StartHousehold h;
    HM_TRY(h.flag, crs_read_bool(r));
    HM_TRY(h.max_children, r.read_i32());
    return h;
}

// No count is stored for the values: the size of the array in StartEntity fixes how many u32
// follow the name, so changing that size changes the format read.
FormatResult<StartEntity> read_start_entity(CrsReader& r) {
    StartEntity e;
    HM_TRY(e.template_name, crs_read_string(r));
    for (auto& v : e.values) {
        HM_TRY(v, r.read_u32());
    }
    return e;
}

}  // namespace

FormatResult<TerrainGenerator> read_terrain_generator_body(CrsReader& r) {
    TerrainGenerator t;
    HM_TRY(t.reference, crs_read_reference(r));
    HM_TRY(t.name, crs_read_string(r));
    HM_TRY(t.flag, crs_read_bool(r));
    HM_TRY(t.string_2, crs_read_string(r));
    HM_TRY(t.string_3, crs_read_string(r));
    HM_TRY(t.string_4, crs_read_string(r));
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    // The count stands directly before the entries, after the last string. A count of 0 leaves no
    // entries to read.
    HM_TRY(t.sizes, crs_collect(r, n, read_terrain_size_entry));
    return t;
}

// Mixes single values, six string lists and two lists of records. Every list has its own count
// right before its items, so the lists can't be read in another order or their counts gathered up
// front.
FormatResult<MapGenerator> read_map_generator_body(CrsReader& r) {
    MapGenerator m;
    HM_TRY(m.description_table, crs_read_reference(r));
    HM_TRY(m.name, crs_read_string(r));
    HM_TRY(m.description_key, crs_read_string(r));
    HM_TRY(m.flag, crs_read_bool(r));
    HM_TRY(m.start_radius, r.read_i32());
    HM_TRY(m.citizen_spread, r.read_f32());
    HM_TRY(m.citizen_template, crs_read_string(r));
    HM_TRY(const std::uint32_t households, crs_read_count(r));
    HM_TRY(m.start_households, crs_collect(r, households, read_start_household));
    HM_TRY(m.seed_templates, read_string_list(r));
    HM_TRY(const std::uint32_t entities, crs_read_count(r));
    HM_TRY(m.start_entities, crs_collect(r, entities, read_start_entity));
    HM_TRY(m.herd_templates, read_string_list(r));
    HM_TRY(m.string_list_3, read_string_list(r));
    HM_TRY(m.random_templates_1, read_string_list(r));
    HM_TRY(m.random_templates_2, read_string_list(r));
    HM_TRY(m.livestock_templates, read_string_list(r));
    // The pick counts come after all the lists rather than beside the templates they share a
    // number with. They are kept as stored, without being compared with the list lengths, so code
    // that uses them must allow for a list shorter than its count.
    HM_TRY(m.random_pick_count_1, r.read_i32());
    HM_TRY(m.random_pick_count_2, r.read_i32());
    HM_TRY(m.livestock_count, r.read_i32());
    HM_TRY(m.livestock_offset_x, r.read_f32());
    HM_TRY(m.livestock_offset_y, r.read_f32());
    HM_TRY(m.livestock_value, r.read_f32());
    // As many u32 as the array in the record holds; no length is stored in front of them.
    for (auto& c : m.counts) {
        HM_TRY(c, r.read_u32());
    }
    HM_TRY(m.string_5, crs_read_string(r));
    HM_TRY(m.string_6, crs_read_string(r));
    HM_TRY(m.ambience_value_1, r.read_f32());
    HM_TRY(m.ambience_count, r.read_i32());
    HM_TRY(m.string_7, crs_read_string(r));
    HM_TRY(m.ambience_value_2, r.read_f32());
    return m;
}

// Reads the same first three fields as read_climate_generator_body and then moves the position to
// the limit, which counts the rest of the block as consumed. A change to those leading fields has
// to be made in both readers.
FormatResult<ClimateGeneratorHead> read_climate_generator_head(CrsReader& r) {
    ClimateGeneratorHead h;
    HM_TRY(h.reference, crs_read_reference(r));
    HM_TRY(h.name, crs_read_string(r));
    HM_TRY(h.flag, crs_read_bool(r));
    // The menu needs no more; the rest of the block is left unlooked-at so that
    // any climate, whatever follows, lists.
    r.position = r.limit;
    return h;
}

// The full form of the climate. After the three leading fields come nothing but f32 values, their
// number set by the three arrays in the record.
FormatResult<ClimateGenerator> read_climate_generator_body(CrsReader& r) {
    ClimateGenerator c;
    HM_TRY(c.reference, crs_read_reference(r));
    HM_TRY(c.name, crs_read_string(r));
    HM_TRY(c.flag, crs_read_bool(r));
    for (auto& v : c.climate_values) {
        HM_TRY(v, r.read_f32());
    }
    // Row by row: all the values of one row are stored before the next row begins.
    for (auto& row : c.monthly_weather) {
        for (auto& v : row) {
            HM_TRY(v, r.read_f32());
        }
    }
    for (auto& v : c.climate_values_2) {
        HM_TRY(v, r.read_f32());
    }
    return c;
}

FormatResult<MapDescription> read_map_description_body(CrsReader& r) {
    MapDescription m;
    HM_TRY(m.word_1, r.read_u32());
    HM_TRY(m.string_1, crs_read_string(r));
    HM_TRY(m.flag_1, crs_read_bool(r));
    HM_TRY(m.flag_2, crs_read_bool(r));
    HM_TRY(m.flag_3, crs_read_bool(r));
    HM_TRY(m.word_2, r.read_u32());
    return m;
}

FormatResult<TerrainGenerator> read_terrain_generator_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "TerrainGenerator", read_terrain_generator_body);
}
FormatResult<MapGenerator> read_map_generator_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "MapGenerator", read_map_generator_body);
}
// Uses the same type name as read_climate_generator_root, since both read the same kind of
// resource and differ just in how far they go.
FormatResult<ClimateGeneratorHead> read_climate_generator_head_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "ClimateGenerator", read_climate_generator_head);
}
FormatResult<ClimateGenerator> read_climate_generator_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "ClimateGenerator", read_climate_generator_body);
}
FormatResult<MapDescription> read_map_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "MapDescription", read_map_description_body);
}

FormatResult<TerrainGenerator> parse_terrain_generator(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_terrain_generator_root);
}
FormatResult<MapGenerator> parse_map_generator(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_map_generator_root);
}
// Gives the head alone, without the climate or weather values; callers that need those use
// parse_climate_generator_full.
FormatResult<ClimateGeneratorHead> parse_climate_generator(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_climate_generator_head_root);
}
FormatResult<ClimateGenerator> parse_climate_generator_full(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_climate_generator_root);
}
FormatResult<MapDescription> parse_map_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_map_description_root);
}

}  // namespace hm::formats
