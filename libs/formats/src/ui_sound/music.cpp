// Readers of music lists and sound effects.
#include "hm/formats/ui_sound/music.hpp"

#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

// Decodes music lists and sound effects, and tests whether a track suits a month and level. Both
// types pass from parse through file and load to a root reader that is given the header's type id,
// then to the body. A music list is a flat run of tracks, while a sound effect nests counted
// variants inside counted groups. Only the sound effect's layout depends on a version.
FormatResult<MusicTrack> read_track(CrsReader& r) {
    MusicTrack t;
    HM_TRY(t.min_level, r.read_f32());
    HM_TRY(t.max_level, r.read_f32());
    HM_TRY(t.first_month, r.read_i32());
    HM_TRY(t.last_month, r.read_i32());
    HM_TRY(t.track, crs_read_reference(r));
    return t;
}

FormatResult<SoundVariant> read_variant(CrsReader& r) {
    SoundVariant v;
    HM_TRY(v.buffer, crs_read_reference(r));
    HM_TRY(v.value_1, r.read_u32());
    HM_TRY(v.value_2, r.read_u32());
    HM_TRY(v.value_3, r.read_u32());
    return v;
}

FormatResult<SoundGroup> read_sound_group(CrsReader& r) {
    SoundGroup g;
    HM_TRY(g.group_value, r.read_u32());
    // Each group stores its own variant count, so groups differ in length and can only be read one
    // after another.
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(g.variants, crs_collect(r, n, read_variant));
    return g;
}

}  // namespace

// Both ranges include their ends: months 3 to 5 admit 3 and 5. A range does not wrap round the
// year, so a first_month of 11 with a last_month of 2 admits no month. A NaN level fails the
// comparisons and gives false.
bool music_track_allowed(const MusicTrack& track, std::int32_t month, float level) {
    return track.first_month <= month && month <= track.last_month && track.min_level <= level &&
           level <= track.max_level;
}

FormatResult<MusicList> read_music_list_body(CrsReader& r) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(auto tracks, crs_collect(r, n, read_track));
    return MusicList{std::move(tracks)};
}

FormatResult<SoundEffect> read_sound_effect_body(CrsReader& r, std::uint32_t version) {
    SoundEffect e;
    HM_TRY(e.radius, r.read_f32());
    HM_TRY(e.inner_radius, r.read_f32());
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(e.groups, crs_collect(r, n, read_sound_group));
    // Version 0 ends after the groups; the duration then keeps the value SoundEffect starts with.
    if (version != 0) {
        HM_TRY(e.duration, r.read_u64());
    }
    return e;
}

FormatResult<MusicList> read_music_list_root(CrsReader& r, std::uint32_t type_id) {
    return crs_read_unversioned_root(r, type_id, "MusicList", read_music_list_body);
}

FormatResult<SoundEffect> read_sound_effect_root(CrsReader& r, std::uint32_t type_id) {
    // The typed root helper takes a whole header, but only the type id is at hand, so the other
    // header fields keep their defaults.
    ResourceHeader header;
    header.type_id = type_id;
    return crs_read_typed_root(r, header, "SoundEffect", read_sound_effect_body);
}

FormatResult<Loaded<MusicList>> load_music_list_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_music_list_root(c, h.type_id); });
}

FormatResult<Loaded<SoundEffect>> load_sound_effect_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_sound_effect_root(c, h.type_id); });
}

FormatResult<Loaded<MusicList>> read_music_list_file(Bytes bytes) { return crs_read_file(bytes, load_music_list_resource); }

FormatResult<Loaded<SoundEffect>> read_sound_effect_file(Bytes bytes) {
    return crs_read_file(bytes, load_sound_effect_resource);
}

FormatResult<MusicList> parse_music_list(Bytes bytes) { return crs_drop_dependencies(read_music_list_file(bytes)); }

FormatResult<SoundEffect> parse_sound_effect(Bytes bytes) { return crs_drop_dependencies(read_sound_effect_file(bytes)); }

}  // namespace hm::formats
