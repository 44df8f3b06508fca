// Achievements (a titled, illustrated set of goals) and scenarios (an
// achievement block followed by the parameters of the game it starts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct Achievement {
    CrsReference text_table;
    std::string title;
    std::string description;
    CrsReference icon_image;
    std::string icon_sprite;
    std::vector<CrsReference> goals;
    bool operator==(const Achievement&) const = default;
};

struct Scenario {
    Achievement achievement;
    std::uint32_t seed = 0;
    std::int32_t map_size = 0;  // see scenario_map_size
    std::string town_name;
    CrsReference start_condition;
    CrsReference terrain;
    CrsReference climate;
    std::string save;  // empty: a new map
    bool disaster_setting = false;
    bool tutorial = false;  // true: listed with the tutorials
    bool operator==(const Scenario&) const = default;
};

FormatResult<Achievement> read_achievement_body(CrsReader& r);
// The achievement block, framed; its version is not used.
FormatResult<Achievement> crs_read_achievement_block(CrsReader& r);
FormatResult<Scenario> read_scenario_body(CrsReader& r, Achievement achievement);

FormatResult<Achievement> read_achievement_root(CrsReader& r, std::uint32_t type_id);
FormatResult<Scenario> read_scenario_root(CrsReader& r, std::uint32_t type_id);
// The loaders: the resource header, then the root reader with its type id.
FormatResult<Loaded<Achievement>> load_achievement_resource(CrsReader& r);
FormatResult<Loaded<Scenario>> load_scenario_resource(CrsReader& r);

// Whole files; "expected Achievement, found {:#010x}" and "expected
// Scenario, found {:#010x}".
FormatResult<Loaded<Achievement>> read_achievement_file(Bytes bytes);
FormatResult<Loaded<Scenario>> read_scenario_file(Bytes bytes);
FormatResult<Achievement> parse_achievement(Bytes bytes);
FormatResult<Scenario> parse_scenario(Bytes bytes);

// The terrain size choice of the new game: negative values count as 0.
std::int32_t scenario_map_size(const Scenario& s);
// The packaged save a scenario starts from ("Save\{}.sav"), if it names one.
std::optional<std::string> scenario_save_entry(const Scenario& s);
// A resource key's base name: the text before the first ':', after the last
// '\' or '/', without ".rsc" (the new game's terrain name).
std::string resource_base_name(std::string_view key);

}  // namespace hm::formats
