// The fire station's job step: the nearest fire around the fighter, where to
// stand and what to aim at, and the station's water point nearest to the
// stand.
#include "common.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

// Sends a fighter to the nearest fire in three stages: a search over squares in growing rings, a
// stand and an aim point derived from what was found, and the choice of the station's water point.
// The scan slot reports through `best`, whose kind decides how the second stage works. The water
// search starts from the stand, so it cannot run before that is known. Every check comes before
// the order, so a refused call assigns nothing.
constexpr std::int32_t kFireSquareShift = 3;  // squares of 8 × 8 cells

// A cell's centre at the walking height there.
Vec3 cell_centre_on_floor(const TownContext& ctx, std::int32_t cell) {
    const std::int64_t n = ctx.width;
    // Puts the world origin in the middle of the map. With n = 256, half is 127.5, so cell 0 lies
    // at (-127.5, -127.5) and cell 257, column 1 of row 1, at (-126.5, -126.5).
    const float half = static_cast<float>(n / 2) - 0.5f;
    const float x = static_cast<float>(cell % n) - half;
    const float y = static_cast<float>(cell / n) - half;
    const float z =
        floor_height_at(ctx.town.town_map.floors, static_cast<std::int32_t>(n), ctx.heights, x, y).height;
    return {x, y, z};
}

}  // namespace

JobStepResult fire_work_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen,
                             Micros pass_time) {
    const EntityId host = job.entity;
    const Site* site = find_site(ctx, host);
    if (site == nullptr) return JobStepResult::Skip;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.fire_fighting || (st.fire_fighting->flags & 1u) == 0) return JobStepResult::Skip;
    auto& fire = std::get<job::FireWork>(job.kind);
    if (!std::cmp_less(fire.citizens.size(), st.fire_fighting->max_fighters)) return JobStepResult::Exhausted;

    const std::int32_t cell = citizen_cell(ctx, citizen);
    const auto n = static_cast<std::int32_t>(ctx.width);
    // With n = 256, cell 5000 is column 136, row 19, hence square (17, 2); side is 32 and the
    // square's index 2 * 32 + 17 = 81.
    const std::int32_t sx = (cell % n) >> kFireSquareShift;
    const std::int32_t sy = (cell / n) >> kFireSquareShift;
    const std::int32_t side = n >> kFireSquareShift;

    std::int32_t radius = ctx.town.fire_search_radius;
    if (radius <= 0) return JobStepResult::Skip;
    const ProductionCalls& c = calls(ctx);
    FireTarget best;
    const auto scan = [&](std::int32_t dx, std::int32_t dy) {
        const std::int32_t x = sx + dx;
        const std::int32_t y = sy + dy;
        if (x < 0 || y < 0 || x >= side || y >= side) return;
        call_slot(c.scan_fire_square, "no fire square scan")(ctx, y * side + x, dx, dy, cell, radius, best);
    };
    // Layers past the grid's far edge hold no square, so the search ends
    // there however large the radius.
    for (std::int32_t r = 0; r < side; ++r) {
        // The two columns are scanned with their corners and the rows below without them, so ring
        // 1 takes 6 + 2 calls for its 8 squares. For r = 0 both calls hit the fighter's own
        // square.
        for (std::int32_t dy = -r; dy <= r; ++dy) {
            scan(-r, dy);
            scan(r, dy);
        }
        for (std::int32_t dx = -r + 1; dx <= r - 1; ++dx) {
            scan(dx, -r);
            scan(dx, r);
        }
        // The next ring starts at least r * 8 + 1 cells away along one axis, so it cannot reach
        // into the radius. A radius of 20 stops after ring 3, as 16 < 20 <= 24.
        if (static_cast<std::int64_t>(r) * 8 >= radius) break;
    }

    Vec3 stand{};
    Vec3 target{};
    switch (best.kind) {
    case FireTarget::Kind::None:
        return JobStepResult::Skip;
    case FireTarget::Kind::Cells:
        stand = cell_centre_on_floor(ctx, best.stand_cell);
        target = cell_centre_on_floor(ctx, best.aim_cell);
        break;
    case FireTarget::Kind::Entity: {
        if (best.entity_flag == 0) return JobStepResult::Skip;
        const auto points = static_cast<std::uint32_t>(site_work_point_count(ctx, best.entity));
        const std::uint32_t k = core::rand_below(ctx.rng, points);
        stand = site_point_pose(ctx, best.entity, k).position;
        HM_ASSERT(ctx.hooks.activity_pick_cell != nullptr, "no activity cell pick");
        const std::int32_t aim = ctx.hooks.activity_pick_cell(ctx, best.entity);
        // A negative pick means there is no cell to aim at.
        if (aim < 0) return JobStepResult::Skip;
        target = cell_centre_on_floor(ctx, aim);
        break;
    }
    }

    // Regions and travel costs are compared by cell, so the stand's position is turned back into
    // one.
    const std::int32_t stand_cell = world_to_cell_index(ctx.width, stand.x, stand.y);
    std::optional<PointPose> water;
    std::int32_t water_cell = 0;
    std::int32_t best_cost = 0;
    const std::uint64_t points = site_work_point_count(ctx, host);
    for (std::uint64_t k = 0; k < points; ++k) {
        const PointPose pose = site_point_pose(ctx, host, k);
        const std::int32_t w = world_to_cell_index(ctx.width, pose.position.x, pose.position.y);
        if (!same_region(ctx, stand_cell, w)) continue;
        const TravelCost cost = travel_cost_between_cells(ctx, stand_cell, w);
        if (cost.unreachable) continue;
        // The first usable point is taken whatever its cost, so the initial 0 in `best_cost` is
        // not compared. On equal costs the earlier point stays.
        if (!water || cost.cost < best_cost) {
            water = pose;
            water_cell = w;
            best_cost = cost.cost;
        }
    }
    if (!water || best_cost >= 65535) return JobStepResult::Skip;
    // The distance check gets the water point's cell and the fighter's own, not the fire's.
    if (!job_accepts_distance(ctx, job, citizen, water_cell, cell, pass_time)) return JobStepResult::Skip;

    HM_ASSERT(c.order_fight_fire != nullptr, "no fire-fighting order");
    // Only a fire found as an entity is named in the order; one found as cells passes nullopt.
    const std::optional<EntityId> burning =
        best.kind == FireTarget::Kind::Entity ? std::optional<EntityId>(best.entity) : std::nullopt;
    c.order_fight_fire(ctx, citizen, job, stand, target, *water, host, burning);
    claim_job(ctx, job, citizen);
    return JobStepResult::Assigned;
}

}  // namespace hm::game
