// Site templates: what turns a placed building, field or area into a site,
// read once per entity template from its component description and kept in
// the town's site-template list; applying one to a placed entity; and setting
// a site up again.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/mods.hpp"

namespace hm::sim {

// The site template of an entity template, built on first use and cached by
// the template's key; none when the template makes no site (no build
// component and none of the area kinds), when a component it needs cannot be
// resolved, or when its points exceed the packed limits of its tasks (a
// warning names the limit). Building one may intern further entity
// templates, raw materials and site templates (destroy targets, which come
// before the template that names them). `mods` extends the template list
// that the first trade component reads trade values from. An entity-template
// index outside the list stops the program.
std::optional<std::uint64_t> build_site_template(game::Town& town, const formats::ResourceIndex& resources,
                                                 std::uint64_t entity_template, const SimResources& mods = {});

// Releases what a site template owns (its vectors and texts).
void drop_site_template(game::SiteTemplate& site_template);

// Makes the placed entity a site of the template: its tracker entry (kept
// when it has one), a new inventory, its workplace entry, its `Site` with the
// machine and the parts the template calls for, its pasture record, and an
// entry in the town's new sites. Applied again to an entity that is a site,
// the site is filled anew in place and keeps its inventory and goods.
// Indices outside their lists stop the program.
void apply_site_template(game::Town& town, std::uint64_t site_template, game::EntityId entity);

// Sets a site up again (the production rules' re-initialisation): its job and
// its workers are let go through their owners' rules, its happiness
// registration is dropped, and the site is filled anew from its template in
// place, keeping its inventory with its goods and its tracker entry; its
// machine starts over. Nothing happens for an entity that is no site.
void reinit_site(game::TownContext& ctx, game::JobRegistry& registry, game::EntityId site);

}  // namespace hm::sim
