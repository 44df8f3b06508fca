// A new game's save state and the headless new-game save.
#include "hm/sim/persist/new_game.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "hm/core/crc32.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/formats/save_schema/defaults.hpp"
#include "hm/formats/save_schema/schema.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/sim/save/context.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SaveValue;

namespace {

// An empty name becomes an absent reference rather than an empty string, and normalise_name relies
// on that to skip it.
formats::CrsReference backslashed(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::string out = name;
    std::ranges::replace(out, '/', '\\');
    return out;
}

// Any colon in the name counts as a suffix already given, so "a.rsc" becomes "a.rsc:resource"
// while "a.rsc:other" stays as it is.
std::string with_resource_suffix(std::string_view name) {
    std::string out(name);
    if (out.find(':') == std::string::npos) out += ":resource";
    return out;
}

// The stored name of the key that an id was taken for.
void normalise_name(formats::CrsReference& name, ResourceLookup& lookup, LoadedSave& save) {
    // An absent name stays absent and takes no reference id. For the rest, the name is registered
    // in the save first and then replaced by the text stored under its id, so that the map record
    // and the save's reference table spell it alike.
    if (!name) return;
    const std::uint32_t id = save_resource_ref(lookup, save, with_resource_suffix(*name));
    name = save.references.at(id);
}

std::vector<Fields> repeated(std::uint32_t n, const Fields& element) { return std::vector<Fields>(n, element); }

}  // namespace

// Turns the map in memory into the record that the save carries. The sizes follow from map.size: a
// map of 64 gets param_1 = 32 and param_4 = 65. create_new_game_environment later falls back on
// param_1 for the side of the town map when no running town gives one, so it has to stay half the
// map size.
GeneratedMapRecord make_generated_map_record(const MapData& map) {
    GeneratedMapRecord r;
    const auto n = static_cast<std::uint32_t>(map.size);
    r.version = 6;
    r.size = map.size;
    r.param_1 = static_cast<std::uint32_t>(map.size / 2);
    r.param_2 = 32;
    r.param_3 = 33;
    r.param_4 = n + 1;
    r.param_5 = 1089;
    r.heights.reserve(map.heights.size());
    // The cast keeps the 16 bits as they are, so a height of -1 is stored as 65535 and casting
    // back to the signed type restores it.
    for (const std::int16_t h : map.heights) r.heights.push_back(static_cast<std::uint16_t>(h));
    r.terrain = backslashed(map.terrain_generator.string_2);
    r.water_material_1 = backslashed(map.terrain_generator.string_3);
    r.water_material_2 = backslashed(map.terrain_generator.string_4);
    r.cells = map.surface;
    r.water_vertices.reserve(map.water.vertices.size());
    for (const auto& v : map.water.vertices) r.water_vertices.push_back(terrain::water_vertex_bytes(v));
    r.water_indices = map.water.indices;
    // The members are put down in the order index, vertex, vertex count, index count. Both lists
    // must use this same order, since the record's entries are filled by position and the compiler
    // would not notice two swapped counts.
    for (const auto& range : map.water.river_ranges)
        r.water_list_1.push_back({range.first_index, range.first_vertex, range.vertex_count, range.index_count});
    for (const auto& range : map.water.lake_ranges)
        r.water_list_2.push_back({range.first_index, range.first_vertex, range.vertex_count, range.index_count});
    for (const auto& river : map.rivers) {
        auto& points = r.pair_lists.emplace_back();
        // The coordinates are stored as their raw 32-bit patterns, not converted to whole numbers,
        // so no fraction is lost.
        for (const auto& p : river) points.emplace_back(std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y));
    }
    return r;
}

