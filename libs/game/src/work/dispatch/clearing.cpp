// Clearing an area before building on it, and building road cells.
#include <algorithm>
#include <string>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/sort.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/roads/roads.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/work/stock/utilities.hpp"

namespace hm::game {

namespace {

// Finds one piece of clearing or road work for one citizen per call and turns it into an order.
// Both steps test the reasons to stop first, then give the order, book the citizen through
// claim_job and note the booking in the job itself, so that a later call sees the place as taken.
// Piles can instead be left to their own pickup jobs, which go into ctx.rerun_jobs with the result
// RunPendingFirst. An order to storage is the exception among the orders: it returns Assigned but
// books nothing in the job.
struct ClearCandidate {
    std::int32_t cell = 0;
    std::int32_t distance = 0;
    std::uint64_t occupied = 0;
    EntityId entity = 0;
};

const EntityTemplate* dispatch_template_of(const TownContext& ctx, EntityId entity) {
    // Both indices are checked, the entity's and then its template's, so callers get null for an
    // entity outside the placed list as well as for one with a bad template index.
    if (entity >= ctx.town.placed.size()) return nullptr;
    const std::uint64_t t = ctx.town.placed[entity].template_index;
    return t < ctx.town.templates.size() ? &ctx.town.templates[t] : nullptr;
}

// An entity whose template says nothing of how it is cleared is never
// cleared by a worker.
bool never_cleared(const TownContext& ctx, EntityId entity) {
    // An entity without a template counts as never cleared too, which lets callers pass any
    // occupant they find on the map.
    const EntityTemplate* t = dispatch_template_of(ctx, entity);
    return t == nullptr || !t->clearing;
}


}  // namespace

// Gives at most one order per call, trying resources first, then cells to level, then piles. A
// later kind of work is reached only when the earlier one is switched off or has no candidate left
// that this citizen can take.
JobStepResult clear_area_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                              Micros pass_time) {
    auto& clear = std::get<job::ClearArea>(job.kind);
    const EntityId host = job.entity;
    const std::int32_t limit = max_workers_of(ctx, host);
    // Entities being cleared and cells being levelled share one worker limit. With a limit of 3,
    // two entries in assigned and one in keyed already end the step.
    if (std::cmp_less_equal(limit, clear.assigned.size() + clear.keyed.size())) return JobStepResult::Exhausted;
    const auto wp = ctx.town.professions.workplaces.find(host);
    // Only a workplace that exists and is disabled stops the job; a host without any workplace
    // record goes on.
    if (wp != ctx.town.professions.workplaces.end() && !wp->second.enabled) return JobStepResult::Exhausted;

    const std::int32_t cell = citizen_cell(ctx, citizen);
    const auto w = static_cast<std::int32_t>(ctx.width);
    // Cells are numbered row by row on a square map: with a width of 100, cell 305 is row 3,
    // column 5.
    const std::int32_t row = cell / w;
    const std::int32_t column = cell % w;
    HM_ASSERT(host < ctx.town.placed.size(), "clearing job without its host");
    const PlacedEntity& area = ctx.town.placed[host];
    const TownMap& map = ctx.town.town_map;

    std::vector<ClearCandidate> list;
    for (std::int32_t y = area.y; y < area.y + area.h; ++y) {
        for (std::int32_t x = area.x; x < area.x + area.w; ++x) {
            // The area may reach over the map's edge. Without this test x = -1 would give the
            // index of the last cell in the row above.
            if (x < 0 || y < 0 || x >= w || y >= w) continue;
            const std::int32_t c = x + y * w;
            // The squared distance is enough because it serves only for sorting: 3 columns and 4
            // rows away gives 25.
            const std::int32_t dist = (y - row) * (y - row) + (x - column) * (x - column);
            // An entity that covers several cells is listed once for each of them. The same cell
            // can also get a second entry below, for levelling.
            if (const auto e = upper_occupant(map, c)) list.push_back({c, dist, 1, *e});
            if (clear.clear_cells != 0) {
                const auto i = static_cast<std::size_t>(c);
                // A cell needs no levelling only if all three hold: its type is 2 or more, it has
                // no road and it is not reserved. Failing one of them puts it on the list.
                const bool untouched = map.cell_types[i] >= 2 && map.road_types[i] == kNoRoad &&
                                       !ctx.town.reserved_cells.contains(c);
                if (!untouched) list.push_back({c, dist, 0, 0});
            }
        }
    }
    // Nearest first, since the loops below give an order for the first candidate that passes their
    // tests.
    core::qsort(list, [](const ClearCandidate& a, const ClearCandidate& b) {
        return core::qsort_compare_i32(a.distance, b.distance);
    });

    if (clear.clear_resources != 0) {
        for (const ClearCandidate& e : list) {
            // The occupied flag, not the entity number, tells the two sorts of entry apart,
            // because levelling entries carry entity 0 as a filler.
            if (e.occupied == 0 || clear.assigned.contains(e.entity)) continue;
            const EntityTemplate* t = dispatch_template_of(ctx, e.entity);
            // With a filter set, an entity without a template can't match and is passed over;
            // without a filter every key is accepted.
            if (clear.filter && (t == nullptr || !resource_keys_match(*clear.filter, t->key))) continue;
            if (never_cleared(ctx, e.entity)) continue;
            // The worker stands on a passable cell near the entity, not necessarily on the
            // entity's own cell, so the region and distance tests use that cell.
            const auto work_cell = nearest_work_cell(ctx, e.cell, cell, kClearMask);
            if (!work_cell || !same_region(ctx, *work_cell, cell)) continue;
            // A refused distance ends the whole step, so neither farther entities nor levelling
            // are tried for this citizen in this call.
            if (!job_accepts_distance(ctx, job, citizen, *work_cell, cell, pass_time)) return JobStepResult::Skip;
            if (ctx.town.clearing.entities.contains(e.entity)) continue;
            HM_ASSERT(table.order_clearing != nullptr, "no clearing order");
            table.order_clearing(ctx, citizen, job, e.entity, cell_world_position(ctx, *work_cell));
            claim_job(ctx, job, citizen);
            // This entry keeps the entity from being given out again by this job and counts
            // towards the worker limit above.
            clear.assigned.emplace(e.entity, citizen);
            return JobStepResult::Assigned;
        }
    }
    if (clear.clear_cells != 0) {
        for (const ClearCandidate& e : list) {
            // Levelling is done on the cell itself, so the region test takes e.cell directly, and
            // no distance test is made here.
            if (e.occupied != 0 || clear.keyed.contains(e.cell) || !same_region(ctx, e.cell, cell)) continue;
            HM_ASSERT(table.order_level_cell != nullptr, "no levelling order");
            table.order_level_cell(ctx, citizen, job, cell_world_position(ctx, e.cell), e.cell);
            claim_job(ctx, job, citizen);
            clear.keyed.emplace(e.cell, citizen);
            return JobStepResult::Assigned;
        }
    }
    if (clear.clear_piles != 0) {
        std::vector<JobId> pending;
        for (const ClearCandidate& e : list) {
            if (e.occupied == 0) continue;
            const auto pile = ctx.town.piles.find(e.entity);
            // A negative pickup_job means there is no job to run for the pile, so it is left out.
            if (pile != ctx.town.piles.end() && pile->second.pickup_job >= 0) pending.push_back(pile->second.pickup_job);
        }
        if (!pending.empty()) {
            // The citizen is not claimed here: the step only names the pickup jobs to be run
            // first.
            ctx.rerun_jobs = std::move(pending);
            return JobStepResult::RunPendingFirst;
        }
    }
    return JobStepResult::Exhausted;
}

