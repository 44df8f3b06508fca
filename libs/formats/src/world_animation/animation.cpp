// Reader of AnimationGroup.
#include "hm/formats/world/animation.hpp"

#include <algorithm>
#include <bit>

#include "hm/core/numeric.hpp"
#include "hm/formats/world/root.hpp"

namespace hm::formats {
namespace {

// Decodes a group of animations: their settings, audio events and per-frame bone poses, followed
// by the group's string pairs and words. The loader opens the resource, checks the type name and
// passes the reader to a block reader, which reads the group body and, from there, each animation
// in turn. All animations of a group draw on one shared budget for frames without bones. Within an
// animation the counts must agree and fit the remaining bytes before the frame lists are
// allocated.
constexpr std::uint64_t kSampleBytes = 28;

// Seven little-endian f32: rotation x, y, z, w, then translation x, y, z.
PoseTransform decode_sample(const std::uint8_t* p) {
    // Loads the bytes as little-endian whatever the host, then reinterprets the bits as a float.
    // Index 6 reads bytes 24 to 27, so p must have a full 28-byte sample behind it.
    auto f32 = [&](int i) { return std::bit_cast<float>(core::load_u32le(p + 4 * i)); };
    return pose_from_stored(Vec4f{f32(0), f32(1), f32(2), f32(3)}, Vec3f{f32(4), f32(5), f32(6)});
}

// The counts come from the data, so they are held against the bytes that are
// there before the frame lists are made. Frames of no bones hold no samples
// but still cost a list each, so all of a group's such frames together may not
// outnumber the resource's bytes; otherwise a few bytes could ask for 2^31
// lists.
FormatResult<void> check_sample_room(const CrsReader& r, const Animation& a, std::uint64_t frames,
                                     std::uint64_t samples, std::uint64_t& empty_frame_budget) {
    const std::uint64_t left = r.remaining();
    // Divides the bytes left instead of multiplying the samples. With 102 bytes left there is room
    // for 3 samples; asking for 4 fails, and the error points 100 bytes on, the last whole-word
    // boundary.
    if (samples > left / kSampleBytes) {
        // Where reading the samples word by word would stop.
        return core::truncated_error(r.position + left / 4 * 4, 4);
    }
    // The caller has checked that samples equals frames times bones, so no samples with some
    // frames means no bones.
    if (samples == 0 && frames > 0) {
        if (frames > empty_frame_budget) {
            return core::format_error("animation {}: {} frames without bones exceed the {} bytes of the resource",
                                      a.name, frames, r.data.size());
        }
        // The budget is passed by reference and carries over to the group's next animation. In a
        // resource of 1000 bytes, 600 such frames leave 400, and a later animation with 500 is
        // refused.
        empty_frame_budget -= frames;
    }
    return {};
}

FormatResult<Animation> read_animation(CrsReader& r, std::uint64_t& empty_frame_budget) {
    Animation a;
    HM_TRY(a.name, crs_read_string(r));
    HM_TRY(a.string_2, crs_read_string(r));
    HM_TRY(a.string_3, crs_read_string(r));
    HM_TRY(a.range_start, r.read_i32());
    HM_TRY(a.range_end, r.read_i32());
    HM_TRY(a.float_1, r.read_f32());
    HM_TRY(a.flag_1, crs_read_bool(r));
    HM_TRY(a.marker, r.read_i32());
    HM_TRY(a.word_1, r.read_u32());
    HM_TRY(a.flag_2, crs_read_bool(r));
    HM_TRY(const std::uint32_t event_count, crs_read_count(r));
    HM_TRY(a.audio_events, crs_collect(r, event_count, [](CrsReader& c) -> FormatResult<AnimationAudioEvent> {
               AnimationAudioEvent e;
               HM_TRY(e.word, c.read_u32());
               HM_TRY(e.event, crs_read_reference(c));
               return e;
           }));
    HM_TRY(const std::uint32_t frames, crs_read_count(r));
    HM_TRY(a.float_2, r.read_f32());
    HM_TRY(a.float_3, r.read_f32());
    HM_TRY(a.bones, crs_read_count(r));
    HM_TRY(const std::uint32_t samples, crs_read_count(r));
    // Multiplied in 64 bits, because in 32 bits 65536 frames of 65536 bones would wrap to 0 and
    // match a sample count of 0.
    if (std::uint64_t{frames} * a.bones != samples) {
        return core::format_error("animation {}: {} samples != {} frames x {} bones", a.name, samples, frames, a.bones);
    }
    // Derived from the range and the frame count, not stored in the data.
    a.marker_frame = animation_marker_frame(a.range_start, a.range_end, a.marker, frames);
    HM_CHECK(check_sample_room(r, a, frames, samples, empty_frame_budget));
    // The room is checked, so the samples are taken as one run of bytes.
    HM_TRY(const Bytes data, r.read_bytes(std::uint64_t{samples} * kSampleBytes));
    // This must come after the room check, which has by now bounded the frame count by the bytes
    // present.
    a.frames.reserve(frames);
    const std::uint8_t* p = data.data();
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::vector<PoseTransform> frame;
        frame.reserve(a.bones);
        // The pointer runs on across frames, as samples are stored frame by frame. With 3 bones,
        // bone 2 of frame 1 is sample 5 and starts at byte 140.
        for (std::uint32_t b = 0; b < a.bones; ++b, p += kSampleBytes) frame.push_back(decode_sample(p));
        a.frames.push_back(std::move(frame));
    }
    HM_TRY(a.wide_word, r.read_u64());
    return a;
}

}  // namespace

