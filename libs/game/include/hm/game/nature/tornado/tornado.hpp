// Tornadoes: a new one's wandering path, and the per-step pass that grows
// each to full strength, steers it along its path, wrecks what it meets and
// lets it fade at the path's end. The town's own formation (when one forms
// and its entity) lives with the simulation.
#pragma once

#include <cstdint>
#include <span>

#include "hm/core/random.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/disasters.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

// A new tornado's record, with its duration (seconds) and 1 / duration.
struct NewTornado {
    Tornado record{};
    float duration = 0;
    float rate = 0;
};

// Draws a path of at least the description's minimum length (up to 101
// tries of four `rand_below` (width), keeping the last), starting at the
// centre of its first cell at the floor height there.
NewTornado new_tornado(const TornadoPart& description, std::int32_t width, const TownFloors& floors,
                       const terrain::HeightField& heights, core::Mt19937& rng);

// Fills the points strictly between `i` and `j` by displacing each middle
// point to the left of the segment by up to a quarter of its length (one
// `rand_float` per point, depth first).
void displace_midpoints(std::span<Vec3> points, std::size_t i, std::size_t j, core::Mt19937& rng);

// What a hit does.
enum class TornadoHitKind : std::uint8_t { Entity = 0, Citizen = 1 };

// The rules of other concepts that a hit calls: ending a natural entity and
// removing an animal. Tests pass their own to watch them.
struct TornadoHitCalls {
    void (*end_natural)(TownContext& ctx, EntityId entity) = nullptr;
    void (*remove_animal)(TownContext& ctx, JobRegistry& registry, EntityId animal) = nullptr;
};

// The calls production makes.
const TornadoHitCalls& tornado_hit_calls();

// A natural entity caught by a tornado: growth 0, then nature's end of life
// (dying, its fall when its template falls on death and its variant has an
// end clip, watched until the animation pass takes it away), with the
// cell's soil left as it was; the town changed.
void tornado_end_natural(TownContext& ctx, EntityId entity);

// One hit: a citizen is queued once for removal; an entity (alive) ends when
// it is a natural resource, is wrecked when it is a built site, and is
// removed when it is an animal.
void tornado_hit(TownContext& ctx, JobRegistry& registry, TornadoHitKind kind, std::uint64_t id,
                 const TornadoHitCalls& calls = tornado_hit_calls());

// The tornado pass of a step (`elapsed` µs), for every tornado of the town in
// ascending entity order.
void update_tornadoes(TownContext& ctx, JobRegistry& registry, Micros elapsed);
void update_tornadoes(TownContext& ctx, JobRegistry& registry, Micros elapsed, const TornadoHitCalls& calls);

}  // namespace hm::game
