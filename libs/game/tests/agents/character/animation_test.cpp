// Animation layers: fades, clocks and events, sampling and blending, and the
// town's shared-clip registry.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/town.hpp"

namespace hm::game {
namespace {

core::PoseTransform key(float x, core::Quat q = {}) { return core::PoseTransform{q, core::Vec3{x, 0, 0}}; }

// Eight frames of 0.125 s (all times exact in single precision), frame
// numbers 0 .. 8, events at frames 0, 2, 4 and 7.
AnimationClipData timed_clip(bool loops) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = loops;
    c.frames_per_second = 8.0f;
    c.seconds_per_frame = 0.125f;
    c.first_frame = 0;
    c.last_frame = 8;
    c.event_frames = {0, 2, 4, 7};
    for (int i = 0; i < 8; ++i) c.frames.push_back({key(1.0f), key(10.0f * static_cast<float>(i))});
    return c;
}

// A still clip: every frame the same two keys, the second at x.
AnimationClipData still_clip(float x, bool loops = true) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = loops;
    c.frames_per_second = 1.0f;
    c.seconds_per_frame = 1.0f;
    c.first_frame = 0;
    c.last_frame = 1;
    c.frames = {{key(0.0f), key(x)}};
    return c;
}

TEST(AnimationTime, StepPassesThroughSinglePrecision) {
    const std::pair<Micros, Micros> cases[] = {{16667, 16666}, {33333, 33332}, {16666, 16666}, {0, 0}, {1'000'000, 1'000'000}};
    for (const auto& [dt, q] : cases) EXPECT_EQ(single_precision_step(dt), q) << dt;
    EXPECT_EQ(seconds_to_micros(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(seconds_to_micros(1e30), std::numeric_limits<Micros>::max());
}

TEST(AnimationLayers, FadeRemovesTheOldLayerWhenItsTimeRunsOut) {
    struct Case {
        Micros step;
        int advances;
    };
    // 300000 at 16666: 18 steps leave 12 µs, the 19th removes it. A step of
    // 16667 takes 16666 off; one of 33333 takes 33332.
    const Case cases[] = {{16666, 19}, {16667, 19}, {33333, 10}, {300000, 1}, {299999, 2}};
    for (const Case& c : cases) {
        SharedAnimations registry;
        AnimationSet set;
        set.clips = {still_clip(0.0f), still_clip(10.0f)};
        set.default_blend = 0.3f;
        AnimationLayers layers;
        Pose pose;
        play_character_animation(layers, registry, &set, 0, 0);
        advance_character_animation(layers, pose, registry, &set, c.step);
        play_character_animation(layers, registry, &set, 1, 0);
        ASSERT_EQ(layers.layers.size(), 2u);
        EXPECT_EQ(layers.layers[1].blend, 300000);
        int n = 0;
        while (layers.layers.size() > 1 && n < 100) {
            if (n == 18 && c.step == 16666) {
                EXPECT_EQ(layers.layers[1].left, 12);
            }
            advance_character_animation(layers, pose, registry, &set, c.step);
            ++n;
        }
        EXPECT_EQ(n, c.advances) << c.step;
        EXPECT_EQ(layers.layers.front().clip, 1u);
    }
}

TEST(AnimationLayers, OlderLayerBlendsInWithItsRemainingWeight) {
    SharedAnimations registry;
    AnimationSet set;
    set.clips = {still_clip(0.0f), still_clip(10.0f)};
    set.default_blend = 0.2f;
    AnimationLayers layers;
    Pose pose;
    play_character_animation(layers, registry, &set, 0, 0);
    advance_character_animation(layers, pose, registry, &set, 50000);
    play_character_animation(layers, registry, &set, 1, 0);
    // The weight is read before this step's fade: all of the old pose.
    advance_character_animation(layers, pose, registry, &set, 50000);
    ASSERT_EQ(pose.size(), 2u);
    EXPECT_FLOAT_EQ(pose[1].translation.x, 0.0f);
    advance_character_animation(layers, pose, registry, &set, 50000);
    EXPECT_FLOAT_EQ(pose[1].translation.x, 2.5f);  // 10 + (0 − 10) × 0.75
    const auto current = model_current_pose(CharacterRecord{.pose = pose}, registry, &set);
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, pose);
}

TEST(AnimationLayers, PlayRules) {
    SharedAnimations registry;
    AnimationSet set;
    set.clips = {still_clip(0.0f), still_clip(1.0f, false), still_clip(2.0f)};
    set.blend_times = std::vector<float>(9, 0.0f);
    set.blend_times[1 * 3 + 0] = 0.1f;
    set.blend_times[2 * 3 + 0] = 0.25f;
    set.blend_times[1 * 3 + 1] = 0.05f;
    set.default_blend = 0.5f;

    // A looping clip that already plays newest only gets its speed back.
    AnimationLayers layers;
    Pose pose;
    play_character_animation(layers, registry, &set, 0, 0);
    advance_character_animation(layers, pose, registry, &set, 1000);
    layers.layers.front().speed = 0.5f;
    play_character_animation(layers, registry, &set, 0, 0);
    ASSERT_EQ(layers.layers.size(), 1u);
    EXPECT_EQ(layers.layers.front().speed, 1.0f);
    EXPECT_EQ(layers.layers.front().elapsed, 1000);

    // Two plays before an advance: the second replaces the first and the
    // older layer fades with the blend time from its own clip.
    play_character_animation(layers, registry, &set, 1, 0);
    ASSERT_EQ(layers.layers.size(), 2u);
    EXPECT_EQ(layers.layers[1].blend, 100000);
    play_character_animation(layers, registry, &set, 2, 0);
    ASSERT_EQ(layers.layers.size(), 2u);
    EXPECT_EQ(layers.layers[0].clip, 2u);
    EXPECT_EQ(layers.layers[1].blend, 250000);
    EXPECT_EQ(layers.layers[1].left, 250000);

    // A clip that does not loop, already newest and started, starts afresh.
    AnimationLayers once;
    play_character_animation(once, registry, &set, 1, 0);
    advance_character_animation(once, pose, registry, &set, 1000);
    play_character_animation(once, registry, &set, 1, 0);
    ASSERT_EQ(once.layers.size(), 2u);
    EXPECT_EQ(once.layers[0].elapsed, 0);
    EXPECT_EQ(once.layers[1].blend, 50000);

    // Outside the table: the default.
    EXPECT_EQ(blend_time(set, 7, 0), 500000);
    EXPECT_EQ(blend_time(set, 0, 2), 0);
}

TEST(AnimationClips, EventsBetweenTwoTimes) {
    const AnimationClipData clip = timed_clip(true);
    struct Case {
        Micros previous, now;
        std::vector<std::size_t> events;
    };
    const Case cases[] = {
        {0, 16666, {0}},                // a mark at the previous time is reported
        {240000, 250000, {}},           // one exactly at the new time is not...
        {250000, 260000, {1}},          // ...but in the next step
        {400000, 900000, {2, 3}},
        {990000, 1010000, {0}},         // past the end: the marks after the wrap
        {1000000, 1250001, {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(clip_events_between(clip, c.previous, c.now), c.events) << c.previous;
}

TEST(AnimationClips, ClockWrapsHoldsAndScales) {
    struct Case {
        bool loops;
        std::int32_t loop_start;
        float speed;
        Micros elapsed, dt;
        Micros after;
        std::vector<std::size_t> events;
    };
    const Case cases[] = {
        {true, 0, 1.0f, 990000, 20000, 10000, {0}},
        {true, 4, 1.0f, 990000, 20000, 510000, {0}},  // wraps to the loop start, 0.5 s
        {false, 0, 1.0f, 990000, 20000, 1000000, {0}},
        // Half speed: 50000 µs; the mark at 250000 lies exactly at the new time.
        {true, 0, 0.5f, 200000, 100000, 250000, {}},
        {true, 0, 0.5f, 250000, 100000, 300000, {1}},
    };
    for (const Case& c : cases) {
        AnimationClipData clip = timed_clip(c.loops);
        clip.loop_start = c.loop_start;
        Micros elapsed = c.elapsed, previous = 0, last = 0;
        const auto events = advance_animation_clock(clip, ClipClock{elapsed, previous, last, c.speed}, c.dt, true);
        EXPECT_EQ(elapsed, c.after);
        EXPECT_EQ(previous, c.elapsed);
        EXPECT_EQ(events, c.events);
    }
}

TEST(AnimationClips, SamplingFramesLoopsAndRootMotion) {
    AnimationClipData clip = timed_clip(false);
    clip.frames.resize(3);  // frames 0, 1, 2 (x = 0, 10, 20)
    struct Case {
        bool loops;
        Micros t;
        float x;
    };
    const Case cases[] = {
        {false, 62500, 5.0f},     // half way between frames 0 and 1
        {false, 125000, 10.0f},   // on frame 1
        {false, 1000000, 20.0f},  // past the end: the last frame
        {true, 1000000, 20.0f},   // frame 8 mod 3 = 2, fraction 0
        {true, 1062500, 10.0f},   // half way from frame 2 back to frame 0
    };
    for (const Case& c : cases) {
        clip.loops = c.loops;
        const Pose p = sample_animation_pose(clip, c.t, 125000);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_FLOAT_EQ(p[1].translation.x, c.x) << c.t;
        // The root: identity rotation, one frame's translation × fps × step.
        EXPECT_EQ(p[0].rotation, (core::Quat{0, 0, 0, 1}));
        EXPECT_FLOAT_EQ(p[0].translation.x, 1.0f);
    }
    AnimationClipData single = still_clip(4.0f, false);
    EXPECT_FLOAT_EQ(sample_animation_pose(single, 5'000'000, 0)[1].translation.x, 4.0f);
    EXPECT_TRUE(sample_animation_pose(AnimationClipData{}, 0, 0).empty());
    // A loop start beyond the frames (bad clip data) stays inside them.
    AnimationClipData bad = timed_clip(true);
    for (const std::int32_t loop_start : {-40, 40}) {
        bad.loop_start = loop_start;
        for (const Micros t : {5'000'000, 6'250'000, 9'000'000}) EXPECT_EQ(sample_animation_pose(bad, t, 0).size(), 2u);
    }
}

TEST(AnimationClips, BlendTakesTheShorterWay) {
    const core::Quat q{0.0f, 0.6f, 0.0f, 0.8f};
    const Pose a{key(1.0f, q), key(2.0f)};
    for (const float t : {0.0f, 0.3f, 1.0f}) {
        const Pose same = blend_pose_keys(a, a, t);
        ASSERT_EQ(same.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(same[i].rotation.y, a[i].rotation.y, 1e-6);
            EXPECT_NEAR(same[i].rotation.w, a[i].rotation.w, 1e-6);
            EXPECT_FLOAT_EQ(same[i].translation.x, a[i].translation.x);
        }
    }
    const Pose b{key(3.0f, core::Quat{0.0f, -0.6f, 0.0f, -0.8f})};
    const Pose mixed = blend_pose_keys(a, b, 0.3f);
    ASSERT_EQ(mixed.size(), 1u);  // the shorter list
    EXPECT_NEAR(mixed[0].rotation.y, 0.6f, 1e-6);
    EXPECT_NEAR(mixed[0].rotation.w, 0.8f, 1e-6);
    EXPECT_FLOAT_EQ(mixed[0].translation.x, 1.6f);
}

AnimationSet shared_set(std::size_t clips, std::int32_t copies) {
    AnimationSet set;
    set.name = "walker";
    for (std::size_t i = 0; i < clips; ++i) {
        AnimationClipData c = still_clip(static_cast<float>(i));
        c.duration = 2'000'000;
        c.shared = true;
        c.shared_copies = copies;
        set.clips.push_back(c);
    }
    return set;
}

TEST(SharedAnimations, CopiesSpreadOverTheClipAndUsersJoinTheEarliest) {
    SharedAnimations registry;
    const AnimationSet set = shared_set(2, 4);
    const auto [h, t] = shared_animation_acquire(registry, set.name, 0, set);
    EXPECT_EQ(shared_handle_copy(h), 0u);
    EXPECT_EQ(t, 0.0f);
    const auto copies = shared_animation_get(registry, 0);
    ASSERT_EQ(copies.size(), 4u);
    const Micros want[] = {0, 500000, 1000000, 1500000};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(copies[k].time, want[k]);

    shared_animations_update(registry, 600000);
    const auto [h2, t2] = shared_animation_acquire(registry, set.name, 0, set);
    EXPECT_EQ(shared_handle_slot(h2), 0u);
    EXPECT_EQ(shared_handle_copy(h2), 3u);  // 1500000 + 600000 wrapped to 100000
    EXPECT_FLOAT_EQ(t2, 0.1f);
    EXPECT_EQ(registry.entries[0].users, 2);

    const auto [h3, t3] = shared_animation_acquire(registry, set.name, 1, set);
    EXPECT_EQ(shared_handle_slot(h3), 1u);
    (void)t3;

    // The last user frees the slot; the next new entry takes it.
    shared_animation_release(registry, h);
    shared_animation_release(registry, h2);
    EXPECT_TRUE(registry.entries[0].free);
    EXPECT_EQ(shared_animation_pose(registry, h), nullptr);
    EXPECT_EQ(shared_animation_find(registry, h), nullptr);
    EXPECT_EQ(shared_animation_find(registry, h3), &shared_animation_get(registry, 1)[shared_handle_copy(h3)]);
    EXPECT_EQ(shared_animation_find(registry, shared_handle(1, 40)), nullptr);
    AnimationSet other = shared_set(1, 1);
    other.name = "runner";
    const auto [h4, t4] = shared_animation_acquire(registry, other.name, 0, other);
    EXPECT_EQ(shared_handle_slot(h4), 0u);
    (void)t4;
    // Handles beyond the registry: no pose, ignored on release.
    EXPECT_EQ(shared_animation_pose(registry, shared_handle(40, 0)), nullptr);
    shared_animation_release(registry, shared_handle(40, 0));
    EXPECT_EQ(registry.entries.size(), 2u);
}

TEST(SharedAnimations, HandlesAddressSlotsPast255) {
    SharedAnimations registry;
    const AnimationSet set = shared_set(300, 1);
    std::vector<SharedHandle> handles;
    for (std::uint64_t clip = 0; clip < 300; ++clip) handles.push_back(shared_animation_acquire(registry, set.name, clip, set).first);
    for (std::uint64_t clip : {0u, 255u, 256u, 299u}) {
        const Pose* p = shared_animation_pose(registry, handles[clip]);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ((*p)[1].translation.x, static_cast<float>(clip));
    }
    shared_animation_release(registry, handles[256]);
    EXPECT_TRUE(registry.entries[256].free);
    EXPECT_FALSE(registry.entries[0].free);
}

TEST(SharedAnimations, SharedLayersHoldOneUserUntilTheirFadeEnds) {
    SharedAnimations registry;
    AnimationSet set = shared_set(2, 2);
    set.default_blend = 0.1f;
    AnimationLayers a, b;
    Pose pa, pb;
    play_character_animation(a, registry, &set, 0, 0);
    play_character_animation(b, registry, &set, 0, 0);
    ASSERT_EQ(registry.entries.size(), 1u);
    EXPECT_EQ(registry.entries[0].users, 2);
    EXPECT_TRUE(a.layers[0].shared);
    advance_character_animation(a, pa, registry, &set, 16666);
    ASSERT_EQ(pa.size(), 2u);
    EXPECT_FLOAT_EQ(pa[1].translation.x, 0.0f);
    play_character_animation(a, registry, &set, 1, 0);
    for (int i = 0; i < 10; ++i) advance_character_animation(a, pa, registry, &set, 16666);
    EXPECT_EQ(a.layers.size(), 1u);
    EXPECT_EQ(registry.entries[0].users, 1);
    EXPECT_EQ(registry.entries[1].users, 1);
}

TEST(SharedAnimations, AReplacedSharedLayerGivesItsUserBack) {
    SharedAnimations registry;
    const AnimationSet set = shared_set(3, 1);
    AnimationLayers layers;
    Pose pose;
    play_character_animation(layers, registry, &set, 0, 0);
    advance_character_animation(layers, pose, registry, &set, 1000);
    play_character_animation(layers, registry, &set, 1, 0);
    play_character_animation(layers, registry, &set, 2, 0);  // replaces clip 1 before it ran
    ASSERT_EQ(layers.layers.size(), 2u);
    EXPECT_TRUE(registry.entries[1].free);
    EXPECT_EQ(registry.entries[0].users, 1);
    // The new clip was joined before the old one let go: it has its own slot.
    ASSERT_EQ(registry.entries.size(), 3u);
    EXPECT_EQ(registry.entries[2].users, 1);
}

// Rules that start clips through the rule hooks reach the town's registry
// through the shared-registry slot: two characters playing one shared clip
// follow one entry's clock.
TEST(SharedAnimations, HookSlotPlaysFromTheTownRegistry) {
    RuleHooks hooks{};
    hooks.play_character_animation_shared = &play_character_animation;
    Town town;
    const AnimationSet set = shared_set(1, 1);
    AnimationLayers a;
    AnimationLayers b;
    hooks.play_character_animation_shared(a, town.shared_animations, &set, 0, 0);
    hooks.play_character_animation_shared(b, town.shared_animations, &set, 0, 0);
    ASSERT_EQ(town.shared_animations.entries.size(), 1u);
    EXPECT_EQ(town.shared_animations.entries[0].users, 2);
    ASSERT_EQ(a.layers.size(), 1u);
    ASSERT_EQ(b.layers.size(), 1u);
    EXPECT_TRUE(a.layers[0].shared);
    EXPECT_EQ(a.layers[0].instance, b.layers[0].instance);
}

// The rule hooks' registry-less slot (pausing a level, aborting a stack):
// a shared clip keeps its own clock and takes no user; a shared layer that
// never ran is faded out, not dropped, so its user still goes back when the
// fade ends.
TEST(SharedAnimations, RegistryLessSlotNeverLeaksAUser) {
    RuleHooks hooks{};
    add_character_rule_hooks(hooks);
    ASSERT_NE(hooks.play_character_animation, nullptr);
    ASSERT_NE(hooks.clear_character_actions, nullptr);
    EXPECT_EQ(hooks.play_character_animation_shared, &play_character_animation);
    Town town;
    AnimationSet set = shared_set(2, 2);
    set.default_blend = 0.05f;
    AnimationLayers layers;
    Pose pose;
    hooks.play_character_animation(layers, &set, 0, 0);
    ASSERT_EQ(layers.layers.size(), 1u);
    EXPECT_FALSE(layers.layers[0].shared);
    EXPECT_TRUE(town.shared_animations.entries.empty());
    advance_character_animation(layers, pose, town.shared_animations, &set, 16666);
    ASSERT_EQ(pose.size(), 2u);  // sampled from its own clip
    // A shared clip joins through the registry slot; before it runs a rest
    // clip comes through the registry-less slot.
    hooks.play_character_animation_shared(layers, town.shared_animations, &set, 1, 0);
    ASSERT_EQ(town.shared_animations.entries.size(), 1u);
    EXPECT_EQ(town.shared_animations.entries[0].users, 1);
    hooks.play_character_animation(layers, &set, 0, 0);
    ASSERT_EQ(layers.layers.size(), 3u);
    EXPECT_TRUE(layers.layers[1].shared);
    EXPECT_EQ(layers.layers[1].blend, 50'000);
    for (int i = 0; i < 4; ++i) advance_character_animation(layers, pose, town.shared_animations, &set, 16666);
    EXPECT_EQ(layers.layers.size(), 1u);
    EXPECT_TRUE(town.shared_animations.entries[0].free);
}

TEST(SharedAnimations, SaveAndRestoreRebuildTheSameRegistry) {
    SharedAnimations registry;
    const AnimationSet set = shared_set(3, 3);
    shared_animation_acquire(registry, set.name, 0, set);
    const auto h = shared_animation_acquire(registry, set.name, 1, set).first;
    shared_animation_acquire(registry, set.name, 2, set);
    shared_animation_release(registry, h);
    shared_animations_update(registry, 123457);

    const auto saved = shared_animations_save(registry);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(saved[1].free);
    std::vector<SharedAnimationEntry> entries;
    for (const auto& s : saved) {
        auto e = shared_animation_entry_from_saved(s, &set);
        if (e) {
            entries.push_back(std::move(*e));
        } else {
            entries.push_back(SharedAnimationEntry{.free = true});
        }
    }
    SharedAnimations restored;
    shared_animations_restore(restored, std::move(entries));
    EXPECT_EQ(restored, registry);
    SavedSharedAnimation unknown = saved[0];
    unknown.clip_index = 9;
    EXPECT_FALSE(shared_animation_entry_from_saved(unknown, &set));
    shared_animations_clear(restored);
    EXPECT_TRUE(restored.entries.empty());
}

}  // namespace
}  // namespace hm::game

namespace hm::game {
namespace {

// The clip clock, sampling and blend as they were first written, kept here
// whole so that the production advance is measured against code it does not
// share.
float reference_frame_fraction(const AnimationClipData& clip, std::int32_t frame) {
    const float num = static_cast<float>(static_cast<std::int64_t>(frame) - clip.first_frame);
    const float den = static_cast<float>(static_cast<std::int64_t>(clip.last_frame) - clip.first_frame);
    return num / den;
}

std::vector<std::size_t> reference_clock(const AnimationClipData& clip, AnimationLayer& layer, Micros dt,
                                         bool events) {
    layer.previous = layer.elapsed;
    const float scaled_seconds = micros_to_seconds(dt) * layer.speed;
    layer.last_step = seconds_to_micros(static_cast<double>(scaled_seconds));
    const Micros next = core::saturating_add(layer.elapsed, layer.speed == 1.0f ? dt : layer.last_step);
    std::vector<std::size_t> out;
    if (events) {
        const Micros d = clip.duration;
        for (std::size_t i = 0; i < clip.event_frames.size(); ++i) {
            const float seconds = reference_frame_fraction(clip, clip.event_frames[i]) *
                                  static_cast<float>(clip.frames.size()) * clip.seconds_per_frame;
            const Micros t = seconds_to_micros(static_cast<double>(seconds));
            const bool in_step = layer.previous <= t && t < next;
            const bool after_wrap = next >= d && core::saturating_sub(layer.previous, d) <= t &&
                                    t < core::saturating_sub(next, d);
            if (in_step || after_wrap) out.push_back(i);
        }
    }
    const Micros d = clip.duration;
    Micros loop_start = 0;
    if (clip.loop_start != 0) {
        const float frames = static_cast<float>(clip.frames.size());
        loop_start = seconds_to_micros(
            static_cast<double>(frames * reference_frame_fraction(clip, clip.loop_start) * clip.seconds_per_frame));
    }
    if (clip.loops) {
        layer.elapsed = (next >= d && d > 0) ? core::saturating_add(next % d, loop_start) : next;
    } else {
        layer.elapsed = (next >= d && d > 0) ? d : next;
    }
    return out;
}

core::PoseTransform reference_blend_key(const core::PoseTransform& a, const core::PoseTransform& b, float t) {
    const core::Quat qa = a.rotation;
    const core::Quat qb = b.rotation;
    const float dot = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    const float s = dot > 0.0f ? t : -t;
    const float r = 1.0f - t;
    core::Quat q{s * qb.x + r * qa.x, s * qb.y + r * qa.y, s * qb.z + r * qa.z, s * qb.w + r * qa.w};
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len != 0.0f) q = core::Quat{q.x / len, q.y / len, q.z / len, q.w / len};
    const core::Vec3 pa = a.translation;
    const core::Vec3 pb = b.translation;
    const core::Vec3 p{pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t, pa.z + (pb.z - pa.z) * t};
    return core::PoseTransform{q, p};
}

Pose reference_blend(const Pose& a, const Pose& b, float t) {
    Pose out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) out.push_back(reference_blend_key(a[i], b[i], t));
    return out;
}

Pose reference_sample(const AnimationClipData& clip, Micros t, Micros step) {
    if (clip.frames.empty()) return {};
    const std::int64_t count = static_cast<std::int64_t>(clip.frames.size());
    const float p = micros_to_seconds(t) * clip.frames_per_second;
    const std::int32_t g = core::sat_f32_to_i32(p);
    std::int64_t h = 0;
    if (clip.loop_start != 0) {
        h = core::sat_f32_to_i32(static_cast<float>(count) * reference_frame_fraction(clip, clip.loop_start));
    }
    std::int64_t loop = count - h;
    if (loop < 2) loop = 1;
    std::int64_t m = 0;
    if (g >= count) m = clip.loops ? h + g % loop : count - 1;
    else m = std::max<std::int64_t>(g, 0);
    std::int64_t o = m + 1;
    if (o >= count) o = clip.loops ? h + (m + 1) % loop : count - 1;
    m = std::clamp<std::int64_t>(m, 0, count - 1);
    o = std::clamp<std::int64_t>(o, 0, count - 1);
    const float f = p - static_cast<float>(g);
    const Pose& fm = clip.frames[static_cast<std::size_t>(m)];
    Pose pose = (o == m || f == 0.0f) ? fm : reference_blend(fm, clip.frames[static_cast<std::size_t>(o)], f);
    if (!pose.empty()) {
        const float k = clip.frames_per_second * micros_to_seconds(step);
        const core::Vec3 v = pose[0].translation;
        pose[0] = core::PoseTransform{core::Quat{0, 0, 0, 1}, core::Vec3{v.x * k, v.y * k, v.z * k}};
    }
    return pose;
}

// The layer advance as it was first written: every layer's pose sampled into
// a list of its own, then blended into a new pose from the oldest layer up.
// The production advance blends in place; this is what it must equal.
std::vector<std::size_t> reference_advance(AnimationLayers& layers, Pose& pose, SharedAnimations& registry,
                                           const AnimationSet* set, Micros dt) {
    auto& ls = layers.layers;
    if (ls.empty()) return {};
    ls.front().started = true;
    std::vector<float> weights(ls.size(), 0.0f);
    for (std::size_t i = 0; i < ls.size(); ++i)
        if (ls[i].blend >= 1) weights[i] = micros_to_seconds(ls[i].left) / micros_to_seconds(ls[i].blend);
    std::vector<std::size_t> events;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        AnimationLayer& layer = ls[i];
        if (set == nullptr || layer.clip >= set->clips.size()) continue;
        auto e = reference_clock(set->clips[layer.clip], layer, dt, i == 0);
        if (i == 0) events = std::move(e);
    }
    std::vector<std::optional<Pose>> poses;
    for (const AnimationLayer& layer : ls) {
        if (layer.shared) {
            const Pose* p = shared_animation_pose(registry, layer.instance);
            poses.push_back(p != nullptr ? std::optional<Pose>(*p) : std::nullopt);
        } else if (set != nullptr && layer.clip < set->clips.size()) {
            poses.push_back(reference_sample(set->clips[layer.clip], layer.previous, layer.last_step));
        } else {
            poses.push_back(std::nullopt);
        }
    }
    std::optional<Pose> blended;
    for (std::size_t k = poses.size(); k-- > 0;) {
        if (!poses[k]) continue;
        if (!blended) blended = std::move(poses[k]);
        else blended = reference_blend(*poses[k], *blended, weights[k + 1]);
    }
    pose = blended ? std::move(*blended) : Pose{};
    const Micros q = single_precision_step(dt);
    for (std::size_t i = 0; i < ls.size();) {
        AnimationLayer& layer = ls[i];
        if (layer.blend < 1) {
            ++i;
            continue;
        }
        layer.left = core::saturating_sub(layer.left, q);
        if (layer.left > 0) {
            ++i;
            continue;
        }
        if (layer.shared) shared_animation_release(registry, layer.instance);
        ls.erase(ls.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return events;
}

bool same_bits(const Pose& a, const Pose& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float x[] = {a[i].rotation.x, a[i].rotation.y, a[i].rotation.z, a[i].rotation.w,
                           a[i].translation.x, a[i].translation.y, a[i].translation.z};
        const float y[] = {b[i].rotation.x, b[i].rotation.y, b[i].rotation.z, b[i].rotation.w,
                           b[i].translation.x, b[i].translation.y, b[i].translation.z};
        for (std::size_t k = 0; k < 7; ++k)
            if (std::bit_cast<std::uint32_t>(x[k]) != std::bit_cast<std::uint32_t>(y[k])) return false;
    }
    return true;
}

// Clips of every shape the data can hold: looping or not, with a loop start,
// shared or not, frames of differing bone counts, no frames at all, keys that
// turn both ways; walkers that start clips at random times, so that up to
// four layers fade over each other. The root-only advance gives the first key
// of the same pose, and an empty pose exactly when it is empty; both give the
// same again when the clips' root tracks are indexed.
TEST(AnimationLayers, InPlaceBlendEqualsTheListBlendBitForBit) {
    core::Mt19937 rng = core::rand_seed(2024);
    const auto unit = [&] { return static_cast<float>(core::rand_below(rng, 2001)) / 1000.0f - 1.0f; };
    AnimationSet set;
    set.name = "mixed";
    for (std::size_t c = 0; c < 7; ++c) {
        AnimationClipData clip;
        const std::uint32_t frames = c == 6 ? 0 : 1 + core::rand_below(rng, 9);
        const std::uint32_t bones = 1 + core::rand_below(rng, 5);
        clip.loops = c % 3 != 2;
        clip.frames_per_second = 4.0f + static_cast<float>(core::rand_below(rng, 40));
        clip.seconds_per_frame = 1.0f / clip.frames_per_second;
        clip.duration = static_cast<Micros>(frames) * 1'000'000 / static_cast<Micros>(clip.frames_per_second);
        clip.first_frame = 0;
        clip.last_frame = static_cast<std::int32_t>(frames);
        clip.loop_start = c == 1 ? 2 : 0;
        // Clip 4 marks no event.
        if (c != 4) clip.event_frames = {0, 1, 3};
        clip.shared = c == 3 || c == 4;
        clip.shared_copies = 3;
        for (std::uint32_t f = 0; f < frames; ++f) {
            // Clip 5 has a short frame among full ones.
            const std::uint32_t n = c == 5 && f == 1 ? bones - 1 : bones;
            std::vector<core::PoseTransform> pose;
            for (std::uint32_t b = 0; b < n; ++b)
                pose.push_back({core::Quat{unit(), unit(), unit(), unit()}, core::Vec3{unit(), unit(), unit()}});
            clip.frames.push_back(std::move(pose));
        }
        set.clips.push_back(std::move(clip));
    }
    for (std::size_t i = 0; i < 7 * 7; ++i) set.blend_times.push_back(0.05f * static_cast<float>(i % 5));
    set.default_blend = 0.2f;
    AnimationSet indexed = set;
    std::size_t indexed_clips = 0;
    for (AnimationClipData& clip : indexed.clips) {
        index_clip_roots(clip);
        if (!clip.root_translations.empty()) ++indexed_clips;
    }
    ASSERT_GE(indexed_clips, 4u);

    constexpr std::size_t kWalkers = 12;
    SharedAnimations reg_old, reg_new, reg_root, reg_idx, reg_idx_root;
    std::array<AnimationLayers, kWalkers> old_layers{}, new_layers{}, root_layers{}, idx_layers{}, idx_root_layers{};
    std::array<Pose, kWalkers> old_pose{}, new_pose{}, root_pose{}, idx_pose{}, idx_root_pose{};
    std::size_t empty_poses = 0;
    std::size_t blended_steps = 0;
    std::size_t scaled = 0;
    for (int step = 0; step < 1500; ++step) {
        const Micros dt = step % 7 == 0 ? 33333 : 16666;
        for (std::size_t w = 0; w < kWalkers; ++w) {
            if (core::rand_below(rng, 20) == 0) {
                const std::uint64_t clip = core::rand_below(rng, 8);  // 7: outside the set
                const Micros start = core::rand_below(rng, 3) == 0 ? 100000 : 0;
                play_character_animation(old_layers[w], reg_old, &set, clip, start);
                play_character_animation(new_layers[w], reg_new, &set, clip, start);
                play_character_animation(root_layers[w], reg_root, &set, clip, start);
                play_character_animation(idx_layers[w], reg_idx, &indexed, clip, start);
                play_character_animation(idx_root_layers[w], reg_idx_root, &indexed, clip, start);
            }
            // A saved town can give a layer any speed; the clocks of speed 1
            // take their step from the one conversion per advance.
            if (core::rand_below(rng, 30) == 0 && !old_layers[w].layers.empty()) {
                constexpr std::array<float, 4> kSpeeds{0.5f, 1.5f, 2.0f, 1.0f};
                const float speed = kSpeeds[core::rand_below(rng, 4)];
                const std::size_t at = core::rand_below(rng, static_cast<std::uint32_t>(old_layers[w].layers.size()));
                for (auto* l : {&old_layers[w], &new_layers[w], &root_layers[w], &idx_layers[w], &idx_root_layers[w]})
                    l->layers[at].speed = speed;
                if (speed != 1.0f) ++scaled;
            }
            const auto e_old = reference_advance(old_layers[w], old_pose[w], reg_old, &set, dt);
            const auto e_new = advance_character_animation(new_layers[w], new_pose[w], reg_new, &set, dt);
            ASSERT_EQ(e_old, e_new) << "step " << step << " walker " << w;
            ASSERT_EQ(old_layers[w], new_layers[w]) << "step " << step << " walker " << w;
            ASSERT_TRUE(same_bits(old_pose[w], new_pose[w])) << "step " << step << " walker " << w;
            const auto e_root =
                advance_character_animation(root_layers[w], root_pose[w], reg_root, &set, dt, PoseDetail::Root);
            ASSERT_EQ(e_old, e_root) << "step " << step << " walker " << w;
            ASSERT_EQ(old_layers[w], root_layers[w]) << "step " << step << " walker " << w;
            const Pose first(old_pose[w].begin(), old_pose[w].begin() + std::min<std::ptrdiff_t>(
                                                                           1, std::ssize(old_pose[w])));
            ASSERT_TRUE(same_bits(first, root_pose[w])) << "step " << step << " walker " << w;
            const auto e_idx = advance_character_animation(idx_layers[w], idx_pose[w], reg_idx, &indexed, dt);
            ASSERT_EQ(e_old, e_idx) << "step " << step << " walker " << w;
            ASSERT_EQ(old_layers[w], idx_layers[w]) << "step " << step << " walker " << w;
            ASSERT_TRUE(same_bits(old_pose[w], idx_pose[w])) << "step " << step << " walker " << w;
            const auto e_idx_root = advance_character_animation(idx_root_layers[w], idx_root_pose[w], reg_idx_root,
                                                                &indexed, dt, PoseDetail::Root);
            ASSERT_EQ(e_old, e_idx_root) << "step " << step << " walker " << w;
            ASSERT_EQ(old_layers[w], idx_root_layers[w]) << "step " << step << " walker " << w;
            ASSERT_TRUE(same_bits(first, idx_root_pose[w])) << "step " << step << " walker " << w;
            if (old_pose[w].empty() && !old_layers[w].layers.empty()) ++empty_poses;
            if (new_layers[w].layers.size() > 1) ++blended_steps;
        }
        shared_animations_update(reg_old, dt);
        shared_animations_update(reg_new, dt);
        shared_animations_update(reg_root, dt);
        shared_animations_update(reg_idx, dt);
        shared_animations_update(reg_idx_root, dt);
    }
    EXPECT_GT(blended_steps, 1000u);
    EXPECT_GT(empty_poses, 10u);
    EXPECT_GT(scaled, 100u);
}

// A root track stands for the frames only while it has one entry per frame:
// a clip whose frames were replaced or grown after indexing, or that has a
// frame without a key, is read from its frames. Each walker plays one clip
// alone (the walker's own path) and, from half way, fades into the clip
// (the blended path); its root must be the reference's first key.
TEST(AnimationClips, RootTrackStandsOnlyWhileItCoversEveryFrame) {
    AnimationClipData indexed = timed_clip(true);
    index_clip_roots(indexed);
    ASSERT_EQ(indexed.root_translations.size(), indexed.frames.size());
    for (std::size_t f = 0; f < indexed.frames.size(); ++f)
        EXPECT_EQ(indexed.root_translations[f], indexed.frames[f][0].translation);

    // Other roots than the indexed frames had, so that a stale track shows.
    const auto frames_with_roots = [](int count, float x0) {
        std::vector<Pose> frames;
        for (int i = 0; i < count; ++i) frames.push_back({key(x0 + static_cast<float>(i)), key(1.0f)});
        return frames;
    };
    AnimationClipData shrunk = indexed;
    shrunk.frames = frames_with_roots(3, 50.0f);
    AnimationClipData grown = indexed;
    for (Pose& frame : frames_with_roots(8, 80.0f)) grown.frames.push_back(std::move(frame));
    grown.duration = 2'000'000;  // reaches the frames added
    AnimationClipData keyless = indexed;
    keyless.frames[3].clear();
    index_clip_roots(keyless);
    EXPECT_TRUE(keyless.root_translations.empty());
    AnimationClipData no_frames = indexed;
    no_frames.frames.clear();

    const AnimationClipData* const cases[] = {&indexed, &shrunk, &grown, &keyless, &no_frames};
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        AnimationSet set;
        set.clips = {*cases[at], still_clip(7.0f)};
        set.default_blend = 0.25f;
        SharedAnimations reg_ref, reg_root;
        AnimationLayers ref_layers, root_layers;
        Pose ref_pose, root_pose;
        play_character_animation(ref_layers, reg_ref, &set, 0, 0);
        play_character_animation(root_layers, reg_root, &set, 0, 0);
        for (int step = 0; step < 200; ++step) {
            if (step == 100) {
                play_character_animation(ref_layers, reg_ref, &set, 1, 0);
                play_character_animation(root_layers, reg_root, &set, 1, 0);
            }
            const auto e_ref = reference_advance(ref_layers, ref_pose, reg_ref, &set, 16666);
            const auto e_root =
                advance_character_animation(root_layers, root_pose, reg_root, &set, 16666, PoseDetail::Root);
            ASSERT_EQ(e_ref, e_root) << "case " << at << " step " << step;
            ASSERT_EQ(ref_layers, root_layers) << "case " << at << " step " << step;
            const Pose first(ref_pose.begin(), ref_pose.begin() + std::min<std::ptrdiff_t>(1, std::ssize(ref_pose)));
            ASSERT_TRUE(same_bits(first, root_pose)) << "case " << at << " step " << step;
        }
    }
}

// A clip whose root keys are all +0 stands in place: its walker's root is
// +0 scaled to the step without the clip's frames being found, but only
// where finding them could give nothing else. Each clip plays on its own,
// indexed and not, from a start and at a rate each; the indexed walker's
// root must be the reference's bit for bit. A frame position that is not a
// number (a rate of 1e30 at a late time, or none) blends +0 with +0 at an
// infinite fraction into a NaN, and a root of -0 or of 1e-30 is no still
// root.
TEST(AnimationClips, AStillRootTrackGivesWhatItsFramesGive) {
    const auto clip_of = [](std::vector<float> roots, float fps, Micros duration) {
        AnimationClipData c;
        c.duration = duration;
        c.loops = true;
        c.frames_per_second = fps;
        c.seconds_per_frame = 1.0f / fps;
        c.first_frame = 0;
        c.last_frame = static_cast<std::int32_t>(roots.size());
        for (std::size_t i = 0; i < roots.size(); ++i)
            c.frames.push_back({key(roots[i]), key(static_cast<float>(i) + 0.5f)});
        return c;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        AnimationClipData clip;
        Micros start;
        bool still;
    };
    const Case cases[] = {
        {"still", clip_of({0.0f, 0.0f, 0.0f, 0.0f}, 30.0f, 1'000'000), 0, true},
        {"still, late start", clip_of({0.0f, 0.0f, 0.0f}, 30.0f, 1'000'000), 500'000, true},
        {"still, position out of range", clip_of({0.0f, 0.0f, 0.0f}, 1e30f, 1'000'000'000'000'000), 500'000'000'000'000, true},
        {"still, no rate", clip_of({0.0f, 0.0f, 0.0f}, nan, 1'000'000), 0, true},
        {"a root of -0", clip_of({0.0f, -0.0f, 0.0f}, 30.0f, 1'000'000), 0, false},
        {"a root of 1e-30", clip_of({0.0f, 0.0f, 1e-30f}, 30.0f, 1'000'000), 0, false},
        {"one frame", clip_of({0.0f}, 30.0f, 1'000'000), 0, true},
    };
    std::size_t nan_roots = 0;
    for (const Case& c : cases) {
        AnimationSet plain;
        plain.clips = {c.clip};
        AnimationSet indexed = plain;
        index_clip_roots(indexed.clips[0]);
        ASSERT_EQ(indexed.clips[0].root_translations.size(), c.clip.frames.size()) << c.what;
        EXPECT_EQ(indexed.clips[0].still_roots, c.still) << c.what;
        SharedAnimations reg_ref, reg_root;
        AnimationLayers ref_layers, root_layers;
        Pose ref_pose, root_pose;
        play_character_animation(ref_layers, reg_ref, &plain, 0, c.start);
        play_character_animation(root_layers, reg_root, &indexed, 0, c.start);
        for (int step = 0; step < 90; ++step) {
            const Micros dt = step % 5 == 0 ? 33333 : 16666;
            reference_advance(ref_layers, ref_pose, reg_ref, &plain, dt);
            advance_character_animation(root_layers, root_pose, reg_root, &indexed, dt, PoseDetail::Root);
            ASSERT_EQ(ref_layers, root_layers) << c.what << " step " << step;
            const Pose first(ref_pose.begin(), ref_pose.begin() + std::min<std::ptrdiff_t>(1, std::ssize(ref_pose)));
            ASSERT_TRUE(same_bits(first, root_pose)) << c.what << " step " << step;
            if (!root_pose.empty() && std::isnan(root_pose[0].translation.x)) ++nan_roots;
        }
    }
    // The positions that are not numbers reached the roots.
    EXPECT_GT(nan_roots, 0u);
}

}  // namespace
}  // namespace hm::game
