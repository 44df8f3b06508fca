// Storage orders and the clearing jobs of abandoned homes.
#include "hm/game/layout/piles/storage.hpp"

#include <memory>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Sends citizens to storage with the goods they carry, and separately files or withdraws clearing
// jobs at homes. A storage order first searches for places and cancels the citizen's old order
// only once it has found one. It then builds the new order on the emptied action stack, last step
// first. The home check compares residents, stock and the present job of each home and changes the
// job only when they disagree.
constexpr Micros kStorageWork = 750'000;

// `inventory` indexes town.inventories, `stand` is the point walked to, and `entity` is the
// storage building the citizen turns to face there.
struct FoundPlace {
    std::uint64_t inventory = 0;
    Vec3 stand{};
    EntityId entity = 0;
};

// The places found for one storage order and their walking speeds, kept on
// the thread from one order to the next.
struct StorageOrderScratch {
    std::vector<FoundPlace> found{};
    std::vector<float> speeds{};
};

// Places of one order: one per kind of goods a citizen carries.
constexpr std::size_t kOrderPlaceRoom = 8;

CharacterAction piles_walk_to(Vec3 target, std::int32_t flags, float speed) {
    auto m = new_move_record();
    m->walk_clip = 4;
    m->stand_clip = 0;
    m->path_index = -1;
    m->target = target;
    m->flags = flags;
    m->cost_mode = 0;
    m->speed_factor = speed;
    return m;
}

}  // namespace

// A citizen with nothing to carry, or with no place for any of it, keeps its present order
// untouched.
void order_to_storage(TownContext& ctx, CitizenIndex citizen) {
    Town& town = ctx.town;
    HM_ASSERT(ctx.width > 0, "town map without cells");
    const std::int32_t start = citizen_cell(ctx, citizen);
    const CitizenRecord& record = town.agents.citizen_records.at(citizen);

    core::ThreadScratch<StorageOrderScratch> claim;
    std::vector<FoundPlace>& found = claim.get().found;
    found.clear();
    for (const InventoryItem& item : record.carried) {
        if (item.count == 0) continue;
        bool placed = false;
        for (const FoundPlace& f : found) {
            HM_ASSERT(f.inventory < town.inventories.size(), "inventory index outside the inventory list");
            // An item that fits a place already found adds no further stop.
            if (goods_fit_capacity(town.raw_materials, town.inventories[f.inventory], item.material, item.count)) {
                placed = true;
                break;
            }
        }
        if (placed) continue;
        const StockSearchResult r = find_storage_place(ctx, item.material, item.count, start);
        // An item without a place is passed over; the others still get their stops.
        if (!r.found) continue;
        HM_ASSERT(r.position < town.storages.size(), "storage place outside the storage list");
        found.push_back({r.inventory, r.target.position, town.storages[r.position].placed});
    }
    if (found.empty()) return;

    // With no job passed in, the old job's claims are queued as job changes and not released on
    // the spot.
    cancel_citizen_order(ctx, citizen, nullptr);
    // Filled after the cancel, which replaces the whole stack and this list with it.
    auto& on_empty = town.agents.character_records.at(citizen).actions.on_empty;
    on_empty.clear();
    on_empty.push_back(ActionEntry{
        action::SendComponentMessage{ComponentMessage{.component_type = kComponentCitizenAI}}, false});

    // A citizen standing on ground it could not walk on may still walk off it.
    const std::uint8_t kind = cell_kind_of(town.town_map.cell_types.at(static_cast<std::size_t>(start)));
    // One bit per kind of cell: kind 5 adds 0x20 to the usual mask.
    const std::int32_t flags = kOrderWalkMask | static_cast<std::int32_t>(1u << kind);
    std::vector<float>& speeds = claim.get().speeds;
    speeds.clear();
    // One speed per stop, all drawn before the first push.
    for (std::size_t i = 0; i < found.size(); ++i) speeds.push_back(1.0f + 0.1f * core::rand_float_tol(ctx.rng));

    // Pushed in the reverse of the running order: the final drop first, then
    // the places from the first found (visited last) on.
    push_citizen_action(ctx, citizen, action::DropOffRawMaterial{.storage = -1, .material = -1, .count = -1,
                                                                 .redirect = true});
    // Each stop runs from the bottom of this body up: walk, work, drop the goods, show the tool,
    // work again. With places A and B found in that order, the citizen visits B, then A, and then
    // makes the final drop.
    for (std::size_t i = 0; i < found.size(); ++i) {
        const FoundPlace& f = found[i];
        const float facing = order_facing(f.stand, entity_position(ctx, f.entity));
        push_citizen_action(ctx, citizen, action::PerformWork{facing, 7, kStorageWork, 0, false});
        push_citizen_action(ctx, citizen, action::ShowTool{-2});
        push_citizen_action(ctx, citizen,
                            action::DropOffRawMaterial{.storage = static_cast<std::int64_t>(f.inventory),
                                                       .material = -1, .count = -1, .redirect = false});
        push_citizen_action(ctx, citizen, action::PerformWork{facing, 6, kStorageWork, 0, false});
        push_citizen_action(ctx, citizen, piles_walk_to(f.stand, flags, speeds[i]));
    }

    // A storage order is no job, so the record is marked active with kNoJob, and the profession
    // flag is not considered.
    CitizenRecord& changed = town.agents.citizen_records.at(citizen);
    set_flag(changed.health_events, HealthEvent::Active);
    changed.supply_activity = 0;
    changed.job = kNoJob;
}

