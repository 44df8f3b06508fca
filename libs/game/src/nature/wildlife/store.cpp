// The wildlife collections of the character store: registrations, wildlife
// placed entities, the free-cell search and the removal of animals.
#include <algorithm>
#include <cmath>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "wildlife_detail.hpp"

namespace hm::game {

using wildlife_detail::kFlatCell;

namespace {


// Keeps the character store's wildlife collections consistent as entities come and go.
// Registration ties an entity id to a kind and an index, which later visits use to find the
// record. Removal has two stages: remove_animal takes the animal out of the herd, pasture or stray
// list and queues it, and flush_removed_animals later erases the record, its tree slot, its kind
// and its schedule. Between the two, the animal can still be looked up but is marked removed.
void erase_id(std::vector<EntityId>& list, EntityId id) { std::erase(list, id); }

// World coordinates have their origin at the middle of the map. On a width of 100, -0.5 falls in
// cell 49, and 60 would be cell 110 and is clamped to 99. NaN goes to cell 0, since clamping alone
// would not settle it.
std::int32_t axis_cell(std::int32_t width, float v) {
    const float shifted = v + static_cast<float>(width / 2);
    const std::int32_t c = std::isnan(shifted) ? 0 : core::sat_f32_to_i32(std::floor(shifted));
    return std::clamp(c, 0, width - 1);
}

}  // namespace

std::uint64_t add_population(CharacterStore& store, Population population) {
    const std::uint64_t index = store.populations.size();
    // The entity is read before the population is moved from. The stored index is a position in
    // the list, so erasing an earlier population would misdirect later entries.
    store.kinds[population.entity] = {WildlifeKind::Population, index};
    store.populations.push_back(std::move(population));
    return index;
}

std::uint64_t add_herd(CharacterStore& store, Herd herd) {
    const std::uint64_t index = store.herds.size();
    store.kinds[herd.entity] = {WildlifeKind::Herd, index};
    store.herds.push_back(std::move(herd));
    return index;
}

void load_animal(CharacterStore& store, EntityId entity, Animal animal) {
    // The index of 0 is a filler, because visits find animals by entity id.
    store.kinds[entity] = {WildlifeKind::Animal, 0};
    store.animals.insert_or_assign(entity, std::move(animal));
}

std::int32_t wildlife_cell_index(std::int32_t width, float x, float y) {
    HM_ASSERT(width >= 1, "a wildlife map narrower than one cell");
    return axis_cell(width, x) + axis_cell(width, y) * width;
}

// The returned id is the position in placed. Entries therefore must not be erased;
// flush_removed_animals sets alive to 0 instead.
EntityId add_wildlife_entity(std::vector<PlacedEntity>& placed, const std::vector<EntityTemplate>& templates,
                             std::int32_t width, std::uint64_t template_index, Vec3 position) {
    HM_ASSERT(width >= 1, "a wildlife map narrower than one cell");
    HM_ASSERT(template_index < templates.size(), "template index outside the list");
    PlacedEntity p;
    p.template_index = template_index;
    p.bucket = templates[template_index].bucket;
    p.x = axis_cell(width, position.x);
    p.y = axis_cell(width, position.y);
    p.w = 1;
    p.h = 1;
    p.variant = 0;
    p.model = kNoIndex;
    p.scale = {1.0f, 1.0f, 1.0f, 1.0f};
    p.position = position;
    p.yaw = 0;
    p.growth_value = 0;
    p.alive = 1;
    p.spawn_timers.reset();
    placed.push_back(std::move(p));
    return placed.size() - 1;
}

// Tests the outlines of growing squares around start, from 5 to 31 cells wide, and returns the
// first flat, unoccupied cell. Away from the map's edges, start and its direct neighbours are not
// tested. If nothing is free, start comes back, so the result may be an occupied cell.
std::int32_t find_free_cell_near(const TownMap& map, std::int32_t start) {
    const std::int32_t w = map.side();
    HM_ASSERT(w >= 1, "a wildlife map narrower than one cell");
    const std::int64_t cells = static_cast<std::int64_t>(w) * w;
    const std::int32_t c = start % w;
    const std::int32_t r = start / w;
    const auto free = [&](std::int32_t x, std::int32_t y) {
        const std::int64_t i = static_cast<std::int64_t>(x) + static_cast<std::int64_t>(y) * w;
        if (i < 0 || i >= cells) return false;
        const auto cell = static_cast<std::size_t>(i);
        return map.cell_types[cell] == kFlatCell && map.occupancy[cell].set == 0;
    };
    for (std::int32_t e = 5; e <= 31; e += 2) {
        const std::int32_t x0 = std::max(c - e / 2, 0);
        const std::int32_t y0 = std::max(r - e / 2, 0);
        // Cuts the square at the far edge: on a map 100 wide with c = 98 and e = 5, x0 is 96 and
        // sw is 3, giving columns 96 to 98.
        const std::int32_t sw = x0 + e < w ? e : w - x0 - 1;
        const std::int32_t sh = y0 + e < w ? e : w - y0 - 1;
        for (std::int32_t x = x0; x < x0 + sw; ++x) {
            if (free(x, y0)) return x + y0 * w;
            if (free(x, y0 + sh - 1)) return x + (y0 + sh - 1) * w;
        }
        // The corners were tested with the top and bottom rows, so the sides leave them out.
        for (std::int32_t y = y0 + 1; y <= y0 + sh - 2; ++y) {
            if (free(x0, y)) return x0 + y * w;
            if (free(x0 + sw - 1, y)) return x0 + sw - 1 + y * w;
        }
    }
    return start;
}

void remove_animal(CharacterStore& store, EntityId entity) {
    const auto it = store.animals.find(entity);
    // A second call for the same animal does nothing, so it is queued once. The record stays in
    // the map, which keeps references held by a caller in mid-update valid until the flush.
    if (it == store.animals.end() || it->second.removed) return;
    Animal& a = it->second;
    a.removed = true;
    if (a.herd) {
        if (*a.herd < store.herds.size()) erase_id(store.herds[*a.herd].animals, entity);
        a.herd.reset();
    }
    switch (a.owner.kind) {
        case LivestockOwnerKind::Pasture:
            if (const auto p = store.pasture_livestock.find(a.owner.pasture); p != store.pasture_livestock.end())
                erase_id(p->second.animals, entity);
            break;
        case LivestockOwnerKind::Stray: erase_id(store.stray_livestock, entity); break;
        case LivestockOwnerKind::Wild: break;
    }
    store.removed_animals.push_back(entity);
}

bool flush_removed_animals(CharacterStore& store, std::vector<PlacedEntity>& placed, core::Scheduler& scheduler) {
    const std::vector<EntityId> removed = std::exchange(store.removed_animals, {});
    for (const EntityId id : removed) {
        if (const auto it = store.animals.find(id); it != store.animals.end()) {
            // The record is moved out before the erase, because its tree slot and herd are still
            // needed afterwards.
            const Animal a = std::move(it->second);
            store.animals.erase(it);
            character_tree_remove(store.tree, a.character.tree_slot);
            if (a.herd && *a.herd < store.herds.size()) erase_id(store.herds[*a.herd].animals, id);
        }
        store.kinds.erase(id);
        if (id < placed.size()) placed[id].alive = 0;
        // Entities without a scheduler slot, such as animals placed but not yet scheduled, are
        // passed over.
        if (core::scheduler_slot(scheduler, id) != nullptr) core::unschedule_components(scheduler, id);
    }
    return !removed.empty();
}

}  // namespace hm::game
