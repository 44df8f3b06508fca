// Putting a building up: waiting for its materials, the builders' work,
// coming into service with its storage settings and the statistics of the
// materials used, and the walkable floors of multi-part structures.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Per material of the site template's first stage, the free amount the
// site's inventory holds of it.
std::vector<std::int32_t> delivered_amounts(const TownContext& ctx, EntityId site);

// Registers the structure's floor for entity `entity`, replacing an earlier
// one: its cells count one more floor (cells past the counters are skipped),
// and its world bounds, widened by 0.05, are kept for the height queries.
void building_placed_callback(TownFloors& floors, std::int64_t width, EntityId entity, FloorStructure structure);
// Registers the floor of entity `entity` from its template's floor mesh,
// turned by the entity's yaw and moved to its position; a template without a
// floor mesh registers nothing.
void register_template_floor(TownFloors& floors, std::int64_t width, EntityId entity, const PlacedEntity& placed,
                             const EntityTemplate& t);

void construction_wait_for_materials(TownContext& ctx, JobRegistry& registry, EntityId building);  // enter 1
void construction_check_materials(TownContext& ctx, JobRegistry& registry, EntityId building);     // update 1
void construction_start_building(TownContext& ctx, JobRegistry& registry, EntityId building);      // enter 8
void construction_end_building(TownContext& ctx, EntityId building);                               // exit 8
void construction_completed(TownContext& ctx, EntityId building);                                  // 8 → 2
// The floors of every part of a multi-part structure.
void structure_register_floors(TownContext& ctx, EntityId building);                               // kind 20, enter 2

// Codes 10, 11, 12, 14, 15 and 92. Code 13, the building's progress, is the
// site rules' own.
void add_construction_site_actions(SiteActionTable& table);

}  // namespace hm::game
