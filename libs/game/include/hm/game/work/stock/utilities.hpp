// Small stock and market operations the job steps share.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/work/stock/stock.hpp"

namespace hm::game {

StockSearchResult find_material_near(TownContext& ctx, std::uint64_t material, std::int32_t amount, StockMode mode,
                                     std::int32_t cell);
// The spot of the storage reachable from the cell, if any.
std::optional<ActivitySpot> storage_entry_point(TownContext& ctx, EntityId storage, std::int32_t cell);
// The sector distance from a to b; negative when b cannot be reached.
std::int32_t sector_travel_cost(TownContext& ctx, std::int32_t a, std::int32_t b);
void retain_ids_in_set(std::vector<std::int32_t>& ids, const std::set<std::int32_t>& keep);

struct MarketStorage {
    std::size_t index = 0;
    EntityId entity = 0;
    std::uint64_t inventory = 0;
    friend bool operator==(const MarketStorage&, const MarketStorage&) = default;
};
std::vector<MarketStorage> market_storage_list(const std::vector<StorageListEntry>& storages);

using CategoryRecord = std::array<std::int32_t, 8>;
std::vector<CategoryRecord> new_category_records(const std::vector<std::uint64_t>& values);
std::vector<MaterialAmount> inventory_available_items(const std::vector<InventoryItem>& items);
// Degrees from p toward q's side, through the deterministic arctangent.
float facing_angle(Vec3 p, Vec3 q);
void set_on_empty_actions(CharacterRecord& character, const std::vector<ActionEntry>& actions);

}  // namespace hm::game
