// Where citizens go to do things: the activity locations with their spots and
// rectangles, the reachability test between cells, the travel-cost estimate,
// and the choice of a location and of a destination cell for an activity.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/path/sectors/sector_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

struct ActivitySpotPoint {
    float x = 0;
    float y = 0;
    std::int32_t value = 0;  // handed back with the spot
    friend bool operator==(const ActivitySpotPoint&, const ActivitySpotPoint&) = default;
};

struct ActivityRect {
    std::int32_t x0 = 0, y0 = 0, width = 0, height = 0;  // in cells
    friend bool operator==(const ActivityRect&, const ActivityRect&) = default;
};

struct ActivityLocation {
    std::vector<ActivitySpotPoint> spots{};
    std::optional<std::int32_t> wander_radius{};  // in cells
    std::optional<ActivityRect> rect{};
    // The nearest spot is searched among the spots, else on the ring around
    // the rectangle.
    bool nearest_by_spots = false;
    friend bool operator==(const ActivityLocation&, const ActivityLocation&) = default;
};

// The location standing on a cell.
struct LocationOverlay {
    bool present = false;
    std::uint64_t location = 0;
    friend bool operator==(const LocationOverlay&, const LocationOverlay&) = default;
};

// The map view the agents find places with. Cells are numbered
// column + row × width; the overlays have one entry per cell unless
// `overlay_area` says otherwise.
struct RegionMap {
    std::span<const std::uint8_t> cell_types{};
    std::span<const std::uint16_t> regions{};
    std::int32_t width = 0;
    std::span<const LocationOverlay> first{};
    std::span<const LocationOverlay> second{};
    std::span<const ActivityLocation> locations{};
    std::span<const std::uint64_t> candidates{};
    path::SectorMap* sectors = nullptr;          // travel-cost estimates
    const TownFloors* floors = nullptr;          // heights of chosen cells
    const terrain::HeightField* heights = nullptr;
    // With a width above 0 the overlays cover this rectangle of cells only,
    // row by row, and a cell outside it has no location: a search that reads
    // the few cells round one citizen keeps them that small.
    ActivityRect overlay_area{};
};

// Destinations stand on cell bytes 0, 1 or 2; the ring round a rectangle
// accepts kinds 0, 1, 2, 9, 10 and 11.
inline constexpr std::uint32_t kRingKindMask = 0xE07;

struct RegionTest {
    bool connected = false;
    bool has_region = false;  // the first cell's region id is not 0
};
RegionTest cells_in_same_region(const RegionMap& map, std::int32_t a, std::int32_t b);

// The estimate of the sector map; an unreachable pair costs the width plus
// the straight distance in cells.
std::int32_t cell_travel_cost(const RegionMap& map, std::int32_t from, std::int32_t to);

using CellCostFn = std::function<std::int32_t(std::int32_t from, std::int32_t to)>;

std::int32_t activity_cell(const RegionMap& map, const ActivityLocation& location);
std::int32_t activity_pick_cell(const RegionMap& map, const ActivityLocation& location, core::Mt19937& rng);

struct SpotChoice {
    std::int32_t cost = 0;
    Vec3 position{};
    std::int32_t value = 0;
    friend bool operator==(const SpotChoice&, const SpotChoice&) = default;
};
std::optional<SpotChoice> activity_random_spot(const RegionMap& map, const ActivityLocation& location,
                                               std::int32_t cell, core::Mt19937& rng);
std::optional<SpotChoice> activity_nearest_spot(const RegionMap& map, const ActivityLocation& location,
                                                std::int32_t cell);

std::optional<std::uint64_t> choose_activity_location(const RegionMap& map, std::int32_t cell, std::int32_t limit,
                                                      core::Mt19937& rng, const CellCostFn& cost);

struct ActivityDestination {
    bool location_present = false;
    std::uint64_t location = 0;
    Vec3 position{};
    float duration = 0;  // seconds
    friend bool operator==(const ActivityDestination&, const ActivityDestination&) = default;
};
std::optional<ActivityDestination> choose_activity_destination(const RegionMap& map, std::int32_t cell,
                                                               std::optional<std::uint64_t> home, std::int32_t limit,
                                                               core::Mt19937& rng, const CellCostFn& cost);

// Whether a picked cell of the location is reachable from the cell a
// citizen stands on.
bool citizen_can_reach_location(const RegionMap& map, std::int32_t citizen_cell, std::uint64_t location,
                                core::Mt19937& rng);

}  // namespace hm::game
