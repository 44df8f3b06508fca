// The action stack runner and the per-kind start and tick of the actions.
#include "hm/game/agents/character/actions.hpp"

#include <bit>
#include <cmath>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/town/clear_actions.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Message kinds the actions leave for the town.
constexpr std::uint8_t kMessageRoad = 6;
// These kinds go into `component_type`. The other fields of `ComponentMessage` are reused with a
// different meaning per kind, so a change to one push has to be matched where that kind is read.
constexpr std::uint8_t kMessageTask = 7;
// Two actions share this kind and are told apart by `message`: 2 plays a clip on the resource, 0
// removes it.
constexpr std::uint8_t kMessageResource = 8;
constexpr std::uint8_t kMessagePickup = 9;
constexpr std::uint8_t kMessageCreateRaw = 10;
constexpr std::uint8_t kMessageCreateNatural = 11;
constexpr std::uint8_t kMessageRemoveAnimal = 12;
constexpr std::uint8_t kMessageDrop = 16;

// Keeps the low 32 bits and reads them as signed: 4294967301 (2^32 + 5) gives 5, and 4294967295
// gives -1.
std::int32_t low_word(std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// The clip an action leaves playing when it stops: a walk its stand clip,
// work clip 0; other actions leave the animation alone.
std::optional<std::uint64_t> rest_clip(const CharacterAction& a) {
    if (const auto* move = std::get_if<std::unique_ptr<action::MoveTo>>(&a)) {
        HM_ASSERT(*move != nullptr, "move action without its record");
        // The step through `uint32_t` stops sign extension: a stand clip of -1 becomes 4294967295,
        // not the largest 64-bit value. `start_perform` and the animation start widen their clips
        // the same way.
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>((*move)->stand_clip));
    }
    if (std::holds_alternative<action::PerformWork>(a)) return 0;
    return std::nullopt;
}

// Speed is restored together with the clip, which undoes the zero speed set by `start_perform`. An
// action without a rest clip keeps both its clip and its speed.
void rest(const CharacterAction& a, CharacterRecord& character, SharedAnimations& registry,
          const AnimationSet* set) {
    if (const auto clip = rest_clip(a)) {
        play_character_animation(character.animations, registry, set, *clip, 0);
        character.speed = character.normal_speed;
    }
}

// Started actions of a level stop: they start again from the first when the
// level is back on top.
void pause_level(std::vector<ActionEntry>& level, CharacterRecord& character, SharedAnimations& registry,
                 const AnimationSet* set) {
    for (ActionEntry& entry : level) {
        if (!entry.started) continue;
        // `run_actions` looks at the first entry's flag to choose between starting and ticking a
        // level, so clearing it is what makes the level start again. Elapsed times inside the
        // actions are left as they are.
        entry.started = false;
        rest(entry.action, character, registry, set);
    }
}

void pop_level(ActionStack& stack, CharacterRecord& character, SharedAnimations& registry,
               const AnimationSet* set) {
    // The level is moved out before the pop so that its list outlives the stack slot and can be
    // handed back at the end. The stack must not be empty, and references to the old top are dead
    // after this call.
    std::vector<ActionEntry> level = std::move(stack.levels.back());
    stack.levels.pop_back();
    pause_level(level, character, registry, set);
    give_back_action_level(std::move(level));
}

// Has the signature of the play hook and does nothing. `abort_character_actions` installs it so
// that clearing the stack starts no clip by itself.
void ignore_play(AnimationLayers&, const AnimationSet*, std::uint64_t, Micros) {}

// Index -1 means the goods the character carries, other values index `ctx.inventories`. A null
// result means no such inventory, which the consume action turns into a failure. The pointer holds
// only as long as that vector is not resized.
Inventory* inventory_at(ActionContext& ctx, std::int64_t index) {
    if (index == -1) return &ctx.carried;
    if (index < 0 || static_cast<std::uint64_t>(index) >= ctx.inventories.size()) return nullptr;
    return &ctx.inventories[static_cast<std::size_t>(index)];
}

