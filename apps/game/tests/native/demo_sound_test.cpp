// The demo's sounds as the game hears them: every buffer decodes through the
// game's own decoder to the length the demo tool wrote, every effect the
// game plays is in the bank, and the main menu's music reaches a real audio
// driver (SDL's disk writer) as sound, not silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo_resources.hpp"
#include "hm/app/audio/music.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/loops/ui_sounds.hpp"
#include "hm/app/menu/game_loop/game_loop.hpp"
#include "hm/audio/effects.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/formats/ui_sound/music.hpp"
#include "hm/formats/ui_sound/sound_buffer.hpp"
#include "hm/wma/wma.hpp"
#include "hm/core/names.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/formats/world/animation.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace hm::app {
namespace {

namespace fs = std::filesystem;

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The entries of the package under Audio/, by their names.
std::vector<std::string> audio_entries(const formats::ResourceIndex& resources) {
    std::vector<std::string> out;
    for (const auto& [name, entry] : resources.names)
        if (name.starts_with("audio/")) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DemoSound, EveryBufferDecodesToTheLengthTheToolWrote) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    std::size_t buffers = 0;
    for (const std::string& name : audio_entries(resources)) {
        const auto bytes = formats::pkg_read_resource(resources, name);
        ASSERT_TRUE(bytes) << name;
        const auto buffer = formats::parse_sound_buffer(*bytes);
        if (!buffer) continue;  // an effect or an event
        SCOPED_TRACE(name);
        ++buffers;
        ASSERT_FALSE(buffer->external);
        const wma::WmaFormat format = audio::sound_buffer_wma_format(*buffer);
        const auto pcm = wma::decode_wma(format, buffer->payload);
        ASSERT_TRUE(pcm) << wma::wma_error_debug(pcm.error());
        // The tool writes the stream's length, in seconds, beside it.
        const auto written = static_cast<std::size_t>(std::lround(buffer->value * static_cast<float>(format.sample_rate)));
        EXPECT_GT(written, 0u);
        EXPECT_EQ(pcm->size(), written * format.channels);
        std::vector<float> samples;
        for (const std::int16_t s : *pcm) samples.push_back(static_cast<float>(s) / 32768.0f);
        EXPECT_GT(rms(samples), 0.01) << "silence";
    }
    EXPECT_GE(buffers, 12u);
}

TEST(DemoSound, EveryEffectTheGamePlaysIsInTheBank) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    std::vector<std::string> names = {std::string(kPlacementThunkSound), std::string(kPlacementMoveSound),
                                      std::string(kPlacementErrorSound), std::string(kWarningSound),
                                      std::string(kMenuMusic)};
    for (std::uint64_t id = 0; id < 16; ++id)
        if (const auto ui = ui_event_sound_name(id)) names.emplace_back(*ui);
    const MusicPlaylist music = load_music_tracks(resources);
    ASSERT_FALSE(music.tracks.empty());
    for (const MusicTrack& t : music.tracks) {
        ASSERT_TRUE(t.track);
        names.push_back(*t.track);
    }
    // The sounds that the citizens' step and work events name.
    std::size_t events = 0;
    for (const std::string& entry : audio_entries(resources)) {
        const auto bytes = formats::pkg_read_resource(resources, entry);
        if (!bytes) continue;
        if (const auto event = formats::parse_anim_audio_event(*bytes); event && event->sound) {
            names.push_back(*event->sound);
            ++events;
        }
    }
    EXPECT_GE(events, 2u);
    std::vector<std::string_view> views(names.begin(), names.end());
    audio::EffectBank bank;
    audio::audio_add_effects(bank, audio::audio_build_effect_bank(resources, views, 2));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string form = core::slashed_name(name);
        const audio::SoundRef sound = audio::audio_find_sound(bank, resources, form);
        ASSERT_NE(sound, nullptr);
        ASSERT_FALSE(sound->buffers.empty());
        for (const auto& variant : sound->buffers)
            for (const audio::BufferSlot& slot : variant) ASSERT_FALSE(slot.empty());
        // Only the music loops.
        EXPECT_EQ(sound->buffers[0][0].looping, form == kMenuMusic);
    }
}

