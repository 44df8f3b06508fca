// Fire fighting and tornado records.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::game {

// The fire grid: squares of 8 × 8 cells (none on a map narrower than 8).
// A square lists the working wells registered in it (by their cell), and, in
// `squares`, the water points (by index) and the burning buildings (by the
// complement of their fire slot) that lie in it.
inline constexpr std::int32_t kFireSquare = 8;

// A burning building's place in the fire grid; a free slot is reused.
struct FireSlot {
    bool in_use = false;
    EntityId building = 0;
    friend bool operator==(const FireSlot&, const FireSlot&) = default;
};

struct FireFighting {
    std::int32_t squares_per_row = 0;
    std::vector<std::vector<std::int32_t>> wells{};  // per square, well cells
    std::set<std::int32_t> burning_cells{};
    // Per map cell, how many burning sites' margins cover it: a cell burns
    // while its count is above 0. Empty until the first fire; a cell past its
    // end does not burn.
    std::vector<std::uint8_t> burning_counts{};
    // The number of sites whose cells are marked burning now.
    std::int32_t fire_count = 0;
    // The map width the water points and squares were built for; 0 before
    // the grid is built (it is built from the town map at its first use).
    std::int32_t width = 0;
    // (land cell, water neighbour): flat cells beside a river or lake.
    std::vector<std::pair<std::int32_t, std::int32_t>> water_points{};
    std::vector<FireSlot> fires{};
    // Per square: water point index i as i, fire slot k as ~k.
    std::vector<std::vector<std::int32_t>> squares{};
    // The water sources and well entities of a saved town (none in a new
    // one): the rules read the wells by their cells above; these are kept so
    // that the town's saves hold what its save held.
    std::vector<std::pair<std::int32_t, std::int32_t>> water_sources{};
    std::vector<std::optional<EntityId>> well_entities{};
    friend bool operator==(const FireFighting&, const FireFighting&) = default;
};

inline constexpr std::size_t kTornadoPathPoints = 129;

struct Tornado {
    std::array<Vec3, kTornadoPathPoints> path{};
    std::int32_t active = 0;
    float strength = 0;
    float rate = 0;
    Vec3 target{};
    std::int32_t path_index = 0;
    Vec3 position{};
    std::uint8_t moving = 0;
    Micros damage_timer = 0;
    friend bool operator==(const Tornado&, const Tornado&) = default;
};

struct TornadoState {
    std::map<EntityId, Tornado> tornadoes{};  // keyed by the tornado's placed index
    friend bool operator==(const TornadoState&, const TornadoState&) = default;
};

}  // namespace hm::game
