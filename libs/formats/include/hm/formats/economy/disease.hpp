// Sickness descriptions: the citizens' illnesses (`Disease`, listed by
// "Game/Disease/Diseases.rsc:resource") and the crop blight of a production
// building (`DiseaseDescription`, "{}:disease").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/reader.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

struct Disease {
    std::string label;
    std::optional<std::string> linked_resource;
    float spread_period = 0;  // months
    float spread_chance = 0;  // probability
    float spread_radius = 0;  // world distance
    std::uint32_t word_3 = 0;
    float outcome_divisor = 0;
    bool operator==(const Disease&) const = default;
};

// Crop blight.
struct DiseaseDescription {
    std::int32_t first_month = 0;  // month index 0..11
    std::int32_t last_month = 0;   // inclusive
    float spread_years = 0;
    float spread_years_alt = 0;
    float spread_interval = 0;   // months
    float second_interval = 0;   // months
    float scatter_interval = 0;  // months
    float onset_duration = 0;    // months
    std::int32_t scatter_cells = 0;
    bool operator==(const DiseaseDescription&) const = default;
};

FormatResult<Disease> parse_disease(Bytes bytes);
FormatResult<DiseaseDescription> parse_disease_description(Bytes bytes);

// The town's diseases from the names of the disease list, one entry per name
// in order, so a disease's index is its position in the list. A name that
// cannot be read or does not parse leaves its entry empty, with a warning: the
// indices that saves store keep naming the same diseases, and the rules never
// hand out an empty entry.
std::vector<std::optional<Disease>> load_disease_list(const std::vector<std::string>& names,
                                                     const EconomyResourceReader& read);

// Whether blight can spread in the month of the year month_index.
constexpr bool blight_season_open(const DiseaseDescription& d, std::int32_t month_index) {
    return month_in_window(d.first_month, d.last_month, month_index);
}

}  // namespace hm::formats
