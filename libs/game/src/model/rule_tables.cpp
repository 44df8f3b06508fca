// Rule tables built from the citizen description's values.
#include "hm/game/model/rule_tables.hpp"

#include "hm/core/numeric.hpp"

namespace hm::game {

// Fills a float table and an integer table under the same keys, so a rule can be read in either
// form. Three defaults go in first and the description's values overwrite them. rule_value and
// rule_int each read one table.
RuleTables build_rule_tables(const std::map<std::uint32_t, DescriptionValue>& values) {
    RuleTables t;
    constexpr std::pair<RuleKey, float> kDefaults[] = {
        {RuleKey::DiseaseLength, 1.0f}, {RuleKey::DiseaseSpread, 0.5f}, {RuleKey::Immunity, 12.0f}};
    for (auto [key, f] : kDefaults) {
        t.floats[key] = f;
        t.ints[key] = core::sat_f32_to_i32(f);
    }
    for (const auto& [described, v] : values) {
        // The description may carry keys that no rule reads; they are kept.
        const RuleKey key{described};
        if (const auto* i = std::get_if<std::int32_t>(&v)) {
            // Above 2^24 the float copy may round, as 16777217 becomes 16777216, while the integer
            // copy stays exact.
            t.floats[key] = static_cast<float>(*i);
            t.ints[key] = *i;
        } else {
            const float f = std::get<float>(v);
            t.floats[key] = f;
            t.ints[key] = core::sat_f32_to_i32(f);
        }
    }
    return t;
}

// A missing key reads as 0, just like a stored 0.
float rule_value(const RuleTables& tables, RuleKey key) {
    const auto it = tables.floats.find(key);
    return it == tables.floats.end() ? 0.0f : it->second;
}

std::int32_t rule_int(const RuleTables& tables, RuleKey key) {
    const auto it = tables.ints.find(key);
    return it == tables.ints.end() ? 0 : it->second;
}

}  // namespace hm::game
