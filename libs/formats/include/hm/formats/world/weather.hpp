// One kind of weather, and the town's environment with its monthly values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/world/vectors.hpp"

namespace hm::formats {

struct Weather {
    CrsReference reference;
    std::int32_t drop_count = 0;  // below 1: the weather view keeps no drops
    float direction_x = 0;
    float direction_y = 0;
    float direction_z = 0;
    float speed_min = 0;
    float speed_range = 0;
    bool flag = false;
    Box6f volume{};  // the second value is the side of the cube in which drops start
    float state_value = 0;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::uint32_t word_3 = 0;
    Vec5f values{};
    bool operator==(const Weather&) const = default;
};

struct ReferencePair {
    CrsReference first;
    CrsReference second;
    bool operator==(const ReferencePair&) const = default;
};

struct EnvironmentMonth {
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::uint32_t word_3 = 0;
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
    float value_5 = 0;
    bool operator==(const EnvironmentMonth&) const = default;
};

struct EnvironmentDescription {
    CrsReference reference;
    std::vector<ReferencePair> reference_pairs;
    std::array<EnvironmentMonth, 12> months{};  // in month order; the file has no count
    bool operator==(const EnvironmentDescription&) const = default;
};

FormatResult<Weather> read_weather_body(CrsReader& r);
FormatResult<EnvironmentDescription> read_environment_description_body(CrsReader& r);

FormatResult<Weather> read_weather_root(CrsReader& r, const ResourceHeader& header);
FormatResult<EnvironmentDescription> read_environment_description_root(CrsReader& r, const ResourceHeader& header);

FormatResult<Weather> parse_weather(Bytes bytes);
FormatResult<EnvironmentDescription> parse_environment_description(Bytes bytes);

}  // namespace hm::formats
