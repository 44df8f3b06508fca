// Wild animals, herds and habitat populations in the town's character store:
// the registrations a town's loading makes, the wildlife placed entities,
// the free-cell search around a cell, and the removal of animals (taken out
// of their herd or pasture at once, out of every collection, the world and
// the scheduler at the frame's flush).
#pragma once

#include <cstdint>

#include "hm/core/scheduler.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/placed.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/model/town_map.hpp"

namespace hm::game {

// --- A loaded town's wildlife. ---

// Appends the population and names its entity in the kind map (replacing an
// entry the entity had). Returns the population's index.
std::uint64_t register_population(CharacterStore& store, Population population);
// Appends the herd and names its entity in the kind map. Returns the herd's
// index.
std::uint64_t register_herd(CharacterStore& store, Herd herd);
// Names the entity an animal in the kind map and stores its record,
// dropping a record already stored under that id.
void load_animal(CharacterStore& store, EntityId entity, Animal animal);

// --- Wildlife placed entities. ---

// The map cell of a world point on a W-wide map: each axis ⌊v + W÷2⌋ held to
// the map (NaN counts as 0).
std::int32_t wildlife_cell_index(std::int32_t width, float x, float y);

// Appends a placed entity of the template (its bucket, variant 0, no model,
// scales 1, yaw 0, alive) on the cell under the position. Returns its id.
EntityId add_wildlife_entity(std::vector<PlacedEntity>& placed, const std::vector<EntityTemplate>& templates,
                             std::int32_t width, std::uint64_t template_index, Vec3 position);

// The first free flat cell (kind 2, no placement) on the outlines of the
// squares of sides 5, 7, …, 31 around the start cell, clipped to the map;
// the start cell itself when none is.
std::int32_t find_free_cell_near(const TownMap& map, std::int32_t start);

// --- Removal. ---

// Takes a living animal out of its herd, its pasture or the strays and
// queues it for the flush; nothing for an id that is no animal or was
// removed already.
void remove_animal(CharacterStore& store, EntityId entity);

// The frame's flush of the queued animals: each leaves the animal map, the
// character tree, its herd, the kind map, the world (its placed entity stays,
// not alive, so ids are never reused) and the scheduler. True when any was
// queued.
bool flush_removed_animals(CharacterStore& store, std::vector<PlacedEntity>& placed, core::Scheduler& scheduler);

}  // namespace hm::game
