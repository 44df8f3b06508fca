// The demo's sounds: interface clicks, placement, footsteps, work and a
// music loop, synthesised here and encoded as WMA version 2 by libavcodec's
// own encoder into the sound buffers the game decodes.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/log.h>
}

#include "hm/formats/datagen/sound_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {

using formats::kSoundFormatSize;

// Mono at 22.05 kHz: plenty for short effects and a small tune, and a
// codec frame of 1024 samples.
constexpr std::uint32_t kRate = 22050;
constexpr std::uint32_t kFrame = 1024;
constexpr std::int64_t kEffectBitRate = 32000;
constexpr std::int64_t kMusicBitRate = 40000;
constexpr double kTau = 6.283185307179586;

// sin(2π·turns) from the basic operations alone, so that the samples, and
// with them the package, are the same on every machine.
double turn_sin(double turns) {
    double t = turns - std::floor(turns);  // 0..1
    double sign = 1.0;
    if (t >= 0.5) {
        t -= 0.5;
        sign = -1.0;
    }
    if (t > 0.25) t = 0.5 - t;  // 0..1/4, where sin rises
    const double x = t * kTau;
    const double x2 = x * x;
    // Taylor to x^11: below 1e-8 over the quarter turn.
    const double s =
        x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110)))));
    return sign * s;
}

// e^(-x) for x >= 0, by halving until small and squaring back.
double decay(double x) {
    if (x <= 0) return 1.0;
    if (x > 40) return 0.0;
    int halvings = 0;
    while (x > 0.01) {
        x *= 0.5;
        ++halvings;
    }
    double e = 1 - x * (1 - x / 2 * (1 - x / 3 * (1 - x / 4)));
    for (int i = 0; i < halvings; ++i) e *= e;
    return e;
}

// Equal-tempered frequency of a MIDI note, from a table of one octave.
double note_hz(int note) {
    static constexpr std::array<double, 12> kOctave = {261.6255653005986, 277.1826309768721, 293.6647679174076,
                                                       311.1269837220809, 329.6275569128699, 349.2282314330039,
                                                       369.9944227116344, 391.9954359817493, 415.3046975799451,
                                                       440.0,             466.1637615180899, 493.8833012561241};
    int octave = (note - 60) / 12;
    int step = (note - 60) % 12;
    if (step < 0) {
        step += 12;
        --octave;
    }
    double hz = kOctave[static_cast<std::size_t>(step)];
    for (; octave > 0; --octave) hz *= 2;
    for (; octave < 0; ++octave) hz /= 2;
    return hz;
}

