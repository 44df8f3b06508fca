// The state machine tables and the machine step.
#include "hm/game/layout/sites/machine.hpp"

#include <array>

#include "hm/core/assert.hpp"
#include "hm/game/layout/sites/actions.hpp"

namespace hm::game {

namespace {

using T = MachineTransition;

// Transition lists, named by kind and state.
constexpr T k0s0[] = {{1, 0}, {3, 0}};
// Each transition holds a target state id and the code of an action that runs on the way there. A
// target need not be in the same kind's table, because construction_machine_step looks for it
// through all layers of the machine.
constexpr T k0s1[] = {{2, 0}, {3, 0}};
constexpr T to3[] = {{3, 0}};
constexpr T to3_13[] = {{3, 0}, {13, 0}};
constexpr T to645[] = {{6, 0}, {4, 0}, {5, 0}};
constexpr T to1_3[] = {{1, 0}, {3, 0}};
constexpr T k2s1[] = {{8, 0}, {3, 0}};
// Going from 8 back to 2 runs action 15, after the exit actions of 8 and before the enter actions
// of 2. Going to 3 skips it.
constexpr T k2s8[] = {{2, 15}, {3, 0}};
constexpr T k5s2[] = {{13, 19}, {14, 0}, {3, 0}};
constexpr T k5s13[] = {{14, 0}, {3, 23}};
constexpr T k5s14[] = {{13, 0}, {3, 0}};
constexpr T k9s2[] = {{3, 0}, {9, 0}};
constexpr T k9s9[] = {{3, 0}, {10, 0}};
constexpr T k9s10[] = {{3, 0}, {21, 0}, {11, 0}};
constexpr T k9s11[] = {{3, 0}, {21, 0}};
constexpr T k10s9[] = {{3, 0}, {10, 0}, {20, 0}};
constexpr T k10s10[] = {{3, 0}, {12, 0}, {11, 0}, {20, 0}};
constexpr T k10s12[] = {{3, 0}, {10, 0}, {11, 0}, {20, 0}};
constexpr T k10s11[] = {{3, 0}, {10, 0}, {20, 0}};
constexpr T k10s20[] = {{3, 0}, {9, 0}};
constexpr T k16s3[] = {{4, 0}, {6, 0}};
constexpr T k16s6[] = {{7, 0}};
// Kind 16 has no state 0 or 8 of its own. These targets can only be found if another layer of the
// same machine knows them.
constexpr T k16s7[] = {{0, 0}, {8, 0}, {5, 0}};
constexpr T k16s4[] = {{5, 0}, {2, 0}};
constexpr T k16s5[] = {{0, 0}, {2, 0}, {8, 0}, {7, 0}};
constexpr T k18s2[] = {{3, 0}, {15, 0}};
constexpr T k18s15[] = {{3, 0}, {16, 0}, {2, 0}};
// States 16 and 17 run action 84 on their way to 3, while states 2 and 15 go there without it.
constexpr T k18s16[] = {{3, 84}, {17, 0}};
constexpr T k18s17[] = {{3, 84}, {2, 0}};
constexpr T k19s2[] = {{3, 91}, {18, 0}};
constexpr T k19s18[] = {{3, 91}, {19, 0}, {2, 0}};
constexpr T k19s19[] = {{3, 91}, {2, 0}};
// With no transitions, machine_post_event finds no match, so a posted event cannot move the
// machine out of such a state.
constexpr std::span<const T> none{};

using S = MachineState;
// An entry reads state id, enter, update and exit action, then the transitions. States 0 and 21
// differ in their exit action alone: 3 against 4.
constexpr S kind0[] = {{0, 1, 2, 3, k0s0}, {21, 1, 2, 4, k0s0}, {1, 5, 0, 0, k0s1}, {2, 6, 0, 0, to3}};
constexpr S kind1[] = {{0, 7, 0, 0, to1_3}, {2, 8, 0, 0, to3}, {3, 9, 0, 0, to645}};
constexpr S kind2[] = {{1, 10, 11, 0, k2s1}, {8, 12, 13, 14, k2s8}, {2, 0, 0, 0, to3}};
constexpr S kind3[] = {{2, 16, 0, 0, to3}, {3, 65, 0, 0, to645}};
constexpr S kind4[] = {{2, 17, 0, 0, to3}};
constexpr S kind5[] = {{2, 18, 0, 0, k5s2}, {13, 20, 22, 0, k5s13}, {14, 21, 0, 0, k5s14}};
constexpr S kind6[] = {{2, 24, 0, 25, to3}, {3, 26, 0, 0, to645}};
constexpr S kind7[] = {{2, 27, 0, 0, to3_13}, {3, 28, 0, 0, to645}};
constexpr S kind8[] = {{2, 29, 30, 0, to3}, {13, 29, 30, 0, to3}, {3, 31, 0, 0, to645}};
constexpr S kind9[] = {{2, 32, 33, 0, k9s2}, {9, 34, 35, 0, k9s9}, {10, 36, 38, 37, k9s10}, {11, 39, 40, 0, k9s11}};
// The place in the table is not the state id: state 12 stands at position 3 and state 11 at
// position 4. StateMachine keeps both, the id in state and the position in state_index.
constexpr S kind10[] = {{2, 51, 52, 0, k9s2},      {9, 53, 54, 0, k10s9},   {10, 55, 56, 57, k10s10},
                        {12, 58, 59, 57, k10s12}, {11, 60, 61, 0, k10s11}, {20, 62, 64, 63, k10s20}};
constexpr S kind11[] = {{2, 48, 49, 0, to3}, {3, 50, 0, 0, to645}};
constexpr S kind12[] = {{0, 0, 45, 0, none}};
constexpr S kind13[] = {{2, 46, 0, 0, to3}, {3, 47, 0, 0, to645}};
constexpr S kind14[] = {{2, 43, 0, 0, to3}, {3, 44, 0, 0, to645}};
constexpr S kind15[] = {{2, 41, 0, 0, to3}, {3, 42, 0, 0, to645}};
constexpr S kind16[] = {{3, 66, 0, 0, k16s3}, {6, 71, 72, 73, k16s6}, {7, 0, 0, 0, k16s7},
                        {4, 67, 68, 0, k16s4}, {5, 69, 70, 0, k16s5}};
constexpr S kind17[] = {{2, 74, 0, 0, to3}, {3, 75, 0, 0, to645}};
constexpr S kind18[] = {{2, 76, 77, 0, k18s2}, {15, 78, 79, 0, k18s15}, {16, 80, 81, 0, k18s16},
                        {17, 82, 83, 0, k18s17}};
constexpr S kind19[] = {{2, 85, 86, 0, k19s2}, {18, 87, 0, 0, k19s18}, {19, 88, 90, 89, k19s19}};
constexpr S kind20[] = {{2, 92, 0, 0, to3}};

// Indexed by the number of the MachineKind, so the order must follow that enum. A missing entry
// would still compile and leave an empty table at the end.
constexpr std::array<std::span<const S>, kMachineKinds> kTables{
    kind0,  kind1,  kind2,  kind3,  kind4,  kind5,  kind6,  kind7,  kind8,  kind9,  kind10,
    kind11, kind12, kind13, kind14, kind15, kind16, kind17, kind18, kind19, kind20};

// A machine whose actions keep posting events for ever is a fault in the
// actions; no building takes anywhere near this many transitions in a step.
constexpr int kMaxTransitionsPerStep = 4096;

MachineKind layer_kind(const StateMachine& m, std::uint64_t layer) {
    HM_ASSERT(layer < m.kinds.size(), "machine layer outside its kinds");
    return m.kinds[layer];
}

// Takes a position in the table, not a state id. The result refers to constant data, so it stays
// valid when sites are added or removed.
const MachineState& state_at(const StateMachine& m, std::uint64_t layer, std::int8_t position) {
    const auto table = machine_table(layer_kind(m, layer));
    HM_ASSERT(position >= 0 && static_cast<std::size_t>(position) < table.size(), "machine state outside its table");
    return table[static_cast<std::size_t>(position)];
}

StateMachine& machine_of(TownContext& ctx, EntityId building) {
    const auto it = ctx.town.sites.find(building);
    HM_ASSERT(it != ctx.town.sites.end(), "no entry found for key");
    return it->second.machine;
}

enum class Slot { Enter, Update, Exit };

std::uint8_t action_in(const MachineState& s, Slot slot) {
    return slot == Slot::Enter ? s.enter : (slot == Slot::Update ? s.update : s.exit);
}

// Runs the slot's action from `layer` down while the layers pass it on,
// skipping layers that do not know the state id. The machine is looked up
// again after every action: actions may add or remove sites.
void run_down(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint64_t layer, std::int8_t position,
              std::int8_t state, Slot slot) {
    for (;;) {
        // A negative position means this layer does not know the state, so the search moves on to
        // the layer below.
        if (position >= 0) {
            const std::uint8_t code = action_in(state_at(machine_of(ctx, building), layer, position), slot);
            if (run_site_action(ctx, registry, building, code)) return;
        }
        // The layer number is unsigned, so zero must be caught before the decrement.
        if (layer == 0) return;
        --layer;
        // The same state sits at different positions in different kinds: state 2 is at position 3
        // in kind 0 but at 0 in kind 3. The position is therefore worked out anew for each layer.
        position = machine_state_position(layer_kind(machine_of(ctx, building), layer), state);
    }
}

}  // namespace

std::span<const MachineState> machine_table(MachineKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    HM_ASSERT(index < kMachineKinds, "machine kind outside the tables");
    return kTables[index];
}

std::int8_t machine_state_position(MachineKind kind, std::int8_t state) {
    // A negative state means the machine has none. It must not reach the cast below, which would
    // turn it into a large id.
    if (state < 0) return -1;
    const auto table = machine_table(kind);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].id == static_cast<std::uint8_t>(state)) return static_cast<std::int8_t>(i);
    return -1;
}

