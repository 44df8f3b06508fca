// The character tree: one spatial index over every moving character of a
// town, asked whether a walker must yield to a neighbour, which characters
// stand near a point and which wild animal is nearest.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "hm/game/model/character_store.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/wildlife.hpp"

namespace hm::game {

CharacterTree new_character_tree();

// The low 16 bits of v spread to the even bits (bit b to bit 2b): one half
// of a node's Morton number.
std::uint32_t character_tree_spread_bits(std::uint32_t v);

// The node that holds a character of the radius at the position.
std::int32_t character_tree_node_for(Vec3 position, float radius);

std::int32_t character_tree_add(CharacterTree& tree, CharacterKind kind, std::uint64_t id, Vec3 position,
                                float radius);
// Nothing for a slot index out of range or a free slot.
void character_tree_move(CharacterTree& tree, std::int32_t slot, Vec3 position, float radius);
// Takes the slot out of its node's list; returns that node.
std::int32_t character_tree_unlink(CharacterTree& tree, std::int32_t slot);
void character_tree_remove(CharacterTree& tree, std::int32_t slot);
// Builds each node's packed list again from its linked list, after code that
// set the links or heads itself (an order read back from a save).
void character_tree_relist(CharacterTree& tree);

// Whether the character touches a neighbour going the same way that was
// added after it: of two such characters, the earlier waits.
bool character_tree_blocked(const CharacterTree& tree, std::int32_t slot);

// Characters strictly within 3-D distance r of the point, in search order.
std::vector<std::pair<CharacterKind, std::uint64_t>> character_tree_in_radius(const CharacterTree& tree, Vec3 point,
                                                                             float r);
std::vector<std::uint64_t> character_tree_citizens_in_radius(const CharacterTree& tree, Vec3 point, float r);
// The nearest wild animal of the map strictly within r; the first found
// among equals.
std::optional<EntityId> character_tree_nearest_animal(const CharacterTree& tree, Vec3 point, float r,
                                                      const std::map<EntityId, Animal>& animals);

// The same operations on the store's tree, in the form the agent passes call
// them: a group (0 citizens, 1 animals, 2 boats, 3 nomads and immigrants)
// and its owner's index or id; unlinking frees the node; a move also takes
// the character's heading.
std::int32_t character_tree_add(CharacterStore& store, std::uint32_t group, std::uint64_t owner, Vec3 position,
                                float radius);
void character_tree_unlink(CharacterStore& store, std::int32_t node);
void character_tree_move(CharacterStore& store, std::int32_t node, Vec3 position, float radius, Vec3 direction);
bool character_near_same_heading(const CharacterStore& store, std::int32_t node);
std::optional<EntityId> nearest_animal_within(const CharacterStore& store, Vec3 position, float radius);

}  // namespace hm::game
