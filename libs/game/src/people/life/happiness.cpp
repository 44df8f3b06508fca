// Happiness periods.
#include "hm/game/people/life/happiness.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"

namespace hm::game {

namespace {

// The pushes of the life-event bits, in the order they are added.
constexpr std::pair<std::uint32_t, float> kPushes[] = {
    {2, -8.0f},   {8, -1.0f},   {16, -1.0f},  {64, -2.0f},   {128, -4.0f},  {256, 1.0f},
    {512, 1.0f},  {1024, 1.0f}, {2048, 1.0f}, {4096, 1.0f},  {8192, 1.0f},  {262144, 0.5f},
};

float clamp_to(float v, float top) { return std::min(top, std::max(0.0f, v)); }

}  // namespace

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

float happiness_step(const RuleTables& rules, std::uint32_t flags, float happiness, std::int32_t work_counter,
                     std::int32_t food_count, bool has_home, std::int32_t quality, bool has_church) {
    const float top = rule_value(rules, 164);
    float h = happiness;
    for (const auto& [bit, push] : kPushes)
        if ((flags & bit) != 0) h += push;
    h = clamp_to(h, top);

    float score = 0;
    if ((flags & 4u) == 0) score += 1.0f;
    if ((flags & 32u) == 0) score += 1.0f;
    if ((flags & 1u) == 0) score += 1.0f;
    if ((flags & 131072u) != 0) score += work_counter < rule_int(rules, 176) ? 0.5f : 1.0f;
    if ((flags & 65536u) != 0) {
        if (food_count <= rule_int(rules, 168)) score += -1.0f;
        else if (food_count >= rule_int(rules, 172)) score += 1.0f;
    }
    if (has_home) score += static_cast<float>(quality);
    if (has_church) score += 1.0f;

    const float target = score * 0.125f * top;
    if (h < target) h += 0.5f;
    else if (h > target) h -= 0.5f;
    return clamp_to(h, top);
}

void happiness_periods(LifeContext& ctx, CitizenIndex c) {
    const Micros period = months_to_micros(ctx.rule(life_key::kHappinessPeriod));
    if (period <= 0) return;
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
