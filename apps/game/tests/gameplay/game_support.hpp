// What the game screen's tests share: the demo data with the ground of its
// terrain, a loaded demo game, and a recording kept in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/session/recording.hpp"
#include "hm/testkit/game_world.hpp"

namespace hm::app::game_support {

inline std::vector<BasePackage> demo_packages() {
    const std::span<const std::uint8_t> demo = demo_package();
    auto [ground_name, ground] = testkit::game_ground_package();
    return {{ground_name, std::move(ground)}, {"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
}

inline AppContext demo_context() {
    auto made = headless_context(demo_packages(), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

// A default new game of the demo data, loaded on one worker.
inline std::unique_ptr<GameScreen> demo_game(AppContext& app,
                                             sim::NewGameParams params = sim::new_game_params_default()) {
    auto screen = game_screen_new(std::move(params));
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx, JobThreads{1});
    EXPECT_NE(screen->town(), nullptr);
    return screen;
}

// A recording's lines kept in a shared string.
class MemorySink final : public session::RecordingSink {
public:
    explicit MemorySink(std::shared_ptr<std::string> text) : text_(std::move(text)) {}
    std::expected<void, std::string> write(std::string_view bytes) override {
        text_->append(bytes);
        return {};
    }
    std::expected<void, std::string> flush() override { return {}; }

private:
    std::shared_ptr<std::string> text_;
};

// Opens a recording into `text` on the screen with the digest interval.
inline void record_into(GameScreen& screen, std::shared_ptr<std::string> text, std::uint64_t every) {
    screen.recording = session::recording_open(std::make_unique<MemorySink>(std::move(text)), "test", every);
    screen.digest_interval = every;
}

inline std::vector<session::Entry> entries_of(const std::string& text) {
    auto read = session::read_recording(text);
    EXPECT_FALSE(read.error) << *read.error;
    return read.entries;
}

// The bank holds a sound for each of the three placement sounds, so that
// they can be heard.
inline void bank_with_placement_sounds(AudioSystem& audio) {
    for (const std::string_view name : {kPlacementMoveSound, kPlacementThunkSound, kPlacementErrorSound}) {
        auto sound = std::make_shared<audio::Sound>();
        sound->name = audio::effect_bank_key(name);
        audio.bank.entries[audio::effect_bank_key(name)] = std::move(sound);
    }
}

// How many voices play the named sound.
inline std::size_t playing(const AudioSystem& audio, std::string_view name) {
    return static_cast<std::size_t>(
        std::count_if(audio.scene.emitters.begin(), audio.scene.emitters.end(), [&](const audio::Emitter& e) {
            return e.in_use && e.sound && e.sound->name == audio::effect_bank_key(name);
        }));
}

}  // namespace hm::app::game_support
