// The audio output: decoded buffers, 64 voices on SDL2's output with the
// project's own mixer (one sample-rate converter per voice), the master
// volume, and the three-operation table through which the scene drives voices.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hm::audio {

// Interleaved f32 samples; never changed once decoded. Shared with the output
// thread (the shared_ptr count is atomic).
struct DecodedBuffer {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

// A buffer with its default looping flag, or empty.
struct BufferSlot {
    std::shared_ptr<const DecodedBuffer> buffer;
    bool looping = false;
    bool empty() const { return buffer == nullptr; }
};

enum class LoopOverride : std::uint8_t { None, Off, On };

struct VoiceParams {
    // Where to start on the sound's own timeline; wraps at the buffer's length.
    std::uint64_t start_seconds = 0;
    std::uint32_t start_nanos = 0;
    float volume = 1.0f;     // linear
    float semitones = 0.0f;  // pitch and tempo together
    LoopOverride loop = LoopOverride::None;
};

inline constexpr std::size_t kVoiceCount = 64;

struct VoiceId {
    std::uint32_t generation = 0;
    std::uint8_t slot = 0;
    bool operator==(const VoiceId&) const = default;
};

// What the scene drives voices through; AudioDevice is the product's one
// implementation, tests record calls with their own.
class VoiceSink {
public:
    virtual ~VoiceSink() = default;
    // No voice when all are busy or the output cannot be opened.
    virtual std::optional<VoiceId> play(const BufferSlot& slot, const VoiceParams& params) = 0;
    virtual void stop(std::uint32_t generation, std::uint8_t slot) = 0;
    virtual void set_volume(std::uint32_t generation, std::uint8_t slot, float volume) = 0;
};

// ---- pure rules of a voice start ----

// HOLLENMARK_MUTE's value: muted when set, non-empty and not exactly "0".
bool mute_requested(const std::optional<std::string>& value);

// The first interleaved sample: the start wrapped at the buffer's length and
// put on a frame boundary.
std::uint64_t voice_first_sample(const DecodedBuffer& buffer, std::uint64_t seconds, std::uint32_t nanos);

// 1.0594631^semitones. A mod's pitch range must not stall the mixer or
// overflow the converter's rate: NaN plays at 1.0, and the result is kept
// within [kMinSpeed, kMaxSpeed] (three octaves either way).
inline constexpr float kMinSpeed = 0.125f;
inline constexpr float kMaxSpeed = 8.0f;
float voice_speed(float semitones);

// The converter's source rate for a buffer played at a speed: rate (0 read
// as 1) × speed, rounded, at least 1.
int voice_stream_rate(std::uint32_t sample_rate, float speed);

// ---- the mixer ----

// Mixes up to kVoiceCount channels into an interleaved f32 output. Channels
// are installed and removed by the owner while mix() cannot run (the device
// holds SDL's audio lock); volume, stop and finished are atomics that the
// owner reads and writes at any time. mix() takes no lock and allocates
// nothing of its own.
class Mixer {
public:
    // max_frames: the most output frames one mix() call asks for at once;
    // larger calls are cut into pieces of that size.
    Mixer(int out_rate, int out_channels, std::size_t max_frames);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Installs a voice on channel `index` (which must be free), playing
    // `buffer` from `first_sample`; the error is SDL's text when its
    // converter cannot be made.
    std::expected<void, std::string> install(std::size_t index, std::shared_ptr<const DecodedBuffer> buffer,
                                             std::uint64_t first_sample, bool loop, float speed, float volume);
    // Frees a channel and its converter.
    void remove(std::size_t index);
    void set_volume(std::size_t index, float volume);
    void request_stop(std::size_t index);
    // The channel's source ran out and everything converted has been mixed.
    bool finished(std::size_t index) const;
    bool busy(std::size_t index) const;

    // out: frames × out_channels samples, overwritten.
    void mix(float* out, std::size_t frames);

    int out_rate() const { return out_rate_; }
    int out_channels() const { return out_channels_; }

private:
    struct Channel;
    void mix_piece(float* out, std::size_t frames);

    int out_rate_;
    int out_channels_;
    std::size_t max_frames_;
    std::vector<float> in_scratch_;
    std::vector<float> out_scratch_;
    std::unique_ptr<std::array<Channel, kVoiceCount>> channels_;
};

// ---- the device ----

// How long a failed opening of the output keeps later starts from trying
// again: on a machine without sound, opening may take long, and voices start
// every frame.
inline constexpr std::int64_t kReopenDelayMicros = 2'000'000;

class AudioDevice final : public VoiceSink {
public:
    // Steady microseconds; tests give their own.
    using Clock = std::function<std::int64_t()>;

    explicit AudioDevice(Clock clock = {});
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    std::optional<VoiceId> play(const BufferSlot& slot, const VoiceParams& params) override;
    void stop(std::uint32_t generation, std::uint8_t slot) override;
    void set_volume(std::uint32_t generation, std::uint8_t slot, float volume) override;

    struct Voice {
        std::uint32_t generation = 0;
        BufferSlot buffer;  // empty: the record is free
        float volume = 0.0f;
    };

    struct Library;
    struct Output;
    std::array<Voice, kVoiceCount> voices{};
    std::uint32_t generation = 0;
    float master = 1.0f;
    bool muted = false;
    // The output library, up from the first attempt that brings it up until
    // the device goes: taking it down after a failed opening would make each
    // retry wait for its device-watching thread on the caller's thread.
    std::unique_ptr<Library> library;
    std::unique_ptr<Output> output;  // null until the first voice start opens it
    std::int64_t next_open_attempt = 0;
    std::string last_open_error;
    std::uint32_t open_attempts = 0;
    std::uint32_t library_starts = 0;
    Clock clock;
};

// Reads HOLLENMARK_MUTE; opens nothing.
std::unique_ptr<AudioDevice> audio_device_new(AudioDevice::Clock clock = {});

// A voice, no voice (all 64 busy), or the output library's error text.
std::expected<std::optional<VoiceId>, std::string> play_voice(AudioDevice& device, const BufferSlot& slot,
                                                              const VoiceParams& params);
void audio_stop_voice(AudioDevice& device, std::uint32_t generation, std::uint8_t slot);
void set_voice_volume(AudioDevice& device, std::uint32_t generation, std::uint8_t slot, float volume);
void audio_set_master_volume(AudioDevice& device, float master);
// The voices whose sound ran out, released; the caller tells the scene.
std::vector<VoiceId> audio_reap_voices(AudioDevice& device);

bool audio_output_open(const AudioDevice& device);
std::size_t audio_busy_voices(const AudioDevice& device);
// The output's rate and channel count; zeros while closed.
std::pair<int, int> audio_output_format(const AudioDevice& device);

}  // namespace hm::audio
