// What the audio plays: the music track list and positional sound effects
// (radii, an optional duration, and groups of variants naming sound buffers).
#pragma once

#include <cstdint>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct MusicTrack {
    float min_level = 0;
    float max_level = 0;
    std::int32_t first_month = 0;
    std::int32_t last_month = 0;
    CrsReference track;  // absent: nothing plays when chosen
    bool operator==(const MusicTrack&) const = default;
};

struct MusicList {
    std::vector<MusicTrack> tracks;
    bool operator==(const MusicList&) const = default;
};

// A track may play in months first..last and at music levels min..max, both
// inclusive; an empty range never allows it.
bool music_track_allowed(const MusicTrack& track, std::int32_t month, float level);

struct SoundVariant {
    CrsReference buffer;  // a SoundBuffer
    std::uint32_t value_1 = 0, value_2 = 0, value_3 = 0;
    bool operator==(const SoundVariant&) const = default;
};

struct SoundGroup {
    std::uint32_t group_value = 0;
    std::vector<SoundVariant> variants;
    bool operator==(const SoundGroup&) const = default;
};

struct SoundEffect {
    float radius = 0;        // outer hearing radius
    float inner_radius = 0;  // full gain within
    std::vector<SoundGroup> groups;
    std::uint64_t duration = 0;  // microseconds; only in blocks of version != 0
    bool operator==(const SoundEffect&) const = default;
};

FormatResult<MusicList> read_music_list_body(CrsReader& r);
FormatResult<SoundEffect> read_sound_effect_body(CrsReader& r, std::uint32_t version);
// The root readers: the type check on the header's type id, then the one block.
FormatResult<MusicList> read_music_list_root(CrsReader& r, std::uint32_t type_id);
FormatResult<SoundEffect> read_sound_effect_root(CrsReader& r, std::uint32_t type_id);
// The loaders: the resource header, then the root reader with its type id.
FormatResult<Loaded<MusicList>> load_music_list_resource(CrsReader& r);
FormatResult<Loaded<SoundEffect>> load_sound_effect_resource(CrsReader& r);

// Whole files; "expected MusicList, found {:#010x}" and "expected
// SoundEffect, found {:#010x}".
FormatResult<Loaded<MusicList>> read_music_list_file(Bytes bytes);
FormatResult<Loaded<SoundEffect>> read_sound_effect_file(Bytes bytes);
FormatResult<MusicList> parse_music_list(Bytes bytes);
FormatResult<SoundEffect> parse_sound_effect(Bytes bytes);

}  // namespace hm::formats
