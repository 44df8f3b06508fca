// The rule hooks, goal table, agent command calls and town change calls of the
// rules that are built.

#include "tables.hpp"

#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/agents/behaviour/thinking.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/people/needs/trips.hpp"
#include "hm/game/people/services/services.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/game/work/demolition/demolition.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game::wiring_detail {

namespace {

// The rule hooks' tree slots name their group as a byte.
std::int32_t hook_tree_add(CharacterStore& store, std::uint8_t group, std::uint64_t owner, Vec3 position,
                           float radius) {
    return character_tree_add(store, std::uint32_t{group}, owner, position, radius);
}
void hook_tree_remove(CharacterStore& store, std::int32_t node) { character_tree_unlink(store, node); }

// The agent commands' production switch works on the town's own registry.
void command_toggle_production(TownContext& ctx, EntityId site) { toggle_production(ctx, ctx.town.jobs, site); }

// A pasture's action from an agent command works on the town's own registry.
void command_pasture_action(TownContext& ctx, EntityId site, std::int32_t action) {
    pasture_action(ctx, ctx.town.jobs, site, action);
}

// The building callbacks take their message as the callback number.
void command_crop_field(TownContext& ctx, EntityId site, std::int32_t message) {
    crop_field_callback(ctx, site, static_cast<std::uint32_t>(message));
}
void command_orchard(TownContext& ctx, EntityId site, std::int32_t message) {
    orchard_callback(ctx, site, static_cast<std::uint32_t>(message));
}

// The pending changes reach the crop choices and control messages through
// the agent commands' calls.
void change_field_crop(TownContext& ctx, JobRegistry&, EntityId site, std::optional<std::uint64_t> crop) {
    set_field_crop(ctx, town_agent_command_calls(), site, crop);
}
void change_orchard_crop(TownContext& ctx, JobRegistry&, EntityId site, std::optional<std::uint64_t> crop) {
    set_orchard_crop(ctx, town_agent_command_calls(), site, crop);
}
void change_control(TownContext& ctx, JobRegistry&, EntityId site, std::uint32_t component, std::int32_t message) {
    apply_control_message(ctx, town_agent_command_calls(), site, component, message);
}

// The area grid's circles (kinds 0 to 5 of the services).
void area_circle(TownMap& map, std::uint32_t kind, std::int32_t x, std::int32_t z, std::int32_t radius,
                 std::int32_t sign) {
    map_area_add(map, kind, x, z, radius, sign);
}

}  // namespace

RuleHooks make_rule_hooks() {
    RuleHooks h;
    h.site_actions = &town_site_actions();
    h.character_tree_add = &hook_tree_add;
    h.character_tree_remove = &hook_tree_remove;
    add_character_rule_hooks(h);
    h.release_produce_cycle = &release_produce_cycle;
    h.track_production = &track_production;
    h.production_calls = &town_production_calls();
    h.building_rules = &town_building_rules();
    add_callbacks_rule_hooks(h);
    add_demolition_rule_hooks(h);
    add_services_rule_hooks(h);
    add_agents_activity_map(h);
    h.apply_area_circle = &area_circle;
    h.set_animal_owner = &set_animal_owner;
    h.spawn_traded_livestock = static_cast<void (*)(TownContext&, std::uint64_t, std::int32_t, Vec3, Vec3, AnimalArea)>(
        &spawn_traded_livestock);
    return h;
}

GoalTable make_goal_table() {
    GoalTable t = agents_goal_table();
    add_needs_goal_handlers(t);
    add_fire_goal_calls(t);
    t.job_steps = &town_job_steps();
    return t;
}

AgentCommandCalls make_command_calls() {
    AgentCommandCalls c;
    c.update_workplace_hiring = &update_workplace_hiring;
    c.toggle_production = &command_toggle_production;
    c.service_clear_visitors = &service_clear_visitors;
    c.workplace_state_callback = &command_crop_field;
    c.site_event_callback = &command_orchard;
    c.make_citizen = &make_town_citizen;
    add_trade_command_calls(c);
    c.pasture_animal_check = &pasture_animal_check;
    c.pasture_handle_animal = &command_pasture_action;
    return c;
}

TownChangeCalls make_change_calls() {
    TownChangeCalls c;
    add_town_change_rules(c);
    add_trade_change_rules(c);
    c.set_field_crop = &change_field_crop;
    c.set_orchard_crop = &change_orchard_crop;
    c.apply_control_message = &change_control;
    c.pasture_pending_change = &pasture_pending_change;
    c.pasture_handle_animal = &pasture_change_action;
    return c;
}

}  // namespace hm::game::wiring_detail
