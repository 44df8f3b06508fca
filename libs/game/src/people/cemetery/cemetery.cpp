// Grave layout, tombstone placement and tombstone time.
#include "hm/game/people/cemetery/cemetery.hpp"

#include <algorithm>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"

namespace hm::game {

// Lays out the graves of a cemetery, turns burials into tombstones and takes each tombstone away
// when its time runs out. Preparing a site computes its grave cells once and frees them; placing
// drains the town's burial list, adding a placed entity and a timer per tombstone; updating counts
// one timer down and gives the cell back. The timer map, keyed by entity id, is what marks an
// entity as a standing tombstone, and the map's occupancy ties it to its cell.
std::vector<std::int32_t> cemetery_grave_cells(std::int32_t x0, std::int32_t z0, std::int32_t w, std::int32_t d,
                                               std::int32_t yaw, std::int32_t gate, std::int32_t width) {
    const bool rows_along_x = yaw == 0 || yaw == 180;
    // Lines are every other offset across; graves run along each line.
    const std::int64_t across = rows_along_x ? d : w;
    const std::int64_t along = rows_along_x ? w : d;
    std::vector<std::int32_t> cells;
    for (std::int64_t line = 1; line <= across - 2; line += 2) {
        for (std::int64_t pos = 1; pos <= along - 2; ++pos) {
            // The two positions after the gate offset are left out on every line, so a passage
            // runs straight through all rows.
            if (pos == std::int64_t{gate} + 1 || pos == std::int64_t{gate} + 2) continue;
            const std::int64_t x = x0 + (rows_along_x ? pos : line);
            const std::int64_t z = z0 + (rows_along_x ? line : pos);
            cells.push_back(static_cast<std::int32_t>(x + z * width));
        }
    }
    return cells;
}

// The cell must be on the map, so callers test it first. Occupancy and cell type are reset
// together to keep the two in step.
void free_grave_cell(TownMap& map, std::int32_t cell) {
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < map.occupancy.size(), "grave cell outside the town map");
    map.occupancy[static_cast<std::size_t>(cell)].set = 0;
    set_cell_type(map, cell, kKindFlat);
}

namespace {

// Both arrays are tested because freeing a grave touches occupancy and cell type alike.
bool cell_on_map(const TownMap& map, std::int32_t cell) {
    return cell >= 0 && static_cast<std::size_t>(cell) < map.occupancy.size() &&
           static_cast<std::size_t>(cell) < map.cell_types.size();
}

// Yaw in whole degrees; a negative one is raised into 0 .. 359, a positive
// one is kept as it is.
std::int32_t tombstone_yaw(float cemetery_yaw) {
    std::int64_t r = core::sat_f32_to_i32(cemetery_yaw);
    // The division rounds up to the full turns needed: -90 gets one turn and becomes 270, -450
    // gets two and also becomes 270, -360 becomes 0.
    if (r < 0) r += (-r + 359) / 360 * 360;
    return static_cast<std::int32_t>(r);
}

}  // namespace

void prepare_cemetery(TownContext& ctx, EntityId cemetery) {
    Town& town = ctx.town;
    town.cemeteries.push_back(cemetery);
    const auto found = town.sites.find(cemetery);
    HM_ASSERT(found != town.sites.end(), "cemetery not in the site map");
    Site& site = found->second;
    HM_ASSERT(cemetery < town.placed.size(), "cemetery outside the placed entity list");
    TownMap& map = town.town_map;
    // Graves already listed on the site are kept, so the layout is computed only for a site that
    // has none.
    if (site.graves.empty()) {
        const PlacedEntity& e = town.placed[cemetery];
        const std::int32_t yaw = core::sat_f32_to_i32(e.yaw);
        const bool rows_along_x = yaw == 0 || yaw == 180;
        std::int32_t gate = kNoCemeteryGate;
        if (!site.parts.empty()) {
            HM_ASSERT(site.parts[0] < town.placed.size(), "cemetery part outside the placed entity list");
            const PlacedEntity& part = town.placed[site.parts[0]];
            // The gate is the first part's offset from the cemetery's corner, measured along the
            // grave lines: a part at x 14 in a cemetery at x 12 gives 2, which keeps positions 3
            // and 4 clear.
            gate = rows_along_x ? core::wrapping_sub(part.x, e.x) : core::wrapping_sub(part.y, e.y);
        }
        site.graves = cemetery_grave_cells(e.x, e.y, e.w, e.h, yaw, gate, map.side());
    }
    for (const std::int32_t cell : site.graves) {
        // A grave off the map (a damaged save) has nothing to free.
        if (!cell_on_map(map, cell)) continue;
        const CellEntity& occupant = map.occupancy[static_cast<std::size_t>(cell)];
        // A cell held by an entity with a running timer carries a standing tombstone; preparing
        // the cemetery again must not free it.
        if (occupant.set != 0 && town.cemetery_timers.contains(occupant.entity)) continue;
        free_grave_cell(map, cell);
    }
}