// A small deterministic noise source.
struct Noise {
    std::uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

using Samples = std::vector<float>;

std::size_t samples_for(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// Adds a tone with a few harmonics, a short attack and an exponential decay.
void add_tone(Samples& out, double at, double seconds, double hz, double level, double decay_rate,
              std::initializer_list<double> harmonics = {1.0}) {
    const std::size_t first = samples_for(at);
    const std::size_t n = samples_for(seconds);
    constexpr double kAttack = 0.004;
    for (std::size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        double k = 1;
        for (const double h : harmonics) {
            v += h * turn_sin(hz * k * t);
            k += 1;
        }
        const double env = std::min(1.0, t / kAttack) * decay(t * decay_rate);
        // The last 5 ms fade out, so no note ends in a click.
        const double tail = std::min(1.0, (seconds - t) / 0.005);
        out[first + i] += static_cast<float>(level * v * env * tail);
    }
}

// Adds a burst of noise through a one-pole low-pass of the given cutoff.
void add_noise(Samples& out, double at, double seconds, double cutoff_hz, double level, double decay_rate,
               std::uint32_t seed) {
    Noise noise{seed};
    const std::size_t first = samples_for(at);
    const std::size_t n = samples_for(seconds);
    const double a = std::min(1.0, kTau * cutoff_hz / kRate);
    double low = 0;
    for (std::size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        low += a * (noise.next() - low);
        const double tail = std::min(1.0, (seconds - t) / 0.005);
        out[first + i] += static_cast<float>(level * low * decay(t * decay_rate) * tail);
    }
}

// A falling pitch: a thud whose frequency slides from `from` to `to`.
void add_sweep(Samples& out, double seconds, double from, double to, double level, double decay_rate) {
    double phase = 0;
    const std::size_t n = std::min(samples_for(seconds), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hz = from + (to - from) * std::min(1.0, t / seconds);
        phase += hz / kRate;
        const double tail = std::min(1.0, (seconds - t) / 0.005);
        out[i] += static_cast<float>(level * turn_sin(phase) * decay(t * decay_rate) * tail);
    }
}

// A falling or rising pitch at `at`.
void add_sweep_at(Samples& out, double at, double seconds, double from, double to, double level, double decay_rate) {
    double phase = 0;
    const std::size_t first = samples_for(at), n = samples_for(seconds);
    for (std::size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hz = from + (to - from) * std::min(1.0, t / seconds);
        phase += hz / kRate;
        const double tail = std::min(1.0, (seconds - t) / 0.005);
        out[first + i] += static_cast<float>(level * turn_sin(phase) * decay(t * decay_rate) * tail);
    }
}

// ---- the effects ----

Samples click(double hz) {
    Samples s(samples_for(0.06));
    add_tone(s, 0, 0.06, hz, 0.45, 90, {1.0, 0.3});
    add_noise(s, 0, 0.012, 6000, 0.25, 300, 11);
    return s;
}

Samples chime(std::initializer_list<int> notes, double gap) {
    Samples s(samples_for(gap * static_cast<double>(notes.size()) + 0.5));
    double at = 0;
    for (const int n : notes) {
        add_tone(s, at, 0.5, note_hz(n), 0.3, 7, {1.0, 0.25, 0.1});
        at += gap;
    }
    return s;
}

Samples thunk() {
    Samples s(samples_for(0.3));
    add_sweep(s, 0.3, 140, 55, 0.7, 14);
    add_noise(s, 0, 0.08, 1200, 0.5, 45, 23);
    return s;
}

Samples error_buzz() {
    Samples s(samples_for(0.25));
    add_tone(s, 0, 0.25, 110, 0.25, 6, {1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.14});
    return s;
}

Samples footstep() {
    Samples s(samples_for(0.12));
    add_noise(s, 0, 0.12, 900, 0.8, 40, 37);
    add_tone(s, 0, 0.08, 70, 0.3, 50);
    return s;
}

// An axe on wood: a knock with a bright split on top.
Samples chop() {
    Samples s(samples_for(0.3));
    add_tone(s, 0, 0.3, 180, 0.45, 18, {1.0, 0.5, 0.2});
    add_noise(s, 0, 0.15, 3500, 0.45, 30, 41);
    return s;
}

// ---- the ambience ----

// The loops of the ambience last about four seconds, whole codec frames so
// that no silence pads them, and each one's last quarter second is blended
// into its start, so that it repeats without a seam.
constexpr std::size_t kLoopSamples = 86 * kFrame;
constexpr double kLoop = static_cast<double>(kLoopSamples) / kRate;
constexpr std::size_t kSeamSamples = 5512;

// A loop of kLoopSamples from `make`, which fills kSeamSamples more.
template <class Make>
Samples ambience_loop(Make&& make) {
    Samples s(kLoopSamples + kSeamSamples);
    make(s);
    const std::size_t n = kLoopSamples, seam = kSeamSamples;
    Samples loop(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < seam; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(seam);
        loop[i] = static_cast<float>(loop[i] * t + s[n + i] * (1 - t));
    }
    return loop;
}

// Noise through a one-pole low-pass (and, with `high_hz`, a one-pole
// high-pass after it), its level following `level(t)`.
template <class Level>
void add_shaped_noise(Samples& out, double low_hz, double high_hz, std::uint32_t seed, Level&& level) {
    Noise noise{seed};
    const double a = std::min(1.0, kTau * low_hz / kRate);
    const double b = std::min(1.0, kTau * high_hz / kRate);
    double low = 0, slow = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        low += a * (noise.next() - low);
        slow += b * (low - slow);
        const double v = high_hz > 0 ? low - slow : low;
        out[i] += static_cast<float>(level(static_cast<double>(i) / kRate) * v);
    }
}

// A bird's chirp: a short tone that rises and falls.
void add_chirp(Samples& out, double at, double hz, double level) {
    constexpr double kLength = 0.09;
    double phase = 0;
    const std::size_t first = samples_for(at), n = samples_for(kLength);
    for (std::size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double bend = 1 + 0.35 * turn_sin(t / kLength / 2);
        phase += hz * bend / kRate;
        const double env = turn_sin(t / kLength / 2);
        out[first + i] += static_cast<float>(level * env * turn_sin(phase));
    }
}

// Gusts: the wind's level swells twice in a loop and dips between.
double gusts(double t) { return 0.55 + 0.25 * turn_sin(t / kLoop * 2) + 0.12 * turn_sin(t / kLoop * 3 + 0.3); }

Samples wind() {
    return ambience_loop([](Samples& s) { add_shaped_noise(s, 380, 0, 51, [](double t) { return 0.9 * gusts(t); }); });
}

// A river: a rushing bed with bubbles rising in pitch here and there.
Samples water() {
    return ambience_loop([](Samples& s) {
        add_shaped_noise(s, 2600, 500, 61, [](double t) { return 0.5 + 0.08 * turn_sin(t * 1.5); });
        Noise pick{67};
        for (int k = 0; k < 26; ++k) {
            const double at = (pick.next() + 1) / 2 * kLoop;
            const double hz = 500 + (pick.next() + 1) * 350;
            add_sweep_at(s, at, 0.05, hz, hz * 1.6, 0.08, 60);
        }
    });
}

// The woods in the warm months: leaves in a light wind and birds.
Samples forest() {
    return ambience_loop([](Samples& s) {
        add_shaped_noise(s, 900, 150, 71, [](double t) { return 0.25 * gusts(t); });
        Noise pick{73};
        for (int k = 0; k < 9; ++k) {
            const double at = (pick.next() + 1) / 2 * (kLoop - 0.2);
            const double hz = 2600 + (pick.next() + 1) * 900;
            for (int c = 0; c < 2; ++c) add_chirp(s, at + c * 0.12, hz, 0.1);
        }
    });
}

// The woods in the cold: a colder wind through bare branches, hardly a bird.
Samples forest_cold() {
    return ambience_loop([](Samples& s) {
        add_shaped_noise(s, 600, 0, 79, [](double t) { return 0.7 * gusts(t); });
        add_chirp(s, 1.3, 3100, 0.05);
    });
}

// The town: a low murmur and, now and then, a hammer on wood.
Samples town() {
    return ambience_loop([](Samples& s) {
        add_shaped_noise(s, 260, 60, 83, [](double t) { return 0.9 + 0.2 * turn_sin(t / kLoop * 3); });
        for (const double at : {0.4, 0.9, 2.6, 3.1}) {
            add_tone(s, at, 0.12, 190, 0.12, 40, {1.0, 0.5, 0.25});
            add_noise(s, at, 0.03, 3000, 0.08, 120, 89u + static_cast<std::uint32_t>(at * 10));
        }
    });
}

// Rain: a steady hiss and drops pattering on it.
Samples rain_sound() {
    return ambience_loop([](Samples& s) {
        add_shaped_noise(s, 7000, 1200, 97, [](double) { return 0.45; });
        Noise pick{101};
        for (int k = 0; k < 60; ++k)
            add_noise(s, (pick.next() + 1) / 2 * kLoop, 0.02, 5000, 0.12, 200, 103u + static_cast<std::uint32_t>(k));
    });
}

// A fire: a low roar with crackles; the hearth of a home is the same, quieter.
Samples fire_at(double level, std::uint32_t seed) {
    return ambience_loop([=](Samples& s) {
        add_shaped_noise(s, 500, 40, seed, [=](double t) { return level * (0.8 + 0.2 * turn_sin(t * 2.5)); });
        Noise pick{seed + 1};
        for (int k = 0; k < 40; ++k)
            add_noise(s, (pick.next() + 1) / 2 * kLoop, 0.01, 6000, level * 0.5, 300, seed + 2 + static_cast<std::uint32_t>(k));
    });
}
Samples fire() { return fire_at(0.8, 107); }
Samples hearth() { return fire_at(0.3, 151); }

// ---- the music ----

// Eight bars of four beats at 120 a minute over I-vi-IV-V, twice round with
// a second melody: 16 seconds that loop (every note dies before the end).
Samples menu_music() {
    constexpr double kBeat = 0.5;
    constexpr int kBars = 8;
    Samples s(samples_for(kBeat * 4 * kBars));
    // Chord roots in C major: C, A minor, F, G.
    constexpr std::array<std::array<int, 3>, 4> kChords = {{{48, 52, 55}, {45, 48, 52}, {41, 45, 48}, {43, 47, 50}}};
    // Melody, a note (or -1 for a rest) per half beat.
    constexpr std::array<int, 64> kMelody = {
        76, -1, 79, -1, 84, -1, 79, 76, 81, -1, 79, -1, 76, -1, 72, -1,  // C, Am
        77, -1, 81, -1, 84, -1, 81, 77, 79, -1, 83, -1, 86, -1, 83, -1,  // F, G
        76, 74, 72, -1, 76, -1, 79, -1, 72, -1, 76, -1, 81, 79, 76, -1,  // C, Am
        77, -1, 76, -1, 74, -1, 77, -1, 79, -1, 77, 74, 71, -1, 74, -1}; // F, G
    for (int bar = 0; bar < kBars; ++bar) {
        const auto& chord = kChords[static_cast<std::size_t>(bar % 4)];
        const double start = bar * 4 * kBeat;
        // A soft pad: the chord held for the bar.
        for (const int n : chord) add_tone(s, start, 4 * kBeat - 0.02, note_hz(n + 12), 0.05, 0.8, {1.0, 0.2});
        // The bass: root on each beat, the fifth on the third.
        for (int beat = 0; beat < 4; ++beat) {
            const int n = beat == 2 ? chord[2] - 12 : chord[0] - 12;
            add_tone(s, start + beat * kBeat, kBeat - 0.02, note_hz(n), 0.2, 5, {1.0, 0.4, 0.1});
        }
        // A shaker on the off-beats.
        for (int beat = 0; beat < 4; ++beat)
            add_noise(s, start + (beat + 0.5) * kBeat, 0.06, 7000, 0.05, 60, 100u + static_cast<std::uint32_t>(bar * 4 + beat));
    }
    // The melody, plucked: a note holds until the next (three half beats at most).
    for (std::size_t i = 0; i < kMelody.size(); ++i) {
        if (kMelody[i] < 0) continue;
        std::size_t hold = 1;
        while (i + hold < kMelody.size() && kMelody[i + hold] < 0 && hold < 3) ++hold;
        add_tone(s, static_cast<double>(i) * kBeat / 2, static_cast<double>(hold) * kBeat / 2, note_hz(kMelody[i]),
                 0.16, 4, {1.0, 0.35, 0.12, 0.05});
    }
    return s;
}

// ---- encoding ----

struct Encoded {
    std::array<std::uint8_t, kSoundFormatSize> format{};
    std::vector<std::uint8_t> payload;
};

struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The samples, padded with silence to whole codec frames, encoded as WMA
// version 2: every packet one block of the stream, the wave format header
// carrying the encoder's options in its extra bytes. A decoder spends the
// stream's first frame warming up, so a frame of silence goes first: the
// stream decodes to the padded samples, no more and no less.
std::expected<Encoded, std::string> encode_wma(const Samples& samples, std::int64_t bit_rate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr) return std::unexpected(std::string("libavcodec has no wmav2 encoder"));
    std::unique_ptr<AVCodecContext, ContextFree> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!ctx || !frame || !packet) return std::unexpected(std::string("out of memory"));
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = bit_rate;
    ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return std::unexpected(std::string("the wmav2 encoder refused"));
    const auto frame_size = static_cast<std::size_t>(ctx->frame_size);
    if (frame_size != kFrame || ctx->block_align <= 0 || ctx->extradata_size < 6 ||
        18 + static_cast<std::size_t>(ctx->extradata_size) > kSoundFormatSize)
        return std::unexpected(std::string("the wmav2 encoder chose an unexpected layout"));

    Encoded out;
    const auto block = static_cast<std::size_t>(ctx->block_align);
    auto take_packets = [&]() -> bool {
        while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
            const auto size = static_cast<std::size_t>(packet->size);
            // The decoder walks the stream block by block.
            if (size > block) return false;
            out.payload.insert(out.payload.end(), packet->data, packet->data + size);
            out.payload.resize(out.payload.size() + (block - size), 0);
            av_packet_unref(packet.get());
        }
        return true;
    };
    const std::size_t frames = 1 + (samples.size() + frame_size - 1) / frame_size;
    for (std::size_t f = 0; f < frames; ++f) {
        frame->nb_samples = static_cast<int>(frame_size);
        frame->format = AV_SAMPLE_FMT_FLTP;
        if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
            return std::unexpected(std::string("out of memory"));
        auto* dst = reinterpret_cast<float*>(frame->data[0]);
        for (std::size_t i = 0; i < frame_size; ++i) {
            const std::size_t at = (f - 1) * frame_size + i;
            dst[i] = f > 0 && at < samples.size() ? std::clamp(samples[at], -1.0f, 1.0f) : 0.0f;
        }
        frame->pts = static_cast<std::int64_t>(f * frame_size);
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0) return std::unexpected(std::string("encoding failed"));
        av_frame_unref(frame.get());
        if (!take_packets()) return std::unexpected(std::string("a packet larger than its block"));
    }
    avcodec_send_frame(ctx.get(), nullptr);
    if (!take_packets()) return std::unexpected(std::string("a packet larger than its block"));

    const auto average = static_cast<std::uint32_t>(bit_rate / 8);
    out.format = datagen::make_sound_format(formats::kWmaVersion2Tag, 1, kRate, average,
                                            static_cast<std::uint16_t>(block), 16);
    // cbSize, then the encoder's own extra bytes (its options word among them).
    out.format[16] = static_cast<std::uint8_t>(ctx->extradata_size);
    std::copy_n(ctx->extradata, ctx->extradata_size, out.format.begin() + 18);
    return out;
}

