// The effect bank: batches of effects read on one thread, their buffers
// decoded on the parallel runner, then filed by key on the owner's thread.
#include <algorithm>
#include <bit>

#include "hm/audio/effects.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/par.hpp"

namespace hm::audio {

namespace {

// Loads effects in two steps. audio_build_effect_bank reads the effect records, lists their buffer
// references in one flat list and decodes that list on workers without touching the bank.
// audio_add_effects then walks the effects in the same order, with one cursor handing each
// reference its result, so both walks must visit names, variants and references alike. An effect
// that fails is filed as a null entry, which stops it from being loaded again. audio_find_sound
// runs both steps for a single name that the bank doesn't have.
constexpr std::string_view kLogTarget = "hollenmark_audio::scene::effects";

std::string replace(std::string_view s, char from, char to) {
    std::string out(s);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

}  // namespace

// Maps a/b and a\b to one key, so either spelling finds the same entry; letter case is kept.
std::string effect_bank_key(std::string_view name) { return replace(name, '/', '\\'); }
std::string resource_form(std::string_view name) { return replace(name, '\\', '/'); }

SoundEffect sound_effect_from_record(const formats::SoundEffect& record) {
    SoundEffect e;
    e.duration = static_cast<std::int64_t>(record.duration);
    e.radius = record.radius;
    e.inner_radius = record.inner_radius;
    e.variants.reserve(record.groups.size());
    for (const formats::SoundGroup& g : record.groups) {
        SoundVariant v;
        // The record holds floats as raw 32-bit values, so the bits are reinterpreted: 0x3F800000
        // becomes 1.0, where a numeric cast would give about a billion.
        v.start = std::bit_cast<float>(g.group_value);
        v.refs.reserve(g.variants.size());
        for (const formats::SoundVariant& r : g.variants) {
            // Values are matched by position, so reordering the fields of SoundBufferRef would
            // silently swap them.
            v.refs.push_back(SoundBufferRef{r.buffer, std::bit_cast<float>(r.value_1), std::bit_cast<float>(r.value_2),
                                            std::bit_cast<float>(r.value_3)});
        }
        e.variants.push_back(std::move(v));
    }
    return e;
}

wma::WmaFormat sound_buffer_wma_format(const formats::SoundBuffer& b) {
    wma::WmaFormat f;
    f.sample_rate = b.samples_per_second;
    f.avg_bytes_per_sec = b.average_bytes_per_second;
    f.format_tag = wma::kWmaV2Tag;  // whatever the header's own tag says
    f.channels = b.channels;
    f.block_align = b.block_align;
    // A standard encoder says in its extra bytes which options it used;
    // forcing all of them would read its frames as something else.
    f.flags = wma::wma_options_from_header(b.format);
    return f;
}

// Runs on worker threads, so a failure is returned as text for audio_add_effects to log. A
// reference without a name gives monostate, which produces no log line.
BufferResult decode_sound_buffer(const formats::ResourceIndex& resources, const std::optional<std::string>& name) {
    if (!name) return std::monostate{};
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(*name));
    if (!bytes) return bytes.error().to_string();
    auto record = formats::parse_sound_buffer(*bytes);
    if (!record) return record.error().to_string();
    std::vector<std::uint8_t> external;
    if (record->external) {
        auto data = formats::pkg_read_resource(resources, record->payload_name);
        if (!data) return data.error().to_string();
        external = std::move(*data);
    }
    // Views whichever vector holds the coded bytes without copying; both outlive the decode call
    // below.
    const std::span<const std::uint8_t> coded = record->external ? std::span(external) : std::span(record->payload);
    auto pcm = wma::decode_wma(sound_buffer_wma_format(*record), coded);
    if (!pcm) return "decode: " + wma::wma_error_debug(pcm.error());
    auto decoded = std::make_shared<DecodedBuffer>();
    decoded->samples.reserve(pcm->size());
    // Scales 16-bit samples to floats from -1 up to just under 1: -32768 becomes -1.0 and 16384
    // becomes 0.5.
    for (std::int16_t s : *pcm) decoded->samples.push_back(static_cast<float>(s) * (1.0f / 32768.0f));
    decoded->sample_rate = record->samples_per_second;
    decoded->channels = record->channels;
    return BufferSlot{std::move(decoded), record->flag};
}

EffectBatch audio_build_effect_bank(const formats::ResourceIndex& resources, std::span<const std::string_view> names,
                                    std::size_t threads) {
    EffectBatch batch;
    for (std::string_view n : names) {
        std::string key = effect_bank_key(n);
        // Names that reach the same key are loaded once, and the order of first appearance is
        // kept.
        if (std::find(batch.names.begin(), batch.names.end(), key) == batch.names.end()) {
            batch.names.push_back(std::move(key));
        }
    }
    for (const std::string& key : batch.names) {
        auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(resource_form(key)));
        if (!bytes) {
            // Each name adds exactly one element to effects, even on failure, so both lists share
            // an index. A failed read carries no text and so isn't logged, unlike a record that
            // fails to parse.
            batch.effects.emplace_back(std::unexpected(EffectFailure{}));
            continue;
        }
        auto record = formats::parse_sound_effect(*bytes);
        if (!record) {
            batch.effects.emplace_back(std::unexpected(EffectFailure{record.error().to_string()}));
            continue;
        }
        SoundEffect effect = sound_effect_from_record(*record);
        for (const SoundVariant& v : effect.variants) {
            for (const SoundBufferRef& r : v.refs) {
                // A nameless reference still takes a place, and repeated names are not merged;
                // otherwise the cursor in audio_add_effects would drift onto the wrong results.
                batch.buffer_names.push_back(r.name ? std::optional(resource_form(*r.name)) : std::nullopt);
            }
        }
        batch.effects.emplace_back(std::move(effect));
    }
    // Filing depends on the results standing in the order of buffer_names.
    auto decoded = core::par_map_items_with(
        threads, std::span<const std::optional<std::string>>(batch.buffer_names),
        [&](const std::optional<std::string>& name) { return decode_sound_buffer(resources, name); });
    // Bad sound data comes back as text inside the results, so it doesn't trigger this assertion.
    HM_ASSERT(decoded.has_value(), "a sound buffer decode failed on a worker");
    batch.buffer_results = std::move(*decoded);
    return batch;
}

