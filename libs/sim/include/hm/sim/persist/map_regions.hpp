// The map's regions: entities of the scheduler that a town's map is divided
// into, one per square of the start condition's region size. Every game of a
// town registers them alike, whether it made the town, loaded it, continues
// it headless or follows it for a relay: they share the scheduler's buckets
// with the town's own members and so set the pace at which those are visited.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hm/core/scheduler.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::sim {

// The side of a start condition's regions: its record's region size (below 2
// counts as 1); 16 when the record is missing or unreadable.
std::int32_t start_region_size(const formats::ResourceIndex& resources, std::string_view start_condition);

// ⌈width / region size⌉ regions per side.
std::uint64_t map_regions_per_side(std::int32_t width, std::int32_t region_size);

// Registers `count` region entities (keys 0x60000000 + i) as additions of the
// scheduler and gives their handles in key order.
inline constexpr std::uint64_t kRegionKeyBase = 0x60000000u;
std::vector<std::uint64_t> register_map_regions(core::Scheduler& scheduler, std::uint64_t count);

// The regions of a town `width` cells wide on the start condition's map (the
// default one when none is named).
std::vector<std::uint64_t> register_town_regions(const formats::ResourceIndex& resources, core::Scheduler& scheduler,
                                                 std::int32_t width, std::string_view start_condition);

}  // namespace hm::sim
