// Animation layers, clip clocks and sampling, and the shared-clip registry.
#include "hm/game/agents/character/animation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/clear_actions.hpp"

namespace hm::game {

Micros seconds_to_micros(double seconds) { return core::sat_f64_to_i64(seconds / 0.000001); }

float micros_to_seconds(Micros us) { return static_cast<float>(static_cast<double>(us) * 0.000001); }

Micros single_precision_step(Micros dt) { return seconds_to_micros(static_cast<double>(micros_to_seconds(dt))); }

namespace {

bool clip_valid(const AnimationSet* set, std::uint64_t clip) { return set != nullptr && clip < set->clips.size(); }

// The frame position of a frame number within the clip's numbering, as a
// fraction of the numbered range (single precision).
float frame_fraction(const AnimationClipData& clip, std::int32_t frame) {
    const float num = static_cast<float>(static_cast<std::int64_t>(frame) - clip.first_frame);
    const float den = static_cast<float>(static_cast<std::int64_t>(clip.last_frame) - clip.first_frame);
    return num / den;
}

Micros loop_start_time(const AnimationClipData& clip) {
    if (clip.loop_start == 0) return 0;
    const float frames = static_cast<float>(clip.frames.size());
    const float seconds = frames * frame_fraction(clip, clip.loop_start) * clip.seconds_per_frame;
    return seconds_to_micros(static_cast<double>(seconds));
}

}  // namespace

Micros clip_frame_time(const AnimationClipData& clip, std::int32_t frame) {
    const float seconds =
        frame_fraction(clip, frame) * static_cast<float>(clip.frames.size()) * clip.seconds_per_frame;
    return seconds_to_micros(static_cast<double>(seconds));
}

namespace {

// `clip_events_between` added to `out`.
void add_clip_events_between(const AnimationClipData& clip, Micros previous, Micros now,
                             std::vector<std::size_t>& out) {
    const Micros d = clip.duration;
    const bool past_end = now >= d;
    const Micros prev_wrapped = core::saturating_sub(previous, d);
    const Micros now_wrapped = core::saturating_sub(now, d);
    for (std::size_t i = 0; i < clip.event_frames.size(); ++i) {
        const Micros t = clip_frame_time(clip, clip.event_frames[i]);
        const bool in_step = previous <= t && t < now;
        const bool after_wrap = past_end && prev_wrapped <= t && t < now_wrapped;
        if (in_step || after_wrap) out.push_back(i);
    }
}

}  // namespace

std::vector<std::size_t> clip_events_between(const AnimationClipData& clip, Micros previous, Micros now) {
    std::vector<std::size_t> out;
    add_clip_events_between(clip, previous, now, out);
    return out;
}

namespace {

// The clock step on the three fields themselves: the layers' advance calls
// it once per layer and step, where a clock of references passed through
// memory cost more than the step. `unit_step` is `single_precision_step(dt)`:
// at speed 1 the scaled step is that, since a product by 1.0f is exact, so
// a caller that steps many clocks by one dt converts it once. Inlined: a
// call with its eight arguments cost a third of the step itself. The marks
// passed are added to `events`, which the caller has emptied.
[[gnu::always_inline]] inline void step_clock(const AnimationClipData& clip, Micros& elapsed, Micros& previous, Micros& last_step,
                       float speed, Micros dt, Micros unit_step, std::vector<std::size_t>* events) {
    previous = elapsed;
    last_step = speed == 1.0f ? unit_step : seconds_to_micros(static_cast<double>(micros_to_seconds(dt) * speed));
    const Micros next = core::saturating_add(elapsed, speed == 1.0f ? dt : last_step);
    if (events != nullptr && !clip.event_frames.empty()) add_clip_events_between(clip, previous, next, *events);
    const Micros d = clip.duration;
    if (clip.loops) {
        elapsed = (next >= d && d > 0) ? core::saturating_add(next % d, loop_start_time(clip)) : next;
    } else {
        elapsed = (next >= d && d > 0) ? d : next;
    }
}

}  // namespace

std::vector<std::size_t> advance_animation_clock(const AnimationClipData& clip, ClipClock clock, Micros dt,
                                                 bool events) {
    std::vector<std::size_t> out;
    step_clock(clip, clock.elapsed, clock.previous, clock.last_step, clock.speed, dt,
               clock.speed == 1.0f ? single_precision_step(dt) : 0, events ? &out : nullptr);
    return out;
}

namespace {

// The translation of one bone of `blend_pose_keys`.
inline core::Vec3 blend_translation(const core::Vec3& pa, const core::Vec3& pb, float t) {
    return core::Vec3{pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t, pa.z + (pb.z - pa.z) * t};
}

// One bone of `blend_pose_keys`.
core::PoseTransform blend_key(const core::PoseTransform& a, const core::PoseTransform& b, float t) {
    const core::Quat qa = a.rotation;
    const core::Quat qb = b.rotation;
    const float dot = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    const float s = dot > 0.0f ? t : -t;
    const float r = 1.0f - t;
    core::Quat q{s * qb.x + r * qa.x, s * qb.y + r * qa.y, s * qb.z + r * qa.z, s * qb.w + r * qa.w};
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len != 0.0f) q = core::Quat{q.x / len, q.y / len, q.z / len, q.w / len};
    return core::PoseTransform{q, blend_translation(a.translation, b.translation, t)};
}

}  // namespace

