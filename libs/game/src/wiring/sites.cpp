// The site actions, job steps, production calls, building rules and component
// messages of the rules that are built.

#include <algorithm>
#include <bit>

#include "tables.hpp"

#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/people/cemetery/cemetery.hpp"
#include "hm/game/people/immigration/immigration.hpp"
#include "hm/game/people/immigration/nomads.hpp"
#include "hm/game/people/services/services.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/production/crops/seasons.hpp"
#include "hm/game/production/fishing/fishing.hpp"
#include "hm/game/production/gatherers/gatherers.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/game/production/trade/actions.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/game/work/construction/construction.hpp"
#include "hm/game/work/demolition/demolition.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game::wiring_detail {

// Assembles the dispatch tables through which the passes reach the rules for sites, jobs,
// production, buildings and messages. Each maker starts from a base table or an empty one, lets
// the rule modules add their entries, and returns the result by value. Where two modules write the
// same slot the later one wins, so the order of the calls matters. The small handlers below unpack
// a component message into the arguments its rule takes.
SiteActionTable make_site_actions() {
    SiteActionTable t = site_action_table();
    add_cemetery_site_actions(t);
    add_clearing_site_actions(t);
    add_construction_site_actions(t);
    add_crops_site_actions(t);
    add_demolition_site_actions(t);
    add_fields_site_actions(t);
    add_fire_site_actions(t);
    add_fishing_site_actions(t);
    add_pasture_site_actions(t);
    add_immigration_site_actions(t);
    add_piles_site_actions(t);
    add_services_site_actions(t);
    add_trade_actions_site_actions(t);
    add_trade_site_actions(t);
    return t;
}

// Starts from the work rules' steps and lays the other modules' steps over them. The last two
// entries are helpers about a site's work points, not steps.
JobStepTable make_job_steps() {
    JobStepTable t = work_job_steps();
    add_production_job_steps(t);
    add_crops_job_steps(t);
    add_fire_job_steps(t);
    add_gatherer_job_steps(t);
    t.site_work_point_count = &site_work_point_count;
    t.site_point_pose = &site_point_pose;
    return t;
}

ProductionCalls make_production_calls() {
    ProductionCalls c;
    // This entry is set first, so a module below that writes the same slot replaces it.
    c.tend_orchard_step = &orchard_tend_step;
    add_production_calls(c);
    add_fire_production_calls(c);
    add_fishing_production_calls(c);
    add_agents_production_calls(c);
    add_crops_production_calls(c);
    return c;
}

// Starts from an empty rule set, so a rule that nobody enters here keeps its default.
BuildingRules make_building_rules() {
    BuildingRules r;
    add_crops_building_rules(r);
    r.pasture_collect_cells = &pasture_collect_cells;
    add_immigration_building_rules(r);
    add_nomads_building_rules(r);
    return r;
}

namespace {

// The message handlers of rules built apart, in the form the pass calls them.
void happiness_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& m) {
    // Other message numbers for this component are ignored.
    if (m.message == 0) consume_happiness_goods(pass.ctx, m.entity);
}
// A citizen index past the list counts as uneducated instead of reading out of range. Reaching
// LessonsNeeded exactly is enough.
bool educated(const CitizenPass& pass, CitizenIndex citizen) {
    const Town& town = pass.ctx.town;
    return citizen < town.citizens.size() && town.citizens[citizen].education >= rule_int(town.rules, RuleKey::LessonsNeeded);
}
void produce_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& m) {
    // The entity field means something only when entity_present is nonzero. Otherwise the sequence
    // is told that there is no workplace.
    const std::optional<EntityId> workplace = m.entity_present != 0 ? std::optional(m.entity) : std::nullopt;
    // The integer fields are repacked for the rule. A negative value_38 becomes 0 before the cast,
    // as -1 would otherwise turn into a huge unsigned number. The message field carries the bits
    // of a float, so 0x3F800000 arrives as 1.0; a plain numeric cast would give a wrong value.
    run_produce_sequence(pass.ctx, pass.registry, citizen, static_cast<std::uint64_t>(std::max(m.value_38, 0)),
                         m.value_3c, educated(pass, citizen), std::bit_cast<float>(m.message), workplace);
}
// Message 12: the hunter's kill leaves the town's animals.
void remove_animal_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& m) {
    remove_animal(pass.ctx.town.characters, m.entity);
}
// Message 15: the herder's tending lets one animal of the pasture breed.
void pasture_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& m) {
    // Building the wildlife view takes a scheduler, so a local one is passed for this call. It is
    // gone when the handler returns, and anything put on it would be lost.
    core::Scheduler unused;
    Wildlife w = town_wildlife(pass.ctx.town, pass.ctx.rng, pass.ctx.heights, unused);
    mark_pasture_breeder(w, m.entity);
}
// Applies the same clamp to value_38 as the produce message. The result of the spawn is dropped on
// purpose, so the handler does not report how it went.
void drop_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& m) {
    (void)spawn_produced_piles(pass.ctx, citizen, static_cast<std::uint64_t>(std::max(m.value_38, 0)), m.value_3c);
}

}  // namespace

// Lays this file's handlers and those of the crop, fire and nature rules over the pass's own
// table.
MessageTable make_messages() {
    MessageTable t = pass_message_table();
    t.handlers[component::kHappiness] = &happiness_message;
    t.handlers[component::kCreateRawMaterial] = &produce_message;
    t.handlers[component::kDropOffRawMaterial] = &drop_message;
    t.handlers[component::kRemoveAnimal] = &remove_animal_message;
    add_crops_messages(t);
    add_fire_messages(t);
    add_nature_messages(t);
    t.handlers[component::kPasture] = &pasture_message;
    return t;
}

}  // namespace hm::game::wiring_detail
