// What a finished cycle leaves behind: the output split into piles of one
// carrying load each on the output cell or the nearest free cells around it,
// and goods a citizen drops on the ground.
#include <algorithm>

#include "common.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

// A cell past the end of the road list counts as having no road, but a reserved cell is refused
// even where no road lies on it yet.
bool no_road_on(const TownContext& ctx, std::int32_t c) {
    const auto i = static_cast<std::size_t>(c);
    const auto& roads = ctx.town.town_map.road_types;
    if (i < roads.size() && roads[i] != kNoRoad) return false;
    return !ctx.town.reserved_cells.contains(c);
}

// The ground layer is read without a bounds check, so the index must lie on the map; a cell beyond
// the occupancy layer counts as empty there.
bool both_layers_empty(const TownContext& ctx, std::int32_t c) {
    const auto i = static_cast<std::size_t>(c);
    const TownMap& map = ctx.town.town_map;
    return map.ground_cells[i].set == 0 && (i >= map.occupancy.size() || map.occupancy[i].set == 0);
}

}  // namespace

// The yield is the template's value for an educated or uneducated worker times the factor. With a
// value of 10, a factor of 1.2 and 5 units to a pile, the 12 units become piles of 5, 5 and 2.
void run_produce_sequence(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, std::uint64_t template_index,
                          std::int32_t cell, bool educated, float factor, std::optional<EntityId> workplace) {
    HM_ASSERT(template_index < ctx.town.templates.size(), "template index outside the list");
    const EntityTemplate& t = ctx.town.templates[template_index];
    if (!t.raw_material) return;
    const std::uint64_t material = *t.raw_material;
    std::int32_t amount = core::sat_f32_to_i32(static_cast<float>(t.raw_material_values[educated ? 1 : 0]) * factor);

    const std::int32_t unit = material < ctx.town.raw_materials.size() ? ctx.town.raw_materials[material].unit_size : 1;
    const std::int32_t capacity = ctx.town.agents.citizen_records.at(citizen).capacity;
    // The inner bound prevents a division by zero. The outer one keeps the loop below moving,
    // since a pile size of 0 would never lower the amount: capacity 10 gives 3 for a unit size of
    // 3, and 1 for a unit size of 20.
    const std::int32_t per_pile = std::max(1, capacity / std::max(1, unit));

    const std::int64_t n = ctx.width;
    const auto accept = [&](std::int32_t c) {
        const auto i = static_cast<std::size_t>(c);
        return both_layers_empty(ctx, c) && cell_kind_of(ctx.town.town_map.cell_types[i]) == kKindFlat &&
               no_road_on(ctx, c);
    };
    // Once the output cell is found taken, it is not tried again and the remaining chunks go
    // through the search. The output cell itself is only tested for an occupant, not for roads,
    // reservations or its kind.
    bool searched = false;
    while (amount > 0) {
        const std::int32_t chunk = std::min(per_pile, amount);
        std::optional<std::int32_t> at;
        if (!searched && !cell_has_occupant(ctx, cell)) {
            at = cell;
        } else {
            searched = true;
            at = pile_square_search(n, cell, accept);
        }
        if (at) {
            const std::int32_t r = core::rand_tol(ctx.rng, 2);
            const EntityId pile = create_pile(ctx, template_index, static_cast<std::int32_t>(*at % n),
                                              static_cast<std::int32_t>(*at / n), chunk, static_cast<float>(r) * 90.0f,
                                              0, 0);
            // Counted per placed chunk, so lost units do not enter the production figures.
            track_production(ctx, workplace, true, material, chunk);
            if (workplace) {
                // The pile is looked up again by its id to record the workplace as owner, which is
                // done only for sites with pickup set.
                const Site* site = find_site(ctx, *workplace);
                const auto p = ctx.town.piles.find(pile);
                if (site != nullptr && site->pickup && p != ctx.town.piles.end()) p->second.owner = *workplace;
            }
        }
        // Units of a chunk without a cell are lost.
        amount -= chunk;
    }
    // Runs once after the last chunk, also when the amount came out at 0 or below.
    queue_pickup_jobs(ctx, registry);
}

// The whole count goes into a single pile, whatever its size. Without a fitting cell or a template
// for the material nothing is created, and this path neither tracks production nor queues pickup
// jobs.
void spawn_produced_piles(TownContext& ctx, CitizenIndex citizen, std::uint64_t material, std::int32_t count) {
    const std::int64_t n = ctx.width;
    // Shifts cell numbers to world coordinates at cell centres: for a width of 100 the half is
    // 49.5, so column 0 lies at -49.5 and column 50 at 0.5.
    const float half = static_cast<float>(n / 2) - 0.5f;
    const TownMap& map = ctx.town.town_map;
    const auto accept = [&](std::int32_t c) {
        const auto i = static_cast<std::size_t>(c);
        if (!both_layers_empty(ctx, c) || map.cell_types[i] != kKindFlat || !no_road_on(ctx, c)) return false;
        if (i < ctx.town.road_marks.size() && ctx.town.road_marks[i] != 0) return false;
        const float x = static_cast<float>(c % n) - half;
        const float y = static_cast<float>(c / n) - half;
        // For a unit normal, 0.97 allows a slope of about 14 degrees.
        return floor_height_at(map.floors, static_cast<std::int32_t>(n), ctx.heights, x, y).normal.z >= 0.97f;
    };
    const std::optional<std::int32_t> at = pile_square_search(n, citizen_cell(ctx, citizen), accept);
    if (!at) return;

    const auto& templates = ctx.town.templates;
    std::optional<std::uint64_t> chosen;
    if (material < ctx.town.raw_materials.size()) {
        const std::string& name = ctx.town.raw_materials[material].key;
        // A template that bears the material's own key is preferred; the loop after this one
        // settles for the first template that yields the material.
        for (std::uint64_t i = 0; i < templates.size() && !chosen; ++i)
            if (templates[i].key == name && templates[i].raw_material == material) chosen = i;
    }
    for (std::uint64_t i = 0; i < templates.size() && !chosen; ++i)
        if (templates[i].raw_material == material) chosen = i;
    if (!chosen) return;

    const std::int32_t r = core::rand_tol(ctx.rng, 2);
    create_pile(ctx, *chosen, static_cast<std::int32_t>(*at % n), static_cast<std::int32_t>(*at / n), count,
                static_cast<float>(r) * 90.0f, 0, 0);
}

}  // namespace hm::game