// Builds a save state with no town objects in it: header words, map record, empty spawners, schema
// defaults and the lists whose lengths the caller gives. new_game_save_state starts from this and
// lays the running town over it. The reference ids are handed out as the resources are named, so
// each name must go through save_resource_ref with the same lookup and the same save before its id
// is written anywhere.
LoadedSave create_new_game_environment(const NewGameEnvironmentInput& input) {
    const NewGameParams& params = input.params;
    LoadedSave s;
    s.version = 3;
    s.class_lists.resize(formats::kClassLists);
    ResourceLookup lookup;
    // The town is built from the default start condition when none was
    // chosen; the save names that one, so that loading finds it.
    const std::string start = params.start_condition.empty() ? std::string(kDefaultStartCondition)
                                                             : with_resource_suffix(params.start_condition);
    // The positions of the header words are a contract with game_snapshot, which reads climate,
    // start condition, terrain, seed, size, option word and scenario back from words 0 to 6.
    // Moving one here means moving its constant there.
    s.header[0] = save_resource_ref(lookup, s, params.climate);
    s.header[1] = save_resource_ref(lookup, s, start);
    // The bare terrain name is wrapped into a full path. On loading, file_stem undoes this: for
    // "hills" it cuts "Game\Terrain\hills.rsc:resource" back to "hills". A name with a dot in it
    // would come back cut at that dot.
    s.header[2] = save_resource_ref(lookup, s, fmt::format("Game\\Terrain\\{}.rsc:resource", params.terrain));
    s.header[3] = params.seed;
    s.header[4] = static_cast<std::uint32_t>(params.size);
    s.header[5] = input.simulation_value;
    // No scenario is stored as 0xFFFFFFFF. game_snapshot reads the word as a signed number, gets
    // -1 and leaves the scenario unset, while scenario 0 remains a real value.
    s.header[6] = params.scenario ? static_cast<std::uint32_t>(*params.scenario) : 0xFFFFFFFFu;
    s.header[7] = 0;
    s.town_name = params.town_name;
    s.generator_words.assign(formats::kGeneratorWords, 0);
    s.scheduler_words = {50, 15, 8, 5, 2, 0, 0, 0, 0, 0};
    s.camera = formats::SaveCamera{0.3420201f, 0, 0, 0.9396926f, 0, -19.151112f, 16.069689f, 0, 0, 0, 0, -40.0f, 25.0f};

    // Works on a copy, because the input is const and the names are about to be rewritten to the
    // texts that the reference table holds.
    GeneratedMapRecord header = input.header;
    normalise_name(header.terrain, lookup, s);
    normalise_name(header.water_material_1, lookup, s);
    normalise_name(header.water_material_2, lookup, s);
    // A map that a save kept (a loaded town saved as new) may name more.
    for (formats::SceneDecal& decal : header.decals) normalise_name(decal.material, lookup, s);
    for (formats::CrsReference& name : header.names) normalise_name(name, lookup, s);
    // The town map writer fills one column of n cells per row: n is the
    // running town's, so that every cell it writes exists.
    const std::int32_t n = input.town_map_size.value_or(static_cast<std::int32_t>(header.param_1));
    // The record is moved away here, so header.param_1 has to be read before this line and header
    // must not be used after it.
    s.map = std::move(header);
    // A negative side is taken as 0, which gives an empty spawner list instead of a huge unsigned
    // count.
    const std::size_t side = static_cast<std::size_t>(std::max(n, 0));
    s.spawner_word = static_cast<std::uint32_t>(side);
    formats::SpawnerEntry empty;
    empty.word_1 = 0xFFFFFFFFu;  // no template
    // One entry per cell of the square town map: a side of 32 gives 1024 entries, each without a
    // template. The side itself is kept in spawner_word, so the two must change together.
    s.spawners.assign(side * side, empty);

    // The defaults go in before the single fields are replaced below, so that the chosen values
    // lie over the defaults and not the other way round. The component schema depends on the save
    // version, which is why s.version is set at the top.
    formats::schema_default_fields(formats::save_achievements_table(), 0, s.achievements);
    formats::schema_default_fields(formats::save_town_table(), 0, s.town);
    formats::schema_default_fields(formats::save_state_schema(s.version), 0, s.components);

    Fields& c = s.components;
    const std::uint32_t environment = save_resource_ref(lookup, s, "Environment\\Environment.rsc:resource");
    formats::fields_replace(c, "environment.climate", SaveExt{environment});
    // Despite its name this field holds the reference id of the climate, the same id as header
    // word 0, and not a number of a month.
    formats::fields_replace(c, "environment.month", SaveExt{s.header[0]});
    formats::fields_write_int(c, "tools.value_34", 1);
    formats::fields_write_f32(c, "tools.value_44", 0.75f);
    formats::fields_replace(c, "tools.points",
                            SaveList{repeated(5, Fields{{"position", std::vector<float>{0, 0, 0}},
                                                        {"value_c", 0.0f},
                                                        {"value_10", 0.0f},
                                                        {"value_14", 0.0f},
                                                        {"flag_18", false}})});
    // The list gets as many inactive entries as the caller asks for, and none for a count of 0.
    // The entries have no intensity or direction; environment_load passes over an inactive entry
    // before it would read them.
    formats::fields_replace(c, "environment.effects", SaveList{repeated(input.effect_entries, Fields{{"active", false}})});
    formats::fields_replace(s.town, "town.history",
                            SaveList{repeated(input.history_series, Fields{{"count", std::int32_t{0}},
                                                                          {"values", std::vector<std::uint32_t>{}}})});
    // The entries start at zero in the integer kinds that loading expects. The cooldown has to be
    // 64 bits wide, because read_cooldown takes no other kind and would give 0 for a narrower one.
    formats::fields_replace(s.town, "town.stock",
                            SaveList{repeated(input.stock_entries, Fields{{"count", std::int32_t{0}},
                                                                         {"previous", std::int32_t{0}},
                                                                         {"limit", std::int32_t{0}},
                                                                         {"used", std::int32_t{0}},
                                                                         {"made", std::int32_t{0}},
                                                                         {"cooldown", std::int64_t{0}}})});
    formats::fields_replace(s.town, "town.capacity_records",
                            SaveList{repeated(input.capacity_records, Fields{{"used", std::int32_t{0}},
                                                                            {"capacity", std::int32_t{0}},
                                                                            {"cooldown", std::int64_t{0}}})});
    return s;
}

