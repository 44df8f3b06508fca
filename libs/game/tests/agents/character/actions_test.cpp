// The action stack: levels, pushes from the queue, pops, aborts, on-empty
// lists, per-kind results, the injury chance and taking goods.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "draws_between.hpp"

namespace hm::game {
namespace {

// As a float this constant lies just under 0.016667, so converting it to whole microseconds cuts
// 16666.999… down to 16666, not 16667. Durations and sums that must end on an exact tick are
// therefore built from 16666.
constexpr float kDt = 0.016667f;  // a 60 Hz step: 16666 µs after single precision

// Fills in the message number and component type and leaves the other fields at their defaults.
// Tests pass type 0 for on-empty entries, which keeps them distinct from the type 1 messages of
// the levels.
ComponentMessage msg(std::int32_t m, std::uint8_t type = 1) {
    return ComponentMessage{.message = m, .component_type = type};
}

// One character with everything a step needs. The context works on this object's own generator,
// inventories and registry, so tests can read results from either side. Those three must be
// declared before ctx, because members are initialised in declaration order, and a copied Fixture
// would have a context still tied to the source.
struct Fixture {
    core::Mt19937 rng = core::rand_seed(99);
    std::vector<Inventory> inventories = std::vector<Inventory>(2);
    SharedAnimations registry{};
    AnimationSet set{};
    ActionContext ctx{rng, inventories, registry};
    CharacterRecord character{};
    ActionStack stack{};