// Makes room ahead of time so that orders with up to eight places need not grow the lists. The
// scratch belongs to the thread, so this helps only the thread that calls it.
void reserve_storage_order_room(const Town& town) {
    {
        // The inner block gives the scratch back before the storage search reserves its own room.
        core::ThreadScratch<StorageOrderScratch> claim;
        StorageOrderScratch& lists = claim.get();
        lists.found.reserve(kOrderPlaceRoom);
        lists.speeds.reserve(kOrderPlaceRoom);
    }
    reserve_storage_place_room(town);
}

// A home with goods, no residents and no job gets a clearing job; a job is withdrawn once the
// stock is empty. Every other case is left alone, so a home that gains residents during clearing
// keeps its job until the goods are gone.
void refresh_home_clear_job(TownContext& ctx, JobRegistry& registry,
                            std::span<const std::pair<EntityId, Micros>> entities) {
    Town& town = ctx.town;
    for (const auto& [entity, elapsed] : entities) {
        (void)elapsed;
        const auto home = town.building_records.find(entity);
        const auto site = town.sites.find(entity);
        if (home == town.building_records.end() || site == town.sites.end()) continue;
        // The site may still hold the id of a job that has left the registry, so the id alone is
        // not enough.
        const bool job_present = site->second.job >= 0 && registry.works.contains(site->second.job);
        std::size_t residents = 0;
        // Counts people and not families, so a home whose families are all empty counts as
        // unoccupied.
        for (const auto& family : home->second.families) residents += family.size();
        const bool occupied = residents != 0;
        HM_ASSERT(site->second.inventory < town.inventories.size(), "inventory index outside the inventory list");
        const bool empty = inventory_fill(town.raw_materials, town.inventories[site->second.inventory]) == 0;
        if (!job_present && !occupied && !empty) {
            HM_ASSERT(ctx.width > 0, "town map without cells");
            const auto w = static_cast<std::int32_t>(ctx.width);
            const PlacedEntity& p = town.placed.at(entity);
            Job job;
            job.kind = job::ClearStorage{};
            job.entity = entity;
            job.profession = town.profession_settings.laborer;
            // The middle cell of the home: 4 by 3 cells at x 10, y 20 on a map 100 wide give x 12,
            // y 21, which is cell 2112.
            job.cell = core::wrapping_add(core::wrapping_add(p.x, p.w / 2),
                                          core::wrapping_mul(core::wrapping_add(p.y, p.h / 2), w));
            site_add_job(ctx, registry, entity, std::move(job), 1, false);
        } else if (job_present && empty) {
            site_remove_job(ctx, registry, entity);
        }
    }
}

}  // namespace hm::game
