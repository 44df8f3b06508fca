// The entity windows' read-only questions to the town about a building.
#include "hm/app/ui/building_ui/town.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/production/pastures/pastures.hpp"

namespace hm::app {

namespace {


// The site states the windows tell apart (a producer switched on works, one
// switched off idles).
using game::SiteState;
using game::state_id;

// The pointer leads into the town's own map, so it is for use at once and not for keeping; null
// means the entity has no site.
const game::Site* site_of(const game::Town& town, std::uint64_t entity) {
    const auto it = town.sites.find(entity);
    return it == town.sites.end() ? nullptr : &it->second;
}

const game::Workplace* workplace_of(const game::Town& town, std::uint64_t entity) {
    const auto it = town.professions.workplaces.find(entity);
    return it == town.professions.workplaces.end() ? nullptr : &it->second;
}

bool has_part(const game::SiteTemplate& t, game::MachineKind kind) {
    return std::find(t.machine_kinds.begin(), t.machine_kinds.end(), kind) != t.machine_kinds.end();
}

// Packs the two answers into the byte that the control page's refresh takes apart with the same
// masks.
std::uint8_t state_bits(bool enabled, bool checked) {
    return static_cast<std::uint8_t>((enabled ? kControlEnabled : 0) | (checked ? kControlChecked : 0));
}

std::uint8_t crop_field_state(const game::Site& site, std::uint32_t index) {
    // A crop field's switches are live while its part is there.
    if (!site.crop_field) return 0;
    const std::int8_t s = site_state_code(site);
    // Switch 0 is live only in service and switch 1 only while growing, so the two are never live
    // together. Switch 2 is always live and shows its flag as the tick.
    switch (index) {
        case 0: return state_bits(s == state_id(SiteState::InService), false);
        case 1: return state_bits(s == state_id(SiteState::Growing), false);
        case 2: return state_bits(true, site.crop_field->flag_48 != 0);
        default: return 0;
    }
}

std::uint8_t orchard_state(const game::Town& town, const sim::SimState& sim, const game::Site& site,
                           std::uint32_t index) {
    if (!site.orchard) return 0;
    const game::OrchardPart& orchard = *site.orchard;
    const std::int8_t s = site_state_code(site);
    const auto planted = [](const game::OrchardTree& t) { return t.state == game::kCellPlanted; };
    switch (index) {
        case 0: {
            const bool all_planted = std::all_of(orchard.trees.begin(), orchard.trees.end(), planted);
            // A job number below zero means no job, and one the town's works no longer hold counts
            // as none too.
            const bool no_job = site.job < 0 || !town.jobs.works.contains(site.job);
            // An orchard without trees needs its own test: all_of is true for an empty list, so it
            // would otherwise pass as fully planted and leave the switch dead.
            return state_bits(orchard.trees.empty() || (!all_planted && no_job), false);
        }
        case 1:
            // Live while growing, unless the stored value equals the current year; a new year
            // therefore makes it live again.
            return state_bits(s == state_id(SiteState::Growing) && orchard.value_4c != static_cast<std::uint32_t>(sim.calendar.year),
                              false);
        case 2: return state_bits(true, orchard.flag_48 != 0);
        case 3:
            // Needs at least one planted tree, so an empty orchard gets false, and is dead while
            // clearing is already under way.
            return state_bits(std::any_of(orchard.trees.begin(), orchard.trees.end(), planted) &&
                                  s != state_id(SiteState::OrchardClearing),
                              false);
        default: return 0;
    }
}

std::uint8_t pasture_state(const game::Town& town, std::uint64_t entity, std::uint32_t index) {
    const game::CharacterStore& store = town.characters;
    const auto it = store.pasture_livestock.find(entity);
    if (it == store.pasture_livestock.end()) return 0;
    const game::PastureLivestock& pasture = it->second;
    const bool kind = pasture.livestock_template.has_value();
    // Switch 2 comes before the check for a kind because its tick follows the workplace even when
    // the pasture has none; it is then ticked but not live.
    if (index == 2) {
        const game::Workplace* w = workplace_of(town, entity);
        return state_bits(kind, w != nullptr && w->enabled);
    }
    if (!kind) return 0;
    // The room left in the other pastures of the same kind; the town keeps
    // each pasture's capacity as its area over the kind's room per animal.
    std::int64_t room = 0;
    // A pasture holding more than its capacity lowers the sum: 12 animals in room for 20 and 13 in
    // room for 10 give 8 - 3 = 5. The signed 64-bit type keeps such a negative share from
    // wrapping.
    for (const std::uint64_t other : game::pastures_of_same_kind(store, entity)) {
        const game::PastureLivestock& p = store.pasture_livestock.at(other);
        room += std::int64_t{p.capacity} - static_cast<std::int64_t>(p.animals.size());
    }
    const auto animals = static_cast<std::int64_t>(pasture.animals.size());
    switch (index) {
        // The other pastures together must have room for the whole herd: 12 animals need room for
        // at least 12.
        case 0: return state_bits(animals > 0 && room >= animals, false);
        // Both limits must hold: 9 animals are too few however much room there is, and 10 animals
        // with room for 4 are refused as well.
        case 1: return state_bits(room >= 5 && animals >= 10, false);
        default: return 0;
    }
}

}  // namespace

// A pending state, marked by a value of zero or more, takes precedence over the current one, so
// the windows already show the state the site is changing to.
std::int8_t site_state_code(const game::Site& site) {
    return site.machine.pending >= 0 ? site.machine.pending : site.machine.state;
}

// Picks the page for a building, with the tests in order of precedence. Citizens, unknown sites
// and template numbers outside the town's list get the default page.
std::int32_t choose_entity_page(const sim::SimState& sim, const EntityKey& key, std::int32_t default_page,
                                std::int32_t current_page) {
    if (key.citizen() || !sim.town) return default_page;
    const game::Town& town = *sim.town;
    const game::Site* site = site_of(town, key.id);
    if (site == nullptr || site->template_index >= town.site_templates.size()) return default_page;
    const game::SiteTemplate& t = town.site_templates[site->template_index];
    const std::int8_t s = site_state_code(*site);
    if (has_part(t, game::MachineKind::Build)) {
        // Tested before the building progress, so a half-built site that is being removed shows
        // the removal page and not the construction page.
        if (s >= 3 && s <= 7) return kRemovalPage;
        // The product of two values from a save wraps as the rules' does.
        if (core::wrapping_mul(site->build_stages, t.work_per_stage) > site->build_progress) return kConstructionPage;
        // Work can be complete while the site is still in state 0. With 4 stages of 50, a progress
        // of 150 returns above, while 200 gets here and stays on the construction page until the
        // state changes.
        if (s == 0) return kConstructionPage;
        // The toggled page is kept only if it is already open, so a refresh does not throw the
        // player off it; it is never chosen from here otherwise.
        return current_page == kToggledPage ? kToggledPage : default_page;
    }
    // Reached only by templates without a build part, whose clearing alone is shown on the
    // construction page.
    if (s == 0 && has_part(t, game::MachineKind::ClearArea)) return kConstructionPage;
    return default_page;
}

// Answers for one switch whether it is live and whether it is ticked, as bits. The kind picks the
// rule and the index the switch within it; without a town or a site the result is 0, neither live
// nor ticked.
std::uint8_t control_state(const sim::SimState& sim, std::uint64_t entity, std::uint32_t kind, std::uint32_t index) {
    if (!sim.town) return 0;
    const game::Town& town = *sim.town;
    const game::Site* site = site_of(town, entity);
    if (site == nullptr) return 0;
    switch (kind) {
        case kTradeComponent:
        case kAttendanceComponent: {
            const game::Workplace* w = workplace_of(town, entity);
            return state_bits(true, w != nullptr && w->enabled);
        }
        case kForesterComponent: {
            // A forester part is there unless its planting switch holds 2.
            const bool forester = site->forester_plant != 2;
            // A planting switch of 0 is unticked and 2 means there is no forester part, which also
            // unticks the cutting switch. The switches stay live in each case.
            if (index == 1) return state_bits(true, forester && site->forester_plant != 0);
            if (index == 2) return state_bits(true, forester && site->forester_cut);
            return state_bits(true, false);
        }
        case kCropFieldComponent: return crop_field_state(*site, index);
        case kOrchardComponent: return orchard_state(town, sim, *site, index);
        case kPastureComponent: return pasture_state(town, entity, index);
        default: {
            const std::int8_t s = site_state_code(*site);
            const bool recipe_done = site->consume_produce && site->consume_produce->done != 0;
            // Live only while working or idle, and not once the recipe is done. The tick means any
            // state but idle, so a site in another state can be ticked but not live.
            return state_bits((s == state_id(SiteState::Working) || s == state_id(SiteState::Idle)) && !recipe_done,
                              s != state_id(SiteState::Idle));
        }
    }
}

// Gives this year's amounts first and the earlier ones second, or nothing when the entity has no
// tracker.
std::optional<std::pair<MaterialAmounts, MaterialAmounts>> entity_production_lists(const sim::SimState& sim,
                                                                                   std::uint64_t entity) {
    if (!sim.town) return std::nullopt;
    const auto it = sim.town->trackers.find(entity);
    if (it == sim.town->trackers.end()) return std::nullopt;
    const game::TrackerEntry& record = it->second;
    // A record is current only if its year is the calendar's. If it still says year 5 in year 6,
    // nothing has been recorded this year, so the first list is empty and the record's own amounts
    // move to second place.
    if (record.year == sim.calendar.year) return std::pair{record.this_year, record.last_year};
    return std::pair{MaterialAmounts{}, record.this_year};
}

// Gives the used graves and then all graves, for entities the town lists as cemeteries; the rest
// get no answer.
std::optional<std::pair<std::int32_t, std::int32_t>> cemetery_graves(const sim::SimState& sim, std::uint64_t entity) {
    if (!sim.town) return std::nullopt;
    const game::Town& town = *sim.town;
    if (std::find(town.cemeteries.begin(), town.cemeteries.end(), entity) == town.cemeteries.end()) return std::nullopt;
    const game::Site* site = site_of(town, entity);
    if (site == nullptr) return std::nullopt;
    const auto& occupancy = town.town_map.occupancy;
    std::int64_t used = 0;
    for (const std::int32_t cell : site->graves) {
        // A crafted save may name cells past the map: they hold nothing.
        if (cell < 0 || static_cast<std::size_t>(cell) >= occupancy.size()) continue;
        const auto& occupant = occupancy[static_cast<std::size_t>(cell)];
        // A cell counts as used only if it is occupied and its occupant has a cemetery timer;
        // other things standing on a grave cell do not count.
        if (occupant.set != 0 && town.cemetery_timers.contains(occupant.entity)) ++used;
    }
    // The total counts every listed cell, including those the loop skipped for lying outside the
    // map. Both counts are capped at the largest 32-bit value before being narrowed.
    const auto cells = static_cast<std::int64_t>(site->graves.size());
    return std::pair{static_cast<std::int32_t>(std::min<std::int64_t>(used, INT32_MAX)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(cells, INT32_MAX))};
}

}  // namespace hm::app
