// The need trips. Every handler decides first and draws its walk speeds only
// once it knows the plan stands, so a failure leaves the plan and the
// generator's later draws alone apart from the searches' own draws.
#include "hm/game/people/needs/trips.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/game/people/needs/needs.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/layout/town/level_room.hpp"
#include "hm/path/pathfind/search.hpp"

namespace hm::game {

namespace {

// Starting bound for the searches for the cheapest place: a cost below it replaces it, so the
// first usable candidate is accepted.
constexpr std::int32_t kNoCost = std::numeric_limits<std::int32_t>::max();
// Used both for the walk itself and for finding the cell to stand on during a visit. The two must
// agree, or the chosen cell might not be one the walk may enter.
constexpr std::int32_t kNeedWalkMask = 0xE1F;

CitizenRecord& needs_record_of(Town& town, CitizenIndex c) {
    HM_ASSERT(c < town.agents.citizen_records.size(), "citizen index outside the citizen records");
    return town.agents.citizen_records[c];
}

// Stores the wait for one goal. Handlers that serve two goals have to call it for both.
void cool_down(GoalHandlerContext& h, std::size_t goal, Micros time) { h.ai.cooldowns[goal] = time; }

// Null means the building has no residence record, which is normal for storages, so callers check
// it.
ResidenceRecord* needs_residence_of(Town& town, EntityId id) {
    const auto it = town.building_records.find(id);
    return it == town.building_records.end() ? nullptr : &it->second;
}

Inventory& needs_inventory_at(Town& town, std::uint64_t index) {
    HM_ASSERT(index < town.inventories.size(), "inventory index outside the inventory list");
    return town.inventories[index];
}

// A building's inventory: its residence record's, else its storage entry's.
std::optional<std::uint64_t> building_inventory(const Town& town, EntityId id) {
    if (const auto it = town.building_records.find(id); it != town.building_records.end()) return it->second.inventory;
    for (const StorageListEntry& s : town.storages)
        if (s.placed == id) return s.inventory;
    return std::nullopt;
}

// The hook must be set. Its result can be negative when there is no cell, which is why callers
// test it before using it as a position.
std::int32_t needs_pick_cell(TownContext& ctx, EntityId entity) {
    HM_ASSERT(ctx.hooks.activity_pick_cell != nullptr, "no activity map");
    return ctx.hooks.activity_pick_cell(ctx, entity);
}

std::int32_t travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to) {
    HM_ASSERT(ctx.hooks.cell_travel_cost != nullptr, "no travel costs");
    return ctx.hooks.cell_travel_cost(ctx, from, to);
}

bool reachable(const TownContext& ctx, std::int32_t a, std::int32_t b) {
    return cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, a, b);
}

// The index of the building's own map position, row by row: x = 5 and y = 2 on a map 100 cells
// wide give 205.
std::int32_t anchor_cell(const TownContext& ctx, EntityId building) {
    HM_ASSERT(building < ctx.town.placed.size(), "placed index outside the placed list");
    const PlacedEntity& p = ctx.town.placed[building];
    return core::wrapping_add(p.x, core::wrapping_mul(p.y, static_cast<std::int32_t>(ctx.width)));
}

std::int32_t cell_under(const TownContext& ctx, Vec3 p) {
    HM_ASSERT(ctx.width >= 1, "a map without cells");
    return world_to_cell_index(ctx.width, p.x, p.y);
}

std::int32_t citizen_cell_of(const TownContext& ctx, CitizenIndex c) {
    HM_ASSERT(ctx.width >= 1, "a map without cells");
    return citizen_cell(ctx, c);
}

// Free units of the materials of one need class.
std::int32_t class_units(const Inventory& inventory, const std::vector<RawMaterial>& materials, std::uint32_t need) {
    // The need class is turned into its material flag, so one loop serves food, fuel and the other
    // classes.
    const std::uint32_t flag = need_flag(need);
    std::int32_t total = 0;
    for (const InventoryItem& item : inventory.items) {
        HM_ASSERT(item.material < materials.size(), "inventory material outside the material list");
        if ((materials[item.material].flags & flag) == 0) continue;
        total = core::wrapping_add(total, core::wrapping_sub(item.count, item.reserved));
    }
    return total;
}

