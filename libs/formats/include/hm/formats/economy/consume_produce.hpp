// What a producing building can make ("{}:consumeproduce"): its recipes and
// the numbers that pace its production cycle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct RecipeInput {
    std::optional<std::string> good;  // the good's entity template
    std::uint32_t amount = 0;
    bool operator==(const RecipeInput&) const = default;
};

struct Recipe {
    std::vector<RecipeInput> inputs;
    std::optional<std::string> output;
    std::uint32_t output_amount = 0;
    std::string name;  // display-name key
    bool operator==(const Recipe&) const = default;
};

struct ConsumeProduceDescription {
    std::optional<std::string> string_table;
    std::vector<Recipe> recipes;  // position = the index SetRecipe names
    std::int32_t cycle_cost = 0;
    std::uint32_t word_2 = 0;
    std::uint32_t word_3 = 0;
    std::uint32_t word_4 = 0;
    float work_seconds = 0;
    std::int32_t cycle_length = 0;
    std::uint32_t word_7 = 0;
    bool operator==(const ConsumeProduceDescription&) const = default;
};

FormatResult<ConsumeProduceDescription> parse_consume_produce_description(Bytes bytes);

// Duration of one work action of the producer's worker in microseconds.
std::int64_t work_action_micros(const ConsumeProduceDescription& d);

}  // namespace hm::formats
