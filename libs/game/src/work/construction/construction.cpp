// Construction actions and structure floors.
#include "hm/game/work/construction/construction.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/economy/common.hpp"
#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/model/buildings.hpp"

namespace hm::game {

namespace {

// The bounds of a structure before its first point.
constexpr float kNoBound = 3.4e38f;
constexpr float kBoundMargin = 0.05f;

// Two steps lead to the template: entity to placed record, then template index to list. The index
// is checked because operator[] does not do so itself. The reference points into the town's list
// and must not be kept across a change of that list.
const EntityTemplate& construction_template_of(const TownContext& ctx, EntityId id) {
    const PlacedEntity& p = placed_at(ctx, id);
    HM_ASSERT(p.template_index < ctx.town.templates.size(), "template index outside the template list");
    return ctx.town.templates[p.template_index];
}

const RawMaterial& construction_material_at(const TownContext& ctx, std::uint64_t material) {
    HM_ASSERT(material < ctx.town.raw_materials.size(), "material index outside the material table");
    return ctx.town.raw_materials[material];
}

// A site stores an index instead of a pointer, so it stays valid when the inventory list moves in
// memory. The reference returned here does not, and should be fetched again after anything that
// may add inventories.
Inventory& inventory_of(TownContext& ctx, const Site& site) {
    HM_ASSERT(site.inventory < ctx.town.inventories.size(), "inventory index outside the list");
    return ctx.town.inventories[site.inventory];
}

// The cost entries: the materials of one stage, each with its amount.
const std::vector<MaterialNeed>& stage_needs(const SiteTemplate& t) {
    // The empty list is static so that the returned reference outlives the call. When the template
    // lists several entries, the first one is used.
    static const std::vector<MaterialNeed> kNone;
    return t.material_needs.empty() ? kNone : t.material_needs.front();
}

std::int32_t centre_cell(const TownContext& ctx, EntityId building) {
    return footprint_centre_cell(placed_at(ctx, building), ctx.width);
}


// The product a·b, with w as the scalar part. It is not commutative, so the order of the operands
// in to_world decides which way a point turns.
Quaternion hamilton(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A structure point in the world: q⁻¹·s·q + translation.
Vec3 to_world(const FloorStructure& r, Vec3 s) {
    const Quaternion q = r.rotation;
    // Dividing the conjugate by the squared length gives a true inverse even when the rotation is
    // not of unit length. An all-zero rotation would divide by zero, so it is used as it stands;
    // the product is then zero and the point lands on the translation.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const Quaternion qi = n == 0.0f ? q : Quaternion{-q.x / n, -q.y / n, -q.z / n, q.w / n};
    const Quaternion v = hamilton(hamilton(qi, Quaternion{s.x, s.y, s.z, 0.0f}), q);
    return {v.x + r.translation.x, v.y + r.translation.y, v.z + r.translation.z};
}


}  // namespace

// The result has one entry per material need, in the order of the needs, which lets callers match
// the two by position. With needs for materials 7 and 9 and a store holding 8 of material 9, 3 of
// them reserved, it returns 0 and 5.
std::vector<std::int32_t> delivered_amounts(const TownContext& ctx, EntityId site) {
    const auto it = ctx.town.sites.find(site);
    HM_ASSERT(it != ctx.town.sites.end(), "no entry found for key");
    const Site& s = it->second;
    HM_ASSERT(s.inventory < ctx.town.inventories.size(), "inventory index outside the list");
    const Inventory& inv = ctx.town.inventories[s.inventory];
    std::vector<std::int32_t> out;
    for (const auto& [amount, material] : stage_needs(site_template_of(ctx, s))) {
        std::int32_t free = 0;
        for (const InventoryItem& item : inv.items) {
            if (item.material != material) continue;
            // Reserved units are already promised elsewhere, so they do not count as delivered.
            // The search ends at the first entry of the material; a material without an entry
            // stays at 0.
            free = core::saturating_sub(item.count, item.reserved);
            break;
        }
        out.push_back(free);
    }
    return out;
}

void building_placed_callback(TownFloors& floors, std::int64_t width, EntityId entity, FloorStructure structure) {
    // An earlier record of the same entity has to go before the counts are raised, or registering
    // it twice would count its cells twice.
    remove_floor_record(floors, width, entity);
    // Rows and columns run in 64 bits, so that adding a size to a cell near the 32-bit limit
    // cannot overflow.
    for (std::int64_t row = structure.cell_y; row < std::int64_t{structure.cell_y} + structure.cell_h; ++row) {
        for (std::int64_t col = structure.cell_x; col < std::int64_t{structure.cell_x} + structure.cell_w; ++col) {
            const std::int64_t at = col + row * width;
            if (at < 0 || static_cast<std::size_t>(at) >= floors.floor_counts.size()) continue;
            // Floors may overlap on a cell, which is why a count is kept instead of a flag: taking
            // one floor away must leave the others standing.
            auto& count = floors.floor_counts[static_cast<std::size_t>(at)];
            count = static_cast<std::uint8_t>(count + 1u);
        }
    }
    // The bounds start inverted, lowest above highest, so the first real point replaces them. A
    // structure without triangles keeps them inverted, and no position then lies inside.
    FloorBounds b{kNoBound, kNoBound, -kNoBound, -kNoBound};
    for (const Triangle& tri : structure.triangles) {
        for (const Vec3& point : tri.points) {
            const Vec3 p = to_world(structure, point);
            // A comparison with NaN is false, so a NaN coordinate leaves the
            // bounds as they are.
            if (p.x < b.min_x) b.min_x = p.x;
            if (p.x > b.max_x) b.max_x = p.x;
            if (p.y < b.min_y) b.min_y = p.y;
            if (p.y > b.max_y) b.max_y = p.y;
        }
    }
    b = {b.min_x - kBoundMargin, b.min_y - kBoundMargin, b.max_x + kBoundMargin, b.max_y + kBoundMargin};
    floors.floor_bounds.insert_or_assign(entity, b);
    // The structure is moved away here, so this must stay the last use: the loops above still read
    // its cells and triangles.
    floors.floor_structures.insert_or_assign(entity, std::move(structure));
}

// Prepares a site for gathering. If the materials are already there it goes straight on to
// building; otherwise it posts a laborer's job and turns the site's inventory into an empty store
// fitted to the needs.
void construction_wait_for_materials(TownContext& ctx, JobRegistry& registry, EntityId building) {
    Town& town = ctx.town;
    {
        Site& site = site_at(ctx, building);
        // A site without a chosen number of stages counts as one. The value multiplies the
        // material capacity below and later the total construction work.
        site.build_stages = site.stages.value_or(1);
    }
    queue_site_rectangle(ctx, building);
    // The state may be entered more than once, so the building is added just when it is missing.
    // construction_end_building takes it out again.
    if (std::find(town.constructions.begin(), town.constructions.end(), building) == town.constructions.end())
        town.constructions.push_back(building);
    if (site_materials_ready(ctx, building)) {
        post_site_state(ctx, building, SiteState::Building);
        return;
    }
    // The delivered amounts must be read before the inventory is cleared further down; afterwards
    // they would all be zero and the job would ask for the same goods again.
    std::vector<std::int32_t> delivered = delivered_amounts(ctx, building);
    job::GatherRawMaterials gather;
    // transit gets one zero per need. Its size is taken before the move on the next line, which
    // leaves the delivered list without dependable contents.
    gather.transit.assign(delivered.size(), 0);
    gather.stored = std::move(delivered);
    Job job;
    job.kind = std::move(gather);
    job.entity = building;
    job.id = kNoJob;
    job.cell = centre_cell(ctx, building);
    job.profession = town.profession_settings.laborer;
    job.priority = -1;
    site_add_job(ctx, registry, building, std::move(job), 0x2001, true);

    // The site is looked up again instead of reusing a reference from before site_add_job, which
    // receives the whole context and may change the site.
    const Site& site = site_at(ctx, building);
    Inventory& inv = inventory_of(ctx, site);
    // What lay here has already been copied into the job's stored amounts.
    inv.items.clear();
    std::int32_t capacity = 0;
    std::uint32_t accepts = 0;
    for (const auto& [amount, material] : stage_needs(site_template_of(ctx, site))) {
        const RawMaterial& m = construction_material_at(ctx, material);
        // Capacity is the sum of amount × unit size × stages. Needs of 10 at size 4 and 5 at size
        // 2 with 3 stages give 120 + 30 = 150. Saturating steps hold an extreme value at the limit
        // instead of letting it wrap to a negative capacity.
        capacity = core::saturating_add(
            capacity, core::saturating_mul(core::saturating_mul(amount, m.unit_size), site.build_stages));
        accepts |= m.flags;
    }
    inv.capacity = capacity;
    inv.accepts = accepts;
}

// This can run again and again: it changes nothing until the materials are ready. Then the
// gathering job is removed first, so that it does not stay on the site once building is posted.
void construction_check_materials(TownContext& ctx, JobRegistry& registry, EntityId building) {
    if (!site_materials_ready(ctx, building)) return;
    site_remove_job(ctx, registry, building);
    post_site_state(ctx, building, SiteState::Building);
}

void construction_start_building(TownContext& ctx, JobRegistry& registry, EntityId building) {
    Town& town = ctx.town;
    mark_entity(town.marks, town.town_changed, building);
    HM_ASSERT(building < town.placed.size(), "placed index outside the placed list");
    // Stage 0 replaces kNoIndex, which the demolition code reads as no stage shown.
    town.placed[building].stage = 0;
    job::BuildStructure work;
    // The list has one entry per part counted by site_parts_total, and none is occupied when the
    // work starts.
    work.occupied.assign(site_parts_total(ctx, building), 0);
    Job job;
    job.kind = std::move(work);
    job.entity = building;
    job.id = kNoJob;
    job.cell = centre_cell(ctx, building);
    job.profession = town.profession_settings.builder;
    job.priority = -1;
    site_add_job(ctx, registry, building, std::move(job), 0x2001, true);
}

// Clears what construction left behind: the entry in the construction list, the workplace block
// and, for pastures, the cells. It then queues view updates for the building first, its parts next
// and the display range last.
void construction_end_building(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    std::erase(town.constructions, building);
    // A building need not be a workplace. If it is one, just the DisabledByCause flag is cleared,
    // so a block set for another reason remains.
    if (const auto w = town.professions.workplaces.find(building); w != town.professions.workplaces.end())
        clear_flag(w->second.flags, WorkplaceFlag::DisabledByCause);
    if (town.characters.pasture_livestock.contains(building)) {
        // Which cells belong to a pasture is decided by a building rule reached through the hooks,
        // so both pointers are needed before the call.
        HM_ASSERT(ctx.hooks.building_rules != nullptr && ctx.hooks.building_rules->pasture_collect_cells != nullptr,
                  "no pasture cell rule");
        const std::vector<std::int32_t> cells = ctx.hooks.building_rules->pasture_collect_cells(ctx, building);
        TownMap& map = town.town_map;
        for (const std::int32_t cell : cells) {
            // Pasture cells go back to flat ground and lose their occupancy, so the finished
            // building does not block its own field.
            set_cell_type(map, cell, kKindFlat);
            map.occupancy[static_cast<std::size_t>(cell)].set = 0;
        }
    }
    const std::vector<EntityId> parts = site_at(ctx, building).parts;
    if (construction_template_of(ctx, building).has_model) town.view_updates.push_back({0, 0, 0.0f, building});
    for (const EntityId part : parts)
        if (construction_template_of(ctx, part).has_model) town.view_updates.push_back({0, 0, 0.0f, part});
    if (const EntityTemplate& t = construction_template_of(ctx, building); t.display_range)
        town.view_updates.push_back({2, 0, t.display_start, building});
}

// The gathered materials become part of the building: they are counted in the statistics and then
// dropped. The same inventory is afterwards set up as the building's working store.
void construction_completed(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    Site& site = site_at(ctx, building);
    Inventory& inv = inventory_of(ctx, site);
    for (const InventoryItem& item : inv.items) {
        const std::optional<std::int32_t> k = formats::material_category_of_flags(construction_material_at(ctx, item.material).flags);
        // A material whose flags give no category is left out of the statistics, but it is cleared
        // with the rest below.
        if (!k) continue;
        auto& counter = town.statistics.by_category[static_cast<std::size_t>(*k)];
        counter = core::saturating_add(counter, item.count);
    }
    inv.items.clear();
    const SiteTemplate& t = site_template_of(ctx, site);
    // Without storage in the template, the limits from the gathering phase are set to zero, so the
    // finished building takes in no goods.
    if (!t.storage) {
        inv.capacity = 0;
        inv.accepts = 0;
    } else {
        const PlacedEntity& p = placed_at(ctx, building);
        inv.accepts = t.storage->accepted;
        // Storage per area grows with the footprint: an amount of 20 on 3 by 4 cells gives 240.
        // Otherwise the amount is the whole capacity, whatever the size.
        inv.capacity = t.storage->per_area ? core::saturating_mul(t.storage->amount, core::saturating_mul(p.w, p.h))
                                           : t.storage->amount;
    }
    site.machine_active = true;
}

void structure_register_floors(TownContext& ctx, EntityId building) {
    // Just the parts are registered, not the building itself, and parts whose template has no
    // floor mesh are skipped further on.
    const std::vector<EntityId> parts = site_at(ctx, building).parts;
    for (const EntityId part : parts) {
        register_template_floor(ctx.town.town_map.floors, ctx.width, part, placed_at(ctx, part), construction_template_of(ctx, part));
    }
}

void register_template_floor(TownFloors& floors, std::int64_t width, EntityId entity, const PlacedEntity& placed,
                             const EntityTemplate& t) {
    if (!t.floor_mesh) return;
    FloorStructure r;
    r.triangles = t.floor_mesh->triangles;
    r.cell_x = placed.x;
    r.cell_y = placed.y;
    r.cell_w = placed.w;
    r.cell_h = placed.h;
    // Quaternions take half the angle, and the last factor turns degrees into radians: a yaw of 90
    // gives about 0.785.
    const float h = placed.yaw * 0.5f * 0.017453292f;
    // The minus sign belongs with the q⁻¹·s·q order in to_world; together they turn by plus yaw.
    // At 90 degrees the point (1, 0, 0) lands on (0, 1, 0). Changing the sign or the order alone
    // would turn floors the wrong way.
    r.rotation = {0.0f, 0.0f, -core::crt_sinf(h), core::crt_cosf(h)};
    r.translation = placed.position;
    building_placed_callback(floors, width, entity, std::move(r));
}

// Some of these functions take the job registry and some do not; site_action_of gives them one
// common form for the table. Its second argument, kHandled or kPassed, is fixed per action, so
// changing it affects the site machine and not the function itself.
void add_construction_site_actions(SiteActionTable& table) {
    table.set(SiteAction::ConstructionWaitForMaterials, &site_action_of<construction_wait_for_materials, kHandled>);
    table.set(SiteAction::ConstructionCheckMaterials, &site_action_of<construction_check_materials, kHandled>);
    table.set(SiteAction::ConstructionStartBuilding, &site_action_of<construction_start_building, kHandled>);
    table.set(SiteAction::ConstructionEndBuilding, &site_action_of<construction_end_building, kHandled>);
    table.set(SiteAction::ConstructionCompleted, &site_action_of<construction_completed, kPassed>);
    table.set(SiteAction::RegisterFloors, &site_action_of<structure_register_floors, kPassed>);
}

}  // namespace hm::game