// Only sets up clip, speed and heading; the working time is counted by `tick_action`. `elapsed` is
// not reset, so work started again after a pause goes on from the time it had reached.
std::int32_t start_perform(action::PerformWork& work, CharacterRecord& character, ActionContext& ctx,
                           const AnimationSet* set) {
    play_character_animation(character.animations, ctx.animations, set,
                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(work.clip)), 0);
    character.speed = character.normal_speed * 0.0f;
    // The facing is in degrees. Anything beyond 180 either way, and NaN too, fails this test and
    // leaves the character's present heading alone.
    if (std::fabs(work.facing) <= 180.0f) {
        const float theta = work.facing * 0.017453292f;
        const float sn = core::crt_sinf(theta);
        const float cs = core::crt_cosf(theta) * core::crt_cosf(0.0f);
        character.flag_28 = 0;
        // Facing 0 looks along +y and positive angles turn towards -x: for 90, `sn` is 1 and `cs`
        // about 0, so the direction is about (-1, 0, 0) and the target heading comes back as 90.
        float hx = -sn;
        float hy = cs;
        const float len = std::sqrt(hx * hx + hy * hy);
        if (len != 0.0f) {
            hx = hx / len;
            hy = hy / len;
        }
        character.direction = Vec3{hx, hy, 0.0f};
        character.target_heading = core::crt_atan2f(sn, cs) * 57.29578f;
    }
    // The use is spent at the start, not at the end of the work, so each further start after a
    // pause spends one more. The count stops at 0, and work still runs without uses left.
    if (work.use_tool && ctx.tool_uses > 0) ctx.tool_uses -= 1;
    return kActionRunning;
}

// Decides whether a new natural resource may stand on the cell. The range is checked against
// `cell_types`; the other layers may be shorter, and a cell past their end counts as having
// nothing there.
bool natural_cell_free(const ActionContext& ctx, const action::CreateNaturalResource& create) {
    HM_ASSERT(ctx.town_map != nullptr, "no town map for a new natural resource");
    const TownMap& map = *ctx.town_map;
    if (create.cell < 0 || static_cast<std::size_t>(create.cell) >= map.cell_types.size()) return false;
    const auto cell = static_cast<std::size_t>(create.cell);
    if (cell < map.occupancy.size() && map.occupancy[cell].set != 0) return false;
    const bool has_upper = cell < map.ground_cells.size() && map.ground_cells[cell].set != 0;
    // The request must agree with the map on whether the ground cell is taken, and by whom. With
    // entity 7 on the cell only an occupant of 7 passes; an empty cell passes only without an
    // occupant.
    if (has_upper != create.occupant.has_value()) return false;
    if (has_upper && map.ground_cells[cell].entity != *create.occupant) return false;
    // The mask covers bits 1 to 4, and at least one must be set: a type of 1 is refused, a type of
    // 2 passes.
    if ((map.cell_types[cell] & 0x1Eu) == 0) return false;
    if (cell < map.road_types.size() && map.road_types[cell] != kNoRoad) return false;
    return true;
}

// With a storage the goods go through the delivery callback; with a negative one they are dropped
// as messages and leave the carried inventory here. Success is reported as running, and the first
// tick then ends the action.
std::int32_t start_drop_off(const action::DropOffRawMaterial& drop, CharacterRecord& character,
                            ActionContext& ctx) {
    if (drop.storage >= 0) {
        HM_ASSERT(ctx.deliver_carried_goods != nullptr, "no goods delivery");
        if (drop.material >= 0) {
            const std::int32_t r = ctx.deliver_carried_goods(ctx, drop.storage, drop.material, drop.count,
                                                             drop.redirect, character.position);
            return r == 0 ? kActionRunning : kActionFailed;
        }
        bool refused = false;
        // The list is a copy made before the loop, so the callback may change the carried goods
        // meanwhile. A refused material is only noted and the rest are still offered; one refusal
        // is enough to fail the action at the end.
        for (const std::int64_t material : inventory_held_materials(ctx.carried)) {
            if (ctx.deliver_carried_goods(ctx, drop.storage, material, drop.count, drop.redirect,
                                          character.position) == 1) {
                refused = true;
            }
        }
        return refused ? kActionFailed : kActionRunning;
    }
    // This walks a copy too, which is what allows erasing from `ctx.carried.items` inside the
    // loop. Entries with a count of 0 or less are not in the copy and stay in the inventory.
    for (const auto& [material, count] : inventory_held_items(ctx.carried)) {
        ctx.messages.push_back(ComponentMessage{.message = 0, .value_38 = low_word(static_cast<std::uint64_t>(material)),
                                                .value_3c = count, .component_type = kMessageDrop});
        auto& items = ctx.carried.items;
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->material == static_cast<std::uint64_t>(material)) {
                items.erase(it);
                // `erase` invalidates the iterator, so the search must end here.
                break;
            }
        }
    }
    return kActionRunning;
}

}  // namespace

