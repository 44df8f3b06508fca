// Service buildings (schools, doctors, priests) with their visitors, and
// happiness sources: when a source counts as active, putting its area on the
// map and the goods a visit uses up.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Visitors a service building takes when its template names no capacity.
inline constexpr std::int32_t kDefaultServiceCapacity = 15;

// A fresh attendance record, the building on the service list once, its
// service job at the centre cell and its workplace enabled.
void register_service_building(TownContext& ctx, JobRegistry& registry, EntityId building);

// Every visitor leaves, and each of its service links to the building goes.
void service_clear_visitors(TownContext& ctx, EntityId building);

// A service building going out of service: it leaves the town's list of
// service buildings, its visitors leave and its workplace stops hiring.
void attendance_leave_service(TownContext& ctx, EntityId building);

// Clears the visitors of the listed service buildings that have visitors but
// no worker (or no workplace at all).
void clear_unstaffed_service_visitors(TownContext& ctx, std::span<const EntityId> buildings);
inline void clear_unstaffed_service_visitors(TownContext& ctx, std::initializer_list<EntityId> buildings) {
    clear_unstaffed_service_visitors(ctx, std::span(buildings.begin(), buildings.size()));
}

bool happiness_source_active(TownContext& ctx, EntityId building);

// Adds (+1) or removes (-1) the source's area around the centre of its
// rectangle.
void register_happiness_area(TownContext& ctx, EntityId building, std::int32_t sign);

// A visit to a source that consumes goods uses one unit of the first
// matching free goods and counts it as used.
void consume_happiness_goods(TownContext& ctx, EntityId building);

// Site actions 24 (a service building comes into use) and 26 (it goes out
// of use: its job ends, its visitors leave and it stops hiring).
void add_services_site_actions(SiteActionTable& table);

// The happiness rule slots the site actions of happiness sources call.
void add_services_rule_hooks(RuleHooks& hooks);

}  // namespace hm::game
