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

#include "hm/game/model/character.hpp"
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

// The model, character and action stack of an animal or boat entity.
void save_character_entity(SaveContext& ctx, std::uint32_t entity, const game::CharacterRecord& character,
                           std::uint64_t variant, std::optional<std::uint64_t> mesh, bool has_animation,
                           std::uint32_t animation);

// Step 11: every citizen's CitizenComponent, ring links and entity components.
void save_citizens(SaveContext& ctx, std::span<const std::string> disease_names);

// Step 12: `town.citizens`.
void save_town_citizens(SaveContext& ctx);

// Step 13: residences (the residence map, then the sites' residence parts),
// then attendance.
void save_residences(SaveContext& ctx);
void save_attendance(SaveContext& ctx);

// The scheduler slot of each citizen: the slot registered with owner
// kFirstCitizenAgent + citizen index (the first such live slot).
std::vector<std::optional<std::uint64_t>> citizen_slot_ids(const core::Scheduler& scheduler,
                                                           std::size_t citizen_count);

// Step 19: class lists, class cursors and per-entity records from the
// town's scheduler.
void save_scheduler_tables(SaveContext& ctx, std::span<const std::pair<std::uint64_t, std::uint32_t>> extra);

// Step 21, last: bit 2 of every particle and status icon's `base.flags`, then
// every listed entity's `entity.flags`.
void save_active_flags(LoadedSave& save);

}  // namespace hm::sim
