// The section writers of a save that town_save_components runs in order:
// placed entities and the map grid, citizens and their characters, homes and
// visitors, the scheduler tables and the active flags. Each rewrites fields
// that the base save already holds; none adds a field.
#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hm/core/pose.hpp"
#include "hm/game/model/character.hpp"
#include "hm/game/model/job.hpp"
#include "hm/sim/save/actions.hpp"
#include "hm/sim/save/context.hpp"

namespace hm::sim {

// A rotation in whole degrees as `map.rotation` holds it: truncated and
// saturated to 32 bits (NaN 0), a negative value brought into 0..359, a
// positive one kept as it is.
std::int32_t rotation_whole_degrees(float degrees);

// The model rotation of a yaw in degrees, x, y, z, w: a half-angle
// quaternion about the up axis with the signed zeros of -0.0 × cos and
// -0.0 × sin in x and y.
std::array<float, 4> yaw_quaternion(float yaw_degrees);

// Step 8: map, model, natural-resource, growth and spawn components of every
// placed entity with an object, and its record's class.
void save_placed_entities(SaveContext& ctx, const std::map<std::uint32_t, std::size_t>& positions);

// Step 9: the saved map cells from the town map, and the section's map values.
void save_map_grid(SaveContext& ctx);

// A model's animation list from the character's playing clips.
void save_model_animations(formats::Fields& model, const game::CharacterRecord& character, bool has_animation,
                           std::uint32_t animation);

// The model, character and action stack of an animal, boat or nomad entity.
// With `turn_always` the model takes the character's heading even where its
// stored yaw already equals it (a character whose entity's own yaw says
// nothing of where it looks).
void save_character_entity(SaveContext& ctx, std::uint32_t entity, const game::CharacterRecord& character,
                           std::uint64_t variant, std::optional<std::uint64_t> mesh, bool has_animation,
                           std::uint32_t animation, bool turn_always = false);

// Step 11: every citizen's CitizenComponent, ring links and entity components.
void save_citizens(SaveContext& ctx, std::span<const std::string> disease_names);

// Step 12: `town.citizens`.
void save_town_citizens(SaveContext& ctx);

// Step 13: residences (the residence map, then the sites' residence parts),
// then attendance.
void save_residences(SaveContext& ctx);
void save_attendance(SaveContext& ctx);

// Step 10: building and pile components, the town's building lists and
// counters, the job objects and the job registry lists.
void save_construction_components(SaveContext& ctx);
void save_building_components(SaveContext& ctx);
void save_town_building_lists(SaveContext& ctx);
// Job id -> its object: the stored `jobs.works`, then new objects for the
// jobs that have none; every job's keys written.
std::map<game::JobId, std::uint32_t> save_job_objects(SaveContext& ctx);
void save_job_registry_lists(SaveContext& ctx, const std::map<game::JobId, std::uint32_t>& objects);
// The worker limit that `work.most_workers` takes for a site without a
// workplace entry: the template's worker count, scaled by the footprint for
// a per-area template; none for a template outside the list.
std::optional<std::int32_t> template_worker_limit(const game::Town& town, const game::Site& site);

// Step 14: populations, herds, animals, pastures, then the four town lists.
void save_wildlife(SaveContext& ctx);
// Step 15: boats, their state machine and their characters.
void save_boats(SaveContext& ctx);
// The nomads of a wave: their record and their character.
void save_nomads(SaveContext& ctx);
// The tornadoes on the map: their path, place, target and damage timer.
void save_tornadoes(SaveContext& ctx);
// Step 16: fruit, trackers, floors, terraforming, tombstones, natural flags.
void save_small_components(SaveContext& ctx);
// Step 17: every site's production, service, disaster and trade state.
void save_sites(SaveContext& ctx);
// Step 18: `town.zones`, then the water sources and wells.
void save_zones(SaveContext& ctx);
void save_water(SaveContext& ctx);
// One {a, b} per water source, in order.
std::vector<formats::Fields> build_pair_list(std::span<const std::pair<std::int32_t, std::int32_t>> pairs);
// One {entity: Ptr} per well, naming the well's `WellComponent` (none when
// the well, its object or the component is missing).
std::vector<formats::Fields> build_well_reference_list(SaveContext& ctx,
                                                      std::span<const std::optional<game::EntityId>> wells);
// Step 20: `animations.entries` from the town's shared animations.
void save_shared_animations(SaveContext& ctx);

// The instances of one shared animation, appended to `out`: an instance
// whose clip, speed and elapsed time are those of the old element at its
// position (when reuse is allowed) keeps that element; any other gets a new
// one that starts its clip anew and carries the old element's pairs.
struct AnimationInstance {
    std::uint32_t clip = 0;
    std::int64_t elapsed = 0;
    float speed = 1.0f;
    std::span<const core::PoseTransform> pose;
};
void save_animation_instances(std::span<const AnimationInstance> instances, std::size_t start, bool reuse,
                              std::span<const formats::Fields> old, const formats::SaveValue& group,
                              std::vector<formats::Fields>& out);

// Step 21: every model's material list from its mesh. The cache keeps what a
// (description, variant, mesh) triple resolved to for the rest of the pass.
struct MaterialCacheStats {
    std::size_t lookups = 0;
    std::size_t misses = 0;
};
MaterialCacheStats save_model_materials(const formats::ResourceIndex& resources, LoadedSave& save,
                                        ResourceLookup& lookup);

// The scheduler slot of each citizen: the slot registered with owner
// kFirstCitizenAgent + citizen index (the first such live slot).
std::vector<std::optional<std::uint64_t>> citizen_slot_ids(const core::Scheduler& scheduler,
                                                           std::size_t citizen_count);

// Step 19: class lists, class cursors and per-entity records from the
// town's scheduler.
void save_scheduler_tables(SaveContext& ctx, std::span<const std::pair<std::uint64_t, std::uint32_t>> extra);

// Step 21, last: bit 2 of every particle and status icon's `base.flags`, then
// every listed entity's `entity.flags`.
void save_active_flags(SaveContext& ctx);

}  // namespace hm::sim