EffectBatch audio_build_effect_bank(const formats::ResourceIndex& resources, std::span<const std::string_view> names) {
    return audio_build_effect_bank(resources, names, core::par_thread_count());
}

// Takes the batch by value because it moves effects and decoded buffers out of it.
void audio_add_effects(EffectBank& bank, EffectBatch batch) {
    auto log = core::logger(kLogTarget);
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < batch.names.size() && i < batch.effects.size(); ++i) {
        const std::string& key = batch.names[i];
        SoundRef sound;
        // A failed effect added no buffer names during the build, so the cursor stays where it is.
        if (!batch.effects[i]) {
            const auto& text = batch.effects[i].error().text;
            if (text) HM_LOG(log, warn, "{}: {}", key, *text);
        } else {
            auto s = std::make_shared<Sound>();
            s->name = key;
            s->effect = std::move(*batch.effects[i]);
            for (const SoundVariant& v : s->effect.variants) {
                std::vector<BufferSlot> slots;
                slots.reserve(v.refs.size());
                for (std::size_t r = 0; r < v.refs.size(); ++r, ++cursor) {
                    if (cursor >= batch.buffer_results.size()) {
                        // Empty slots stand in for absent results, so buffers keeps the same shape
                        // as variants and refs; the scene uses one pair of indices for both.
                        slots.emplace_back();
                        continue;
                    }
                    BufferResult& result = batch.buffer_results[cursor];
                    if (auto* slot = std::get_if<BufferSlot>(&result)) {
                        slots.push_back(std::move(*slot));
                    } else {
                        if (const auto* text = std::get_if<std::string>(&result))
                            HM_LOG(log, warn, "{}: {}", batch.buffer_names[cursor].value_or(""), *text);
                        slots.emplace_back();
                    }
                }
                s->buffers.push_back(std::move(slots));
            }
            sound = std::move(s);
        }
        // An entry already in the bank wins, and sounds handed out earlier stay the current ones.
        // A null sound is stored too.
        bank.entries.try_emplace(key, std::move(sound));
    }
}

// Asks whether a load has yet to be tried: an effect that failed has a null entry and doesn't
// count as missing.
bool audio_sound_missing(const EffectBank& bank, std::string_view name) {
    return !bank.entries.contains(effect_bank_key(name));
}

// A miss reads and decodes before returning, so the first request for a name can be slow. Null
// means that the effect couldn't be loaded, and later calls return it straight from the bank.
SoundRef audio_find_sound(EffectBank& bank, const formats::ResourceIndex& resources, std::string_view name) {
    const std::string key = effect_bank_key(name);
    if (auto it = bank.entries.find(key); it != bank.entries.end()) return it->second;
    const std::string_view one[] = {name};
    audio_add_effects(bank, audio_build_effect_bank(resources, one));
    auto it = bank.entries.find(key);
    return it == bank.entries.end() ? nullptr : it->second;
}

}  // namespace hm::audio
