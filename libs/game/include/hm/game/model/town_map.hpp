// The town's square cell grid: what kind of ground each cell is, who holds it,
// which cells must stay clear, the walkable structures laid over it, and which
// cells changed since the path data last looked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::game {

// Cell kinds: the low five bits of a cell-type byte; the whole byte is kept.
inline constexpr std::uint8_t kKindFlat = 2;      // flat low ground, also "_" cells
inline constexpr std::uint8_t kKindSteep = 5;     // dug or steep ground under an entity
inline constexpr std::uint8_t kKindHigh = 6;      // high or steep ground; bridge ground
inline constexpr std::uint8_t kKindShallow = 7;   // shallow water
inline constexpr std::uint8_t kKindDeep = 8;      // deep water
inline constexpr std::uint8_t kKindLow = 10;      // other low ground
inline constexpr std::uint32_t kWalkableKindMask = 0xE1F;
inline constexpr std::uint32_t kRegionlessKindMask = 0x1E0;
inline constexpr std::uint32_t kWaterKindMask = 0x180;
inline constexpr std::uint32_t kBoatKindMask = 0x380;
inline constexpr std::uint8_t kNoRoad = 255;
inline constexpr std::size_t kAreaKinds = 12;

constexpr std::uint8_t cell_kind_of(std::uint8_t type) { return type & 31u; }
constexpr bool kind_in(std::uint32_t mask, std::uint8_t type) { return ((mask >> cell_kind_of(type)) & 1u) != 0; }
// The ground kinds a road is built on: 0, 1, 2, 4, 9 and 11 (never water).
inline constexpr std::uint32_t kRoadKinds = 0xA17;
// The ground kinds where no road starts or ends: 5 to 8 and 10 (water, steep
// and high ground). A road's own ends may lie on any other kind.
inline constexpr std::uint32_t kRoadlessKindMask = 0x5E0;
constexpr bool kind_walkable(std::uint8_t type) { return kind_in(kWalkableKindMask, type); }

struct Triangle {
    std::array<Vec3, 3> points{};
    friend bool operator==(const Triangle&, const Triangle&) = default;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

// A walkable structure (bridge deck, floor) laid over cells. A world point p
// is the structure point rotation·(p − translation)·rotation⁻¹.
struct FloorStructure {
    std::vector<Triangle> triangles{};  // in the structure's own coordinates
    std::int32_t cell_x = 0;          // the cells whose floor counts it raised
    std::int32_t cell_y = 0;
    std::int32_t cell_w = 0;
    std::int32_t cell_h = 0;
    Quaternion rotation{};
    Vec3 translation{};
    friend bool operator==(const FloorStructure&, const FloorStructure&) = default;
};

// World-space bounding rectangle of a floor structure, bounds inclusive.
struct FloorBounds {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    friend bool operator==(const FloorBounds&, const FloorBounds&) = default;
};

struct TownFloors {
    std::vector<std::uint8_t> floor_counts{};  // structures covering each cell
    std::map<EntityId, FloorStructure> floor_structures{};
    std::map<EntityId, FloorBounds> floor_bounds{};
    friend bool operator==(const TownFloors&, const TownFloors&) = default;
};

// Layers have width × width entries, indexed x + y × width.
struct TownMap {
    std::vector<std::uint8_t> cell_types{};
    // Written by ground-kind stamping (`apply_footprint_to_map`): the entity
    // whose footprint or natural growth holds the cell. Natural entities and
    // footprints read it as "the occupant".
    std::vector<CellEntity> ground_cells{};
    // Written by `stamp_footprint`: the structure placed on the cell.
    std::vector<CellEntity> occupancy{};
    // Holds on the cell, each asking that nothing be placed on it.
    std::vector<std::uint8_t> clearance{};
    // The template index of the last natural entity that ended on the cell.
    std::vector<CellEntity> last_resource{};
    std::vector<std::uint8_t> soil{};
    // One coverage counter per area kind 0 .. 11.
    std::vector<std::array<std::uint8_t, kAreaKinds>> area_counters{};
    std::vector<std::uint8_t> road_types{};     // kNoRoad at creation
    std::vector<std::uint8_t> road_variants{};  // the road rules' built byte
    TownFloors floors{};
    std::uint64_t spare = 0;
    // Cells whose kind crossed the walkable line, in order of change;
    // readers remember how far they have read.
    std::vector<std::int32_t> changed_cells{};
    std::uint64_t width = 0;
    // The stamp of the latest kind change; compare with a stamp seen earlier.
    std::uint64_t type_stamp = 0;
    // The town's own change counter: the next stamp to hand out. It lives
    // with the map so that two towns in one thread never share stamps.
    std::uint64_t next_stamp = 1;
    std::array<std::int16_t, kAreaKinds> area_totals{};
    std::array<std::uint64_t, 3> spare_words{};
    std::int32_t road_changes = 0;  // raised by one on every road change
    friend bool operator==(const TownMap&, const TownMap&) = default;

    std::int32_t side() const { return static_cast<std::int32_t>(width); }
    std::size_t cell_count() const { return cell_types.size(); }
};

}  // namespace hm::game
