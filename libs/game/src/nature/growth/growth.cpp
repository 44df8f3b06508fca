// Growth: one step of a natural entity's growth (shared with the crop fields'
// tending), the end of a life on the tending path, and the growth level its
// model shows.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "nature_detail.hpp"

namespace hm::game {

using namespace nature_detail;

namespace {

// Seed periods are counted one subtraction at a time, as the growth record's
// timer has always been worn down. A period far below the timer (or below
// its precision) would make that loop run without end, so past this many
// periods the rest is counted at once.
constexpr std::uint64_t kCountedSeedPeriods = 4096;

// The first weight of the display's smoothing: the single-precision value
// just below 0.01 (the two weights do not sum to exactly 1).
constexpr float kSmoothingTarget = 0.00999999f;
constexpr float kSmoothingKeep = 0.99f;

}  // namespace

GrowthParams growth_params_of(const EntityTemplate& t) {
    if (t.growth_params) return *t.growth_params;
    GrowthParams fixed;
    fixed.growth_form = kGrowthFormFixed;
    return fixed;
}

bool is_fixed(const EntityTemplate& t) { return !t.growth_params || t.growth_params->growth_form == kGrowthFormFixed; }

std::array<float, 4> growth_scale(std::uint8_t growth_form, float growth) {
    const float g = std::min(growth, 1.0f);
    if (growth_form == kGrowthFormFixed) return {1.0f, 1.0f, 1.0f, 1.0f};
    if (growth_form == kGrowthFormSpreading) {
        const float s = std::min(1.0f, std::max(0.0f, g / 0.15f));
        return {s, s, g, 1.0f};
    }
    return {g, g, g, g};
}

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
    HM_ASSERT(entity < town.placed.size(), "ending an entity outside the placed list");
    PlacedEntity& p = town.placed[entity];
    const std::int64_t cell = static_cast<std::int64_t>(p.x) + static_cast<std::int64_t>(p.y) * ctx.width;
    apply_soil_end(town.town_map, cell, end_value, p.template_index);
    p.dying = 1;
    const EntityTemplate& t = template_at(town, p.template_index);
    if (t.nature.seeding && t.nature.seeding->fall_on_death) {
        const auto& clips = t.nature.variant_clips;
        p.animation_playing = p.variant < clips.size() && clips[p.variant].size() > 2 ? 1 : 0;
        p.clip = 2;
        p.time = 0;
        p.previous_time = 0;
        p.speed = 1.0f;
    }
    watch_animation(town, entity);
}

bool smooth_growth_display(GrowthState& state, const GrowthParams& params, float growth_value,
                           std::array<float, 4>& scale) {
    if (state.changed != 1) return false;
    const float target = std::max(params.minimum_display, std::min(growth_value, 1.0f));
    const float d = std::fabs(target - state.initial);
    if (d < 0.001f)
        state.initial = target;
    else
        state.initial = kSmoothingTarget * target + kSmoothingKeep * state.initial;
    const float l = state.initial;
    std::array<float, 4> next{l, l, l, l};
    if (params.growth_form == kGrowthFormSpreading) {
        const float s = std::min(1.0f, std::max(0.0f, l / 0.15f));
        next = {s, s, l, 1.0f};
    }
    bool changed = false;
    for (std::size_t i = 0; i < 4; ++i)
        if (!(next[i] == scale[i])) changed = true;
    scale = next;
    if (d < 0.001f) state.changed = 0;
    return changed;
}

bool smooth_growth_levels(Town& town) {
    bool changed = false;
    visit_possibly_present(town, [&](EntityId e) {
        PlacedEntity& p = town.placed[e];
        if (p.alive != 1 || p.growth.state == GrowthKind::None || p.growth.changed != 1) return;
        const EntityTemplate& t = template_at(town, p.template_index);
        // A growth state on a template that does not grow comes from a save
        // or a mod; it has nothing to show.
        if (!grows(p, t)) return;
        changed = smooth_growth_display(p.growth, growth_params_of(t), p.growth_value, p.scale) || changed;
    });
    return changed;
}

}  // namespace hm::game
