// The output device on SDL2: 64 voice records on the window thread, each
// playing through one channel of the mixer that SDL's audio thread runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <SDL.h>

#include "hm/audio/device.hpp"
#include "hm/core/env.hpp"
#include "hm/core/numeric.hpp"

namespace hm::audio {

// Plays decoded buffers through SDL: play_voice opens the output on first use, picks a free voice
// record and installs the buffer in the mixer channel with the same index. SDL's callback then
// pulls source samples through that channel's converter and adds them into the output. The two
// threads talk through atomics in Channel, while streams and buffers are swapped under the device
// lock. A voice that ends keeps its record until audio_reap_voices releases it, so that has to run
// regularly or play_voice runs out of slots. Ids carry a generation, so an outdated id does
// nothing.
bool mute_requested(const std::optional<std::string>& value) { return value && !value->empty() && *value != "0"; }

// Turns a start time into an index into the interleaved samples, wrapped by the buffer's length.
// With 88200 samples, 2 channels and 44100 Hz the buffer lasts 1 s, so a start of 2.5 s wraps to
// 0.5 s, frame 22050, sample 44100.
std::uint64_t voice_first_sample(const DecodedBuffer& b, std::uint64_t seconds, std::uint32_t nanos) {
    const std::uint64_t channels = std::max<std::uint64_t>(1, b.channels);
    const std::uint64_t rate = std::max<std::uint64_t>(1, b.sample_rate);
    const std::uint64_t frames = b.samples.size() / channels;
    const double d = static_cast<double>(frames) / static_cast<double>(rate);
    const double start = static_cast<double>(seconds) + static_cast<double>(nanos) * 1e-9;
    // An empty buffer has d = 0, and fmod by zero would give NaN.
    const double t = d > 0 ? std::fmod(start, d) : 0.0;
    const double frame = std::floor(static_cast<double>(rate) * t);
    const std::uint64_t first = std::min(frames, core::sat_f64_to_u64(frame));
    // Scaling a whole frame number keeps the start on the first channel; an index inside a frame
    // would swap the channels.
    return core::sat_f64_to_u64(static_cast<double>(channels) * static_cast<double>(first));
}

// The base is close to the twelfth root of 2, so +12 semitones gives about double speed and -12
// about half, before the clamp.
float voice_speed(float semitones) {
    // std::clamp would pass NaN through, so it is turned into normal speed first.
    if (std::isnan(semitones)) return 1.0f;
    const float speed = std::pow(1.0594631f, semitones);
    return std::clamp(speed, kMinSpeed, kMaxSpeed);
}

// Pitch is changed by misstating the source rate: 22050 Hz at speed 2 is declared as 44100 Hz, so
// the converter uses up source frames twice as fast. Duration therefore changes along with pitch.
int voice_stream_rate(std::uint32_t sample_rate, float speed) {
    const double rate = static_cast<double>(std::max<std::uint32_t>(1, sample_rate)) * static_cast<double>(speed);
    return std::max(1, core::sat_f64_to_i32(std::nearbyint(rate)));
}

// ---- mixer ----

struct Mixer::Channel {
    std::atomic<bool> busy{false};
    // Silences the channel without taking the device lock; its stream and buffer stay until
    // remove().
    std::atomic<bool> stop{false};
    // Set by the audio thread once the last converted sample has been fetched, and cleared by the
    // next install().
    std::atomic<bool> finished{false};
    std::atomic<float> volume{0.0f};
    // Written by install() before busy is set, then touched only by mix()
    // until remove().
    SDL_AudioStream* stream = nullptr;
    // Shared ownership keeps the samples alive for the audio thread even if the other holders let
    // go of them.
    std::shared_ptr<const DecodedBuffer> buffer;
    // Counts single samples, not frames.
    std::uint64_t position = 0;
    std::uint16_t channels = 1;
    bool loop = false;
    // The source has been used up, but converted samples may still wait in the stream, so this
    // comes before finished.
    bool source_ended = false;
};

namespace {
constexpr std::size_t kInScratch = 4096;  // source samples converted per put
}

// Both scratch buffers get their size here, so mixing needs no allocation for them. At least one
// frame per piece is required, since mix() would never finish with pieces of zero frames.
Mixer::Mixer(int out_rate, int out_channels, std::size_t max_frames)
    : out_rate_(out_rate),
      out_channels_(std::max(1, out_channels)),
      max_frames_(std::max<std::size_t>(1, max_frames)),
      in_scratch_(kInScratch),
      out_scratch_(max_frames_ * static_cast<std::size_t>(out_channels_)),
      channels_(std::make_unique<std::array<Channel, kVoiceCount>>()) {}

Mixer::~Mixer() {
    for (std::size_t i = 0; i < kVoiceCount; ++i) remove(i);
}

// Must run with the audio callback held off, because remove() frees a stream that mix() may be
// reading. The buffer must not be null. If SDL can't create the stream, the channel stays empty
// and SDL's message is returned. Speed is built into the stream's source rate, so it is fixed
// until the next install.
std::expected<void, std::string> Mixer::install(std::size_t index, std::shared_ptr<const DecodedBuffer> buffer,
                                                std::uint64_t first_sample, bool loop, float speed, float volume) {
    Channel& c = (*channels_)[index];
    remove(index);
    const std::uint16_t ch = std::max<std::uint16_t>(1, buffer->channels);
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(std::min<int>(ch, 255)),
                                                 voice_stream_rate(buffer->sample_rate, speed), AUDIO_F32SYS,
                                                 static_cast<Uint8>(out_channels_), out_rate_);
    if (stream == nullptr) return std::unexpected(std::string(SDL_GetError()));
    c.stream = stream;
    c.buffer = std::move(buffer);
    c.channels = ch;
    c.position = first_sample;
    c.loop = loop;
    c.source_ended = false;
    c.stop.store(false, std::memory_order_relaxed);
    c.finished.store(false, std::memory_order_relaxed);
    c.volume.store(volume, std::memory_order_relaxed);
    // Stored last with release order: once mix_piece() reads busy as true with acquire, it also
    // sees the stream, buffer and position set above.
    c.busy.store(true, std::memory_order_release);
    return {};
}

