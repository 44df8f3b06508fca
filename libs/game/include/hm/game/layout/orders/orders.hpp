// Orders: the actions one citizen carries out for one step of a job, the
// cancelling of a citizen's current order, the marks of a citizen assigned to
// a job, and the release of a citizen's claim on a job.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/citizen.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

// Component kinds that orders address with `SendComponentMessage`.
inline constexpr std::uint8_t kComponentCitizenAI = 0;
inline constexpr std::uint8_t kComponentBuild = 3;
inline constexpr std::uint8_t kComponentDestroy = 4;
inline constexpr std::uint8_t kComponentFire = 5;
inline constexpr std::uint8_t kComponentCropField = 13;
inline constexpr std::uint8_t kComponentOrchard = 14;
inline constexpr std::uint8_t kComponentFishing = 18;

// The walkable cell kinds that every walk of an order allows.
inline constexpr std::int32_t kOrderWalkMask = 0xE1F;
// Bit 0x10 of an animal's state byte: claimed by a pasture worker.
inline constexpr std::uint8_t kAnimalClaimed = 0x10;

// Whether the citizen has a character that can take actions, and the
// animation set it plays. A citizen index past the town's lists stops.
struct CitizenCharacter {
    bool present = false;
    const AnimationSet* set = nullptr;
};
CitizenCharacter citizen_character(const TownContext& ctx, CitizenIndex citizen);

// Ends the citizen's current order: its levels, on-empty list and released
// claims are taken out (all three left empty) and aborted; each released
// claim on `job` (the job the caller handles, taken out of the registry) is
// given back at once, every other one is queued as a `JobChange` (flag 1 for a
// finished task, message 0; flag 0 for a claim released by an abort). A
// released claim on a natural resource leaves the town's clearing set.
void cancel_citizen_order(TownContext& ctx, CitizenIndex citizen, Job* job);

// Pushes the action as a new level on top of the citizen's stack; a citizen
// without a character drops it.
void push_citizen_action(TownContext& ctx, CitizenIndex citizen, CharacterAction action);
// Appends the action, not started, to the top level; dropped without one.
void append_to_action_level(CharacterRecord& character, CharacterAction action);

// Marks the citizen as working on the job.
void citizen_assign_work(std::vector<CitizenRecord>& records, CitizenIndex citizen, Job& job);
void citizen_assign_work_id(std::vector<CitizenRecord>& records, CitizenIndex citizen, std::uint64_t profession,
                            JobId job);
// As `citizen_assign_work`; a `ConsumeProduce` job also puts the citizen into
// worker slot `slot` (when it exists).
void claim_produce_slot(std::vector<CitizenRecord>& records, Job& job, CitizenIndex citizen,
                                 std::uint64_t slot);

// Gives back what the citizen's order held in the job (taken out of the
// registry), by the job's kind; an index outside its list changes nothing.
// Field and area slots are released by the claim map's whole slot indices,
// never by 16-bit halves of the parameter.
void release_job_claim(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t parameter);

// Level entries, not started.
std::vector<ActionEntry> clone_action_list(std::vector<CharacterAction> actions);
// A stack read from a saved town: one level per entry, the last on top.
ActionStack wrap_loaded_orders(std::vector<ActionEntry> entries);

// --- Builders. Each cancels the citizen's current order, sets its on-empty
// list to one message to its own AI component and pushes its steps. ---

// A work step: its duration with tool uses, or the work-time factor times its
// base seconds without.
struct WorkTime {
    Micros with_tool = 0;
    float seconds = 0;
};
Micros order_work_duration(const TownContext& ctx, CitizenIndex citizen, WorkTime time);
// The facing (degrees) toward `to` from `from`.
float order_facing(Vec3 from, Vec3 to);

void order_short_work(TownContext& ctx, CitizenIndex citizen, Job& job, std::int32_t parameter);
void order_timed_work(TownContext& ctx, CitizenIndex citizen, Job& job, std::uint64_t template_index,
                      Vec3 stand, std::int32_t cell, std::optional<EntityId> occupant,
                      std::optional<ComponentMessage> message, std::int32_t parameter);
void order_hunt(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId lodge,
                std::optional<Vec3> position);
// The host of a fishing job is the job's own entity, the dock it serves.
void order_fishing(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand,
                   float facing, std::uint64_t template_index, float factor, std::int32_t cell,
                   std::int32_t parameter);
void order_construction_work(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId site, Vec3 stand,
                             std::int32_t parameter);
void order_build_road(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, std::int32_t cell);
// Walks to `stand` and levels `cell` to bare ground (the removal form of a
// road completion); the task parameter is the cell, the key of the clearing
// job's claimed cells.
void order_level_cell(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, std::int32_t cell);
void order_tend(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, Vec3 point,
                const ComponentMessage& message);
// Each pair is (cell, value for the field).
void order_crop_field_work(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId field, bool planting,
                           std::uint64_t template_index, Vec3 stand,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs, std::int32_t parameter);
void order_orchard_work(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId orchard, Vec3 stand,
                        bool create_a, std::uint64_t template_index, bool create_b, float factor, std::int32_t cell,
                        std::int32_t parameter);
void order_fight_fire(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 water_stand, Vec3 water_point,
                      Vec3 fire_stand, EntityId burning);

}  // namespace hm::game
