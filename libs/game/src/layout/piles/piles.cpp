// Piles on the ground: creation, pick-up jobs, picking up and removal.
#include "hm/game/layout/piles/piles.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::game {

namespace {

// Looks after goods lying on the map, from creation to removal. One id ties together a placed
// entity, a pile record, a ground cell and, once filed, a pick-up job; creation and removal must
// keep these in step. New piles wait in a list until the queueing step files a job for each. A
// pile ends when it is carried off, outlives its lifetime or is absorbed by a building, and all
// three ways go through remove_pile.
constexpr std::pair<MaterialFlag, std::uint32_t> kClassOrder[] = {
    {MaterialFlag::Food, 2},         {MaterialFlag::Fuel, 4},         {MaterialFlag::Category0, 0x10},
    {MaterialFlag::Category2, 0x40}, {MaterialFlag::Category1, 0x20}, {MaterialFlag::Medicine, 0x100},
    {MaterialFlag::Category10, 0x200}, {MaterialFlag::Tools, 8},      {MaterialFlag::Clothing, 0x80}};

// The upper bound makes the narrowing to 32 bits lossless.
std::int32_t piles_map_width(const TownContext& ctx) {
    HM_ASSERT(ctx.width > 0 && ctx.width <= 0x7FFFFFFF, "town map without cells");
    return static_cast<std::int32_t>(ctx.width);
}

// Keeps one entry per material: an existing count grows and stops at the integer limit instead of
// wrapping.
void add_to_items(std::vector<InventoryItem>& items, std::uint64_t material, std::int32_t count) {
    for (auto& item : items) {
        if (item.material == material) {
            item.count = core::saturating_add(item.count, count);
            return;
        }
    }
    items.push_back({material, count, 0});
}

// The pile's cell gives its ground back when the pile still holds it: the
// ground record that `create_pile` wrote is the one tested and cleared, so
// that creating and removing a pile leave the map as it was.
void release_pile_ground(TownContext& ctx, EntityId pile) {
    // Works after the pile has ended, because remove_pile marks the placed entity dead but leaves
    // it in the list.
    const PlacedEntity& p = ctx.town.placed.at(pile);
    const std::int32_t w = piles_map_width(ctx);
    // Computed in 64 bits, so the check below sees the true index and not a wrapped one.
    const std::int64_t cell = std::int64_t{p.x} + std::int64_t{p.y} * w;
    TownMap& map = ctx.town.town_map;
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < map.ground_cells.size(), "pile cell outside the map");
    CellEntity& ground = map.ground_cells[static_cast<std::size_t>(cell)];
    if (ground.set == 0 || ground.entity != pile) return;
    ground.set = 0;
    const auto c = static_cast<std::int32_t>(cell);
    // `set_cell_type` queues a change across the walkable line and stamps
    // the map.
    set_cell_type(map, c, terrain::tile_class_at(ctx.heights, w, c));
}

}  // namespace

// The table is in order of precedence and the first match wins: flags with both Food and Tools
// give 2, not 8. Flags that match no row give 1.
std::uint32_t pile_class_of_flags(std::uint32_t flags) {
    for (auto [flag, bit] : kClassOrder)
        if (has_flag(flags, flag)) return bit;
    return 1;
}

