// The site action dispatcher and the actions of workplaces, residences,
// services, happiness sources and listed buildings.
#include "hm/game/layout/sites/actions.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/work/hiring/hiring.hpp"

namespace hm::game {

namespace {


// Linear search, so the list keeps the order in which ids first came in. A building that enters
// service twice still has one entry.
void append_unless_listed(std::vector<EntityId>& list, EntityId id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// Takes out one entry and keeps the order of the rest. An id that is not listed leaves the list
// unchanged.
void erase_first(std::vector<EntityId>& list, EntityId id) {
    if (const auto at = std::find(list.begin(), list.end(), id); at != list.end()) list.erase(at);
}

bool source_active(TownContext& ctx, EntityId b) {
    HM_ASSERT(ctx.hooks.happiness_source_active != nullptr, "no happiness source rule");
    return ctx.hooks.happiness_source_active(ctx, b);
}

// The caller has to balance the changes: each +1 is taken back by one -1. The site's
// happiness_registered flag records whether a +1 is outstanding.
void register_area(TownContext& ctx, EntityId b, std::int32_t change) {
    HM_ASSERT(ctx.hooks.register_happiness_area != nullptr, "no happiness area rule");
    ctx.hooks.register_happiness_area(ctx, b, change);
}

// Does not check for an earlier registration, so callers test happiness_registered first. A second
// call would count the area twice and list the building twice.
void register_happiness(TownContext& ctx, EntityId b) {
    register_area(ctx, b, +1);
    ctx.town.happiness_places.push_back(b);
    site_at(ctx, b).happiness_registered = true;
}

// Undoes register_happiness in reverse order. In both directions the area hook runs while the
// building is absent from happiness_places, and before the flag changes.
void unregister_happiness(TownContext& ctx, EntityId b) {
    erase_first(ctx.town.happiness_places, b);
    register_area(ctx, b, -1);
    site_at(ctx, b).happiness_registered = false;
}

// --- The actions, one function per group of codes. ---

bool act_clear_exit(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    // Leaving the clearing state ends its job. Both clearing exit codes lead here, and kHandled
    // keeps the layers below from running their own exit action.
    site_remove_job(ctx, registry, b);
    return kHandled;
}

bool act_set_up(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    queue_site_rectangle(ctx, b);
    // Posting only records the wanted state. The change itself happens in
    // construction_machine_step after this action has returned, and it is ignored if the current
    // state has no transition to InService.
    post_site_state(ctx, b, SiteState::InService);
    return kHandled;
}

bool act_stamp(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    Town& town = ctx.town;
    stamp_ground_cells(ctx, b);
    mark_entity(town.marks, town.town_changed, b);
    // A copy, so the loop holds no reference into the site record while the calls below work on
    // the town.
    const std::vector<EntityId> parts = site_at(ctx, b).parts;
    for (EntityId part : parts) {
        stamp_ground_cells(ctx, part);
        mark_entity(town.marks, town.town_changed, part);
    }
    return kHandled;
}

// The building's visual stage follows the work done; once all work is in,
// the build job ends and the building comes into use.
bool act_building_progress(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    Town& town = ctx.town;
    const Site& site = site_at(ctx, b);
    HM_ASSERT(site.template_index < town.site_templates.size(), "site template index outside the list");
    HM_ASSERT(b < town.placed.size(), "placed index outside the placed list");
    const SiteTemplate& t = town.site_templates[site.template_index];
    const std::uint64_t variant = town.placed[b].variant;
    // A variant without an entry in stage_counts counts as having a single stage.
    const std::int32_t g = variant < t.stage_counts.size() ? t.stage_counts[variant] : 1;
    const std::int64_t work = site.build_progress;
    // Widened before the multiplication, so the product is formed in 64 bits. If no work is needed
    // and none is done, the test below fails and the building completes at once, without reaching
    // the division.
    const std::int64_t needed = static_cast<std::int64_t>(site.build_stages) * t.work_per_stage;
    // The placed stage is unsigned, so a negative stage is turned into kNoIndex instead of
    // wrapping to a huge number.
    const auto show = [&](std::int64_t stage) {
        town.placed[b].stage = stage < 0 ? kNoIndex : static_cast<std::uint64_t>(stage);
    };
    if (work < needed) {
        const float part = static_cast<float>(work) / static_cast<float>(needed);
        std::int32_t stage = core::sat_f32_to_i32(static_cast<float>(g) * part);
        // Holds the last stage back until the work is complete. With 4 stages and 100 work needed,
        // 25 done gives stage 1, while 75 done gives 3, which is lowered to 2. With a single
        // stage, 0 becomes -1 and is shown as kNoIndex.
        if (static_cast<std::int64_t>(stage) + 1 == g) stage = g - 2;
        show(stage);
        return kHandled;
    }
    site_remove_job(ctx, registry, b);
    // Now the last stage may appear: with 4 stages this is stage 3, which the branch above never
    // shows.
    show(static_cast<std::int64_t>(g) - 1);
    post_site_state(ctx, b, SiteState::InService);
    return kHandled;
}

bool act_disable_workplace(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    disable_workplace(ctx, registry, b);
    // Passing the action on lets the machine's lower layers run their own action for the same
    // slot, which kHandled would prevent.
    return kPassed;
}

bool act_enable_workplace(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    enable_workplace(ctx, registry, b);
    return kPassed;
}

bool act_workplace_down(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    ProfessionRegistry& reg = ctx.town.professions;
    update_suspended_workplaces(reg, ctx.town.sites);
    // The workers are released in this snapshot, and the town gets the result from
    // write_back_employment, so the three calls must stay in this order.
    std::vector<WorkerView> views = snapshot_employment(ctx);
    release_workplace_workers(ctx, views, b);
    write_back_employment(ctx, views);
    // Looked up after the write-back. The workplace loses its tie to the profession but keeps its
    // record; remove_site is what erases the record.
    if (const auto it = reg.workplaces.find(b); it != reg.workplaces.end() && it->second.profession)
        remove_workplace_from_profession(reg, b, *it->second.profession);
    return kPassed;
}

// A residence comes into service. Only a building whose template describes a
// residence is listed with the town's residences, and only once: a listed
// building without a record would never be taken off the list again, and a
// second entry would be offered twice to hiring.
bool act_residence_up(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    Town& town = ctx.town;
    Site& site = site_at(ctx, b);
    std::optional<ResidenceRecord> kept = std::move(site.residence);
    // Moving from an optional leaves it engaged with a moved-from value. Without the reset the
    // site would still seem to hold a kept record.
    site.residence.reset();
    HM_ASSERT(site.template_index < town.site_templates.size(), "site template index outside the list");
    const SiteTemplate& t = town.site_templates[site.template_index];
    if (t.residence) {
        append_unless_listed(town.professions.residences, b);
        // A record kept on the site is used again, so its contents survive the time out of
        // service. A fresh one is made from the template and the inventory only when none was
        // kept.
        ResidenceRecord record = kept ? std::move(*kept) : new_residence_record(*t.residence, site.inventory);
        town.building_records.insert_or_assign(b, std::move(record));
    }
    return kPassed;
}

bool act_residence_down(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    residence_leave_service(ctx, b);
    return kPassed;
}

bool act_remove_pending(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    // Sets the flag and nothing more: neither the site nor its job is touched here.
    site_at(ctx, b).remove_pending = true;
    return kHandled;
}

bool act_production_up(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    Site& s = site_at(ctx, b);
    // The selector is an offset from Working: 0 posts Working itself, 2 posts the state two
    // numbers later. A site without consume_produce uses 0. The SiteState values after Working
    // must therefore stay in step with the selectors.
    const std::uint8_t selector = s.consume_produce ? s.consume_produce->selector : 0;
    machine_post_event(s.machine, static_cast<SiteState>(std::to_underlying(SiteState::Working) + selector));
    return kPassed;
}

bool act_service_exit(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    // The flag is worked out from all attendance buildings that share this building's profession,
    // not just from the one whose service ended.
    set_workplace_flag_4(ctx.town.professions, b, services_all_full(ctx, b));
    return kPassed;
}

bool act_healer_up(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    append_unless_listed(ctx.town.healers, b);
    return kPassed;
}

bool act_healer_down(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    // Removes every matching entry and does nothing if the building is not listed, so a repeated
    // call is harmless.
    std::erase(ctx.town.healers, b);
    return kPassed;
}

bool act_happiness_up(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    happiness_enter_service(ctx, b);
    return kPassed;
}

bool act_happiness_refresh(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    happiness_refresh(ctx, b);
    return kPassed;
}

bool act_happiness_down(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    happiness_leave_service(ctx, b);
    return kPassed;
}

// Adds an entry to a queue and changes nothing on the building itself. The market and storage
// codes share this function, so the entry does not tell them apart.
bool act_toggle_on(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    ctx.town.entity_toggles.push_back({b, true});
    return kPassed;
}

bool act_toggle_off(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    ctx.town.entity_toggles.push_back({b, false});
    return kPassed;
}

bool act_cemetery_down(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    std::erase(ctx.town.cemeteries, b);
    return kPassed;
}

bool act_pasture_down(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    detach_owned_animals(ctx, b);
    return kPassed;
}

// Ties each code to its function. SiteActionTable::set asserts on a code entered twice, and a code
// left out here trips the assertion in run_site_action once a state uses it.
SiteActionTable make_table() {
    SiteActionTable t;
    t.set(SiteAction::ClearingExit, &act_clear_exit);
    t.set(SiteAction::ClearingExitState21, &act_clear_exit);
    t.set(SiteAction::SetUp, &act_set_up);
    t.set(SiteAction::Stamp, &act_stamp);
    t.set(SiteAction::DisableWorkplace, &act_disable_workplace);
    t.set(SiteAction::BuildingProgress, &act_building_progress);
    t.set(SiteAction::EnableWorkplace, &act_enable_workplace);
    t.set(SiteAction::WorkplaceDown, &act_workplace_down);
    t.set(SiteAction::ResidenceUp, &act_residence_up);
    t.set(SiteAction::RemovePending, &act_remove_pending);
    t.set(SiteAction::ProductionUp, &act_production_up);
    t.set(SiteAction::ServiceExit, &act_service_exit);
    t.set(SiteAction::HealerUp, &act_healer_up);
    t.set(SiteAction::HealerDown, &act_healer_down);
    t.set(SiteAction::HappinessUp, &act_happiness_up);
    t.set(SiteAction::HappinessRefresh, &act_happiness_refresh);
    t.set(SiteAction::HappinessDown, &act_happiness_down);
    t.set(SiteAction::MarketOn, &act_toggle_on);
    t.set(SiteAction::StorageOn, &act_toggle_on);
    t.set(SiteAction::MarketOff, &act_toggle_off);
    t.set(SiteAction::StorageOff, &act_toggle_off);
    t.set(SiteAction::CemeteryDown, &act_cemetery_down);
    t.set(SiteAction::PastureDown, &act_pasture_down);
    t.set(SiteAction::ResidenceDown, &act_residence_down);
    return t;
}

}  // namespace

// An action can be set once and not replaced. The range check comes first because the slot is used
// as an index.
void SiteActionTable::set(SiteAction code, SiteActionFn fn) {
    const auto slot = static_cast<std::size_t>(code);
    HM_ASSERT(slot < kSiteActionCodes, "site action code outside the table");
    HM_ASSERT(actions_[slot] == nullptr, "site action slot filled twice");
    actions_[slot] = fn;
}

bool run_site_action(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint8_t code) {
    const auto action = static_cast<SiteAction>(code);
    // A state with no action in a slot has to pass. If it counted as handled, run_down would stop
    // before asking the layers below.
    if (action == SiteAction::None || action == SiteAction::Unused) return kPassed;
    HM_ASSERT(action < SiteAction::Unused || action == SiteAction::StartDemolitionAgain,
              "site action code outside the tables");
    // The table is taken from the hooks, not from site_action_table, so the context decides which
    // rules run.
    HM_ASSERT(ctx.hooks.site_actions != nullptr, "no site action table");
    const SiteActionFn fn = ctx.hooks.site_actions->at(code);
    HM_ASSERT(fn != nullptr, "site action without a rule");
    return fn(ctx, registry, building, code);
}

const SiteActionTable& site_action_table() {
    // Built on the first call and shared from then on. The language makes this initialisation
    // happen once, even with several threads.
    static const SiteActionTable table = make_table();
    return table;
}

// Tells whether the built-in table has a rule for the code. None and Unused have no entry there,
// although run_site_action accepts both and passes them on.
bool site_action_built(std::uint8_t code) {
    return site_action_table().at(code) != nullptr;
}

// The reference points into the site's record, so do not hold it across an action that may add or
// remove sites.
StateMachine& site_machine(TownContext& ctx, EntityId building) { return site_at(ctx, building).machine; }

void post_site_state(TownContext& ctx, EntityId building, SiteState state) {
    machine_post_event(site_machine(ctx, building), state);
}

void mark_entity(std::map<EntityId, std::uint8_t>& marks, bool& town_changed, EntityId entity) {
    // Indexing creates a zero mark for an entity not seen before. An entity already marked returns
    // early, so it does not raise town_changed again.
    std::uint8_t& mark = marks[entity];
    if (mark != 0) return;
    mark = 1;
    town_changed = true;
}

void set_workplace_flag_4(ProfessionRegistry& professions, EntityId building, bool value) {
    const auto it = professions.workplaces.find(building);
    // A building without a workplace record is ignored, so callers need not check for one.
    if (it == professions.workplaces.end()) return;
    if (value)
        set_flag(it->second.flags, WorkplaceFlag::Stopped);
    else
        clear_flag(it->second.flags, WorkplaceFlag::Stopped);
}

// Looks for one free place among the attendance buildings of the same profession. A building with
// 9 visitors and a capacity of 10 makes the answer false. If no building matches, the answer is
// true.
bool services_all_full(const TownContext& ctx, EntityId building) {
    const auto& workplaces = ctx.town.professions.workplaces;
    const auto profession_of = [&](EntityId id) -> std::optional<std::uint64_t> {
        const auto it = workplaces.find(id);
        return it == workplaces.end() ? std::nullopt : it->second.profession;
    };
    const std::optional<std::uint64_t> own = profession_of(building);
    for (EntityId c : ctx.town.attendance_buildings) {
        // Compares optionals: two buildings that both lack a profession are equal and so belong to
        // the same group.
        if (profession_of(c) != own) continue;
        const auto a = ctx.town.attendances.find(c);
        if (a == ctx.town.attendances.end()) continue;
        if (static_cast<std::int64_t>(a->second.visitors.size()) < a->second.capacity) return false;
    }
    return true;
}

void happiness_enter_service(TownContext& ctx, EntityId building) {
    // The flag is tested first, so the hook is not asked about a building that is already
    // registered.
    if (site_at(ctx, building).happiness_registered || !source_active(ctx, building)) return;
    register_happiness(ctx, building);
}

void happiness_refresh(TownContext& ctx, EntityId building) {
    const bool active = source_active(ctx, building);
    // Both values are read before anything changes, so at most one of the two branches below acts.
    // When they agree, nothing happens.
    const bool registered = site_at(ctx, building).happiness_registered;
    if (registered && !active) unregister_happiness(ctx, building);
    if (!registered && active) register_happiness(ctx, building);
}

void happiness_leave_service(TownContext& ctx, EntityId building) {
    // The source rule is not consulted: a building that leaves service gives up its area whether
    // or not it is still active.
    if (site_at(ctx, building).happiness_registered) unregister_happiness(ctx, building);
}

}  // namespace hm::game
