// Stock search and inventories.
#include "hm/game/work/stock/stock.hpp"

#include <algorithm>
#include <limits>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Material numbers are indexes into the table, so one outside it is a programming error and stops
// here instead of reading past the end.
const RawMaterial& stock_material_at(const std::vector<RawMaterial>& materials, std::uint64_t m) {
    HM_ASSERT(m < materials.size(), "material index outside the material table");
    return materials[m];
}

Inventory& stock_inventory_at(std::vector<Inventory>& inventories, std::uint64_t i) {
    HM_ASSERT(i < inventories.size(), "inventory index outside the inventory list");
    return inventories[i];
}

// Returns the first match, which is enough because add_goods merges a material into its existing
// entry. The pointer is into the vector and ends with the next push or erase.
InventoryItem* stock_find_item(std::vector<InventoryItem>& items, std::uint64_t material) {
    for (auto& item : items)
        if (item.material == material) return &item;
    return nullptr;
}

const InventoryItem* stock_find_item(const std::vector<InventoryItem>& items, std::uint64_t material) {
    for (const auto& item : items)
        if (item.material == material) return &item;
    return nullptr;
}

// Keeps one entry per material: an existing count grows and its reservation stays, while a new
// entry starts with nothing reserved.
void add_goods(std::vector<InventoryItem>& items, std::uint64_t material, std::int32_t n) {
    if (InventoryItem* item = stock_find_item(items, material))
        item->count = core::saturating_add(item->count, n);
    else
        items.push_back({material, n, 0});
}

// Takes n out; a reservation is never left larger than the count.
void take_goods(std::vector<InventoryItem>& items, std::uint64_t material, std::int32_t n, bool release_reserved) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.material == material; });
    if (it == items.end()) return;
    // With the release, the n goods leave the reservation along with the count: 10 held with 8
    // reserved, less 5, leaves 5 with 3 reserved. Without it the reservation stays at 8 until the
    // cap below brings it to 5.
    if (release_reserved) it->reserved = std::max(core::saturating_sub(it->reserved, n), 0);
    it->count = core::saturating_sub(it->count, n);
    it->reserved = std::min(it->reserved, std::max(it->count, 0));
    // An entry that reaches zero is erased, so pointers and iterators into the list do not survive
    // this call.
    if (it->count == 0) items.erase(it);
}

// What nobody has reserved; a material not held counts as zero.
std::int32_t available(const std::vector<InventoryItem>& items, std::uint64_t material) {
    const InventoryItem* item = stock_find_item(items, material);
    return item == nullptr ? 0 : core::saturating_sub(item->count, item->reserved);
}

// Measured in the units of an inventory's capacity, unit size times count. Reserved goods take up
// room like the others.
std::int32_t fill_of(const std::vector<RawMaterial>& materials, const std::vector<InventoryItem>& items) {
    std::int32_t fill = 0;
    for (const auto& item : items)
        fill = core::saturating_add(fill, core::saturating_mul(stock_material_at(materials, item.material).unit_size, item.count));
    return fill;
}

// Works in 64 bits, so that a large size times a large count cannot overflow and seem to fit.
// Filling up exactly is allowed: 80 used of 100 has room for 4 goods of size 5, but not for 5.
bool room_for(const std::vector<RawMaterial>& materials, const Inventory& inv, std::uint64_t m, std::int32_t n) {
    const std::int64_t need = static_cast<std::int64_t>(stock_material_at(materials, m).unit_size) * n;
    return static_cast<std::int64_t>(fill_of(materials, inv.items)) + need <= inv.capacity;
}

// This and the next three wrappers reach the activity map through hooks in the context. Each
// asserts that its hook is set, so a search needs the activity map installed beforehand.
std::int32_t stock_pick_cell(TownContext& ctx, EntityId e) {
    HM_ASSERT(ctx.hooks.activity_pick_cell != nullptr, "no activity map");
    return ctx.hooks.activity_pick_cell(ctx, e);
}
std::int32_t stock_travel_cost(TownContext& ctx, std::int32_t a, std::int32_t b) {
    HM_ASSERT(ctx.hooks.cell_travel_cost != nullptr, "no activity map");
    return ctx.hooks.cell_travel_cost(ctx, a, b);
}
ActivitySpot random_spot(TownContext& ctx, EntityId e, std::int32_t cell) {
    HM_ASSERT(ctx.hooks.activity_random_spot != nullptr, "no activity map");
    return ctx.hooks.activity_random_spot(ctx, e, cell);
}
ActivitySpot nearest_spot(TownContext& ctx, EntityId e, std::int32_t cell) {
    HM_ASSERT(ctx.hooks.activity_nearest_spot != nullptr, "no activity map");
    return ctx.hooks.activity_nearest_spot(ctx, e, cell);
}

