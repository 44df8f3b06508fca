// Records of the town's data model: defaults that the rules rely on, and the
// rule tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/game/model/model.hpp"

namespace hm::game {
namespace {

// The flag helpers take a flag's name only: a bare number where a material,
// workplace or citizen bit is meant does not compile.
template <class T>
constexpr bool kFlagHelpersTake = requires(std::uint32_t bits, T flag) { has_flag(bits, flag); };
// The requires-expression turns a call that would not compile into false, so the refusal of bare
// numbers can itself be checked while building.
static_assert(kFlagHelpersTake<MaterialFlag> && kFlagHelpersTake<WorkplaceFlag>);
static_assert(!kFlagHelpersTake<std::uint32_t> && !kFlagHelpersTake<int>);
static_assert(bits_of(MaterialFlag::Food, MaterialFlag::Fuel) == 0x60u);

TEST(RuleTables, EmptyDescriptionHoldsTheDefaults) {
    const RuleTables t = build_rule_tables({});
    // Comparing whole maps also fails on an extra key, so a new default has to be added both here
    // and in the integer table below.
    EXPECT_EQ(t.floats, (std::map<RuleKey, float>{
                            {RuleKey::DiseaseLength, 1.0f}, {RuleKey::DiseaseSpread, 0.5f}, {RuleKey::Immunity, 12.0f}}));
    // The integers are the float defaults with the fraction cut off: 0.5 becomes 0, not 1.
    EXPECT_EQ(t.ints, (std::map<RuleKey, std::int32_t>{
                          {RuleKey::DiseaseLength, 1}, {RuleKey::DiseaseSpread, 0}, {RuleKey::Immunity, 12}}));
}

TEST(RuleTables, DescribedValuesAndAbsentKeys) {
    // Key 148 is described as an integer and has a default of 1.0. The reads below expect 7 from
    // both tables, so a description replaces the default and fills both.
    const RuleTables t = build_rule_tables({{300, 2.9f},
                                            {148, std::int32_t{7}},
                                            {400, std::numeric_limits<float>::quiet_NaN()},
                                            {404, 3e10f},
                                            {408, -3e10f}});
    // Keys that no rule reads are kept as described.
    constexpr RuleKey kNan{400}, kHuge{404}, kTiny{408}, kAbsent{1};
    EXPECT_FLOAT_EQ(rule_value(t, RuleKey::MedicineMonths), 2.9f);
    EXPECT_EQ(rule_int(t, RuleKey::MedicineMonths), 2);
    EXPECT_FLOAT_EQ(rule_value(t, RuleKey::DiseaseLength), 7.0f);
    EXPECT_EQ(rule_int(t, RuleKey::DiseaseLength), 7);
    EXPECT_TRUE(std::isnan(rule_value(t, kNan)));
    // C++ leaves converting NaN or an out-of-range float to an integer undefined, so the table has
    // to settle these cases itself: NaN gives 0, and 3e10, beyond the limit of about 2.1e9, stops
    // at the nearest end.
    EXPECT_EQ(rule_int(t, kNan), 0);
    EXPECT_EQ(rule_int(t, kHuge), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(rule_int(t, kTiny), std::numeric_limits<std::int32_t>::min());
    // An absent key reads as 0 and cannot be told from a described 0.
    EXPECT_EQ(rule_value(t, kAbsent), 0.0f);
    EXPECT_EQ(rule_int(t, kAbsent), 0);
}

TEST(Records, NewRecordsCarryTheirNoneValues) {
    // A const object without an initializer compiles only if its type supplies its own defaults,
    // so these records must keep doing so.
    const Site s;
    EXPECT_EQ(s.job, kNoJob);
    EXPECT_EQ(s.machine.state, -1);
    EXPECT_EQ(s.machine.pending, -1);
    EXPECT_EQ(s.machine.state_index, -1);
    EXPECT_EQ(s.build_stages, 1);
    const PlacedEntity p;
    EXPECT_EQ(p.model, kNoIndex);
    EXPECT_EQ(p.stage, kNoIndex);
    EXPECT_EQ(p.alive, 1);
    const StockTable stock;
    EXPECT_EQ(stock.limit[5], 5000u);
    EXPECT_EQ(stock.limit[4], 50u);
    EXPECT_EQ(stock.limit[20], 1000u);
    const TownHistory history;
    EXPECT_EQ(history.series.size(), 71u);
    const Job j;
    EXPECT_EQ(j.kind.index(), 21u);
    EXPECT_EQ(action_kind(CharacterAction{action::None{}}), kNoActionKind);
    EXPECT_EQ(action_kind(CharacterAction{action::PerformWork{}}), 2);
}

}  // namespace
}  // namespace hm::game