// The chance is worked out on first use and kept in `ctx.injury`. Clearing the function pointer
// marks it as known, so later calls return the kept value until a new function is set.
const InjuryChance& injury_chance(ActionContext& ctx) {
    if (ctx.injury_of != nullptr) {
        ctx.injury = ctx.injury_of(ctx);
        ctx.injury_of = nullptr;
    }
    return ctx.injury;
}

// A walk is held through a pointer in the variant. Building it here keeps that pointer non-null,
// which the start, the tick and `rest_clip` all assert.
CharacterAction box_character_action(action::MoveTo move) {
    return CharacterAction{std::make_unique<action::MoveTo>(std::move(move))};
}

// Starts one action and tells `run_actions` what becomes of its level: running keeps it for
// ticking, done removes the whole level, failed aborts the whole stack.
std::int32_t start_character_action(CharacterAction& a, CharacterRecord& character, ActionContext& ctx,
                                    const AnimationSet* set) {
    // The case numbers are positions in the `CharacterAction` variant. Reordering its alternatives
    // means renumbering here, as `std::get` throws when the type does not match the index.
    switch (a.index()) {
    case 0: {
        auto& move = std::get<0>(a);
        HM_ASSERT(move != nullptr, "move action without its record");
        return start_move(*move, character, ctx.map, ctx.animations, set);
    }
    case 1: {
        const auto& play = std::get<action::PlayAnimation>(a);
        play_character_animation(character.animations, ctx.animations, set,
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(play.clip)), 0);
        character.speed = character.normal_speed;
        return kActionRunning;
    }
    case 2: return start_perform(std::get<action::PerformWork>(a), character, ctx, set);
    case 3: ctx.messages.push_back(std::get<action::SendComponentMessage>(a).message); return kActionDone;
    case 4: {
        const auto& road = std::get<action::CompleteRoad>(a);
        ctx.messages.push_back(ComponentMessage{.message = road.built, .value_38 = road.cell, .value_3c = road.ty,
                                                .component_type = kMessageRoad});
        return kActionDone;
    }
    case 5: {
        const auto& consume = std::get<action::ConsumeRawMaterial>(a);
        Inventory* inventory = inventory_at(ctx, consume.inventory);
        // An empty item list makes `inventory_take_items` return false, so consuming nothing fails
        // as well.
        if (inventory == nullptr || !inventory_take_items(*inventory, consume.items, consume.reserved)) {
            return kActionFailed;
        }
        // Recorded only after the whole take succeeded, so `ctx.consumed` does not list goods of a
        // failed action.
        ctx.consumed.insert(ctx.consumed.end(), consume.items.begin(), consume.items.end());
        return kActionDone;
    }
    case 6: {
        const auto& pickup = std::get<action::PickupStoredRawMaterial>(a);
        HM_ASSERT(ctx.transfer_goods != nullptr, "no goods transfer");
        return ctx.transfer_goods(ctx, pickup.storage, pickup.items, pickup.flag_40) ? kActionDone : kActionFailed;
    }
    case 7: {
        const std::int32_t tool = std::get<action::ShowTool>(a).tool;
        // Tools 0 to 10 and the value -2 are kept, others become -1: 11 and -5 both give -1. The
        // action reports running here and ends on its first tick.
        ctx.shown_tool = ((tool >= 0 && tool <= 10) || tool == -2) ? tool : -1;
        return kActionRunning;
    }
    case 8: {
        const auto& task = std::get<action::CompleteTask>(a);
        // A negative job finishes the action without telling the town.
        if (task.job >= 0) {
            ctx.messages.push_back(ComponentMessage{.message = 0, .value_38 = task.job, .value_3c = task.param,
                                                    .component_type = kMessageTask});
        }
        return kActionDone;
    }
    case 9: {
        const auto& animate = std::get<action::AnimateNaturalResource>(a);
        ctx.messages.push_back(ComponentMessage{.entity_present = 1, .entity = animate.entity, .message = 2,
                                                .value_38 = animate.clip, .component_type = kMessageResource});
        // This flag is what `tick_action` later returns for the entity, so it is set again at each
        // start to drop the result of an earlier animation.
        if (ctx.resource_flags != nullptr && animate.entity < ctx.resource_flags->size()) {
            (*ctx.resource_flags)[static_cast<std::size_t>(animate.entity)] = 1;
        }
        // Without `wait` the action is over once the message is left, and its tick does not read
        // the flag.
        return animate.wait ? kActionRunning : kActionDone;
    }
    case 10: {
        const auto& remove = std::get<action::RemoveNaturalResource>(a);
        ctx.messages.push_back(ComponentMessage{.entity_present = 1, .entity = remove.entity, .message = 0,
                                                .value_38 = remove.flag_30 ? 1 : 0, .component_type = kMessageResource});
        return kActionDone;
    }
    case 11:
        ctx.messages.push_back(ComponentMessage{.entity_present = 1, .entity = std::get<action::PickupRawMaterial>(a).entity,
                                                .component_type = kMessagePickup});
        return kActionDone;
    case 12: {
        const auto& create = std::get<action::CreateRawMaterial>(a);
        // `entity` is 0 when there is no workplace, so `entity_present` is needed to tell that
        // from a workplace with index 0. The factor travels as its raw bits: 1.0 is stored as
        // 1065353216 and must be cast back bit by bit.
        ctx.messages.push_back(ComponentMessage{.entity_present = create.workplace ? 1u : 0u,
                                                .entity = create.workplace.value_or(0),
                                                .message = std::bit_cast<std::int32_t>(create.factor),
                                                .value_38 = low_word(create.template_index),
                                                .value_3c = create.cell, .component_type = kMessageCreateRaw});
        return kActionDone;
    }
    // Start and tick only read `done`; the action stays on the stack until it is set from outside
    // them.
    case 13: return std::get<action::HuntAnimal>(a).done ? kActionDone : kActionRunning;
    case 14:
        ctx.messages.push_back(ComponentMessage{.entity_present = 1, .entity = std::get<action::RemoveAnimal>(a).entity,
                                                .component_type = kMessageRemoveAnimal});
        return kActionDone;
    case 15: {
        const auto& create = std::get<action::CreateNaturalResource>(a);
        // The cell is tested when the action starts, not when it is queued, since the map may have
        // changed in between. A taken cell fails the action and so clears the character's whole
        // stack.
        if (!natural_cell_free(ctx, create)) return kActionFailed;
        ctx.messages.push_back(ComponentMessage{.value_38 = low_word(create.template_index), .value_3c = create.cell,
                                                .component_type = kMessageCreateNatural});
        return kActionDone;
    }
    case 16: return start_drop_off(std::get<action::DropOffRawMaterial>(a), character, ctx);
    default: return kActionRunning;
    }
}