// A candidate's own mask replaces the inventory's; a zero mask means that the candidate has none
// and the inventory decides.
std::uint32_t accept_of(const StockCandidate& c, const Inventory& inv) {
    return c.accept_mask != 0 ? static_cast<std::uint32_t>(c.accept_mask) : inv.accepts;
}

// The order is a priority: stock_category_of_flags takes the first flag that matches, so a
// material flagged both Food and Tools counts as 5, not 4. The number beside each flag indexes the
// totals of count_town_stock.
constexpr std::array<std::pair<MaterialFlag, std::uint8_t>, kMaterialCategoryCount> kCategoryOrder = [] {
    using enum formats::MaterialFlag;
    return std::array<std::pair<MaterialFlag, std::uint8_t>, kMaterialCategoryCount>{{
        {Food, 5},        {Category3, 3},   {Category9, 9},   {Tools, 4},       {Category0, 0},   {Category1, 1},
        {Category2, 2},   {Medicine, 6},    {Clothing, 7},    {Category8, 8},   {Category10, 10}, {Category11, 11},
        {Category12, 12}, {Category13, 13}, {Category14, 14}, {Category15, 15}, {Category16, 16}, {Category17, 17},
        {Category18, 18}, {Category19, 19}, {Category20, 20},
    }};
}();

}  // namespace

std::int32_t carried_goods_amount(const std::vector<RawMaterial>& materials, std::span<const InventoryItem> carried) {
    std::int32_t total = 0;
    for (const InventoryItem& item : carried)
        total = core::saturating_add(total,
                                     core::saturating_mul(stock_material_at(materials, item.material).unit_size, item.count));
    return total;
}

std::int32_t inventory_fill(const std::vector<RawMaterial>& materials, const Inventory& inventory) {
    return fill_of(materials, inventory.items);
}

// Both tests must pass: the material shares at least one flag with what the inventory accepts, and
// the whole count fits beside what is already there.
bool goods_fit_capacity(const std::vector<RawMaterial>& materials, const Inventory& inventory, std::uint64_t material,
                        std::int32_t count) {
    return (stock_material_at(materials, material).flags & inventory.accepts) != 0 &&
           room_for(materials, inventory, material, count);
}

// Handles the requests in order and stops at the first that cannot be met. Goods moved for earlier
// requests stay moved, so false does not mean that nothing happened. What the target accepts is
// not looked at, nor is its capacity for an amount of 1 or more; goods_fit_capacity tests both.
bool transfer_goods(const std::vector<RawMaterial>& materials, Inventory& from, Inventory& to,
                    const GoodsList& requests, bool partial) {
    for (auto [m, a] : requests) {
        // An amount below 1 asks for as much as the target has room for: capacity 100 with 40 used
        // and a unit size of 8 gives 60 / 8 = 7. The binding is a copy, so the caller's list keeps
        // its value.
        if (a < 1) {
            const std::int32_t unit = stock_material_at(materials, m).unit_size;
            HM_ASSERT(unit != 0, "material without a unit size");
            a = core::saturating_sub(to.capacity, fill_of(materials, to.items)) / unit;
        }
        const InventoryItem* held = stock_find_item(from.items, m);
        // The whole count, reserved goods included, since the move below releases their
        // reservation as it takes them.
        const std::int32_t h = held == nullptr ? 0 : held->count;
        // Without partial the full amount must be held. With it the amount shrinks to what is
        // held, and finding nothing to move counts as failure.
        if (!partial) {
            if (h < a) return false;
        } else {
            a = std::min(h, a);
            if (a == 0) return false;
        }
        // A negative amount (a full target) moves nothing.
        if (a < 0) return false;
        take_goods(from.items, m, a, true);
        add_goods(to.items, m, a);
    }
    return true;
}