// Only records the request; construction_machine_step carries it out. Events are dropped if the
// machine has no known state or the current state does not list the target. A later accepted event
// replaces one still pending.
void machine_post_event(StateMachine& machine, SiteState state) {
    if (machine.state_index < 0) return;
    const auto target = static_cast<std::uint8_t>(state);
    const MachineState& s = state_at(machine, machine.index, machine.state_index);
    for (std::size_t i = 0; i < s.transitions.size(); ++i) {
        if (s.transitions[i].target != target) continue;
        machine.transition = static_cast<std::int8_t>(i);
        machine.pending = static_cast<std::int8_t>(target);
        return;
    }
}

// First carries out pending changes, including those posted along the way. Then, if both run and
// update are set, it runs the update action once and carries out whatever that posted. With run
// false it stops after the pending changes.
void construction_machine_step(TownContext& ctx, JobRegistry& registry, EntityId building, bool update, bool run) {
    int transitions = 0;
    for (;;) {
        StateMachine& m = machine_of(ctx, building);
        if (m.pending >= 0) {
            HM_ASSERT(++transitions <= kMaxTransitionsPerStep, "site machine keeps changing state");
            // Copied out because the actions below may add or remove sites, after which m must not
            // be used.
            const std::int8_t old_state = m.state;
            const std::uint64_t own_layer = m.index;
            const std::int8_t own_position = m.state_index;
            const std::int8_t transition = m.transition;
            // Order of a change: exit actions of the old state, the transition's own action, then
            // enter actions of the new state. A machine without a state skips the first two.
            if (old_state >= 0) run_down(ctx, registry, building, own_layer, own_position, old_state, Slot::Exit);
            if (old_state >= 0 && transition >= 0 && own_position >= 0) {
                const MachineState& s = state_at(machine_of(ctx, building), own_layer, own_position);
                HM_ASSERT(static_cast<std::size_t>(transition) < s.transitions.size(), "machine transition outside its state");
                // The result is ignored: a transition action belongs to the owning layer alone and
                // is not offered to the layers below.
                run_site_action(ctx, registry, building, s.transitions[static_cast<std::size_t>(transition)].action);
            }
            StateMachine& n = machine_of(ctx, building);
            // Read only now, because the old state is still current during the actions above and
            // an event they post can change the target.
            const std::int8_t target = n.pending;
            n.state = target;
            bool found = false;
            // Searches from the highest layer down, so the highest layer that knows the state owns
            // it. Lower layers get a turn through run_down when an action passes.
            for (std::uint64_t layer = n.kinds.size(); layer-- > 0;) {
                const std::int8_t position = machine_state_position(n.kinds[layer], target);
                if (position < 0) continue;
                n.index = layer;
                n.state_index = position;
                // Pending is cleared and the new position set before the enter actions run. An
                // event they post is then matched against the new state and is not wiped
                // afterwards.
                n.pending = -1;
                n.transition = -1;
                found = true;
                run_down(ctx, registry, building, layer, position, target, Slot::Enter);
                break;
            }
            // No layer knows the target. The machine keeps the id but has no position, so later
            // events are dropped and updates do nothing.
            if (!found) {
                n.state_index = -1;
                n.pending = -1;
                n.transition = -1;
            }
            // An enter action may have posted the next change, so the loop looks for a pending
            // event again before any update.
            continue;
        }
        if (!run) return;
        // With no update to run the machine stays as it was looked up, with
        // nothing pending: there is nothing to look up again.
        if (!update || m.state < 0 || m.state_index < 0) return;
        run_down(ctx, registry, building, m.index, m.state_index, m.state, Slot::Update);
        // Limits a call to one update; the next rounds only settle the changes it caused.
        run = false;
        if (machine_of(ctx, building).pending < 0) return;
    }
}

}  // namespace hm::game
