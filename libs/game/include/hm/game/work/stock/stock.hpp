// Goods in inventories: how much room goods take, whether they fit, moving
// them, delivering what a citizen carries, counting the town's stock, picking
// a material for a need, searching the storages to fetch from or bring to,
// and the first filling of the storages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

using GoodsList = std::vector<MaterialAmount>;

// The units the carried goods take (unit size × count, summed).
std::int32_t carried_goods_amount(const std::vector<RawMaterial>& materials, std::span<const InventoryItem> carried);
std::int32_t inventory_fill(const std::vector<RawMaterial>& materials, const Inventory& inventory);
// The inventory accepts the material and has room for `count` of it.
bool goods_fit_capacity(const std::vector<RawMaterial>& materials, const Inventory& inventory,
                        std::uint64_t material, std::int32_t count);

// Moves each request's amount (below 1: as much as fits in `to`) from `from`
// to `to`; without `partial` a request needs the whole amount, with it the
// amount held will do. False at the first request that cannot move; the
// requests before it stay done. A reservation never exceeds what is left.
bool transfer_goods(const std::vector<RawMaterial>& materials, Inventory& from, Inventory& to,
                    const GoodsList& requests, bool partial);

// What became of carried goods handed to a storage.
enum class Delivery : std::uint8_t {
    Stored = 0,        // the storage took them
    NothingMoved = 1,  // the storage could not take them and nothing else was tried
    Redirected = 2,    // another storage takes them; the citizen walks there
    Dropped = 3,       // no storage takes them: they go on the ground at the citizen
};

struct DeliveryResult {
    Delivery outcome = Delivery::NothingMoved;
    std::int32_t count = 0;   // the units of the material concerned
    EntityId storage = 0;     // Redirected: the storage found
    std::uint64_t inventory = 0;
    std::int32_t cell = -1;   // Redirected: the spot's cell; Dropped: the citizen's cell
    friend bool operator==(const DeliveryResult&, const DeliveryResult&) = default;
};

// Hands `count` of the material (negative or more than carried: all that is
// free) from the citizen's carried goods to the storage inventory. With
// `redirect`, goods the storage cannot take go to another storage found from
// the citizen's cell, or else on the ground: a dropped result leaves the
// pile to the caller. Every outcome is told apart, so a caller never counts
// goods that stayed in the citizen's hands as delivered.
DeliveryResult deliver_carried_goods(TownContext& ctx, CitizenIndex citizen, std::uint64_t storage_inventory,
                                     std::uint64_t material, std::int32_t count, bool redirect);

inline constexpr std::size_t kMaterialCategoryCount = 21;
// The category of a material's flag word: the first flag of a fixed order.
std::optional<std::uint8_t> stock_category_of_flags(std::uint32_t flags);
// Per category, the count held over all inventories.
std::array<std::int32_t, kMaterialCategoryCount> count_town_stock(const std::vector<RawMaterial>& materials,
                                                                  const std::vector<Inventory>& inventories);

// The flag tested for a need class; 0 for a class past the last.
std::uint32_t need_flag(std::uint32_t need);
// A material of the need with free stock: the last preferred one, else one
// drawn among them. No draw when nothing or a preferred one matches.
std::optional<std::uint64_t> pick_stock_material_for_need(const std::vector<RawMaterial>& materials,
                                                          const Inventory& inventory, std::uint32_t need,
                                                          core::Mt19937& rng);

// A storage a search may use: the caller's first group (kind flag set) or
// second; the accept mask 0 uses the inventory's own.
struct StockCandidate {
    std::uint8_t kind = 0;
    std::int32_t range = 0;
    EntityId entity = 0;
    std::uint64_t inventory = 0;
    std::int32_t accept_mask = 0;
    friend bool operator==(const StockCandidate&, const StockCandidate&) = default;
};

struct StockSearchResult {
    bool found = false;
    std::size_t position = 0;
    std::uint64_t inventory = 0;
    std::uint64_t material = 0;
    ActivitySpot target{};
    std::int32_t best_cost = 0;
    friend bool operator==(const StockSearchResult&, const StockSearchResult&) = default;
};

// The cheapest supply of the need for a citizen at `cell`: first-group
// storages near home (within their range of `home_cell` when `home_test`)
// end the search early.
StockSearchResult find_need_supply(TownContext& ctx, std::span<const StockCandidate> candidates, std::uint32_t need,
                                   std::int32_t cell, bool home_test, std::int32_t home_cell, std::int32_t max_cost);

enum class StockMode : std::uint8_t { Take = 0, Place = 1 };

// The storage to fetch `amount` of the material from (Take) or to bring it
// to (Place), nearest by rough travel cost from `origin`.
StockSearchResult find_stock_site(TownContext& ctx, std::span<const StockCandidate> candidates,
                                  std::uint64_t material, std::int32_t amount, StockMode mode, std::int32_t origin,
                                  std::optional<EntityId> exclude);

// The town's storages as search candidates (second group, own accepts).
std::vector<StockCandidate> town_storage_candidates(const Town& town);
// The same list written into `out`, whose room is reused.
void fill_town_storage_candidates(const Town& town, std::vector<StockCandidate>& out);

// A storage that takes `amount` of the material, found from `origin` over
// the town's storages.
StockSearchResult find_storage_place(TownContext& ctx, std::uint64_t material, std::int32_t amount, std::int32_t origin);

// Gives the thread's kept candidate list of `find_storage_place` its room
// for the town's storages ahead of the first search that needs it.
void reserve_storage_place_room(const Town& town);

// Fills inventories one unit per inventory and sweep, cycling through the
// candidate materials of the class mask, until `amount` units are placed or
// a sweep places none.
void distribute_goods(std::vector<Inventory>& inventories, const std::vector<RawMaterial>& materials,
                      const std::vector<std::uint64_t>& candidates, std::uint32_t class_mask, std::int32_t amount);

}  // namespace hm::game
