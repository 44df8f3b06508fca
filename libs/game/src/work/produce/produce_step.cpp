// The workshop's job step (carry out leftovers, fetch a missing input, or
// start a production cycle) and the one-worker job of an activity location.
#include <limits>

#include "common.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/stock/utilities.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

// The limit test: the chosen recipe's category, or with no recipe chosen
// (selector negative) every recipe's in order up to the first that fails.
bool production_limited(const TownContext& ctx, const Site& site, const ConsumeProduceDescription& desc,
                        std::size_t current) {
    // A site without production state is treated like one with a chosen recipe, so only the
    // current recipe's category counts.
    if (!site.consume_produce || recipe_selector(*site.consume_produce) >= 0)
        return limit_reached(ctx, desc.recipes[current].category);
    // One category at its limit is enough to stop the building, even if its other recipes could
    // still run.
    for (const ProduceRecipe& r : desc.recipes)
        if (limit_reached(ctx, r.category)) return true;
    return false;
}

// The step's working lists, kept on the thread from step to step.
struct ProduceStepScratch {
    // Both lists are refilled by the step that claims them, so nothing in them may be relied on
    // from an earlier step.
    std::vector<StockCandidate> candidates{};
    std::vector<InventoryItem> held{};
};
using ProduceStepClaim = core::ThreadScratch<ProduceStepScratch>;

// The position is an index into the very list that the search was given, so that list must not be
// refilled between the search and this call.
EntityId candidate_entity(const std::vector<StockCandidate>& candidates, const StockSearchResult& r) {
    HM_ASSERT(r.position < candidates.size(), "stock search gave a place outside its candidates");
    return candidates[r.position].entity;
}

}  // namespace

