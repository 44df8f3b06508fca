// The gatherers' production step: the dispatch by job kind, the darts, and
// the region view's three questions.
#include "hm/game/production/gatherers/gatherers.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/stock/stock.hpp"

namespace hm::game {

namespace {

// The pass's deferred produce request, taken whatever job asks for it.
JobStepResult resume_produce(TownContext& ctx, Job& job, CitizenIndex citizen) {
    const std::optional<PendingProduce> pending = std::exchange(ctx.pending_produce, std::nullopt);
    if (!pending) return JobStepResult::Exhausted;
    return run_produce_cycle(ctx, job, citizen, parked_produce_request(*pending));
}

}  // namespace

JobStepResult gatherer_job_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    switch (job.kind.index()) {
    case 4:
        return resume_produce(ctx, job, citizen);
    case 6:
        return herbalist_work_step(ctx, job, citizen);
    case 7:
        return forester_work_step(ctx, job, citizen);
    case 8:
        return hunt_work_step(ctx, job, citizen);
    case 11:
        return harvest_area_job_step(ctx, job, citizen);
    case 13:
        return harvest_orchard_job_step(ctx, job, citizen);
    case 14:
        return pasture_work_step(ctx, job, citizen);
    default:
        return JobStepResult::Exhausted;
    }
}

void add_gatherer_job_steps(JobStepTable& table) { table.gatherer = &gatherer_job_step; }

std::int32_t carried_load(const TownContext& ctx, CitizenIndex citizen) {
    const auto& materials = ctx.town.raw_materials;
    std::int32_t total = 0;
    for (const InventoryItem& item : ctx.town.agents.citizen_records.at(citizen).carried) {
        // A material the table does not know weighs nothing rather than
        // stopping the town.
        const std::int32_t load = item.material < materials.size() ? materials[item.material].unit_size : 0;
        total = core::saturating_add(total, core::saturating_mul(load, item.count));
    }
    return total;
}

std::int32_t site_activity_cell(TownContext& ctx, EntityId site) { return town_activity_pick_cell(ctx, site); }

bool town_cells_connected(TownContext& ctx, std::int32_t a, std::int32_t b) {
    TownRegionView view;
    make_town_region_view(ctx, view);
    return cells_in_same_region(view.map, a, b).connected;
}

std::int32_t town_travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to) {
    TownRegionView view;
    make_town_region_view(ctx, view);
    return cell_travel_cost(view.map, from, to);
}

std::int32_t gatherer_radius(const SiteTemplate& st, std::int64_t width) {
    // A radius from the data past the map's width reaches no further cell;
    // bounding it keeps the number of darts and their squares small.
    const std::int64_t r = std::min<std::int64_t>(st.radius.value_or(0), std::max<std::int64_t>(width, 0));
    return static_cast<std::int32_t>(r);
}

std::int32_t gatherer_attempts(std::int32_t radius) {
    const float r = static_cast<float>(radius);
    return core::sat_f32_to_i32(std::sqrt(r * r * 3.1415927f));
}

std::optional<std::int32_t> throw_dart(core::Mt19937& rng, std::int32_t radius, std::int32_t centre,
                                       std::int64_t width) {
    if (width <= 0) return std::nullopt;
    const std::int64_t row = centre / width;
    const std::int64_t column = centre % width;
    // No dart from a row off the map could ever land on it.
    if (centre < 0 || row >= width) return std::nullopt;
    radius = std::max(radius, 0);
    const std::int64_t r = radius;
    for (;;) {
        const std::int64_t dx = core::rand_tol(rng, radius);
        const std::int64_t dy = core::rand_tol(rng, radius);
        if (dx * dx + dy * dy > r * r) continue;
        const std::int64_t y = row + dy;
        if (y < 0 || y >= width) continue;
        // A column off the map would wrap onto the far side of the map: the
        // dart is spent there instead.
        const std::int64_t x = column + dx;
        if (x < 0 || x >= width) return std::nullopt;
        return static_cast<std::int32_t>(x + y * width);
    }
}

}  // namespace hm::game