// Collects what the fresh environment needs from the running simulation, builds it, then writes
// achievements, town and simulation state into it in that order. The simulation itself is const
// and is only read. Without a town the town components are skipped, but the rest is still written,
// so the result is a state in either case. The objects pointer is handed on to
// town_save_components, and new_town_save_file uses what it gets there for the continuity record.
LoadedSave new_game_save_state(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                               const NewGameSaveInput& input, SavedTownObjects* objects) {
    NewGameEnvironmentInput env;
    env.header = input.map;
    env.params = input.params;
    env.effect_entries = sim.environment ? 2 : 0;
    env.history_series = static_cast<std::uint32_t>(sim.history.series.size());
    // Needs both a town and an environment, otherwise the word is 0. The switch is cut to its low
    // byte, the same byte that game_snapshot tests to decide about disasters.
    env.simulation_value = has_town(sim) && sim.environment ? static_cast<std::uint8_t>(sim.environment->tornado_switch) : 0u;
    // Left unset without a town, in which case the side comes from the map record's param_1.
    if (has_town(sim)) env.town_map_size = sim.town->town_map.side();
    LoadedSave state = create_new_game_environment(env);

    // Each achievement is written once; the list refers to what was written.
    std::vector<Fields> instances = collect_achievement_instances(state, input.achievements);
    // The instances were collected from this same state, so the ids they hold belong to the
    // objects written into it.
    formats::fields_replace(state.achievements, "achievements.instances", SaveList{std::move(instances)});
    state.town_name = input.params.town_name;
    if (has_town(sim)) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> emitters;
        if (input.ambience) {
            const std::vector<std::uint32_t> ids =
                save_ambient_emitters(resources, state, *input.ambience, sim.scheduler.clock);
            // Keys and saved ids are paired by position, up to the shorter list: five ids with
            // three keys give three pairs. The pairs must be ready before town_save_components
            // runs, since that call takes them.
            const std::size_t n = std::min(ids.size(), input.emitter_keys.size());
            for (std::size_t i = 0; i < n; ++i) emitters.emplace_back(input.emitter_keys[i], ids[i]);
        }
        // A fresh state holds none of the objects of a save the town may
        // have been loaded from: every entity and citizen is written anew.
        town_save_components(sim, resources, state, emitters, nullptr, objects);
    }
    // Comes last and runs with or without a town, on a state that already holds the defaults and
    // the town's components.
    simulation_state_save(sim, texts, state);
    return state;
}

