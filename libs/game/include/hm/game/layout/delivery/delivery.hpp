// Carrying materials to building sites: whether a site has what it needs,
// the carrying order, its construction variant, and the patience rule by
// which a job decides whether a worker may take it from where it stands.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

struct DeliveryRequest {
    // When not empty, the goods carried, in place of `material` and `count`.
    std::vector<MaterialAmount> goods{};
    EntityId target = 0;
    std::uint64_t target_inventory = 0;
    std::uint64_t source_inventory = 0;
    EntityId source = 0;
    std::uint64_t material = 0;
    Vec3 target_stand{};
    Vec3 source_stand{};
    // Negative: as many as the carrier can take of what is free.
    std::int32_t count = 0;
    std::int32_t param = 0;
    std::uint8_t pickup_flag = 0;
    // Set: the task completes at the source, before loading; clear: after
    // unloading.
    std::uint8_t complete_early = 0;
    std::uint8_t use_tool = 0;
};

// The site's inventory holds, free, every material its template needs for
// all its build stages. A site that is not in `sites` stops the program.
bool site_materials_ready(const TownContext& ctx, EntityId site);

// The load is settled and reserved in the source inventory while the order
// is built, even for a citizen without a character; a reservation never
// raises the reserved amount above the stored one.
void order_material_delivery(TownContext& ctx, CitizenIndex citizen, Job& job, const DeliveryRequest& request);

// A construction delivery into the site's own inventory.
void order_gather_for_site(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId site, Vec3 target_stand,
                           std::uint64_t source_inventory, EntityId source, Vec3 source_stand,
                           std::uint64_t material, std::int32_t count, std::int32_t param);

// Whether the citizen may take the job for the walk between the job's cell
// and the worker's cell; every job step asks it (the one patience rule of
// the town's jobs).
//
// How it reads: the job's patience is the work time it has waited for a
// worker. It grows by the clock time passed since it was last asked, and the
// reference (`patience_base`) moves to `clock` at every ask, so each moment
// of waiting counts once and a job carried through a save with its base and
// the registry's clock waits on exactly as before. Laborers and citizens
// without a workplace are taken from anywhere. For the others, the share of
// the patience period (threshold 18, in months of 300 s) the job has waited
// widens the distance limit from the minimum (threshold 16) to the maximum
// (17); a job that more than half the citizens found too far waits twice as
// fast. The share is measured against the period alone, not divided by the
// job clock, so a job's patience does not shrink as the town ages and is
// defined at clock 0; no period at all is no waiting. A pair of cells that
// cannot reach each other is always too far. A refusal counts the job's far
// count up. Within the limit, a walk beyond the near distance (19) is taken
// only while the town is at least as warm as threshold 20.
bool job_accepts_distance(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t job_cell,
                          std::int32_t worker_cell, Micros clock);

}  // namespace hm::game
