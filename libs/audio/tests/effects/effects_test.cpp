/*
 * Builds a small package of effects and sound buffers from WAV test data and checks how the effect
 * bank loads them. An effect is either looked up by name, which loads and files it on demand, or
 * built with others as a batch that is then added to the bank. Both ways end in entries keyed by
 * name with backslashes. A buffer that fails leaves its slot empty and the effect usable, while an
 * effect that fails is filed without a sound so that it is not read again. Log captures are set up
 * before the lookups whose lines they check.
 */
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "hm/audio/effects.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::audio {
namespace {

constexpr std::string_view kLog = "hollenmark_audio::scene::effects";

// A file that cannot be opened gives an empty vector, not an error; wav_buffer then finds no
// chunks and returns a record without format or payload.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A SoundBuffer record around one of the decoder's ffmpeg-made streams.
formats::SoundBuffer wav_buffer(const std::string& name, bool looping) {
    const auto bytes = read_file(std::string(HM_SOURCE_DIR) + "/libs/wma/tests/decoder/data/" + name + ".wav");
    formats::SoundBuffer b;
    b.flag = looping;
    // A WAV file is a 12-byte RIFF header followed by chunks: a 4-byte id, a 4-byte size, then the
    // body. The loop stops when no whole chunk header is left.
    for (std::size_t p = 12; p + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[p + 4], 4);
        const auto* body = &bytes[p + 8];
        // Copies at most 40 bytes of the format; a shorter chunk of 18 bytes fills just the first
        // 18.
        if (std::memcmp(&bytes[p], "fmt ", 4) == 0) std::copy_n(body, std::min<std::size_t>(size, 40), b.format.begin());
        if (std::memcmp(&bytes[p], "data", 4) == 0) b.payload.assign(body, body + size);
        // RIFF pads chunks to an even length, and the size leaves the pad byte out: a body of 5
        // bytes moves on by 8 + 5 + 1 = 14. Without this the next id would be read one byte off.
        p += 8 + size + (size & 1);
    }
    return b;
}

// The record holds floats as raw 32-bit words, so the bits are carried over: 1.0f becomes
// 0x3F800000, where a plain conversion would store 1. A ref without a name stands for no buffer.
formats::SoundVariant buf_ref(std::optional<std::string> name, float pmin = 0, float pmax = 0, float gain = 1) {
    return formats::SoundVariant{std::move(name), std::bit_cast<std::uint32_t>(pmin), std::bit_cast<std::uint32_t>(pmax),
                                 std::bit_cast<std::uint32_t>(gain)};
}

formats::SoundGroup group(float start, std::vector<formats::SoundVariant> refs) {
    return formats::SoundGroup{std::bit_cast<std::uint32_t>(start), std::move(refs)};
}

formats::SoundEffect effect(std::vector<formats::SoundGroup> groups) {
    formats::SoundEffect e;
    e.radius = 10;
    e.inner_radius = 2;
    // Microseconds, so 4 s.
    e.duration = 4'000'000;
    e.groups = std::move(groups);
    return e;
}

// Effects and buffers under "Audio/Test/...".
std::shared_ptr<formats::ResourceIndex> test_package() {
    testkit::UiPackageBuilder b;
    b.add("Audio/Test/Mono.rsc:resource", testkit::make_sound_buffer(wav_buffer("m8k_low", false)));
    b.add("Audio/Test/Stereo.rsc:resource", testkit::make_sound_buffer(wav_buffer("s44k_low", true)));
    // The coded data in an entry of its own.
    formats::SoundBuffer outside = wav_buffer("m16k_high", false);
    outside.external = true;
    outside.payload_name = "Audio/Test/Data.wma";
    // The payload is filed under its own name before it is cleared below; the other way round the
    // entry would be empty.
    b.add("Audio/Test/Data.wma", outside.payload);
    outside.payload.clear();
    b.add("Audio/Test/Outside.rsc:resource", testkit::make_sound_buffer(outside));
    formats::SoundBuffer three = wav_buffer("m8k_low", false);
    // In a WAVE format the channel count is the 16-bit little-endian word at byte 2, so its low
    // byte is enough. The coded data stays mono; the header alone makes the decoder refuse it.
    three.format[2] = 3;  // channels
    b.add("Audio/Test/Three.rsc:resource", testkit::make_sound_buffer(three));

    // One ref is written with backslashes and the other with slashes, so both forms must find
    // their resource. The last ref has no name.
    b.add("Audio/Test/Both.rsc:resource",
          testkit::make_sound_effect(effect({group(0.0f, {buf_ref("Audio\\Test\\Mono.rsc:resource", -1, 2, 0.5f)}),
                                             group(1.5f, {buf_ref("Audio/Test/Stereo.rsc:resource"), buf_ref(std::nullopt)})})));
    // One buffer exists and one does not, to show that the first survives the failure of the
    // second.
    b.add("Audio/Test/Missing.rsc:resource",
          testkit::make_sound_effect(effect({group(0.0f, {buf_ref("Audio/Test/Mono.rsc:resource")}),
                                             group(0.5f, {buf_ref("Audio/Test/Gone.rsc:resource")})})));
    b.add("Audio/Test/Odd.rsc:resource",
          testkit::make_sound_effect(effect({group(0.0f, {buf_ref("Audio/Test/Outside.rsc:resource"),
                                                          buf_ref("Audio/Test/Three.rsc:resource")})})));
    // Three bytes are too few to parse as an effect.
    b.add("Audio/Test/Broken.rsc:resource", std::vector<std::uint8_t>{1, 2, 3});
    return b.index();
}

