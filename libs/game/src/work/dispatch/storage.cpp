// Picking up piles for a storage, taking along the piles lying near, and
// emptying a storage into the others.
#include <algorithm>
#include <memory>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/core/scratch.hpp"
#include "hm/core/sort.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/work/stock/utilities.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Given to both PerformWork actions of a pile, the one before the goods are picked up and the one
// after, so a trip for three piles spends it six times.
constexpr Micros kPickupWork = 750'000;
// How far around the pile the citizen looks for piles to take along.
constexpr std::int32_t kPickupReach = 5;

// One pile the trip may take. The job's own pile and its neighbours share this form, so the
// claiming loop in pickup_step treats them by one rule. `cost` is the travel cost from the
// citizen's cell and serves as the sort key.
struct PickupCandidate {
    std::int32_t cell = 0;
    std::int32_t work_cell = 0;
    std::int32_t cost = 0;
    JobId job = kNoJob;
    EntityId pile = 0;
};

// Multiplying a count by this turns pieces of goods into the units in which capacities are
// measured. The assert guards the unchecked index below it.
std::int32_t unit_size_of(const TownContext& ctx, std::uint64_t material) {
    HM_ASSERT(material < ctx.town.raw_materials.size(), "material index out of range");
    return ctx.town.raw_materials[material].unit_size;
}

// The first storage, in list order, that takes the material's class and has
// room for `need` units beside what it holds.
bool some_storage_has_room(const TownContext& ctx, std::uint64_t material, std::int32_t need) {
    const auto& materials = ctx.town.raw_materials;
    const std::uint32_t flags = materials[material].flags;
    for (const StorageListEntry& s : ctx.town.storages) {
        HM_ASSERT(s.inventory < ctx.town.inventories.size(), "inventory index out of range");
        const Inventory& inv = ctx.town.inventories[s.inventory];
        // One shared bit between the two masks is enough for the storage to take the material.
        if ((inv.accepts & flags) == 0) continue;
        // An exact fit counts: capacity 100 with a fill of 90 has room for 10 but not for 11. The
        // sum saturates, so a huge need cannot wrap round and appear to fit.
        if (inv.capacity >= core::saturating_add(need, inventory_fill(materials, inv))) return true;
    }
    return false;
}

// The map is centred on the world origin, one unit to a cell. With a width of 100, `half` is 49.5,
// so cell 1234 (column 34, row 12) lies at x -15.5, y -37.5. The height is looked up afterwards
// because it depends on both.
Vec3 cell_centre_at_floor(const TownContext& ctx, std::int32_t cell) {
    const auto w = static_cast<std::int32_t>(ctx.width);
    const float half = static_cast<float>(w / 2) - 0.5f;
    Vec3 at{static_cast<float>(cell % w) - half, static_cast<float>(cell / w) - half, 0.0f};
    at.z = floor_height_at(ctx.town.town_map.floors, w, ctx.heights, at.x, at.y).height;
    return at;
}

