// A game's command recording: the request taken by the first game entered,
// the recording read back into the commands that were given, and recorded
// items fed to a running game or its lockstep.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "../game_support.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/headless/headless_run.hpp"
#include "hm/app/gameplay/network/network.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/core/version.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app::network_tests {
namespace {

namespace fs = std::filesystem;
namespace pc = sim::player_command;
using namespace game_support;
constexpr float kDt = 1.0f / 60.0f;

SharedSave demo_save(AppContext& app) {
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    for (int i = 0; i < 10; ++i) (void)game_frame_update(*screen, ctx, kDt);
    auto bytes = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(bytes);
    auto file = sim::parse_save_file(*bytes);
    EXPECT_TRUE(file) << file.error().to_string();
    return std::make_shared<const sim::SaveFile>(std::move(*file));
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempFolder {
    TempFolder() : path(fs::temp_directory_path() / ("hm-network-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// Two games entered one after the other in one process: the first records
// (its start line the version banner, a digest every 60 updates, each equal
// to the run's own), the second finds the slot empty.
TEST(GameRecording, OnlyTheFirstGameEnteredRecords) {
    TempFolder dir;
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    const fs::path first = dir.path / "first.jsonl";
    session::set_record_request(session::RecordRequest{first.string(), 60});
    auto digests = run_game_headless_digest(app, game_screen_new(save), 130, kDt, 60);
    ASSERT_TRUE(digests) << digests.error();
    const std::string text = slurp(first);
    auto input = session::read_recording_file(text, 1, 0, false);
    ASSERT_TRUE(input) << input.error();
    EXPECT_TRUE(text.starts_with(session::entry_json(session::entry::Start{core::version_banner()}) + "\n")) << text;
    ASSERT_EQ(input->digests.size(), 3u);  // 0, 60 and 120
    for (const sim::Digest& d : *digests) {
        ASSERT_TRUE(input->digests.contains(d.update)) << d.update;
        EXPECT_EQ(input->digests.at(d.update), d);
    }
    // The second game: the slot is empty, nothing is written anywhere.
    const auto before = text;
    ASSERT_TRUE(run_game_headless_digest(app, game_screen_new(save), 10, kDt, 5));
    EXPECT_EQ(slurp(first), before);
    EXPECT_FALSE(session::take_record_request());

    // A replay never takes the request.
    const fs::path replayed = dir.path / "replay.jsonl";
    session::set_record_request(session::RecordRequest{replayed.string(), 1});
    ASSERT_TRUE(run_game_headless_replay(app, game_screen_new(save), {}, 0, 3, kDt));
    EXPECT_FALSE(fs::exists(replayed));
    EXPECT_TRUE(session::take_record_request());
}

// The commands a game was given, read back with one player and no delay,
// are the player's queue, at the updates they were given.
TEST(GameRecording, ReadBackGivesTheCommandsWritten) {
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    auto screen = game_screen_new(save);
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx);
    enter_game_session_ui(*screen, ctx);
    auto text = std::make_shared<std::string>();
    record_into(*screen, text, 4);
    const std::vector<std::pair<std::uint64_t, sim::PlayerCommand>> given = {
        {2, pc::SetSpeed{2}}, {2, pc::RenameTown{"Fennick"}}, {7, pc::StartTool{"Nothing/Such.rsc"}},
        {9, pc::SetPaused{true}}, {11, pc::SetPaused{false}}};
    std::vector<session::RecordedItem> want;
    std::size_t next = 0;
    for (std::uint64_t u = 0; u < 14; ++u) {
        for (; next < given.size() && given[next].first == u; ++next) {
            (void)submit_player_command(*screen, *app.resources, given[next].second);
            want.push_back({u, given[next].second});
        }
        (void)game_frame_update(*screen, ctx, kDt);
    }
    auto input = session::read_recording_file(*text, 1, 0, false);
    ASSERT_TRUE(input) << input.error();
    EXPECT_EQ(std::vector<session::RecordedItem>(input->queues[0].begin(), input->queues[0].end()), want);
    EXPECT_EQ(input->last_update, 12u);  // the last digest, at 12, after the last command's 11 + 1
}

// A game at update 100 is handed the items due at 99 and 100, not the one at
// 101; with a lockstep the commands go to it instead of the town.
TEST(FeedRecorded, HandsOverWhatIsDueAtTheCurrentUpdate) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    screen->update_count = 100;
    session::RecordedInput input;
    input.queues.resize(2);
    input.queues[1] = {{99, sim::PlayerCommand{pc::SetSpeed{1}}}, {100, true}, {101, sim::PlayerCommand{pc::SetSpeed{2}}}};
    feed_recorded_entries(input, 0, *screen, app);  // an empty queue
    feed_recorded_entries(input, 7, *screen, app);  // a slot without a queue
    EXPECT_EQ(screen->speed_index, 0);
    feed_recorded_entries(input, 1, *screen, app);
    EXPECT_EQ(screen->speed_index, 1);
    EXPECT_TRUE(screen->menu_paused);
    ASSERT_EQ(input.queues[1].size(), 1u);
    EXPECT_EQ(input.queues[1].front().update, 101u);

    // With a lockstep (not running, delay 6) the commands are scheduled for
    // the current update plus the delay, and the town is left alone.
    auto online = demo_game(app);
    online->update_count = 100;
    online->lockstep = session::lockstep_new(6, 0, 2);
    input.queues[1] = {{99, sim::PlayerCommand{pc::SetSpeed{1}}}, {100, sim::PlayerCommand{pc::SetSpeed{3}}},
                       {101, sim::PlayerCommand{pc::SetSpeed{2}}}};
    feed_recorded_entries(input, 1, *online, app);
    EXPECT_EQ(online->speed_index, 0);
    ASSERT_TRUE(online->lockstep->local_commands.contains(106));
    EXPECT_EQ(online->lockstep->local_commands.at(106),
              (std::vector<sim::PlayerCommand>{pc::SetSpeed{1}, pc::SetSpeed{3}}));
    EXPECT_EQ(input.queues[1].size(), 1u);
}

}  // namespace
}  // namespace hm::app::network_tests