    // Ten clips make the indices 0 to 9 valid for the actions used here. Speed starts at 0, apart
    // from the normal 1.5, so a reset to normal speed shows. One layer is present from the start,
    // so that a clip started later is seen against something.
    Fixture() {
        set.name = "citizen";
        set.clips.resize(10);
        set.default_blend = 0.2f;
        character.normal_speed = 1.5f;
        character.speed = 0.0f;
        character.animations.layers.push_back({});
    }
    // Adds a level straight to the vector, without the production push and its pausing. The back
    // of the vector is the top of the stack, so tests call this bottom level first. Entries begin
    // as not started.
    void level(std::vector<CharacterAction> actions) {
        std::vector<ActionEntry> l;
        for (auto& a : actions) l.push_back(ActionEntry{std::move(a), false});
        stack.levels.push_back(std::move(l));
    }
    // Steps the fixture's own stack, not character.actions; tests of update_character have to fill
    // the record's stack instead.
    void step(float dt = kDt) { update_character_actions(stack, character, ctx, &set, dt); }
};

// Builds the vector by push_back because an action can hold a unique_ptr (a boxed MoveTo) and so
// can't be copied, which a braced initialiser list would need.
std::vector<CharacterAction> one(CharacterAction a) {
    std::vector<CharacterAction> v;
    v.push_back(std::move(a));
    return v;
}

// A level that ends lets the one below run in the same step, so a single step drains all three:
// message 10 from the top, the task's type 7 message, then 30. The on-empty entry follows once no
// level is left, hence its place at the end.
TEST(ActionStack, InstantLevelsEmptyTopFirstThenOnEmptyRuns) {
    Fixture f;
    f.level(one(action::SendComponentMessage{msg(30)}));
    f.level(one(action::CompleteTask{5, 9}));
    f.level(one(action::SendComponentMessage{msg(10)}));
    f.stack.on_empty.push_back(ActionEntry{action::SendComponentMessage{msg(0, 0)}, false});
    f.step();
    EXPECT_TRUE(f.stack.levels.empty());
    EXPECT_TRUE(f.stack.on_empty.empty());
    const std::vector<ComponentMessage> want{
        msg(10), ComponentMessage{.message = 0, .value_38 = 5, .value_3c = 9, .component_type = 7}, msg(30), msg(0, 0)};
    EXPECT_EQ(f.ctx.messages, want);
}

// ShowTool reports running from its start and done from its first tick. Both happen within one
// step, so the message level below it still gets its turn in that step.
TEST(ActionStack, ShowToolFinishesOnItsZeroTickInTheSameStep) {
    Fixture f;
    f.level(one(action::SendComponentMessage{msg(1)}));
    f.level(one(action::ShowTool{4}));
    f.step();
    EXPECT_TRUE(f.stack.levels.empty());
    EXPECT_EQ(f.ctx.shown_tool, 4);
    EXPECT_EQ(f.ctx.messages, std::vector<ComponentMessage>{msg(1)});
}

// Both actions last 3 × 16666 = 49998 µs. The animation is over as soon as its elapsed time
// reaches that, in tick three, while work is still running at that point and ends one tick later.
// Changing either comparison between "reached" and "passed" shifts the count by one.
TEST(ActionStack, PlayAnimationEndsInTheThirdTickAndWorkInTheFourth) {
    const Micros dt_us = seconds_to_micros(static_cast<double>(kDt));
    // The step counts below hold only if the duration is an exact multiple of what one step adds,
    // so the test stops here if the conversion gives anything else.
    ASSERT_EQ(dt_us, 16666);
    struct Case {
        CharacterAction action;
        int steps;
    };
    std::vector<Case> cases;
    cases.push_back({action::PlayAnimation{.clip = 3, .duration = 3 * dt_us}, 3});
    cases.push_back({action::PerformWork{.clip = 2, .duration = 3 * dt_us}, 4});
    for (auto& c : cases) {
        Fixture f;
        f.level(one(action::SendComponentMessage{msg(7)}));
        f.level(one(std::move(c.action)));
        int steps = 0;
        // The message level lies under the timed action, so its message marks the step in which
        // that action ended. The limit of 10 keeps the loop finite if the action never ends.
        while (f.ctx.messages.empty() && steps < 10) {
            f.step();
            ++steps;
        }
        // Started in the first step with its first tick; the level below
        // runs in the step the action ends.
        EXPECT_EQ(steps, c.steps);
    }
}

// A NaN time converts to 0 µs. The message on top needs no time and runs, then the animation below
// is started in the same step and ticked by nothing: started is true with elapsed still 0.
TEST(ActionStack, NanStepAdvancesNothingButInstantActionsStillRun) {
    Fixture f;
    f.level(one(action::PlayAnimation{.clip = 1, .duration = 10}));
    f.level(one(action::SendComponentMessage{msg(3)}));
    f.step(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(f.ctx.messages, std::vector<ComponentMessage>{msg(3)});
    ASSERT_EQ(f.stack.levels.size(), 1u);
    EXPECT_EQ(std::get<action::PlayAnimation>(f.stack.levels[0][0].action).elapsed, 0);
    EXPECT_TRUE(f.stack.levels[0][0].started);
}

// Each step advances by its own time, whatever the steps before it took:
// a run of equal steps, then a longer and a shorter one, a NaN and zeros of
// both signs between equal steps.
TEST(ActionStack, EachStepAdvancesByItsOwnTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> steps{kDt, kDt, 0.5f, kDt, 1.0f / 30.0f, nan, kDt, -0.0f, 0.0f, 0.25f, 0.25f};
    Fixture f;
    // 60 s is far more than the roughly 1.1 s the steps add up to, so the level stays on the stack
    // and its elapsed time can be read after every step.
    f.level(one(action::PlayAnimation{.clip = 1, .duration = 60'000'000}));
    Micros want = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        f.step(steps[i]);
        want += seconds_to_micros(static_cast<double>(steps[i]));
        ASSERT_EQ(f.stack.levels.size(), 1u);
        EXPECT_EQ(std::get<action::PlayAnimation>(f.stack.levels[0][0].action).elapsed, want) << "step " << i;
    }
    // Written out in plain numbers so that the total doesn't rest on the same conversion as the
    // loop: 66,664 + 500,000 + 33,333 + 500,000 = 1,099,997 µs. The NaN and the two zeros add
    // nothing.
    EXPECT_EQ(want, 4 * 16666 + 500'000 + 33'333 + 2 * 250'000);
}

// When the top level can't start, the levels below are dropped without running and the on-empty
// list is cleared without running. What they had claimed is undone: the task through a message in
// released_claims, the pickup through the inventory's reservation.
TEST(ActionStack, FailedStartAbortsEverythingAndGivesClaimsBack) {
    Fixture f;
    // Ten units of material 4 with 3 of them reserved. The pickup below stands for 2 of those, so
    // giving its claim back must leave 3 − 2 = 1 reserved and the other reservation untouched.
    f.inventories[1].items = {{4, 10, 3}};
    f.level(one(action::CompleteTask{12, 1}));
    f.level(one(action::PickupStoredRawMaterial{1, {{4, 2}}, false}));
    // Nothing of material 9 is there: the consume fails at start.
    f.level(one(action::ConsumeRawMaterial{1, {{9, 1}}, false}));
    f.stack.on_empty.push_back(ActionEntry{action::SendComponentMessage{msg(0, 0)}, false});
    f.step();
    EXPECT_TRUE(f.stack.levels.empty());
    EXPECT_TRUE(f.stack.on_empty.empty());
    EXPECT_TRUE(f.ctx.messages.empty());
    // A released task is sent as message 1, where a completed one is sent as message 0; task and
    // second value are the same in both. It waits in released_claims and not in the context's
    // messages, because the abort leaves handing it on to the caller.
    const std::vector<ComponentMessage> claims{
        ComponentMessage{.message = 1, .value_38 = 12, .value_3c = 1, .component_type = 7}};
    EXPECT_EQ(f.stack.released_claims, claims);
    EXPECT_EQ(f.inventories[1].items[0].reserved, 1);
}

// Aborting a walk puts the character at rest: the walk's stand clip becomes layer 0, and since
// that clip is shared it is entered in the registry with one user. This holds even for a walk that
// was not yet started, as here.
TEST(ActionStack, AbortPlaysRestClipsThroughTheTownsRegistry) {
    Fixture f;
    f.set.clips[4].shared = true;
    f.set.clips[4].shared_copies = 2;
    f.set.clips[4].duration = 1'000'000;
    auto move = std::make_unique<action::MoveTo>();
    move->stand_clip = 4;
    f.level(one(CharacterAction{std::move(move)}));
    // Any value other than the normal speed would do; the abort has to bring it back to 1.5.
    f.character.speed = 0.2f;
    abort_character_actions(f.stack, f.character, f.registry, &f.set, f.inventories);
    ASSERT_EQ(f.character.animations.layers.size(), 2u);
    EXPECT_EQ(f.character.animations.layers[0].clip, 4u);
    EXPECT_TRUE(f.character.animations.layers[0].shared);
    ASSERT_EQ(f.registry.entries.size(), 1u);
    EXPECT_EQ(f.registry.entries[0].users, 1);
    EXPECT_EQ(f.character.speed, 1.5f);
}

// Entries run in order until one fails. What ran before the failure keeps its effect, so clip 2
// stays in front, while the message after it is not sent. The list is emptied either way and is
// not tried again in a later step.
TEST(ActionStack, OnEmptyStopsAtTheFirstFailureAndDropsEveryEntry) {
    Fixture f;
    f.stack.on_empty.push_back(ActionEntry{action::PlayAnimation{.clip = 2, .duration = 5}, false});
    // Inventory 0 holds nothing, so one unit of material 1 can't be taken and this start fails.
    f.stack.on_empty.push_back(ActionEntry{action::ConsumeRawMaterial{0, {{1, 1}}, false}, false});
    f.stack.on_empty.push_back(ActionEntry{action::SendComponentMessage{msg(5)}, false});
    f.step();
    EXPECT_TRUE(f.stack.on_empty.empty());
    EXPECT_TRUE(f.ctx.messages.empty());
    EXPECT_EQ(f.character.animations.layers.front().clip, 2u);
}

// Queued actions go on top of what is already running. Messages 1 and 2 become two levels and the
// later one runs first; both end within the step, which uncovers the animation again.
TEST(ActionStack, QueuedActionsArePushedAsLevelsAndRunFirst) {
    Fixture f;
    f.level(one(action::PlayAnimation{.clip = 1, .duration = 1'000'000}));
    f.step();
    // The queue has to meet a level that is already started, or the push would have nothing to
    // pause.
    ASSERT_TRUE(f.stack.levels[0][0].started);
    f.ctx.queue.push_back(action::SendComponentMessage{msg(1)});
    f.ctx.queue.push_back(action::SendComponentMessage{msg(2)});
    // None ends the reading of the queue. Message 3 behind it is neither pushed nor kept for
    // later: the queue is empty after the step.
    f.ctx.queue.push_back(action::None{});
    f.ctx.queue.push_back(action::SendComponentMessage{msg(3)});
    f.step();
    // Pushed in order, so the last one before the stop runs first; the play
    // level was paused and starts again from its beginning.
    EXPECT_EQ(f.ctx.messages, (std::vector<ComponentMessage>{msg(2), msg(1)}));
    ASSERT_EQ(f.stack.levels.size(), 1u);
    EXPECT_TRUE(f.stack.levels[0][0].started);
    EXPECT_TRUE(f.ctx.queue.empty());
}

// Covers the caller's half of an abort: update_character moves released claims into the context's
// messages and clears them from the stack, so they go out once and not again in the next step.
TEST(ActionStack, UpdateCharacterHandsOnReleasedClaims) {
    Fixture f;
    f.character.actions.levels.push_back({});
    f.character.actions.levels.back().push_back(ActionEntry{action::CompleteTask{3, 0}, false});
    f.character.actions.levels.push_back({});
    // Cell −5 is off the map, so this top level fails at its start and takes the CompleteTask
    // below with it. The task's claim is then what gets released.
    f.character.actions.levels.back().push_back(ActionEntry{action::CreateNaturalResource{-5, 0, {}}, false});
    TownMap map;
    f.ctx.town_map = &map;
    update_character(f.character, f.ctx, &f.set, kDt);
    EXPECT_TRUE(f.character.actions.levels.empty());
    EXPECT_TRUE(f.character.actions.released_claims.empty());
    const std::vector<ComponentMessage> claims{ComponentMessage{.message = 1, .value_38 = 3, .component_type = 7}};
    EXPECT_EQ(f.ctx.messages, claims);
}

// The character step as it was first written: the stack taken out of the
// record for the step and put back. The production step runs it in place.
void reference_update_character(CharacterRecord& character, ActionContext& ctx, const AnimationSet* set,
                                float dt) {
    // While the step runs the record holds an empty stack, so the step must work through the stack
    // it is passed and not through character.actions.
    ActionStack stack = std::exchange(character.actions, ActionStack{});
    update_character_actions(stack, character, ctx, set, dt);
    // Claims go behind the messages the step itself sent. The comparison below checks this order
    // as well as the content.
    ctx.messages.insert(ctx.messages.end(), stack.released_claims.begin(), stack.released_claims.end());
    stack.released_claims.clear();
    character.actions = std::move(stack);
}

// Shapes of stacks that end, pause, abort with claims, fill from the queue
// and run their on-empty list, stepped both ways over several steps.
TEST(ActionStack, InPlaceStepEqualsTheTakenOutStack) {
    using Build = void (*)(Fixture&);
    // Captureless lambdas, so they convert to plain function pointers. Each one is applied to two
    // new fixtures with the same seed and must set up both identically, or the comparison would
    // report a difference the step did not make.
    const Build builds[] = {
        [](Fixture& f) {
            f.level(one(action::SendComponentMessage{msg(30)}));
            f.level(one(action::CompleteTask{5, 9}));
            // Three ticks of 16666 give 49998, just short of 50,000, so this ends in the fourth of
            // the six steps. The run thus covers steps with the stack standing, the step that
            // drains it, and steps on an empty stack.
            f.level(one(action::PlayAnimation{.clip = 3, .duration = 50'000}));
            f.stack.on_empty.push_back(ActionEntry{action::SendComponentMessage{msg(0, 0)}, false});
        },
        [](Fixture& f) {
            f.inventories[1].items = {{4, 10, 3}};
            f.level(one(action::CompleteTask{12, 1}));
            f.level(one(action::PickupStoredRawMaterial{1, {{4, 2}}, false}));
            f.level(one(action::PerformWork{.clip = 2, .duration = 40'000}));
            // Material 9 is absent, so the first step already aborts. The task's claim and the
            // reservation of 2 must come back the same way in both versions.
            f.level(one(action::ConsumeRawMaterial{1, {{9, 1}}, false}));
        },
        [](Fixture& f) {
            f.level(one(action::PlayAnimation{.clip = 1, .duration = 1'000'000}));
            f.ctx.queue.push_back(action::SendComponentMessage{msg(1)});
            f.ctx.queue.push_back(action::ShowTool{4});
        },
        [](Fixture& f) {
            f.stack.on_empty.push_back(ActionEntry{action::PlayAnimation{.clip = 2, .duration = 5}, false});
            f.stack.on_empty.push_back(ActionEntry{action::SendComponentMessage{msg(5)}, false});
        },
    };
    for (std::size_t b = 0; b < std::size(builds); ++b) {
        Fixture old_f, new_f;
        builds[b](old_f);
        builds[b](new_f);
        // The builders fill the fixture's own stack, but both functions under comparison read the
        // one in the record, so it is moved over before the first step.
        old_f.character.actions = std::exchange(old_f.stack, ActionStack{});
        new_f.character.actions = std::exchange(new_f.stack, ActionStack{});
        for (int step = 0; step < 6; ++step) {
            reference_update_character(old_f.character, old_f.ctx, &old_f.set, kDt);
            update_character(new_f.character, new_f.ctx, &new_f.set, kDt);
            const ActionStack& a = old_f.character.actions;
            const ActionStack& n = new_f.character.actions;
            // Sizes are asserted first because the loops below index both stacks by the bounds of
            // one.
            ASSERT_EQ(a.levels.size(), n.levels.size()) << b << " step " << step;
            for (std::size_t l = 0; l < a.levels.size(); ++l) {
                ASSERT_EQ(a.levels[l].size(), n.levels[l].size()) << b << " step " << step;
                for (std::size_t e = 0; e < a.levels[l].size(); ++e) {
                    EXPECT_EQ(a.levels[l][e].started, n.levels[l][e].started) << b << " step " << step;
                    // Compares which kind of action an entry holds, not its fields. A difference
                    // in progress shows once the action ends in a different step.
                    EXPECT_EQ(a.levels[l][e].action.index(), n.levels[l][e].action.index()) << b << " step " << step;
                }
            }
            EXPECT_EQ(a.on_empty.size(), n.on_empty.size()) << b << " step " << step;
            EXPECT_TRUE(n.released_claims.empty()) << b << " step " << step;
            EXPECT_EQ(old_f.ctx.messages, new_f.ctx.messages) << b << " step " << step;
            EXPECT_EQ(old_f.ctx.shown_tool, new_f.ctx.shown_tool) << b << " step " << step;
            EXPECT_EQ(old_f.character.animations, new_f.character.animations) << b << " step " << step;
            EXPECT_EQ(old_f.character.speed, new_f.character.speed) << b << " step " << step;
            EXPECT_EQ(old_f.inventories[1].items, new_f.inventories[1].items) << b << " step " << step;
        }
    }
}

// Levels take the room of ended ones. A stack whose every new level is a
// new vector (the levels as they were made before) must run exactly as one
// whose levels come from the kept room: pushes on started levels, levels
// that end, fail (abort), hold a boxed walk or several entries.
void record_play(AnimationLayers& layers, const AnimationSet*, std::uint64_t clip, Micros) {
    // Hook used in place of the real animation start: it appends one layer per call and ignores
    // set and duration. The layers therefore become a log of the clips played and their order,
    // which the test compares.
    layers.layers.push_back(AnimationLayer{.clip = clip});
}

// Moves the top level's entries into a newly allocated vector and drops the old buffer with
// whatever spare room it had. Entries have to be moved, as they may own a boxed walk.
void renew_top(ActionStack& stack) {
    std::vector<ActionEntry> fresh;
    for (ActionEntry& e : stack.levels.back()) fresh.push_back(std::move(e));
    stack.levels.back() = std::move(fresh);
}

// A failed ASSERT here returns from this helper alone and not from the test, so the caller has to
// check for failures itself before going on.
void expect_same_stack(const ActionStack& a, const ActionStack& b, int step) {
    ASSERT_EQ(a.levels.size(), b.levels.size()) << step;
    for (std::size_t l = 0; l < a.levels.size(); ++l) {
        ASSERT_EQ(a.levels[l].size(), b.levels[l].size()) << step << " level " << l;
        for (std::size_t e = 0; e < a.levels[l].size(); ++e) {
            EXPECT_EQ(a.levels[l][e].started, b.levels[l][e].started) << step << " level " << l;
            EXPECT_EQ(a.levels[l][e].action.index(), b.levels[l][e].action.index()) << step << " level " << l;
        }
    }
    EXPECT_EQ(a.released_claims, b.released_claims) << step;
}

// Two stacks get the same random operations: of nine values, two push, one aborts if a walk is on
// top, one aborts outright and five step. After each operation both must agree in levels,
// messages, layers and shown tool.
TEST(ActionStack, LevelsWithKeptRoomRunAsNewLevels) {
    RuleHooks hooks{};
    hooks.play_character_animation = &record_play;
    Fixture kept, fresh;
    // The fixed seed repeats the same sequence on every run, so a reported step number can be
    // reproduced.
    std::mt19937 draw(7);
    std::size_t reused = 0;
    for (int step = 0; step < 3000; ++step) {
        const auto op = draw() % 9;
        // Makes the action anew from the number on each call, since one action can't be copied
        // into both fixtures. The same v gives the same action for both.
        const auto pick = [&](std::uint32_t v) -> CharacterAction {
            switch (v % 6) {
                case 0: return action::SendComponentMessage{msg(static_cast<std::int32_t>(v))};
                case 1: return action::PlayAnimation{.clip = static_cast<std::int32_t>(v % 5), .duration = 20'000 + (v % 4) * 10'000};
                case 2: return action::PerformWork{.clip = 2, .duration = 30'000};
                case 3: return action::CompleteTask{static_cast<std::int32_t>(v % 50), 1};
                case 4: return action::ShowTool{static_cast<std::int32_t>(v % 11)};
                default: return box_character_action(action::MoveTo{});
            }
        };
        // Drawn once, before the loop over the fixtures. Drawing inside it would give the two
        // stacks different actions.
        const std::uint32_t v = draw();
        for (Fixture* f : {&kept, &fresh}) {
            if (op <= 1) {
                // Covers both ways of pushing: one plays rest clips through the hook above, the
                // other through the town's registry.
                if (op == 0)
                    push_action_level(f->stack, f->character, &f->set, pick(v), hooks);
                else
                    push_character_level(f->stack, f->character, f->registry, &f->set, pick(v));
                const ActionEntry* top = f->stack.levels.back().data();
                // Counted before a second entry is added: a newly made level with one entry
                // normally has room for one, so more capacity means the buffer came from an ended
                // level.
                if (f == &kept && f->stack.levels.back().capacity() > 1) reused += top != nullptr;
                // A level of several entries, walks never at its front.
                if (v % 7 == 0) f->stack.levels.back().push_back(ActionEntry{pick(v / 7 * 6 + 1), false});
                if (f == &fresh) renew_top(f->stack);
            } else if (op == 2) {
                // Steps are skipped while a walk is at the front of the top level, so without
                // aborts such a level would stay there until something was pushed over it.
                if (!f->stack.levels.empty() &&
                    std::holds_alternative<std::unique_ptr<action::MoveTo>>(f->stack.levels.back().front().action)) {
                    abort_character_actions(f->stack, f->character, f->registry, &f->set, f->inventories);
                }
            } else if (op == 3) {
                abort_character_actions(f->stack, f->character, f->registry, &f->set, f->inventories);
            } else {
                // A walk at the top never starts here: its map is empty.
                if (!f->stack.levels.empty() &&
                    std::holds_alternative<std::unique_ptr<action::MoveTo>>(f->stack.levels.back().front().action))
                    continue;
                f->step();
            }
        }
        expect_same_stack(kept.stack, fresh.stack, step);
        EXPECT_EQ(kept.ctx.messages, fresh.ctx.messages) << step;
        EXPECT_EQ(kept.character.animations, fresh.character.animations) << step;
        EXPECT_EQ(kept.ctx.shown_tool, fresh.ctx.shown_tool) << step;
        // Once the stacks differ, each later step would report the same divergence again, so the
        // test ends at the first one.
        if (HasFailure()) return;
    }
    // Guards the test itself: if pushes stopped reusing buffers, both fixtures would agree
    // trivially and the comparison would show nothing.
    EXPECT_GT(reused, 100u);
}

TEST(ActionKinds, ShowToolTable) {
    // Probes both edges of the accepted range: 10 and −2 pass unchanged, while 11 and −3 just
    // beyond them are shown as −1.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{11, -1}, {-3, -1}, {-2, -2}, {0, 0}, {10, 10}, {5, 5}};
    for (const auto& [tool, shown] : cases) {
        Fixture f;
        CharacterAction a = action::ShowTool{tool};
        EXPECT_EQ(start_character_action(a, f.character, f.ctx, &f.set), kActionRunning);
        EXPECT_EQ(f.ctx.shown_tool, shown) << tool;
        EXPECT_EQ(tick_character_action(a, f.character, f.ctx, &f.set, 100), kActionDone);
    }
}

TEST(ActionKinds, MessagesOfTheActions) {
    struct Case {
        CharacterAction action;
        std::int32_t result;
        std::vector<ComponentMessage> messages;
    };
    // Each action's start is checked for its result and its exact message. A negative task number
    // sends nothing. CreateRawMaterial passes its float as raw bits, 1.0f as 0x3F800000 and 2.0f
    // as 0x40000000, and uses message 1 with the entity's id if it has one, message 0 with id 0 if
    // not.
    std::vector<Case> cases;
    cases.push_back({action::CompleteRoad{77, 3, 1}, 0, {{0, 0, 1, 77, 3, 6}}});
    cases.push_back({action::CompleteTask{-1, 4}, 0, {}});
    cases.push_back({action::RemoveNaturalResource{40, true}, 0, {{1, 40, 0, 1, 0, 8}}});
    cases.push_back({action::PickupRawMaterial{41}, 0, {{1, 41, 0, 0, 0, 9}}});
    cases.push_back({action::CreateRawMaterial{12, 2, 1.0f, 6, EntityId{9}}, 0, {{1, 9, 0x3F800000, 6, 12, 10}}});
    cases.push_back({action::CreateRawMaterial{12, 2, 2.0f, 6, std::nullopt}, 0, {{0, 0, 0x40000000, 6, 12, 10}}});
    cases.push_back({action::RemoveAnimal{8}, 0, {{1, 8, 0, 0, 0, 12}}});
    cases.push_back({action::AnimateNaturalResource{3, 5, true}, 1, {{1, 3, 2, 5, 0, 8}}});
    cases.push_back({action::AnimateNaturalResource{3, 5, false}, 0, {{1, 3, 2, 5, 0, 8}}});
    cases.push_back({action::HuntAnimal{1, false}, 1, {}});
    cases.push_back({action::HuntAnimal{1, true}, 0, {}});
    for (auto& c : cases) {
        Fixture f;
        std::vector<std::uint8_t> flags(4, 0);
        f.ctx.resource_flags = &flags;
        EXPECT_EQ(start_character_action(c.action, f.character, f.ctx, &f.set), c.result) << c.action.index();
        EXPECT_EQ(f.ctx.messages, c.messages) << c.action.index();
    }
}

TEST(ActionKinds, NaturalResourceCellChecks) {
    TownMap map;
    // Two cells wide with four cells in all, so index 4 is the first one off the map. Cell 0 is
    // free, cell 1 is blocked through occupancy, cell 2 has an unsuitable type, and cell 3 holds
    // entity 55 in ground_cells.
    map.width = 2;
    map.cell_types = {2, 2, 0, 2};
    map.occupancy = std::vector<CellEntity>(4);
    map.ground_cells = std::vector<CellEntity>(4);
    map.road_types = std::vector<std::uint8_t>(4, kNoRoad);
    map.occupancy[1].set = 1;
    map.ground_cells[3] = {1, 55};
    struct Case {
        std::int32_t cell;
        std::optional<EntityId> occupant;
        // 2 is the failing result; in a stack it aborts all levels, as the test with cell −5
        // shows.
        std::int32_t result;
    };
    const Case cases[] = {
        {0, std::nullopt, 0},  // free ground
        {0, EntityId{55}, 2},  // names an occupant the cell lacks
        {1, std::nullopt, 2},  // something stands on it
        {2, std::nullopt, 2},  // type bits 1..4 clear
        {3, EntityId{55}, 0},  // its occupant
        {3, EntityId{56}, 2},  // another occupant
        {3, std::nullopt, 2},  // an occupant the action does not name
        {4, std::nullopt, 2},  // off the map
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ctx.town_map = &map;
        CharacterAction a = action::CreateNaturalResource{c.cell, 7, c.occupant};
        EXPECT_EQ(start_character_action(a, f.character, f.ctx, &f.set), c.result) << c.cell;
    }
    // Cell 0 passed above with the same action. The road is the one thing changed, so the failure
    // must come from it.
    map.road_types[0] = 1;
    Fixture f;
    f.ctx.town_map = &map;
    CharacterAction a = action::CreateNaturalResource{0, 7, std::nullopt};
    EXPECT_EQ(start_character_action(a, f.character, f.ctx, &f.set), 2);
}

// Facing is in degrees, turning from +y towards −x: 0 gives (0, 1), 90 gives (−1, 0) and −135
// gives about (0.707, −0.707). Starting the work also spends one tool use and clears flag_28,
// which is why both are set beforehand.
TEST(ActionKinds, PerformWorkTurnsToItsFacingAndUsesATool) {
    const float facings[] = {0.0f, 90.0f, -135.0f, 179.5f, 33.3f};
    for (const float facing : facings) {
        Fixture f;
        f.ctx.tool_uses = 2;
        f.character.flag_28 = 1;
        CharacterAction a = action::PerformWork{.facing = facing, .clip = 6, .duration = 10, .use_tool = true};
        EXPECT_EQ(start_character_action(a, f.character, f.ctx, &f.set), kActionRunning);
        EXPECT_EQ(f.ctx.tool_uses, 1);
        EXPECT_EQ(f.character.speed, 0.0f);
        EXPECT_EQ(f.character.flag_28, 0);
        const double rad = static_cast<double>(facing) * 3.14159265358979323846 / 180.0;
        EXPECT_NEAR(f.character.direction.x, -std::sin(rad), 1e-6);
        EXPECT_NEAR(f.character.direction.y, std::cos(rad), 1e-6);
        EXPECT_NEAR(f.character.target_heading, facing, 1e-3);
    }
    Fixture f;
    f.character.direction = Vec3{1, 0, 0};
    // −1000 is not taken as an angle but leaves the direction alone. Treated as degrees it would
    // equal 80 and turn the character to about (−0.985, 0.174).
    CharacterAction keep = action::PerformWork{.facing = -1000.0f, .clip = 6};
    start_character_action(keep, f.character, f.ctx, &f.set);
    EXPECT_EQ(f.character.direction, (Vec3{1, 0, 0}));
}

// The roll compares work time against rate × factor × 3600 seconds. With an accident on record, or
// the chance switched off, nothing is drawn and the work time stays. A rate of 0 or less also
// draws nothing but resets the time. In the remaining rows one number is drawn and the time is
// reset, accident or not.
TEST(ActionKinds, InjuryChanceTable) {
    struct Case {
        const char* name;
        bool on;
        float rate;
        float factor;
        Micros work_time;
        bool accident_before;
        std::int32_t result;
        // The count matters as much as the result: an extra or missing draw would shift every
        // later number taken from the same generator.
        int draws;
        bool accident_after;
        Micros work_time_after;
    };
    const Case cases[] = {
        {"accident already recorded", true, 1.0f, 1.0f, 5'000'000, true, 2, 0, true, 5'000'000},
        {"no chance", false, 1.0f, 1.0f, 5'000'000, false, 0, 0, false, 5'000'000},
        {"rate 0 resets the counter", true, 0.0f, 1.0f, 5'000'000, false, 0, 0, false, 0},
        {"negative rate", true, -1.0f, 1.0f, 5'000'000, false, 0, 0, false, 0},
        // t / (1 × 12 × 300) = 36000 / 3600 = 10 > any draw.
        {"certain", true, 1.0f, 1.0f, 36'000'000'000, false, 2, 1, true, 0},
        {"no work time", true, 1.0f, 1.0f, 0, false, 0, 1, false, 0},
        // A factor of 0 would divide by 0: no accident, one draw all the same.
        {"factor 0", true, 2.0f, 0.0f, 36'000'000'000, false, 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The second value, 6, is what ends up in ctx.accident when the roll hits, and the checks
        // below look for it there.
        f.ctx.injury = InjuryChance{c.on, 6, c.factor, c.rate};
        f.ctx.work_time = c.work_time;
        if (c.accident_before) f.ctx.accident = 6;
        CharacterAction a = action::PerformWork{.duration = 0};
        // A copy of the generator's state before the tick, so that the draws made can be counted
        // from the difference.
        const core::Mt19937 before = f.rng;
        EXPECT_EQ(tick_character_action(a, f.character, f.ctx, &f.set, 100), c.result) << c.name;
        EXPECT_EQ(draws_between(before, f.rng), c.draws) << c.name;
        EXPECT_EQ(f.ctx.accident.has_value(), c.accident_after) << c.name;
        if (c.accident_after) {
            EXPECT_EQ(*f.ctx.accident, 6u) << c.name;
        }
        EXPECT_EQ(f.ctx.work_time, c.work_time_after) << c.name;
    }
}

TEST(ActionKinds, InjuryDrawMatchesTheReferenceGenerator) {
    // q = t / (rate × factor × 3600) against u from the standard generator.
    std::mt19937 reference(1234);
    core::Mt19937 rng = core::rand_seed(1234);
    std::vector<Inventory> inventories;
    SharedAnimations registry;
    CharacterRecord character;
    int accidents = 0;
    for (int i = 0; i < 200; ++i) {
        // A new context for each roll, on the same generator. With a kept one, the first accident
        // would stay recorded, later ticks would return 2 without drawing, and the two generators
        // would fall out of step.
        ActionContext ctx{rng, inventories, registry};
        ctx.injury = InjuryChance{true, 1, 0.5f, 1.0f};
        ctx.work_time = 900'000'000;  // 900 s: q = 900 / 1800 = 0.5
        CharacterAction a = action::PerformWork{};
        const std::int32_t r = tick_character_action(a, character, ctx, nullptr, 0);
        // Scales the 32-bit output by 2⁻³². The accident needs q strictly greater than this
        // number, so a draw equal to 0.5 is no accident.
        const float u = static_cast<float>(reference()) * 0x1p-32f;
        EXPECT_EQ(r, 0.5f > u ? 2 : 0);
        accidents += r == 2;
    }
    // With q = 0.5 about 100 of the 200 rolls should hit. The wide bounds just make sure that both
    // outcomes occur often.
    EXPECT_GT(accidents, 60);
    EXPECT_LT(accidents, 140);
}

// Either the whole list is taken or the inventory stays exactly as it was, so a shortage in a
// later item must not leave earlier ones deducted. An empty list counts as a failure.
TEST(Inventory, TakeItemsIsAllOrNothing) {
    struct Case {
        const char* name;
        std::vector<InventoryItem> before;
        std::vector<MaterialCount> take;
        bool reserved;
        bool ok;
        std::vector<InventoryItem> after;
    };
    // Material, amount held, amount reserved. Of material 1 there are 5 − 2 = 3 free, so an
    // unreserved take of 3 works and one of 4 fails. A reserved take may use all 5: taking 4
    // leaves 1, and the reservation of 2 drops to 0, not below.
    const std::vector<InventoryItem> stock{{1, 5, 2}, {2, 3, 0}};
    const Case cases[] = {
        {"empty list", stock, {}, false, false, stock},
        {"free goods", stock, {{1, 3}, {2, 1}}, false, true, {{1, 2, 2}, {2, 2, 0}}},
        {"reserved part is not free", stock, {{1, 4}}, false, false, stock},
        {"a short second item leaves the first in place", stock, {{2, 3}, {1, 4}}, false, false, stock},
        {"entry removed at exactly 0", stock, {{2, 3}}, false, true, {{1, 5, 2}}},
        {"the same material twice counts twice", stock, {{2, 2}, {2, 2}}, false, false, stock},
        {"reserved take gives the reservation back", stock, {{1, 4}}, true, true, {{1, 1, 0}, {2, 3, 0}}},
        {"reserved take never goes below 0", stock, {{1, 6}}, true, false, stock},
        {"absent material", stock, {{9, 1}}, true, false, stock},
    };
    for (const Case& c : cases) {
        Inventory inv;
        inv.items = c.before;
        EXPECT_EQ(inventory_take_items(inv, c.take, c.reserved), c.ok) << c.name;
        EXPECT_EQ(inv.items, c.after) << c.name;
    }
}

// Held amounts include reserved goods, so material 1 counts with all 4 although none of it is
// free. An entry with amount 0 is left out of both lists.
TEST(Inventory, HeldItemsSkipEmptyEntries) {
    Inventory inv;
    inv.items = {{3, 0, 0}, {1, 4, 4}, {7, 2, 0}};
    EXPECT_EQ(inventory_held_items(inv), (std::vector<MaterialCount>{{1, 4}, {7, 2}}));
    EXPECT_EQ(inventory_held_materials(inv), (std::vector<std::int64_t>{1, 7}));
}

TEST(ActionKinds, ConsumeAndDropOffTheCarriedGoods) {
    Fixture f;
    f.ctx.carried.items = {{1, 4, 0}, {2, 2, 0}};
    // Inventory −1 stands for the goods the character carries, not for an element of the
    // inventories vector.
    CharacterAction consume = action::ConsumeRawMaterial{-1, {{1, 3}}, false};
    EXPECT_EQ(start_character_action(consume, f.character, f.ctx, &f.set), 0);
    EXPECT_EQ(f.ctx.consumed, (std::vector<MaterialCount>{{1, 3}}));
    CharacterAction drop = action::DropOffRawMaterial{};
    EXPECT_EQ(start_character_action(drop, f.character, f.ctx, &f.set), 1);
    EXPECT_TRUE(f.ctx.carried.items.empty());
    // One message for each carried material. The consume took 3 of the 4 units of material 1, so 1
    // unit of it and 2 of material 2 are left to drop off.
    EXPECT_EQ(f.ctx.messages, (std::vector<ComponentMessage>{{0, 0, 0, 1, 1, 16}, {0, 0, 0, 2, 2, 16}}));
}

}  // namespace
}  // namespace hm::game