// Returns kNoIndex and changes nothing when the template has no raw material. The id is the
// entity's index in town.placed, which is why ended entities are kept there. No job is filed here;
// queue_pickup_jobs does that from town.new_piles.
EntityId create_pile(TownContext& ctx, std::uint64_t template_index, std::int32_t x, std::int32_t y,
                     std::int32_t count, float rotation, std::int32_t priority_mode, std::int32_t requested_priority) {
    Town& town = ctx.town;
    HM_ASSERT(template_index < town.templates.size(), "template index outside the template list");
    const EntityTemplate& t = town.templates[template_index];
    if (!t.raw_material) return kNoIndex;
    const std::uint64_t material = *t.raw_material;
    HM_ASSERT(material < town.raw_materials.size(), "material index outside the material table");

    std::int32_t r = core::sat_f32_to_i32(rotation);
    // Lifts a negative angle by just enough whole turns: -90 becomes 270, -360 becomes 0 and -361
    // becomes 359. The sum runs in 64 bits because negating the smallest 32-bit value would
    // overflow. Angles from 0 up are kept as they are.
    if (r < 0) r = static_cast<std::int32_t>(std::int64_t{r} + (-(std::int64_t{r}) + 359) / 360 * 360);

    const std::int32_t w = piles_map_width(ctx);
    const std::int32_t cell = core::wrapping_add(core::wrapping_mul(y, w), x);

    PlacedEntity p;
    p.template_index = template_index;
    p.bucket = t.bucket;
    p.x = x;
    p.y = y;
    p.w = 1;
    p.h = 1;
    if (t.placement) p.placement_values = {std::max((*t.placement)[0], 0), std::max((*t.placement)[1], 0)};
    p.position = cell_world_position(ctx, cell);
    p.yaw = static_cast<float>(r);
    p.alive = 1;
    const EntityId id = town.placed.size();
    town.placed.push_back(p);

    // Gets only the id, so the entity has to be in town.placed first.
    stamp_ground_cells(ctx, id);

    Pile pile;
    pile.priority_mode = priority_mode;
    pile.requested_priority = requested_priority;
    pile.material = material;
    pile.count = count;
    pile.storage_class = pile_class_of_flags(town.raw_materials[material].flags);
    town.piles.insert_or_assign(id, pile);
    town.new_piles.push_back(id);
    return id;
}

// Files one laborer job per new pile and notes its material as known, once per material.
void queue_pickup_jobs(TownContext& ctx, JobRegistry& registry) {
    Town& town = ctx.town;
    // The list is emptied before the loop, so a pile created while jobs are being added waits for
    // the next call and does not disturb this one.
    const std::vector<EntityId> fresh = std::exchange(town.new_piles, {});
    const std::int32_t w = piles_map_width(ctx);
    for (EntityId id : fresh) {
        const auto it = town.piles.find(id);
        // The pile may have been removed since it was created.
        if (it == town.piles.end()) continue;
        const std::uint64_t material = it->second.material;
        if (std::find(town.known_materials.begin(), town.known_materials.end(), material) ==
            town.known_materials.end())
            town.known_materials.push_back(material);

        const PlacedEntity& p = town.placed.at(id);
        Job job;
        job.kind = job::Pickup{};
        job.entity = id;
        job.profession = town.profession_settings.laborer;
        // The middle cell of the entity. A pile is 1 by 1, so the halves are 0 and it is the
        // pile's own cell: x 5, y 2 on a map 100 wide gives 205.
        job.cell = core::wrapping_add(core::wrapping_add(p.x, p.w / 2),
                                      core::wrapping_mul(core::wrapping_add(p.y, p.h / 2), w));
        // A copy, because `it` may no longer be valid once add_job has run.
        const Pile filed = it->second;
        const JobId job_id = add_job(registry, std::move(job), filed.storage_class, filed.priority_mode,
                                     filed.requested_priority, ctx);
        // `add_job` may remove an older job and with it change the piles.
        const auto again = town.piles.find(id);
        if (again == town.piles.end()) continue;
        again->second.pickup_job = job_id;
        // A pile with an owner also lists its job at the owner's site, provided that site has its
        // pick-up switched on.
        if (!filed.owner) continue;
        const auto site = town.sites.find(*filed.owner);
        if (site != town.sites.end() && site->second.pickup && site->second.pickup->on == 1)
            site->second.pickup->cells.push_back(job_id);
    }
}

// With 50 in the pile and a trip count of 20, the citizen gets 20, and 30 stay behind unclaimed. A
// trip count of 0, or one that covers the whole count, takes everything and ends the pile. A pile
// already gone is ignored.
void pickup_pile(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, EntityId pile) {
    const auto it = ctx.town.piles.find(pile);
    if (it == ctx.town.piles.end()) return;
    Pile& p = it->second;
    if (p.trip_count > 0 && p.trip_count < p.count) {
        // A pile bigger than a pair of empty hands: this trip takes a part,
        // and the rest waits for the next with its job still open.
        add_to_items(ctx.town.agents.citizen_records.at(citizen).carried, p.material, p.trip_count);
        p.count -= p.trip_count;
        p.trip_count = 0;
        p.claimer.reset();
        p.state = 0;
        return;
    }
    // The goods are handed over before the removal, which destroys the record `p` refers to.
    add_to_items(ctx.town.agents.citizen_records.at(citizen).carried, p.material, p.count);
    remove_pile(ctx, registry, pile);
}

