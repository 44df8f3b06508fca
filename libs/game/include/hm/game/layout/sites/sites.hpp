// A site's link to its job, the removal of a site with everything that hangs
// on it, its footprint's ground kinds, its terraform request and its
// production display value.
#pragma once

#include <cstdint>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Removes the site's current job, adds a copy of the template job filed in
// the categories of `mask` (keeping the site's last priority when asked),
// links it to the site and returns its id.
JobId site_add_job(TownContext& ctx, JobRegistry& registry, EntityId site, Job job, std::uint32_t mask,
                   bool keep_priority);

// Removes the site's job from the registry, remembering its priority. The
// site keeps the old id; a site whose job is gone changes nothing.
void site_remove_job(TownContext& ctx, JobRegistry& registry, EntityId site);
// The site's job taken back so that it is offered again (the end of a fire,
// a demolition step): it goes with its priority kept, and the workplace is no
// longer stopped or waiting.
void site_refresh_job(TownContext& ctx, JobRegistry& registry, EntityId site);

// Removes the site and everything on it: job, happiness area, workplace and
// workers, residents, owned animals, parts, models, marks, construction
// entry and occupancy. Nothing for an id without a site.
void remove_site(TownContext& ctx, JobRegistry& registry, EntityId site);

// Gives the cells under the entity's footprint their terrain kinds back.
void restore_footprint_cells(TownContext& ctx, EntityId entity);
// Stamps the ground kinds of the entity's footprint into the town map.
void stamp_ground_cells(TownContext& ctx, EntityId entity);
// Appends the site's rectangle to the terraform requests when its template
// clears with terraforming.
void queue_site_rectangle(TownContext& ctx, EntityId site);
// Appends a production-progress display value for the scene view.
void queue_progress_view_update(TownContext& ctx, EntityId site);
// Drops the entity's floor structure and lowers the floor counts under it.
void remove_floor_record(TownFloors& floors, std::int64_t width, EntityId entity);
// Takes every animal the entity owns away from it and drops it from the
// store's list of animal owners.
void detach_owned_animals(TownContext& ctx, EntityId entity);

}  // namespace hm::game