// The citizens' clips as the demo writes them: each walk marks a footstep
// as each foot lands, each work clip its strike, and standing is silent; the
// events name the demo's footstep and work sounds. A new town takes them in
// as its sound triggers, so that its walkers and workers are heard.
TEST(DemoSound, TheCitizensClipsMarkTheirStepsAndWorkStrikes) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    constexpr const char* kStep = "Audio\\Events\\Footstep.rsc:resource";
    constexpr const char* kWork = "Audio\\Events\\Chop.rsc:resource";
    using Marks = std::vector<std::pair<std::uint32_t, std::string>>;
    const Marks steps = {{7, kStep}, {22, kStep}};
    const Marks strike = {{22, kWork}};
    const std::map<std::string, Marks> want = {
        {"stand", {}}, {"walk", steps}, {"walk_tool", steps}, {"walk_heavy", steps}, {"carry", steps},
        {"work6", strike}, {"work7", strike}, {"work8", strike}, {"work10", strike}, {"work23", strike}};
    for (const char* group : {"Models\\Citizen\\Male.rsc:animations", "Models\\Citizen\\Female.rsc:animations"}) {
        SCOPED_TRACE(group);
        const auto bytes = formats::pkg_read_by_key(resources, core::slashed_name(group));
        ASSERT_TRUE(bytes);
        const auto clips = formats::parse_animation_group(*bytes);
        ASSERT_TRUE(clips);
        std::size_t checked = 0;
        for (const formats::Animation& clip : clips->animations) {
            const auto it = want.find(clip.name);
            if (it == want.end()) continue;
            SCOPED_TRACE(clip.name);
            ++checked;
            Marks got;
            for (const formats::AnimationAudioEvent& e : clip.audio_events) got.emplace_back(e.word, e.event.value_or(""));
            EXPECT_EQ(got, it->second);
        }
        EXPECT_EQ(checked, want.size());
    }
    const std::pair<const char*, const char*> sounds[] = {{kStep, "Audio\\Effects\\Footstep.rsc:resource"},
                                                          {kWork, "Audio\\Effects\\Chop.rsc:resource"}};
    for (const auto& [event, sound] : sounds) {
        const auto bytes = formats::pkg_read_by_key(resources, core::slashed_name(event));
        ASSERT_TRUE(bytes) << event;
        const auto parsed = formats::parse_anim_audio_event(*bytes);
        ASSERT_TRUE(parsed) << event;
        EXPECT_EQ(parsed->sound, sound);
        EXPECT_EQ(parsed->value, 1.0f);  // every step and strike is heard
    }

    sim::NewGameParams params = sim::new_game_params_default();
    auto town = new_town_simulation(resources, params);
    ASSERT_TRUE(town) << town.error();
    run_steps(town->sim, resources, params, 1);
    std::map<std::string, std::optional<std::string>> triggers;
    for (const game::SoundEntry& t : town->sim.town->sound_triggers.triggers) triggers.emplace(t.event, t.sound);
    for (const auto& [event, sound] : sounds) EXPECT_EQ(triggers[event], std::optional<std::string>(sound)) << event;
}

// SDL's disk driver writes what it would play, as raw 32-bit floats.
std::vector<float> floats_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(DemoSound, TheMainMenusMusicReachesTheAudioDriver) {
    const fs::path dir = fs::temp_directory_path() / ("hm_menu_music_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "user");
    const fs::path raw = dir / "menu.raw";
    const std::string exe = fs::absolute("hollenmark").string();
    // The game's own window, off screen, its sound to the disk driver.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        ::setenv("HOLLENMARK_USER_DIR", (dir / "user").c_str(), 1);
        ::setenv("HOLLENMARK_MENU_SCENE", "0", 1);
        ::unsetenv("HOLLENMARK_MUTE");
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The menu comes after the splash and loading screens, in real time;
    // the music is there once a second of sound above silence was written.
    constexpr std::size_t kSecond = 44100 * 2;
    double loudest = 0;
    for (int tries = 0; tries < 240 && loudest < 0.01; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::vector<float> written = floats_of(raw);
        for (std::size_t at = 0; at + kSecond <= written.size(); at += kSecond / 2)
            loudest = std::max(loudest, rms(std::vector<float>(written.begin() + static_cast<std::ptrdiff_t>(at),
                                                              written.begin() + static_cast<std::ptrdiff_t>(at + kSecond))));
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "the game ended early, status " << status;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::error_code size_error;
    EXPECT_GT(loudest, 0.01) << "the disk driver wrote " << fs::file_size(raw, size_error) << " bytes of silence";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace hm::app
