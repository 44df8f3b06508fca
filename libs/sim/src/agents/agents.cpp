// The driver's agent passes over the simulation's town.
#include "hm/sim/agents/agents.hpp"

#include <utility>

#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/sounds.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/agents/views/animals.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/sim/frame/town_frame.hpp"

namespace hm::sim {

namespace {

// Runs the agent passes over the town held in the simulation state, tracing each pass's name
// before any early return. The shared-animations pass stores the step length in the town, and the
// animal pass later converts that stored value to seconds, so the animations have to be updated
// first for the animals to move by the current step. The animal and view passes also need the
// terrain and return when either is absent. add_agent_passes puts the functions into the driver's
// table.
bool ready(const SimState& sim) { return sim.town.has_value() && sim.terrain.has_value(); }

// Passed by address to update_animals, so the animal code reaches the character tree through this
// callback.
void move_tree_node(game::CharacterStore& store, std::int32_t node, game::Vec3 position, float radius,
                    game::Vec3 direction) {
    game::character_tree_move(store, node, position, radius, direction);
}

}  // namespace

void agents_shared_animations_update(SimState& sim, std::int64_t dt_us) {
    trace_pass(sim, "shared_animations_update");
    if (!sim.town) return;
    sim.town->town_step = dt_us;
    game::shared_animations_update(sim.town->shared_animations, dt_us);
}

void agents_update_character_sounds(SimState& sim) {
    trace_pass(sim, "update_character_sounds");
    if (!sim.town) return;
    game::Town& town = *sim.town;
    game::sync_sound_triggers(town.sound_triggers, town.templates, town.templates.size());
}

// The float argument is ignored; the time step comes from town_step, which is in microseconds.
void agents_update_animals(SimState& sim, float) {
    trace_pass(sim, "update_animals");
    if (!ready(sim)) return;
    game::Town& town = *sim.town;
    game::update_animals(town, sim.rng, *sim.terrain, game::micros_to_seconds(town.town_step), &move_tree_node);
    // The exchange empties the town's queue before the loop starts, so a request is moved into
    // character_sounds once and not sent again on the next step.
    for (game::StepEvent& e : std::exchange(town.sound_requests, {})) sim.character_sounds.push_back(std::move(e));
}

void agents_update_views(SimState& sim, std::span<const std::optional<std::size_t>>, std::int64_t dt_us) {
    trace_pass(sim, "update_views");
    if (!ready(sim)) return;
    // Most steps' views read nothing of the citizens: the view update fills
    // the context's per-citizen lists when its commute cycle needs them.
    game::TownContext ctx = game::build_town_context_without_lists(*sim.town, sim.rng, *sim.terrain,
                                                                   town_frame_hooks(), game::TownContextValues{});
    game::update_views(ctx, dt_us);
    // The context is a local, so lists gathered in it would be lost on return. This has to follow
    // update_views, which may fill them.
    game::keep_town_context_lists(ctx);
}

void add_agent_passes(SimPasses& passes) {
    passes.town_registry_sync = &town_registry_sync;
    passes.shared_animations_update = &agents_shared_animations_update;
    passes.update_character_sounds = &agents_update_character_sounds;
    passes.update_animals = &agents_update_animals;
    passes.update_views = &agents_update_views;
}

}  // namespace hm::sim