namespace {

// `tick_character_action`, inlined into the stack's tick, which runs it for
// every citizen every step.
[[gnu::always_inline]] inline std::int32_t tick_action(CharacterAction& a, CharacterRecord& character,
                                                       ActionContext& ctx, const AnimationSet* set, Micros dt_us) {
    if (auto* move = std::get_if<std::unique_ptr<action::MoveTo>>(&a)) {
        HM_ASSERT(*move != nullptr, "move action without its record");
        return step_move(**move, character, ctx.map, ctx.animations, set);
    }
    if (auto* play = std::get_if<action::PlayAnimation>(&a)) {
        // Saturating, so a very long step stops at the largest value instead of wrapping round to
        // an unfinished time.
        play->elapsed = core::saturating_add(play->elapsed, dt_us);
        return play->elapsed < play->duration ? kActionRunning : kActionDone;
    }
    if (auto* work = std::get_if<action::PerformWork>(&a)) {
        // The test comes before the addition: work lasts one tick longer
        // than an animation of the same length.
        if (work->elapsed < work->duration) {
            // With a duration of 100 and steps of 50, an animation is done on the second tick.
            // Work reaches 100 on the second tick but still reports running, and is settled on the
            // third.
            work->elapsed = core::saturating_add(work->elapsed, dt_us);
            return kActionRunning;
        }
        // An accident already recorded in the context fails this work too, with no new draw.
        if (ctx.accident) return kActionFailed;
        const InjuryChance& injury = injury_chance(ctx);
        if (!injury.on) return kActionDone;
        if (injury.rate <= 0.0f) {
            ctx.work_time = 0;
            return kActionDone;
        }
        // The work time gathered so far is used up by this one draw. Clearing it keeps the same
        // seconds from counting again at the next finished work.
        const float t = micros_to_seconds(ctx.work_time);
        ctx.work_time = 0;
        // Drawn before the scale is looked at, so the generator moves on by one number even when
        // the chance turns out to be 0.
        const float u = core::rand_float(ctx.rng);
        // The scale is in seconds, and a larger rate or factor makes accidents rarer. Rate 1 and
        // factor 1 give 3600, so 900 seconds of work make `q` 0.25 and an accident follows when
        // `u` is below that; rate 2 halves it to 0.125.
        const float scale = injury.rate * ((injury.factor * 12.0f) * 300.0f);
        // A factor of 0 makes the scale 0: that is no chance at all, not a
        // division that makes every finished work an accident.
        const float q = scale != 0.0f ? t / scale : 0.0f;
        if (q > u) {
            ctx.accident = injury.profession;
            return kActionFailed;
        }
        return kActionDone;
    }
    if (const auto* animate = std::get_if<action::AnimateNaturalResource>(&a)) {
        if (ctx.resource_flags != nullptr && animate->entity < ctx.resource_flags->size()) {
            // The stored flag is itself the result, so whoever writes `resource_flags` has to use
            // the action result values.
            return (*ctx.resource_flags)[static_cast<std::size_t>(animate->entity)];
        }
        return kActionDone;
    }
    if (const auto* hunt = std::get_if<action::HuntAnimal>(&a)) return hunt->done ? kActionDone : kActionRunning;
    // Actions that reported running at their start but have no tick of their own, such as showing
    // a tool or dropping off goods, end here.
    return kActionDone;
}

}  // namespace

