// The agent side of the citizens' lives: the life step that runs the life
// rules for one citizen and hands back its newborns, and the lives pass that
// settles the deaths of the step (character node, plan, town ties, workplace,
// a replacement for a lost trade).
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/passes/calls.hpp"

namespace hm::game {

// Runs the life rules of citizen `c` for `elapsed` µs with the hooks' citizen
// factory; the indices of the citizens born in it. Nothing for a dead citizen
// or one already on the step's dead list.
std::vector<CitizenIndex> citizen_life_step(TownContext& ctx, const LifeHooks& hooks, CitizenIndex c,
                                            Micros elapsed);

// The sites whose re-initialise mark is set, in id order.
std::vector<EntityId> collect_marked_sites(const Town& town);
void reinit_marked_sites(TownContext& ctx, JobRegistry& registry, const PassCalls& calls);

// The sites marked for removal (a demolition, a cleared resource), in id
// order, and their removal.
std::vector<EntityId> collect_removed_sites(const Town& town);
void remove_marked_sites(TownContext& ctx, JobRegistry& registry);

void update_lives(TownContext& ctx, const PassCalls& calls);

// The citizen factory of the message-driven life step: a copy of the parent.
CitizenBase copy_citizen_base(LifeContext& ctx, const CitizenBase& parent, std::uint8_t sex);

// Notice kinds of the lives pass: a trade's replacement hired, none found.
inline constexpr std::uint32_t kNoticeReplaced = 15;
inline constexpr std::uint32_t kNoticeNotReplaced = 16;

}  // namespace hm::game
