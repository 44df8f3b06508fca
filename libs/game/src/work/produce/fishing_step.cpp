// The fishing dock's job step: a free fisher place, a free dock point, and a
// random cell within the dock's radius that holds fish; a short wait when the
// water is empty, and the catch to storage after many empty searches.
#include <algorithm>

#include "common.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

constexpr std::size_t kProduceFishArea = 8;  // the docks' coverage counter of a cell
constexpr std::int32_t kSearchAttempts = 10;
constexpr std::int32_t kWaitsBeforeStorage = 11;
// A draw outside the circle or above or below the map is drawn again without
// counting as a miss; this many such draws in a row count as one miss, so
// that a dock whose circle hardly touches the map still ends its search.
constexpr std::int32_t kMaxRedraws = 64;

std::uint8_t fish_value(const TownMap& map, std::int64_t cell) {
    const auto i = static_cast<std::size_t>(cell);
    return i < map.area_counters.size() ? map.area_counters[i][kProduceFishArea] : 0;
}

}  // namespace

JobStepResult fishing_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    const EntityId host = job.entity;
    const Site* site = find_site(ctx, host);
    if (site == nullptr) return JobStepResult::Skip;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.has_fishing || !st.fishing) return JobStepResult::Skip;
    const FishingDescription& fishing = *st.fishing;
    const std::int64_t n = ctx.width;
    // A radius below 0 fishes the job's own cell; one beyond the map's width
    // reaches no further cells, and keeps the squares far from overflowing.
    const std::int64_t r = std::clamp<std::int64_t>(fishing.radius.value_or(0), 0, n);
    const float productivity = site->fishing_value;

    Workplace* workplace = workplace_of(ctx, host);
    const bool limited = limit_reached(ctx, fishing.category);
    set_workplace_bit(workplace, WorkplaceFlag::Stopped, limited);
    if (limited) return JobStepResult::Exhausted;

    auto& work = std::get<job::FishingWork>(job.kind);
    std::optional<std::size_t> slot;
    for (std::size_t i = 0; i < work.citizens.size() && !slot; ++i)
        if (!work.citizens[i].first) slot = i;
    if (!slot) return JobStepResult::Exhausted;
    const std::size_t s = *slot;

    std::optional<std::size_t> point;
    std::int32_t point_cell = 0;
    for (std::size_t k = 0; k < work.values.size(); ++k) {
        const std::int32_t c = site_point_cell(ctx, host, k);
        if (work.values[k] == 2 && !cell_has_occupant(ctx, c)) work.values[k] = 0;
        if (work.values[k] == 0 && !point) {
            point = k;
            point_cell = c;
        }
    }
    if (!point) {
        ctx.rerun_jobs = call_slot(calls(ctx).fishing_point_jobs, "no dock pile search")(ctx, host, 0, work.values.size());
        if (ctx.rerun_jobs.empty()) return JobStepResult::Exhausted;
        ctx.rerun_pending = true;
        return JobStepResult::RunPendingFirst;
    }

    const PointPose pose = site_point_pose(ctx, host, s);
    const std::int32_t from = citizen_cell(ctx, citizen);
    const std::int32_t stand = world_to_cell_index(n, pose.position.x, pose.position.y);
    if (!same_region(ctx, from, stand)) return JobStepResult::Exhausted;

    const TownMap& map = ctx.town.town_map;
    const std::int64_t row = job.cell / n;
    const std::int64_t column = job.cell % n;
    const auto radius = static_cast<std::int32_t>(r);
    std::optional<std::int64_t> found;
    std::int32_t misses = 0;
    std::int32_t redraws = 0;
    while (!found && misses < kSearchAttempts) {
        const std::int64_t dx = core::rand_tol(ctx.rng, radius);
        const std::int64_t dy = core::rand_tol(ctx.rng, radius);
        const std::int64_t y = row + dy;
        if (dx * dx + dy * dy > r * r || y < 0 || y >= n) {
            if (++redraws < kMaxRedraws) continue;
        } else {
            // A column off the map would wrap onto the far side of the map:
            // such a draw is a miss.
            const std::int64_t x = column + dx;
            const std::int64_t w = x + y * n;
            if (x >= 0 && x < n && w >= 0 && w < n * n && fish_value(map, w) != 0 &&
                kind_in(fishing.water_kinds, map.cell_types[static_cast<std::size_t>(w)])) {
                found = w;
                continue;
            }
        }
        redraws = 0;
        ++misses;
    }

    if (found) {
        const float factor = productivity * (1.0f / static_cast<float>(fish_value(map, *found)));
        HM_ASSERT(*point < kMaxFishingPoints && s < kMaxFishingPoints, "dock point past the packed task word");
        const auto parameter = static_cast<std::int32_t>((*point * 16) | s | 0x8000);
        order_fishing(ctx, citizen, job, pose.position, pose.facing, fishing.fish_template, factor, point_cell,
                      parameter);
        citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
        work.values[*point] = 1;
        work.citizens[s] = {true, citizen};
        work.value_68 = 0;
        return JobStepResult::Assigned;
    }
    if (work.value_68 < kWaitsBeforeStorage) {
        order_short_work(ctx, citizen, job, static_cast<std::int32_t>(s));
        citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
        work.citizens[s] = {true, citizen};
        work.value_68 = core::saturating_add(work.value_68, 1);
        return JobStepResult::Assigned;
    }
    if (carried_units(ctx, citizen) > 0) {
        order_to_storage(ctx, citizen);
        return JobStepResult::Assigned;
    }
    return JobStepResult::Exhausted;
}

}  // namespace hm::game
