// The calls that the citizen, agent and lives passes make into rules built
// apart (goal thinking, the character tree, the path map, nomads, the trade
// boat, tornadoes, sounds): plain function pointers filled by the production
// wiring or, in tests, by the test kit's stand-ins. A pass that reaches an
// empty slot stops: the slot's rule is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/model/messages.hpp"
#include "hm/game/people/life/context.hpp"

namespace hm::game {

struct CitizenPass;
struct JobStepTable;
struct GoalTable;

struct PassCalls {
    // The life rules' calls; `make_citizen` is the town's citizen factory
    // that newborns of a scheduled life step are made with.
    LifeHooks life{};
    // Where the citizen pass delivers the messages of the actions.
    const MessageTable* messages = nullptr;
    // The job steps that the work goal of the think step runs.
    const JobStepTable* job_steps = nullptr;
    // The goal handlers of the think step.
    const GoalTable* goals = nullptr;
    // The town's no-profession flag: exempts the jobless from the no-work
    // status icon when the town has no professions.
    std::uint8_t no_profession = 0;
    // Whether the citizen pass blends the citizens' whole poses (something
    // draws their bones) or their roots alone: the root's translation is the
    // walk's step length, the only part of a pose any rule, save or digest
    // reads. Nothing draws the bones yet, so the step blends roots.
    bool whole_character_poses = false;
    // What a newborn's citizen record starts with: the town's default carried
    // goods and carrying limit.
    std::vector<InventoryItem> default_carried{};
    std::int32_t default_carry_limit = 0;

    // Brings the agents' path map up to date with the town map.
    void (*sync_path_map)(TownContext& ctx) = nullptr;
    // One view target per placed entity, in entity order: the town's kept
    // list brought up to date.
    ViewTargets (*collect_view_targets)(Town& town) = nullptr;
    // One flag per placed entity: its current animation is still running;
    // into `out`, assigned whole.
    void (*placed_animation_flags)(const Town& town, std::vector<std::uint8_t>& out) = nullptr;

    // The character tree: a node of a group (0 citizens) for an owner at a
    // position with a radius, and its index; unlinking and freeing a node;
    // moving a node (and, for a valid node, taking the heading).
    std::int32_t (*character_tree_add)(CharacterStore& store, std::uint32_t group, std::uint64_t owner,
                                       Vec3 position, float radius) = nullptr;
    void (*character_tree_unlink)(CharacterStore& store, std::int32_t node) = nullptr;
    void (*character_tree_move)(CharacterStore& store, std::int32_t node, Vec3 position, float radius,
                                Vec3 direction) = nullptr;
    // Whether another character within 0.5 of the node heads the same way.
    bool (*character_near_same_heading)(const CharacterStore& store, std::int32_t node) = nullptr;
    // The nearest animal of the animal map within the radius.
    std::optional<EntityId> (*nearest_animal_within)(const CharacterStore& store, Vec3 position,
                                                     float radius) = nullptr;
    // Flags the animal as hunted (a lone animal stops) and tells its herd
    // that it lost it.
    void (*mark_animal_hunted)(TownContext& ctx, EntityId animal) = nullptr;

    // Plays the sounds of a character's animation events at its position.
    void (*play_character_sounds)(TownContext& ctx, const CharacterRecord& character, const AnimationSet* set,
                                  std::span<const std::size_t> events) = nullptr;

    // The citizen's think step with the elapsed time (µs) of its caller.
    void (*think_citizen)(CitizenPass& pass, CitizenIndex citizen, Micros elapsed) = nullptr;
    // Gives back the citizen's claim (by slot) on a job, by the job's id.
    void (*release_job_claim_by_id)(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, JobId job,
                                    std::int32_t slot) = nullptr;

    // The town-wide rules that follow the citizens.
    void (*update_nomads)(TownContext& ctx, JobRegistry& registry, Micros dt) = nullptr;
    void (*update_boat)(TownContext& ctx, JobRegistry& registry) = nullptr;
    void (*tornado_damage)(TownContext& ctx, JobRegistry& registry, Micros dt) = nullptr;
    // Runs a site's set-up again; nothing for an id without a site.
    void (*reinit_site)(TownContext& ctx, JobRegistry& registry, EntityId site) = nullptr;
};

}  // namespace hm::game