Pose blend_pose_keys(std::span<const core::PoseTransform> a, std::span<const core::PoseTransform> b, float t) {
    const std::size_t n = std::min(a.size(), b.size());
    Pose out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(blend_key(a[i], b[i], t));
    return out;
}

namespace {

// Where a clip stands at time t: the frame m, the frame o after it and the
// fraction f of the way from m to o (o = m or f = 0: frame m as it is).
struct FramePair {
    std::size_t m = 0;
    std::size_t o = 0;
    float f = 0;
    bool blends() const { return !(o == m || f == 0.0f); }
};

// Inlined into the layers' advance: called once per layer and step, its
// pair came back through memory and stalled the blend that reads it.
[[gnu::always_inline]] inline FramePair frames_at(const AnimationClipData& clip, Micros t) {
    const std::int64_t count = static_cast<std::int64_t>(clip.frames.size());
    const float p = micros_to_seconds(t) * clip.frames_per_second;
    const std::int32_t g = core::sat_f32_to_i32(p);
    // The loop start and length matter only where a frame wraps.
    const auto loop_frames = [&clip, count] {
        std::int64_t h = 0;
        if (clip.loop_start != 0) {
            h = core::sat_f32_to_i32(static_cast<float>(count) * frame_fraction(clip, clip.loop_start));
        }
        std::int64_t loop = count - h;
        if (loop < 2) loop = 1;
        return std::pair{h, loop};
    };
    std::int64_t m = 0;
    if (g >= count) {
        if (clip.loops) {
            const auto [h, loop] = loop_frames();
            m = h + g % loop;
        } else {
            m = count - 1;
        }
    } else {
        m = std::max<std::int64_t>(g, 0);
    }
    std::int64_t o = m + 1;
    if (o >= count) {
        if (clip.loops) {
            const auto [h, loop] = loop_frames();
            o = h + (m + 1) % loop;
        } else {
            o = count - 1;
        }
    }
    // A loop start outside the frames (bad clip data) must not read past them.
    m = std::clamp<std::int64_t>(m, 0, count - 1);
    o = std::clamp<std::int64_t>(o, 0, count - 1);
    return {static_cast<std::size_t>(m), static_cast<std::size_t>(o), p - static_cast<float>(g)};
}

// The root of a sampled pose holds no turn, and the displacement of a step.
// Only the key's translation counts.
// `step_seconds` is `micros_to_seconds` of the step.
core::PoseTransform root_from_translation(const core::Vec3& translation, const AnimationClipData& clip,
                                         float step_seconds) {
    const float k = clip.frames_per_second * step_seconds;
    return core::PoseTransform{core::Quat{0, 0, 0, 1},
                               core::Vec3{translation.x * k, translation.y * k, translation.z * k}};
}

core::PoseTransform root_key(const core::PoseTransform& key, const AnimationClipData& clip, Micros step) {
    return root_from_translation(key.translation, clip, micros_to_seconds(step));
}

// The clip's root track when it stands for every frame (see
// `AnimationClipData::root_translations`), else null.
inline const core::Vec3* indexed_roots(const AnimationClipData& clip) {
    return !clip.frames.empty() && clip.root_translations.size() == clip.frames.size()
               ? clip.root_translations.data()
               : nullptr;
}

// `sample_animation_pose` into a list that keeps its room: the registry
// samples every copy again each step.
void sample_animation_pose_into(const AnimationClipData& clip, Micros t, Micros step, Pose& pose) {
    if (clip.frames.empty()) {
        pose.clear();
        return;
    }
    const FramePair at = frames_at(clip, t);
    const Pose& fm = clip.frames[at.m];
    if (at.blends()) {
        const Pose& fo = clip.frames[at.o];
        pose.resize(std::min(fm.size(), fo.size()));
        for (std::size_t i = 0; i < pose.size(); ++i) pose[i] = blend_key(fm[i], fo[i], at.f);
    } else {
        pose.assign(fm.begin(), fm.end());
    }
    if (!pose.empty()) pose[0] = root_key(pose[0], clip, step);
}

}  // namespace

