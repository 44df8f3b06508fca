// Small helpers of the pile and storage tests on a town kit.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/model.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::test {

// A one-cell pile template of the material; its footprint character holds
// the ground ("x") or also turns the cell into the given kind ("#").
inline std::uint64_t pile_template(testkit::TownKit& kit, std::uint64_t material, char mark = 'x',
                                   std::uint8_t kind = kKindFlat) {
    EntityTemplate t;
    t.key = "test:pile:" + std::to_string(material) + mark;
    t.has_model = true;
    t.raw_material = material;
    t.map = MapPart{std::string(1, mark) + "\n", kind, true, false};
    return kit.add_template(std::move(t));
}

// The layers a pile touches, to compare a map before and after. A record
// that is not set holds no entity, whatever id it last named.
struct GroundLayers {
    std::vector<std::uint8_t> kinds;
    std::vector<CellEntity> ground;
    std::vector<CellEntity> occupancy;
    friend bool operator==(const GroundLayers&, const GroundLayers&) = default;
};
inline std::vector<CellEntity> held_records(std::vector<CellEntity> records) {
    for (CellEntity& r : records)
        if (r.set == 0) r = {};
    return records;
}
inline GroundLayers ground_layers(const TownMap& m) {
    return {m.cell_types, held_records(m.ground_cells), held_records(m.occupancy)};
}

// The activity map, which the storage search asks, stands in as: an
// entity's spot is its anchor cell, reachable within its region, and travel
// costs king's steps. No draws.
inline std::int32_t anchor_cell(TownContext& ctx, EntityId entity) {
    if (entity >= ctx.town.placed.size()) return -1;
    const PlacedEntity& p = ctx.town.placed[entity];
    return p.x + p.y * static_cast<std::int32_t>(ctx.width);
}
inline std::int32_t king_steps(TownContext& ctx, std::int32_t a, std::int32_t b) {
    const auto w = static_cast<std::int32_t>(ctx.width);
    return std::max(std::abs(a % w - b % w), std::abs(a / w - b / w));
}
inline ActivitySpot anchor_spot(TownContext& ctx, EntityId entity, std::int32_t cell) {
    const std::int32_t at = anchor_cell(ctx, entity);
    if (at < 0 || !cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, at, cell)) return {};
    return {true, king_steps(ctx, at, cell), cell_world_position(ctx, at), at};
}
inline void install_activity_map(testkit::TownKit& kit) {
    RuleHooks& h = kit.hooks();
    h.activity_pick_cell = &anchor_cell;
    h.cell_travel_cost = &king_steps;
    h.activity_random_spot = &anchor_spot;
    h.activity_nearest_spot = &anchor_spot;
}

}  // namespace hm::game::test
