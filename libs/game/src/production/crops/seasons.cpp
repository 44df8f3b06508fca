// Crop-field and orchard season actions.
#include "hm/game/production/crops/seasons.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/model/buildings.hpp"
#include "hm/game/model/production.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"
#include "crops_detail.hpp"

namespace hm::game {

using namespace crops_detail;

namespace {

// Below this temperature no season counts as warm.
constexpr float kWarm = 33.0f;

// The shared rules are reached through a hook that has to be installed before any action that uses
// them runs.
const BuildingRules& rules(const TownContext& ctx) {
    HM_ASSERT(ctx.hooks.building_rules != nullptr, "no building rules");
    return *ctx.hooks.building_rules;
}

CropFieldCounts recount(TownContext& ctx, EntityId b) {
    HM_ASSERT(rules(ctx).crop_field_recount != nullptr, "no crop field count rule");
    return rules(ctx).crop_field_recount(ctx, b);
}

// Goes through the production call slot that tables.cpp fills with orchard_refresh_trees, so tree
// states read afterwards reflect what stands on the map.
void refresh_trees(TownContext& ctx, EntityId b) {
    HM_ASSERT(ctx.hooks.production_calls != nullptr && ctx.hooks.production_calls->orchard_tree_state != nullptr,
              "no orchard tree rule");
    ctx.hooks.production_calls->orchard_tree_state(ctx, b);
}

bool any_tree_missing(const Site* site) {
    if (site == nullptr || !site->orchard) return false;
    const auto& trees = site->orchard->trees;
    return std::any_of(trees.begin(), trees.end(), [](const OrchardTree& t) { return t.state == 2; });
}

// Adapts a plain action to the signature of the site action table. The answer is fixed at compile
// time, so the action itself cannot influence it.
template <void (*Fn)(TownContext&, EntityId), bool Answer>
bool act(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    Fn(ctx, b);
    return Answer;
}

template <void (*Fn)(TownContext&, JobRegistry&, EntityId), bool Answer>
bool act_jobs(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    Fn(ctx, registry, b);
    return Answer;
}

// The id of the new job is dropped here, and the action always reports itself as handled.
template <JobId (*Fn)(TownContext&, JobRegistry&, EntityId)>
bool act_add_job(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    Fn(ctx, registry, b);
    return kHandled;
}

// Closes hiring whatever flag_48 says, unlike crop_field_enter_idle, which follows the flag.
bool act_orchard_idle(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    update_workplace_hiring(ctx, b, false);
    return kPassed;
}

bool act_remove_job(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    site_remove_job(ctx, registry, b);
    return kHandled;
}

}  // namespace

// Counts months from zero, 300 time units each: a time of 900 gives 0.25 * 12 = 3.
std::int32_t field_month(const TownContext& ctx) {
    return core::sat_f32_to_i32(ctx.time_in_year / 3600.0f * 12.0f);
}

void crop_field_enter_idle(TownContext& ctx, EntityId building) {
    const Site* site = find_site(ctx, building);
    const bool enabled = site != nullptr && site->crop_field && site->crop_field->flag_48 != 0;
    update_workplace_hiring(ctx, building, enabled);
}

// Takes an enabled field out of idle when the season allows sowing. Hiring is opened before the
// LayingOut state is posted.
void crop_field_check_season(TownContext& ctx, EntityId building) {
    const Site* site = find_site(ctx, building);
    if (site == nullptr || !site->crop_field || site->crop_field->flag_48 != 1) return;
    const std::int32_t m = field_month(ctx);
    // Months 0 to 2 pass and 3 to 11 do not. The negated comparison also turns away a temperature
    // that is not a number.
    if (!(ctx.temperature >= kWarm) || m < 0 || (m >= 3 && m <= 11)) return;
    update_workplace_hiring(ctx, building, true);
    post_site_state(ctx, building, SiteState::LayingOut);
}

void crop_field_check_planted(TownContext& ctx, JobRegistry& registry, EntityId building) {
    const CropFieldCounts n = recount(ctx, building);
    // When every cell is already done there is nothing left to grow, so the job goes but no
    // Growing state is posted. With 10 cells, 7 planted and 3 done take the second branch and move
    // on to Growing.
    if (n.done == n.cells) {
        site_remove_job(ctx, registry, building);
    } else if (std::int64_t{n.planted} + n.done == n.cells) {
        site_remove_job(ctx, registry, building);
        post_site_state(ctx, building, SiteState::Growing);
    }
}

// Decides when a growing field is harvested: by the calendar in warm late months, otherwise by
// ripeness.
void crop_field_check_growth(TownContext& ctx, EntityId building) {
    if (const CropFieldCounts n = recount(ctx, building); n.done == n.cells) post_site_state(ctx, building, SiteState::Recleared);
    const Site* site = find_site(ctx, building);
    // Both flags must be exactly 1 before either route to harvesting is considered.
    if (site == nullptr || !site->crop_field || site->crop_field->flag_48 != 1 || site->crop_field->flag_49 != 1)
        return;
    const std::int32_t m = field_month(ctx);
    // From month 6 to 11 warmth alone is enough, and ripeness is not consulted.
    if (ctx.temperature >= kWarm && m >= 6 && m <= 11) {
        post_site_state(ctx, building, SiteState::Harvesting);
        return;
    }
    recount(ctx, building);
    HM_ASSERT(rules(ctx).crop_field_ripeness != nullptr, "no crop field ripeness rule");
    // In colder weather or earlier months the field has to be practically ripe, above 0.99.
    if (rules(ctx).crop_field_ripeness(ctx, building) > 0.99f) post_site_state(ctx, building, SiteState::Harvesting);
}

void crop_field_check_harvested(TownContext& ctx, JobRegistry& registry, EntityId building) {
    const CropFieldCounts n = recount(ctx, building);
    // One unfinished cell keeps the harvest job running; the job is removed and Recleared posted
    // only when all cells are done.
    if (n.done != n.cells) return;
    site_remove_job(ctx, registry, building);
    post_site_state(ctx, building, SiteState::Recleared);
}

void orchard_check_enabled(TownContext& ctx, EntityId building) {
    const Site* site = find_site(ctx, building);
    if (site != nullptr && site->orchard && site->orchard->flag_48 == 1) post_site_state(ctx, building, SiteState::LayingOut);
}

// Ends planting once every slot holds a standing tree.
void orchard_check_planted(TownContext& ctx, JobRegistry& registry, EntityId building) {
    const Site* before = find_site(ctx, building);
    // The total covers all slots, whatever their state, so the refresh that follows can lower the
    // standing count but not the target.
    const std::size_t total = before != nullptr && before->orchard ? before->orchard->trees.size() : 0;
    refresh_trees(ctx, building);
    const Site* site = find_site(ctx, building);
    std::size_t standing = 0;
    if (site != nullptr && site->orchard)
        standing = static_cast<std::size_t>(std::count_if(site->orchard->trees.begin(), site->orchard->trees.end(),
                                                          [](const OrchardTree& t) { return t.state == 1; }));
    // An orchard without any slots compares 0 with 0 and goes straight on to Growing.
    if (standing != total) return;
    site_remove_job(ctx, registry, building);
    post_site_state(ctx, building, SiteState::Growing);
}

void orchard_enter_growing(TownContext& ctx, JobRegistry& registry, EntityId building) {
    refresh_trees(ctx, building);
    // A lost tree sends the orchard back to Planting, and no tending job is added in that case.
    if (any_tree_missing(find_site(ctx, building))) {
        post_site_state(ctx, building, SiteState::Planting);
        return;
    }
    add_orchard_tend_job(ctx, registry, building);
}

void orchard_check_tended(TownContext& ctx, EntityId building) {
    refresh_trees(ctx, building);
    // A true answer means Harvesting has just been posted, so Growing must not be posted on top of
    // it.
    if (orchard_site_callback(ctx, building)) return;
    refresh_trees(ctx, building);
    // While a tree is missing nothing is posted, and the site keeps its present state.
    if (any_tree_missing(find_site(ctx, building))) return;
    post_site_state(ctx, building, SiteState::Growing);
}

// Ends the harvest by comparing counts: message 1 sets a slot's mark to 1 and
// orchard_site_callback zeroes the marks when a harvest starts. Ten standing trees with nine marks
// keep the job going.
void orchard_check_harvested(TownContext& ctx, JobRegistry& registry, EntityId building) {
    const Site* site = find_site(ctx, building);
    if (site == nullptr || !site->orchard) return;
    std::int64_t standing = 0;
    std::int64_t marks = 0;
    for (const OrchardTree& t : site->orchard->trees) {
        if (t.state == 1) ++standing;
        // Marks on slots that have lost their tree count too, so the sum can exceed the number of
        // standing trees.
        marks += t.harvest_mark;
    }
    if (marks < standing) return;
    site_remove_job(ctx, registry, building);
    post_site_state(ctx, building, SiteState::Growing);
}

void orchard_check_cleared(TownContext& ctx, EntityId building) {
    if (site_area_clear(ctx, building)) post_site_state(ctx, building, SiteState::LayingOut);
}

// Starts at most one harvest per year for an enabled orchard and returns true only when it has
// posted Harvesting. Callers stop on true, which leaves that as the state they asked for.
bool orchard_site_callback(TownContext& ctx, EntityId building) {
    const Site* site = find_site(ctx, building);
    if (site == nullptr || !site->orchard || site->orchard->flag_48 != 1 || site->orchard->value_4c == ctx.year)
        return false;
    HM_ASSERT(rules(ctx).orchard_tree_factor != nullptr, "no orchard ripeness rule");
    const float f = rules(ctx).orchard_tree_factor(ctx, building);
    const std::int32_t m = field_month(ctx);
    const bool late_summer = ctx.temperature >= kWarm && m >= 7 && m <= 11;
    // In warm months 7 to 11 any fruit at all will do, otherwise the mean must exceed 0.99. A mean
    // of 0.4 starts a harvest in month 8 at 50 degrees but not in month 5.
    if (!(late_summer ? f > 0.0f : f > 0.99f)) return false;
    post_site_state(ctx, building, SiteState::Harvesting);
    // The site is looked up afresh after the state change rather than reusing the earlier pointer.
    Site* after = find_site(ctx, building);
    if (after != nullptr && after->orchard) {
        // Marks left from the previous harvest would otherwise let orchard_check_harvested finish
        // before any picking.
        for (OrchardTree& t : after->orchard->trees) t.harvest_mark = 0;
        // Recording the year blocks another harvest until ctx.year changes.
        after->orchard->value_4c = ctx.year;
    }
    return true;
}

// Only the two idle actions answer kPassed; all the others registered here answer kHandled. The
// remaining crop and orchard actions are set by add_crops_site_actions.
void add_fields_site_actions(SiteActionTable& table) {
    table.set(SiteAction::CropFieldEnterIdle, &act<crop_field_enter_idle, kPassed>);
    table.set(SiteAction::CropFieldCheckSeason, &act<crop_field_check_season, kHandled>);
    table.set(SiteAction::CropFieldCheckPlanted, &act_jobs<crop_field_check_planted, kHandled>);
    table.set(SiteAction::CropFieldAddTendJob, &act_add_job<add_crop_field_tend_job>);
    table.set(SiteAction::CropFieldCheckGrowth, &act<crop_field_check_growth, kHandled>);
    table.set(SiteAction::CropFieldAddHarvestJob, &act_add_job<add_crop_field_harvest_job>);
    table.set(SiteAction::CropFieldCheckHarvested, &act_jobs<crop_field_check_harvested, kHandled>);
    table.set(SiteAction::OrchardIdle, &act_orchard_idle);
    table.set(SiteAction::OrchardCheckEnabled, &act<orchard_check_enabled, kHandled>);
    table.set(SiteAction::OrchardCheckPlanted, &act_jobs<orchard_check_planted, kHandled>);
    table.set(SiteAction::OrchardEnterGrowing, &act_jobs<orchard_enter_growing, kHandled>);
    table.set(SiteAction::OrchardAddPlantingJob, &act_add_job<add_orchard_planting_job>);
    table.set(SiteAction::OrchardCheckTended, &act<orchard_check_tended, kHandled>);
    table.set(SiteAction::OrchardCheckHarvested, &act_jobs<orchard_check_harvested, kHandled>);
    table.set(SiteAction::OrchardRemoveJob, &act_remove_job);
    table.set(SiteAction::OrchardCheckCleared, &act<orchard_check_cleared, kHandled>);
}

}  // namespace hm::game
