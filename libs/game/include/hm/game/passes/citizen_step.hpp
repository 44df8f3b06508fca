// The action context the citizen pass hands to each citizen's step: made
// once per pass and readied for every citizen, so a step neither zeroes a
// fresh context nor grows its message and goods lists from empty.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/game/agents/character/actions.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/passes/citizens.hpp"

namespace hm::game {

// The work of the citizen pass that reads every citizen once before the
// steps: the no-work icon, the adult flags into `adult` (one per citizen up
// to the shorter of the base and record lists), the tree nodes of the
// characters no longer present (no set or dead) freed, then a node for each
// present character without one, in character order.
void sweep_citizens_before_steps(Town& town, const PassCalls& calls, std::span<const CitizenSet> sets,
                                 std::vector<std::uint8_t>& adult);

// One citizen's action context, with the pass's town context for the goods
// moves that the stock rules carry out.
struct CitizenActionContext : ActionContext {
    TownContext* town_ctx = nullptr;
    CitizenIndex citizen = 0;
};

// The fields every citizen's step shares: the town's lists, the goods moves
// and the placed entities' animation flags of the pass.
CitizenActionContext make_citizen_action_context(CitizenPass& pass);

// Sets every field a citizen's step reads to what a fresh context of that
// citizen holds: the citizen's own values (the carried goods are moved in
// from its record), the injury chance of its job (looked up when a work
// action first reads it), the move map, and empty
// queue, message and consumed lists (whose room is kept).
void ready_citizen_action_context(CitizenActionContext& actx, CitizenIndex citizen);

}  // namespace hm::game
