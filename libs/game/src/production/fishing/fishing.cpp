// Fishing coverage and value, the dock's job, and the production kind's
// set-up and withdrawal actions.
#include "hm/game/production/fishing/fishing.hpp"

#include <algorithm>

#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game {

namespace {

// Keeps the fishing coverage of the map, rates how much water lies around a dock and starts or
// ends the work of production sites. Entering work picks a job from the site's template, opens
// hiring and sets up the fishing area; entering idle undoes these steps. A marker on the site
// pairs each coverage increase with one decrease. The dock's fishing value comes from a separate
// survey of the map's cells.
constexpr std::size_t kFishArea = 8;  // the docks' coverage counter of a cell

// Returns null for a template without fishing, which turns the coverage update and the survey into
// no-ops for other production sites.
const FishingDescription* fishing_of(const TownContext& ctx, EntityId dock) {
    const SiteTemplate& st = site_template_of(ctx, site_at(ctx.town, dock));
    return st.fishing ? &*st.fishing : nullptr;
}

// The dock's centre column and row.
std::pair<std::int32_t, std::int32_t> centre_of(const PlacedEntity& p) { return {p.w / 2 + p.x, p.h / 2 + p.y}; }

bool act_prepare_output(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    prepare_output_cells(ctx, b);
    return kPassed;
}

bool act_enter_work(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    return production_enter_work(ctx, registry, b);
}

}  // namespace

// Adds delta to the coverage counter of the cells around the dock's centre; set-up passes +1 and
// withdrawal -1.
void fishing_area_update(TownContext& ctx, EntityId dock, std::int32_t delta) {
    const FishingDescription* fishing = fishing_of(ctx, dock);
    if (fishing == nullptr) return;
    const auto [cx, cy] = centre_of(placed_at(ctx, dock));
    // Every cell of the map lies within twice the map's side of a centre on
    // it: a larger radius from the data covers no more, but would walk its
    // whole square.
    const std::int32_t side = ctx.town.town_map.side();
    const auto radius =
        static_cast<std::int32_t>(std::min<std::int64_t>(fishing->radius.value_or(0), std::int64_t{side} * 2));
    map_area_add(ctx.town.town_map, kFishArea, cx, cy, radius, delta);
}

// Stores the water share of the circle relative to one half: 100 counted cells with 50 of water
// give 1.0, and water everywhere gives 2.0.
void fishing_area_survey(TownContext& ctx, EntityId dock) {
    const FishingDescription* fishing = fishing_of(ctx, dock);
    if (fishing == nullptr) return;
    const TownMap& map = ctx.town.town_map;
    const std::int64_t side = map.side();
    const std::int64_t r = fishing->radius.value_or(0);
    const auto [cx, cy] = centre_of(placed_at(ctx, dock));
    // Offsets that leave the map count nothing, so the walk keeps to the map:
    // a radius from the data then costs no more than the map's cells.
    const std::int64_t dx0 = std::max(-r, -std::int64_t{cx});
    // The upper ends are exclusive while the lower ones are inclusive. Away from the map's edge a
    // radius of 1 therefore counts three cells: the centre, the one at dx = -1 and the one at dy =
    // -1.
    const std::int64_t dx1 = std::min(r, side - cx);
    const std::int64_t dy0 = std::max(-r, -std::int64_t{cy});
    const std::int64_t dy1 = std::min(r, side - cy);
    std::int32_t counted = 0;
    std::int32_t water = 0;
    for (std::int64_t dx = dx0; dx < dx1; ++dx)
        for (std::int64_t dy = dy0; dy < dy1; ++dy) {
            if (dx * dx + dy * dy > r * r) continue;
            const std::int64_t column = cx + dx;
            const std::int64_t row = cy + dy;
            if (column < 0 || row < 0 || column >= side || row >= side) continue;
            // Only cells on the map enter the total, so a dock at the edge is rated on the part of
            // its circle that exists.
            ++counted;
            if (kind_in(fishing->water_kinds, map.cell_types[static_cast<std::size_t>(column + row * side)])) ++water;
        }
    // A dock that counts no cell (radius 0) has no water to fish: 0, not the
    // 0 / 0 that would turn every catch factor into not-a-number.
    site_at(ctx, dock).fishing_value =
        counted == 0 ? 0.0f : static_cast<float>(water) / (static_cast<float>(counted) * 0.5f);
}