JobStepResult build_road_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                              Micros) {
    auto& road = std::get<job::BuildRoad>(job.kind);
    // A road cell takes a single builder, so the job has nothing to offer once one is set.
    if (road.builder) return JobStepResult::Exhausted;
    const std::int32_t cell = citizen_cell(ctx, citizen);
    if (!same_region(ctx, cell, road.cell)) return JobStepResult::Exhausted;

    // Whatever stands on the cell must go before the road is laid. A pile is left to its pickup
    // job; other entities get a clearing order from this step.
    if (const auto entity = upper_occupant(ctx.town.town_map, road.cell)) {
        if (const auto pile = ctx.town.piles.find(*entity); pile != ctx.town.piles.end()) {
            ctx.rerun_jobs = {pile->second.pickup_job};
            return JobStepResult::RunPendingFirst;
        }
        if (never_cleared(ctx, *entity) || ctx.town.clearing.entities.contains(*entity)) return JobStepResult::Exhausted;
        const auto work_cell = nearest_work_cell(ctx, road.cell, cell, kClearMask);
        if (!work_cell || !same_region(ctx, *work_cell, cell)) return JobStepResult::Exhausted;
        HM_ASSERT(table.order_clearing != nullptr, "no clearing order");
        table.order_clearing(ctx, citizen, job, *entity, cell_world_position(ctx, *work_cell));
        claim_job(ctx, job, citizen);
        // Clearing the cell takes the builder's place as well, so no second citizen is sent while
        // this one is set.
        road.builder = citizen;
        return JobStepResult::Assigned;
    }

    const auto w = static_cast<std::int32_t>(ctx.width);
    // World coordinates have their origin in the middle of the map. With a width of 100, half is
    // 49.5, so cell 305 lies at x = 5 - 49.5 = -44.5 and y = 3 - 49.5 = -46.5.
    const float half = static_cast<float>(w / 2) - 0.5f;
    Vec3 at{static_cast<float>(road.cell % w) - half, static_cast<float>(road.cell / w) - half, 0.0f};
    // The height is looked up from x and y, so they have to be set first.
    at.z = floor_height_at(ctx.town.town_map.floors, w, ctx.heights, at.x, at.y).height;

    if (!road.material) {
        order_build_road(ctx, citizen, job, at, road.cell, road.type, std::nullopt, std::nullopt);
    } else {
        const std::uint64_t material = *road.material;
        bool carries = false;
        // One unreserved unit in the citizen's hands is enough: a stack of 3 with 2 reserved will
        // do, one with all 3 reserved will not.
        for (const InventoryItem& item : ctx.town.agents.citizen_records[citizen].carried)
            if (item.material == material && core::saturating_sub(item.count, item.reserved) >= 1) carries = true;
        if (carries) {
            order_build_road(ctx, citizen, job, at, road.cell, road.type, material, std::nullopt);
        } else {
            const StockSearchResult found = find_material_near(ctx, material, 1, StockMode::Take, cell);
            if (!found.found) return JobStepResult::Exhausted;
            const auto& materials = ctx.town.raw_materials;
            const std::int32_t unit = material < materials.size() ? materials[material].unit_size : 1;
            // The citizen needs room for one unit. If there is none he is sent to storage, and
            // road.builder stays empty so that the cell can still be given out.
            if (citizen_free_capacity(ctx, citizen) < unit) {
                HM_ASSERT(table.order_to_storage != nullptr, "no storage order");
                table.order_to_storage(ctx, citizen);
                return JobStepResult::Assigned;
            }
            const std::vector<StockCandidate> storages = town_storage_candidates(ctx.town);
            // The search result's position is used as an index into the storage candidates; past
            // their end the holder falls back to 0.
            const EntityId holder = found.position < storages.size() ? storages[found.position].entity : 0;
            order_build_road(ctx, citizen, job, at, road.cell, road.type, material,
                             RoadSource{found.inventory, found.target.position, holder});
        }
    }
    // Reached by all three ways of ordering the road: without material, with carried material and
    // with material fetched from stock.
    claim_job(ctx, job, citizen);
    road.builder = citizen;
    return JobStepResult::Assigned;
}

}  // namespace hm::game
