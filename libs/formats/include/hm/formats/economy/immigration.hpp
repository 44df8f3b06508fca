// Where new inhabitants and animals come from: a building's immigration part
// ("{}:immigration"), the arriving people's nomad part ("{}:nomad") and the
// wild-animal population part ("{}:population").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

struct ImmigrationDescription {
    std::optional<std::string> immigrant_template;
    std::int32_t min_town_count = 0;
    std::vector<std::optional<std::string>> required_templates;
    float min_share = 0;
    float max_share = 0;
    float interval = 0;         // months
    float interval_spread = 0;  // months
    std::int32_t first_month = 0;
    std::int32_t last_month = 0;  // inclusive
    float min_visitor_risk = 0;
    std::int32_t min_visitor_months = 0;
    bool operator==(const ImmigrationDescription&) const = default;
};

struct NomadDescription {
    std::optional<std::string> reference_a;
    std::optional<std::string> reference_b;
    std::optional<std::string> reference_c;
    bool operator==(const NomadDescription&) const = default;
};

struct PopulationDescription {
    std::uint32_t word_0 = 0;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::uint32_t word_3 = 0;
    bool flag_a = false;
    std::uint32_t word_4 = 0;
    std::uint32_t word_5 = 0;
    std::uint32_t word_6 = 0;
    bool flag_b = false;
    std::optional<std::string> animal_template;
    std::string label;
    bool operator==(const PopulationDescription&) const = default;
};

FormatResult<ImmigrationDescription> parse_immigration_description(Bytes bytes);
FormatResult<NomadDescription> parse_nomad_description(Bytes bytes);
FormatResult<PopulationDescription> parse_population_description(Bytes bytes);

// Whether an arrival may happen in the month of the year month_index.
constexpr bool immigration_season_open(const ImmigrationDescription& d, std::int32_t month_index) {
    return month_in_window(d.first_month, d.last_month, month_index);
}

// Time to the next arrival: (interval + u x interval_spread) months, u in [0, 1).
std::int64_t immigration_delay_micros(const ImmigrationDescription& d, float u);

}  // namespace hm::formats
