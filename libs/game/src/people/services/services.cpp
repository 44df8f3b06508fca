// Service buildings and happiness sources.
#include "hm/game/people/services/services.hpp"

#include <algorithm>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/work/stock/stock.hpp"

namespace hm::game {

namespace {

// Larger kinds are lowered to this value before they reach the area grid, so a part of kind 7 is
// entered as kind 5.
constexpr std::uint32_t kLargestAreaKind = 5;

const SiteTemplate& services_template_of(const Town& town, const Site& site) {
    HM_ASSERT(site.template_index < town.site_templates.size(), "site template index outside the list");
    return town.site_templates[site.template_index];
}

// The happiness part of a source, none for a site that is not one.
const HappinessSettings* source_settings(const Town& town, EntityId id) {
    const Site* site = find_site(town, id);
    if (site == nullptr) return nullptr;
    const auto& part = services_template_of(town, *site).happiness;
    // A part whose mode is kHappinessNone counts as no part at all, so the callers need only a
    // null test. The returned pointer leads into the town's template list and must not outlive a
    // change to that list.
    if (!part || part->mode == kHappinessNone) return nullptr;
    return &*part;
}

// Null means that the building has no workplace. The callers treat this differently:
// clear_unstaffed_service_visitors takes it as unstaffed, while happiness_source_active lets it
// pass.
Workplace* workplace_of(Town& town, EntityId id) {
    const auto it = town.professions.workplaces.find(id);
    return it == town.professions.workplaces.end() ? nullptr : &it->second;
}

bool act_service_up(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    register_service_building(ctx, registry, b);
    return kPassed;
}

// Takes the job away before the visitors are sent off and hiring is stopped, the reverse of what
// act_service_up sets up through register_service_building.
bool act_service_down(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    site_remove_job(ctx, registry, b);
    attendance_leave_service(ctx, b);
    return kPassed;
}

}  // namespace

// Opens a building for visitors: it stores a new attendance record, lists the building, adds one
// job at the centre of its footprint and enables the workplace. The building must already have a
// site. A repeated call replaces the attendance record but does not list the building twice.
void register_service_building(TownContext& ctx, JobRegistry& registry, EntityId building) {
    Town& town = ctx.town;
    const Site* site = find_site(town, building);
    HM_ASSERT(site != nullptr, "no entry found for key");
    const std::int32_t capacity = services_template_of(town, *site).service_capacity.value_or(kDefaultServiceCapacity);
    Workplace* workplace = workplace_of(town, building);
    // Stays empty when there is no workplace or the workplace names no profession. The attendance
    // record keeps that gap, while the job below falls back to the laborer profession.
    const std::optional<std::uint64_t> profession = workplace != nullptr ? workplace->profession : std::nullopt;
    town.attendances.insert_or_assign(building, Attendance{profession, {}, capacity});
    auto& listed = town.attendance_buildings;
    if (std::find(listed.begin(), listed.end(), building) == listed.end()) listed.push_back(building);

    const PlacedEntity& p = placed_at(town, building);
    const auto width = static_cast<std::int32_t>(ctx.width);
    Job job;
    job.kind = job::LocationWork{};
    job.entity = building;
    job.profession = profession.value_or(town.profession_settings.laborer);
    job.cell = footprint_centre_cell(p, width);
    site_add_job(ctx, registry, building, std::move(job), 1, false);
    // The workplace is looked up again after the job was added instead of reusing the earlier
    // pointer. Without this flag a source that needs staff would stay inactive in
    // happiness_source_active even with workers present.
    if (Workplace* w = workplace_of(town, building)) w->enabled = true;
}

// Breaks the tie between building and visitors on both sides: the list is emptied first, then each
// former visitor's record loses its link. A building without an attendance record is left alone.
void service_clear_visitors(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    const auto it = town.attendances.find(building);
    if (it == town.attendances.end()) return;
    const std::vector<CitizenIndex> visitors = std::exchange(it->second.visitors, {});
    for (const CitizenIndex v : visitors) {
        HM_ASSERT(v < town.agents.citizen_records.size(), "visitor outside the citizen records");
        CitizenRecord& r = town.agents.citizen_records[v];
        // A link is reset only if it names this building. When building 7 is cleared, a visitor
        // with school 7 and doctor 12 loses the school and keeps the doctor.
        for (std::optional<EntityId>* link : {&r.school, &r.doctor, &r.priest})
            if (*link == building) link->reset();
    }
}

// The attendance record itself stays in town.attendances, with its capacity and an empty visitor
// list; only the entry in attendance_buildings goes.
void attendance_leave_service(TownContext& ctx, EntityId building) {
    // A building being demolished takes no more visitors: the search for a
    // free service place must not find it while it waits to come down.
    std::erase(ctx.town.attendance_buildings, building);
    service_clear_visitors(ctx, building);
    update_workplace_hiring(ctx, building, false);
}

void clear_unstaffed_service_visitors(TownContext& ctx, std::span<const EntityId> buildings) {
    Town& town = ctx.town;
    std::vector<EntityId> unstaffed;
    for (const EntityId b : buildings) {
        const auto a = town.attendances.find(b);
        // Buildings without a record or without visitors have nothing to clear, so their staff is
        // not looked at.
        if (a == town.attendances.end() || a->second.visitors.empty()) continue;
        const Workplace* w = workplace_of(town, b);
        if (w == nullptr || w->workers.empty()) unstaffed.push_back(b);
    }
    for (const EntityId b : unstaffed) service_clear_visitors(ctx, b);
}

// Decides in steps: a building that is no source is inactive, kind 5 is active at once, then the
// staff is tested, and last the stock for sources that consume goods.
bool happiness_source_active(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    const HappinessSettings* part = source_settings(town, building);
    if (part == nullptr) return false;
    if (part->kind == 5) return true;
    // Only the lowest bit of staffed asks for workers. With that bit set, an existing workplace
    // must be enabled and hold at least one worker.
    if ((part->staffed & 1u) != 0) {
        if (const Workplace* w = workplace_of(town, building); w != nullptr && (w->workers.empty() || !w->enabled))
            return false;
    }
    if (part->mode != kHappinessConsumesGoods) return true;
    const Inventory& inv = town.inventories.at(find_site(town, building)->inventory);
    // One item sharing any flag bit with the mask is enough. With mask 6, a material with flags 4
    // matches and one with flags 1 does not.
    return std::any_of(inv.items.begin(), inv.items.end(), [&](const InventoryItem& item) {
        HM_ASSERT(item.material < town.raw_materials.size(), "inventory material outside the material list");
        return (town.raw_materials[item.material].flags & part->material_mask) != 0;
    });
}

// Applies the source's circle to the area grid, passing sign on unchanged. Only the settings and
// the placement count here; whether the source is active is not tested.
void register_happiness_area(TownContext& ctx, EntityId building, std::int32_t sign) {
    Town& town = ctx.town;
    const HappinessSettings* part = source_settings(town, building);
    if (part == nullptr) return;
    const std::uint32_t kind = std::min(static_cast<std::uint32_t>(part->kind), kLargestAreaKind);
    const PlacedEntity& p = placed_at(town, building);
    HM_ASSERT(ctx.hooks.apply_area_circle != nullptr, "no area grid rule");
    // The centre uses whole-number halves: x 10 with width 5 gives 12. A part without a radius is
    // applied with radius 0.
    ctx.hooks.apply_area_circle(town.town_map, kind, core::wrapping_add(p.x, p.w / 2), core::wrapping_add(p.y, p.h / 2),
                                part->radius.value_or(0), sign);
}

// Uses up one unit of a matching material and counts it for its category. Nothing happens for
// other source modes or when no matching item has an unreserved unit.
void consume_happiness_goods(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    const HappinessSettings* part = source_settings(town, building);
    if (part == nullptr || part->mode != kHappinessConsumesGoods) return;
    const std::uint64_t index = find_site(town, building)->inventory;
    HM_ASSERT(index < town.inventories.size(), "inventory index outside the inventory list");
    auto& items = town.inventories[index].items;
    const auto& materials = town.raw_materials;
    // Reserved units are not free to consume: an item with count 3 and reserved 3 is passed over,
    // one with count 3 and reserved 2 still offers one unit.
    const auto matching = std::find_if(items.begin(), items.end(), [&](const InventoryItem& item) {
        HM_ASSERT(item.material < materials.size(), "inventory material outside the material list");
        return (materials[item.material].flags & part->material_mask) != 0 && item.count - item.reserved > 0;
    });
    if (matching == items.end()) return;
    // The material index is copied because the entry may be erased below, while the category still
    // has to be read from the material.
    const std::uint64_t m = matching->material;
    const auto first = std::find_if(items.begin(), items.end(), [&](const InventoryItem& item) { return item.material == m; });
    if (--first->count == 0) items.erase(first);
    const auto category = stock_category_of_flags(materials[m].flags);
    // A material without a stock category is consumed all the same, but no usage is counted.
    if (!category) return;
    HM_ASSERT(*category < kMaterialCategories, "material category outside the counters");
    auto& used = town.production_counters.category_usage[*category];
    used = core::wrapping_add(used, 1);
}

void add_services_site_actions(SiteActionTable& table) {
    table.set(SiteAction::ServiceUp, &act_service_up);
    table.set(SiteAction::ServiceDown, &act_service_down);
}

void add_services_rule_hooks(RuleHooks& hooks) {
    hooks.register_happiness_area = &register_happiness_area;
    hooks.happiness_source_active = &happiness_source_active;
}

}  // namespace hm::game
