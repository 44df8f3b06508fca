// The road from a saved town's file to a running simulation.
#include "hm/sim/persist/sim_load.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/game/nature/environment/environment.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/load/citizens.hpp"
#include "hm/sim/load/context.hpp"
#include "hm/sim/load/event_log.hpp"
#include "hm/sim/load/model_calls.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/town_state.hpp"

namespace hm::sim {

namespace {

constexpr std::string_view kLoadTarget = "hollenmark_sim::persist::load";

// Header words: climate, start condition and terrain generator (reference
// ids), seed, size, option word, saved index.
constexpr std::size_t kClimateWord = 0;
constexpr std::size_t kStartWord = 1;
constexpr std::size_t kTerrainWord = 2;
constexpr std::size_t kSeedWord = 3;
constexpr std::size_t kSizeWord = 4;
constexpr std::size_t kOptionWord = 5;
constexpr std::size_t kIndexWord = 6;

// An id without an entry gives an empty text, and file_stem turns that into an empty name, so
// game_snapshot never fails on a missing reference.
std::string reference_text(const LoadedSave& save, std::uint32_t id) {
    const auto it = save.references.find(id);
    return it == save.references.end() ? std::string() : it->second;
}

// The kinds that the integer reading takes.
bool holds_integer(const formats::SaveValue* v) {
    // Booleans, floats and 64-bit integers are not among these kinds; the 64-bit cooldowns go
    // through read_cooldown instead.
    return v != nullptr && (std::holds_alternative<std::int8_t>(*v) || std::holds_alternative<std::int16_t>(*v) ||
                            std::holds_alternative<std::int32_t>(*v) || std::holds_alternative<std::uint32_t>(*v) ||
                            std::holds_alternative<formats::SaveExt>(*v));
}

// A missing cooldown, or one of any kind but a 64-bit integer, reads as 0.
game::Micros read_cooldown(const formats::Fields& entry) {
    const formats::SaveValue* v = formats::fields_find_path(entry, "cooldown");
    if (v == nullptr) return 0;
    if (const auto* t = std::get_if<std::int64_t>(v)) return *t;
    return 0;
}

// A resource path read the way the environment reads its resources: '\'
// made '/', then the package's key.
core::FormatResult<std::vector<std::uint8_t>> read_environment_resource(const formats::ResourceIndex& resources,
                                                                        std::string_view path) {
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return formats::pkg_read_resource(resources, formats::pkg_resource_key(slashed));
}

}  // namespace

// Splits the file into sections, then parses the game state and the summary; a failure in any of
// these steps refuses the whole file. The continuity record is read from the raw file bytes, not
// from the sections, and its absence is no error: simulation_from_save then loads without it.
core::FormatResult<SaveFile> parse_save_file(core::Bytes bytes) {
    auto sections = formats::save_read_full(bytes);
    if (!sections) return std::unexpected(std::move(sections.error()));
    // The tree may take a bounded multiple of the file, not of what the
    // file's compressed sections expand to.
    auto state = formats::save_parse_block_tree(sections->game_state, formats::save_tree_budget_for_file(bytes.size()));
    if (!state) return std::unexpected(std::move(state.error()));
    auto summary = formats::save_parse_summary(sections->summary);
    if (!summary) return std::unexpected(std::move(summary.error()));
    return SaveFile{std::move(*state), std::move(*summary), read_continuity_record(bytes)};
}

// Takes the part after the last slash of either kind, up to the first dot:
// "Game\Terrain\hills.rsc:resource" gives "hills", and "a.b.rsc" gives just "a". A text without
// slash or dot comes back whole.
std::string file_stem(std::string_view text) {
    const std::size_t slash = text.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    return std::string(name.substr(0, name.find('.')));
}

// Rebuilds the new-game choices from the header, the counterpart of the header words that
// create_new_game_environment writes. Terrain is reduced to its bare name because it is stored
// there as a full path, while climate and start condition keep their paths and get a separate
// short name.
NewGameParams game_snapshot(const LoadedSave& save) {
    NewGameParams p;
    // Read as signed, so that the stored 0xFFFFFFFF becomes -1 and means no scenario.
    const auto index = static_cast<std::int32_t>(save.header[kIndexWord]);
    if (index >= 0) p.scenario = static_cast<std::uint64_t>(index);
    p.town_name = save.town_name;
    p.terrain = file_stem(reference_text(save, save.header[kTerrainWord]));
    p.climate = reference_text(save, save.header[kClimateWord]);
    p.climate_name = file_stem(p.climate);
    p.start_condition = reference_text(save, save.header[kStartWord]);
    p.start_condition_name = file_stem(p.start_condition);
    const auto size = static_cast<std::int32_t>(save.header[kSizeWord]);
    // A negative size is taken as 0, since casting it straight to the unsigned type would give an
    // enormous map.
    p.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    p.seed = save.header[kSeedWord];
    // Only the low byte decides: 0x0F and 0x10F leave disasters on, 0x10 and 0x110 turn them off.
    p.disasters = (save.header[kOptionWord] & 0xFF) < 16;
    return p;
}

// Copies the saved stock into a table of fixed size. A longer list is cut at the table's end, and
// with a shorter one the remaining entries keep the values of a fresh table.
game::StockTable read_stock_table(const LoadedSave& save) {
    game::StockTable table;
    const auto stock = read_list_field(save.town, "town.stock");
    for (std::size_t i = 0; i < std::min(stock.size(), game::kMaterialCategories); ++i) {
        table.count[i] = read_int_field(stock[i], "count");
        table.previous[i] = read_int_field(stock[i], "previous");
        // The limit is set only when the save holds an integer for it. Otherwise the table's own
        // default stays, which a plain read would overwrite.
        if (holds_integer(formats::fields_find_path(stock[i], "limit")))
            table.limit[i] = static_cast<std::uint32_t>(read_int_field(stock[i], "limit"));
        table.cooldown[i] = read_cooldown(stock[i]);
    }
    const auto capacity = read_list_field(save.town, "town.capacity_records");
    for (std::size_t j = 0; j < std::min(capacity.size(), table.capacity_records.size()); ++j) {
        table.capacity_records[j].used = read_int_field(capacity[j], "used");
        table.capacity_records[j].capacity = read_int_field(capacity[j], "capacity");
        table.capacity_records[j].cooldown = read_cooldown(capacity[j]);
    }
    return table;
}

game::EventLog event_log_load(const LoadedSave& save) {
    game::EventLog log;
    // The size of the log sets the number of switches, and their names are numbered from
    // event_log.notify_0 upwards.
    for (std::size_t i = 0; i < log.notify.size(); ++i) {
        // A missing switch keeps its default.
        log.notify[i] = formats::fields_read_bool(save.components, fmt::format("event_log.notify_{}", i), log.notify[i]);
    }
    read_event_log_entries(read_list_field(save.components, "event_log.entries"), log.entries);
    return log;
}

// Restores the random generator, the calendar, the stock, the event log and the history. The
// generator is the one part that can refuse the save, which is why it is tried on a copy before
// anything in sim is changed.
std::expected<void, std::string> calendar_load(SimState& sim, const LoadedSave& save) {
    // Checked first: a refused generator leaves the whole state as it was.
    core::Mt19937 generator = sim.rng;
    if (auto restored = generator_restore(generator, save); !restored) return std::unexpected(restored.error());
    sim.rng = generator;
    sim.calendar.year = formats::fields_read_count(save.components, "calendar.value");
    // When the time is missing or is not a 64-bit integer, the time already in sim stays.
    if (const auto* v = formats::fields_find_path(save.components, "calendar.time")) {
        if (const auto* t = std::get_if<std::int64_t>(v)) sim.calendar.time = *t;
    }
    sim.stock = read_stock_table(save);
    sim.event_log = event_log_load(save);
    game::TownHistory history = read_town_history(save);
    sim.history = std::move(history);
    return {};
}

// Lays the saved values over an environment that new_environment has just made. Season and effects
// are cleared first, so that nothing of the fresh environment shows through where the save has no
// usable value. The transition times are not touched here; they come from the weather resources.
void environment_load(const LoadedSave& save, game::Environment& environment) {
    const formats::Fields& f = save.components;
    environment.season = {};
    if (const auto* v = formats::fields_find_path(f, "environment.season")) {
        // Only a list of exactly four floats is taken. With any other length the season stays at
        // zero, and the copy can't run past the array.
        if (const auto* season = std::get_if<std::vector<float>>(v); season != nullptr && season->size() == 4)
            std::copy(season->begin(), season->end(), environment.season.begin());
    }
    environment.effects = {};
    const auto effects = read_list_field(f, "environment.effects");
    // Each effect keeps its position: if only the second saved entry is active, slot 1 is filled
    // and slot 0 stays cleared. Entries beyond the fixed number of slots are dropped.
    for (std::size_t i = 0; i < std::min(effects.size(), environment.effects.size()); ++i) {
        const auto active = std::find_if(effects[i].begin(), effects[i].end(),
                                         [](const formats::SaveField& e) { return e.name == "active"; });
        // An entry without the switch counts as inactive, the same as one whose switch is false or
        // not a boolean.
        if (active == effects[i].end()) continue;
        const auto* on = std::get_if<bool>(&active->value);
        if (on == nullptr || !*on) continue;
        environment.effects[i] = game::EnvironmentEffect{formats::fields_read_f32(effects[i], "intensity"),
                                                   formats::fields_read_f32(effects[i], "direction")};
    }
    environment.state = formats::fields_read_int(f, "environment.state");
    environment.level = formats::fields_read_int(f, "environment.level");
    environment.temperature = formats::fields_read_f32(f, "environment.temperature");
    environment.baseline = formats::fields_read_f32(f, "environment.baseline");
    environment.baseline_target = formats::fields_read_f32(f, "environment.baseline_target");
    environment.bias = formats::fields_read_f32(f, "environment.bias");
    environment.bias_target = formats::fields_read_f32(f, "environment.bias_target");
    environment.slice = formats::fields_read_int(f, "environment.slice");
}

// Builds the environment for both a new game and a loaded one; the difference is whether saved is
// null. The work is done on a local value and the slot is set at the very end, so after an error
// the slot holds what it held before. A climate that can't be read or parsed is an error, but a
// missing weather is not.
core::FormatResult<void> simulation_state_load(std::optional<game::Environment>& slot,
                                               const formats::ResourceIndex& resources, const NewGameParams& params,
                                               const std::vector<std::optional<std::string>>& weathers,
                                               const LoadedSave* saved) {
    auto bytes = read_environment_resource(resources, params.climate);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto climate = formats::parse_climate_generator_full(*bytes);
    if (!climate) return std::unexpected(std::move(climate.error()));

    // The disaster word: the town's feature flags.
    const std::uint32_t word = game_start_flags(
        saved != nullptr ? std::optional(saved->header[kOptionWord]) : std::nullopt, params.disasters);
    game::Environment e = game::new_environment(*climate, word);
    // The index ties a weather to its transition time. An entry that is empty, can't be read or
    // can't be parsed leaves the time that new_environment set, and the later ones keep their
    // places.
    for (std::size_t i = 0; i < std::min(weathers.size(), e.transition_times.size()); ++i) {
        if (!weathers[i]) continue;
        auto weather_bytes = read_environment_resource(resources, *weathers[i]);
        if (!weather_bytes) continue;
        if (auto weather = formats::parse_weather(*weather_bytes)) e.transition_times[i] = weather->state_value;
    }
    // Runs after the fresh environment is complete, so that the saved values win over the
    // climate's starting ones.
    if (saved != nullptr) environment_load(*saved, e);
    slot = e;
    return {};
}

namespace {

// The common path of both simulation_from_save functions. Calendar, map and environment must load,
// or the call fails; the town may fail, which leaves a simulation without a town and a warning in
// the log. An empty entity_order means that no particular order is asked for.
core::FormatResult<SimState> simulation_from_save_in_order(const formats::ResourceIndex& resources,
                                                           const LoadedSave& save, const SimResources& mods,
                                                           std::span<const std::uint32_t> entity_order) {
    const NewGameParams params = game_snapshot(save);
    SimState sim = new_sim_state(params.seed);
    sim.resources = mods;
    // The simulation was seeded from the header just above; this replaces that generator with the
    // saved one, so the random numbers go on from where the save left them.
    if (auto records = calendar_load(sim, save); !records) return core::format_error("{}", records.error());
    auto map = map_load(resources, save);
    if (!map) return std::unexpected(std::move(map.error()));
    // Every height query of the running town indexes this grid by the size.
    const std::uint64_t side = static_cast<std::uint64_t>(std::max(map->size, 0)) + 1;
    // A map has one more height than its size along each side: size 64 needs 65 * 65 = 4225
    // heights. The negative size is tested on its own, because the clamp above turns it into a
    // side of 1, which a single height would match.
    if (map->size < 0 || map->heights.size() != side * side)
        return core::format_error("the saved terrain holds {} heights for a map of size {} ({} expected)",
                                  map->heights.size(), map->size, side * side);
    sim.tornado_template = map->environment.reference;

    auto loaded = town_load(resources, save, production_town_model_calls(resources, sim.resources), entity_order);
    if (loaded) {
        // The citizens keep the slots the load gave them, in the restored order.
        sim.scheduler = std::move(loaded->scheduler);
        sim.citizen_schedule = std::move(loaded->citizen_schedule);
        sim.save_link = std::move(loaded->link);
        // The scheduler, the citizens' schedule and the save link come from the same load as the
        // town and are moved over with it; taking the town without them would leave it with the
        // slots of an empty simulation.
        set_town(sim, std::move(loaded->town));
        const std::vector<std::pair<std::int32_t, std::int32_t>> river[] = {map_river_points(*map)};
        // The saved option word is passed here, where new_town_simulation passes an empty value
        // and the player's disasters choice.
        apply_game_start_values(sim, save.header[kOptionWord], false, river);
    } else {
        const auto& log = HM_LOGGER(kLoadTarget);
        HM_LOG(log, warn, "no town loaded: {}", loaded.error());
    }
    // Set after the town here, unlike in new_town_simulation: town_load works from the save and
    // the resources and is not given the terrain of sim. It also runs when no town was loaded, so
    // the map is there in both cases.
    set_map(sim, *map);

    std::vector<std::optional<std::string>> weathers;
    for (const formats::ReferencePair& pair : map->environment.reference_pairs) weathers.push_back(pair.first);
    // Handing over the save makes the environment take its flags from the saved option word and
    // then its saved values through environment_load.
    if (auto env = simulation_state_load(sim.environment, resources, params, weathers, &save); !env)
        return std::unexpected(std::move(env.error()));
    return sim;
}

}  // namespace

// A bare state carries no continuity record, so the entities get no order from outside.
core::FormatResult<SimState> simulation_from_save(const formats::ResourceIndex& resources, const LoadedSave& save,
                                                  const SimResources& mods) {
    return simulation_from_save_in_order(resources, save, mods, {});
}

core::FormatResult<SimState> simulation_from_save(const formats::ResourceIndex& resources, const SaveFile& file,
                                                  const SimResources& mods) {
    // The record's order of the entities is the running town's: the town
    // comes back in it, so that every walk over its entities goes on as it
    // would have.
    const std::span<const std::uint32_t> order =
        file.continuity ? std::span<const std::uint32_t>(file.continuity->entity_order) : std::span<const std::uint32_t>();
    auto sim = simulation_from_save_in_order(resources, file.state, mods, order);
    // Applied only to a simulation that loaded, and after the whole load, since the record adjusts
    // what the load has built. A file without the record gives the same result as loading its bare
    // state.
    if (sim && file.continuity) apply_continuity_record(*sim, *file.continuity);
    return sim;
}

}  // namespace hm::sim