// The actions of one pile, pushed so that the walk runs first and the tool
// is put away last.
void push_pile_pickup(TownContext& ctx, CitizenIndex citizen, const PickupCandidate& c, std::int32_t carried) {
    const Vec3 at = cell_centre_at_floor(ctx, c.cell);
    const float facing = facing_angle(entity_position(ctx, c.pile), at);
    const bool empty_handed = carried < 1;

    // What is pushed last runs first, so these lines read backwards: walk, work 6, complete the
    // job, pick up, work 7, put the tool away. A new step has to be placed with that in mind.
    push_citizen_action(ctx, citizen, action::ShowTool{-1});
    std::vector<ActionEntry> on_empty;
    on_empty.push_back(ActionEntry{action::SendComponentMessage{}, false});
    set_on_empty_actions(ctx.town.agents.character_records.at(citizen), on_empty);
    push_citizen_action(ctx, citizen, action::PerformWork{facing, 7, kPickupWork, 0, false});
    // Empty hands change only once the goods are in them, so this runs just after the pickup. A
    // citizen who already carries something gets the same action pushed after the move instead,
    // and it then runs before the walk.
    if (empty_handed) push_citizen_action(ctx, citizen, action::ShowTool{-2});
    push_citizen_action(ctx, citizen, action::PickupRawMaterial{c.pile});
    push_citizen_action(ctx, citizen, action::CompleteTask{c.job, 0});
    push_citizen_action(ctx, citizen, action::PerformWork{facing, 6, kPickupWork, 0, false});

    auto move = new_move_record();
    move->walk_clip = empty_handed ? 1 : 4;
    move->stand_clip = 0;
    move->path_index = -1;
    move->target = at;
    // The lower five bits give a kind from 0 to 31, which keeps the shift below within 32 bits.
    // `at` throws on a cell outside the map.
    const std::uint8_t kind = ctx.town.town_map.cell_types.at(static_cast<std::size_t>(c.cell)) & 0x1Fu;
    // The pile's own cell kind is added to the walkable kinds, since the walk ends on that very
    // cell and the plain walk mask need not include it.
    move->flags = static_cast<std::int32_t>(static_cast<std::uint32_t>(kWalkMask) | (1u << kind));
    move->cost_mode = 0;
    // Each pushed pile draws one number from the town's generator, so the count of claimed piles
    // affects the draws that follow.
    move->speed_factor = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);
    push_citizen_action(ctx, citizen, CharacterAction{std::move(move)});
    if (!empty_handed) push_citizen_action(ctx, citizen, action::ShowTool{-2});
}

// The amount a citizen carries, by the goods' unit sizes.
std::int32_t carried_amount(const TownContext& ctx, CitizenIndex citizen) {
    return carried_goods_amount(ctx.town.raw_materials, ctx.town.agents.citizen_records[citizen].carried);
}

// The piles of one pickup, the list kept on the thread.
struct PickupScratch {
    std::vector<PickupCandidate> list{};
};

}  // namespace

