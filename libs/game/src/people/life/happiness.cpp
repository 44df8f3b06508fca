// Happiness periods.
#include "hm/game/people/life/happiness.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"
#include "hm/game/model/citizen_flags.hpp"

namespace hm::game {

namespace {

// The pushes of the life-event bits, in the order they are added.
constexpr std::pair<CitizenFlag, float> kPushes[] = {
    {CitizenFlag::GriefOldAge, -8.0f},   {CitizenFlag::Setback8, -1.0f},    {CitizenFlag::Setback16, -1.0f},
    {CitizenFlag::GriefBuried, -2.0f},   {CitizenFlag::GriefUnburied, -4.0f}, {CitizenFlag::ChildBorn, 1.0f},
    {CitizenFlag::Married, 1.0f},        {CitizenFlag::Schooled, 1.0f},     {CitizenFlag::NewClothing, 1.0f},
    {CitizenFlag::Boost4096, 1.0f},      {CitizenFlag::LeftGuardian, 1.0f}, {CitizenFlag::Loitered, 0.5f},
};

float clamp_to(float v, float top) { return std::min(top, std::max(0.0f, v)); }

}  // namespace

// Gives one point for each of the first five counters that is not zero, less the sixth counter,
// but not below 0. In a residence with two or more family slots the integer division leaves
// little: 5 becomes 1, and 3 becomes 0. A cell off the map scores 0 before that.
std::int32_t home_quality(LifeContext& ctx, EntityId home) {
    const std::int32_t cell = ctx.hooks.activity_pick_cell(ctx, home);
    const auto& grid = ctx.town().town_map.area_counters;
    std::int32_t quality = 0;
    if (cell >= 0 && static_cast<std::size_t>(cell) < grid.size()) {
        const auto& counters = grid[static_cast<std::size_t>(cell)];
        for (std::size_t kind = 0; kind < 5; ++kind) quality += counters[kind] != 0 ? 1 : 0;
        quality = std::max(0, quality - static_cast<std::int32_t>(counters[5]));
    }
    const auto it = ctx.town().building_records.find(home);
    if (it != ctx.town().building_records.end() && it->second.families.size() >= 2) quality /= 4;
    return quality;
}

// Applies the event pushes at once, then moves happiness by a fixed 0.5 towards a target built
// from living conditions. With a top of 5 and a score of 4 the target is 2.5; a value of 2.2 goes
// to 2.7 and, next time, back to 2.2, as the step does not stop at the target.
float happiness_step(const RuleTables& rules, std::uint32_t flags, float happiness, std::int32_t work_counter,
                     std::int32_t food_count, bool has_home, std::int32_t quality, bool has_church) {
    const float top = rule_value(rules, RuleKey::MaxHappiness);
    float h = happiness;
    for (const auto& [bit, push] : kPushes)
        if (has_flag(flags, bit)) h += push;
    // Clamped before the drift, so a push beyond the top is lost: at a top of 5, a value of 5 with
    // a push of 1 is still 5.
    h = clamp_to(h, top);

    float score = 0;
    if (!has_flag(flags, CitizenFlag::WentWithout)) score += 1.0f;
    if (!has_flag(flags, CitizenFlag::Homeless)) score += 1.0f;
    if (!has_flag(flags, CitizenFlag::Unwell)) score += 1.0f;
    if (has_flag(flags, CitizenFlag::OwnProfessionWork)) score += work_counter < rule_int(rules, RuleKey::WorkLimit) ? 0.5f : 1.0f;
    // Food variety counts just for a citizen who ate; between the two limits it adds nothing.
    if (has_flag(flags, CitizenFlag::Ate)) {
        if (food_count <= rule_int(rules, RuleKey::FoodVarietyLow)) score += -1.0f;
        else if (food_count >= rule_int(rules, RuleKey::FoodVarietyHigh)) score += 1.0f;
    }
    if (has_home) score += static_cast<float>(quality);
    if (has_church) score += 1.0f;

    // A score of 8 maps to the top. The score can reach 11 or drop to -1, so the target may lie
    // outside the range; the final clamp keeps the result inside.
    const float target = score * 0.125f * top;
    if (h < target) h += 0.5f;
    else if (h > target) h -= 0.5f;
    return clamp_to(h, top);
}

void happiness_periods(LifeContext& ctx, CitizenIndex c) {
    const Micros period = months_to_micros(ctx.rule(RuleKey::HappinessPeriod));
    // A period of zero or less would never use up the timer and the loop would not end.
    if (period <= 0) return;
    // The comparison is strict, so a timer equal to the period waits. A timer of 10 with a period
    // of 4 runs two steps and keeps 2. The flags are not cleared here, so every step of one call
    // sees the same events.
    while (core::saturating_sub(ctx.record(c).happiness_timer, period) > 0) {
        ctx.record(c).happiness_timer -= period;
        const std::optional<EntityId> home = ctx.record(c).home;
        const std::int32_t quality = home ? home_quality(ctx, *home) : 0;
        CitizenRecord& r = ctx.record(c);
        const auto foods = static_cast<std::int32_t>(std::min<std::size_t>(r.foods.size(), INT32_MAX));
        r.happiness = happiness_step(ctx.town().rules, r.flags, r.happiness, r.work_counter, foods, home.has_value(),
                                     quality, r.priest.has_value());
    }
}

}  // namespace hm::game
