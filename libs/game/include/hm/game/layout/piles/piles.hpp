// Piles: heaps of one raw material lying on the ground as entities of their
// own, their pick-up jobs, picking them up into a citizen's carried goods,
// and their removal alone, by age, or into the building placed over them.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// A pile older than this (µs) is taken away by the age pass.
inline constexpr Micros kPileLifetime = 3'600'000'000;

// The one class bit that files a material's pick-up jobs: the first of the
// material's flags in a fixed order decides, 1 when none is set.
std::uint32_t pile_class_of_flags(std::uint32_t flags);

// Lays a pile of `count` of the template's raw material on cell (x, y) and
// queues it for its pick-up job. The pile holds the ground of its cell the
// way its template's footprint says, and `remove_pile` gives it back.
// Returns the new entity id, or kNoIndex (and changes nothing) when the
// template carries no raw material.
EntityId create_pile(TownContext& ctx, std::uint64_t template_index, std::int32_t x, std::int32_t y,
                     std::int32_t count, float rotation, std::int32_t priority_mode, std::int32_t requested_priority);

// Gives every pile created since the last call its `Pickup` job, in creation
// order, and empties `new_piles`. Piles already gone are skipped.
void queue_pickup_jobs(TownContext& ctx, JobRegistry& registry);

// The citizen takes the whole pile into its carried goods (merging into an
// entry of the same material, whatever its capacity) and the pile goes.
void pickup_pile(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, EntityId pile);

// Takes the pile out of the town with its pick-up job; the ground it held
// goes back to the terrain's kind. An id that is not a pile does nothing.
void remove_pile(TownContext& ctx, JobRegistry& registry, EntityId pile);

// Each (entity, elapsed µs) pair ages its pile; the ids of piles now older
// than the lifetime, in list order. Entities that are not piles are skipped.
std::vector<EntityId> collect_expired_piles(TownContext& ctx, std::span<const std::pair<EntityId, Micros>> elapsed);
// Ages the piles and removes the expired ones.
void remove_piles_of(TownContext& ctx, JobRegistry& registry, std::span<const std::pair<EntityId, Micros>> elapsed);

// The building's inventory takes the piles lying on its rectangle, one by
// one in row order, each only when it accepts the material and has room for
// the whole pile; a pile that does not fit stays.
void store_piles_on_footprint(TownContext& ctx, JobRegistry& registry, EntityId building);

// The absorbing building's update (code 45): it takes in the piles under its
// footprint each time and answers handled.
void add_piles_site_actions(SiteActionTable& table);

}  // namespace hm::game