// Tries three ends in turn: store all n goods in the given inventory, send the citizen to another
// storage that has room, or drop the goods. Without redirect it stops after the first.
DeliveryResult deliver_carried_goods(TownContext& ctx, CitizenIndex citizen, std::uint64_t storage_inventory,
                                     std::uint64_t material, std::int32_t count, bool redirect) {
    auto& records = ctx.town.agents.citizen_records;
    HM_ASSERT(citizen < records.size(), "citizen index outside the citizen list");
    std::vector<InventoryItem>& carried = records[citizen].carried;
    const std::vector<RawMaterial>& materials = ctx.town.raw_materials;
    const std::int32_t e = available(carried, material);
    // A negative count, or one above what is unreserved, means all of it: with 6 available, 4
    // gives 4, while 9 and -1 both give 6.
    const std::int32_t n = count >= 0 && count < e ? count : e;
    const Inventory& target = stock_inventory_at(ctx.town.inventories, storage_inventory);
    // All or nothing: when the n goods do not fit together, no part of them is stored.
    if (n > 0 && (stock_material_at(materials, material).flags & target.accepts) != 0 &&
        room_for(materials, target, material, n)) {
        add_goods(stock_inventory_at(ctx.town.inventories, storage_inventory).items, material, n);
        // Since n is at most the unreserved amount, the citizen's reserved goods stay as they are
        // and no release is wanted.
        take_goods(carried, material, n, false);
        return {Delivery::Stored, n, 0, storage_inventory, -1};
    }
    if (!redirect) return {Delivery::NothingMoved, n, 0, storage_inventory, -1};
    HM_ASSERT(citizen < ctx.town.agents.character_records.size(), "citizen index outside the character list");
    const Vec3 at = ctx.town.agents.character_records[citizen].position;
    const std::int32_t cell = world_to_cell_index(ctx.width, at.x, at.y);
    // This one hook is tested on behalf of the activity map, because the search would assert
    // without it. When it is missing, the goods go straight to being dropped.
    if (ctx.hooks.activity_random_spot != nullptr) {
        const StockSearchResult found = find_storage_place(ctx, material, n, cell);
        if (found.found) {
            auto move = new_move_record();
            move->target = found.target.position;
            move->flags = 0xE1F;
            move->cost_mode = 0;
            move->speed_factor = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);
            // The citizen still carries the goods at this point. Just the walk is ordered, and the
            // result names the inventory to deliver to.
            push_citizen_action(ctx, citizen, CharacterAction{std::move(move)});
            // The position found is an index into the candidates, which are listed in the order of
            // town.storages, so it serves for both.
            const EntityId storage = ctx.town.storages[found.position].placed;
            return {Delivery::Redirected, n, storage, found.inventory, found.target.cell};
        }
    }
    if (n <= 0) return {Delivery::NothingMoved, 0, 0, storage_inventory, cell};
    // The goods leave the citizen and enter no inventory here; the amount and the cell are
    // returned for the caller to act on.
    take_goods(carried, material, n, false);
    return {Delivery::Dropped, n, 0, storage_inventory, cell};
}

std::optional<std::uint8_t> stock_category_of_flags(std::uint32_t flags) {
    for (const auto& [flag, category] : kCategoryOrder)
        if (has_flag(flags, flag)) return category;
    return std::nullopt;
}

// Counts pieces, not capacity units, and includes reserved ones. Each material goes into a single
// category, and one without a known flag is left out of the totals.
std::array<std::int32_t, kMaterialCategoryCount> count_town_stock(const std::vector<RawMaterial>& materials,
                                                                  const std::vector<Inventory>& inventories) {
    std::array<std::int32_t, kMaterialCategoryCount> totals{};
    for (const Inventory& inv : inventories)
        for (const InventoryItem& item : inv.items)
            if (const auto c = stock_category_of_flags(stock_material_at(materials, item.material).flags))
                totals[*c] = core::saturating_add(totals[*c], item.count);
    return totals;
}

// Needs run from 0 to 4; a larger number gives an empty mask, which matches no material.
std::uint32_t need_flag(std::uint32_t need) {
    return need < 5 ? formats::need_class_mask(static_cast<std::int32_t>(need)).value_or(0) : 0;
}

// Chooses among the materials that serve the need and have something unreserved. A preferred one
// is taken outright, otherwise the pick is random.
std::optional<std::uint64_t> pick_stock_material_for_need(const std::vector<RawMaterial>& materials,
                                                          const Inventory& inventory, std::uint32_t need,
                                                          core::Mt19937& rng) {
    if (need > 4 || inventory.items.empty()) return std::nullopt;
    const std::uint32_t flag = need_flag(need);
    std::vector<std::uint64_t> matching;
    std::optional<std::size_t> preferred;
    for (const InventoryItem& item : inventory.items) {
        const RawMaterial& m = stock_material_at(materials, item.material);
        if ((m.flags & flag) == 0 || core::saturating_sub(item.count, item.reserved) <= 0) continue;
        // The size before the push is the index this item is about to get. A later preferred item
        // overwrites an earlier one, so the last one wins.
        if (m.preferred != 0) preferred = matching.size();
        matching.push_back(item.material);
    }
    if (matching.empty()) return std::nullopt;
    // The generator is drawn from just when nothing is preferred, so the number of draws depends
    // on the stock.
    const std::size_t d =
        preferred ? *preferred : core::rand_below(rng, static_cast<std::uint32_t>(matching.size()));
    return matching[d];
}