Pose sample_animation_pose(const AnimationClipData& clip, Micros t, Micros step) {
    Pose pose;
    sample_animation_pose_into(clip, t, step, pose);
    return pose;
}

Micros blend_time(const AnimationSet& set, std::uint64_t new_clip, std::uint64_t current) {
    const std::uint64_t count = set.clips.size();
    float seconds = set.default_blend;
    // new × count + current, refused when it overflows or leaves the table.
    if (count != 0 && new_clip <= (std::numeric_limits<std::uint64_t>::max() - current) / count) {
        const std::uint64_t index = new_clip * count + current;
        if (index < set.blend_times.size()) seconds = set.blend_times[index];
    }
    return seconds_to_micros(static_cast<double>(seconds));
}

// --- Registry. ---

namespace {

void sample_copy(const AnimationClipData& clip, SharedAnimationCopy& copy) {
    sample_animation_pose_into(clip, copy.time, copy.last_step, copy.pose);
}

void advance_copy(const AnimationClipData& clip, SharedAnimationCopy& copy, Micros dt) {
    advance_animation_clock(clip, ClipClock{copy.time, copy.previous_time, copy.last_step, copy.speed}, dt, false);
}

}  // namespace

std::pair<SharedHandle, float> shared_animation_acquire(SharedAnimations& registry, const std::string& name,
                                                        std::uint64_t clip_index, const AnimationSet& set) {
    auto& entries = registry.entries;
    std::size_t slot = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].free && entries[i].name == name && entries[i].clip_index == clip_index) {
            slot = i;
            break;
        }
    }
    if (slot == entries.size()) {
        HM_ASSERT(clip_index < set.clips.size(), "shared clip outside its animation set");
        SharedAnimationEntry entry;
        entry.name = name;
        entry.clip = set.clips[clip_index];
        entry.clip_index = clip_index;
        // The copy count comes from the clip data; a handle addresses at most
        // kMaxSharedCopies of them.
        const std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(
            entry.clip.shared_copies, 1, static_cast<std::int64_t>(kMaxSharedCopies)));
        const float part = micros_to_seconds(entry.clip.duration) / static_cast<float>(n);
        float offset = 0.0f;
        entry.copies.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            SharedAnimationCopy& copy = entry.copies[k];
            copy.time = seconds_to_micros(static_cast<double>(offset));
            advance_copy(entry.clip, copy, 0);
            sample_copy(entry.clip, copy);
            offset += part;
        }
        slot = entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].free) {
                slot = i;
                break;
            }
        }
        HM_ASSERT(slot < kMaxSharedSlots, "more shared clips than a handle can address");
        if (slot == entries.size()) entries.push_back(std::move(entry));
        else entries[slot] = std::move(entry);
    }
    SharedAnimationEntry& entry = entries[slot];
    entry.users = core::saturating_add(entry.users, 1);
    std::size_t chosen = 0;
    float earliest = micros_to_seconds(entry.copies[0].time);
    for (std::size_t k = 1; k < entry.copies.size(); ++k) {
        const float t = micros_to_seconds(entry.copies[k].time);
        if (t < earliest) {
            earliest = t;
            chosen = k;
        }
    }
    return {shared_handle(slot, chosen), earliest};
}

void shared_animation_release(SharedAnimations& registry, SharedHandle handle) {
    const std::size_t slot = shared_handle_slot(handle);
    if (slot >= registry.entries.size() || registry.entries[slot].free) return;
    SharedAnimationEntry& entry = registry.entries[slot];
    entry.users -= 1;
    if (entry.users <= 0) {
        entry = SharedAnimationEntry{};
        entry.free = true;
    }
}

