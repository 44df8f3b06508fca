// Residence questions of the need goals.
#include "hm/game/people/needs/needs.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/work/stock/stock.hpp"

namespace hm::game {

// Counts free food only: 10 units with 4 reserved add 6. An item whose material isn't in the list
// is an error here, whereas pick_food skips it.
std::int32_t food_units(const Inventory& inventory, const std::vector<RawMaterial>& materials) {
    std::int32_t total = 0;
    for (const InventoryItem& item : inventory.items) {
        HM_ASSERT(item.material < materials.size(), "inventory material outside the material list");
        if (!has_flag(materials[item.material].flags, MaterialFlag::Food)) continue;
        total = core::wrapping_add(total, core::wrapping_sub(item.count, item.reserved));
    }
    return total;
}

// Either the weather reaches the residence's threshold or there is fuel left, so a residence
// without fuel can still be warm on a mild day.
bool residence_is_warm(const ResidenceRecord& residence, float warmth) {
    return warmth >= residence.warmth_threshold || residence.fuel > 0;
}

// The residence's whole stock is compared with the needs of one family times the number of
// families that have members. With 3 members, 2 such families and 5 units per member, 30 units are
// wanted. A negative slot is read as slot 0, and a slot past the list has no members and so wants
// nothing.
bool home_has_enough_food(const ResidenceRecord& residence, std::int32_t slot, const std::vector<Inventory>& inventories,
                          const std::vector<RawMaterial>& materials, const RuleTables& rules) {
    const auto s = static_cast<std::size_t>(std::max(slot, 0));
    const auto members = static_cast<std::int32_t>(s < residence.families.size() ? residence.families[s].size() : 0);
    const auto families = static_cast<std::int32_t>(
        std::count_if(residence.families.begin(), residence.families.end(), [](const auto& f) { return !f.empty(); }));
    const std::int32_t per_member = core::sat_f32_to_i32(rule_value(rules, RuleKey::FoodPerMember));
    HM_ASSERT(residence.inventory < inventories.size(), "residence inventory outside the inventory list");
    const std::int32_t wanted = core::wrapping_mul(core::wrapping_mul(members, families), per_member);
    return food_units(inventories[residence.inventory], materials) >= wanted;
}

// Keeps the order of the ids, which decides ties for callers that take the first cheapest one.
std::vector<EntityId> residences_among(const std::vector<EntityId>& ids,
                                       const std::map<EntityId, ResidenceRecord>& residences) {
    std::vector<EntityId> out;
    for (const EntityId id : ids)
        if (residences.contains(id)) out.push_back(id);
    return out;
}

}  // namespace hm::game