std::int32_t tick_character_action(CharacterAction& a, CharacterRecord& character, ActionContext& ctx,
                                   const AnimationSet* set, Micros dt_us) {
    return tick_action(a, character, ctx, set, dt_us);
}

void push_character_level(ActionStack& stack, CharacterRecord& character, SharedAnimations& registry,
                          const AnimationSet* set, CharacterAction action) {
    // Only the top level runs, so the one below is stopped first and takes its rest clip and
    // normal speed before the new action sets its own.
    if (!stack.levels.empty()) pause_level(stack.levels.back(), character, registry, set);
    std::vector<ActionEntry> level = take_action_level();
    level.push_back(ActionEntry{std::move(action), false});
    make_level_room(stack.levels);
    stack.levels.push_back(std::move(level));
}

// Empties the stack through `clear_character_actions`, then plays the rest clips. They are read
// beforehand, because the actions that name them may be gone afterwards. Unlike `pause_level`,
// this also counts entries that were never started.
void abort_character_actions(ActionStack& stack, CharacterRecord& character, SharedAnimations& registry,
                             const AnimationSet* set, std::vector<Inventory>& inventories) {
    // The abort's own rest clips go through a player that cannot reach the
    // town's registry; they are played here instead, in the same order.
    std::vector<std::uint64_t> clips;
    for (const auto& level : stack.levels) {
        for (const ActionEntry& entry : level) {
            if (const auto clip = rest_clip(entry.action)) clips.push_back(*clip);
        }
    }
    RuleHooks quiet{};
    quiet.play_character_animation = &ignore_play;
    clear_character_actions(stack, character, set, inventories, quiet);
    for (const std::uint64_t clip : clips) {
        play_character_animation(character.animations, registry, set, clip, 0);
        character.speed = character.normal_speed;
    }
}

