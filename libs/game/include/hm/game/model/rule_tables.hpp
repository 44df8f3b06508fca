// The numbers of the citizen description that people and work rules read, by
// rule key, as floats and as integers.
#pragma once

#include <cstdint>
#include <map>
#include <variant>

#include "hm/game/model/rule_keys.hpp"

namespace hm::game {

// A described value: an integer or a float.
using DescriptionValue = std::variant<std::int32_t, float>;

struct RuleTables {
    std::map<RuleKey, float> floats{};
    std::map<RuleKey, std::int32_t> ints{};
    friend bool operator==(const RuleTables&, const RuleTables&) = default;
};

// Both tables start with the defaults of the disease length, its spread and
// the immunity; a described key overrides its default.
RuleTables build_rule_tables(const std::map<std::uint32_t, DescriptionValue>& values);

// 0 for an absent key.
float rule_value(const RuleTables& tables, RuleKey key);
std::int32_t rule_int(const RuleTables& tables, RuleKey key);

}  // namespace hm::game