// Safe to repeat for the same id: the second call finds no pile and returns.
void remove_pile(TownContext& ctx, JobRegistry& registry, EntityId pile) {
    const auto it = ctx.town.piles.find(pile);
    if (it == ctx.town.piles.end()) return;
    const JobId job = it->second.pickup_job;
    // Erased before the job is removed, so code reached from remove_job no longer finds the pile;
    // the job id has to be read first. A negative id means there is no job to remove.
    ctx.town.piles.erase(it);
    if (job >= 0) remove_job(registry, job, ctx);
    ctx.town.placed.at(pile).alive = 0;
    ctx.town.ended.push_back(pile);
    release_pile_ground(ctx, pile);
    ctx.town.town_changed = true;
}

// Adds the elapsed time to each pile's age and lists those past the limit; an age exactly equal to
// it still stays. Entities that are not piles are skipped. Nothing is removed here.
std::vector<EntityId> collect_expired_piles(TownContext& ctx, std::span<const std::pair<EntityId, Micros>> elapsed) {
    std::vector<EntityId> expired;
    for (const auto& [entity, time] : elapsed) {
        const auto it = ctx.town.piles.find(entity);
        if (it == ctx.town.piles.end()) continue;
        it->second.age = core::saturating_add(it->second.age, time);
        if (it->second.age > kPileLifetime) expired.push_back(entity);
    }
    return expired;
}

// The list is complete before the first removal, and an id listed twice is removed once, since
// remove_pile ignores unknown piles.
void remove_piles_of(TownContext& ctx, JobRegistry& registry, std::span<const std::pair<EntityId, Micros>> elapsed) {
    for (EntityId id : collect_expired_piles(ctx, elapsed)) remove_pile(ctx, registry, id);
}

// Moves each pile under the building into the building's inventory, whole or not at all: one that
// does not fit stays on the ground. Does nothing for a building without a site.
void store_piles_on_footprint(TownContext& ctx, JobRegistry& registry, EntityId building) {
    Town& town = ctx.town;
    const auto site = town.sites.find(building);
    if (site == town.sites.end()) return;
    const std::uint64_t inventory = site->second.inventory;
    HM_ASSERT(inventory < town.inventories.size(), "inventory index outside the inventory list");
    const PlacedEntity p = town.placed.at(building);
    const std::int32_t w = piles_map_width(ctx);
    for (std::int64_t y = p.y; y < std::int64_t{p.y} + p.h; ++y) {
        for (std::int64_t x = p.x; x < std::int64_t{p.x} + p.w; ++x) {
            const std::int64_t cell = x + y * w;
            HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < town.town_map.ground_cells.size(),
                      "building cell outside the map");
            // Copied because remove_pile clears this very cell while its entity id is still in
            // use.
            const CellEntity ground = town.town_map.ground_cells[static_cast<std::size_t>(cell)];
            if (ground.set == 0) continue;
            // The cell may be held by something other than a pile, such as a building.
            const auto pile = town.piles.find(ground.entity);
            if (pile == town.piles.end()) continue;
            Inventory& inv = town.inventories[inventory];
            if (!goods_fit_capacity(town.raw_materials, inv, pile->second.material, pile->second.count)) continue;
            // Comes before the removal, which invalidates `pile`.
            add_to_items(inv.items, pile->second.material, pile->second.count);
            remove_pile(ctx, registry, ground.entity);
        }
    }
}

namespace {

// Reports true whether or not a pile was stored.
bool act_absorb_piles(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint8_t) {
    store_piles_on_footprint(ctx, registry, building);
    return true;
}

}  // namespace

void add_piles_site_actions(SiteActionTable& table) { table.set(SiteAction::AbsorbPiles, &act_absorb_piles); }

}  // namespace hm::game