// Takes one unit from the first item of the material that still has a free one. The caller must
// have just picked the material from this same inventory; finding no free unit is an error.
void reserve_one(Inventory& inventory, std::uint64_t material) {
    for (InventoryItem& item : inventory.items) {
        if (item.material != material || item.count - item.reserved <= 0) continue;
        ++item.reserved;
        return;
    }
    HM_ASSERT(false, "reserving a material the inventory does not hold");
}

std::int32_t weight_of(const std::vector<RawMaterial>& materials, std::uint64_t material) {
    HM_ASSERT(material < materials.size(), "material index outside the material list");
    return materials[material].unit_size;
}

// The tolerance varies the pace a little so that citizens don't walk in step: a value of 0.5 gives
// a speed factor of 1.05. The caller draws it, which keeps the order of random draws in the
// caller's hands.
CharacterAction needs_walk_to(Vec3 target, float tolerance) {
    auto move = new_move_record();
    move->walk_clip = 1;
    move->stand_clip = 0;
    move->target = target;
    move->flags = kNeedWalkMask;
    move->cost_mode = kCitizenCostProfile;
    move->speed_factor = 1.0f + 0.1f * tolerance;
    move->path_index = -1;
    move->following = false;
    return CharacterAction{std::move(move)};
}

// Addressed to the citizen component, with the building as its subject. As a step of a plan it is
// sent when the plan reaches it, not when the plan is made.
CharacterAction message_to_self(std::int32_t message, EntityId building) {
    ComponentMessage m;
    m.entity_present = 1;
    m.entity = building;
    m.message = message;
    m.component_type = kComponentCitizen;
    return action::SendComponentMessage{m};
}

CharacterAction needs_work(std::int32_t clip, Micros duration, float facing) {
    return action::PerformWork{.facing = facing, .clip = clip, .duration = duration, .elapsed = 0, .use_tool = false};
}

// Replaces the citizen's plan with the steps, given in running order.
void replace_plan(TownContext& ctx, CitizenIndex c, std::vector<CharacterAction> steps) {
    Town& town = ctx.town;
    const CitizenCharacter who = citizen_character(ctx, c);
    CharacterRecord& character = town.agents.character_records[c];
    ActionStack stack = replace_order_with_action(town.inventories, c, character, who.set, ctx.hooks);
    // The stack runs from the top, so the steps are pushed last to first and the first one ends up
    // on top. The character gets the stack only after the last push.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        push_action_level(stack, character, who.set, std::move(*it), ctx.hooks);
    character.actions = std::move(stack);
}

// Marks the citizen as busy with a need and drops the job. The supply activity is 0 for trips that
// serve the citizen directly, and need + 1 for deliveries home, so 1 for food and 2 for fuel.
void plan_started(Town& town, CitizenIndex c, std::int32_t supply_activity) {
    CitizenRecord& r = needs_record_of(town, c);
    set_flag(r.health_events, HealthEvent::Active);
    r.supply_activity = supply_activity;
    r.job = kNoJob;
}

bool warm_residence(Town& town, EntityId id, float warmth) {
    const ResidenceRecord* r = needs_residence_of(town, id);
    return r != nullptr && residence_is_warm(*r, warmth);
}

// Walk to the target point, eat from the building, and warm up there when
// it is a warm residence.
void food_trip(GoalHandlerContext& h, EntityId building, Vec3 target) {
    TownContext& ctx = h.ctx;
    const CitizenIndex c = h.citizen;
    const Vec3 position = entity_position(ctx, building);
    std::vector<CharacterAction> steps;
    steps.push_back(needs_walk_to(target, core::rand_float_tol(ctx.rng)));
    steps.push_back(needs_work(8, 2'000'000, order_facing(target, position)));
    steps.push_back(message_to_self(2, building));
    // Warmth is judged when the plan is made. If the place cools down during the walk the message
    // is still sent.
    if (warm_residence(ctx.town, building, h.warmth)) steps.push_back(message_to_self(0, building));
    replace_plan(ctx, c, std::move(steps));
    plan_started(ctx.town, c, 0);
}

