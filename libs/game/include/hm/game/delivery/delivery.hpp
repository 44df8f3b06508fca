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

// Whether the citizen may take the job for the walk from cell a to cell b.
// The job's patience timer runs on with the job clock `clock`; the longer the
// job has waited, up to its patience period, the farther a worker may come,
// from the minimum to the maximum distance. A pair of cells that cannot
// reach each other is always too far.
bool delivery_accepts_distance(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t a, std::int32_t b,
                          Micros clock);

}  // namespace hm::game
