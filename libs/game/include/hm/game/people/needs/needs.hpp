// What the need goals ask of a residence: its food, whether it is warm,
// whether it holds enough food for its families, and which ids of a list
// are residences in service.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/model/site.hpp"

namespace hm::game {

// Free units (count − reserved) of the inventory's food materials.
std::int32_t food_units(const Inventory& inventory, const std::vector<RawMaterial>& materials);

// Warm while the town's warmth reaches the residence's threshold or fuel
// still burns.
bool residence_is_warm(const ResidenceRecord& residence, float warmth);

// The home keeps at least members × occupied families × the rule's units per
// member; a slot past the end has no members.
bool home_has_enough_food(const ResidenceRecord& residence, std::int32_t slot, const std::vector<Inventory>& inventories,
                          const std::vector<RawMaterial>& materials, const RuleTables& rules);

// The ids of the list that are residences in service, in list order.
std::vector<EntityId> residences_among(const std::vector<EntityId>& ids,
                                       const std::map<EntityId, ResidenceRecord>& residences);

}  // namespace hm::game