// Walks to the residence's access point and stays there for 4 seconds before the message goes out.
void warmth_trip(GoalHandlerContext& h, EntityId residence) {
    TownContext& ctx = h.ctx;
    const CitizenIndex c = h.citizen;
    std::vector<CharacterAction> steps;
    steps.push_back(needs_walk_to(building_access_point(ctx, residence), core::rand_float_tol(ctx.rng)));
    steps.push_back(needs_work(8, 4'000'000, -1000.0f));
    steps.push_back(message_to_self(0, residence));
    replace_plan(ctx, c, std::move(steps));
    plan_started(ctx.town, c, 0);
}

// The walk target is kept beside the building because it differs by kind of source: the picked
// cell for the home, the search's target for a storage and the access point for an empty
// residence.
struct FoodSource {
    EntityId building = 0;
    Vec3 target{};
};

}  // namespace

// Falls back to the building's anchor cell when no access point is set, so callers get a position
// for any building in the placed list.
Vec3 building_access_point(const TownContext& ctx, EntityId building) {
    HM_ASSERT(building < ctx.town.placed.size(), "placed index outside the placed list");
    if (const auto& a = ctx.town.placed[building].access_point) return *a;
    return cell_world_position(ctx, anchor_cell(ctx, building));
}

// Looks for one of the town's storages that can supply the need, with no upper bound on the cost.
// Without a home, -1 is passed as the home cell and the home id is ignored.
std::optional<NeedSupply> find_need_supply_from(TownContext& ctx, std::uint32_t need, std::int32_t cell,
                                                bool has_home, EntityId home) {
    const std::int32_t home_cell = has_home ? needs_pick_cell(ctx, home) : -1;
    const std::vector<StockCandidate> candidates = town_storage_candidates(ctx.town);
    const StockSearchResult r = find_need_supply(ctx, candidates, need, cell, true, home_cell, kNoCost);
    if (!r.found) return std::nullopt;
    HM_ASSERT(r.position < candidates.size(), "search result outside the candidate list");
    // The search returns a place in the candidate list, not a building, so the list it was given
    // has to be kept until here.
    return NeedSupply{candidates[r.position].entity, r.inventory, r.target.position, r.target.cell, r.best_cost};
}

// Plans a meal in two stages. A citizen hungrier than the threshold takes the cheapest source
// among home, storages and empty residences. Below the threshold, or if that finds nothing, the
// citizen eats at home if it can be reached and has food, else from a storage. If both stages
// fail, the goals wait.
bool think_food(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    const CitizenIndex c = h.citizen;
    Town& town = ctx.town;
    const CitizenRecord& r = needs_record_of(town, c);
    const float hunger = r.hunger;
    const std::optional<EntityId> home = r.home;
    const std::int32_t cell = citizen_cell_of(ctx, c);
    const auto& materials = town.raw_materials;
    constexpr auto kFood = static_cast<std::uint32_t>(NeedClass::Food);

    if (hunger > rule_value(town.rules, RuleKey::Hungry)) {
        const ResidenceRecord* own = home ? needs_residence_of(town, *home) : nullptr;
        if (own != nullptr && food_units(needs_inventory_at(town, own->inventory), materials) >= 1) {
            food_trip(h, *home, town.agents.character_records[c].position);
            return true;
        }
        // The best cost is handed from one kind of source to the next. If home costs 40, a storage
        // has to beat 40, and if one does at 25, an empty residence has to beat 25.
        std::int32_t best = kNoCost;
        std::optional<FoodSource> source;
        if (home) {
            const std::int32_t at = needs_pick_cell(ctx, *home);
            const auto inv = building_inventory(town, *home);
            if (at >= 0 && reachable(ctx, cell, at) && inv &&
                pick_stock_material_for_need(materials, needs_inventory_at(town, *inv), kFood, ctx.rng)) {
                source = FoodSource{*home, cell_world_position(ctx, at)};
                best = travel_cost(ctx, at, cell);
            }
        }
        const std::vector<StockCandidate> candidates = town_storage_candidates(town);
        // The cost found so far goes in as the bound, so a result means the storage is better than
        // home.
        const StockSearchResult found = find_need_supply(ctx, candidates, kFood, cell, false, -1, best);
        if (found.found) {
            HM_ASSERT(found.position < candidates.size(), "search result outside the candidate list");
            source = FoodSource{candidates[found.position].entity, found.target.position};
            best = found.best_cost;
        }
        for (const EntityId id : std::vector<EntityId>(town.professions.residences)) {
            const ResidenceRecord* other = needs_residence_of(town, id);
            if (other == nullptr) continue;
            // Only residences without any member qualify; food in an occupied one belongs to the
            // families there.
            if (!std::all_of(other->families.begin(), other->families.end(), [](const auto& f) { return f.empty(); }))
                continue;
            const Vec3 access = building_access_point(ctx, id);
            const std::int32_t at = anchor_cell(ctx, id);
            const std::int32_t cost = travel_cost(ctx, at, cell);
            // Cost and region are tested before the stock because the pick draws from the
            // generator. Testing the stock first would use up random numbers on residences that
            // can't win.
            if (cost >= best || !reachable(ctx, cell, at)) continue;
            if (!pick_stock_material_for_need(materials, needs_inventory_at(town, other->inventory), kFood, ctx.rng)) continue;
            source = FoodSource{id, access};
            best = cost;
        }
        if (source) {
            food_trip(h, source->building, source->target);
            return true;
        }
    }

    if (home) {
        const std::int32_t at = needs_pick_cell(ctx, *home);
        const auto inv = building_inventory(town, *home);
        // Unlike the urgent stage, this one uses the home whatever it costs compared with a
        // storage.
        if (at >= 0 && reachable(ctx, cell, at) && inv && food_units(needs_inventory_at(town, *inv), materials) >= 1) {
            food_trip(h, *home, building_access_point(ctx, *home));
            return true;
        }
    }

    if (const auto supply = find_need_supply_from(ctx, kFood, cell, home.has_value(), home.value_or(0))) {
        food_trip(h, supply->storage, supply->position);
        return true;
    }
    // Both eating goals share this handler, so both have to wait; otherwise the other one would
    // repeat the same failed search.
    cool_down(h, need_goal::kEat, kNeedCooldown);
    cool_down(h, need_goal::kEatUrgently, kNeedCooldown);
    return false;
}

