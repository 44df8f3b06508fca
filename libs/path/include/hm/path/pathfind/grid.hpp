// The path finder's view of the town grid: a square of cell-type bytes, one per
// cell, row-major. The town map above this library hands its array in as a span.
#pragma once

#include <cstdint>
#include <span>

namespace hm::path {

// One byte per cell; the kind is the low five bits, the rest is left to the owner.
using CellTypes = std::span<const std::uint8_t>;

// Kinds 0 to 4 and 9 to 11: the cells people walk on.
inline constexpr std::uint32_t kWalkableKinds = 0xE1F;
// Kinds 5 to 8: reachability of these is not judged by region ids.
inline constexpr std::uint32_t kRegionlessKinds = 0x1E0;
// Kinds 7 and 8: shallow and deep water, always allowed together.
inline constexpr std::uint32_t kWaterKinds = 0x180;

constexpr std::uint32_t cell_kind(std::uint8_t type) { return type & 31u; }
constexpr bool kind_allowed(std::uint32_t mask, std::uint8_t type) { return ((mask >> cell_kind(type)) & 1u) != 0; }
constexpr bool is_walkable(std::uint8_t type) { return kind_allowed(kWalkableKinds, type); }

}  // namespace hm::path
