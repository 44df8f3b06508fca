// Families in residences: moving in and out, guardians and children, finding
// a home and a spouse, pregnancy and birth, and a residence's fuel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "hm/game/people/life/context.hpp"

namespace hm::game {

struct HomeChoice {
    EntityId residence = 0;
    std::int32_t slot = 0;
    friend bool operator==(const HomeChoice&, const HomeChoice&) = default;
};

void set_home(LifeContext& ctx, CitizenIndex c, bool present, EntityId residence, std::int32_t slot);
void adopt(LifeContext& ctx, CitizenIndex guardian, CitizenIndex child);
void leave_guardian(LifeContext& ctx, CitizenIndex c, bool adopt_new, CitizenIndex new_guardian);

std::optional<HomeChoice> find_home(LifeContext& ctx, CitizenIndex c, bool homeless);
std::optional<CitizenIndex> find_spouse(const LifeContext& ctx, CitizenIndex c);

// Step 16.3 of the life update after work: homes, then marriage.
void homes_step(LifeContext& ctx, CitizenIndex c);
void marriage_step(LifeContext& ctx, CitizenIndex c);
// Pregnancy, birth and conception of a woman; dt in seconds.
void pregnancy_step(LifeContext& ctx, CitizenIndex c, float dt_s);

void give_birth(LifeContext& ctx, CitizenIndex mother);

// A residence's fuel step; counters are by material category.
void burn_fuel(ResidenceRecord& residence, std::vector<Inventory>& inventories,
               const std::vector<RawMaterial>& materials, float warmth, Micros dt,
               std::array<std::int32_t, kMaterialCategories>& counters);
bool home_has_enough_fuel(const ResidenceRecord& residence, const std::vector<Inventory>& inventories,
                          const std::vector<RawMaterial>& materials, const RuleTables& rules);

}  // namespace hm::game