// A citizen colder than the threshold may go to any reachable warm residence, not just their own,
// and the cheapest wins. Otherwise, or if there is none, their own home serves if it is warm. When
// neither works out, both warming goals wait.
bool think_warmth(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    const CitizenIndex c = h.citizen;
    Town& town = ctx.town;
    const CitizenRecord& r = needs_record_of(town, c);
    const float cold = r.cold;
    const std::optional<EntityId> home = r.home;
    // A home can be set without having a residence record. It then has no warmth to judge and is
    // left out of the fallback.
    const bool home_listed = home && needs_residence_of(town, *home) != nullptr;
    const std::int32_t cell = citizen_cell_of(ctx, c);

    if (cold > rule_value(town.rules, RuleKey::Cold)) {
        std::int32_t best = kNoCost;
        std::optional<EntityId> chosen;
        for (const EntityId id : residences_among(town.professions.residences, town.building_records)) {
            const std::int32_t at = cell_under(ctx, building_access_point(ctx, id));
            const std::int32_t cost = travel_cost(ctx, at, cell);
            if (cost >= best || !reachable(ctx, cell, at)) continue;
            // A negative cost is not accepted; it would otherwise beat every real one.
            if (warm_residence(town, id, h.warmth) && cost >= 0) {
                chosen = id;
                best = cost;
            }
        }
        if (chosen) {
            warmth_trip(h, *chosen);
            return true;
        }
    }
    if (home_listed && warm_residence(town, *home, h.warmth)) {
        warmth_trip(h, *home);
        return true;
    }
    cool_down(h, need_goal::kWarmUp, kNeedCooldown);
    cool_down(h, need_goal::kWarmUpUrgently, kNeedCooldown);
    return false;
}

