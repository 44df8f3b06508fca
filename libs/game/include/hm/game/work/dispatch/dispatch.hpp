// The job dispatcher: one work step of one job for one idle citizen, by the
// job's kind, and the pieces the kinds' steps share (the citizen's cell, the
// distance test with the job's patience, the claim, the pending-job check).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hm/game/layout/delivery/delivery.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"
#include "hm/game/model/production.hpp"

namespace hm::game {

inline constexpr std::size_t kJobKindCount = 21;  // kinds 0 .. 20; 21 is no kind

struct JobStepTable;
// One kind's step: the job is taken out of the registry for the call; the
// pass time is the registry's work clock. The table gives the step its calls
// into rules built apart.
using JobStepFn = JobStepResult (*)(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                    Micros pass_time);
// A production step of the gatherer, pasture and harvest kinds.
using ProductionStepFn = JobStepResult (*)(TownContext& ctx, Job& job, CitizenIndex citizen);
// Orders built by rules of other concepts.
using OrderToStorageFn = void (*)(TownContext& ctx, CitizenIndex citizen);
using OrderGatherFn = void (*)(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId site, Vec3 point,
                               std::uint64_t inventory, EntityId storage, Vec3 source, std::uint64_t material,
                               std::int32_t amount, std::int32_t packed);
using OrderClearingFn = void (*)(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId entity, Vec3 stand);
using OrderLevelCellFn = void (*)(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand,
                                  std::int32_t cell);
using OrderDeliveryFn = void (*)(TownContext& ctx, CitizenIndex citizen, Job& job, const DeliveryRequest& request);
using BuildingOnFireFn = bool (*)(const TownContext& ctx, EntityId building);
// A site's work points over all its members, and the world position and
// facing of one of them; kept with the production rules.
using WorkPointCountFn = std::uint64_t (*)(const TownContext& ctx, EntityId site);
using WorkPointPoseFn = PointPose (*)(const TownContext& ctx, EntityId site, std::uint64_t index);

// The steps by kind and the calls into rules built apart. A slot that a step
// reaches while empty is a broken invariant.
struct JobStepTable {
    std::array<JobStepFn, kJobKindCount> steps{};
    // Run after the pending-job check of kinds 6, 7, 8 and 14, 11, and 13.
    ProductionStepFn gatherer = nullptr;
    ProductionStepFn harvest_area = nullptr;
    ProductionStepFn harvest_orchard = nullptr;
    OrderToStorageFn order_to_storage = nullptr;
    OrderGatherFn order_gather_for_site = nullptr;
    OrderClearingFn order_clearing = nullptr;
    OrderLevelCellFn order_level_cell = nullptr;
    OrderDeliveryFn order_material_delivery = nullptr;
    BuildingOnFireFn building_on_fire = nullptr;
    WorkPointCountFn site_work_point_count = nullptr;
    WorkPointPoseFn site_point_pose = nullptr;
};

// The steps built here (construction, clearing, pick-up, storage clearing
// and roads) with the orders they give that are built: the material
// delivery and its construction form, the storage trip and the clearing
// order. Every other slot is left empty for its owner to fill: the other
// kinds' steps, the production steps, the levelling order, the fire lookup
// and the work points of a site.
JobStepTable work_job_steps();

// Runs one step of the job for the citizen. Kind 21 skips; the gatherer,
// pasture and harvest kinds first hand over the pile jobs their site waits
// for.
JobStepResult run_job_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                           Micros pass_time);

// The pending-job check: the site's active pending list, filtered to the
// jobs that piles still record, goes to the town's pending jobs (flag
// raised); an empty one lets the production step run.
JobStepResult pending_job_check(TownContext& ctx, Job& job, CitizenIndex citizen, ProductionStepFn production,
                                bool clears_pasture_flag);

// Marks the citizen as working on the job and puts it into the job's worker
// set when the kind keeps one.
void claim_job(TownContext& ctx, Job& job, CitizenIndex citizen);

// What the citizen can still carry: its capacity less the units of its
// carried goods.
std::int32_t citizen_free_capacity(const TownContext& ctx, CitizenIndex citizen);
// The entity standing on the cell: the placed structure, else the holder of
// the ground.
std::optional<EntityId> cell_occupant(const TownMap& map, std::int32_t cell);
// The cell's upper occupant: what grows or lies on it (a tree, a plant, a
// pile), not the structure that stands there. The clearing and road steps
// look only at this layer, so a site placed over a tree still finds the tree.
std::optional<EntityId> upper_occupant(const TownMap& map, std::int32_t cell);
// The upper occupant when there is one, else the structure standing on the
// cell: the pick-up step's look for piles near a pile.
std::optional<EntityId> upper_then_lower_occupant(const TownMap& map, std::int32_t cell);

// A cell of a kind in `mask` next to `centre`, nearest to `target`.
std::optional<std::int32_t> nearest_work_cell(const TownContext& ctx, std::int32_t centre, std::int32_t target,
                                              std::uint32_t mask);
bool same_region(const TownContext& ctx, std::int32_t a, std::int32_t b);

inline constexpr std::uint32_t kClearMask = 0xE07;
inline constexpr std::uint32_t kPlantMask = 0xE0F;
inline constexpr std::uint32_t kWalkMask = 0xE1F;

// --- The steps of this module's kinds. ---
JobStepResult gather_materials_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                    Micros pass_time);
JobStepResult build_structure_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                   Micros pass_time);
JobStepResult clear_area_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                              Micros pass_time);
JobStepResult pickup_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                          Micros pass_time);
JobStepResult clear_storage_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                 Micros pass_time);
JobStepResult build_road_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                              Micros pass_time);

}  // namespace hm::game
