// Writers of music lists, sound effects, ambience and sound buffers, in the
// layouts that their readers read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/formats/ui_sound/music.hpp"
#include "hm/formats/ui_sound/sound_buffer.hpp"

namespace hm::datagen {

void write_music_list_body(CrsBuilder& b, const formats::MusicList& l);
std::vector<std::uint8_t> make_music_list(const formats::MusicList& l);
// The duration is written when version is not 0.
void write_sound_effect_body(CrsBuilder& b, const formats::SoundEffect& e, std::uint32_t version);
std::vector<std::uint8_t> make_sound_effect(const formats::SoundEffect& e, std::uint32_t version = 1);

std::vector<std::uint8_t> make_anim_audio_event(const formats::AnimAudioEvent& e);
std::vector<std::uint8_t> make_ambient_emitter(const formats::AmbientEmitterDescription& d);
std::vector<std::uint8_t> make_ambient_environment(const formats::AmbientEnvironmentDescription& d);

// A 40-byte wave format header with these values and zeros elsewhere.
std::array<std::uint8_t, formats::kSoundFormatSize> make_sound_format(std::uint16_t format_tag, std::uint16_t channels,
                                                                      std::uint32_t samples_per_second,
                                                                      std::uint32_t average_bytes_per_second,
                                                                      std::uint16_t block_align,
                                                                      std::uint16_t bits_per_sample);
// The body from the record's stored fields (format, not the values taken
// from it); the two sizes are those of extra and payload.
void write_sound_buffer_body(CrsBuilder& b, const formats::SoundBuffer& s);
std::vector<std::uint8_t> make_sound_buffer(const formats::SoundBuffer& s, const ResourceOptions& options = {});

}  // namespace hm::datagen