Job fishing_setup(const TownContext& ctx, EntityId dock) {
    job::FishingWork work;
    // Starts with one free worker slot per work point and one zero value per output slot.
    work.citizens.assign(site_work_point_count(ctx, dock), WorkerSlot{false, 0});
    work.values.assign(site_output_slot_count(ctx, dock), 0);
    return workplace_job(ctx, dock, std::move(work));
}

// Collects the pickup jobs of piles lying on the dock's points. The last argument is an end index,
// not a length: first 2 and count 5 visit points 2, 3 and 4.
std::vector<JobId> fishing_point_jobs(TownContext& ctx, EntityId dock, std::uint64_t first, std::uint64_t count) {
    std::vector<JobId> jobs;
    const auto& ground = ctx.town.town_map.ground_cells;
    for (std::uint64_t i = first; i < count; ++i) {
        const std::int32_t c = site_point_cell(ctx, dock, i);
        // Points without a valid cell or with nothing on the ground are skipped, so positions in
        // the result do not correspond to point numbers.
        if (c < 0 || static_cast<std::size_t>(c) >= ground.size() || ground[static_cast<std::size_t>(c)].set == 0) continue;
        const auto pile = ctx.town.piles.find(ground[static_cast<std::size_t>(c)].entity);
        if (pile != ctx.town.piles.end()) jobs.push_back(pile->second.pickup_job);
    }
    return jobs;
}

void add_fishing_production_calls(ProductionCalls& calls) { calls.fishing_point_jobs = &fishing_point_jobs; }

void fishing_area_set_up(TownContext& ctx, EntityId building) {
    // The marker stops a repeated set-up from counting the same dock twice.
    if (site_at(ctx, building).fishing_marker != 0) return;
    fishing_area_update(ctx, building, +1);
    fishing_area_survey(ctx, building);
    site_at(ctx, building).fishing_marker = 1;
}

void fishing_area_withdraw(TownContext& ctx, EntityId building) {
    // Withdraws only what was set up. The -1 cancels the earlier +1 exactly only if the dock's
    // place and radius are unchanged since then.
    if (site_at(ctx, building).fishing_marker != 1) return;
    fishing_area_update(ctx, building, -1);
    site_at(ctx, building).fishing_marker = 0;
}

// Starts work at a production site. It returns kHandled when the site is sent to idle instead, and
// kPassed once job, hiring and fishing area are in place.
bool production_enter_work(TownContext& ctx, JobRegistry& registry, EntityId building) {
    Site& site = site_at(ctx, building);
    // A non-zero selector posts Idle and leaves before any job is created or hiring is opened.
    if (site.consume_produce && site.consume_produce->selector != 0) {
        machine_post_event(site.machine, SiteState::Idle);
        return kHandled;
    }
    const SiteTemplate& st = site_template_of(ctx, site);
    Job job;
    // The first matching kind wins, so a template with both a herbalist and a forester gets the
    // herbalist's job. A site with none of the special kinds falls to the general
    // consume-and-produce job.
    if (st.has_herbalist)
        job = herbalist_job(ctx, building);
    else if (st.has_forester)
        job = forester_job(ctx, building);
    else if (st.has_fishing)
        job = fishing_setup(ctx, building);
    else if (st.has_hunting)
        job = hunting_job(ctx, building);
    else if (!st.has_market)
        job = new_consume_produce_job(ctx, building);
    else
        job = market_job(ctx, building);
    site_add_job(ctx, registry, building, std::move(job), 1, false);
    update_workplace_hiring(ctx, building, true);
    // Called for every kind of site; without fishing it changes no coverage and only sets the
    // marker.
    fishing_area_set_up(ctx, building);
    return kPassed;
}

// Reverses production_enter_work; the withdrawal does nothing if the area was never set up.
void production_enter_idle(TownContext& ctx, JobRegistry& registry, EntityId building) {
    site_remove_job(ctx, registry, building);
    update_workplace_hiring(ctx, building, false);
    fishing_area_withdraw(ctx, building);
}

// The work action passes on the answer of production_enter_work, while the others registered here
// have a fixed one.
void add_fishing_site_actions(SiteActionTable& table) {
    table.set(SiteAction::PrepareOutput, &act_prepare_output);
    table.set(SiteAction::ProductionEnterWork, &act_enter_work);
    table.set(SiteAction::ProductionEnterIdle, &site_action_of<production_enter_idle, kHandled>);
    table.set(SiteAction::FishingAreaSurvey, &site_action_of<fishing_area_survey, kPassed>);
    table.set(SiteAction::FishingAreaWithdraw, &site_action_of<fishing_area_withdraw, kHandled>);
}

}  // namespace hm::game
