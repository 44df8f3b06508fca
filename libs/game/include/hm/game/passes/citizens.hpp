// The whole-town citizen pass of one step: the character tree kept in step
// with the living citizens, one step of every citizen's actions, the delivery
// of the messages those actions left, and the town-wide work rules that must
// follow the citizens (site machines, nomads, boat, tornadoes, removals).
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/model/messages.hpp"
#include "hm/game/passes/calls.hpp"

namespace hm::game {

// What the rules of one citizen pass share: built once per pass and handed
// unchanged to every rule that takes it. The view targets live in the
// context and are rebuilt when the number of placed entities changed.
struct CitizenPass {
    TownContext& ctx;
    JobRegistry& registry;
    const PassCalls& calls;
    Micros dt_us = 0;
    // One per placed entity: its animation still runs.
    std::vector<std::uint8_t> placed_animating{};
};

// A step in seconds as microseconds: in double precision, saturating, NaN 0.
Micros step_micros(float dt);

std::vector<std::uint8_t> compute_adult_flags(const Town& town);
// The same into `adult` (assigned whole).
void compute_adult_flags(const Town& town, std::vector<std::uint8_t>& adult);
// One per character record: its action stack has no level.
std::vector<std::uint8_t> compute_idle_flags(const Town& town);
// Rebuilds the context's view targets when the placed-entity count differs
// from the list's length.
void refresh_view_targets(TownContext& ctx, const PassCalls& calls);
// The animation set a citizen's character plays: none when the citizen has
// no shared character entry (it is then not moved, animated or messaged).
struct CitizenSet {
    bool present = false;
    const AnimationSet* set = nullptr;
};
CitizenSet citizen_animation_set(const Town& town, CitizenIndex citizen);
// `citizen_animation_set` of citizens 0 … count - 1 into `out`.
void citizen_animation_sets(const Town& town, std::size_t count, std::vector<CitizenSet>& out);

// Frees the character's tree node (when it is a valid slot in use) and sets
// the character's node to -1 in every case.
void release_character_node(CharacterStore& store, CharacterRecord& character, const PassCalls& calls);

void update_citizens(TownContext& ctx, const PassCalls& calls, float dt);

// Hands one message to its handler after the type's entity check; every
// handler that can change jobs is followed by the job queue.
void deliver_component_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);

// Every site's state machine, in id order, after the workplaces of removed
// sites are dropped; the step length is kept for the site actions.
void run_site_machines(TownContext& ctx, JobRegistry& registry, Micros dt_us);

// The handlers of the message types whose rules this pass owns or calls
// directly: 0 (life then think), 1 (the citizen itself), 3 and 4 (build and
// demolition work), 6 (road completed), 7 (task), 8 (natural resource),
// 9 (pile picked up) and 17 (quarry progress).
void citizen_ai_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void citizen_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void build_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void destroy_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void complete_road_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void task_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void natural_resource_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void pickup_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);
void quarry_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);

// The table of the handlers above; the other types' slots are empty.
MessageTable pass_message_table();

}  // namespace hm::game
