// A game stepped as the window loop and the boot driver step it, replayed
// by the replay tool: the tool's run makes the same digests at every speed.
#include <gtest/gtest.h>

#include "../game_support.hpp"
#include "hm/app/app/handler.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/native/boot/boot_capture.hpp"
#include "hm/app/native/digest_tools.hpp"
#include "hm/session/command_json.hpp"
#include "hm/sim/base/calendar.hpp"

namespace hm::app::window_step_replay_tests {
namespace {

using namespace game_support;
namespace pc = sim::player_command;

constexpr std::uint64_t kUpdates = 40;

// The demo town a few updates after its start, saved.
std::vector<std::uint8_t> demo_save_bytes(AppContext& app) {
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    for (int i = 0; i < 30; ++i) (void)game_frame_update(*screen, ctx, kStepDt);
    auto bytes = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(bytes);
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// The saved game played for kUpdates updates of `dt`, its speed set at
// update 3, recorded with a digest every update.
std::string played(AppContext& app, std::span<const std::uint8_t> save, std::uint8_t speed, float dt) {
    auto file = sim::parse_save_file(save);
    EXPECT_TRUE(file) << file.error().to_string();
    if (!file) return {};
    auto screen = game_screen_new(std::make_shared<const sim::SaveFile>(std::move(*file)));
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx);
    enter_game_session_ui(*screen, ctx);
    auto text = std::make_shared<std::string>();
    record_into(*screen, text, 1);
    for (std::uint64_t u = 0; u < kUpdates; ++u) {
        if (u == 3) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetSpeed{speed}});
        (void)game_frame_update(*screen, ctx, dt);
    }
    return *text;
}

// Two or more steps an update once drifted: the tool stepped with the float
// nearest 1/60, and the time the frame hands the achievements after its
// steps (dt times the steps) came out a microsecond apart from the game's.
TEST(WindowStepReplay, AGameAtEverySpeedReplaysIdenticalThroughTheReplayTool) {
    AppContext app = demo_context();
    const std::vector<std::uint8_t> save = demo_save_bytes(app);
    ASSERT_FALSE(save.empty());
    struct Driver {
        const char* name;
        float dt;
    };
    const Driver drivers[] = {{"window loop", kStepDt}, {"boot driver", kBootUpdateStep}};
    for (const Driver& driver : drivers) {
        for (std::uint8_t speed = 0; speed < kStepsPerSpeed.size(); ++speed) {
            const std::string recording = played(app, save, speed, driver.dt);
            auto replay = run_replay(app, save, recording, 0, 0);
            ASSERT_TRUE(replay) << replay.error();
            EXPECT_EQ(replay->compared, kUpdates) << driver.name << " speed index " << int{speed};
            EXPECT_FALSE(replay->mismatch)
                << driver.name << " speed index " << int{speed} << ": recorded "
                << session::format_digest(replay->mismatch->first) << ", replayed "
                << session::format_digest(replay->mismatch->second);
            // The game ran its steps: a town at speed 10 is ten times as far on.
            ASSERT_FALSE(replay->digests.empty());
            const std::int64_t ran = replay->digests.back().elapsed - replay->digests.front().elapsed;
            const std::int64_t steps = 3 + static_cast<std::int64_t>((kUpdates - 4) * steps_per_update(speed));
            EXPECT_EQ(ran, steps * sim::step_micros(kUpdateDt)) << driver.name << " speed index " << int{speed};
        }
    }
}

}  // namespace
}  // namespace hm::app::window_step_replay_tests
