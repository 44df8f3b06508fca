// Readers of one saved list item (a stored stack of goods, a tracker line, a
// citizen's order, a clip state, ...) and the collectors that run them over a
// list, leaving out the items that give nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/job.hpp"
#include "hm/sim/load/ref_lists.hpp"

namespace hm::sim {

// `material` (Ext, interned by its resource key), `count`, `reserved`.
std::optional<game::InventoryItem> stored_item(const formats::Fields& item, const LoadedSave& save,
                                               const LoadInterning& interning);
// The same, interned by the name as stored.
std::optional<game::InventoryItem> stored_item_exact(const formats::Fields& item, const LoadedSave& save,
                                                     const LoadInterning& interning);
// `material`, `count`.
std::optional<game::MaterialAmount> material_count_item(const formats::Fields& item, const LoadedSave& save,
                                                        const LoadInterning& interning);
// `material`, `amount`.
std::optional<game::MaterialAmount> material_amount_item(const formats::Fields& item, const LoadedSave& save,
                                                         const LoadInterning& interning);
// `description`, `count`.
std::optional<game::MaterialAmount> description_count_item(const formats::Fields& item, const LoadedSave& save,
                                                           const LoadInterning& interning);

// `material` (a raw-material kind, by the name as stored), `value_4`, `value_8`.
struct TradeStockItem {
    std::uint64_t kind = 0;
    std::int32_t value_4 = 0;
    std::int32_t value_8 = 0;
    bool operator==(const TradeStockItem&) const = default;
};
std::optional<TradeStockItem> trade_stock_item(const formats::Fields& item, const LoadedSave& save,
                                               const LoadInterning& interning);

// `key`, `citizen`.
std::optional<std::pair<std::int32_t, game::CitizenIndex>> keyed_citizen_item(const formats::Fields& item,
                                                                              const CitizenIdMap& citizens);
// `entity` (a key of the entity id map; no component step), `citizen`.
std::optional<std::pair<game::EntityId, game::CitizenIndex>> entity_citizen_item(const formats::Fields& item,
                                                                                const EntityIdMap& entities,
                                                                                const CitizenIdMap& citizens);

// `citizen`, `description`, `count`.
struct CitizenOrder {
    game::CitizenIndex citizen = 0;
    std::uint64_t material = 0;
    std::int32_t count = 0;
    bool operator==(const CitizenOrder&) const = default;
};
std::optional<CitizenOrder> citizen_order_item(const formats::Fields& item, const LoadedSave& save,
                                               const CitizenIdMap& citizens, const LoadInterning& interning);
// `citizen` and its `items` (description_count_item over them, the items that
// give nothing left out).
std::optional<std::pair<game::CitizenIndex, std::vector<game::MaterialAmount>>> citizen_items_item(
    const formats::Fields& item, const LoadedSave& save, const CitizenIdMap& citizens, const LoadInterning& interning);

// A model's saved clip state as an animation layer: `clip` (an integer of 0 or
// more, or the item gives nothing), `instance` (a shared instance when it is
// an integer of 0 or more), `speed`, and the first fields `elapsed`, `blend`,
// `left` and `started`. The layer's previous time is its elapsed time.
std::optional<game::AnimationLayer> clip_state_item(const formats::Fields& item);

// The low 16 bits of `animal.x`, `animal.y`, `animal.w`, `animal.h`.
std::array<std::uint16_t, 4> read_home_rect(const formats::Fields& fields);

// --- Collectors. ---

template <class Reader>
auto collect(SavedItems items, Reader&& reader) {
    using Record = typename std::invoke_result_t<Reader&, const formats::Fields&>::value_type;
    std::vector<Record> out;
    for (const formats::Fields& item : items)
        if (auto record = reader(item)) out.push_back(std::move(*record));
    return out;
}

// `storage.items`, by resource key or by the name as stored.
std::vector<game::InventoryItem> read_storage_items(SavedItems items, const LoadedSave& save,
                                                      const LoadInterning& interning);
std::vector<game::InventoryItem> collect_stored_goods_exact(SavedItems items, const LoadedSave& save,
                                                            const LoadInterning& interning);
// `tracker.this_year`, `tracker.last_year`.
std::vector<game::MaterialAmount> read_material_amounts(SavedItems items, const LoadedSave& save,
                                                        const LoadInterning& interning);
// `trade.stock`.
std::vector<TradeStockItem> read_trade_stock(SavedItems items, const LoadedSave& save,
                                                const LoadInterning& interning);
// `model.animations`.
std::vector<game::AnimationLayer> read_animations(SavedItems items);
// `trade.requests`.
std::vector<game::MaterialAmount> read_trade_requests(SavedItems items, const LoadedSave& save,
                                                          const LoadInterning& interning);
// `market.orders` of a market job.
std::vector<std::pair<game::CitizenIndex, std::vector<game::MaterialAmount>>> collect_citizen_goods(
    SavedItems items, const LoadedSave& save, const CitizenIdMap& citizens, const LoadInterning& interning);
// `trade.orders` of a trade job.
std::vector<CitizenOrder> collect_citizen_descriptions(SavedItems items, const LoadedSave& save,
                                                       const CitizenIdMap& citizens, const LoadInterning& interning);
// `clear.assigned` of a clearing job.
std::vector<std::pair<game::EntityId, game::CitizenIndex>> collect_entity_citizens(SavedItems items,
                                                                                  const EntityIdMap& entities,
                                                                                  const CitizenIdMap& citizens);
// `clear.keyed` and the `keyed` lists of the area jobs.
std::vector<std::pair<std::int32_t, game::CitizenIndex>> collect_keyed_citizens(SavedItems items,
                                                                               const CitizenIdMap& citizens);

}  // namespace hm::sim
