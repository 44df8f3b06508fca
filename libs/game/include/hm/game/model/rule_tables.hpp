// The numbers of the citizen description that people and work rules read, by
// 32-bit key, as floats and as integers.
#pragma once

#include <cstdint>
#include <map>
#include <variant>

namespace hm::game {

// A described value: an integer or a float.
using DescriptionValue = std::variant<std::int32_t, float>;

struct RuleTables {
    std::map<std::uint32_t, float> floats{};
    std::map<std::uint32_t, std::int32_t> ints{};
    friend bool operator==(const RuleTables&, const RuleTables&) = default;
};

// Both tables start with the defaults of keys 148, 152 and 156; a described
// key overrides its default.
RuleTables build_rule_tables(const std::map<std::uint32_t, DescriptionValue>& values);

// 0 for an absent key.
float rule_value(const RuleTables& tables, std::uint32_t key);
std::int32_t rule_int(const RuleTables& tables, std::uint32_t key);

}  // namespace hm::game
