// Walking: the move action's start and step along a path of cells from the
// path finder, the per-step advance of a character with its height, the
// movement cost profiles, and the two ways rules send a character walking.
#pragma once

#include <cstdint>
#include <span>

#include "hm/core/random.hpp"
#include "hm/game/model/character.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

// What a walk reads of the map: the cell bytes, the width, the path finder
// and the region ids that it searches with.
struct MoveMap {
    std::span<const std::uint8_t> cell_types{};
    std::int32_t width = 0;
    path::PathSearch* path_finder = nullptr;
    std::span<const std::uint16_t> regions{};
};

// The allowed-kind mask and the cost profile of a citizen's walk.
inline constexpr std::int32_t kWalkKindMask = 0xE1F;
inline constexpr std::int32_t kCitizenCostProfile = 0;

// World position to cell and back.
std::int32_t world_to_cell(std::int32_t width, float x, float y);
Vec3 cell_centre(std::int32_t width, std::int32_t cell);

// Turns the character towards a point: unit heading in the ground plane and
// the yaw in degrees from the deterministic arctangent.
void head_towards(CharacterRecord& character, float x, float y);

// Writes a profile's eleven kind costs and its flag into the path finder;
// an index above 3 changes nothing.
void set_movement_profile(path::PathSearch& search, std::int32_t profile);

// 0 already there, 1 moving, 2 no path. A start, also one after a pause,
// plans from where the character stands.
std::int32_t start_move(action::MoveTo& move, CharacterRecord& character, const MoveMap& map,
                        SharedAnimations& registry, const AnimationSet* set);
// 0 arrived, 1 still moving, 2 failed. The action stack's tick of a move
// (`tick_move_action` from the stack's side).
std::int32_t step_move(action::MoveTo& move, CharacterRecord& character, const MoveMap& map,
                       SharedAnimations& registry, const AnimationSet* set);

// The displayed yaw one step further towards the target.
void turn_character(CharacterTurn& turn);

// Moves the character along its heading by the step's displacement (the root
// of its pose times its current speed) and sets its height.
void advance_character(CharacterRecord& character, const MoveMap& map, const TownFloors& floors,
                       const terrain::HeightField& heights);

// A move to `target` with the walk's random speed factor (0.9 .. 1.1).
std::unique_ptr<action::MoveTo> walk_action(core::Mt19937& rng, Vec3 target);

// Drops what a character of the store (a nomad, animal or boat) does and
// sends it walking to `target`. Nothing, and no draw, when the id or its
// animation set is unknown.
void character_walk_to(Town& town, core::Mt19937& rng, EntityId id, Vec3 target);

// Replaces a citizen's plan with: walk to `target`, wait `wait_seconds`, send
// message `message` to its citizen component, then think again.
const CitizenRecord& plan_walk_and_wait(TownContext& ctx, CitizenIndex citizen, Vec3 target,
                                        std::int32_t message, float wait_seconds);

}  // namespace hm::game
