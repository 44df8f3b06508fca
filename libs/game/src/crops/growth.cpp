// Plant growth and the end of a natural entity's life on the tending path.
#include <algorithm>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/game/character/animation.hpp"
#include "hm/game/crops/crops.hpp"
#include "hm/game/town/lookup.hpp"

namespace hm::game {

namespace {

// Seed periods are counted one subtraction at a time, as the growth record's
// timer has always been worn down. A period far below the timer (or below
// its precision) would make that loop run without end, so past this many
// periods the rest is counted at once.
constexpr std::uint64_t kCountedSeedPeriods = 4096;

}  // namespace

GrowthEnd plant_growth_step(GrowthState& state, const GrowthParams& params, float& growth, Micros elapsed,
                            float temperature, bool suppress_end) {
    GrowthEnd out;
    if (state.growing == 0) return out;
    const float rate = 1.0f / (params.growth_months * 300.0f);
    float k = 1.0f;
    if (params.temperature_sensitive) {
        const float d = std::fabs(temperature - params.best_temperature) / params.temperature_range;
        if (d >= 0.0f && d <= 1.0f)
            k = 1.0f - d * d;
        else
            k = temperature <= 32.0f ? -10.0f : 0.0f;
    }
    const float seconds = micros_to_seconds(elapsed);
    // A template without a growth time has an infinite rate; no time (or no
    // growth at this temperature) must still add nothing rather than the
    // not-a-number that would kill the plant.
    const float grown = seconds * k == 0.0f ? 0.0f : rate * seconds * k;
    const float next = grown + growth;
    if (!(next >= 0.0f) && state.state != GrowthKind::Persistent) {
        out.ended = true;
        out.end_value = params.soil_effect;
        growth = 0.0f;
        state.growing = 0;
        state.changed = 0;
        return out;
    }
    growth = next;
    state.changed = 1;
    if (params.drops_seeds && next > params.seed_min_growth) {
        state.timer = core::saturating_add(state.timer, elapsed);
        const float period = params.seed_months * 300.0f;
        float left = micros_to_seconds(state.timer);
        if (period > 0.0f && left > period) {
            std::uint64_t count = 0;
            do {
                left -= period;
                ++count;
            } while (left > period && count < kCountedSeedPeriods);
            if (left > period) {
                const double more = std::floor(static_cast<double>(left) / static_cast<double>(period));
                count += core::sat_f64_to_u64(more);
                left = static_cast<float>(static_cast<double>(left) - more * static_cast<double>(period));
            }
            out.seed_periods = count;
            state.timer = seconds_to_micros(static_cast<double>(left));
        }
    }
    const float m = state.maximum;
    if (state.state != GrowthKind::Persistent && !suppress_end && 0.0f < m && m < next) {
        out.ended = true;
        out.end_value = std::min(next, 1.0f) * params.soil_effect;
        growth = 0.0f;
        state.growing = 0;
        state.changed = 0;
    }
    return out;
}

void end_natural_entity(TownContext& ctx, EntityId entity, float end_value) {
    Town& town = ctx.town;
    PlacedEntity& p = placed_at(town, entity);
    TownMap& map = town.town_map;
    const std::int64_t cell = static_cast<std::int64_t>(p.x) + static_cast<std::int64_t>(p.y) * ctx.width;
    if (cell >= 0 && static_cast<std::size_t>(cell) < map.soil.size()) {
        const float s = static_cast<float>(map.soil[static_cast<std::size_t>(cell)]) / 255.0f;
        const float soil = (end_value < 0.0f ? s - end_value : s * s * end_value) * 255.0f;
        map.soil[static_cast<std::size_t>(cell)] =
            static_cast<std::uint8_t>(std::clamp(core::sat_f32_to_i32(soil), 0, 255));
    }
    if (cell >= 0 && static_cast<std::size_t>(cell) < map.last_resource.size())
        map.last_resource[static_cast<std::size_t>(cell)] = {1, p.template_index};
    p.dying = 1;
    HM_ASSERT(p.template_index < town.templates.size(), "template index outside the list");
    const EntityTemplate& t = town.templates[p.template_index];
    if (t.nature.seeding && t.nature.seeding->fall_on_death) {
        bool clips = false;
        if (p.variant < t.variant_animations.size() && t.variant_animations[p.variant])
            clips = t.variant_animations[p.variant]->animations.size() > 2;
        p.animation_playing = clips ? 1 : 0;
        p.clip = 2;
        p.time = 0;
        p.previous_time = 0;
        p.speed = 1.0f;
    }
    town.dying_pending = true;
}

}  // namespace hm::game