// Runs the checks first and touches the pile only in the last loop. Exhausted means the job cannot
// be done as things stand, Skip means this citizen is refused for the distance, and Assigned means
// he got an order, which may be just to unload, with the job left unclaimed.
JobStepResult pickup_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                          Micros pass_time) {
    const auto found = ctx.town.piles.find(job.entity);
    // State 0 is an unclaimed pile. The claiming loop sets 1, so a second citizen who gets here
    // with the same pile is turned away.
    if (found == ctx.town.piles.end() || found->second.state != 0) return JobStepResult::Exhausted;
    const std::uint64_t material = found->second.material;
    // From here on `need` and `free` are in capacity units, not pieces: 10 pieces of size 3 need
    // 30.
    std::int32_t need = core::saturating_mul(found->second.count, unit_size_of(ctx, material));
    std::int32_t free = citizen_free_capacity(ctx, citizen);
    // A pile that does not fit: a citizen who carries something unloads
    // first. One who carries nothing would come back no stronger, and the
    // pile would lie there for good: he takes what his hands hold.
    std::int32_t trip_count = 0;
    if (free < need) {
        // At least 1, as it is the divisor below.
        const std::int32_t unit = std::max(unit_size_of(ctx, material), 1);
        if (carried_amount(ctx, citizen) > 0 || free / unit < 1) {
            HM_ASSERT(table.order_to_storage != nullptr, "no storage order");
            table.order_to_storage(ctx, citizen);
            return JobStepResult::Assigned;
        }
        // With 20 free, empty hands and a pile of 5 pieces of size 6, `need` was 30. The trip
        // takes 20 / 6 = 3 pieces and `need` drops to 18.
        trip_count = free / unit;
        need = core::saturating_mul(trip_count, unit_size_of(ctx, material));
    }
    const std::int32_t cell = citizen_cell(ctx, citizen);
    if (!some_storage_has_room(ctx, material, need)) return JobStepResult::Exhausted;

    const auto work_cell = nearest_work_cell(ctx, job.cell, cell, kClearMask);
    if (!work_cell || !same_region(ctx, *work_cell, cell)) return JobStepResult::Exhausted;
    if (!job_accepts_distance(ctx, job, citizen, *work_cell, cell, pass_time)) return JobStepResult::Skip;

    // The place found here is not stored in the order; its inventory only decides which
    // neighbouring piles are worth taking along.
    const StockSearchResult drop = find_material_near(ctx, material, trip_count > 0 ? trip_count : found->second.count,
                                                      StockMode::Place, *work_cell);
    if (!drop.found) return JobStepResult::Exhausted;
    HM_ASSERT(drop.inventory < ctx.town.inventories.size(), "stock search gave no inventory");

    core::ThreadScratch<PickupScratch> claim;
    std::vector<PickupCandidate>& list = claim.get().list;
    // The scratch list may still hold the piles of an earlier pickup on this thread.
    list.clear();
    list.push_back({job.cell, *work_cell, travel_cost_between_cells(ctx, cell, job.cell).cost, found->second.pickup_job,
                    job.entity});
    const auto w = static_cast<std::int32_t>(ctx.width);
    const std::int32_t row = job.cell / w;
    const std::int32_t column = job.cell % w;
    // A part of a pile fills the hands: nothing else is taken along.
    for (std::int32_t dy = -kPickupReach; dy <= kPickupReach && trip_count == 0; ++dy) {
        for (std::int32_t dx = -kPickupReach; dx <= kPickupReach; ++dx) {
            const std::int32_t y = row + dy;
            const std::int32_t x = column + dx;
            // The map is square, so the width bounds rows as well as columns. The centre is left
            // out because the job's pile is already in the list.
            if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= w || y >= w) continue;
            const std::int32_t c = x + y * w;
            // Something other than a pile may occupy the cell, so the id counts only if it is also
            // found among the piles.
            const auto entity = upper_then_lower_occupant(ctx.town.town_map, c);
            if (!entity) continue;
            const auto other = ctx.town.piles.find(*entity);
            if (other == ctx.town.piles.end()) continue;
            const Pile& p = other->second;
            // Asked for a single piece: the neighbour has to suit the inventory chosen for the
            // main pile, without its whole count being checked.
            if (!goods_fit_capacity(ctx.town.raw_materials, ctx.town.inventories[drop.inventory], p.material, 1))
                continue;
            const auto near = nearest_work_cell(ctx, c, cell, kClearMask);
            // A pile without a pickup job or already claimed by someone is left alone.
            if (!near || !same_region(ctx, *near, cell) || p.pickup_job < 0 || p.state != 0) continue;
            list.push_back({c, *near, travel_cost_between_cells(ctx, cell, c).cost, p.pickup_job, *entity});
        }
    }
    // Cheapest walk first, so near piles get the first call on the free capacity.
    core::qsort(list, [](const PickupCandidate& a, const PickupCandidate& b) {
        return core::qsort_compare_i32(a.cost, b.cost);
    });

    // Read once before anything is claimed, so every pile of the trip gets the same walk clip and
    // tool handling.
    const std::int32_t carried = carried_amount(ctx, citizen);
    bool cancelled = false;
    for (const PickupCandidate& c : list) {
        Pile& pile = ctx.town.piles.at(c.pile);
        const bool part = c.pile == job.entity && trip_count > 0;
        const std::int32_t take = part ? need : core::saturating_mul(pile.count, unit_size_of(ctx, pile.material));
        // Goes on instead of stopping, as a smaller pile further down may still fit. With 20 free
        // and piles of 12, 10 and 6, the first leaves 8, the second is passed over and the third
        // leaves 2.
        if (take > free) continue;
        if (!cancelled) {
            // The old order is cancelled once, ahead of the first push. Cancelling again for a
            // later pile would come after actions of the new order are already in place.
            cancel_citizen_order(ctx, citizen, &job);
            cancelled = true;
        }
        push_pile_pickup(ctx, citizen, c, carried);
        pile.state = 1;
        pile.claimer = citizen;
        // Zero stands for the whole pile; a positive number is the pieces taken of one too big for
        // the hands.
        pile.trip_count = part ? trip_count : 0;
        free = core::saturating_sub(free, take);
    }
    claim_job(ctx, job, citizen);
    return JobStepResult::Assigned;
}

