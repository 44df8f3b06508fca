// Professions ("Game/Profession/Profession.rsc:{}") and the workplace parts
// of an entity template: its profession ("{}:workplace"), its number of
// workers ("{}:work") and the radius of its area of effect ("{}:radius").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

struct Profession {
    std::optional<std::string> string_table;
    std::optional<std::string> image;  // sprite sheet of the icon
    std::string name;                  // display-name key and icon sprite name
    std::string tooltip;
    std::string death_text;
    std::int32_t list_order = 0;
    bool works_anywhere = false;
    bool immune_at_work = false;
    std::uint32_t carried_value_1 = 0;
    std::uint32_t carried_value_2 = 0;
    std::uint32_t carry_capacity = 0;  // storage units; used as i32
    bool listed = false;
    bool operator==(const Profession&) const = default;
};

struct WorkPlaceDescription {
    std::optional<std::string> profession;
    std::optional<std::string> second_reference;
    bool operator==(const WorkPlaceDescription&) const = default;
};

struct WorkDescription {
    std::uint32_t worker_count = 0;  // used as i32
    std::uint32_t info_value_1 = 0;
    std::uint32_t info_value_2 = 0;
    bool has_reference_area = false;
    std::uint32_t reference_area = 0;  // cells; used as i32, only with the flag
    bool info_flag = false;
    bool operator==(const WorkDescription&) const = default;
};

struct RadiusDescription {
    std::uint32_t radius = 0;  // cells; used as i32
    std::optional<std::string> decal;
    bool operator==(const RadiusDescription&) const = default;
};

FormatResult<Profession> parse_profession(Bytes bytes);
FormatResult<WorkPlaceDescription> parse_work_place_description(Bytes bytes);
FormatResult<WorkDescription> parse_work_description(Bytes bytes);
FormatResult<RadiusDescription> parse_radius_description(Bytes bytes);

// The resource key of a profession by name.
std::string profession_key(std::string_view name);

// The profession list of a resource registry: the names of its Profession
// resources, each read by its name with backslashes turned into slashes; those
// that cannot be read or parsed, or are not listed, are left out. The others
// keep their registry names and are ordered by list_order (signed) with the
// quicksort port, so equal orders come out as that sort leaves them.
std::vector<std::string> build_profession_list(const std::vector<std::string>& registry_names,
                                               const EconomyResourceReader& read);

// Index in the town's profession list of a workplace's profession: slashes of
// the workplace's name become backslashes, the list's names stay as they are,
// and letters are compared folded. Absent or unmatched: none.
std::optional<std::size_t> find_profession_index(const std::vector<std::string>& profession_names,
                                                 const std::optional<std::string>& profession);

// The worker limit of a building whose workplace entry sets none of its own,
// for a footprint of width x height cells.
std::int32_t work_worker_limit(const WorkDescription& d, std::int32_t footprint_width, std::int32_t footprint_height);

}  // namespace hm::formats