// Each call settles on one thing for the citizen, in a fixed order: limits and target, a free
// worker slot, leftovers out, inputs in, then work. Earlier stages return as soon as they have
// given an order, so production starts only when no leftover could be carried off and no input
// remains to be fetched.
JobStepResult consume_produce_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    const EntityId host = job.entity;
    Site* site = find_site(ctx, host);
    if (site == nullptr) return JobStepResult::Skip;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.consume_produce) return JobStepResult::Skip;
    const ConsumeProduceDescription& desc = *st.consume_produce;
    auto& produce = std::get<job::ConsumeProduce>(job.kind);

    const std::int32_t chosen = choose_recipe(ctx.rng, ctx.town.sites, host);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= desc.recipes.size()) return JobStepResult::Exhausted;
    const auto current = static_cast<std::size_t>(chosen);
    const ProduceRecipe& recipe = desc.recipes[current];

    const bool limited = production_limited(ctx, *site, desc, current);
    Workplace* workplace = workplace_of(ctx, host);
    // Written on each pass with the current result, so the bit also clears by itself once stock
    // falls below the limit again.
    set_workplace_bit(workplace, WorkplaceFlag::Stopped, limited);
    const std::int32_t produced = site->consume_produce ? site->consume_produce->produced : 0;
    // A negative target means production without end. With a target of 5, the step that finds 5
    // produced marks the site done and hands out no more work.
    if (desc.target >= 0 && produced >= desc.target) {
        if (site->consume_produce) site->consume_produce->done = 1;
        const StateMachine& m = site->machine;
        // A pending state counts before the current one, so a machine that is already on its way
        // to Idle does not get the event a second time.
        if ((m.pending >= 0 ? m.pending : m.state) != state_id(SiteState::Idle))
            machine_post_event(site->machine, SiteState::Idle);
        set_workplace_bit(workplace, WorkplaceFlag::Waiting, false);
        return JobStepResult::Exhausted;
    }
    if (limited) {
        set_workplace_bit(workplace, WorkplaceFlag::Waiting, false);
        return JobStepResult::Exhausted;
    }

    const auto slots = static_cast<std::uint32_t>(produce.citizens.size());
    // The search for an empty slot starts at a random place and wraps around: with 3 slots and a
    // start of 2 it looks at 2, 0 and 1. The slot found also picks the work point and travels with
    // the delivery order.
    const std::uint32_t s0 = core::rand_below(ctx.rng, slots);
    std::optional<std::uint64_t> slot;
    for (std::uint32_t i = 0; i < slots && !slot; ++i) {
        const std::uint32_t k = (s0 + i) % slots;
        if (!produce.citizens[k].first) slot = k;
    }
    if (!slot) return JobStepResult::Exhausted;
    const std::uint64_t s = *slot;

    const std::int32_t cell = citizen_cell(ctx, citizen);
    const std::uint64_t inventory = site->inventory;
    HM_ASSERT(inventory < ctx.town.inventories.size(), "site inventory outside the list");
    // The claim has to stay alive as long as the two list references taken from it, which is until
    // the step returns.
    ProduceStepClaim claim;
    std::vector<StockCandidate>& candidates = claim.get().candidates;
    fill_town_storage_candidates(ctx.town, candidates);

    // Goods the recipe does not use go back to the storages first: a copy,
    // as the orders below reserve goods of the same inventory.
    std::vector<InventoryItem>& held = claim.get().held;
    held.assign(ctx.town.inventories[inventory].items.begin(), ctx.town.inventories[inventory].items.end());
    for (const InventoryItem& item : held) {
        const std::uint64_t m = item.material;
        // Only the current recipe counts here, so after a change of recipe the inputs of the
        // previous one become leftovers unless the new one shares them.
        bool used = m == recipe.output_template;
        for (const auto& [input, amount] : recipe.inputs) used = used || input == m;
        std::int32_t amount = core::saturating_sub(item.count, item.reserved);
        if (used || amount < 1) continue;

        const std::int32_t unit = unit_of(ctx, m);
        const std::int32_t free = free_units(ctx, citizen);
        // Cuts the load to what the citizen can still carry: 10 goods of unit size 3 with 20 units
        // free become 6. If not even one fits, the citizen is sent to a storage with the present
        // load first.
        if (free < core::saturating_mul(amount, unit)) amount = free / unit;
        if (amount <= 0) {
            order_to_storage(ctx, citizen);
            return JobStepResult::Assigned;
        }
        const StockSearchResult dest = find_stock_site(ctx, candidates, m, amount, StockMode::Place, job.cell, host);
        if (!dest.found) continue;
        // A citizen whose region differs from the job's cannot reach the goods, and no other
        // leftover would change that, so the step ends here.
        if (!same_region(ctx, cell, job.cell)) return JobStepResult::Exhausted;
        Vec3 pickup;
        // An ordinary workshop hands goods over at its point 0. An activity location uses the spot
        // nearest the destination instead, and the item is passed over if there is none.
        if (!call_slot(calls(ctx).has_activity_location, "no activity location test")(ctx, host)) {
            pickup = site_point_pose(ctx, host, 0).position;
        } else {
            HM_ASSERT(ctx.hooks.activity_nearest_spot != nullptr, "no activity spot search");
            const ActivitySpot spot = ctx.hooks.activity_nearest_spot(ctx, host, dest.target.cell);
            if (!spot.found) continue;
            pickup = spot.position;
        }
        order_material_delivery(ctx, citizen, job,
                                DeliveryRequest{.target = candidate_entity(candidates, dest),
                                                .target_inventory = dest.inventory,
                                                .source_inventory = inventory,
                                                .source = host,
                                                .material = m,
                                                .target_stand = dest.target.position,
                                                .source_stand = pickup,
                                                .count = amount,
                                                .param = static_cast<std::int32_t>(s)});
        // Ties the citizen to the slot picked above, the same number the order carries as its
        // parameter.
        claim_produce_slot(ctx.town.agents.citizen_records, job, citizen, s);
        return JobStepResult::Assigned;
    }

    // A missing input is fetched; one that no storage holds does not keep
    // the others from being fetched.
    bool all_at_hand = true;
    for (const auto& [m, need] : recipe.inputs) {
        if (available_in(ctx.town.inventories[inventory], m) >= need) continue;
        all_at_hand = false;
        // Asking for a single unit accepts a storage that cannot cover the whole need; the rest is
        // fetched by later trips.
        const StockSearchResult source = find_stock_site(ctx, candidates, m, 1, StockMode::Take, cell, host);
        const InventoryItem* there =
            source.found ? item_of(ctx.town.inventories.at(source.inventory), m) : nullptr;
        // The storage may hold the material with all of it reserved for other orders, in which
        // case there is nothing to take.
        if (there == nullptr || there->count == there->reserved) continue;
        // Fetching starts with empty hands and room for at least one unit; otherwise the citizen
        // goes to a storage first and a later step tries again.
        if (carried_units(ctx, citizen) > 0 || free_units(ctx, citizen) < unit_of(ctx, m)) {
            order_to_storage(ctx, citizen);
            return JobStepResult::Assigned;
        }
        order_material_delivery(ctx, citizen, job,
                                DeliveryRequest{.target = host,
                                                .target_inventory = inventory,
                                                .source_inventory = source.inventory,
                                                .source = candidate_entity(candidates, source),
                                                .material = m,
                                                .target_stand = site_point_pose(ctx, host, s).position,
                                                .source_stand = source.target.position,
                                                .count = -1,
                                                .param = static_cast<std::int32_t>(s)});
        claim_produce_slot(ctx.town.agents.citizen_records, job, citizen, s);
        return JobStepResult::Assigned;
    }

    // Work: the first free production point, once every point that a pile
    // blocked has been freed again.
    std::optional<std::uint64_t> point;
    // The full mark has a memory. It is set when no point is free and cleared only when all are:
    // with 3 blocked points, freeing one leaves the mark set and work waiting, and freeing the
    // last clears it. A site without points ends up marked full, as the second test overrides the
    // first.
    bool every_free = true;
    for (std::uint64_t k = 0; k < produce.points.size(); ++k) {
        std::uint8_t& state = produce.points[k];
        // State 2 alone is tied to what lies on the cell and drops to 0 when the cell is empty.
        // Other nonzero states are left as they are and keep the point taken.
        if (state == 2 && !cell_has_occupant(ctx, site_point_cell(ctx, host, k))) state = 0;
        if (state == 0) {
            if (!point) point = k;
        } else {
            every_free = false;
        }
    }
    if (every_free) produce.full = 0;
    if (!point) produce.full = 1;

    ProduceRequest request;
    // Without a free point the request keeps its defaults, and the parked copy then names no
    // point. The ready field records whether the inputs were complete.
    if (point) {
        request = ProduceRequest{.found = true,
                                 .point = *point,
                                 .cell = site_point_cell(ctx, host, *point),
                                 .recipe = current,
                                 .slot = s,
                                 .ready = static_cast<std::uint8_t>(all_at_hand ? 1 : 0)};
        // A free point is not enough while the full mark is still set or an input is missing;
        // those cases go on to the pickup jobs below.
        if (produce.full == 0 && all_at_hand) return run_produce_cycle(ctx, job, citizen, request);
    }
    // The piles lying on the points are carried away first.
    for (std::uint64_t k = 0; k < produce.points.size(); ++k) {
        const std::int32_t c = site_point_cell(ctx, host, k);
        if (!cell_has_occupant(ctx, c)) continue;
        const EntityId occupant = ctx.town.town_map.ground_cells[static_cast<std::size_t>(c)].entity;
        // The workshop's own body can be the occupant of a point's cell and is no pile to clear.
        if (occupant == host) continue;
        const auto pile = ctx.town.piles.find(occupant);
        // A negative pickup job means that none exists for the pile, so there is nothing to run
        // again.
        if (pile != ctx.town.piles.end() && pile->second.pickup_job >= 0) ctx.rerun_jobs.push_back(pile->second.pickup_job);
    }
    // The parked request keeps the recipe, slot and point already chosen, while the result asks
    // for the jobs gathered above to run first.
    ctx.pending_produce = park_produce_request(host, job.id, request);
    return JobStepResult::RunPendingFirst;
}

