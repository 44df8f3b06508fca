// The small vocabulary every town record shares: ids, indices and time.
#pragma once

#include <cstdint>

#include "hm/core/pose.hpp"

namespace hm::game {

using core::Vec3;

// A placed entity's id is its index in the town's `placed` list; a `Site`,
// an occupancy record or a scheduler slot names its entity by that index.
using EntityId = std::uint64_t;
// Position of a citizen in the per-citizen lists (base, citizen and
// character records).
using CitizenIndex = std::uint64_t;
// Job ids are the `JobRegistry` keys; -1 names no job in every record.
using JobId = std::int32_t;
inline constexpr JobId kNoJob = -1;
// Simulation time in microseconds.
using Micros = std::int64_t;
// An index field whose all-ones value stands for none.
inline constexpr std::uint64_t kNoIndex = ~std::uint64_t{0};

// Agent ids of the component scheduler: below this an animal or a placed
// entity, from it on citizen k is kFirstCitizenAgent + k.
inline constexpr std::uint64_t kFirstCitizenAgent = 0x40000000;

// A (flag, entity) cell record as the town map's layers keep it.
struct CellEntity {
    std::uint64_t set = 0;
    EntityId entity = 0;
    friend bool operator==(const CellEntity&, const CellEntity&) = default;
};

// A year lasts 3600 s in twelve months of 300 s.
inline constexpr Micros kYearLength = 3'600'000'000;
inline constexpr Micros kMonthLength = 300'000'000;

}  // namespace hm::game