// Looks first at the candidates whose kind is not 0, then at those of kind 0, which must beat the
// cost already found. The second pass is skipped when the first found a supply and the home test
// succeeded.
StockSearchResult find_need_supply(TownContext& ctx, std::span<const StockCandidate> candidates, std::uint32_t need,
                                   std::int32_t cell, bool home_test, std::int32_t home_cell, std::int32_t max_cost) {
    StockSearchResult r;
    // The limit is exclusive: with a max_cost of 50, a spot costing 49 is taken and one costing 50
    // is not. From then on each find must be strictly cheaper, so a tie keeps the earlier one.
    std::int32_t best = max_cost;
    bool near = false;
    const auto& materials = ctx.town.raw_materials;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const StockCandidate& c = candidates[i];
        if (c.kind == 0) continue;
        const std::int32_t x = stock_pick_cell(ctx, c.entity);
        bool t = near;
        // Asks whether the candidate's cell lies within its own range of the home. Once a stocked
        // candidate within the cost limit has passed, near stays true for the rest of the pass.
        if (home_test && home_cell >= 0) t = near || stock_travel_cost(ctx, x, home_cell) <= c.range;
        // The cost from cell to cell rules out distant candidates before their stock is read and a
        // spot is looked for.
        if (stock_travel_cost(ctx, x, cell) >= best) continue;
        const auto m = pick_stock_material_for_need(materials, stock_inventory_at(ctx.town.inventories, c.inventory), need, ctx.rng);
        if (!m) continue;
        near = t;
        const ActivitySpot spot = random_spot(ctx, c.entity, cell);
        if (spot.found && spot.cost >= 0 && spot.cost < best) {
            r = {true, i, c.inventory, *m, spot, 0};
            best = spot.cost;
        }
    }
    if (r.found && near) {
        r.best_cost = best;
        return r;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const StockCandidate& c = candidates[i];
        if (c.kind != 0) continue;
        if (stock_travel_cost(ctx, stock_pick_cell(ctx, c.entity), cell) >= best) continue;
        const Inventory& inv = stock_inventory_at(ctx.town.inventories, c.inventory);
        const auto m = pick_stock_material_for_need(materials, inv, need, ctx.rng);
        if (!m) continue;
        // This pass also respects the accept mask, which the first pass does not ask about.
        if ((accept_of(c, inv) & stock_material_at(materials, *m).flags) == 0) continue;
        const ActivitySpot spot = nearest_spot(ctx, c.entity, cell);
        if (spot.found && spot.cost >= 0 && spot.cost < best) {
            r = {true, i, c.inventory, *m, spot, 0};
            best = spot.cost;
        }
    }
    // When nothing was found, this is max_cost unchanged.
    r.best_cost = best;
    return r;
}

// Finds the cheapest candidate that can take the amount in Place mode, or supply it otherwise.
// Candidates of kind 0 go first, and since a later one must be strictly cheaper, they win ties.
StockSearchResult find_stock_site(TownContext& ctx, std::span<const StockCandidate> candidates,
                                  std::uint64_t material, std::int32_t amount, StockMode mode, std::int32_t origin,
                                  std::optional<EntityId> exclude) {
    const auto& materials = ctx.town.raw_materials;
    const std::uint32_t flags = stock_material_at(materials, material).flags;
    StockSearchResult r;
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (const bool second : {false, true}) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const StockCandidate& c = candidates[i];
            if ((c.kind != 0) != second) continue;
            if (exclude && c.entity == *exclude) continue;
            const Inventory& inv = stock_inventory_at(ctx.town.inventories, c.inventory);
            bool qualifies = false;
            if (mode == StockMode::Place) {
                const bool room = room_for(materials, inv, material, amount);
                // In the first pass the material must pass both the inventory's own flags and the
                // candidate's mask; in the second the inventory's flags are enough.
                qualifies = (flags & inv.accepts) != 0 && room && (second || (accept_of(c, inv) & flags) != 0);
            } else {
                qualifies = available(inv.items, material) >= amount && (second || (accept_of(c, inv) & flags) != 0);
            }
            if (!qualifies) continue;
            const std::int32_t l = stock_travel_cost(ctx, stock_pick_cell(ctx, c.entity), origin);
            if (l >= best) continue;
            const ActivitySpot spot = second ? random_spot(ctx, c.entity, origin) : nearest_spot(ctx, c.entity, origin);
            // The spot's cost has to be below the best so far, but it is the cell cost l that
            // becomes the new best. With a best of 30 and l 20, a spot costing 35 is refused,
            // while one costing 25 is taken and leaves 20. find_need_supply ranks by the spot's
            // cost instead.
            if (!spot.found || spot.cost < 0 || spot.cost >= best) continue;
            r = {true, i, c.inventory, material, spot, l};
            best = l;
        }
    }
    r.best_cost = best;
    return r;
}