// Gives the bytes that town_digest sums up. It is the normal new-game state with one change, so
// whatever new_game_save_state writes counts towards the digest.
std::expected<std::vector<std::uint8_t>, std::string> town_digest_state(const SimState& sim,
                                                                        const formats::ResourceIndex& resources,
                                                                        TextLookup& texts,
                                                                        const NewGameSaveInput& input) {
    LoadedSave state = new_game_save_state(sim, resources, texts, input);
    // The interface's record is an object of its own in the save.
    for (auto& [id, object] : state.objects) {
        if (object.type_name != "UIComponent") continue;
        // The list of pages is emptied, so that towns which differ only in it give the same bytes.
        if (SaveValue* pages = formats::fields_get_path(object.fields, "ui.pages")) *pages = SaveList{};
    }
    auto bytes = formats::save_write_state(state);
    if (!bytes) return std::unexpected(bytes.error().to_string());
    return std::move(*bytes);
}

// Sums up a town in a few numbers for comparing runs. The CRC covers the state's bytes and then
// the entity names; the update number, year, elapsed time and citizen count stand beside it and
// are not mixed in by this function. A simulation without a town is refused before any state is
// built.
std::expected<Digest, std::string> town_digest(const SimState& sim, const formats::ResourceIndex& resources,
                                               TextLookup& texts, const NewGameSaveInput& input,
                                               std::uint64_t update) {
    if (!has_town(sim)) return std::unexpected(std::string("no town"));
    const auto bytes = town_digest_state(sim, resources, texts, input);
    if (!bytes) return std::unexpected(bytes.error());
    Digest d;
    // Keeps the low 32 bits only, so update 4294967296 would show as 0.
    d.update = static_cast<std::uint32_t>(update);
    d.year = static_cast<std::uint32_t>(sim.calendar.year);
    d.elapsed = town_elapsed_micros(sim.calendar);
    d.crc = core::crc32(*bytes);
    // The saved-town format keeps no entity names (the save's own record
    // does): they are taken in after the state, so that a town without
    // names keeps the digest it always had.
    for (const auto& [entity, name] : sim.town->entity_names) {
        // Twelve bytes go ahead of each name: the entity in eight and the name's length in four,
        // both lowest byte first whatever the machine's own byte order. Entity 0x0102 starts with
        // the bytes 02 01. The length marks where a name ends, so that its characters can't be
        // mistaken for the next head. The CRC also depends on the order in which the names are
        // walked.
        std::array<std::uint8_t, 12> head{};
        for (int i = 0; i < 8; ++i) head[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(entity >> (8 * i));
        const auto length = static_cast<std::uint32_t>(name.size());
        for (int i = 0; i < 4; ++i) head[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(length >> (8 * i));
        d.crc = core::crc32_update(d.crc, head);
        d.crc = core::crc32_update(d.crc, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    }
    // The list may hold citizens that are no longer alive, so its size would not do as the count.
    for (const game::CitizenBase& c : sim.town->citizens)
        if (c.alive) ++d.citizens;
    return d;
}

// Counts from the start of year 1: year 3 with a year length of 100 and a time of 25 gives 2 * 100
// + 25 = 225. If the product or the sum does not fit, the result stops at the nearest end of the
// range. That end follows from the signs of the two factors: unlike signs mean a negative product
// and INT64_MIN, like signs mean INT64_MAX.
std::int64_t town_elapsed_micros(const Calendar& c) {
    std::int64_t years = 0;
    std::int64_t out = 0;
    if (__builtin_mul_overflow(std::int64_t{c.year} - 1, c.year_length, &years) ||
        __builtin_add_overflow(years, c.time, &out))
        return (std::int64_t{c.year} - 1 < 0) != (c.year_length < 0) ? INT64_MIN : INT64_MAX;
    return out;
}

// Writes the state into a plain container, without the continuity record that town_save_file adds
// for a running town. A failure in either the tree or the container comes back as its text.
std::expected<std::vector<std::uint8_t>, std::string> new_game_save(const SimState& sim,
                                                                    const formats::ResourceIndex& resources,
                                                                    TextLookup& texts, const NewGameSaveInput& input) {
    const LoadedSave state = new_game_save_state(sim, resources, texts, input);
    auto bytes = formats::save_write_state(state);
    if (!bytes) return std::unexpected(bytes.error().to_string());
    formats::SaveSummary summary;
    summary.name = input.params.town_name;
    summary.summary_word = 2;
    auto file = formats::save_write_container(summary, *bytes);
    if (!file) return std::unexpected(file.error().to_string());
    return std::move(*file);
}

}  // namespace hm::sim
