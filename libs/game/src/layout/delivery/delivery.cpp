// Material delivery to sites and the patience rule of jobs.
#include "hm/game/layout/delivery/delivery.hpp"

#include <algorithm>
#include <memory>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// In microseconds, so 0.75 seconds; the same duration is given in seconds where
// order_work_duration is called, and the two must agree.
constexpr Micros kCarryWork = 750'000;
// These five are positions in the rule thresholds, not the limits themselves. The values are read
// with threshold_i32 or threshold_f32, and the type must suit the entry.
constexpr std::size_t kMinimumDistance = 16;
constexpr std::size_t kMaximumDistance = 17;
constexpr std::size_t kPatienceMonths = 18;
constexpr std::size_t kNearDistance = 19;
constexpr std::size_t kWarmthThreshold = 20;

// Returns the first entry for the material, or null if there is none. The pointer leads into
// inv.items and must not be kept across a change to that list.
InventoryItem* find_item(Inventory& inv, std::uint64_t material) {
    for (auto& item : inv.items)
        if (item.material == material) return &item;
    return nullptr;
}

// Raises the reservation by `n`, never above what is stored.
void reserve(Inventory& inv, std::uint64_t material, std::int32_t n) {
    InventoryItem* item = find_item(inv, material);
    if (item == nullptr || n <= 0) return;
    // With 10 stored and 7 reserved, a request for 5 raises the reservation by 3. If more is
    // reserved than stored, the room is zero and the reservation stays as it is.
    const std::int32_t room = std::max(0, core::saturating_sub(item->count, item->reserved));
    item->reserved = core::saturating_add(item->reserved, std::min(n, room));
}

// The speed comes from the caller, so that the random draws happen in a fixed order there and not
// while the steps are being listed.
CharacterAction walk_to(Vec3 target, std::int32_t clip, float speed) {
    auto m = new_move_record();
    m->walk_clip = clip;
    m->stand_clip = 0;
    m->path_index = -1;
    m->target = target;
    m->flags = kOrderWalkMask;
    m->cost_mode = 0;
    m->speed_factor = speed;
    return m;
}

}  // namespace

// Checks the first list of needs against what is stored and not reserved, for all build stages
// together. With 4 needed per stage and 3 stages the site must have 12 free, so 14 stored with 3
// reserved is not enough. A template without needs is ready at once.
bool site_materials_ready(const TownContext& ctx, EntityId site) {
    const auto it = ctx.town.sites.find(site);
    HM_ASSERT(it != ctx.town.sites.end(), "no entry found for key");
    const Site& s = it->second;
    HM_ASSERT(s.template_index < ctx.town.site_templates.size(), "site template index out of range");
    HM_ASSERT(s.inventory < ctx.town.inventories.size(), "inventory index out of range");
    const SiteTemplate& t = ctx.town.site_templates[s.template_index];
    if (t.material_needs.empty()) return true;
    const Inventory& inv = ctx.town.inventories[s.inventory];
    for (const auto& [amount, material] : t.material_needs.front()) {
        // Stays zero for a material the inventory does not list, so a positive need for it fails.
        std::int32_t free = 0;
        for (const auto& item : inv.items) {
            if (item.material == material) {
                free = core::saturating_sub(item.count, item.reserved);
                break;
            }
        }
        if (free < core::saturating_mul(amount, s.build_stages)) return false;
    }
    return true;
}

// Orders a trip from a source inventory to a target. The goods are reserved when the order is
// given, not on arrival, so that orders made while the citizen walks see the smaller free stock.
void order_material_delivery(TownContext& ctx, CitizenIndex citizen, Job& job, const DeliveryRequest& r) {
    Town& town = ctx.town;
    cancel_citizen_order(ctx, citizen, &job);
    auto& on_empty = town.agents.character_records.at(citizen).actions.on_empty;
    on_empty.clear();
    on_empty.push_back(ActionEntry{
        action::SendComponentMessage{ComponentMessage{.component_type = kComponentCitizenAI}}, false});

    const float g = order_facing(r.target_stand, entity_position(ctx, r.target));
    const float h = order_facing(r.source_stand, entity_position(ctx, r.source));
    const Micros work_time = r.use_tool != 0 ? order_work_duration(ctx, citizen, {kCarryWork, 0.75f}) : kCarryWork;

    HM_ASSERT(r.source_inventory < town.inventories.size(), "inventory index out of range");
    Inventory& source = town.inventories[r.source_inventory];
    std::vector<MaterialCount> load = take_item_list();
    // A list of goods takes precedence over the single material and count. Each entry is loaded
    // with the number asked for, while reserve stops at what is stored.
    if (!r.goods.empty()) {
        for (const auto& [material, n] : r.goods) {
            load.emplace_back(static_cast<std::int64_t>(material), n);
            reserve(source, material, n);
        }
    } else {
        std::int32_t n = r.count;
        // A negative count means as much as the citizen can take. With a capacity of 100 and a
        // unit size of 30 that is 3, or 2 if only 2 are free. The unit size is raised to at least
        // 1 to avoid dividing by zero.
        if (n < 0) {
            HM_ASSERT(r.material < town.raw_materials.size(), "material index out of range");
            const InventoryItem* item = find_item(source, r.material);
            const std::int32_t free = item == nullptr ? 0 : core::saturating_sub(item->count, item->reserved);
            const std::int32_t unit = std::max(town.raw_materials[r.material].unit_size, 1);
            n = std::min(free, town.agents.citizen_records.at(citizen).capacity / unit);
        }
        load.emplace_back(static_cast<std::int64_t>(r.material), n);
        reserve(source, r.material, n);
    }

    // The target speed is drawn before the source speed. Swapping the two lines would change the
    // outcome for a given random state.
    const float to_target = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);
    const float to_source = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);
    const bool tool = r.use_tool != 0;
    std::vector<CharacterAction> s;
    s.push_back(walk_to(r.source_stand, 1, to_source));
    s.push_back(action::PerformWork{h, 6, work_time, 0, tool});
    // The order holds one CompleteTask: here, before the goods are picked up, if complete_early is
    // set, otherwise after they are dropped off.
    if (r.complete_early != 0) s.push_back(action::CompleteTask{job.id, r.param});
    s.push_back(action::PickupStoredRawMaterial{static_cast<std::int64_t>(r.source_inventory), std::move(load),
                                                r.pickup_flag != 0});
    s.push_back(action::ShowTool{-2});
    s.push_back(action::PerformWork{h, 7, work_time, 0, tool});
    s.push_back(walk_to(r.target_stand, tool ? 5 : 4, to_target));
    s.push_back(action::PerformWork{g, 6, work_time, 0, tool});
    // For a list of goods both material and count are passed as -1; a single material is named
    // with the count from the request.
    const bool listed = !r.goods.empty();
    s.push_back(action::DropOffRawMaterial{.storage = static_cast<std::int64_t>(r.target_inventory),
                                           .material = listed ? -1 : static_cast<std::int64_t>(r.material),
                                           .count = listed ? -1 : r.count,
                                           .redirect = true});
    if (r.complete_early == 0) s.push_back(action::CompleteTask{job.id, r.param});
    s.push_back(action::ShowTool{-1});
    s.push_back(action::PerformWork{g, 7, work_time, 0, tool});
    for (auto it = s.rbegin(); it != s.rend(); ++it) push_citizen_action(ctx, citizen, std::move(*it));
}