// Also works on an empty channel, which install() and the destructor rely on. The finished flag is
// left as it was.
void Mixer::remove(std::size_t index) {
    Channel& c = (*channels_)[index];
    c.busy.store(false, std::memory_order_release);
    if (c.stream != nullptr) SDL_FreeAudioStream(c.stream);
    c.stream = nullptr;
    c.buffer.reset();
}

// Needs no device lock: the volume is a lone atomic that no other data depends on, and the mixer
// reads it afresh for each piece.
void Mixer::set_volume(std::size_t index, float volume) {
    (*channels_)[index].volume.store(volume, std::memory_order_relaxed);
}
void Mixer::request_stop(std::size_t index) { (*channels_)[index].stop.store(true, std::memory_order_relaxed); }
bool Mixer::finished(std::size_t index) const { return (*channels_)[index].finished.load(std::memory_order_acquire); }
bool Mixer::busy(std::size_t index) const { return (*channels_)[index].busy.load(std::memory_order_acquire); }

// Splits a request that is larger than the scratch buffer: with max_frames_ at 1024, 2500 frames
// are mixed as 1024, 1024 and 452.
void Mixer::mix(float* out, std::size_t frames) {
    const auto oc = static_cast<std::size_t>(out_channels_);
    while (frames > 0) {
        const std::size_t n = std::min(frames, max_frames_);
        mix_piece(out, n);
        out += n * oc;
        frames -= n;
    }
}

