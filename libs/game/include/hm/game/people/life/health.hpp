// Health periods and diseases: catching one, its course and spread, and its
// end in recovery with immunity or in death.
#pragma once

#include <cstdint>

#include "hm/game/people/life/context.hpp"

namespace hm::game {

// The fields of a disease record: values hold, in order, the spread interval
// (months), the spread chance, the spread radius, the weight and the
// lethality (absent values read 0). The name is the disease's text in
// notices, and texts[0] its optional further text (empty when absent).
float disease_spread_interval(const Disease& d);
float disease_spread_chance(const Disease& d);
float disease_spread_radius(const Disease& d);
float disease_weight(const Disease& d);
float disease_lethality(const Disease& d);

// The chance threshold below which a patient dies at the end of a disease.
float disease_death_threshold(float lethality, bool treated, float treated_divisor);

// Counts the immunity down and decides whether a healthy citizen catches a
// disease now.
bool catch_check(const RuleTables& rules, float health, Micros& immunity, Micros& disease_clock, float risk,
                 Micros dt, core::Mt19937& rng);

void disease_step(LifeContext& ctx, CitizenIndex c, Micros dt);
void infect(LifeContext& ctx, CitizenIndex c, std::uint64_t disease);
void health_periods(LifeContext& ctx, CitizenIndex c);

}  // namespace hm::game
