// A character's playing animation clips (cross-fades, clocks, clip events,
// the blended pose whose root carries the step's displacement) and the town's
// registry of shared clip copies that many characters play from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hm/core/pose.hpp"
#include "hm/game/model/character.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/hooks.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

using Pose = std::vector<core::PoseTransform>;

// --- Time conversions of the animation clocks. ---
// Seconds (double) to µs: truncated, NaN gives 0, saturated.
Micros seconds_to_micros(double seconds);
// µs to single-precision seconds: (double) µs × 1e-6 rounded once.
float micros_to_seconds(Micros us);
// A step passed through single precision and back: 16667 µs comes back as
// 16666 µs.
Micros single_precision_step(Micros dt);

// --- Clips. ---
// The time of an event mark at frame number `frame`, in µs.
Micros clip_frame_time(const AnimationClipData& clip, std::int32_t frame);
// The indices of the event marks passed when a clock went from `previous` to
// `now` (the end of a loop also reports the marks after the wrap).
std::vector<std::size_t> clip_events_between(const AnimationClipData& clip, Micros previous, Micros now);

// A clip clock as the layers and the shared copies keep it.
struct ClipClock {
    Micros& elapsed;
    Micros& previous;
    Micros& last_step;
    float speed;
};
// Advances the clock by dt and wraps it (a looping clip) or holds it at the
// clip's end; returns the event marks passed when `events` is set.
std::vector<std::size_t> advance_animation_clock(const AnimationClipData& clip, ClipClock clock, Micros dt,
                                                 bool events);

// Bone by bone over the shorter list: the rotation takes the shorter way
// from a to b, the translation moves linearly; t = 0 gives a. The registry's
// side calls the same blend `blend_poses`.
Pose blend_pose_keys(std::span<const core::PoseTransform> a, std::span<const core::PoseTransform> b, float t);

// The pose of the clip at time t; its root is turned to identity and holds
// the displacement of a step of `step` µs.
Pose sample_animation_pose(const AnimationClipData& clip, Micros t, Micros step);

// The blend time in µs of starting `new_clip` over `current`.
Micros blend_time(const AnimationSet& set, std::uint64_t new_clip, std::uint64_t current);

// --- The shared-animation registry (the town's). ---
// A handle names an entry's slot (high 16 bits) and one of its copies (low
// 16 bits).
using SharedHandle = std::uint32_t;
inline constexpr std::size_t kMaxSharedSlots = 0x10000;
inline constexpr std::size_t kMaxSharedCopies = 0x10000;
constexpr SharedHandle shared_handle(std::size_t slot, std::size_t copy) {
    return static_cast<SharedHandle>((slot << 16) | copy);
}
constexpr std::size_t shared_handle_slot(SharedHandle h) { return h >> 16; }
constexpr std::size_t shared_handle_copy(SharedHandle h) { return h & 0xFFFFu; }

// Joins (or creates) the entry of the set's clip and returns the handle of
// the copy whose clock is earliest and that copy's time in seconds.
std::pair<SharedHandle, float> shared_animation_acquire(SharedAnimations& registry, const std::string& name,
                                                        std::uint64_t clip_index, const AnimationSet& set);
// One user fewer; the last user frees the slot. Unknown handles are ignored.
void shared_animation_release(SharedAnimations& registry, SharedHandle handle);
// The copy's current pose; null when the slot or the copy does not exist.
const Pose* shared_animation_pose(const SharedAnimations& registry, SharedHandle handle);
// The copies of a slot; empty for a free or missing slot.
std::span<const SharedAnimationCopy> shared_animation_get(const SharedAnimations& registry, std::size_t slot);
// The copy a handle names; null when its slot is free or missing or the
// slot has no such copy.
const SharedAnimationCopy* shared_animation_find(const SharedAnimations& registry, SharedHandle handle);
// Once per step: every copy of every live entry advances and is sampled again.
void shared_animations_update(SharedAnimations& registry, Micros dt);
void shared_animations_clear(SharedAnimations& registry);

