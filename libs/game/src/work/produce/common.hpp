// Small lookups the production steps share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/production.hpp"
#include "hm/game/work/stock/stock.hpp"

namespace hm::game::production_detail {

inline const PlacedEntity& placed_of(const TownContext& ctx, EntityId id) {
    HM_ASSERT(id < ctx.town.placed.size(), "entity outside the placed list");
    return ctx.town.placed[id];
}

inline const EntityTemplate& template_of(const TownContext& ctx, const PlacedEntity& p) {
    HM_ASSERT(p.template_index < ctx.town.templates.size(), "template index outside the list");
    return ctx.town.templates[p.template_index];
}

inline Workplace* workplace_of(TownContext& ctx, EntityId id) {
    const auto it = ctx.town.professions.workplaces.find(id);
    return it == ctx.town.professions.workplaces.end() ? nullptr : &it->second;
}

inline void set_workplace_bit(Workplace* w, WorkplaceFlag bit, bool on) {
    if (w == nullptr) return;
    put_flag(w->flags, bit, on);
}

// A material's unit size, 1 when below 2 or unknown.
inline std::int32_t unit_of(const TownContext& ctx, std::uint64_t material) {
    const auto& materials = ctx.town.raw_materials;
    const std::int32_t unit = material < materials.size() ? materials[material].unit_size : 1;
    return unit < 2 ? 1 : unit;
}

inline std::int32_t carried_units(const TownContext& ctx, CitizenIndex citizen) {
    return carried_goods_amount(ctx.town.raw_materials, ctx.town.agents.citizen_records.at(citizen).carried);
}

inline std::int32_t free_units(const TownContext& ctx, CitizenIndex citizen) {
    return core::saturating_sub(ctx.town.agents.citizen_records.at(citizen).capacity, carried_units(ctx, citizen));
}

// count − reserved of the material in the inventory; 0 without an entry.
inline std::int32_t available_in(const Inventory& inventory, std::uint64_t material) {
    for (const InventoryItem& item : inventory.items)
        if (item.material == material) return core::saturating_sub(item.count, item.reserved);
    return 0;
}

inline const InventoryItem* item_of(const Inventory& inventory, std::uint64_t material) {
    for (const InventoryItem& item : inventory.items)
        if (item.material == material) return &item;
    return nullptr;
}

// A production category as an index of the limit table.
inline std::size_t category_index(std::int32_t category) {
    return static_cast<std::size_t>(std::clamp<std::int32_t>(category, 0, kMaterialCategories - 1));
}

inline bool limit_reached(const TownContext& ctx, std::int32_t category) {
    const ProductionLimit& l = ctx.town.production_limits[category_index(category)];
    return l.limit <= l.current;
}

// Whether an entity stands on the cell (the lower layer, where piles lie).
inline bool cell_has_occupant(const TownContext& ctx, std::int32_t cell) {
    const auto& cells = ctx.town.town_map.ground_cells;
    return cell >= 0 && static_cast<std::size_t>(cell) < cells.size() && cells[static_cast<std::size_t>(cell)].set != 0;
}

inline const ProductionCalls& calls(const TownContext& ctx) {
    HM_ASSERT(ctx.hooks.production_calls != nullptr, "no production calls");
    return *ctx.hooks.production_calls;
}

// A call of the production calls; an empty slot that a step reaches is a
// broken invariant.
template <class Fn>
Fn call_slot(Fn fn, const char* missing) {
    HM_ASSERT(fn != nullptr, missing);
    return fn;
}

}  // namespace hm::game::production_detail
