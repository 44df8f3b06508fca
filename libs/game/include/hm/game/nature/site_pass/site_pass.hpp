// The per-site pass: the rules that act on one building site, for the sites
// the scheduler's building bucket hands over, each with the time since its
// last visit.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "hm/core/scheduler.hpp"
#include "hm/game/model/context.hpp"

namespace hm::game {

// The scheduler's building bucket.
inline constexpr std::size_t kSiteBucket = 3;

// One due site and the µs since its last visit.
using SitePassItem = std::pair<EntityId, Micros>;

// For each item in order: blight, fire, the construction step (with the
// item's elapsed time), storage and the job queue's changes, the household
// step of a residence, then work time, services and piles. `dt_us` is the
// frame step's time, which the storage step sees as the context's step time.
// Items that name no site (or a site being removed) are skipped.
void update_site_pass(TownContext& ctx, std::span<const SitePassItem> items, Micros dt_us);

// Scheduled values at or above this are not placed entities.
inline constexpr std::uint64_t kPlacedIdLimit = std::uint64_t{1} << 30;

// The due items whose value is below `bound`, as pass items, in the
// bucket's order (the town frame keeps the placed entities of the building
// bucket with `kPlacedIdLimit`).
std::vector<SitePassItem> ids_below(std::span<const core::DueItem> due, std::uint64_t bound);
// The same into `out`, which is cleared first (a caller keeps its room).
void ids_below(std::span<const core::DueItem> due, std::uint64_t bound, std::vector<SitePassItem>& out);

}  // namespace hm::game
