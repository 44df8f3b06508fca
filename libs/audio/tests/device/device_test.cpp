/*
 * Drives the audio device without sound hardware, mostly through SDL's dummy and disk drivers, and
 * checks its voice slots, its retry rule and the sound it writes. SDL and the device take their
 * settings from environment variables, so the tests set these through scoped guards before they
 * create the device. Creating a device opens nothing; the first play opens the output. Locals die
 * in reverse order, so the device goes away before the variables are restored. The recording test
 * plays a known tone into a file, reads it back and measures its pitch and peak.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "hm/audio/device.hpp"

namespace hm::audio {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; the callers pass literals.
    // A null value removes the variable for the scope.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Empty optional means the variable was not set, which differs from set to "": the destructor
    // unsets it in the first case and writes "" back in the second.
    std::optional<std::string> old_;
};

// Full-scale sine, interleaved with the same value in each channel. The frame count is cut to a
// whole number: 0.01 s at 8000 Hz gives 80 frames. As the amplitude is 1, the peak of a recording
// equals the volume it was played at.
std::shared_ptr<const DecodedBuffer> sine(std::uint32_t rate, std::uint16_t channels, double seconds, double hz) {
    auto b = std::make_shared<DecodedBuffer>();
    b->sample_rate = rate;
    b->channels = channels;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
        for (std::uint16_t c = 0; c < channels; ++c) b->samples.push_back(v);
    }
    return b;
}

// Reaps until `id` comes back; false if it never does.
bool wait_reaped(AudioDevice& d, VoiceId id) {
    // 5000 rounds of 2 ms give up after 10 s at the earliest, so a voice that never ends fails the
    // test instead of hanging it.
    for (int i = 0; i < 5000; ++i) {
        // Ids of other voices that come back here are dropped, so a caller can wait for one voice
        // at a time only.
        for (const VoiceId& r : audio_reap_voices(d)) {
            if (r == id) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(AudioDevice, MuteValues) {
    struct Case {
        const char* value;  // null: not set
        bool muted;
    };
    for (const Case c : {Case{nullptr, false}, {"", false}, {"0", false}, {"00", true}, {"1", true}, {"false", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(mute_requested(c.value ? std::optional<std::string>(c.value) : std::nullopt), c.muted);
        // A null value clears the variable, so a setting in the shell that runs the tests cannot
        // change the unset case.
        ScopedEnv env("HOLLENMARK_MUTE", c.value);
        auto d = audio_device_new();
        EXPECT_EQ(d->muted, c.muted);
        EXPECT_EQ(d->master, c.muted ? 0.0f : 1.0f);
        // Raising the volume must not undo the mute.
        audio_set_master_volume(*d, 1.0f);
        EXPECT_EQ(d->master, c.muted ? 0.0f : 1.0f);
        // NaN must come out as 0. A NaN kept in master would fail this check, since it equals
        // nothing.
        audio_set_master_volume(*d, std::nanf(""));
        EXPECT_EQ(d->master, 0.0f);
        EXPECT_FALSE(audio_output_open(*d));  // creating opens nothing
    }
}

TEST(AudioDevice, FirstSample) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t frames;
        std::uint64_t seconds;
        std::uint32_t nanos;
        // An index into the interleaved samples, not a frame number: frame 22,050 of a stereo
        // buffer is sample 44,100.
        std::uint64_t first;
    };
    const Case cases[] = {
        {44100, 2, 44100, 2, 500'000'000, 44100},  // 2.5 s on 1 s: frame 22,050
        {44100, 2, 44100, 0, 0, 0},
        {44100, 1, 44100, 0, 500'000'000, 22050},
        {22050, 2, 0, 3, 0, 0},          // an empty buffer starts at 0
        {0, 0, 10, 0, 500'000'000, 0},   // rate and channels of 0 read as 1: d = 10 s, t = 0.5 s
        {8000, 1, 8000, 1, 999'999'999, 7999},
    };
    // The last row checks rounding: 1.999999999 s wraps to 0.999999999 s, which is frame 7999.99
    // at 8000 Hz. It must be cut to 7999, as 8000 would lie one past the end.
    for (const Case& c : cases) {
        DecodedBuffer b;
        b.sample_rate = c.rate;
        b.channels = c.channels;
        b.samples.assign(c.frames * std::max<std::size_t>(c.channels, 1), 0.0f);
        EXPECT_EQ(voice_first_sample(b, c.seconds, c.nanos), c.first) << c.rate << " " << c.seconds;
    }
}

TEST(AudioDevice, Speed) {
    // Twelve semitones are one octave, so speed is 2^(semitones / 12).
    EXPECT_NEAR(voice_speed(12.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(voice_speed(-12.0f), 0.5f, 1e-5f);
    EXPECT_EQ(voice_speed(0.0f), 1.0f);
    // A mod's wild pitch range stays playable.
    EXPECT_EQ(voice_speed(std::nanf("")), 1.0f);
    EXPECT_EQ(voice_speed(500.0f), kMaxSpeed);
    EXPECT_EQ(voice_speed(-500.0f), kMinSpeed);
    EXPECT_EQ(voice_speed(INFINITY), kMaxSpeed);
    // Stream rate is the sample rate times the speed, kept between 1 and the largest signed 32-bit
    // value.
    EXPECT_EQ(voice_stream_rate(44100, 2.0f), 88200);
    EXPECT_EQ(voice_stream_rate(0, 1.0f), 1);
    EXPECT_EQ(voice_stream_rate(0xFFFFFFFFu, kMaxSpeed), 0x7FFFFFFF);
}

TEST(AudioDevice, VoicesOnTheDummyDriver) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ScopedEnv mute("HOLLENMARK_MUTE", nullptr);
    auto d = audio_device_new();
    // The buffer loops so that the voices stay busy while the rest of the slots fill up.
    const BufferSlot loop{sine(44100, 2, 0.1, 440), true};
    std::vector<VoiceId> ids;
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        auto r = play_voice(*d, loop, VoiceParams{});
        ASSERT_TRUE(r.has_value()) << r.error();
        ASSERT_TRUE(r->has_value());
        // Generations count from 1 and slots from 0, so the third start gets {3, 2}.
        EXPECT_EQ(**r, (VoiceId{static_cast<std::uint32_t>(i + 1), static_cast<std::uint8_t>(i)}));
        ids.push_back(**r);
    }
    EXPECT_TRUE(audio_output_open(*d));
    // The 65th start gets no voice, and no error.
    auto full = play_voice(*d, loop, VoiceParams{});
    ASSERT_TRUE(full.has_value());
    EXPECT_FALSE(full->has_value());

    set_voice_volume(*d, ids[3].generation, ids[3].slot, -1.0f);
    EXPECT_EQ(d->voices[3].volume, 0.0f);
    set_voice_volume(*d, ids[3].generation, 200, 0.5f);  // out of range: ignored
    // Right slot but wrong generation: ignored as well, so the volume stays at 0.
    set_voice_volume(*d, ids[3].generation + 1, ids[3].slot, 0.5f);
    EXPECT_EQ(d->voices[3].volume, 0.0f);

    // A stale id does not touch the voice that reused its slot.
    audio_stop_voice(*d, ids[5].generation, ids[5].slot);
    EXPECT_EQ(audio_busy_voices(*d), kVoiceCount - 1);
    auto again = d->play(loop, VoiceParams{});
    ASSERT_TRUE(again.has_value());
    // Slot 5 is the only free one. The generation is 65 although this is the 66th call, because
    // the refused start used none up.
    EXPECT_EQ(*again, (VoiceId{65, 5}));
    audio_stop_voice(*d, ids[5].generation, ids[5].slot);
    EXPECT_EQ(d->voices[5].generation, 65u);
    EXPECT_EQ(audio_busy_voices(*d), kVoiceCount);

    // Looping voices are never reaped; a short one-shot is, once it has played.
    audio_stop_voice(*d, ids[0].generation, ids[0].slot);
    const BufferSlot once{sine(44100, 1, 0.01, 440), false};
    // Slot 0 was just freed and is the only one open, which is why the check below looks at
    // voices[0].
    auto shot = d->play(once, VoiceParams{});
    ASSERT_TRUE(shot.has_value());
    ASSERT_TRUE(wait_reaped(*d, *shot));
    EXPECT_EQ(audio_busy_voices(*d), kVoiceCount - 1);
    EXPECT_TRUE(d->voices[0].buffer.empty());

    // An empty buffer ends at once, also when it loops.
    const BufferSlot nothing{std::make_shared<DecodedBuffer>(DecodedBuffer{{}, 44100, 2}), true};
    // A start time past the end must not be wrapped by a length of zero.
    auto empty = d->play(nothing, VoiceParams{.start_seconds = 3});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(wait_reaped(*d, *empty));
}

TEST(AudioDevice, NoOutputMeansNoVoiceAndFewAttempts) {
    // SDL knows no driver of this name, so the library itself fails to start and library_starts
    // stays 0 at the end.
    ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
    std::int64_t now = 1'000'000;
    // The clock is read by reference, so adding to `now` moves the device's time without sleeping.
    auto d = audio_device_new([&] { return now; });
    const BufferSlot slot{sine(8000, 1, 0.01, 440), false};
    auto first = play_voice(*d, slot, VoiceParams{});
    ASSERT_FALSE(first.has_value());
    EXPECT_FALSE(first.error().empty());
    EXPECT_EQ(d->open_attempts, 1u);
    // Starts within the delay do not try the output again.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(d->play(slot, VoiceParams{}).has_value());
    EXPECT_EQ(d->open_attempts, 1u);
    // Exactly the delay is enough for a new attempt; the limit is inclusive.
    now += kReopenDelayMicros;
    EXPECT_FALSE(d->play(slot, VoiceParams{}).has_value());
    EXPECT_EQ(d->open_attempts, 2u);
    EXPECT_FALSE(audio_output_open(*d));
    EXPECT_TRUE(audio_reap_voices(*d).empty());
    EXPECT_EQ(d->library_starts, 0u);
}

// A library that comes up but finds no output stays up: a retry asks for the
// output only, and does not wait for the library to come down and up again.
TEST(AudioDevice, RetriesKeepTheLibraryUp) {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    // The disk driver starts, but it cannot create its file in a folder that does not exist, so
    // just the output fails.
    ScopedEnv path("SDL_DISKAUDIOFILE", "/nonexistent-hm-folder/out.raw");
    ScopedEnv mute("HOLLENMARK_MUTE", nullptr);
    std::int64_t now = 1'000'000;
    auto d = audio_device_new([&] { return now; });
    const BufferSlot slot{sine(8000, 1, 0.01, 440), false};
    for (std::uint32_t attempt = 1; attempt <= 3; ++attempt) {
        auto r = play_voice(*d, slot, VoiceParams{});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(d->open_attempts, attempt);
        EXPECT_EQ(d->library_starts, 1u);
        EXPECT_FALSE(audio_output_open(*d));
        // Moves past the delay, or the next round would make no attempt and open_attempts would
        // fall behind.
        now += kReopenDelayMicros;
    }
}

// What SDL's disk driver wrote: interleaved f32 at the output's format.
struct Recording {
    std::vector<float> left;  // channel 0
    int rate = 0;
};

Recording record(const BufferSlot& slot, const VoiceParams& params, const std::string& file) {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv path("SDL_DISKAUDIOFILE", file.c_str());
    ScopedEnv mute("HOLLENMARK_MUTE", nullptr);
    Recording rec;
    int channels = 0;
    {
        // The inner scope destroys the device before the file is read, so that the driver has
        // closed it and its last samples are on disk.
        auto d = audio_device_new();
        auto id = d->play(slot, params);
        EXPECT_TRUE(id.has_value());
        // Leaves rate at 0, which the caller checks before it measures.
        if (!id) return rec;
        // Asked after the play, since that is what opens the output and settles its format. The
        // file has no header, so rate and channels must come from here.
        std::tie(rec.rate, channels) = audio_output_format(*d);
        EXPECT_TRUE(wait_reaped(*d, *id));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(file);
    const std::size_t frames = bytes.size() / sizeof(float) / static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        float v;
        // Takes channel 0 of frame i. With two channels, frame 3 starts at byte 3 * 2 * 4 = 24.
        std::memcpy(&v, bytes.data() + i * channels * sizeof(float), sizeof v);
        rec.left.push_back(v);
    }
    return rec;
}

// Frequency by rising zero crossings and peak amplitude over the sounding
// part of a recording.
std::pair<double, float> measure(const Recording& r) {
    std::size_t begin = 0, end = r.left.size();
    while (begin < end && std::abs(r.left[begin]) < 1e-4f) ++begin;
    while (end > begin && std::abs(r.left[end - 1]) < 1e-4f) --end;
    // Leave out the converter's ramps at both ends.
    const std::size_t margin = (end - begin) / 10;
    begin += margin;
    end -= margin;
    int rising = 0;
    std::size_t first = 0, last = 0;
    float peak = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        peak = std::max(peak, std::abs(r.left[i]));
        // Below zero, then zero or above: a sample of exactly 0 still counts once per cycle.
        if (r.left[i - 1] < 0 && r.left[i] >= 0) {
            if (rising == 0) first = i;
            last = i;
            ++rising;
        }
    }
    // One period needs two crossings; with fewer, the division below would have no span.
    if (rising < 2) return {0.0, peak};
    // n crossings enclose n - 1 periods. At 44,100 Hz, 241 crossings over 10,584 frames give 240 *
    // 44100 / 10584 = 1000 Hz.
    return {(rising - 1) * static_cast<double>(r.rate) / static_cast<double>(last - first), peak};
}

TEST(AudioDevice, DiskDriverHearsVolumeAndPitch) {
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps test runs at the same time from writing to one file.
    const std::string tag = std::to_string(getpid());
    const BufferSlot tone{sine(44100, 1, 0.3, 1000), false};
    const Recording plain = record(tone, VoiceParams{.volume = 0.5f}, (dir / ("hm_audio_plain_" + tag + ".raw")).string());
    ASSERT_GT(plain.rate, 0);
    auto [hz, peak] = measure(plain);
    EXPECT_NEAR(hz, 1000.0, 10.0);
    EXPECT_NEAR(peak, 0.5f, 0.02f);

    const Recording octave =
        record(tone, VoiceParams{.volume = 0.5f, .semitones = 12.0f}, (dir / ("hm_audio_octave_" + tag + ".raw")).string());
    std::tie(hz, peak) = measure(octave);
    // Twelve semitones double the speed and so the frequency, while the peak must stay at the
    // volume asked for.
    EXPECT_NEAR(hz, 2000.0, 20.0);
    EXPECT_NEAR(peak, 0.5f, 0.02f);
}

}  // namespace
}  // namespace hm::audio