namespace {

// Continue means the top level was removed and the next one runs in the same step. EndStep means
// everything on top is still running. Aborted leaves the loop, so that the `on_empty` actions get
// their turn.
enum class Flow { Continue, EndStep, Aborted };

// Inlined: every character with a started level runs it every step.
[[gnu::always_inline]] inline Flow tick_top(ActionStack& stack, CharacterRecord& character, ActionContext& ctx,
                                            const AnimationSet* set, Micros dt_us) {
    auto& level = stack.levels.back();
    // Entries tick in order, and the first that is not running decides for the whole level; those
    // after it get no tick.
    for (std::size_t i = 0; i < level.size(); ++i) {
        const std::int32_t r = tick_action(stack.levels.back()[i].action, character, ctx, set, dt_us);
        if (r == kActionRunning) continue;
        if (r == kActionDone) {
            // `level` refers to the list removed here, so the function has to return without
            // touching it again.
            pop_level(stack, character, ctx.animations, set);
            return Flow::Continue;
        }
        abort_character_actions(stack, character, ctx.animations, set, ctx.inventories);
        return Flow::Aborted;
    }
    return Flow::EndStep;
}

// Pushes every queued action (up to a no-action) as a new level.
void push_queue(ActionStack& stack, CharacterRecord& character, ActionContext& ctx, const AnimationSet* set) {
    // The queue is emptied before the pushes. `run_actions` loops as long as it finds queued
    // actions, so leaving them there would push them again and again.
    std::vector<CharacterAction> queue = std::exchange(ctx.queue, {});
    for (CharacterAction& a : queue) {
        if (std::holds_alternative<action::None>(a)) break;
        // Each push lands on top, so the last one queued runs first: for A then B, B runs and A
        // starts after B is gone.
        push_character_level(stack, character, ctx.animations, set, std::move(a));
    }
}

// `update_character_actions`, inlined into `update_character`, which the
// citizens' pass calls for every citizen every step.
[[gnu::always_inline]] inline void run_actions(ActionStack& stack, CharacterRecord& character, ActionContext& ctx,
                                               const AnimationSet* set, float dt) {
    // Every character of a pass steps by the same time: its µs are kept
    // from the last call on this thread instead of being divided out again.
    struct StepMicros {
        std::uint32_t bits = 0;
        Micros us = 0;
        bool set = false;
    };
    thread_local StepMicros step;
    const auto dt_bits = std::bit_cast<std::uint32_t>(dt);
    // Compared by bit pattern, so only exactly the same step reuses the kept value.
    if (!step.set || step.bits != dt_bits) step = StepMicros{dt_bits, seconds_to_micros(static_cast<double>(dt)), true};
    const Micros dt_us = step.us;
    // A level uncovered by a finished one is handled in the same step and ticks with the full
    // `dt_us`; time the finished level did not use is not subtracted.
    while (!stack.levels.empty()) {
        auto& top = stack.levels.back();
        if (!top.empty() && top.front().started) {
            // Queued actions go first: the running level is paused without a tick for this step
            // and starts again once they are done.
            if (!ctx.queue.empty()) {
                push_queue(stack, character, ctx, set);
                continue;
            }
            const Flow f = tick_top(stack, character, ctx, set, dt_us);
            if (f == Flow::Continue) continue;
            if (f == Flow::EndStep) return;
            break;
        }

        std::int32_t result = kActionRunning;
        bool pushed = false;
        const std::size_t top_index = stack.levels.size() - 1;
        for (std::size_t i = 0; i < stack.levels[top_index].size(); ++i) {
            ActionEntry& entry = stack.levels[top_index][i];
            // Set before the start call, so that a pause caused by the start's own queued actions
            // sees this entry as begun and puts its animation to rest.
            entry.started = true;
            result = start_character_action(entry.action, character, ctx, set);
            if (!ctx.queue.empty()) {
                // `entry` must not be used after this, as the push can move the levels. A done
                // result is not acted on here: the level stays beneath the pushed ones and is
                // started again later. A failure still aborts everything, the new levels included.
                push_queue(stack, character, ctx, set);
                if (result == kActionFailed) abort_character_actions(stack, character, ctx.animations, set, ctx.inventories);
                pushed = true;
                break;
            }
            // Later entries are not started once one is done or has failed, as either result
            // decides for the whole level.
            if (result != kActionRunning) break;
        }
        if (pushed) continue;
        if (result == kActionDone) {
            pop_level(stack, character, ctx.animations, set);
            continue;
        }
        if (result == kActionFailed) {
            abort_character_actions(stack, character, ctx.animations, set, ctx.inventories);
            break;
        }
        // An empty level keeps `result` at running and is not removed, so it ends the step and
        // holds back the `on_empty` actions.
        if (stack.levels.back().empty()) return;
        // A level gets its first tick in the step that starts it, so a drop off can start and
        // finish within one call.
        const Flow f = tick_top(stack, character, ctx, set, dt_us);
        if (f == Flow::Continue) continue;
        if (f == Flow::EndStep) return;
        break;
    }
    if (!stack.levels.empty()) return;
    // Reached when the last level is gone, whether finished or aborted. These actions are started
    // but not ticked, and the first that does not report running stops the rest. The list is then
    // cleared whole, so entries not reached are dropped.
    for (ActionEntry& entry : stack.on_empty) {
        entry.started = true;
        if (start_character_action(entry.action, character, ctx, set) != kActionRunning) break;
    }
    stack.on_empty.clear();
}

}  // namespace

