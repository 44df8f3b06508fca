// Market and stock utilities.
#include "hm/game/work/stock/utilities.hpp"

#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/path/sectors/search.hpp"

namespace hm::game {

namespace {

// The storages listed for one search near a cell, the list kept on the thread.
struct NearScratch {
    std::vector<StockCandidate> candidates{};
};

}  // namespace

// Like find_storage_place, but the caller chooses whether to place or to find goods. The kept list
// is on loan from the claim, which has to outlive the search.
StockSearchResult find_material_near(TownContext& ctx, std::uint64_t material, std::int32_t amount, StockMode mode,
                                     std::int32_t cell) {
    core::ThreadScratch<NearScratch> claim;
    std::vector<StockCandidate>& candidates = claim.get().candidates;
    fill_town_storage_candidates(ctx.town, candidates);
    return find_stock_site(ctx, candidates, material, amount, mode, cell, std::nullopt);
}

// The spot is passed on with its cost as the hook gave it; just a spot marked as not found becomes
// empty.
std::optional<ActivitySpot> storage_entry_point(TownContext& ctx, EntityId storage, std::int32_t cell) {
    HM_ASSERT(ctx.hooks.activity_nearest_spot != nullptr, "no activity map");
    const ActivitySpot spot = ctx.hooks.activity_nearest_spot(ctx, storage, cell);
    if (!spot.found) return std::nullopt;
    return spot;
}

std::int32_t sector_travel_cost(TownContext& ctx, std::int32_t a, std::int32_t b) {
    Agents& agents = ctx.town.agents;
    const bool connected = cells_in_same_region(ctx.town.town_map, agents.regions, a, b);
    const path::CellTypes types{agents.cells};
    // The sectors are brought up to date with the agents' cells before the distance is read, so it
    // is not measured on an older layout.
    path::rebuild_sectors(agents.sector_map, types);
    return path::sector_distance(agents.sector_map, a, b, connected, true, types);
}

void retain_ids_in_set(std::vector<std::int32_t>& ids, const std::set<std::int32_t>& keep) {
    std::erase_if(ids, [&](std::int32_t id) { return !keep.contains(id); });
}

std::vector<MarketStorage> market_storage_list(const std::vector<StorageListEntry>& storages) {
    std::vector<MarketStorage> out;
    // The stored index is the place in the full list, not among the storages kept: locations 0, 2,
    // 0 give indexes 0 and 2.
    for (std::size_t i = 0; i < storages.size(); ++i)
        if (storages[i].location == 0) out.push_back({i, storages[i].placed, storages[i].inventory});
    return out;
}

std::vector<CategoryRecord> new_category_records(const std::vector<std::uint64_t>& values) {
    std::vector<CategoryRecord> out;
    out.reserve(values.size());
    // Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1.
    for (std::uint64_t v : values) out.push_back({static_cast<std::int32_t>(static_cast<std::uint32_t>(v))});
    return out;
}

// Gives one entry per item in the same order, including those whose goods are all reserved and
// show 0.
std::vector<MaterialAmount> inventory_available_items(const std::vector<InventoryItem>& items) {
    std::vector<MaterialAmount> out;
    out.reserve(items.size());
    for (const InventoryItem& i : items) out.emplace_back(i.material, core::saturating_sub(i.count, i.reserved));
    return out;
}

// The direction from q to p in degrees, worked out as in order_build_road: p one step along
// positive x from q gives -90. Equal points skip the division by zero and give an angle of 0.
float facing_angle(Vec3 p, Vec3 q) {
    float dx = p.x - q.x;
    float dy = p.y - q.y;
    const float dz = p.z - q.z;
    const float sq = dx * dx + dy * dy + dz * dz;
    if (sq != 0.0f) {
        const float len = std::sqrt(sq);
        dx = dx / len;
        dy = dy / len;
    }
    return core::crt_atan2f(-dx, dy) * 57.29578f;
}

// A plain copy of the entries is impossible, because a move is held by unique_ptr. Each move
// record is therefore cloned, and the character owns its actions apart from the given list.
void set_on_empty_actions(CharacterRecord& character, const std::vector<ActionEntry>& actions) {
    std::vector<ActionEntry> copy;
    copy.reserve(actions.size());
    for (const ActionEntry& e : actions) {
        ActionEntry c;
        c.started = e.started;
        c.action = std::visit(
            [](const auto& a) -> CharacterAction {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, std::unique_ptr<action::MoveTo>>) {
                    // An empty pointer stays empty instead of being dereferenced.
                    return a ? std::make_unique<action::MoveTo>(*a) : std::unique_ptr<action::MoveTo>{};
                } else {
                    return a;
                }
            },
            e.action);
        copy.push_back(std::move(c));
    }
    // Assigned once the copy is complete, so the given list may even be the character's own.
    character.actions.on_empty = std::move(copy);
}

}  // namespace hm::game
