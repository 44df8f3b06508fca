// The market's stall keepers: one trip that takes an overstocked category's
// goods back to a storage, or else fetches from the storage that best refills
// the under-filled categories.
#include <map>

#include "common.hpp"
#include "hm/core/sort.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/stock/utilities.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

// Plans one trip for a market worker, either taking surplus goods to a storage or fetching scarce
// ones. Stock and goods on the way are first added up per category and per material. If a category
// is overstocked and a place for its goods is found, the step ends with that return trip;
// otherwise storages are scored against the categories' needs and a load is packed from the best
// one. Each planned trip is kept in `market.orders`, which later calls read both as the number of
// workers and as the goods on the way.
struct Category {
    std::uint32_t mask = 0;
    // Measured in units, that is pieces times unit size, and without reserved pieces.
    std::int32_t stocked = 0;
    std::int32_t on_way = 0;
    float fill = 0;
    // Fill divided by the category's share: below 1 it is short of its share, above 1 it is over
    // it.
    float ratio = 0;
    // Holds the figure for one storage at a time and is reset for each storage scored.
    std::int32_t available = 0;
    // Units still missing up to the share, counting goods on the way. It can be negative, and then
    // nothing is packed for the category.
    std::int32_t room = 0;
};

// One material of the chosen storage that may join the load. Amounts are pieces, not units, and
// `category` is a position in the list as sorted by need.
struct Wanted {
    std::uint64_t material = 0;
    std::int32_t known = 0;  // held by the market plus on the way
    std::int32_t free = 0;   // in the storage
    std::size_t category = 0;
};

// Pieces of one material, whichever categories it belongs to; `held` leaves out reserved ones.
struct Tally {
    std::int32_t held = 0;
    std::int32_t on_way = 0;
};

// A material outside the list has no flags, so it matches no category mask.
std::uint32_t flags_of(const TownContext& ctx, std::uint64_t material) {
    return material < ctx.town.raw_materials.size() ? ctx.town.raw_materials[material].flags : 0;
}

std::int32_t raw_unit(const TownContext& ctx, std::uint64_t material) {
    return material < ctx.town.raw_materials.size() ? ctx.town.raw_materials[material].unit_size : 1;
}

}  // namespace

// The work point is drawn at random on each call, so trips do not all go to the same one.
PointPose market_drop_point(TownContext& ctx, EntityId market) {
    const auto points = static_cast<std::uint32_t>(site_work_point_count(ctx, market));
    return site_point_pose(ctx, market, core::rand_below(ctx.rng, points));
}

