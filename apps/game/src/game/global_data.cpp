// Loading the global game data.
#include "hm/app/game/global_data.hpp"

#include "hm/app/game/context.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/registry/registry.hpp"

namespace hm::app {

// Loads the climates, start conditions and terrains, each from a list resource whose names are the
// keys of the descriptions. An entry is stored with its full key and a short name, so
// "a/b/Dry.rsc:climate" becomes "Dry". load_description_list does the same work for the three
// kinds, with the parser passed in through reader. Loading is all or nothing: the first error
// stops it and travels up as text to global_data_job, which logs it.
std::string name_without_final_rsc(std::string_view key) {
    std::string_view s = key.substr(0, key.find(':'));
    if (const auto slash = s.find_last_of("/\\"); slash != std::string_view::npos) s.remove_prefix(slash + 1);
    if (s.ends_with(".rsc")) s.remove_suffix(4);
    return std::string(s);
}

namespace {

// A read's own text ("no such resource: {}") without the error kind's prefix.
std::string read_error_text(const core::FormatError& e) {
    // Only the Format kind is cut to its bare message; other kinds keep their full text.
    return e.kind == core::FormatError::Kind::Format ? e.message : e.to_string();
}

}  // namespace

// Keeps the order of the list. Unlike a loader that skips bad entries, one unreadable or
// unparsable description fails the whole list, and the entries read so far are discarded.
template <class Description>
std::expected<std::vector<DescriptionEntry<Description>>, std::string> load_description_list(
    const formats::ResourceIndex& resources, std::string_view list_key, const DescriptionReader<Description>& read) {
    auto bytes = formats::pkg_read_by_key(resources, list_key);
    if (!bytes) return std::unexpected(read_error_text(bytes.error()));
    auto list = formats::parse_external_list(*bytes);
    if (!list) return std::unexpected(list.error().to_string());
    std::vector<DescriptionEntry<Description>> out;
    for (const std::string& key : list->names) {
        auto entry = formats::pkg_read_by_key(resources, key);
        if (!entry) return std::unexpected(read_error_text(entry.error()));
        auto parsed = read(*entry);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        // The full key is stored beside the short name, because two keys in different folders can
        // shorten to the same name.
        out.push_back(DescriptionEntry<Description>{name_without_final_rsc(key), std::move(*parsed), key});
    }
    return out;
}

namespace {

// Adapts a format parser, whose error is a structure, to a reader whose error is plain text. T is
// deduced from the function given.
template <class T>
DescriptionReader<T> reader(formats::FormatResult<T> (*parse)(formats::Bytes)) {
    return [parse](std::span<const std::uint8_t> bytes) -> std::expected<T, std::string> {
        auto r = parse(bytes);
        if (!r) return std::unexpected(r.error().to_string());
        return std::move(*r);
    };
}

}  // namespace

// The template's body lives in this source file, so other sources can link only to the kinds
// instantiated here. A new description type needs its own line.
template std::expected<std::vector<DescriptionEntry<formats::ClimateGeneratorHead>>, std::string>
load_description_list(const formats::ResourceIndex&, std::string_view,
                      const DescriptionReader<formats::ClimateGeneratorHead>&);
template std::expected<std::vector<DescriptionEntry<formats::MapGenerator>>, std::string> load_description_list(
    const formats::ResourceIndex&, std::string_view, const DescriptionReader<formats::MapGenerator>&);
template std::expected<std::vector<DescriptionEntry<formats::TerrainGenerator>>, std::string> load_description_list(
    const formats::ResourceIndex&, std::string_view, const DescriptionReader<formats::TerrainGenerator>&);

// Returns data only when the three lists have loaded, so a caller does not meet a partly filled
// set.
std::expected<GlobalGameData, std::string> load_global_game_data(const formats::ResourceIndex& resources) {
    GlobalGameData data;
    auto climates = load_description_list(resources, kClimateList, reader(&formats::parse_climate_generator));
    if (!climates) return std::unexpected(std::move(climates.error()));
    data.climates = std::move(*climates);
    auto starts = load_description_list(resources, kStartConditionList, reader(&formats::parse_map_generator));
    if (!starts) return std::unexpected(std::move(starts.error()));
    data.start_conditions = std::move(*starts);
    auto terrains = load_description_list(resources, kTerrainList, reader(&formats::parse_terrain_generator));
    if (!terrains) return std::unexpected(std::move(terrains.error()));
    data.terrains = std::move(*terrains);
    return data;
}

// On failure the context's global data is left as it was and the error goes only to the log, so
// later code must check for the data itself.
void global_data_job(LoopContext& ctx) {
    auto data = load_global_game_data(*ctx.resources);
    if (data) {
        ctx.global = std::move(*data);
        return;
    }
    const auto& log = HM_LOGGER(kGameLog);
    HM_LOG(log, err, "global game data: {}", data.error());
}

}  // namespace hm::app