// How a sound is played: once, as a loop heard around its emitter, or as
// the music.
enum class Kind { Effect, Ambience, Music };

struct DemoSound {
    const char* effect;  // the name the game plays it by
    const char* buffer;
    Samples (*make)();
    Kind kind = Kind::Effect;
    float radius = 60.0f;  // heard out to, in units
};

constexpr std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

formats::SoundEffect effect_of(const std::string& buffer, float radius, float pitch_spread) {
    formats::SoundEffect e;
    e.radius = radius;
    e.inner_radius = radius / 4;
    formats::SoundVariant v;
    v.buffer = buffer + ":resource";
    v.value_1 = bits(-pitch_spread);
    v.value_2 = bits(pitch_spread);
    v.value_3 = bits(1.0f);
    e.groups.push_back(formats::SoundGroup{bits(0.0f), {v}});
    return e;
}

}  // namespace

std::expected<void, std::string> put_demo_sounds(datagen::ResourceSet& set) {
    // The encoder's plain C paths: the same bytes whatever the processor.
    av_force_cpu_flags(0);
    av_log_set_level(AV_LOG_ERROR);
    const DemoSound sounds[] = {
        {"Audio\\UI\\ButtonDownEffect.rsc", "Audio\\Buffers\\ClickDown.rsc", [] { return click(1400); }},
        {"Audio\\UI\\ButtonUpEffect.rsc", "Audio\\Buffers\\ClickUp.rsc", [] { return click(1000); }},
        {"Audio\\UI\\BeginDragEffect.rsc", "Audio\\Buffers\\DragBegin.rsc", [] { return click(700); }},
        {"Audio\\UI\\EndDragEffect.rsc", "Audio\\Buffers\\DragEnd.rsc", [] { return click(500); }},
        {"Audio\\UI\\AlertEffect.rsc", "Audio\\Buffers\\Alert.rsc", [] { return chime({72, 79}, 0.12); }},
        {"Audio\\UI\\WarningEffect.rsc", "Audio\\Buffers\\Warning.rsc", [] { return chime({79, 75, 72}, 0.14); }},
        {"Audio\\UI\\PlacementThunkEffect.rsc", "Audio\\Buffers\\Thunk.rsc", thunk},
        {"Audio\\UI\\PlacementMoveEffect.rsc", "Audio\\Buffers\\Move.rsc", [] { return click(2200); }},
        {"Audio\\UI\\PlacementErrorEffect.rsc", "Audio\\Buffers\\Error.rsc", error_buzz},
        {kDemoFootstepEffect, "Audio\\Buffers\\Footstep.rsc", footstep},
        {kDemoWorkEffect, "Audio\\Buffers\\Chop.rsc", chop},
        {kDemoMenuMusic, "Audio\\Buffers\\MenuMusic.rsc", menu_music, Kind::Music, 0.0f},
        // The ambience: the river's and the landscape's emitters stand some
        // cells apart, the wind high above the map, the weather at its centre.
        {kDemoWaterSound, "Audio\\Buffers\\Water.rsc", water, Kind::Ambience, 24.0f},
        {kDemoForestSound, "Audio\\Buffers\\Forest.rsc", forest, Kind::Ambience, 24.0f},
        {kDemoForestColdSound, "Audio\\Buffers\\ForestCold.rsc", forest_cold, Kind::Ambience, 24.0f},
        {kDemoTownSound, "Audio\\Buffers\\Town.rsc", town, Kind::Ambience, 24.0f},
        {kDemoWindSound, "Audio\\Buffers\\Wind.rsc", wind, Kind::Ambience, 90.0f},
        {kDemoRainSound, "Audio\\Buffers\\Rain.rsc", rain_sound, Kind::Ambience, 90.0f},
        {kDemoFireSound, "Audio\\Buffers\\Fire.rsc", fire, Kind::Ambience, 24.0f},
        {kDemoHomeSound, "Audio\\Buffers\\Hearth.rsc", hearth, Kind::Ambience, 12.0f},
    };
    for (const DemoSound& d : sounds) {
        const Samples samples = d.make();
        const bool music = d.kind == Kind::Music;
        auto encoded = encode_wma(samples, music ? kMusicBitRate : kEffectBitRate);
        if (!encoded) return std::unexpected(std::string(d.buffer) + ": " + encoded.error());
        formats::SoundBuffer b;
        b.flag = d.kind != Kind::Effect;  // the music and the ambience loop
        b.source_name = d.buffer;
        // What the stream decodes to: the samples, padded to whole frames, in seconds.
        const std::size_t frames = (samples.size() + kFrame - 1) / kFrame;
        b.value = static_cast<float>(frames * kFrame) / static_cast<float>(kRate);
        b.format = encoded->format;
        b.payload = std::move(encoded->payload);
        set.put(d.buffer, datagen::make_sound_buffer(b));
        set.put(d.effect, datagen::make_sound_effect(effect_of(d.buffer, d.radius, d.kind == Kind::Effect ? 0.5f : 0.0f)));
    }
    // The events that a citizen's clips name, so that a walk is heard step
    // by step and work blow by blow.
    set.put(kDemoFootstepEvent, datagen::make_anim_audio_event({std::string(kDemoFootstepEffect) + ":resource", 1.0f}));
    set.put(kDemoWorkEvent, datagen::make_anim_audio_event({std::string(kDemoWorkEffect) + ":resource", 1.0f}));
    // The game's music: the same loop in every month and mood.
    formats::MusicList music;
    music.tracks.push_back({-1000.0f, 1000.0f, 0, 11, std::string(kDemoMenuMusic) + ":resource"});
    set.put("Game\\MusicTracks.rsc", datagen::make_music_list(music));
    return {};
}

}  // namespace hm::demo