// Starts from silence and adds the playing channels on top, so a piece with no active channel
// still overwrites whatever the buffer held.
void Mixer::mix_piece(float* out, std::size_t frames) {
    const std::size_t count = frames * static_cast<std::size_t>(out_channels_);
    std::fill_n(out, count, 0.0f);
    // SDL's stream calls count bytes: 1024 stereo frames are 2048 samples, or 8192 bytes.
    const int need = static_cast<int>(count * sizeof(float));
    for (Channel& c : *channels_) {
        if (!c.busy.load(std::memory_order_acquire) || c.stop.load(std::memory_order_relaxed) ||
            c.finished.load(std::memory_order_relaxed)) {
            continue;
        }
        const std::vector<float>& src = c.buffer->samples;
        const std::uint64_t n = src.size();
        // Whole source frames per put, so the converter never sees half a frame.
        const std::size_t chunk = in_scratch_.size() / c.channels * c.channels;
        while (!c.source_ended && SDL_AudioStreamAvailable(c.stream) < need) {
            std::size_t k = 0;
            // One put may span several passes of a short loop: 1000 mono samples fill 4096 as four
            // passes and 96 more, so the converter sees no seam.
            while (k < chunk) {
                if (c.position >= n) {
                    // Without the n > 0 test an empty looping buffer would rewind forever and hang
                    // the audio thread.
                    if (n > 0 && c.loop) {
                        c.position = 0;
                    } else {
                        c.source_ended = true;
                        break;
                    }
                }
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk - k, n - c.position));
                std::memcpy(in_scratch_.data() + k, src.data() + c.position, take * sizeof(float));
                c.position += take;
                k += take;
            }
            if (k > 0) SDL_AudioStreamPut(c.stream, in_scratch_.data(), static_cast<int>(k * sizeof(float)));
            // The converter holds back some input for resampling; flushing releases it, so the end
            // of the sound isn't cut off.
            if (c.source_ended) SDL_AudioStreamFlush(c.stream);
        }
        // SDL returns -1 on failure, which counts here as no samples.
        const int got = std::max(0, SDL_AudioStreamGet(c.stream, out_scratch_.data(), need));
        const float v = c.volume.load(std::memory_order_relaxed);
        const std::size_t m = static_cast<std::size_t>(got) / sizeof(float);
        for (std::size_t i = 0; i < m; ++i) out[i] += out_scratch_[i] * v;
        // The tail may take several pieces to drain, so the end of the source alone doesn't finish
        // the channel.
        if (c.source_ended && SDL_AudioStreamAvailable(c.stream) == 0) {
            c.finished.store(true, std::memory_order_release);
        }
    }
}

// ---- device ----

// SDL's audio subsystem. Bringing it down waits for ALSA's device-watching
// thread, which sleeps in steps of 0.1 s: done once, when the device goes.
struct AudioDevice::Library {
    ~Library() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

// The callback holds a raw pointer to this object, so it must stay at one address. Closing the
// device comes before dropping the mixer, which a running callback would still be using.
struct AudioDevice::Output {
    SDL_AudioDeviceID id = 0;
    std::unique_ptr<Mixer> mixer;

