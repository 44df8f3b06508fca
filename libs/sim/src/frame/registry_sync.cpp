// The registry sync: the town's pending changes, then the storage list and
// the markers of the roads those changes cleared.
#include "hm/sim/frame/town_frame.hpp"

#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/agents/changes/changes.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/sim/model/registry.hpp"
#include "hm/sim/model/site_templates.hpp"

namespace hm::sim {

namespace {

// The built rules of the change table; one table per call, never static.
// The agent commands reach the building rules through the wiring's table.
game::TownChangeCalls change_calls() {
    using game::EntityId;
    using game::JobRegistry;
    using game::TownContext;
    // Applies the town's pending changes at the start of a step. town_registry_sync builds a table
    // of rule callbacks, joins it with the random source, terrain and frame hooks, and lets the
    // change rules work through the queue. The storage list and the cleared road markers follow
    // from the result.
    game::TownChangeCalls calls;
    game::add_town_change_rules(calls);
    game::add_trade_change_rules(calls);
    calls.reinit_site = &reinit_site;
    // The slot's signature has a job registry that the agent command does not take, so the lambda
    // drops it and adds the command table. The plus turns the lambda into a plain function
    // pointer, which is possible only without captures.
    calls.set_field_crop = +[](TownContext& ctx, JobRegistry&, EntityId site, std::optional<std::uint64_t> crop) {
        game::set_field_crop(ctx, game::town_agent_command_calls(), site, crop);
    };
    calls.set_orchard_crop = +[](TownContext& ctx, JobRegistry&, EntityId site, std::optional<std::uint64_t> crop) {
        game::set_orchard_crop(ctx, game::town_agent_command_calls(), site, crop);
    };
    calls.apply_control_message = +[](TownContext& ctx, JobRegistry&, EntityId site, std::uint32_t component,
                                      std::int32_t message) {
        game::apply_control_message(ctx, game::town_agent_command_calls(), site, component, message);
    };
    const game::AgentCommandCalls& agent = game::town_agent_command_calls();
    // Set only when the agent table has this callback, so the slot never leads to a null call. The
    // lambda cannot capture agent and still be a function pointer, so it fetches the table again
    // when called.
    if (agent.site_event_callback != nullptr)
        calls.site_event_callback = +[](TownContext& ctx, JobRegistry&, EntityId site, std::int32_t message) {
            game::town_agent_command_calls().site_event_callback(ctx, site, message);
        };
    if (agent.workplace_state_callback != nullptr)
        calls.workplace_state_callback = +[](TownContext& ctx, JobRegistry&, EntityId site, std::int32_t message) {
            game::town_agent_command_calls().workplace_state_callback(ctx, site, message);
        };
    if (agent.pasture_handle_animal != nullptr)
        calls.pasture_handle_animal = +[](TownContext& ctx, JobRegistry&, EntityId site, std::int32_t message) {
            game::town_agent_command_calls().pasture_handle_animal(ctx, site, message);
        };
    return calls;
}

}  // namespace

void town_registry_sync(SimState& sim, const formats::ResourceIndex& resources) {
    trace_pass(sim, "town_registry_sync");
    // Without a town or terrain nothing is processed, and pending changes stay queued.
    if (!sim.town || !sim.terrain) return;
    // A named local, so that the table outlives env even if env holds only a reference to it.
    const game::TownChangeCalls calls = change_calls();
    const game::TownChangeEnv env{sim.rng, *sim.terrain, town_frame_hooks(), calls};
    // Must run first: the two calls below work from the town as these changes leave it.
    game::process_pending_town_changes(*sim.town, env);
    sync_storage_list(*sim.town);
    create_cleared_road_markers(sim, resources);
}

}  // namespace hm::sim
