// Crop fields and orchards: the cells and trees laid out over the building,
// the counts and ripeness that drive their season machines, the messages
// their planting, tending and picking workers send, the ripening of fruit,
// and the harvest steps of both. Plants grow and end by the nature rules.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "hm/game/model/buildings.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/messages.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

// The states of a crop cell and of an orchard tree record.
inline constexpr std::uint8_t kCellUnplanted = 0;
inline constexpr std::uint8_t kCellPlanted = 1;
inline constexpr std::uint8_t kCellEmptied = 2;

// --- Crop fields. ---

// True at each v in [start, end) divisible by a non-zero period.
std::vector<bool> crop_mark_pattern(std::int32_t period, std::int32_t start, std::int32_t end);
// One cell per map cell of the field, marks drawn and shuffled (one draw per
// cell), then the PlantArea job; returns the new job id.
JobId crop_field_layout(TownContext& ctx, JobRegistry& registry, EntityId field);
// Turns planted cells whose plant is gone into emptied ones and counts the
// cells; zeros for a missing site or one that is no crop field.
CropFieldCounts crop_field_recount(TownContext& ctx, EntityId field);
// Drops the field's job from the registry when it is there; the site's job
// id. Also named `crop_field_release_site`.
JobId crop_field_close_job(TownContext& ctx, JobRegistry& registry, EntityId field);
// Message 0: a plant was put into cell `slot`; 1: tend that cell's plant.
void crop_field_work_cell(TownContext& ctx, EntityId field, std::int32_t message, std::int32_t slot);
// The mean of min(growth, 1) of the planted cells' plants over all cells.
float crop_field_mean_growth(const CropFieldPart& field, const std::vector<PlacedEntity>& placed);
// The field's mean growth, for its season machine; 0 without a field.
float crop_field_ripeness(TownContext& ctx, EntityId field);
// The end of planting: in state 9 (pending, or current with none pending)
// every cell still unplanted is given up. Also named `mark_field_planted`.
void crop_field_end_planting(TownContext& ctx, EntityId field);

// --- Orchards. ---

// The site template's orchard description, zeros without one (a missing site
// stops).
OrchardDescription orchard_layout_desc(const TownContext& ctx, EntityId orchard);
// Tree records at the description's spacing, then the PlantOrchard job.
void orchard_layout(TownContext& ctx, JobRegistry& registry, EntityId orchard);
// Planted trees that no longer stand on their cell are marked lost. Also
// named `orchard_tree_state`.
void orchard_refresh_trees(TownContext& ctx, EntityId orchard);
// Message 0: a tree was planted at `slot`; 1: it was picked; 2: tended.
void orchard_citizen_step(TownContext& ctx, EntityId orchard, std::int32_t message, std::int32_t slot);
// Ripens the fruit by `elapsed` µs; returns the picked flag after the step.
bool fruit_step(FruitState& entry, const FruitParams& params, float growth, Micros elapsed, float time_in_year,
                float temperature);
// The mean fruit of the standing trees over all tree records; 1 without any.
float orchard_mean_fruit(const OrchardPart& orchard, const TownMap& map, const std::map<EntityId, FruitState>& fruit);
// The orchard's mean fruit, for its ripeness check; 0 without an orchard.
float orchard_tree_factor(TownContext& ctx, EntityId orchard);
// The growing state's update: harvest readiness, lost trees and the
// seasonal tending job.
void orchard_check(TownContext& ctx, JobRegistry& registry, EntityId orchard);
JobId orchard_close_job(TownContext& ctx, JobRegistry& registry, EntityId orchard);
JobId orchard_add_harvest_job(TownContext& ctx, JobRegistry& registry, EntityId orchard);
JobId orchard_add_clear_job(TownContext& ctx, JobRegistry& registry, EntityId orchard);

// --- Harvest work. ---

// One citizen takes one cell, or two neighbouring cells, of a HarvestArea
// job and is sent to cut the plants.
JobStepResult harvest_area_job_step(TownContext& ctx, Job& job, CitizenIndex citizen);
// One citizen takes one tree of a HarvestOrchard job and is sent to pick it.
JobStepResult harvest_orchard_job_step(TownContext& ctx, Job& job, CitizenIndex citizen);
// The harvest order over one or two plants; none (false) without the first
// plant's clearing description.
bool order_harvest(TownContext& ctx, CitizenIndex citizen, Job& job, const std::vector<EntityId>& plants, Vec3 stand,
                   std::int32_t packed);

// --- The fills of the production tables. ---

void add_crops_building_rules(BuildingRules& rules);
// Codes 34, 37, 53, 56, 57, 60 and 62.
void add_crops_site_actions(SiteActionTable& table);
// `orchard_tree_state` and `mark_field_planted`.
void add_crops_production_calls(ProductionCalls& calls);
// The harvest steps of kinds 11 and 13.
void add_crops_job_steps(JobStepTable& table);
// Component types 13 (crop field) and 14 (orchard).
void add_crops_messages(MessageTable& table);

}  // namespace hm::game
