// The citizens' animation sets from the citizen model's animation groups.
#include "hm/sim/model/citizen_animations.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace hm::sim {

namespace {

// Converts the town's citizen animation groups into clip sets. Installing walks the groups by
// slot, turns each present group into a set, each of its animations into a clip and each stored
// pose into a core transform. The sets go into the town's character data under the group key, and
// the slot's shared character refers to that key.
core::PoseTransform pose_of(const formats::PoseTransform& p) {
    return {{p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]},
            {p.translation[0], p.translation[1], p.translation[2]}};
}

}  // namespace

game::AnimationClipData animation_clip_of(const formats::Animation& a) {
    game::AnimationClipData c;
    // The end time is a count of microseconds; one past the signed range
    // holds at the longest clip instead of turning negative.
    c.duration = a.wide_word > static_cast<std::uint64_t>(std::numeric_limits<game::Micros>::max())
                     ? std::numeric_limits<game::Micros>::max()
                     : static_cast<game::Micros>(a.wide_word);
    c.loops = a.flag_1;
    c.loop_start = a.marker;
    c.shared = a.flag_2;
    // The word is unsigned in the file but signed here, so 0xFFFFFFFF becomes -1.
    c.shared_copies = std::bit_cast<std::int32_t>(a.word_1);
    c.first_frame = a.range_start;
    c.last_frame = a.range_end;
    c.frames_per_second = a.float_2;
    c.seconds_per_frame = a.float_3;
    c.frames.reserve(a.frames.size());
    for (const auto& frame : a.frames) {
        std::vector<core::PoseTransform>& keys = c.frames.emplace_back();
        keys.reserve(frame.size());
        for (const formats::PoseTransform& p : frame) keys.push_back(pose_of(p));
    }
    game::index_clip_roots(c);
    for (const formats::AnimationAudioEvent& e : a.audio_events) {
        // Frames and names are parallel lists; an unnamed event adds an empty string so both keep
        // the same indices.
        c.event_frames.push_back(std::bit_cast<std::int32_t>(e.word));
        c.event_names.push_back(e.event.value_or(std::string{}));
    }
    return c;
}

game::AnimationSet animation_set_of(const game::AnimationGroupData& group) {
    game::AnimationSet set;
    set.name = group.key;
    // A group without data still yields a set, with its name and no clips.
    if (!group.group) return set;
    set.default_blend = group.group->float_1;
    set.clips.reserve(group.group->animations.size());
    for (const formats::Animation& a : group.group->animations) set.clips.push_back(animation_clip_of(a));
    return set;
}

void install_citizen_animations(game::Town& town) {
    if (town.citizen_animations.empty()) return;
    // Every slot is cleared first, so one without a group ends as nullopt.
    town.shared_characters.assign(town.citizen_animations.size(), std::nullopt);
    for (std::size_t v = 0; v < town.citizen_animations.size(); ++v) {
        const auto& group = town.citizen_animations[v];
        if (!group) continue;
        // A key already present keeps its set, so slots with equal keys share the first one.
        town.characters.animation_sets.try_emplace(group->key, animation_set_of(*group));
        town.shared_characters[v] = game::SharedCharacter{group->key};
    }
}

}  // namespace hm::sim