// at() throws on a bad index, so a result with too few slots fails the test. The slot must not be
// empty, and the reference holds only while the sound lives.
const DecodedBuffer& buffer_of(const Sound& s, std::size_t variant, std::size_t r) {
    return *s.buffers.at(variant).at(r).buffer;
}

TEST(EffectBank, DecodesVariantsWithTheirOwnFormats) {
    const auto index = test_package();
    EffectBank bank;
    testkit::LogCapture log(kLog);
    const SoundRef s = audio_find_sound(bank, *index, "Audio/Test/Both.rsc:resource");
    ASSERT_NE(s, nullptr);
    // The name is kept in its key form, with backslashes, though it was asked for with slashes.
    EXPECT_EQ(s->name, "Audio\\Test\\Both.rsc:resource");
    // The reader's raw words, read as floats.
    ASSERT_EQ(s->effect.variants.size(), 2u);
    EXPECT_EQ(s->effect.variants[1].start, 1.5f);
    EXPECT_EQ(s->effect.variants[0].refs[0],
              (SoundBufferRef{"Audio\\Test\\Mono.rsc:resource", -1.0f, 2.0f, 0.5f}));
    EXPECT_EQ(s->effect.duration, 4'000'000);
    EXPECT_EQ(s->effect.radius, 10.0f);

    const DecodedBuffer& mono = buffer_of(*s, 0, 0);
    EXPECT_EQ(mono.sample_rate, 8000u);
    EXPECT_EQ(mono.channels, 1u);
    EXPECT_FALSE(s->buffers[0][0].looping);
    const DecodedBuffer& stereo = buffer_of(*s, 1, 0);
    EXPECT_EQ(stereo.sample_rate, 44100u);
    EXPECT_EQ(stereo.channels, 2u);
    EXPECT_TRUE(s->buffers[1][0].looping);
    EXPECT_TRUE(s->buffers[1][1].empty());  // a ref without a name

    // Samples are the decoder's 16-bit values over 32768.
    const auto raw = formats::parse_sound_buffer(testkit::make_sound_buffer(wav_buffer("m8k_low", false)));
    ASSERT_TRUE(raw.has_value());
    // Decodes the same stream directly, without the bank, to get the values to compare with.
    const auto pcm = wma::decode_wma(sound_buffer_wma_format(*raw), raw->payload);
    ASSERT_TRUE(pcm.has_value());
    ASSERT_EQ(mono.samples.size(), pcm->size());
    // Exact comparison works because dividing a 16-bit value by a power of two loses nothing in a
    // float: 16384 becomes 0.5 and -32768 becomes -1.
    for (std::size_t i = 0; i < pcm->size(); ++i) ASSERT_EQ(mono.samples[i], (*pcm)[i] / 32768.0f);
    // A ref without a name is no failure and must not log a line.
    EXPECT_EQ(log.text(), "");
}

TEST(EffectBank, NamesAndDuplicates) {
    const auto index = test_package();
    const std::string_view names[] = {"Audio/Test/Both.rsc:resource", "Audio\\Test\\Both.rsc:resource",
                                      "Audio/test/Both.rsc:resource"};
    const EffectBatch batch = audio_build_effect_bank(*index, names, 1);
    // The slash forms are one key; letter case makes another (reading the same resource).
    EXPECT_EQ(batch.names, (std::vector<std::string>{"Audio\\Test\\Both.rsc:resource", "Audio\\test\\Both.rsc:resource"}));
    // Two effects with three refs each. The list is flat and repeats names that both effects use;
    // a ref without a name keeps its place as an empty entry.
    EXPECT_EQ(batch.buffer_names.size(), 6u);
    EXPECT_EQ(batch.buffer_names[0], "Audio/Test/Mono.rsc:resource");
    EXPECT_EQ(batch.buffer_names[2], std::nullopt);

    EffectBank bank;
    // A batch built from no names is valid and leaves the bank as it was.
    audio_add_effects(bank, audio_build_effect_bank(*index, {}, 1));
    EXPECT_TRUE(bank.entries.empty());
    audio_add_effects(bank, batch);
    EXPECT_EQ(bank.entries.size(), 2u);
    // Asked with slashes but filed with backslashes: the lookup has to turn the name into its key
    // first.
    EXPECT_FALSE(audio_sound_missing(bank, "Audio/Test/Both.rsc:resource"));
    EXPECT_TRUE(audio_sound_missing(bank, "Audio/Test/Odd.rsc:resource"));

    // A later batch for a filed key keeps the old sound.
    const SoundRef old = bank.entries.at("Audio\\Test\\Both.rsc:resource");
    audio_add_effects(bank, audio_build_effect_bank(*index, names, 1));
    // Compares pointers, so the sound must be the same object and not an equal one loaded again.
    EXPECT_EQ(bank.entries.at("Audio\\Test\\Both.rsc:resource"), old);
}