    ~Output() {
        if (id != 0) SDL_CloseAudioDevice(id);  // waits for the callback to return
        mixer.reset();
    }
};

namespace {

void output_callback(void* userdata, Uint8* stream, int len) {
    auto* out = static_cast<AudioDevice::Output*>(userdata);
    auto* samples = reinterpret_cast<float*>(stream);
    // The device is opened before the mixer exists, because the mixer needs the format SDL settled
    // on; until then the output is silence.
    if (!out->mixer) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    const auto frames = static_cast<std::size_t>(len) / sizeof(float) / static_cast<std::size_t>(out->mixer->out_channels());
    out->mixer->mix(samples, frames);
}

// A steady clock keeps the reopen delay unaffected by changes to the system time.
std::int64_t steady_micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Does nothing once the subsystem is up. It stays up when opening a device fails, so a later
// attempt skips this step.
std::expected<void, std::string> start_library(AudioDevice& d) {
    if (d.library) return {};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(std::string(SDL_GetError()));
    d.library = std::make_unique<AudioDevice::Library>();
    ++d.library_starts;
    return {};
}

std::expected<std::unique_ptr<AudioDevice::Output>, std::string> open_output(AudioDevice& d) {
    if (auto started = start_library(d); !started) return std::unexpected(started.error());
    auto out = std::make_unique<AudioDevice::Output>();
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = output_callback;
    // The pointer stays valid when the unique_ptr is moved to the caller, as the object itself
    // doesn't move.
    want.userdata = out.get();
    SDL_AudioSpec have{};
    // SDL may change the rate and channel count but not the sample format, since the callback
    // writes floats.
    out->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (out->id == 0) return std::unexpected(std::string(SDL_GetError()));
    const std::size_t frames = have.samples > 0 ? have.samples : 1024;
    out->mixer = std::make_unique<Mixer>(have.freq, have.channels, frames);
    // SDL opens devices paused, so playback starts here, with the mixer in place.
    SDL_PauseAudioDevice(out->id, 0);
    return out;
}

// Runs f with SDL's audio thread held off the mixer.
template <class F>
void with_output_locked(AudioDevice::Output& out, F&& f) {
    SDL_LockAudioDevice(out.id);
    f(*out.mixer);
    SDL_UnlockAudioDevice(out.id);
}

// Tells whether an id still names the sound it was given for: once slot 3 is reused under
// generation 6, an id with generation 5 no longer matches.
bool holds(const AudioDevice& d, std::uint32_t generation, std::uint8_t slot) {
    return slot < kVoiceCount && !d.voices[slot].buffer.empty() && d.voices[slot].generation == generation;
}

// The comparison is false for NaN, so NaN and negative products both become 0.
float sink_volume(float volume, float master) {
    const float v = volume * master;
    return v > 0.0f ? v : 0.0f;
}

void release_voice(AudioDevice& d, std::size_t slot) {
    d.voices[slot] = AudioDevice::Voice{};
    if (d.output) with_output_locked(*d.output, [&](Mixer& m) { m.remove(slot); });
}

}  // namespace

AudioDevice::AudioDevice(Clock c) : clock(c ? std::move(c) : Clock(steady_micros)) {
    const core::EnvValue v = core::env_var_string("HOLLENMARK_MUTE");
    std::optional<std::string> text;
    if (const auto* p = std::get_if<core::EnvPresent>(&v)) text = p->text;
    if (const auto* p = std::get_if<core::EnvNotUnicode>(&v)) text = p->raw;
    muted = mute_requested(text);
    master = muted ? 0.0f : 1.0f;
}

AudioDevice::~AudioDevice() {
    output.reset();  // closes the stream before the buffers go
    library.reset();
}

// Drops the error text, so a device failure looks the same as having no free voice.
std::optional<VoiceId> AudioDevice::play(const BufferSlot& slot, const VoiceParams& params) {
    auto r = play_voice(*this, slot, params);
    return r ? *r : std::nullopt;
}
void AudioDevice::stop(std::uint32_t g, std::uint8_t s) { audio_stop_voice(*this, g, s); }
void AudioDevice::set_volume(std::uint32_t g, std::uint8_t s, float v) { set_voice_volume(*this, g, s, v); }

std::unique_ptr<AudioDevice> audio_device_new(AudioDevice::Clock clock) {
    return std::make_unique<AudioDevice>(std::move(clock));
}

// Gives an id on success, an empty optional when all voices are taken or the slot is empty, and an
// error when the device or stream fails. The first two cases are checked before opening, so they
// never touch the device.
std::expected<std::optional<VoiceId>, std::string> play_voice(AudioDevice& d, const BufferSlot& slot,
                                                              const VoiceParams& params) {
    if (audio_busy_voices(d) >= kVoiceCount) return std::optional<VoiceId>{};
    if (slot.empty()) return std::optional<VoiceId>{};
    if (!d.output) {
        const std::int64_t now = d.clock();
        // After a failed open, calls within kReopenDelayMicros get the saved error back at once
        // instead of trying the device again.
        if (d.open_attempts > 0 && now < d.next_open_attempt) return std::unexpected(d.last_open_error);
        ++d.open_attempts;
        auto opened = open_output(d);
        if (!opened) {
            d.last_open_error = opened.error();
            d.next_open_attempt = now + kReopenDelayMicros;
            return std::unexpected(opened.error());
        }
        d.output = std::move(*opened);
    }
    std::size_t free_slot = kVoiceCount;
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        if (d.voices[i].buffer.empty()) {
            free_slot = i;
            break;
        }
    }
    if (free_slot == kVoiceCount) return std::optional<VoiceId>{};

