// Health periods and diseases.
#include "hm/game/people/life/health.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/game/people/life/services.hpp"

namespace hm::game {

namespace {

// A value missing from a short list reads as 0. For the weight this means the disease is never
// drawn in disease_step.
float disease_value(const Disease& d, std::size_t i) { return i < d.values.size() ? d.values[i] : 0.0f; }

NoticeTexts disease_texts(const Disease& d) {
    NoticeTexts t;
    if (!d.texts[0].empty()) t.first = d.texts[0];
    t.second = d.name;
    return t;
}

// Returns null for an index outside the list. Callers go on with fallbacks: no texts, a spread
// interval of 0 and a lethality of 1.
const Disease* disease_at(const LifeContext& ctx, std::uint64_t d) {
    const auto& list = ctx.town().agents.diseases;
    return d < list.size() ? &list[d] : nullptr;
}

}  // namespace

// These accessors fix the meaning of the positions in the disease's value list, so its order must
// not change.
float disease_spread_interval(const Disease& d) { return disease_value(d, 0); }
float disease_spread_chance(const Disease& d) { return disease_value(d, 1); }
float disease_spread_radius(const Disease& d) { return disease_value(d, 2); }
float disease_weight(const Disease& d) { return disease_value(d, 3); }
float disease_lethality(const Disease& d) { return disease_value(d, 4); }

float disease_death_threshold(float lethality, bool treated, float treated_divisor) {
    // A doctor whose divisor is missing (0) or unusable would otherwise make
    // every treated patient die: such a doctor changes nothing.
    float f = 1.0f;
    if (treated && treated_divisor > 0.0f && std::isfinite(treated_divisor)) f = treated_divisor;
    // The patient dies when a random draw is at or below this result, so a larger lethality value
    // means fewer deaths: 4 gives 0.25, and a doctor's divisor of 2 lowers that to 0.125.
    return 1.0f / lethality / f;
}

// Counts immunity down and decides whether the time gathered in disease_clock led to an infection.
// Immunity does not block the result here; infect tests it.
bool catch_check(const RuleTables& rules, float health, Micros& immunity, Micros& disease_clock, float risk,
                 Micros dt, core::Mt19937& rng) {
    immunity = std::max<Micros>(0, core::saturating_sub(immunity, dt));
    // u is 0 at full health and 1 at none. It blends the healthy rate into the frail one, and risk
    // then blends that towards the visitor rate: with rates 2, 6 and 10, half health gives 4, and
    // a risk of 0.5 gives 7.
    const float u = 1.0f - health / rule_value(rules, RuleKey::MaxHealth);
    const float healthy_rate = rule_value(rules, RuleKey::CatchHealthyRate);
    const float a = (rule_value(rules, RuleKey::CatchFrailRate) - healthy_rate) * u + healthy_rate;
    const float k = (rule_value(rules, RuleKey::CatchVisitorRate) - a) * risk + a;
    // This exit takes no random draw, unlike the one for t further down.
    if (k <= 0.0f) {
        disease_clock = 0;
        return false;
    }
    const float healthy_time = rule_value(rules, RuleKey::CatchHealthyTime);
    const float b = (rule_value(rules, RuleKey::CatchFrailTime) - healthy_time) * u + healthy_time;
    const float m = (rule_value(rules, RuleKey::CatchVisitorTime) - b) * risk + b;
    // The chance is elapsed seconds over this mean time. With k = 1 and m = 1 the time is 3600, so
    // 36 seconds on the clock give 0.01.
    const float t = k * (m * 12.0f * 300.0f);
    const auto e = static_cast<float>(static_cast<double>(disease_clock) * 0.000001);
    // Cleared whatever the outcome, so that the same elapsed time is not counted in a later check.
    disease_clock = 0;
    const float r = core::rand_float(rng);
    // A mean time of 0 (m = 0) would make the infection certain; no time to
    // catch a disease in means none is caught.
    if (!(t > 0.0f)) return false;
    return e / t > r;
}

// Does nothing for a citizen who is already ill, still immune, or at work in a profession that
// protects. The caller gets no sign of this.
void infect(LifeContext& ctx, CitizenIndex c, std::uint64_t d) {
    {
        const CitizenRecord& r = ctx.record(c);
        if (r.disease || r.immunity_left > 0) return;
        const auto& professions = ctx.town().profession_settings.professions;
        if (r.workplace && r.profession < professions.size() && professions[r.profession].immune_at_work) return;
    }
    const Disease* disease = disease_at(ctx, d);
    // Asked while this citizen is not yet marked as ill, so the notice announces the first case of
    // an outbreak.
    if (!anyone_sick(ctx)) {
        push_life_notice(ctx, c, 11, 3, disease ? std::optional(disease_texts(*disease)) : std::nullopt);
    }
    const float r = core::rand_float_tol(ctx.rng());
    CitizenRecord& rec = ctx.record(c);
    rec.disease = d;
    rec.in_care = true;
    rec.disease_left =
        months_to_micros(r * ctx.rule(RuleKey::DiseaseSpread) + ctx.rule(RuleKey::DiseaseLength));
    rec.spread = disease ? months_to_micros(disease_spread_interval(*disease)) : 0;
    find_service(ctx, c, ServiceSlot::Doctor);
}

// A healthy citizen may start an outbreak; a sick one passes the disease on and, when its time is
// up, recovers or dies.
void disease_step(LifeContext& ctx, CitizenIndex c, Micros dt) {
    if (!ctx.record(c).disease) {
        CitizenRecord& r = ctx.record(c);
        const bool caught = catch_check(ctx.town().rules, r.health, r.immunity_left, r.disease_clock,
                                        ctx.visitor_risk, dt, ctx.rng());
        // Catching a disease this way works just while nobody is sick. During an outbreak new
        // cases come from the spreading below.
        if (!caught || anyone_sick(ctx)) return;
        const auto& list = ctx.town().agents.diseases;
        float total = 0;
        for (const Disease& d : list) total += disease_weight(d);
        // Weighted choice: x falls in one disease's stretch of the running sum. With weights 1 and
        // 3 and a draw of 0.5, x is 2, past the first stretch (0 to 1) and inside the second (1 to
        // 4). An empty list or zero total picks none.
        const float x = core::rand_float(ctx.rng()) * total;
        float before = 0;
        for (std::size_t j = 0; j < list.size(); ++j) {
            const float sum = before + disease_weight(list[j]);
            if (sum > x && before <= x) {
                infect(ctx, c, j);
                return;
            }
            before = sum;
        }
        return;
    }

    const std::uint64_t d = *ctx.record(c).disease;
    const Disease* disease = disease_at(ctx, d);
    {
        CitizenRecord& r = ctx.record(c);
        r.disease_left = core::saturating_sub(r.disease_left, dt);
        r.spread = core::saturating_sub(r.spread, dt);
    }
    if (ctx.record(c).spread <= 0) {
        if (disease != nullptr) {
            const float r = core::rand_float(ctx.rng());
            if (r <= disease_spread_chance(*disease)) {
                std::vector<CitizenIndex> near;
                ctx.hooks.citizens_near(ctx, ctx.base(c).position, disease_spread_radius(*disease), near);
                // At most one citizen is tried per interval: the first nearby one without a
                // disease. If infect turns it down, for instance for immunity, the try is still
                // spent.
                for (const CitizenIndex other : near) {
                    if (other == c || other >= ctx.town().agents.citizen_records.size()) continue;
                    if (ctx.record(other).disease) continue;
                    infect(ctx, other, d);
                    break;
                }
            }
        }
        // Restarted whether or not anyone was infected, and set to the full interval, so any
        // overshoot is dropped.
        ctx.record(c).spread = disease ? months_to_micros(disease_spread_interval(*disease)) : 0;
    }
    if (ctx.record(c).disease_left > 0) return;

    const float lethality = disease ? disease_lethality(*disease) : 1.0f;
    // Read before release_service gives up the doctor slot below, since treatment lowers the
    // threshold.
    const bool treated = ctx.record(c).doctor.has_value();
    const float r = core::rand_float(ctx.rng());
    const float threshold = disease_death_threshold(lethality, treated, ctx.rule(RuleKey::TreatedDeathDivisor));
    CitizenRecord& rec = ctx.record(c);
    // With a threshold of 0.25, a draw of 0.3 recovers and gains immunity while 0.2 dies. On death
    // the disease stays on the record.
    if (r > threshold) {
        rec.spread = 0;
        rec.immunity_left = months_to_micros(ctx.rule(RuleKey::Immunity));
        rec.disease.reset();
        rec.in_care = false;
    }
    release_service(ctx, c, ServiceSlot::Doctor, false);
    if (r <= threshold) die(ctx, c, DeathCause::Disease, disease ? std::optional(disease_texts(*disease)) : std::nullopt);
}

// Turns the events since the last period into one change of health. The events are cleared after
// the first period, so if several are due in one call, the later ones see none and cost 0.25 each
// unless the citizen is spared idleness.
void health_periods(LifeContext& ctx, CitizenIndex c) {
    const Micros period = months_to_micros(ctx.rule(RuleKey::HealthPeriod));
    if (period <= 0) return;
    const float adult_age = ctx.rule(RuleKey::AdultAge);
    const float max_health = ctx.rule(RuleKey::MaxHealth);
    CitizenRecord& r = ctx.record(c);
    // Pupils and citizens below the adult age lose nothing for inactivity.
    const bool spared_idleness = r.school.has_value() || ctx.base(c).age < adult_age;
    while (core::saturating_sub(r.health_timer, period) > 0) {
        r.health_timer -= period;
        const std::uint32_t e = r.health_events;
        const float h = r.health;
        const int groups = std::popcount(e & bits_of(HealthEvent::FoodGroup1, HealthEvent::FoodGroup2,
                                                       HealthEvent::FoodGroup4, HealthEvent::FoodGroup16));
        float x = h;
        if (has_flag(e, HealthEvent::Ate)) {
            const int s = has_flag(e, HealthEvent::Treated) ? 1 : 0;
            // Treatment counts as one more food group. Four or more together with activity add
            // 0.5. An untreated citizen with two groups loses 1/3, with one 2/3 and with none 1;
            // three groups change nothing. Without a meal the diet is not judged at all.
            const int t = groups + s;
            if (t >= 4 && has_flag(e, HealthEvent::Active)) {
                x = h + 0.5f;
            } else if (s == 0 && t <= 2) {
                x = h - (1.0f - static_cast<float>(groups) / 3.0f);
            }
        }
        if (has_flag(e, HealthEvent::VeryHungry)) x -= 1.0f;
        if (has_flag(e, HealthEvent::VeryCold)) x -= 1.0f;
        const float y = has_flag(e, HealthEvent::Active) ? x : x - 0.25f;
        float v = spared_idleness ? x : y;
        v = std::max(v, 0.0f);
        v = std::min(v, max_health);
        r.health = v;
        r.health_events = 0;
    }
}

}  // namespace hm::game