JobStepResult market_work_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    const EntityId host = job.entity;
    auto& market = std::get<job::MarketWork>(job.kind);
    if (!std::cmp_less(market.orders.size(), max_workers_of(ctx, host))) return JobStepResult::Exhausted;
    // Goods already in hand go to storage first. This path adds nothing to `market.orders`.
    if (carried_units(ctx, citizen) > 0) {
        order_to_storage(ctx, citizen);
        return JobStepResult::Assigned;
    }
    const Site* site = find_site(ctx, host);
    if (site == nullptr) return JobStepResult::Skip;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.market) return JobStepResult::Skip;
    const MarketDescription& desc = *st.market;

    const std::int32_t cell = citizen_cell(ctx, citizen);
    std::int32_t free = free_units(ctx, citizen);
    const std::uint64_t own = site->inventory;
    HM_ASSERT(own < ctx.town.inventories.size(), "site inventory outside the list");
    const float k = static_cast<float>(ctx.town.inventories[own].capacity);
    const std::int32_t held_units = inventory_fill(ctx.town.raw_materials, ctx.town.inventories[own]);
    // The threshold is a fraction of the capacity: with 950 of 1000 units held, a threshold of 0.9
    // ends the step here.
    if (desc.fill_threshold <= static_cast<float>(held_units) / k) return JobStepResult::Exhausted;

    std::vector<Category> categories;
    for (const MarketCategory& c : desc.categories) categories.push_back({.mask = c.class_mask});
    std::map<std::uint64_t, Tally> tally;
    for (const InventoryItem& item : ctx.town.inventories[own].items) {
        const std::int32_t a = core::saturating_sub(item.count, item.reserved);
        const std::int32_t u = core::saturating_mul(a, raw_unit(ctx, item.material));
        tally[item.material].held = core::saturating_add(tally[item.material].held, a);
        // A material whose flags meet several masks counts in full for each of those categories.
        for (Category& c : categories)
            if ((c.mask & flags_of(ctx, item.material)) != 0) c.stocked = core::saturating_add(c.stocked, u);
    }
    for (const auto& [who, list] : market.orders)
        for (const auto& [m, count] : list) {
            tally[m].on_way = core::saturating_add(tally[m].on_way, count);
            for (Category& c : categories)
                if ((c.mask & flags_of(ctx, m)) != 0)
                    c.on_way = core::saturating_add(c.on_way, core::saturating_mul(count, raw_unit(ctx, m)));
        }
    // With capacity 1000, share 0.25, 100 units stocked and 50 on the way, fill is 0.15, ratio 0.6
    // and room 250 - 100 - 50 = 100.
    for (std::size_t i = 0; i < categories.size(); ++i) {
        Category& c = categories[i];
        const float share = desc.categories[i].share;
        c.fill = static_cast<float>(core::saturating_add(c.stocked, c.on_way)) / k;
        c.ratio = c.fill / share;
        c.room = core::saturating_sub(core::saturating_sub(core::sat_f32_to_i32(share * k), c.stocked), c.on_way);
    }

    const std::vector<StockCandidate> candidates = town_storage_candidates(ctx.town);
    // An overstocked category goes back down to a quarter above its share.
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const Category& c = categories[i];
        const float share = desc.categories[i].share;
        // Only goods in the market count here, not those on the way. With share 0.25 and capacity
        // 1600, 900 units are 0.5625 > 0.5; 500 are kept, the excess is 400, and at 50 units a
        // piece at most 8 pieces leave.
        if (!(static_cast<float>(c.stocked) / k > 2.0f * share)) continue;
        const std::int32_t keep = core::sat_f32_to_i32(share * 1.25f * k);
        const std::int32_t excess = core::saturating_sub(c.stocked, keep);
        // The loop runs over a copy, so its items stay valid whatever the calls below do to the
        // inventory through the context.
        const std::vector<InventoryItem> items = ctx.town.inventories[own].items;
        for (const InventoryItem& item : items) {
            if ((c.mask & flags_of(ctx, item.material)) == 0) continue;
            const std::int32_t unit = unit_of(ctx, item.material);
            const std::int32_t a =
                std::min(excess / unit, std::min(core::saturating_sub(item.count, item.reserved), free / unit));
            if (a < 1) continue;
            const StockSearchResult dest =
                find_stock_site(ctx, candidates, item.material, a, StockMode::Place, cell, host);
            // Without a storage to take it, the next material is tried. The first that finds a
            // place is the whole trip, as a return carries a single material.
            if (!dest.found) continue;
            const PointPose drop = call_slot(calls(ctx).market_drop_point, "no market drop point")(ctx, host);
            order_material_delivery(ctx, citizen, job,
                                    DeliveryRequest{.target = candidates.at(dest.position).entity,
                                                    .target_inventory = dest.inventory,
                                                    .source_inventory = own,
                                                    .source = host,
                                                    .material = item.material,
                                                    .target_stand = dest.target.position,
                                                    .source_stand = drop.position,
                                                    .count = a});
            citizen_assign_work_id(ctx.town.agents.citizen_records, citizen, job.profession, job.id);
            // The empty list makes the citizen count as a worker while adding nothing to the goods
            // on the way, since this trip brings none in.
            market.orders[citizen] = {};
            return JobStepResult::Assigned;
        }
    }

    // The neediest category comes first. The order matters below, where the rank divides a
    // category's weight and decides which category claims a material first.
    core::qsort(categories, [](const Category& a, const Category& b) { return core::qsort_compare_f32(a.ratio, b.ratio); });

    // The storage whose goods, weighed by how badly each category is needed
    // and by distance, refill the market best.
    const std::int32_t market_cell = job.cell;
    std::optional<MarketStorage> winner;
    float best = 0.0f;
    HM_ASSERT(ctx.hooks.activity_pick_cell != nullptr, "no activity cell pick");
    for (const MarketStorage& storage : market_storage_list(ctx.town.storages)) {
        const std::int32_t p = ctx.hooks.activity_pick_cell(ctx, storage.entity);
        if (p < 0) continue;
        if (const Site* s = find_site(ctx, storage.entity); s != nullptr && site_template_of(ctx, *s).consume_produce)
            continue;
        if (!same_region(ctx, p, market_cell)) continue;
        HM_ASSERT(storage.inventory < ctx.town.inventories.size(), "storage inventory outside the list");
        for (Category& c : categories) {
            c.available = 0;
            for (const InventoryItem& item : ctx.town.inventories[storage.inventory].items)
                if ((c.mask & flags_of(ctx, item.material)) != 0)
                    c.available = core::saturating_add(
                        c.available,
                        core::saturating_mul(core::saturating_sub(item.count, item.reserved), raw_unit(ctx, item.material)));
        }
        const std::int32_t cost = travel_cost_between_cells(ctx, p, market_cell).cost;
        // Costs below 1 weigh 1, which avoids dividing by zero.
        const float w = cost >= 1 ? 1.0f / static_cast<float>(cost) : 1.0f;
        float score = 0.0f;
        // With 100 units free, a first category at ratio 0.5 with 80 available adds 0.5 * 80 = 40,
        // and a second at 0.8 with 200 available adds 0.2 * 100 / 2 = 10. At cost 10 the storage
        // scores 5. A ratio above 1 counts against the storage.
        for (std::size_t r = 0; r < categories.size(); ++r)
            score += (1.0f - categories[r].ratio) * static_cast<float>(std::min(free, categories[r].available)) *
                     (1.0f / (1.0f + static_cast<float>(r)));
        // As `best` starts at 0 and the test is strict, a storage with nothing useful cannot win,
        // and on a tie the earlier one stays.
        if (w * score > best) {
            best = w * score;
            winner = storage;
        }
    }
    if (!winner) return JobStepResult::Exhausted;

    std::vector<Wanted> wanted;
    for (const InventoryItem& item : ctx.town.inventories[winner->inventory].items) {
        for (std::size_t i = 0; i < categories.size(); ++i) {
            // The share read is the one at the same position of the
            // description, whichever category the sort put there.
            if ((categories[i].mask & flags_of(ctx, item.material)) == 0) continue;
            if (!(2.0f * desc.categories[i].share > categories[i].fill)) continue;
            // Looking first with contains keeps operator[] from adding an entry for a material the
            // market does not know.
            const Tally t = tally.contains(item.material) ? tally[item.material] : Tally{};
            wanted.push_back({item.material, core::saturating_add(t.held, t.on_way),
                              core::saturating_sub(item.count, item.reserved), i});
            // A material is listed once, under the first category that accepts it; otherwise its
            // pieces could be packed twice.
            break;
        }
    }
    // Materials the market has least of are packed first, so they get the carrying space before it
    // runs out.
    core::qsort(wanted, [](const Wanted& a, const Wanted& b) { return core::qsort_compare_i32(a.known, b.known); });

    const PointPose drop = call_slot(calls(ctx).market_drop_point, "no market drop point")(ctx, host);
    const std::optional<ActivitySpot> entry = storage_entry_point(ctx, winner->entity, market_cell);
    const Vec3 pickup = entry ? entry->position : entity_centre_position(ctx, winner->entity);

    std::vector<MaterialAmount> trip;
    for (const Wanted& w : wanted) {
        const std::int32_t unit = unit_of(ctx, w.material);
        Category& c = categories[w.category];
        // With 9 pieces in the storage, 100 units free, unit size 20 and room 70, the load is
        // min(9, 5, 3) = 3 pieces. That leaves 40 units to carry and 10 of room for the materials
        // after it.
        const std::int32_t a = std::min({w.free, free / unit, c.room / unit});
        if (a < 1) continue;
        trip.emplace_back(w.material, a);
        free = core::saturating_sub(free, core::saturating_mul(unit, a));
        c.room = core::saturating_sub(c.room, core::saturating_mul(unit, a));
    }
    if (trip.empty()) return JobStepResult::Exhausted;
    order_material_delivery(ctx, citizen, job,
                            DeliveryRequest{.goods = trip,
                                            .target = host,
                                            .target_inventory = own,
                                            .source_inventory = winner->inventory,
                                            .source = winner->entity,
                                            .target_stand = drop.position,
                                            .source_stand = pickup});
    citizen_assign_work_id(ctx.town.agents.citizen_records, citizen, job.profession, job.id);
    // The list may be moved only now, because the request above is built from it. Stored here, it
    // counts as goods on the way in the next call.
    market.orders[citizen] = std::move(trip);
    return JobStepResult::Assigned;
}

}  // namespace hm::game
