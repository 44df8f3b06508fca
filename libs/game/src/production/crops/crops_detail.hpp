// Lookups the crop-field and orchard rules share.
#pragma once

#include "hm/core/assert.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/model/context.hpp"

namespace hm::game::crops_detail {

inline const EntityTemplate& template_of_entity(const TownContext& ctx, EntityId entity) {
    HM_ASSERT(entity < ctx.town.placed.size(), "entity outside the placed list");
    const std::uint64_t t = ctx.town.placed[entity].template_index;
    HM_ASSERT(t < ctx.town.templates.size(), "template index outside the list");
    return ctx.town.templates[t];
}

// Whether the entity's template describes a natural resource.
inline bool is_natural(const TownContext& ctx, EntityId entity) { return template_of_entity(ctx, entity).natural; }

}  // namespace hm::game::crops_detail
