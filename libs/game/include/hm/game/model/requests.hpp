// Queues that the town's rules fill and the town model drains after a pass:
// terrain works, placement (spawn) and levelling (terraform) requests,
// notification requests, entity toggles and the pending changes with their
// cleared roads.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "hm/game/model/command.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

enum class TerrainJobKind : std::uint8_t { Terraform = 0, Restore = 1, DigQuarry = 2 };

struct TerrainJob {
    TerrainJobKind kind = TerrainJobKind::Terraform;
    std::uint8_t mark_steep = 0;
    float amount = 0;
    EntityId entity = 0;
    friend bool operator==(const TerrainJob&, const TerrainJob&) = default;
};

// A cell rectangle (x, y, w, h).
struct CellRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

// What undoing a terraform needs: the changed height points with their
// previous heights (grid x, grid y, height) and the cells whose kind changed.
struct TerraformRecord {
    std::vector<Vec3> points{};
    std::vector<std::int32_t> cells{};
    friend bool operator==(const TerraformRecord&, const TerraformRecord&) = default;
};

// A request to place a new entity, made by demolition among others; the
// town frame carries it out.
struct SpawnRequest {
    std::uint64_t template_index = 0;
    Rect cells{};
    std::int32_t rotation = 0;  // whole degrees 0 .. 359
    std::uint64_t variant = 0;
    Vec3 position{};
    friend bool operator==(const SpawnRequest&, const SpawnRequest&) = default;
};

// Corners (x, y, x + w, y + h) of an entity whose ground is to be levelled:
// the height points of its cells. The terrain works level it after the
// frame.
struct TerraformRequest {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    friend bool operator==(const TerraformRequest&, const TerraformRequest&) = default;
};

// A request for a town notification.
struct EventRequest {
    std::uint32_t kind = 0;
    std::uint32_t severity = 0;
    EntityId entity = 0;
    friend bool operator==(const EventRequest&, const EventRequest&) = default;
};

struct EntityToggle {
    EntityId entity = 0;
    bool on = false;
    friend bool operator==(const EntityToggle&, const EntityToggle&) = default;
};

// The town's pending changes, carried out by the registry sync.
struct PendingChanges {
    std::vector<Command> commands{};
    std::vector<EntityId> trade_visits{};
    std::vector<EntityId> reinit_sites{};
    // (cell, marker template) of every road a command cleared; the registry
    // sync creates the markers.
    std::vector<std::pair<std::int32_t, std::uint64_t>> cleared_roads{};
    std::set<std::int32_t> planned_roads{};
    std::int32_t nomads_admitted = 0;
    friend bool operator==(const PendingChanges&, const PendingChanges&) = default;
};

}  // namespace hm::game
