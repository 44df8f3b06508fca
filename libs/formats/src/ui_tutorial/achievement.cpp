// Readers of achievements and scenarios.
#include "hm/formats/ui_tutorial/achievement.hpp"

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {

// Decodes achievements and scenarios, and derives a few values from them. A scenario is stored as
// an achievement block followed by a block of its own, so both types share
// crs_read_achievement_block. Each root reader compares the type id from the resource header
// before it reads a block. The parse functions run the file and load steps and then drop the
// dependencies.
FormatResult<Achievement> read_achievement_body(CrsReader& r) {
    Achievement a;
    HM_TRY(a.text_table, crs_read_reference(r));
    HM_TRY(a.title, crs_read_string(r));
    HM_TRY(a.description, crs_read_string(r));
    HM_TRY(a.icon_image, crs_read_reference(r));
    HM_TRY(a.icon_sprite, crs_read_string(r));
    HM_TRY(a.goals, crs_read_reference_list(r));
    return a;
}

FormatResult<Achievement> crs_read_achievement_block(CrsReader& r) {
    return crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_achievement_body(b); });
}

// Takes the already decoded achievement by value and moves it in, because its block has been
// consumed before this one is opened.
FormatResult<Scenario> read_scenario_body(CrsReader& r, Achievement achievement) {
    Scenario s;
    s.achievement = std::move(achievement);
    HM_TRY(s.seed, r.read_u32());
    HM_TRY(s.map_size, r.read_i32());
    HM_TRY(s.town_name, crs_read_string(r));
    HM_TRY(s.start_condition, crs_read_reference(r));
    HM_TRY(s.terrain, crs_read_reference(r));
    HM_TRY(s.climate, crs_read_reference(r));
    HM_TRY(s.save, crs_read_string(r));
    HM_TRY(s.disaster_setting, crs_read_bool(r));
    HM_TRY(s.tutorial, crs_read_bool(r));
    return s;
}

FormatResult<Achievement> read_achievement_root(CrsReader& r, std::uint32_t type_id) {
    if (type_id != crs_type_id("Achievement")) return core::format_error("expected Achievement, found {:#010x}", type_id);
    return crs_read_achievement_block(r);
}

FormatResult<Scenario> read_scenario_root(CrsReader& r, std::uint32_t type_id) {
    if (type_id != crs_type_id("Scenario")) return core::format_error("expected Scenario, found {:#010x}", type_id);
    // The achievement part is read under the scenario's type id and has no type check of its own.
    // It must come first, as the reader moves through the blocks in order.
    HM_TRY(Achievement a, crs_read_achievement_block(r));
    return crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return read_scenario_body(b, std::move(a)); });
}

FormatResult<Loaded<Achievement>> load_achievement_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_achievement_root(c, h.type_id); });
}

FormatResult<Loaded<Scenario>> load_scenario_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_scenario_root(c, h.type_id); });
}

FormatResult<Loaded<Achievement>> read_achievement_file(Bytes bytes) {
    return crs_read_file(bytes, load_achievement_resource);
}

FormatResult<Loaded<Scenario>> read_scenario_file(Bytes bytes) { return crs_read_file(bytes, load_scenario_resource); }

FormatResult<Achievement> parse_achievement(Bytes bytes) { return crs_drop_dependencies(read_achievement_file(bytes)); }

FormatResult<Scenario> parse_scenario(Bytes bytes) { return crs_drop_dependencies(read_scenario_file(bytes)); }

// A negative stored size counts as 0, so -5 gives 0 and 128 stays 128; the scenario itself keeps
// the raw value.
std::int32_t scenario_map_size(const Scenario& s) { return s.map_size < 0 ? 0 : s.map_size; }

// Builds the entry name with a backslash, so a save of "Harbour" gives "Save\Harbour.sav". An
// empty save yields nothing, not a name with no stem.
std::optional<std::string> scenario_save_entry(const Scenario& s) {
    if (s.save.empty()) return std::nullopt;
    return "Save\\" + s.save + ".sav";
}

// Reduces a resource key to its bare name: "ui/icons\gold.rsc:small" is cut to
// "ui/icons\gold.rsc", then "gold.rsc", then "gold".
std::string resource_base_name(std::string_view key) {
    // The part after the first colon goes first, so slashes or a suffix in it cannot affect the
    // later steps. Without a colon, find returns npos and the whole key is kept.
    std::string_view name = key.substr(0, key.find(':'));
    if (const auto slash = name.find_last_of("\\/"); slash != std::string_view::npos) name = name.substr(slash + 1);
    // The comparison is case-sensitive, so "gold.RSC" keeps its ending.
    if (name.ends_with(".rsc")) name.remove_suffix(4);
    return std::string(name);
}

}  // namespace hm::formats