// Fills a delivery request whose target is the site's own inventory. Fields not set here, such as
// use_tool and complete_early, keep the defaults of DeliveryRequest.
void order_gather_for_site(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId site, Vec3 target_stand,
                           std::uint64_t source_inventory, EntityId source, Vec3 source_stand,
                           std::uint64_t material, std::int32_t count, std::int32_t param) {
    const auto it = ctx.town.sites.find(site);
    HM_ASSERT(it != ctx.town.sites.end(), "no entry found for key");
    DeliveryRequest r;
    r.target = site;
    r.target_inventory = it->second.inventory;
    r.source_inventory = source_inventory;
    r.source = source;
    r.material = material;
    r.target_stand = target_stand;
    r.source_stand = source_stand;
    r.count = count;
    r.param = param;
    order_material_delivery(ctx, citizen, job, r);
}

// Decides whether a citizen takes a job at this distance. The accepted distance starts at the
// minimum and widens to the maximum as the job's patience timer fills. Each call also updates the
// job, so it is not a plain query.
bool job_accepts_distance(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t job_cell,
                          std::int32_t worker_cell, Micros clock) {
    // Adds the time since the last call and then moves the base to the present, so that each
    // interval is counted once even when many citizens ask. This happens before the early return
    // below.
    Micros timer = core::saturating_add(job.patience, core::saturating_sub(clock, job.patience_base));
    job.patience = timer;
    job.patience_base = clock;
    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    // Laborers and citizens without a workplace take the job at any distance.
    if (record.profession == ctx.town.profession_settings.laborer || !record.workplace) return true;

    const TravelCost travel = travel_cost_between_cells(ctx, job_cell, worker_cell);

    const std::int32_t months = threshold_i32(ctx.thresholds, kPatienceMonths);
    const float period = static_cast<float>(months) * 300.0f;
    // A month counts as 300 seconds, so a threshold of 2 gives a cap of 600,000,000 microseconds.
    const Micros cap = core::sat_f64_to_i64(static_cast<double>(period) / 0.000001);
    const auto half = static_cast<std::int64_t>(ctx.town.citizens.size() / 2);
    bool changed = false;
    // Once the refusals exceed half the number of citizens, the timer doubles on each call until
    // it reaches the cap. With 40 citizens this begins at the 21st refusal.
    if (timer < cap && half < job.far_count) {
        timer = core::saturating_mul(timer, Micros{2});
        changed = true;
    }
    if (timer < 0 || timer > cap) {
        timer = cap;
        changed = true;
    }
    if (changed) job.patience = timer;

    // The share of the full wait, from 0 to 1. With a minimum of 20 and a maximum of 100, half the
    // wait gives a limit of 60. A period of zero counts as fully waited, which also avoids the
    // division.
    const float waited = period > 0.0f ? static_cast<float>(timer) * 1e-6f / period : 1.0f;
    const std::int32_t lo = threshold_i32(ctx.thresholds, kMinimumDistance);
    const std::int32_t hi = threshold_i32(ctx.thresholds, kMaximumDistance);
    const float span = static_cast<float>(core::saturating_sub(hi, lo));
    const std::int32_t limit = core::saturating_add(lo, core::sat_f32_to_i32(span * waited));

    // Only refusals for distance or a missing route raise far_count; a refusal for cold below does
    // not.
    if (travel.unreachable || limit < travel.cost) {
        job.far_count = core::saturating_add(job.far_count, 1);
        return false;
    }
    // Near jobs are taken whatever the weather. Farther ones within the limit also need the
    // temperature to reach the warmth threshold.
    if (travel.cost <= threshold_i32(ctx.thresholds, kNearDistance)) return true;
    return ctx.temperature >= threshold_f32(ctx.thresholds, kWarmthThreshold);
}

}  // namespace hm::game