const Pose* shared_animation_pose(const SharedAnimations& registry, SharedHandle handle) {
    const std::size_t slot = shared_handle_slot(handle);
    const std::size_t copy = shared_handle_copy(handle);
    if (slot >= registry.entries.size() || registry.entries[slot].free) return nullptr;
    const auto& copies = registry.entries[slot].copies;
    if (copy >= copies.size()) return nullptr;
    return &copies[copy].pose;
}

std::span<const SharedAnimationCopy> shared_animation_get(const SharedAnimations& registry, std::size_t slot) {
    if (slot >= registry.entries.size() || registry.entries[slot].free) return {};
    return registry.entries[slot].copies;
}

const SharedAnimationCopy* shared_animation_find(const SharedAnimations& registry, SharedHandle handle) {
    const auto copies = shared_animation_get(registry, shared_handle_slot(handle));
    const std::size_t copy = shared_handle_copy(handle);
    return copy < copies.size() ? &copies[copy] : nullptr;
}

void shared_animations_update(SharedAnimations& registry, Micros dt) {
    for (SharedAnimationEntry& entry : registry.entries) {
        if (entry.free) continue;
        for (SharedAnimationCopy& copy : entry.copies) {
            advance_copy(entry.clip, copy, dt);
            sample_copy(entry.clip, copy);
        }
    }
}

void shared_animations_clear(SharedAnimations& registry) { registry.entries.clear(); }

std::vector<SavedSharedAnimation> shared_animations_save(const SharedAnimations& registry) {
    std::vector<SavedSharedAnimation> out;
    out.reserve(registry.entries.size());
    for (const SharedAnimationEntry& entry : registry.entries) {
        SavedSharedAnimation saved;
        if (!entry.free) {
            saved.free = false;
            saved.name = entry.name;
            saved.clip_index = entry.clip_index;
            saved.users = entry.users;
            for (const SharedAnimationCopy& c : entry.copies) {
                saved.copies.push_back(SavedSharedClock{c.time, c.previous_time, c.last_step, c.speed});
            }
        }
        out.push_back(std::move(saved));
    }
    return out;
}

std::optional<SharedAnimationEntry> shared_animation_entry_from_saved(const SavedSharedAnimation& saved,
                                                                      const AnimationSet* set) {
    if (saved.free || !clip_valid(set, saved.clip_index)) return std::nullopt;
    SharedAnimationEntry entry;
    entry.name = saved.name;
    entry.clip = set->clips[saved.clip_index];
    entry.clip_index = saved.clip_index;
    entry.users = saved.users;
    for (const SavedSharedClock& c : saved.copies) {
        SharedAnimationCopy copy{c.time, c.previous_time, c.last_step, c.speed, {}};
        sample_copy(entry.clip, copy);
        entry.copies.push_back(std::move(copy));
    }
    return entry;
}

void shared_animations_restore(SharedAnimations& registry, std::vector<SharedAnimationEntry> entries) {
    registry.entries = std::move(entries);
}

SharedHandle shared_animation_key(SharedAnimations& registry, const AnimationSet& set, std::uint64_t clip) {
    // A nameless set shares only with itself: its address stands in for the
    // name while the set lives.
    const std::string key =
        set.name.empty() ? fmt::format("\x01set@{:x}", reinterpret_cast<std::uintptr_t>(&set)) : set.name;
    return shared_animation_acquire(registry, key, clip, set).first;
}

// --- Layers. ---

namespace {

// Without a registry (a caller that holds none) a shared clip keeps the
// layer's own clock, and a shared layer that never ran is not replaced but
// faded out: only the advance, which holds the registry, can give its user
// back.
void play_layer(AnimationLayers& layers, SharedAnimations* registry, const AnimationSet* set, std::uint64_t clip,
                Micros start) {
    auto& ls = layers.layers;
    const bool valid = clip_valid(set, clip);
    if (!ls.empty() && ls.front().clip == clip && valid && set->clips[clip].loops) {
        ls.front().speed = 1.0f;
        return;
    }
    AnimationLayer layer;
    if (registry != nullptr && valid && set->clips[clip].shared && set->clips[clip].shared_copies > 0) {
        layer.shared = true;
        layer.instance = shared_animation_key(*registry, *set, clip);
    }
    layer.clip = clip;
    layer.elapsed = start;
    layer.previous = start;
    // Room for a few fading layers at once: grown one by one, every citizen
    // would allocate again each time its blends overlapped one more deep.
    const auto make_room = [&ls] {
        if (ls.size() == ls.capacity()) ls.reserve(std::max<std::size_t>(kLayerRoom, 2 * ls.size()));
    };
    if (ls.empty()) {
        make_room();
        ls.push_back(layer);
        return;
    }
    const auto fade_time = [&](std::uint64_t current) {
        return set != nullptr ? blend_time(*set, clip, current) : 0;
    };
    if (ls.size() == 1 || ls.front().started || (registry == nullptr && ls.front().shared)) {
        AnimationLayer& old = ls.front();
        old.blend = old.left = fade_time(old.clip);
        make_room();
        ls.insert(ls.begin(), layer);
        return;
    }
    // The newest layer never ran: it is replaced, and the layer below fades
    // again from the new clip. A replaced shared layer gives its user back,
    // or its registry entry would outlive every character that played it.
    AnimationLayer& second = ls[1];
    second.blend = second.left = fade_time(second.clip);
    if (ls.front().shared) shared_animation_release(*registry, ls.front().instance);
    ls.front() = layer;
}

}  // namespace

