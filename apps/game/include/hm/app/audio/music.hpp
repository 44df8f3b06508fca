// The music playlist of a game: a track chosen at random among those that
// the month and the town's mood allow, never the last one twice in a row
// when there is a choice, the next one started when the playing one ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/app/audio/system.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_sound/music.hpp"

namespace hm::app {

inline constexpr std::string_view kMusicTracksKey = "Game/MusicTracks.rsc:resource";

// The reader's track record: `track` names the track's sound effect, its
// level range (min_level, max_level) is the mood range and its months run
// first_month..last_month, both inclusive.
using MusicTrack = formats::MusicTrack;

struct MusicPlaylist {
    std::vector<MusicTrack> tracks;
    std::optional<std::string> last;  // the sound name chosen last, as stored
    audio::VoiceHandle handle = 0;    // the music emitter
};

// Empty when the list is missing (quietly) or does not parse (a warning).
MusicPlaylist load_music_tracks(const formats::ResourceIndex& resources);

// Indices of the tracks allowed in the month at the mood, in track order; a
// NaN mood allows none.
std::vector<std::size_t> collect_allowed_tracks(std::span<const MusicTrack> tracks, std::int32_t month, float mood);

// The name ('/' separators) of the track that would start now, for decoding
// ahead; neither the playlist nor the audio's generator changes.
std::optional<std::string> music_first_track(const MusicPlaylist& playlist, const AudioSystem& audio,
                                             std::int32_t month, float mood);

// Starts a track when none is playing.
void music_update(MusicPlaylist& playlist, AudioSystem& audio, const formats::ResourceIndex& resources,
                  std::int32_t month, float mood);

}  // namespace hm::app
