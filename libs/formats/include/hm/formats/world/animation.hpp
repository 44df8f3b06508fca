// AnimationGroup: the skeletal animations of a kind of model, with their
// frames of bone poses and the sound events they name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/world/pose.hpp"

namespace hm::formats {

struct AnimationAudioEvent {
    std::uint32_t word = 0;
    CrsReference event;  // an AnimAudioEvent resource, or none
    bool operator==(const AnimationAudioEvent&) const = default;
};

struct Animation {
    std::string name;
    std::string string_2;
    std::string string_3;
    std::int32_t range_start = 0;
    std::int32_t range_end = 0;
    float float_1 = 0;
    bool flag_1 = false;
    std::int32_t marker = 0;
    std::uint32_t word_1 = 0;
    bool flag_2 = false;
    std::vector<AnimationAudioEvent> audio_events;
    float float_2 = 0;
    float float_3 = 0;
    std::uint32_t bones = 0;  // bones posed by each frame
    // frames[f][b]: bone b in frame f, in the PoseTransform convention.
    std::vector<std::vector<PoseTransform>> frames;
    std::uint64_t wide_word = 0;
    std::uint32_t marker_frame = 0;  // the frame at marker within the range
    bool operator==(const Animation&) const = default;
};

struct AnimationStringPair {
    std::string first;
    std::string second;
    std::uint32_t word = 0;
    bool operator==(const AnimationStringPair&) const = default;
};

struct AnimationGroup {
    std::vector<Animation> animations;
    std::vector<AnimationStringPair> string_pairs;
    float float_1 = 0;
    std::vector<std::uint32_t> words;
    std::string key;  // left empty here; a loader by name sets its resource key
    bool operator==(const AnimationGroup&) const = default;
};

// The frame of marker: F × ((marker − start) / (end − start)) in single
// precision, cut to an index no greater than F − 1; 0 for an empty range or
// a marker of 0.
std::uint32_t animation_marker_frame(std::int32_t range_start, std::int32_t range_end, std::int32_t marker,
                                     std::uint32_t frame_count);

FormatResult<AnimationGroup> read_animation_group_body(CrsReader& r);
FormatResult<AnimationGroup> crs_read_animation_group_block(CrsReader& r);

using AnimationGroupBlockReader = FormatResult<AnimationGroup> (*)(CrsReader&);
FormatResult<Loaded<AnimationGroup>> load_animation_group_resource(CrsReader& r, std::string_view type_name,
                                                                   AnimationGroupBlockReader block_reader);

FormatResult<AnimationGroup> parse_animation_group(Bytes bytes);

}  // namespace hm::formats
