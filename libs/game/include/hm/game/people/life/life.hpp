// One step of a citizen's life: age, clocks, hunger and cold, deaths, disease,
// services, health and happiness periods, home, work and family, pregnancy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/people/life/context.hpp"

namespace hm::game {

void update_citizen_life(LifeContext& ctx, CitizenIndex c, Micros dt);

// Ages the citizen by `dt` at `rate` years a second on its exact age clock;
// `age` becomes the clock's value rounded to single precision.
void advance_age(CitizenBase& citizen, float rate, Micros dt);

// Eats from the inventory until hunger is used up or no food is left,
// counting what was eaten by material category.
void eat_from_stock(CitizenRecord& citizen, Inventory& inventory, const std::vector<RawMaterial>& materials,
                    core::Mt19937& rng, std::array<std::int32_t, kMaterialCategories>& counters);

// Whether an employed citizen should look for another workplace.
bool should_change_workplace(LifeContext& ctx, CitizenIndex c, std::uint64_t profession, EntityId workplace);

// The status icon bits that the life step recomputes, from the record.
std::uint32_t life_status_bits(const LifeContext& ctx, const CitizenRecord& r);

}  // namespace hm::game
