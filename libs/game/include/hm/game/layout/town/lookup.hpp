// Looking up a site, a placed entity or a site's template by id. The `_at`
// and `_of` forms are for rules that hold the id of one that must exist: a
// missing one is a broken invariant. `find_site` is for ids that may name an
// entity without a site.
#pragma once

#include "hm/core/assert.hpp"
#include "hm/game/model/context.hpp"

namespace hm::game {

inline Site& site_at(Town& town, EntityId id) {
    const auto it = town.sites.find(id);
    HM_ASSERT(it != town.sites.end(), "no site for the entity");
    return it->second;
}
inline const Site& site_at(const Town& town, EntityId id) {
    const auto it = town.sites.find(id);
    HM_ASSERT(it != town.sites.end(), "no site for the entity");
    return it->second;
}
inline Site& site_at(TownContext& ctx, EntityId id) { return site_at(ctx.town, id); }
inline const Site& site_at(const TownContext& ctx, EntityId id) { return site_at(ctx.town, id); }

inline Site* find_site(Town& town, EntityId id) {
    const auto it = town.sites.find(id);
    return it == town.sites.end() ? nullptr : &it->second;
}
inline const Site* find_site(const Town& town, EntityId id) {
    const auto it = town.sites.find(id);
    return it == town.sites.end() ? nullptr : &it->second;
}
inline Site* find_site(TownContext& ctx, EntityId id) { return find_site(ctx.town, id); }
inline const Site* find_site(const TownContext& ctx, EntityId id) { return find_site(ctx.town, id); }

inline PlacedEntity& placed_at(Town& town, EntityId id) {
    HM_ASSERT(id < town.placed.size(), "placed index outside the placed list");
    return town.placed[id];
}
inline const PlacedEntity& placed_at(const Town& town, EntityId id) {
    HM_ASSERT(id < town.placed.size(), "placed index outside the placed list");
    return town.placed[id];
}
inline PlacedEntity& placed_at(TownContext& ctx, EntityId id) { return placed_at(ctx.town, id); }
inline const PlacedEntity& placed_at(const TownContext& ctx, EntityId id) { return placed_at(ctx.town, id); }

inline const SiteTemplate& site_template_of(const Town& town, const Site& site) {
    HM_ASSERT(site.template_index < town.site_templates.size(), "site template index outside the list");
    return town.site_templates[site.template_index];
}
inline const SiteTemplate& site_template_of(const TownContext& ctx, const Site& site) {
    return site_template_of(ctx.town, site);
}

}  // namespace hm::game