// The job takes one worker, who walks to the cheapest spot to reach. The step skips the job if the
// location gives no spots or none can be reached.
JobStepResult location_work_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    auto& work = std::get<job::LocationWork>(job.kind);
    if (work.citizen) return JobStepResult::Exhausted;
    if (carried_units(ctx, citizen) >= 1) order_to_storage(ctx, citizen);
    const std::int32_t cell = citizen_cell(ctx, citizen);
    const std::optional<std::vector<Vec3>> spots = call_slot(calls(ctx).location_spots, "no activity location spots")(ctx, job.entity);
    if (!spots) return JobStepResult::Skip;

    HM_ASSERT(ctx.hooks.cell_travel_cost != nullptr, "no travel cost");
    std::optional<Vec3> best;
    // Doubles as the limit of reach: a spot that costs 65535 or more is never taken. Among spots
    // of equal cost the first one stays.
    std::int32_t best_cost = 65535;
    for (const Vec3& spot : *spots) {
        const std::int32_t c = world_to_cell_index(ctx.width, spot.x, spot.y);
        if (!same_region(ctx, cell, c)) continue;
        const std::int32_t cost = ctx.hooks.cell_travel_cost(ctx, cell, c);
        if (cost < best_cost) {
            best_cost = cost;
            best = spot;
        }
    }
    if (!best) return JobStepResult::Skip;

    cancel_citizen_order(ctx, citizen, &job);
    std::vector<ActionEntry> on_empty;
    on_empty.push_back(ActionEntry{action::SendComponentMessage{ComponentMessage{}}, false});
    set_on_empty_actions(ctx.town.agents.character_records[citizen], on_empty);
    // The actions are pushed in reverse, with the walk last so that it comes first, followed by
    // the work and then the report that the task is complete. Changing the order of the pushes
    // changes what the citizen does first.
    push_citizen_action(ctx, citizen, action::CompleteTask{job.id, 0});
    push_citizen_action(ctx, citizen,
                        action::PerformWork{.facing = -1000.0f, .clip = 8, .duration = 1'000'000, .elapsed = 0,
                                            .use_tool = false});
    auto move = new_move_record();
    move->walk_clip = 1;
    move->stand_clip = 0;
    move->target = *best;
    move->flags = kOrderWalkMask;
    move->cost_mode = 0;
    // Varies the pace a little from one walk to the next; a draw of 0.5 gives a factor of 1.05.
    move->speed_factor = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);
    move->path_index = -1;
    push_citizen_action(ctx, citizen, std::move(move));

    claim_job(ctx, job, citizen);
    // This field is what turns away the next citizen at the top of the step.
    work.citizen = citizen;
    return JobStepResult::Assigned;
}

}  // namespace hm::game