TEST(EffectBank, FailuresAreQuietOrWarnOnce) {
    const auto index = test_package();
    EffectBank bank;
    {
        // A missing effect: none, no line, and never read again.
        testkit::LogCapture log(kLog);
        EXPECT_EQ(audio_find_sound(bank, *index, "Audio/Test/Nowhere.rsc:resource"), nullptr);
        EXPECT_EQ(log.text(), "");
    }
    testkit::UiPackageBuilder later;
    later.add("Audio/Test/Nowhere.rsc:resource", testkit::make_sound_effect(effect({})));
    // This index does hold the effect, so a null result shows that the answer came from the bank's
    // entry and not from a second read.
    EXPECT_EQ(audio_find_sound(bank, *later.index(), "Audio/Test/Nowhere.rsc:resource"), nullptr);
    // Missing means never looked up. A name filed without a sound is settled, so it does not
    // count.
    EXPECT_FALSE(audio_sound_missing(bank, "Audio/Test/Nowhere.rsc:resource"));

    // Stays open for the three lookups below, so that the line count at the end covers them
    // together.
    testkit::LogCapture log(kLog);
    // A missing buffer leaves its slot empty and names itself.
    const SoundRef missing = audio_find_sound(bank, *index, "Audio/Test/Missing.rsc:resource");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->buffers[0][0].empty());
    EXPECT_TRUE(missing->buffers[1][0].empty());
    // External data decodes; a buffer the decoder refuses says why.
    const SoundRef odd = audio_find_sound(bank, *index, "Audio/Test/Odd.rsc:resource");
    ASSERT_NE(odd, nullptr);
    // The rate shows that the payload came in from its separate entry and was decoded.
    EXPECT_EQ(buffer_of(*odd, 0, 0).sample_rate, 16000u);
    EXPECT_TRUE(odd->buffers[0][1].empty());
    // An effect that does not parse is filed without a sound.
    EXPECT_EQ(audio_find_sound(bank, *index, "Audio/Test/Broken.rsc:resource"), nullptr);
    const std::string text = log.text();
    EXPECT_NE(text.find("warning Audio/Test/Gone.rsc:resource: format error: no such resource: "
                        "Audio/Test/Gone_resource.crs\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("warning Audio/Test/Three.rsc:resource: decode: Unsupported(\"only mono and stereo are "
                        "supported\")\n"),
              std::string::npos)
        << text;
    // Effects are logged by their key, with backslashes; the buffer lines above keep the slashes
    // their refs were written with.
    EXPECT_NE(text.find("warning Audio\\Test\\Broken.rsc:resource: "), std::string::npos) << text;
    // One line for each failure and nothing more: the missing buffer, the refused buffer and the
    // broken effect.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(EffectBank, OneAndEightWorkersAlike) {
    const auto index = test_package();
    // Both and Missing share the Mono buffer, and Stereo is a buffer record asked for as an
    // effect, so sharing and odd input are part of the comparison.
    const std::string_view names[] = {"Audio/Test/Both.rsc:resource", "Audio/Test/Missing.rsc:resource",
                                      "Audio/Test/Odd.rsc:resource", "Audio/Test/Stereo.rsc:resource"};
    // The lists are compared position by position, so results must stand in the order of the
    // request, whichever worker finishes first.
    const EffectBatch one = audio_build_effect_bank(*index, names, 1);
    const EffectBatch eight = audio_build_effect_bank(*index, names, 8);
    EXPECT_EQ(one.names, eight.names);
    EXPECT_EQ(one.effects, eight.effects);
    EXPECT_EQ(one.buffer_names, eight.buffer_names);
    ASSERT_EQ(one.buffer_results.size(), eight.buffer_results.size());
    for (std::size_t i = 0; i < one.buffer_results.size(); ++i) {
        const auto& a = one.buffer_results[i];
        const auto& b = eight.buffer_results[i];
        // Must hold before the std::get calls below, which throw when the two sides hold different
        // kinds. A result that is neither a slot nor a text needs no further check than this.
        ASSERT_EQ(a.index(), b.index()) << i;
        if (const auto* slot = std::get_if<BufferSlot>(&a)) {
            const auto& other = std::get<BufferSlot>(b);
            // Each batch decodes its own buffers, so the samples are compared and not the
            // pointers.
            EXPECT_EQ(slot->buffer->samples, other.buffer->samples);
            EXPECT_EQ(slot->looping, other.looping);
        } else if (const auto* text = std::get_if<std::string>(&a)) {
            EXPECT_EQ(*text, std::get<std::string>(b));
        }
    }
}

}  // namespace
}  // namespace hm::audio