void update_character_actions(ActionStack& stack, CharacterRecord& character, ActionContext& ctx,
                              const AnimationSet* set, float dt) {
    run_actions(stack, character, ctx, set, dt);
}

void update_character(CharacterRecord& character, ActionContext& ctx, const AnimationSet* set, float dt) {
    // The stack runs where it lies. No action reaches the record's stack
    // other than through `stack` (the goods callbacks never redirect, which
    // would push a walk), so this equals taking it out and putting it back,
    // without moving three lists twice per character and step.
    ActionStack& stack = character.actions;
    run_actions(stack, character, ctx, set, dt);
    if (stack.released_claims.empty()) return;
    // Appended after the actions' own messages of this step, then cleared so that no release is
    // sent twice.
    ctx.messages.insert(ctx.messages.end(), stack.released_claims.begin(), stack.released_claims.end());
    stack.released_claims.clear();
}

namespace {

// The working copy of an inventory's goods while items are taken.
struct TakeScratch {
    std::vector<InventoryItem> work{};
};

}  // namespace

// With `reserved` the take may use the whole count and lowers the reservation with it; without,
// only what is not reserved can be taken. An empty request returns false.
bool inventory_take_items(Inventory& inventory, std::span<const MaterialCount> items, bool reserved) {
    if (items.empty()) return false;
    // Worked on a copy and kept only when every item could be taken: a short
    // item never leaves the ones before it taken, and no count goes negative.
    // The copy is a list kept on the thread; a kept copy trades its room with
    // the inventory's list.
    core::ThreadScratch<TakeScratch> claim;
    std::vector<InventoryItem>& work = claim.get().work;
    work = inventory.items;
    for (const auto& [material, count] : items) {
        auto it = work.end();
        // A negative material matches no entry, so asking for a positive count of it fails.
        if (material >= 0) {
            for (auto e = work.begin(); e != work.end(); ++e) {
                if (e->material == static_cast<std::uint64_t>(material)) {
                    it = e;
                    break;
                }
            }
        }
        // For a count of 10 with 4 reserved, a reserved take can have up to 10 and an ordinary one
        // up to 6. The sums are done in 64 bits so they cannot overflow.
        const std::int64_t have = it == work.end() ? 0
                                  : reserved       ? std::int64_t{it->count}
                                                   : std::int64_t{it->count} - it->reserved;
        if (have < count) return false;
        // Reached without an entry only when the wanted count is 0 or less, where there is nothing
        // to subtract from.
        if (it == work.end()) continue;
        // Taking more than was reserved stops at 0: 4 reserved and 6 taken leaves 0, not -2.
        if (reserved) it->reserved = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{it->reserved} - count));
        it->count = static_cast<std::int32_t>(std::int64_t{it->count} - count);
        // Used up goods lose their entry. The next item searches afresh, so a material listed
        // twice sees the lowered count: two takes of 3 from 5 fail at the second, which finds 2.
        if (it->count == 0) work.erase(it);
    }
    inventory.items.swap(work);
    return true;
}

// Returns a copy in list order without entries of 0 or less. `start_drop_off` depends on it being
// a copy, as it erases from the inventory while walking the result.
std::vector<MaterialCount> inventory_held_items(const Inventory& inventory) {
    std::vector<MaterialCount> out;
    for (const InventoryItem& item : inventory.items) {
        if (item.count > 0) out.emplace_back(static_cast<std::int64_t>(item.material), item.count);
    }
    return out;
}

std::vector<std::int64_t> inventory_held_materials(const Inventory& inventory) {
    std::vector<std::int64_t> out;
    for (const InventoryItem& item : inventory.items) {
        if (item.count > 0) out.push_back(static_cast<std::int64_t>(item.material));
    }
    return out;
}

}  // namespace hm::game