// Maps the marker's place in the range to a frame index. For a range of 10 to 30 and 40 frames,
// marker 20 gives 40 x 10/20 = frame 20, and marker 30 gives 40, cut to the last frame, 39. An
// empty range or a marker of 0 gives frame 0.
std::uint32_t animation_marker_frame(std::int32_t range_start, std::int32_t range_end, std::int32_t marker,
                                     std::uint32_t frame_count) {
    const std::int32_t d = core::wrapping_sub(range_end, range_start);
    if (d == 0 || marker == 0) return 0;
    const std::int32_t e = core::wrapping_sub(marker, range_start);
    const float at = static_cast<float>(frame_count) * (static_cast<float>(e) / static_cast<float>(d));
    // A marker before the start of the range makes this value negative, which a plain cast to
    // unsigned could not represent.
    const std::uint64_t index = core::sat_cast<std::uint64_t>(at);
    // Without the test for zero, a count of 0 would wrap to the largest u32 and the limit would be
    // lost.
    const std::uint64_t last = frame_count == 0 ? 0 : frame_count - 1;
    return static_cast<std::uint32_t>(std::min(index, last));
}

FormatResult<AnimationGroup> read_animation_group_body(CrsReader& r) {
    AnimationGroup g;
    HM_TRY(const std::uint32_t animations, crs_read_count(r));
    // Set once per group from the size of the whole resource, and captured by reference below so
    // that each animation sees what the earlier ones used.
    std::uint64_t empty_frame_budget = r.data.size();
    HM_TRY(g.animations,
           crs_collect(r, animations, [&](CrsReader& c) { return read_animation(c, empty_frame_budget); }));
    HM_TRY(const std::uint32_t pairs, crs_read_count(r));
    HM_TRY(g.string_pairs, crs_collect(r, pairs, [](CrsReader& c) -> FormatResult<AnimationStringPair> {
               AnimationStringPair p;
               HM_TRY(p.first, crs_read_string(c));
               HM_TRY(p.second, crs_read_string(c));
               HM_TRY(p.word, c.read_u32());
               return p;
           }));
    HM_TRY(g.float_1, r.read_f32());
    HM_TRY(const std::uint32_t words, crs_read_count(r));
    HM_TRY(g.words, crs_collect_u32s(r, words));
    return g;
}

FormatResult<AnimationGroup> crs_read_animation_group_block(CrsReader& r) {
    return crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_animation_group_body(b); });
}

// The type name and block reader are parameters, so a resource of another type that holds an
// animation group can share this path. The block reader gets just the reader; the header is used
// for the type check alone.
FormatResult<Loaded<AnimationGroup>> load_animation_group_resource(CrsReader& r, std::string_view type_name,
                                                                   AnimationGroupBlockReader block_reader) {
    return crs_load_resource(r, [&](CrsReader& c, const ResourceHeader& header) {
        return crs_expect_type(
            type_name, [&](CrsReader& b, const ResourceHeader&) { return block_reader(b); }, c, header);
    });
}

// The plain case: the group's own type name with the standard block reader, and the Loaded result
// reduced to the record.
FormatResult<AnimationGroup> parse_animation_group(Bytes bytes) {
    return world_record(crs_read_file(bytes, [](CrsReader& r) {
        return load_animation_group_resource(r, "AnimationGroup", crs_read_animation_group_block);
    }));
}

}  // namespace hm::formats