    const DecodedBuffer& b = *slot.buffer;
    const std::uint64_t first = voice_first_sample(b, params.start_seconds, params.start_nanos);
    const bool loop = params.loop == LoopOverride::None ? slot.looping : params.loop == LoopOverride::On;
    const float volume = sink_volume(params.volume, d.master);
    const float speed = voice_speed(params.semitones);
    std::expected<void, std::string> installed;
    with_output_locked(*d.output, [&](Mixer& m) {
        installed = m.install(free_slot, slot.buffer, first, loop, speed, volume);
    });
    if (!installed) return std::unexpected(installed.error());

    ++d.generation;
    // Keeps the volume before master scaling, so audio_set_master_volume can work out the product
    // again.
    d.voices[free_slot] = AudioDevice::Voice{d.generation, slot, params.volume};
    return std::optional<VoiceId>{VoiceId{d.generation, static_cast<std::uint8_t>(free_slot)}};
}

void audio_stop_voice(AudioDevice& d, std::uint32_t generation, std::uint8_t slot) {
    if (!holds(d, generation, slot)) return;
    if (d.output) d.output->mixer->request_stop(slot);
    release_voice(d, slot);
}

void set_voice_volume(AudioDevice& d, std::uint32_t generation, std::uint8_t slot, float volume) {
    if (!holds(d, generation, slot)) return;
    const float kept = volume > 0.0f ? volume : 0.0f;  // NaN counts as 0
    d.voices[slot].volume = kept;
    if (d.output) d.output->mixer->set_volume(slot, sink_volume(kept, d.master));
}

// While muted, the master stays 0 whatever is asked. Voices keep their own volumes, so raising the
// master from 0 brings them back at the right level.
void audio_set_master_volume(AudioDevice& d, float master) {
    d.master = !d.muted && master > 0.0f ? master : 0.0f;
    if (!d.output) return;
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        if (!d.voices[i].buffer.empty()) d.output->mixer->set_volume(i, sink_volume(d.voices[i].volume, d.master));
    }
}

// Ids are gathered before any release, because releasing clears the record that holds the
// generation.
std::vector<VoiceId> audio_reap_voices(AudioDevice& d) {
    std::vector<VoiceId> done;
    if (!d.output) return done;
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        if (!d.voices[i].buffer.empty() && d.output->mixer->finished(i)) {
            done.push_back(VoiceId{d.voices[i].generation, static_cast<std::uint8_t>(i)});
        }
    }
    for (const VoiceId& id : done) {
        if (holds(d, id.generation, id.slot)) release_voice(d, id.slot);
    }
    return done;
}

bool audio_output_open(const AudioDevice& d) { return d.output != nullptr; }

std::size_t audio_busy_voices(const AudioDevice& d) {
    return static_cast<std::size_t>(
        std::count_if(d.voices.begin(), d.voices.end(), [](const AudioDevice::Voice& v) { return !v.buffer.empty(); }));
}

// Reports the format SDL agreed to, which may differ from the one requested, or zeros while no
// output is open.
std::pair<int, int> audio_output_format(const AudioDevice& d) {
    if (!d.output) return {0, 0};
    return {d.output->mixer->out_rate(), d.output->mixer->out_channels()};
}

}  // namespace hm::audio