// Plans carrying food or fuel from a storage to the citizen's home: walk there, load, walk back,
// unload. The units are reserved in the storage while planning, so another citizen's plan can't
// count on them before this one arrives.
bool think_home(GoalHandlerContext& h, std::uint32_t need, bool home_reachable) {
    TownContext& ctx = h.ctx;
    const CitizenIndex c = h.citizen;
    Town& town = ctx.town;
    HM_ASSERT(need <= 1, "home deliveries carry food or fuel");
    // The two home goals lie next to each other in the order of the need numbers, and so do the
    // request bits: food uses bit 6, fuel bit 7.
    const std::size_t goal = need_goal::kStockHomeFood + need;
    const std::uint32_t request = 1u << (6 + need);
    const float factor = rule_value(town.rules, RuleKey::HomeSupplyFactor);
    const std::optional<EntityId> home = needs_record_of(town, c).home;
    if (!home_reachable) {
        // An unreachable home is tried again after 75 seconds times the supply factor, a failed
        // search further down after 300. With a factor of 2 that makes 150 and 600 seconds.
        cool_down(h, goal, seconds_to_micros(static_cast<double>(factor * 75.0f)));
        return false;
    }
    const auto home_inventory = home ? building_inventory(town, *home) : std::nullopt;
    // Without a home, or with one that has no inventory, the goal fails without a wait.
    if (!home_inventory) return false;

    const std::int32_t cell = citizen_cell_of(ctx, c);
    const auto supply = find_need_supply_from(ctx, need, cell, true, *home);
    if (!supply) {
        cool_down(h, goal, seconds_to_micros(static_cast<double>(factor * 300.0f)));
        set_flag(needs_record_of(town, c).flags, CitizenFlag::WentWithout);
        // The residence asks for the goods only when it has no free unit left. A home that still
        // has some doesn't raise the request although the search failed.
        if (class_units(needs_inventory_at(town, *home_inventory), town.raw_materials, need) <= 0)
            if (ResidenceRecord* h = needs_residence_of(town, *home)) h->request_bits |= request;
        return false;
    }
    // A supply was found, so the request is withdrawn as soon as the delivery is planned, not when
    // it arrives.
    if (ResidenceRecord* h = needs_residence_of(town, *home)) h->request_bits &= ~request;

    // The pace for the way home is drawn before the one for the way there, the reverse of the
    // walking order. Swapping the two lines would change both paces for the same generator state.
    const float walk_home = core::rand_float_tol(ctx.rng);
    const float walk_there = core::rand_float_tol(ctx.rng);

    const auto& materials = town.raw_materials;
    std::int32_t carried = 0;
    for (const InventoryItem& item : needs_record_of(town, c).carried)
        carried = core::wrapping_add(carried, core::wrapping_mul(weight_of(materials, item.material), item.count));
    // What the citizen already carries reduces the load, but not below the minimum for a delivery.
    // With capacity 100, 90 carried and a minimum of 20, the budget is 20 rather than 10.
    std::int32_t budget = std::max(core::wrapping_sub(needs_record_of(town, c).capacity, carried), h.min_delivery_load);
    std::vector<MaterialCount> pickup = take_item_list();
    for (;;) {
        // Picked anew for each unit, because reserving one changes what is free. The loop ends
        // when nothing is left or the picked unit is too heavy, even if a lighter material would
        // still fit. A budget of 20 and units of weight 8 load two and leave 4.
        const auto m = pick_stock_material_for_need(materials, needs_inventory_at(town, supply->inventory), need, ctx.rng);
        // A unit weighs at least 1 here, as everywhere loads are counted, so
        // the budget bounds the units loaded; a unit size of 0 or below would
        // load the storage's whole stock, one unit per pass.
        const std::int32_t weight = m ? std::max(weight_of(materials, *m), 1) : 0;
        if (!m || weight > budget) break;
        reserve_one(needs_inventory_at(town, supply->inventory), *m);
        budget = core::wrapping_sub(budget, weight);
        // Units of the same material are merged, so the list holds one entry per material and its
        // counts match the reservations made.
        const auto at = std::find_if(pickup.begin(), pickup.end(),
                                     [&](const MaterialCount& e) { return e.first == static_cast<std::int64_t>(*m); });
        if (at == pickup.end())
            pickup.emplace_back(static_cast<std::int64_t>(*m), 1);
        else
            ++at->second;
    }

    const Vec3 storage_position = entity_position(ctx, supply->storage);
    const Vec3 home_access = building_access_point(ctx, *home);
    const float at_storage = order_facing(supply->position, storage_position);
    const float at_home = order_facing(home_access, entity_position(ctx, *home));
    std::vector<CharacterAction> steps;
    steps.push_back(needs_walk_to(supply->position, walk_there));
    steps.push_back(needs_work(6, 750'000, at_storage));
    // The pickup has to name the inventory and amounts reserved above. The list is moved into the
    // step and is empty afterwards.
    steps.push_back(action::PickupStoredRawMaterial{static_cast<std::int64_t>(supply->inventory), std::move(pickup), true});
    steps.push_back(action::ShowTool{-2});
    steps.push_back(needs_work(7, 750'000, at_storage));
    steps.push_back(needs_walk_to(home_access, walk_home));
    steps.push_back(needs_work(6, 750'000, at_home));
    steps.push_back(action::DropOffRawMaterial{static_cast<std::int64_t>(*home_inventory), -1, -1, true});
    steps.push_back(action::ShowTool{-1});
    steps.push_back(needs_work(7, 750'000, at_home));
    steps.push_back(message_to_self(0, *home));
    replace_plan(ctx, c, std::move(steps));
    plan_started(town, c, static_cast<std::int32_t>(need) + 1);
    return true;
}

// Sends the citizen to fetch one unit of medicine from a storage and take it at the cheapest
// staffed healer within reach. Medicine, material and healer must all be found before anything is
// reserved.
bool think_supply_run(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    const CitizenIndex c = h.citizen;
    Town& town = ctx.town;
    constexpr auto kMedicine = static_cast<std::uint32_t>(NeedClass::Medicine);
    // Set before the first search, so that each of the failures below leaves the goal waiting. A
    // planned trip replaces it with a longer-term value at the end.
    cool_down(h, need_goal::kGetMedicine, kMedicineCooldown);
    const std::optional<EntityId> home = needs_record_of(town, c).home;
    const std::int32_t cell = citizen_cell_of(ctx, c);
    const auto supply = find_need_supply_from(ctx, kMedicine, cell, home.has_value(), home.value_or(0));
    if (!supply) return false;
    const auto material =
        pick_stock_material_for_need(town.raw_materials, needs_inventory_at(town, supply->inventory), kMedicine, ctx.rng);
    if (!material) return false;

    // Also the upper limit: a healer whose travel cost is 65535 or more is not considered.
    std::int32_t best = 65'535;
    std::optional<EntityId> healer;
    for (const EntityId id : std::vector<EntityId>(town.healers)) {
        const auto w = town.professions.workplaces.find(id);
        if (w == town.professions.workplaces.end() || w->second.workers.empty()) continue;
        const std::int32_t at = anchor_cell(ctx, id);
        if (!reachable(ctx, cell, at)) continue;
        const std::int32_t cost = travel_cost(ctx, cell, at);
        if (cost >= best) continue;
        best = cost;
        healer = id;
    }
    if (!healer) return false;
    // Reserved only now that a healer is known. Earlier, a failed search would leave a unit
    // blocked that nobody fetches.
    reserve_one(needs_inventory_at(town, supply->inventory), *material);

    const float walk_to_healer = core::rand_float_tol(ctx.rng);
    const float walk_to_storage = core::rand_float_tol(ctx.rng);
    const Vec3 access = building_access_point(ctx, *healer);
    // The same single unit is loaded at the storage and used up at the healer, so nothing is left
    // in the citizen's hands.
    const MaterialCount one{static_cast<std::int64_t>(*material), 1};
    std::vector<CharacterAction> steps;
    steps.push_back(needs_walk_to(supply->position, walk_to_storage));
    steps.push_back(needs_work(8, 1'000'000, order_facing(supply->position, entity_position(ctx, supply->storage))));
    steps.push_back(
        action::PickupStoredRawMaterial{static_cast<std::int64_t>(supply->inventory), take_item_list({one}), true});
    steps.push_back(needs_walk_to(access, walk_to_healer));
    steps.push_back(needs_work(8, 5'000'000, order_facing(access, entity_position(ctx, *healer))));
    steps.push_back(action::ConsumeRawMaterial{-1, take_item_list({one}), false});
    steps.push_back(message_to_self(3, *healer));
    replace_plan(ctx, c, std::move(steps));
    plan_started(town, c, 0);
    const float period = rule_value(town.rules, RuleKey::HealthPeriod);
    // The next trip depends on the health period: a period of 4 gives 300 seconds. It replaces the
    // wait set at the start.
    cool_down(h, need_goal::kGetMedicine, seconds_to_micros(static_cast<double>(period * 75.0f)));
    return true;
}

// Lets a citizen with a guardian walk up to the guardian's spouse, or to the guardian if there is
// none, and stand there for a while. The position is read once, so the walk doesn't follow a
// target that moves on.
bool think_visit(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    const CitizenIndex c = h.citizen;
    Town& town = ctx.town;
    HM_ASSERT(c < town.citizens.size(), "citizen index outside the citizen list");
    const std::optional<CitizenIndex> guardian = town.citizens[c].guardian;
    if (!guardian) return false;
    HM_ASSERT(*guardian < town.citizens.size(), "guardian outside the citizen list");
    CitizenIndex target = *guardian;
    if (const auto spouse = town.citizens[*guardian].spouse) {
        // A bound of 1 always gives 0: the spouse is the one visited.
        core::rand_below(ctx.rng, 1);
        target = *spouse;
    }
    HM_ASSERT(target < town.agents.character_records.size(), "visit target outside the character list");
    const std::int32_t target_cell = cell_under(ctx, town.agents.character_records[target].position);
    // The target's own cell may not be passable, so the nearest one that is gets used. If there is
    // none, the visit fails without changing the plan.
    const auto stand = path::nearest_passable_cell(static_cast<std::int32_t>(ctx.width), town.town_map.cell_types,
                                                   target_cell, citizen_cell_of(ctx, c), kNeedWalkMask);
    if (!stand) return false;
    // A draw of 0 gives 3 seconds, one of 0.5 gives 6.5. This draw comes before the one for the
    // walking pace.
    const float idle = 3.0f + 7.0f * core::rand_float(ctx.rng);
    std::vector<CharacterAction> steps;
    steps.push_back(needs_walk_to(cell_world_position(ctx, *stand), core::rand_float_tol(ctx.rng)));
    steps.push_back(action::PlayAnimation{.clip = 0, .duration = seconds_to_micros(static_cast<double>(idle)), .elapsed = 0});
    // plan_started isn't called, so a visit leaves the citizen's job and supply activity as they
    // were.
    replace_plan(ctx, c, std::move(steps));
    return true;
}

// Plans a visit to a building chosen by the caller. The message goes out on arrival, before the 5
// seconds of work, while the food and warmth trips send theirs after it.
void plan_building_visit(TownContext& ctx, CitizenIndex c, EntityId building) {
    HM_ASSERT(building < ctx.town.placed.size(), "placed index outside the placed list");
    std::vector<CharacterAction> steps;
    steps.push_back(needs_walk_to(building_access_point(ctx, building), core::rand_float_tol(ctx.rng)));
    steps.push_back(message_to_self(0, building));
    steps.push_back(needs_work(8, 5'000'000, -1000.0f));
    replace_plan(ctx, c, std::move(steps));
    plan_started(ctx.town, c, 0);
}

namespace {

// Turns the goal number into the need: the food goal gives 0 and the fuel goal 1. This relies on
// the fuel goal directly following the food goal.
bool think_home_goal(GoalHandlerContext& h) {
    const std::uint32_t goal = h.goal;
    HM_ASSERT(goal == need_goal::kStockHomeFood || goal == need_goal::kStockHomeFuel, "not a home supply goal");
    return think_home(h, goal - static_cast<std::uint32_t>(need_goal::kStockHomeFood), h.home_reachable);
}

}  // namespace

// The normal and the urgent goal of a need share one handler, which decides by the citizen's
// hunger or cold and not by the goal that called it. The building visit is set on the table itself
// because it takes a building instead of a goal context.
void add_needs_goal_handlers(GoalTable& table) {
    auto& g = table.goals;
    g[need_goal::kEat] = g[need_goal::kEatUrgently] = &think_food;
    g[need_goal::kWarmUp] = g[need_goal::kWarmUpUrgently] = &think_warmth;
    g[need_goal::kGetMedicine] = &think_supply_run;
    g[need_goal::kStockHomeFood] = g[need_goal::kStockHomeFuel] = &think_home_goal;
    g[static_cast<std::size_t>(GoalKind::Visit)] = &think_visit;
    table.plan_building_visit = &plan_building_visit;
}

}  // namespace hm::game
