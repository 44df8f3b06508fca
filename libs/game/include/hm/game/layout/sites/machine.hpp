// The buildings' layered state machines: the fixed tables of the 21 machine
// kinds, event posting and the machine step that runs the exit, transition,
// enter and update actions through the site actions.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "hm/game/model/context.hpp"
#include "hm/game/model/site.hpp"
#include "hm/game/model/site_states.hpp"

namespace hm::game {

inline constexpr std::size_t kMachineKinds = std::to_underlying(MachineKind::MultiObject) + 1;

struct MachineTransition {
    std::uint8_t target = 0;
    std::uint8_t action = 0;
};

// One state of a kind's table; action code 0 is none.
struct MachineState {
    std::uint8_t id = 0;
    std::uint8_t enter = 0;
    std::uint8_t update = 0;
    std::uint8_t exit = 0;
    std::span<const MachineTransition> transitions{};
};

// The states of a kind, in table order (the position is `state_index`). A
// kind outside the tables is a broken invariant.
std::span<const MachineState> machine_table(MachineKind kind);

// The position of the state id in the kind's table, or -1.
std::int8_t machine_state_position(MachineKind kind, std::int8_t state);

// Asks for a transition to `target`; dropped unless the current state lists
// it. A later accepted request replaces one not yet carried out.
void machine_post_event(StateMachine& machine, SiteState target);

// Carries out the pending transitions of the building's machine (each one's
// exit, transition and enter actions, again while actions post further
// events) and, when both flags are set, the current state's update action
// once. A building without a site is a broken invariant.
void construction_machine_step(TownContext& ctx, JobRegistry& registry, EntityId building, bool update, bool run);

}  // namespace hm::game
