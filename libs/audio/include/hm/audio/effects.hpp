// The effect bank: sound-effect resources read, their buffers decoded on the
// parallel runner, and the results kept by name as shared sounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "hm/audio/device.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_sound/music.hpp"
#include "hm/formats/ui_sound/sound_buffer.hpp"
#include "hm/wma/wma.hpp"

namespace hm::audio {

// The effect as the audio reads it. The resource reader keeps these values
// as raw u32 words (its SoundGroup.group_value and its SoundVariant's
// value_1..value_3); they are IEEE singles, read once, in
// sound_effect_from_record.
struct SoundBufferRef {
    std::optional<std::string> name;  // a SoundBuffer resource key; '\' as stored
    float pitch_min = 0.0f;           // semitones
    float pitch_max = 0.0f;
    float gain = 1.0f;
    bool operator==(const SoundBufferRef&) const = default;
};

// One of the reader's SoundGroups.
struct SoundVariant {
    float start = 0.0f;  // seconds on the effect's timeline
    std::vector<SoundBufferRef> refs;
    bool operator==(const SoundVariant&) const = default;
};

struct SoundEffect {
    std::vector<SoundVariant> variants;
    std::int64_t duration = 0;  // µs; 0: no fixed length
    float radius = 0.0f;        // silent beyond
    float inner_radius = 0.0f;  // full level within
    bool operator==(const SoundEffect&) const = default;
};

SoundEffect sound_effect_from_record(const formats::SoundEffect& record);

// A decoded effect: immutable once built, shared by the bank and whoever
// plays it.
struct Sound {
    std::string name;  // the bank key
    SoundEffect effect;
    std::vector<std::vector<BufferSlot>> buffers;  // per variant, one slot per ref
};
using SoundRef = std::shared_ptr<const Sound>;

// Key -> sound; a null sound records an effect that is missing or unreadable,
// never retried. Only grows.
struct EffectBank {
    std::unordered_map<std::string, SoundRef> entries;
};

// "/" -> "\"; nothing else changes (letter case stays).
std::string effect_bank_key(std::string_view name);
// "\" -> "/".
std::string resource_form(std::string_view name);

// A failed effect: the parse error's text, or none when the resource could
// not be read at all.
struct EffectFailure {
    std::optional<std::string> text;
    bool operator==(const EffectFailure&) const = default;
};

// None (the ref had no name), a decoded buffer, or a failure text.
using BufferResult = std::variant<std::monostate, BufferSlot, std::string>;

struct EffectBatch {
    std::vector<std::string> names;  // keys, de-duplicated, first-seen order
    std::vector<std::expected<SoundEffect, EffectFailure>> effects;
    std::vector<std::optional<std::string>> buffer_names;  // '/' form
    std::vector<BufferResult> buffer_results;
};

// The format a buffer is decoded with: its header's numbers, and the
// options word of the header's extra bytes when it has one.
wma::WmaFormat sound_buffer_wma_format(const formats::SoundBuffer& buffer);

// Reads and decodes one buffer reference (the '/' form of its name).
BufferResult decode_sound_buffer(const formats::ResourceIndex& resources, const std::optional<std::string>& name);

// Reads the effects and decodes their buffers on `threads` threads (the
// caller among them); touches only the resource index.
EffectBatch audio_build_effect_bank(const formats::ResourceIndex& resources, std::span<const std::string_view> names,
                                    std::size_t threads);
EffectBatch audio_build_effect_bank(const formats::ResourceIndex& resources, std::span<const std::string_view> names);

// Files a batch, logging its failures; a key already present keeps its sound.
void audio_add_effects(EffectBank& bank, EffectBatch batch);

// The sound of a name, read and decoded on a miss; null when missing.
SoundRef audio_find_sound(EffectBank& bank, const formats::ResourceIndex& resources, std::string_view name);

// True when the name's key is not in the bank (an entry without a sound
// counts as present).
bool audio_sound_missing(const EffectBank& bank, std::string_view name);

}  // namespace hm::audio