// Orders one delivery of one material per call, the first in the inventory's order that another
// place can take. The rest waits for later calls, and Exhausted comes back once nothing more can
// be moved.
JobStepResult clear_storage_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                 Micros pass_time) {
    const auto site = ctx.town.sites.find(job.entity);
    if (site == ctx.town.sites.end()) return JobStepResult::Exhausted;
    const EntityId host = site->first;
    const std::uint64_t source_inventory = site->second.inventory;
    HM_ASSERT(source_inventory < ctx.town.inventories.size(), "inventory index out of range");
    // A copy of what is free to move, so the loop does not depend on the live item list. Reserved
    // goods stay out of it: 12 held with 5 reserved offers 7.
    std::vector<MaterialAmount> entries;
    for (const InventoryItem& item : ctx.town.inventories[source_inventory].items)
        entries.emplace_back(item.material, core::saturating_sub(item.count, item.reserved));

    const std::int32_t cell = citizen_cell(ctx, citizen);
    const std::vector<StockCandidate> storages = town_storage_candidates(ctx.town);
    for (auto [material, available] : entries) {
        if (available < 1) continue;
        const std::int32_t unit = std::max(unit_size_of(ctx, material), 1);
        const std::int32_t free = citizen_free_capacity(ctx, citizen);
        if (free < core::saturating_mul(unit, available)) {
            // Cut down to what the hands hold: 10 pieces of size 4 need 40, and with 30 free only
            // 7 go.
            available = free / unit;
            if (available <= 0) {
                HM_ASSERT(table.order_to_storage != nullptr, "no storage order");
                // Not even one piece fits, so he is sent to unload first. The job is not claimed
                // and stays open.
                table.order_to_storage(ctx, citizen);
                return JobStepResult::Assigned;
            }
        }
        const StockSearchResult to =
            find_stock_site(ctx, storages, material, available, StockMode::Place, job.cell, host);
        // No place for this material; the next one may still find one.
        if (!to.found) continue;

        HM_ASSERT(table.site_work_point_count != nullptr && table.site_point_pose != nullptr,
                  "no work points of sites");
        if (!same_region(ctx, cell, job.cell) || table.site_work_point_count(ctx, host) == 0)
            return JobStepResult::Exhausted;
        const PointPose pose = table.site_point_pose(ctx, host, 0);
        const std::int32_t point_cell = world_to_cell_index(ctx.width, pose.position.x, pose.position.y);
        if (!job_accepts_distance(ctx, job, citizen, point_cell, cell, pass_time)) return JobStepResult::Skip;

        DeliveryRequest r;
        r.source = host;
        r.source_inventory = source_inventory;
        r.source_stand = pose.position;
        // An index past the list means the place found is not one of these storages. The target
        // entity is then 0, while the target inventory still names where the goods go.
        r.target = to.position < storages.size() ? storages[to.position].entity : 0;
        r.target_inventory = to.inventory;
        r.target_stand = to.target.position;
        r.material = material;
        r.count = available;
        HM_ASSERT(table.order_material_delivery != nullptr, "no delivery order");
        table.order_material_delivery(ctx, citizen, job, r);
        claim_job(ctx, job, citizen);
        return JobStepResult::Assigned;
    }
    // Reached when the inventory is empty, everything in it is reserved, or no material found a
    // place.
    return JobStepResult::Exhausted;
}

}  // namespace hm::game
