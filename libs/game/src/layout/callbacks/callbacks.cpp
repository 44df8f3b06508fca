// Building event callbacks.
#include "hm/game/layout/callbacks/callbacks.hpp"

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/model/buildings.hpp"
#include "hm/game/work/demolition/demolition.hpp"
#include "hm/game/work/hiring/hiring.hpp"

namespace hm::game {

namespace {

// The state the machine is in or about to enter; -1 for none.
std::int8_t effective_state(const StateMachine& m) { return m.pending >= 0 ? m.pending : m.state; }

void clear_harvest_marks(OrchardPart& orchard) {
    for (OrchardTree& tree : orchard.trees) tree.harvest_mark = 0;
}

}  // namespace

// Action 0 starts laying out a field in service, 1 harvests a growing one and 2 flips flag_48 and
// passes it on to hiring. Other actions, and requests that do not fit the present state, change
// nothing.
void crop_field_callback(TownContext& ctx, EntityId building, std::uint32_t action) {
    Site* site = find_site(ctx, building);
    if (site == nullptr) return;
    switch (action) {
    case 0:
        if (site->machine.state != state_id(SiteState::InService)) return;
        update_workplace_hiring(ctx, building, site->crop_field ? site->crop_field->flag_48 != 0 : false);
        // The site is looked up again by id, as the hiring update in between was given the whole
        // context.
        machine_post_event(site_at(ctx, building).machine, SiteState::LayingOut);
        return;
    case 1:
        if (site->machine.state == state_id(SiteState::Growing)) machine_post_event(site->machine, SiteState::Harvesting);
        return;
    case 2:
        if (!site->crop_field) return;
        site->crop_field->flag_48 = site->crop_field->flag_48 == 0 ? 1 : 0;
        update_workplace_hiring(ctx, building, site->crop_field->flag_48 != 0);
        return;
    default: return;
    }
}

// Actions 0 to 2 follow the crop field's pattern, except that 0 leaves hiring alone and 1 also
// accepts an orchard still planting. Action 3 asks for clearing.
void orchard_callback(TownContext& ctx, EntityId building, std::uint32_t action) {
    Site* site = find_site(ctx, building);
    if (site == nullptr) return;
    const std::int8_t state = site->machine.state;
    switch (action) {
    case 0:
        if (state == state_id(SiteState::InService)) machine_post_event(site->machine, SiteState::LayingOut);
        return;
    case 1:
        if (state != state_id(SiteState::Growing) && state != state_id(SiteState::Planting)) return;
        machine_post_event(site->machine, SiteState::Harvesting);
        if (site->orchard) {
            // Old marks are wiped as a harvest is requested, so the trees enter it unmarked, and
            // the year is noted beside them.
            clear_harvest_marks(*site->orchard);
            site->orchard->value_4c = ctx.year;
        }
        return;
    case 2:
        if (!site->orchard) return;
        site->orchard->flag_48 = site->orchard->flag_48 == 0 ? 1 : 0;
        update_workplace_hiring(ctx, building, site->orchard->flag_48 != 0);
        return;
    case 3:
        // A range test on the numeric order of the states: a state inserted between LayingOut and
        // Planting would become clearable too.
        if (state >= state_id(SiteState::LayingOut) && state <= state_id(SiteState::Planting)) machine_post_event(site->machine, SiteState::OrchardClearing);
        return;
    default: return;
    }
}

// Takes a snapshot of employment, changes the one workplace in it and writes the snapshot back.
// Employment changed elsewhere between those calls could be lost.
void update_workplace_hiring(TownContext& ctx, EntityId building, bool enabled) {
    bool under_construction = false;
    if (const Site* site = find_site(ctx, building)) {
        // A pending state counts before the current one, so a site in service with Building
        // pending is already treated as under construction.
        const std::int8_t state = effective_state(site->machine);
        under_construction = state == state_id(SiteState::Clearing) || state == state_id(SiteState::Preparing) || state == state_id(SiteState::Building);
    }
    std::vector<WorkerView> views = snapshot_employment(ctx);
    set_workplace_enabled(ctx, views, building, enabled, under_construction);
    write_back_employment(ctx, views);
}

// Message 8 sends an arrived group away and returns the site to service; message 6 counts one
// newcomer in during a wave. A site without an immigration part, or whose machine has a negative
// state, ignores both.
void nomad_site_callback(TownContext& ctx, EntityId building, std::uint32_t message) {
    Site* site = find_site(ctx, building);
    if (site == nullptr || !site->immigration || site->machine.state < 0) return;
    if (site->machine.state == state_id(SiteState::NewcomersArrived) && message == 8) {
        dismiss_newcomers(ctx, building);
        machine_post_event(site_at(ctx, building).machine, SiteState::InService);
        return;
    }
    if (site->machine.state == state_id(SiteState::ImmigrationWave) && message == 6) {
        ImmigrationPart& part = *site->immigration;
        part.value_50 = core::wrapping_add(part.value_50, 1u);
        // The count must match the group size exactly: with three newcomers, the third message 6
        // moves the site on. Admission and dismissal set it back to zero for the next wave.
        if (part.value_50 == part.newcomers.size()) machine_post_event(site->machine, SiteState::NewcomersArrived);
    }
}

// Lists the group waiting at the site without changing it, and gives nothing unless the newcomers
// have arrived. As a side effect it raises the town's trade peak, so it is more than a query.
std::optional<std::vector<NewcomerEntry>> gather_newcomers(TownContext& ctx, EntityId building) {
    Site& site = site_at(ctx, building);
    if (site.machine.state != state_id(SiteState::NewcomersArrived)) return std::nullopt;
    HM_ASSERT(site.template_index < ctx.town.site_templates.size(), "site template index outside the list");
    const auto& description = ctx.town.site_templates[site.template_index].newcomers;
    if (!description || !site.immigration) return std::nullopt;
    TradePeak& peak = ctx.town.trade_peak;
    // Risk and time are each raised on their own and never lowered here, so a milder group leaves
    // the higher values standing.
    if (description->visitor_risk > peak.risk) peak.risk = description->visitor_risk;
    const float seconds = static_cast<float>(description->visitor_months) * 300.0f;
    // Months become seconds at 300 each and then micros: 2 months are 600 seconds, or 600,000,000
    // micros.
    const Micros time = core::sat_f64_to_i64(static_cast<double>(seconds) / 1e-6);
    if (time > peak.time) peak.time = time;
    std::vector<NewcomerEntry> entries;
    const auto& nomads = ctx.town.characters.nomads;
    for (const EntityId member : site.immigration->newcomers) {
        const auto it = nomads.find(member);
        // A member no longer among the nomads is left out, so the result can be shorter than the
        // group, or empty.
        if (it == nomads.end()) continue;
        entries.push_back({member, it->second.template_index, static_cast<std::uint32_t>(it->second.variant)});
    }
    return entries;
}

void finish_newcomer_admission(TownContext& ctx, EntityId building) {
    Site& site = site_at(ctx, building);
    std::vector<EntityId> members;
    // The list is moved out first, so the loop does not walk a list inside the site while the
    // removal rule works on the context.
    if (site.immigration) members = std::exchange(site.immigration->newcomers, {});
    for (const EntityId member : members) {
        const auto& nomads = ctx.town.characters.nomads;
        const auto it = nomads.find(member);
        // Only members in state 1 are removed; those in another state, and those already gone, are
        // passed over.
        if (it == nomads.end() || it->second.state != 1) continue;
        HM_ASSERT(ctx.hooks.building_rules != nullptr && ctx.hooks.building_rules->remove_character != nullptr,
                  "no character removal rule");
        ctx.hooks.building_rules->remove_character(ctx, member);
    }
    // Found again rather than reusing the earlier reference, because the removals ran in between.
    Site& after = site_at(ctx, building);
    if (after.immigration) after.immigration->value_50 = 0;
    machine_post_event(after.machine, SiteState::InService);
}

// Empties the group and sends its members back to where they came from. The site's state is left
// alone, so the caller has to post the next one.
void dismiss_newcomers(TownContext& ctx, EntityId building) {
    Site* site = find_site(ctx, building);
    if (site == nullptr || !site->immigration) return;
    const std::vector<EntityId> members = std::exchange(site->immigration->newcomers, {});
    site->immigration->value_50 = 0;
    for (const EntityId member : members) {
        auto& nomads = ctx.town.characters.nomads;
        const auto it = nomads.find(member);
        // Members past state 1 are skipped. Since dismissal sets state 2, nobody is sent off a
        // second time.
        if (it == nomads.end() || it->second.state > 1) continue;
        it->second.state = 2;
        // Copied before the walk call, which gets the whole town; for the same reason the nomad is
        // looked up once more afterwards.
        const Vec3 home = it->second.from;
        character_walk_to(ctx.town, ctx.rng, member, home);
        if (const auto again = ctx.town.characters.nomads.find(member); again != ctx.town.characters.nomads.end())
            again->second.town_hall.reset();
    }
}

// Message 9 turns a coming merchant into a visiting one and queues an event request, 10 ends the
// visit, and 11 calls off a merchant still on the way and clears it from the site. A message that
// does not match the state is ignored.
void trading_post_callback(TownContext& ctx, EntityId building, std::uint32_t message) {
    Site* site = find_site(ctx, building);
    if (site == nullptr || !site->trade || site->machine.state < 0) return;
    const std::int8_t state = site->machine.state;
    if (state == state_id(SiteState::MerchantVisiting) && message == 10) {
        machine_post_event(site->machine, SiteState::InService);
    } else if (state == state_id(SiteState::MerchantComing) && message == 9) {
        ctx.town.event_requests.push_back({13, 2, building});
        machine_post_event(site->machine, SiteState::MerchantVisiting);
    } else if (state == state_id(SiteState::MerchantComing) && message == 11) {
        site->trade->merchant.reset();
        machine_post_event(site->machine, SiteState::InService);
    }
}

// A site collapsing or collapsed, or about to be, goes straight to the demolition callback. Any
// other is put out of service first.
void request_demolition(TownContext& ctx, JobRegistry& registry, EntityId building) {
    const Site* site = find_site(ctx, building);
    if (site == nullptr || !site->demolition) return;
    const std::int8_t state = effective_state(site->machine);
    if (state == state_id(SiteState::Collapsing) || state == state_id(SiteState::Collapsed)) {
        demolition_callback(ctx, registry, building, 1);
        return;
    }
    // The machine is stepped before the post, to deal with what it already holds, and again after
    // it, so that OutOfService is handled within this call.
    construction_machine_step(ctx, registry, building, false, false);
    machine_post_event(site_at(ctx, building).machine, SiteState::OutOfService);
    construction_machine_step(ctx, registry, building, false, false);
}

void site_disaster_event(TownContext& ctx, JobRegistry& registry, EntityId building) {
    // A machine with a negative state has not entered one yet, so it gets a step before Collapsed
    // is posted.
    if (site_at(ctx, building).machine.state < 0) construction_machine_step(ctx, registry, building, false, false);
    machine_post_event(site_at(ctx, building).machine, SiteState::Collapsed);
    construction_machine_step(ctx, registry, building, false, false);
}

void add_callbacks_rule_hooks(RuleHooks& hooks) { hooks.nomad_site_callback = &nomad_site_callback; }

}  // namespace hm::game