void play_character_animation(AnimationLayers& layers, SharedAnimations& registry, const AnimationSet* set,
                              std::uint64_t clip, Micros start) {
    play_layer(layers, &registry, set, clip, start);
}

void play_character_animation_local(AnimationLayers& layers, const AnimationSet* set, std::uint64_t clip,
                                    Micros start) {
    play_layer(layers, nullptr, set, clip, start);
}

void add_character_rule_hooks(RuleHooks& hooks) {
    hooks.play_character_animation = &play_character_animation_local;
    hooks.play_character_animation_shared = &play_character_animation;
    hooks.clear_character_actions = &clear_character_actions_with<&play_character_animation_local>;
}

std::vector<std::optional<Pose>> layer_poses(const AnimationLayers& layers, const SharedAnimations& registry,
                                             const AnimationSet* set) {
    std::vector<std::optional<Pose>> out;
    out.reserve(layers.layers.size());
    for (const AnimationLayer& layer : layers.layers) {
        if (layer.shared) {
            const Pose* p = shared_animation_pose(registry, layer.instance);
            out.push_back(p != nullptr ? std::optional<Pose>(*p) : std::nullopt);
        } else if (clip_valid(set, layer.clip)) {
            out.push_back(sample_animation_pose(set->clips[layer.clip], layer.previous, layer.last_step));
        } else {
            out.push_back(std::nullopt);
        }
    }
    return out;
}

namespace {

// One layer's pose as `layer_poses` gives it, read where it lies: a shared
// copy's pose, or the two frames of its own clip with their fraction. Bone i
// is what bone i of the sampled pose would be. `roots` is the clip's root
// track where it stands; a root-only advance then gives `size` as 1 for a
// pose of a key or more, since it keeps one key of the shortest pose.
struct LayerPose {
    const Pose* pose = nullptr;
    const AnimationClipData* clip = nullptr;
    const Pose* next = nullptr;
    const core::Vec3* roots = nullptr;
    FramePair at{};
    float step_seconds = 0;
    std::size_t size = 0;

