// Running a character's action stack: starting the top level, advancing it by
// the step, popping finished levels, pushing queued ones, aborting on failure;
// the per-kind start and tick of every action, and the goods the actions take.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/model/character.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/town_map.hpp"

namespace hm::game {

inline constexpr std::int32_t kActionDone = 0;
inline constexpr std::int32_t kActionRunning = 1;
inline constexpr std::int32_t kActionFailed = 2;

// The injury inputs of the job a citizen works.
struct InjuryChance {
    bool on = false;
    std::uint64_t profession = 0;
    float factor = 0;
    float rate = 0;
};

struct ActionContext;
// Works out the injury chance of the context's character for its step.
using InjuryChanceFn = InjuryChance (*)(const ActionContext& ctx);
// Goods moves owned by the stock rules: moving items from a storage into the
// carried goods (true on success), and delivering carried goods of one
// material into a storage (0 delivered, 1 refused).
using TransferGoodsFn = bool (*)(ActionContext& ctx, std::int64_t storage, const std::vector<MaterialCount>& items,
                                 bool flag);
using DeliverCarriedFn = std::int32_t (*)(ActionContext& ctx, std::int64_t storage, std::int64_t material,
                                          std::int32_t count, bool redirect, Vec3 position);

// One character's step. Built by the pass that runs the character; it holds
// references into the town only for the length of that step.
struct ActionContext {
    core::Mt19937& rng;
    std::vector<Inventory>& inventories;
    SharedAnimations& animations;
    MoveMap map{};
    const TownMap* town_map = nullptr;  // the cells a new natural resource checks

    InjuryChance injury{};
    // When set, `injury` is not worked out yet: only a work action that ends
    // reads it, in few of a town's steps, and the look-up behind it costs
    // every working citizen a walk through the job index.
    InjuryChanceFn injury_of = nullptr;
    std::optional<std::uint64_t> accident{};  // the profession of an accident
    Micros work_time = 0;                    // since the last chance test

    std::vector<CharacterAction> queue{};       // pushed as new levels
    std::vector<ComponentMessage> messages{};   // the step's messages
    std::vector<MaterialCount> consumed{};
    Inventory carried{};                        // the character's own goods
    std::int32_t tool_uses = 0;
    std::int32_t shown_tool = -1;
    std::vector<std::uint8_t>* resource_flags = nullptr;  // natural-resource animation flags by entity

    TransferGoodsFn transfer_goods = nullptr;
    DeliverCarriedFn deliver_carried_goods = nullptr;
};

// The injury chance of the step, worked out at the first call when the
// context has a rule for it.
const InjuryChance& injury_chance(ActionContext& ctx);

// Moves a move record into the boxed form the stack keeps.
CharacterAction box_character_action(action::MoveTo move);

std::int32_t start_character_action(CharacterAction& action, CharacterRecord& character, ActionContext& ctx,
                                    const AnimationSet* set);
std::int32_t tick_character_action(CharacterAction& action, CharacterRecord& character, ActionContext& ctx,
                                   const AnimationSet* set, Micros dt_us);

// Runs the stack for one step of dt seconds.
void update_character_actions(ActionStack& stack, CharacterRecord& character, ActionContext& ctx,
                              const AnimationSet* set, float dt);

// One character's step as the passes run it: its stack runs in the record
// (no action reads or changes the record's stack but through the stack it is
// given), and its released claims join the step's messages.
void update_character(CharacterRecord& character, ActionContext& ctx, const AnimationSet* set, float dt);

// Pauses the top level and pushes a level holding the one action.
void push_character_level(ActionStack& stack, CharacterRecord& character, SharedAnimations& registry,
                          const AnimationSet* set, CharacterAction action);

// Aborts the whole stack (claims, reservations, animation reset) through
// `clear_character_actions`, with the rest clips played through the town's
// shared-animation registry.
void abort_character_actions(ActionStack& stack, CharacterRecord& character, SharedAnimations& registry,
                             const AnimationSet* set, std::vector<Inventory>& inventories);

// Takes the items out of the inventory, all or nothing. With `reserved` the
// items were reserved in advance: their reservations are given back as they
// are taken. False for an empty list or when any item is short.
bool inventory_take_items(Inventory& inventory, std::span<const MaterialCount> items, bool reserved);
std::vector<MaterialCount> inventory_held_items(const Inventory& inventory);
std::vector<std::int64_t> inventory_held_materials(const Inventory& inventory);

}  // namespace hm::game
