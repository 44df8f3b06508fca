// A workplace's two modes (builders while its building goes up or comes down,
// its own profession once it works), worker limits, staffed hunting time, the
// set of suspended workplaces and the per-profession workplace lists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Builder mode: workers let go, the site's job moved to the builders' list,
// the limit set to the site's build points.
void disable_workplace(TownContext& ctx, JobRegistry& registry, EntityId building);
// Back to the template's profession and worker count.
void enable_workplace(TownContext& ctx, JobRegistry& registry, EntityId building);
// The workplace's limit in force, else the site template's worker count
// (per area when the template asks), else 0.
std::int32_t max_workers_of(const TownContext& ctx, EntityId building);
// Adds each pair's elapsed time to the site's hunting time in proportion to
// its staffing.
void advance_site_work_time(TownContext& ctx, std::span<const std::pair<EntityId, Micros>> pairs);
inline void advance_site_work_time(TownContext& ctx, std::initializer_list<std::pair<EntityId, Micros>> pairs) {
    advance_site_work_time(ctx, std::span(pairs.begin(), pairs.size()));
}
// Workplaces whose site is coming down (effective state 3, 4 or 5) are held
// in the registry's exempt set; others leave it.
void update_suspended_workplaces(ProfessionRegistry& registry, const std::map<EntityId, Site>& sites);
// The profession's workplace list, created when missing, with the workplace
// appended unless listed.
std::vector<EntityId>& profession_entry(ProfessionRegistry& registry, EntityId workplace, std::uint64_t profession);

// Copies the workplace and profession of each view back to its citizen.
void write_back_employment(TownContext& ctx, const std::vector<WorkerView>& views);

}  // namespace hm::game