    core::PoseTransform bone(std::size_t i) const {
        if (pose != nullptr) return (*pose)[i];
        // The root keeps only the translation of its key: its turn is never
        // blended.
        if (i == 0 && roots != nullptr) {
            return root_from_translation(
                at.blends() ? blend_translation(roots[at.m], roots[at.o], at.f) : roots[at.m], *clip, step_seconds);
        }
        const core::PoseTransform& a = clip->frames[at.m][i];
        if (i == 0) {
            return root_from_translation(
                at.blends() ? blend_translation(a.translation, (*next)[0].translation, at.f) : a.translation, *clip,
                step_seconds);
        }
        return at.blends() ? blend_key(a, (*next)[i], at.f) : a;
    }
};

// False when the layer has no pose (a shared copy gone, a clip outside the
// set: `clip` null). `unit_step` and `unit_seconds` are the step of a layer
// at speed 1 and its `micros_to_seconds`, converted once per advance.
[[gnu::always_inline]] inline bool layer_pose(const AnimationLayer& layer, const SharedAnimations& registry,
                                              const AnimationClipData* clip_or_null, Micros unit_step,
                                              float unit_seconds, bool root_only, LayerPose& out) {
    if (layer.shared) {
        const Pose* p = shared_animation_pose(registry, layer.instance);
        if (p == nullptr) return false;
        out = LayerPose{.pose = p, .size = p->size()};
        return true;
    }
    if (clip_or_null == nullptr) return false;
    const AnimationClipData& clip = *clip_or_null;
    if (clip.frames.empty()) {
        out = LayerPose{.clip = &clip, .size = 0};
        return true;
    }
    out = LayerPose{.clip = &clip,
                    .at = frames_at(clip, layer.previous),
                    .step_seconds = layer.last_step == unit_step ? unit_seconds : micros_to_seconds(layer.last_step)};
    out.next = &clip.frames[out.at.o];
    out.roots = indexed_roots(clip);
    if (root_only && out.roots != nullptr) {
        out.size = 1;
        return true;
    }
    out.size = out.at.blends() ? std::min(clip.frames[out.at.m].size(), out.next->size())
                               : clip.frames[out.at.m].size();
    return true;
}

// `single_precision_step(dt)` and its seconds: the step of every layer at
// speed 1 and of every fade. A town steps every character by the same dt,
// so the conversion (a division and five roundings) is kept from the last
// call of this thread; it depends on dt alone. The first state is what
// dt = 0 gives: 0 µs and 0 s.
struct UnitStep {
    Micros dt = 0;
    Micros micros = 0;
    float seconds = 0.0f;
};

const UnitStep& unit_step_of(Micros dt) {
    thread_local UnitStep last;
    if (last.dt != dt) {
        const Micros q = single_precision_step(dt);
        last = UnitStep{dt, q, micros_to_seconds(q)};
    }
    return last;
}

// Retires the layers whose fade has run out, as the advance ends.
void retire_faded_layers(std::vector<AnimationLayer>& ls, SharedAnimations& registry, Micros q) {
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
}

float layer_weight(const AnimationLayer& layer) {
    return layer.blend >= 1 ? micros_to_seconds(layer.left) / micros_to_seconds(layer.blend) : 0.0f;
}

}  // namespace

