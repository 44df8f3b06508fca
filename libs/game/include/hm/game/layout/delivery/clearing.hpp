// Clearing a site's ground before it is built: whether its rectangle is
// clear, its clearing job, clearing everything at once, the clearing order,
// the end of a resource's removal (which may leave a pile), the fall of a
// resource, and the clearers of a job that wait for work.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Resource keys and filters name the same resource when they are equal with
// "/" read as "\" and letters compared without case, on both sides.
bool resource_keys_match(std::string_view a, std::string_view b);

// A site that is not in `sites` counts as one without a clearing description.
bool site_area_clear(TownContext& ctx, EntityId site);
void site_add_clearing_job(TownContext& ctx, JobRegistry& registry, EntityId site);
void clear_site_area_now(TownContext& ctx, JobRegistry& registry, EntityId site);

// The clearing state's site actions (codes 1 and 2) in their slots.
void add_clearing_site_actions(SiteActionTable& table);
void order_clearing(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId resource, Vec3 stand,
                    std::uint8_t removal_flag);
void clear_resource_to_pile(TownContext& ctx, CitizenIndex citizen, EntityId resource, std::uint8_t yield_slot,
                            std::int32_t priority_mode, std::int32_t requested_priority, bool tracking);
void start_resource_fall(TownContext& ctx, EntityId resource);
// The job's assigned citizens (those of both its claim maps), ascending,
// whose action levels hold no level that starts with a `CompleteTask` of the
// job: a task further down a level is not the job's work.
std::vector<CitizenIndex> clearing_idle_citizens(const job::ClearArea& clearing,
                                                 const std::vector<CharacterRecord>& characters, JobId job);

}  // namespace hm::game