// Returns a list of its own; a caller with a list to reuse can call fill_town_storage_candidates
// directly.
std::vector<StockCandidate> town_storage_candidates(const Town& town) {
    std::vector<StockCandidate> out;
    fill_town_storage_candidates(town, out);
    return out;
}

namespace {
constexpr std::size_t kStorageCandidateRoom = 64;
}  // namespace

void fill_town_storage_candidates(const Town& town, std::vector<StockCandidate>& out) {
    // Clearing keeps the memory, which is what makes a kept list worth passing in again.
    out.clear();
    // Kept lists grow ahead of the town: one more storage built does not
    // make each of them allocate again.
    if (out.capacity() < town.storages.size())
        out.reserve(std::max<std::size_t>(kStorageCandidateRoom, 2 * town.storages.size()));
    // Keeps the order of town.storages, on which deliver_carried_goods relies. Kind 0 puts
    // storages in the first pass of find_stock_site, and the zero mask leaves acceptance to the
    // inventory.
    for (const StorageListEntry& s : town.storages) out.push_back({0, 0, s.placed, s.inventory, 0});
}

namespace {

// The storages listed for one search, the list kept on the thread.
struct PlaceScratch {
    std::vector<StockCandidate> candidates{};
};

}  // namespace

// The list belongs to the claim, so the claim must stay alive until the search returns. The result
// holds indexes and no pointers into the list.
StockSearchResult find_storage_place(TownContext& ctx, std::uint64_t material, std::int32_t amount, std::int32_t origin) {
    core::ThreadScratch<PlaceScratch> claim;
    std::vector<StockCandidate>& candidates = claim.get().candidates;
    fill_town_storage_candidates(ctx.town, candidates);
    return find_stock_site(ctx, candidates, material, amount, StockMode::Place, origin, std::nullopt);
}

// Sizes the calling thread's list ahead of time, so that a later search on that thread need not
// allocate. With 10 storages it reserves 64 places, with 100 it reserves 200.
void reserve_storage_place_room(const Town& town) {
    core::ThreadScratch<PlaceScratch> claim;
    std::vector<StockCandidate>& candidates = claim.get().candidates;
    if (candidates.capacity() < std::max(kStorageCandidateRoom, town.storages.size()))
        candidates.reserve(std::max<std::size_t>(kStorageCandidateRoom, 2 * town.storages.size()));
}

// Hands out goods one piece at a time, going round the inventories and moving to the next material
// after each piece placed.
void distribute_goods(std::vector<Inventory>& inventories, const std::vector<RawMaterial>& materials,
                      const std::vector<std::uint64_t>& candidates, std::uint32_t class_mask, std::int32_t amount) {
    std::vector<std::uint64_t> list;
    for (std::uint64_t m : candidates)
        if ((stock_material_at(materials, m).flags & class_mask) != 0) list.push_back(m);
    if (amount <= 0 || list.empty()) return;
    std::int32_t placed = 0;
    bool progress = true;
    // A full round that places nothing ends the loop, so fewer than amount may be placed, and full
    // inventories cannot keep it running forever.
    while (placed < amount && progress) {
        progress = false;
        for (Inventory& inv : inventories) {
            if (placed >= amount) break;
            // The material follows the number placed, not the inventory: with 3 in the list, the
            // piece after 4 placed is number 1. An inventory that refuses it is passed over, and
            // the next one is offered the same material.
            const std::uint64_t m = list[static_cast<std::size_t>(placed) % list.size()];
            if ((stock_material_at(materials, m).flags & inv.accepts) == 0 || !room_for(materials, inv, m, 1)) continue;
            add_goods(inv.items, m, 1);
            ++placed;
            progress = true;
        }
    }
}

}  // namespace hm::game
