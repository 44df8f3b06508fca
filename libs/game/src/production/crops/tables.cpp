// The crop-field and orchard rules in the production tables' slots.
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/production/crops/crops.hpp"

namespace hm::game {

namespace {


// Connects the crop-field and orchard functions to the tables through which the rest of the game
// calls them. Worker messages arrive by component, and two small adapters unpack the entity, the
// message number and value_38 before passing them on. The other functions fill slots for building
// rules, site actions, production calls and job steps. The season actions assert that the rule and
// tree-state slots they use are set, so these must be filled before such actions run.
void crop_field_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& m) {
    crop_field_work_cell(pass.ctx, m.entity, m.message, m.value_38);
}

// Here value_38 is the tree's slot number, which orchard_citizen_step checks against the list.
void orchard_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& m) {
    orchard_citizen_step(pass.ctx, m.entity, m.message, m.value_38);
}

}  // namespace

void add_crops_building_rules(BuildingRules& rules) {
    rules.crop_field_recount = &crop_field_recount;
    rules.crop_field_ripeness = &crop_field_ripeness;
    rules.orchard_tree_factor = &orchard_tree_factor;
}

void add_crops_site_actions(SiteActionTable& table) {
    table.set(SiteAction::CropFieldLayout, &site_action_of<crop_field_layout, kHandled>);
    table.set(SiteAction::CropFieldCloseJob, &site_action_of<crop_field_close_job, kHandled>);
    table.set(SiteAction::OrchardLayout, &site_action_of<orchard_layout, kHandled>);
    table.set(SiteAction::OrchardCheck, &site_action_of<orchard_check, kHandled>);
    table.set(SiteAction::OrchardCloseJob, &site_action_of<orchard_close_job, kHandled>);
    table.set(SiteAction::OrchardAddHarvestJob, &site_action_of<orchard_add_harvest_job, kHandled>);
    table.set(SiteAction::OrchardAddClearJob, &site_action_of<orchard_add_clear_job, kHandled>);
}

// The season actions refresh their trees through orchard_tree_state, so orchard states depend on
// this slot.
void add_crops_production_calls(ProductionCalls& calls) {
    calls.orchard_tree_state = &orchard_refresh_trees;
    calls.mark_field_planted = &crop_field_end_planting;
}

void add_crops_job_steps(JobStepTable& table) {
    table.harvest_area = &harvest_area_job_step;
    table.harvest_orchard = &harvest_orchard_job_step;
}

void add_crops_messages(MessageTable& table) {
    table.handlers[component::kCropField] = &crop_field_message;
    table.handlers[component::kOrchard] = &orchard_message;
}

}  // namespace hm::game
