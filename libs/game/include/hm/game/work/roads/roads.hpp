// Roads, cell by cell: planning a road on a cell with its build job, clearing
// a plan back to what the cell was, completing a road, and the builder's
// order.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

// The job categories of a road job: the builders' category.
inline constexpr std::uint32_t kRoadJobCategories = 8192;
// The built byte of a planned road and of a builder's road.
inline constexpr std::uint8_t kRoadPlanned = 128;
inline constexpr std::uint8_t kRoadBuilt = 255;
// A road of this type takes the road away.
inline constexpr std::uint8_t kRoadRemoval = 2;

// Plans a road of `kind` (a lower kind overrides a higher one) and floor
// type `type` on the cell, replacing a plan of a higher kind.
void plan_road(TownContext& ctx, JobRegistry& registry, std::int32_t cell, std::uint8_t kind, std::uint8_t type,
               std::optional<std::uint64_t> material);
// Cancels the cell's road job and puts back what the cell was before it;
// true when the cell still shows a road.
bool clear_road(TownContext& ctx, JobRegistry& registry, std::int32_t cell);
// The builder's road is done: the cell takes the road's floor type.
void complete_road(TownContext& ctx, std::int32_t cell, std::uint8_t built, std::uint8_t type);

// A stock the builder fetches the road material from.
struct RoadSource {
    std::uint64_t inventory = 0;
    Vec3 position{};
    EntityId entity = 0;
};
// Walk (fetching the material first when a source is given), build for 4 s,
// use one unit of the material, complete the road and the task.
void order_build_road(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, std::int32_t cell,
                      std::uint8_t type, std::optional<std::uint64_t> material, std::optional<RoadSource> source);

}  // namespace hm::game
