// Choosing and starting music tracks.
#include <algorithm>

#include "hm/app/audio/music.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

std::string slash_form(const std::string& name) {
    return core::slashed_name(name);
}

// The track to start, drawing from rng; none while music plays or when
// nothing fits.
std::optional<std::size_t> choose_track(const MusicPlaylist& p, const audio::AudioScene& scene, std::int32_t month,
                                        float mood, core::Mt19937& rng) {
    // Returning before the draw leaves rng untouched for as long as the current track plays.
    if (audio::audio_emitter_valid(scene, p.handle)) return std::nullopt;
    // A month of 12 or more is taken as month 0; a negative one is passed on as it is.
    if (month >= 12) month = 0;
    const std::vector<std::size_t> allowed = collect_allowed_tracks(p.tracks, month, mood);
    if (allowed.empty()) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(allowed.size());
    std::uint32_t k = 0;
    // A single candidate is taken without a draw, even if it was also the last track played.
    if (n > 1) {
        k = core::rand_below(rng, n);
        // The track just played is replaced by its neighbour instead of a new draw, wrapping at
        // the end. With tracks 2, 5 and 7 allowed and 7 played last, a draw of k = 2 becomes 3,
        // equals n, and wraps to 0, which is track 2.
        if (p.tracks[allowed[k]].track == p.last) ++k;
        if (k == n) k = 0;
    }
    return allowed[k];
}

}  // namespace

MusicPlaylist load_music_tracks(const formats::ResourceIndex& resources) {
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(kMusicTracksKey));
    // A missing list quietly gives an empty playlist, from which no track is ever chosen; one that
    // does not parse gives the same, but with a warning.
    if (!bytes) return {};
    auto list = formats::parse_music_list(*bytes);
    if (!list) {
        auto log = core::logger("hollenmark::audio::music");
        HM_LOG(log, warn, "{}: {}", kMusicTracksKey, list.error().to_string());
        return {};
    }
    return MusicPlaylist{std::move(list->tracks), std::nullopt, 0};
}

// Returns indexes into tracks, in ascending order, not the tracks themselves.
std::vector<std::size_t> collect_allowed_tracks(std::span<const MusicTrack> tracks, std::int32_t month, float mood) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (formats::music_track_allowed(tracks[i], month, mood)) out.push_back(i);
    }
    return out;
}

std::optional<std::string> music_first_track(const MusicPlaylist& p, const AudioSystem& audio, std::int32_t month,
                                             float mood) {
    // Drawing from a copy leaves the real generator where it was, so a music_update that follows
    // with the same playlist, scene, month and mood picks the track named here.
    core::Mt19937 copy = audio.rng;
    const auto k = choose_track(p, audio.scene, month, mood, copy);
    if (!k || !p.tracks[*k].track) return std::nullopt;
    return slash_form(*p.tracks[*k].track);
}

void music_update(MusicPlaylist& p, AudioSystem& audio, const formats::ResourceIndex& resources, std::int32_t month,
                  float mood) {
    const auto k = choose_track(p, audio.scene, month, mood, audio.rng);
    if (!k || !p.tracks[*k].track) return;
    const std::string& stored = *p.tracks[*k].track;
    audio::SoundRef sound = audio::audio_find_sound(audio.bank, resources, slash_form(stored));
    // Without a sound the handle becomes 0, so that no voice of an earlier track stays recorded as
    // the current one.
    p.handle = sound ? audio::audio_start_voice(audio.scene, std::move(sound), audio::kCategoryMusic, 0) : 0;
    // Recorded also when the sound is missing, so the next try picks another.
    p.last = stored;
}

}  // namespace hm::app