namespace {

// The pose of the root key alone; a pose that is one key long already keeps
// its room without a call.
inline void set_root_pose(Pose& pose, const core::PoseTransform& key) {
    if (pose.size() != 1) pose.resize(1);
    pose[0] = key;
}

// The root key's translation of an indexed clip at time t, before it is
// scaled to the step. A clip whose root keys are all +0 gives +0 for any
// frame position that is a number: the key itself, or 0 + (0 - 0) × f with
// a finite fraction f (the position less its truncation), which is +0 again
// whatever the sign of f. Such a clip (one that stands in place) skips
// finding its frames.
[[gnu::always_inline]] inline core::Vec3 root_translation_at(const AnimationClipData& clip, const core::Vec3* roots,
                                                             Micros t) {
    if (clip.still_roots && std::isfinite(micros_to_seconds(t) * clip.frames_per_second)) {
        return core::Vec3{0.0f, 0.0f, 0.0f};
    }
    const FramePair at = frames_at(clip, t);
    return at.blends() ? blend_translation(roots[at.m], roots[at.o], at.f) : roots[at.m];
}

// A walker that plays one clip of its own and draws nothing: the clock, then
// the root key of its two frames, which is what the blended advance gives
// for a single layer (the first layer's pose is copied, not blended).
[[gnu::always_inline]] inline void advance_walker_root(std::vector<AnimationLayer>& ls, Pose& pose,
                                                       SharedAnimations& registry, const AnimationClipData& clip,
                                                       Micros dt, const UnitStep& unit,
                                                       std::vector<std::size_t>& events) {
    const Micros q = unit.micros;
    AnimationLayer& only = ls.front();
    step_clock(clip, only.elapsed, only.previous, only.last_step, only.speed, dt, q, &events);
    const float step_seconds = only.last_step == q ? unit.seconds : micros_to_seconds(only.last_step);
    if (clip.frames.empty()) {
        pose.clear();
    } else if (const core::Vec3* roots = indexed_roots(clip)) {
        // Every frame has a root key: its translation is read from the
        // clip's one array instead of from the frame's own list.
        set_root_pose(pose, root_from_translation(root_translation_at(clip, roots, only.previous), clip,
                                                  step_seconds));
    } else {
        const FramePair at = frames_at(clip, only.previous);
        const Pose& fm = clip.frames[at.m];
        const Pose& fo = clip.frames[at.o];
        const bool blends = at.blends();
        if ((blends ? std::min(fm.size(), fo.size()) : fm.size()) == 0) {
            pose.clear();
        } else {
            set_root_pose(pose, root_from_translation(blends ? blend_translation(fm[0].translation,
                                                                                 fo[0].translation, at.f)
                                                             : fm[0].translation,
                                                      clip, step_seconds));
        }
    }
    if (only.blend >= 1) retire_faded_layers(ls, registry, q);
}

// Every other case, out of the walker's way: from the oldest layer up, the
// layer's clock steps, then the layer is blended over what is below it with
// the weight of the layer just older than itself, bone by bone into the
// character's own pose list (its room is kept from step to step). A layer's
// pose reads only its own clock, and the weights only `left` and `blend`,
// which change after the blend, so stepping each clock just before its blend
// gives what stepping every clock first gave.
[[gnu::noinline]] void advance_blended_layers(std::vector<AnimationLayer>& ls, Pose& pose,
                                              SharedAnimations& registry, const AnimationSet* set, Micros dt,
                                              PoseDetail detail, const UnitStep& unit,
                                              std::vector<std::size_t>& events) {
    const Micros q = unit.micros;
    const float q_seconds = unit.seconds;
    bool blended = false;
    std::size_t bones = 0;
    const std::size_t kept = detail == PoseDetail::Root ? 1 : std::numeric_limits<std::size_t>::max();
    LayerPose layer_at;
    const LayerPose* layer = &layer_at;
    for (std::size_t k = ls.size(); k-- > 0;) {
        AnimationLayer& current = ls[k];
        const AnimationClipData* clip = clip_valid(set, current.clip) ? &set->clips[current.clip] : nullptr;
        if (clip != nullptr) {
            step_clock(*clip, current.elapsed, current.previous, current.last_step, current.speed, dt, q,
                       k == 0 ? &events : nullptr);
        }
        if (!layer_pose(current, registry, clip, q, q_seconds, detail == PoseDetail::Root, layer_at)) continue;
        // Bone i of a blend reads bone i of each layer alone: the root's
        // blend needs no other bone. `bones` tracks the whole pose's length.
        if (!blended) {
            bones = layer->size;
            pose.resize(std::min(bones, kept));
            for (std::size_t i = 0; i < pose.size(); ++i) pose[i] = layer->bone(i);
            blended = true;
        } else {
            const float w = layer_weight(ls[k + 1]);
            bones = std::min(layer->size, bones);
            pose.resize(std::min(bones, kept));
            for (std::size_t i = 0; i < pose.size(); ++i) pose[i] = blend_key(layer->bone(i), pose[i], w);
        }
    }
    if (!blended) pose.clear();

    retire_faded_layers(ls, registry, q);
}

}  // namespace

void advance_character_animation(AnimationLayers& layers, Pose& pose, SharedAnimations& registry,
                                 const AnimationSet* set, Micros dt, PoseDetail detail,
                                 std::vector<std::size_t>& events) {
    events.clear();
    auto& ls = layers.layers;
    if (ls.empty()) return;
    ls.front().started = true;
    const UnitStep& unit = unit_step_of(dt);
    if (detail == PoseDetail::Root && ls.size() == 1 && !ls.front().shared && clip_valid(set, ls.front().clip)) {
        advance_walker_root(ls, pose, registry, set->clips[ls.front().clip], dt, unit, events);
    } else {
        advance_blended_layers(ls, pose, registry, set, dt, detail, unit, events);
    }
}

std::vector<std::size_t> advance_character_animation(AnimationLayers& layers, Pose& pose,
                                                     SharedAnimations& registry, const AnimationSet* set,
                                                     Micros dt, PoseDetail detail) {
    std::vector<std::size_t> events;
    advance_character_animation(layers, pose, registry, set, dt, detail, events);
    return events;
}

std::optional<Pose> model_current_pose(const CharacterRecord& character, const SharedAnimations& registry,
                                       const AnimationSet* set) {
    if (!character.pose.empty()) return character.pose;
    if (character.animations.layers.empty()) return std::nullopt;
    const AnimationLayer& newest = character.animations.layers.front();
    if (newest.shared) {
        const Pose* p = shared_animation_pose(registry, newest.instance);
        if (p != nullptr) return *p;
        return std::nullopt;
    }
    if (!clip_valid(set, newest.clip)) return std::nullopt;
    return sample_animation_pose(set->clips[newest.clip], newest.previous, newest.last_step);
}

}  // namespace hm::game