// What the saved town keeps of a slot: a free slot is an empty record.
struct SavedSharedClock {
    Micros time = 0;
    Micros previous_time = 0;
    Micros last_step = 0;
    float speed = 1.0f;
    friend bool operator==(const SavedSharedClock&, const SavedSharedClock&) = default;
};
struct SavedSharedAnimation {
    bool free = true;
    std::string name{};
    std::vector<SavedSharedClock> copies{};
    std::uint64_t clip_index = 0;
    std::int32_t users = 0;
    friend bool operator==(const SavedSharedAnimation&, const SavedSharedAnimation&) = default;
};
std::vector<SavedSharedAnimation> shared_animations_save(const SharedAnimations& registry);
// The entry a saved slot stands for: the clip copied again from its set and
// each copy's pose sampled again at its saved time. None for a free record
// or a clip index outside the set (a save that names a clip the set lacks).
std::optional<SharedAnimationEntry> shared_animation_entry_from_saved(const SavedSharedAnimation& saved,
                                                                      const AnimationSet* set);
// Replaces the whole registry.
void shared_animations_restore(SharedAnimations& registry, std::vector<SharedAnimationEntry> entries);

// The key text of a set: its name, or a text unique to the set object for a
// set without one; acquires a copy of (set, clip).
SharedHandle shared_animation_key(SharedAnimations& registry, const AnimationSet& set, std::uint64_t clip);

// --- A character's layers. ---
// The layers a character has room for from its first step: a few fading
// over each other at once.
inline constexpr std::size_t kLayerRoom = 4;
// Gives a character the room for a few fading layers where it has less, so
// that its next clips, whenever they come, do not allocate. Inline: the
// citizens' pass asks it for every citizen every step.
inline void reserve_layer_room(AnimationLayers& layers) {
    if (layers.layers.capacity() < kLayerRoom) layers.layers.reserve(kLayerRoom);
}
// Starts `clip` (a looping clip that already plays newest only gets its speed
// back); the clip that plays fades out. The player of the rule hooks'
// `play_character_animation_shared` slot.
void play_character_animation(AnimationLayers& layers, SharedAnimations& registry, const AnimationSet* set,
                              std::uint64_t clip, Micros start);
// How much of a character's pose the layer advance blends: every bone, or
// the root alone. The root's translation is the length of the walk's step,
// the only part of the pose a rule reads; the other bones are for drawing.
// A root-only pose is one key long, and empty exactly when the whole pose
// would be; its key is the whole pose's first key, bit for bit.
enum class PoseDetail : std::uint8_t { Whole, Root };

// Advances every layer by dt, blends the layers into the character's pose,
// retires faded layers, and returns the events of the newest layer's clip.
std::vector<std::size_t> advance_character_animation(AnimationLayers& layers, Pose& pose,
                                                     SharedAnimations& registry, const AnimationSet* set,
                                                     Micros dt,
                                                     PoseDetail detail = PoseDetail::Whole);
// The same advance with the events put in `events` (emptied first): a caller
// that keeps the list from one character to the next allocates nothing for
// the marks its walkers pass.
void advance_character_animation(AnimationLayers& layers, Pose& pose, SharedAnimations& registry,
                                 const AnimationSet* set, Micros dt, PoseDetail detail,
                                 std::vector<std::size_t>& events);
// The same start for callers that hold no registry (the rule hooks'
// `play_character_animation` slot: pausing a level, aborting a stack): a
// shared clip runs on the layer's own clock and takes no registry user, and a
// shared layer that never ran fades out instead of being replaced, since
// only the advance can give its user back.
void play_character_animation_local(AnimationLayers& layers, const AnimationSet* set, std::uint64_t clip,
                                    Micros start);
// Fills the animation players and the stack abort of the rule hooks.
void add_character_rule_hooks(RuleHooks& hooks);
// One pose (or none) per layer.
std::vector<std::optional<Pose>> layer_poses(const AnimationLayers& layers, const SharedAnimations& registry,
                                             const AnimationSet* set);
// The blended pose when there is one, else the newest layer's sample.
std::optional<Pose> model_current_pose(const CharacterRecord& character, const SharedAnimations& registry,
                                       const AnimationSet* set);

}  // namespace hm::game
