// Writers of music lists, sound effects, ambience and sound buffers.
#include <algorithm>

#include "hm/formats/datagen/sound_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// The track reference comes last in the record, after its level range and its month range.
void write_music_list_body(CrsBuilder& b, const MusicList& l) {
    b.list(l.tracks, [](CrsBuilder& x, const MusicTrack& t) {
        x.f32(t.min_level).f32(t.max_level).i32(t.first_month).i32(t.last_month).ref(t.track);
    });
}

std::vector<std::uint8_t> make_music_list(const MusicList& l) {
    return make_resource("MusicList", 0, [&](CrsBuilder& b) { write_music_list_body(b, l); });
}

// Two nested lists: groups, and within each group its variants. The version affects only the field
// at the end.
void write_sound_effect_body(CrsBuilder& b, const SoundEffect& e, std::uint32_t version) {
    b.f32(e.radius).f32(e.inner_radius);
    b.list(e.groups, [](CrsBuilder& x, const SoundGroup& g) {
        x.u32(g.group_value);
        x.list(g.variants, [](CrsBuilder& y, const SoundVariant& v) {
            y.ref(v.buffer).u32(v.value_1).u32(v.value_2).u32(v.value_3);
        });
    });
    // Version 0 has no room for the duration, so a value set in e is dropped there.
    if (version != 0) b.u64(e.duration);
}

// The same version goes to the resource and to the body, which keeps the stored number and the
// layout in step.
std::vector<std::uint8_t> make_sound_effect(const SoundEffect& e, std::uint32_t version) {
    return make_resource("SoundEffect", version, [&](CrsBuilder& b) { write_sound_effect_body(b, e, version); });
}

std::vector<std::uint8_t> make_anim_audio_event(const AnimAudioEvent& e) {
    return make_resource("AnimAudioEvent", 0, [&](CrsBuilder& b) { b.ref(e.sound).f32(e.value); });
}

std::vector<std::uint8_t> make_ambient_emitter(const AmbientEmitterDescription& d) {
    return make_resource("AmbientEmitterDescription", 0, [&](CrsBuilder& b) { b.refs(d.sounds).boolean(d.start_all); });
}

// The two level bounds belong to the whole environment and follow the list; the weight and sounds
// belong to a single choice.
std::vector<std::uint8_t> make_ambient_environment(const AmbientEnvironmentDescription& d) {
    return make_resource("AmbientEnvironmentDescription", 0, [&](CrsBuilder& b) {
        b.list(d.choices, [](CrsBuilder& x, const AmbientChoice& c) {
            x.u32(c.cell_kinds).ref(c.entity_template).ref(c.high_sound).ref(c.low_sound).u32(c.weight);
        });
        b.f32(d.level_low).f32(d.level_high);
    });
}

// Lays the fields out through a fresh builder and copies the bytes into the array. They come to 2
// + 2 + 4 + 4 + 2 + 2 = 16 bytes.
std::array<std::uint8_t, kSoundFormatSize> make_sound_format(std::uint16_t format_tag, std::uint16_t channels,
                                                             std::uint32_t samples_per_second,
                                                             std::uint32_t average_bytes_per_second,
                                                             std::uint16_t block_align, std::uint16_t bits_per_sample) {
    CrsBuilder b;
    b.u16(format_tag).u16(channels).u32(samples_per_second).u32(average_bytes_per_second).u16(block_align);
    b.u16(bits_per_sample);
    // Zero-filled first, so bytes past the 16 written ones are defined. The copy doesn't check the
    // room in the array, so kSoundFormatSize must not be below 16.
    std::array<std::uint8_t, kSoundFormatSize> out{};
    std::copy(b.data().begin(), b.data().end(), out.begin());
    return out;
}

void write_sound_buffer_body(CrsBuilder& b, const SoundBuffer& s) {
    b.boolean(s.flag).boolean(s.external).str(s.source_name).str(s.payload_name).f32(s.value);
    // Both sizes come before any data, and in a different order from it: payload size, extra size,
    // then extra, format, payload. With 1000 payload bytes and 20 extra bytes this writes 1000,
    // 20, the 20 bytes, the format and the 1000 bytes. No length is written for the format.
    b.i32(static_cast<std::int32_t>(s.payload.size())).i32(static_cast<std::int32_t>(s.extra.size()));
    b.bytes(s.extra).bytes(s.format).bytes(s.payload);
}

// The options go to make_resource untouched; the body doesn't depend on them.
std::vector<std::uint8_t> make_sound_buffer(const SoundBuffer& s, const ResourceOptions& options) {
    return make_resource("SoundBuffer", 0, [&](CrsBuilder& b) { write_sound_buffer_body(b, s); }, options);
}

}  // namespace hm::datagen
