// The trading post's carriers: one trip that takes a surplus out to the
// storages, or else brings a missing material in, so that the post holds the
// amounts the player asked for.
#include "common.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

// The amounts the player asked the post to keep (the trade setting's
// requests); a material without a request is wanted at 0.
std::int32_t wanted_amount(const Site& site, std::uint64_t material) {
    // A post without a trade setting wants 0 of everything, so its whole free stock counts as
    // surplus.
    if (!site.trade) return 0;
    const auto it = site.trade->requests.find(material);
    return it == site.trade->requests.end() ? 0 : it->second;
}

}  // namespace

// Compares wanted and held amounts for each material, then gives the citizen one trip at most.
// Surplus is tried before needs, and both in the order of the material list, so a low index is
// served first.
JobStepResult trade_work_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    const EntityId host = job.entity;
    auto& trade = std::get<job::TradeWork>(job.kind);
    // The order map has one entry per carrier and so counts the workers. std::cmp_less compares by
    // value, so a negative maximum would not turn into a huge unsigned one.
    if (!std::cmp_less(trade.orders.size(), max_workers_of(ctx, host))) return JobStepResult::Exhausted;
    // A carrier has to arrive empty-handed; the load is brought to a storage first, and trading
    // waits for a later step.
    if (carried_units(ctx, citizen) > 0) {
        order_to_storage(ctx, citizen);
        return JobStepResult::Assigned;
    }
    const Site* site = find_site(ctx, host);
    HM_ASSERT(site != nullptr, "trading post without its site");
    const std::uint64_t post = site->inventory;
    HM_ASSERT(post < ctx.town.inventories.size(), "site inventory outside the list");

    std::vector<MaterialAmount> needs;
    std::vector<MaterialAmount> surplus;
    for (std::uint64_t m = 0; m < ctx.town.raw_materials.size(); ++m) {
        // Amounts under way carry a sign: positive for goods coming in, negative for goods going
        // out.
        std::int64_t moving = 0;
        for (const auto& [c, order] : trade.orders)
            if (order.first == m) moving += order.second;
        // Goods already on their way count as if they had arrived, or several carriers would fetch
        // the same shortage. With 50 wanted, 30 available and 15 coming, 5 are still needed. The
        // sum is taken in 64 bits so that it cannot overflow, and is clamped afterwards.
        const std::int64_t d = std::int64_t{wanted_amount(*site, m)} - available_in(ctx.town.inventories[post], m) - moving;
        const auto amount = static_cast<std::int32_t>(std::clamp<std::int64_t>(d < 0 ? -d : d, 0, INT32_MAX));
        if (d >= 1) needs.emplace_back(m, amount);
        else if (d < 0) surplus.emplace_back(m, amount);
    }

    const std::int32_t cell = citizen_cell(ctx, citizen);
    const auto points = static_cast<std::uint32_t>(site_work_point_count(ctx, host));
    const std::vector<StockCandidate> candidates = town_storage_candidates(ctx.town);
    const std::int32_t capacity = ctx.town.agents.citizen_records.at(citizen).capacity;

    for (const auto& [m, s] : surplus) {
        const std::int32_t unit = unit_of(ctx, m);
        // The load is limited by carrying room and by the surplus: a capacity of 20 and a unit
        // size of 3 allow 6 out of a surplus of 10.
        std::int32_t a = std::min(core::saturating_sub(capacity, carried_units(ctx, citizen)) / unit, s);
        const InventoryItem* item = item_of(ctx.town.inventories[post], m);
        if (item == nullptr || item->count == item->reserved) continue;
        // Reserved goods belong to other orders, so the load shrinks to what is left of the stock.
        a = std::min(core::saturating_sub(item->count, item->reserved), a);
        const StockSearchResult dest = find_stock_site(ctx, candidates, m, a, StockMode::Place, cell, std::nullopt);
        if (!dest.found) continue;
        // A random point spreads the carriers over the post. The draw comes only after a
        // destination is found, so materials passed over use up no random numbers.
        const std::uint32_t k = core::rand_below(ctx.rng, points);
        const PointPose pickup = site_point_pose(ctx, host, k);
        order_material_delivery(ctx, citizen, job,
                                DeliveryRequest{.target = candidates.at(dest.position).entity,
                                                .target_inventory = dest.inventory,
                                                .source_inventory = post,
                                                .source = host,
                                                .material = m,
                                                .target_stand = dest.target.position,
                                                .source_stand = pickup.position,
                                                .count = a});
        claim_job(ctx, job, citizen);
        // Stored as a negative amount, which the next carrier's step adds into its balance.
        trade.orders[citizen] = {m, -a};
        return JobStepResult::Assigned;
    }

    for (const auto& [m, d] : needs) {
        // One unit is enough for a storage to qualify; the amount actually taken is worked out
        // below.
        const StockSearchResult source = find_stock_site(ctx, candidates, m, 1, StockMode::Take, cell, std::nullopt);
        if (!source.found) continue;
        const InventoryItem* there = item_of(ctx.town.inventories.at(source.inventory), m);
        if (there == nullptr || there->count == there->reserved) continue;
        const std::int32_t unit = unit_of(ctx, m);
        // The smallest of three limits decides: with 12 unreserved in the storage, 8 needed and
        // room for 20 at a unit size of 4, the load is 5.
        const std::int32_t a = std::min(std::min(core::saturating_sub(there->count, there->reserved), d),
                                        free_units(ctx, citizen) / unit);
        // If the post has no room for this load, the next needed material is tried instead of a
        // smaller load.
        if (!goods_fit_capacity(ctx.town.raw_materials, ctx.town.inventories[post], m, a)) continue;
        const std::uint32_t k = core::rand_below(ctx.rng, points);
        const PointPose drop = site_point_pose(ctx, host, k);
        order_material_delivery(ctx, citizen, job,
                                DeliveryRequest{.target = host,
                                                .target_inventory = post,
                                                .source_inventory = source.inventory,
                                                .source = candidates.at(source.position).entity,
                                                .material = m,
                                                .target_stand = drop.position,
                                                .source_stand = source.target.position,
                                                .count = a});
        claim_job(ctx, job, citizen);
        // Positive, as these goods raise the post's stock.
        trade.orders[citizen] = {m, a};
        return JobStepResult::Assigned;
    }
    // Reached when the post is balanced or when no surplus or need found a usable storage.
    return JobStepResult::Exhausted;
}

}  // namespace hm::game