void place_tombstones(TownContext& ctx) {
    Town& town = ctx.town;
    // The list is emptied up front, so a burial skipped below is dropped and not tried again on
    // the next call.
    const std::vector<Burial> burials = std::exchange(town.burials, {});
    const std::int32_t width = town.town_map.side();
    for (const Burial& b : burials) {
        const auto site = town.sites.find(b.cemetery);
        if (site == town.sites.end()) continue;
        HM_ASSERT(site->second.template_index < town.site_templates.size(), "site template outside the list");
        const auto& tombstone = town.site_templates[site->second.template_index].tombstone;
        if (!tombstone) continue;
        // The width test also guards the division and remainder by width further down.
        if (!cell_on_map(town.town_map, b.cell) || width < 1) continue;
        free_grave_cell(town.town_map, b.cell);

        HM_ASSERT(tombstone->entity_template < town.templates.size(), "tombstone template outside the list");
        HM_ASSERT(b.cemetery < town.placed.size(), "cemetery outside the placed entity list");
        const EntityTemplate& t = town.templates[tombstone->entity_template];
        PlacedEntity p;
        p.template_index = tombstone->entity_template;
        p.bucket = t.bucket;
        p.x = b.cell % width;
        p.y = b.cell / width;
        p.w = 1;
        p.h = 1;
        if (t.placement) p.placement_values = {std::max((*t.placement)[0], 0), std::max((*t.placement)[1], 0)};
        p.position = cell_world_position(ctx, b.cell);
        p.yaw = static_cast<float>(tombstone_yaw(town.placed[b.cemetery].yaw));
        p.alive = 1;
        // The id is the index the entity is about to get, so it has to be read before the push.
        const EntityId id = town.placed.size();
        town.placed.push_back(p);
        town.cemetery_timers.insert_or_assign(id, b.time);
        stamp_ground_cells(ctx, id);
        town.town_changed = true;
    }
}

// Returns true only on the call that ends the tombstone. That call also erases its timer entry, so
// a caller walking the same map must not go on from that entry's iterator.
bool update_cemetery(std::map<EntityId, Micros>& tombstones, std::vector<PlacedEntity>& placed, TownMap& map,
                     EntityId tombstone, Micros elapsed) {
    const auto found = tombstones.find(tombstone);
    if (found == tombstones.end()) return false;
    found->second = core::saturating_sub(found->second, elapsed);
    // Time left equal to the elapsed time gives 0 and ends the tombstone; 1 keeps it.
    if (found->second >= 1) return false;
    tombstones.erase(found);
    HM_ASSERT(tombstone < placed.size(), "tombstone outside the placed entity list");
    PlacedEntity& e = placed[tombstone];
    // The entity stays in the list, marked as not alive, because ids are indexes and erasing it
    // would shift all later ones.
    e.alive = 0;
    const std::int64_t cell = std::int64_t{e.x} + std::int64_t{e.y} * map.side();
    if (cell >= 0 && static_cast<std::size_t>(cell) < map.occupancy.size()) {
        const CellEntity& occupant = map.occupancy[static_cast<std::size_t>(cell)];
        // The cell is freed only while it still names this tombstone, so a later occupant keeps
        // its place.
        if (occupant.entity == tombstone) free_grave_cell(map, static_cast<std::int32_t>(cell));
    }
    return true;
}

bool cemetery_site_action(TownContext& ctx, JobRegistry&, EntityId building, std::uint8_t) {
    prepare_cemetery(ctx, building);
    return false;
}

void add_cemetery_site_actions(SiteActionTable& table) { table.set(SiteAction::CemeteryUp, &cemetery_site_action); }

}  // namespace hm::game
