// The headless game runs: the digest run's list, the replay's comparison,
// and runs that do not depend on the user's settings.
#include <gtest/gtest.h>

#include <fstream>

#include "../../platform/test_support.hpp"
#include "../game_support.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/headless/headless_run.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app::headless_tests {
namespace {

using namespace game_support;
namespace pc = sim::player_command;
constexpr float kDt = 1.0f / 60.0f;

// The demo town run for a few updates and saved, as a parsed save.
SharedSave demo_save(AppContext& app) {
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    for (int i = 0; i < 30; ++i) (void)game_frame_update(*screen, ctx, kDt);
    auto bytes = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(bytes);
    auto file = sim::parse_save_file(*bytes);
    EXPECT_TRUE(file) << file.error().to_string();
    return std::make_shared<const sim::SaveFile>(std::move(*file));
}

std::vector<std::uint32_t> updates_of(const std::vector<sim::Digest>& digests) {
    std::vector<std::uint32_t> out;
    for (const auto& d : digests) out.push_back(d.update);
    return out;
}

TEST(DigestRun, TheListHoldsUpdateZeroThenEveryKth) {
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    struct Case {
        std::uint32_t updates, every;
        std::vector<std::uint32_t> labels;
    };
    std::vector<std::uint32_t> sixty;
    for (std::uint32_t u = 0; u <= 1200; u += 60) sixty.push_back(u);
    const Case cases[] = {{0, 5, {0}}, {3, 0, {0, 1, 2, 3}}, {3, 1, {0, 1, 2, 3}}, {7, 3, {0, 3, 6}}, {1200, 60, sixty}};
    for (const Case& c : cases) {
        auto digests = run_game_headless_digest(app, game_screen_new(save), c.updates, kDt, c.every);
        ASSERT_TRUE(digests) << digests.error();
        EXPECT_EQ(updates_of(*digests), c.labels) << c.updates << "/" << c.every;
    }
    EXPECT_EQ(sixty.size(), 21u);
}

TEST(DigestRun, AGameWithoutATownEndsWithNoTown) {
    AppContext app = demo_context();
    sim::NewGameParams params = sim::new_game_params_default();
    params.terrain = "Nowhere";
    auto digests = run_game_headless_digest(app, game_screen_new(params), 3, kDt, 1);
    ASSERT_FALSE(digests);
    EXPECT_EQ(digests.error(), "no town");
}

TEST(DigestRun, TwoRunsAreIdenticalAndTheUsersSettingsChangeNothing) {
    testing::TempDir home;
    const auto settings = home.path() / "settings.ini";
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    auto first = run_game_headless_digest(app, game_screen_new(save), 120, kDt, 10);
    ASSERT_TRUE(first) << first.error();
    auto second = run_game_headless_digest(app, game_screen_new(save), 120, kDt, 10);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    // A user's settings file with AutoSlow either way, loaded into the
    // application's options: the run neither follows nor writes it.
    for (const char* text : {"[Game]\nAutoSlow=0\nAutosaveInterval=0\n", "[Game]\nAutoSlow=1\n"}) {
        std::ofstream(settings) << text;
        testing::ScopedEnv env{{"HOLLENMARK_SETTINGS", settings.string()}};
        app.options = settings_load();
        ASSERT_TRUE(app.options.store.persist);
        auto run = run_game_headless_digest(app, game_screen_new(save), 120, kDt, 10);
        ASSERT_TRUE(run);
        EXPECT_EQ(*run, *first) << text;
        std::ifstream in(settings);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        EXPECT_TRUE(app.options.store.persist);  // the application's options are back
    }
}

// A played game from the save, recorded with a digest every 10 updates.
std::vector<session::Entry> played_recording(AppContext& app, const SharedSave& save, std::uint64_t updates) {
    auto screen = game_screen_new(save);
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx);
    enter_game_session_ui(*screen, ctx);
    auto text = std::make_shared<std::string>();
    record_into(*screen, text, 10);
    for (std::uint64_t u = 0; u < updates; ++u) {
        if (u == 5) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetSpeed{3}});
        if (u == 12) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::RenameTown{"Replay"}});
        if (u == 20) screen->pause_menu = 1;
        if (u == 24) screen->pause_menu.reset();
        if (u == 31) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetPaused{true}});
        if (u == 35) (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetPaused{false}});
        (void)game_frame_update(*screen, ctx, kDt);
    }
    return entries_of(*text);
}

TEST(ReplayRun, APlayedGamesRecordingReplaysWithoutMismatchAndAFlippedCrcIsFound) {
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    const auto entries = played_recording(app, save, 50);
    auto report = run_game_headless_replay(app, game_screen_new(save), entries, 0, 49, kDt);
    ASSERT_TRUE(report) << report.error();
    EXPECT_FALSE(report->mismatch);
    EXPECT_EQ(report->compared, 5u);  // 0, 10, 20, 30, 40
    EXPECT_EQ(updates_of(report->digests), (std::vector<std::uint32_t>{0, 10, 20, 30, 40}));

    auto flipped = entries;
    int seen = 0;
    for (auto& e : flipped)
        if (auto* d = std::get_if<session::entry::Digest>(&e); d && ++seen == 3) d->digest.crc ^= 1;
    auto bad = run_game_headless_replay(app, game_screen_new(save), flipped, 0, 49, kDt);
    ASSERT_TRUE(bad);
    ASSERT_TRUE(bad->mismatch);
    EXPECT_EQ(bad->mismatch->first.update, 20u);
    EXPECT_EQ(bad->mismatch->second.crc, bad->mismatch->first.crc ^ 1);
    EXPECT_EQ(bad->compared, 5u);
}

TEST(ReplayRun, EndAndPeriodicDigests) {
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    const auto entries = played_recording(app, save, 25);
    struct Case {
        std::uint64_t every, end;
        std::vector<std::uint32_t> labels;
        std::uint64_t compared;
    };
    const Case cases[] = {
        {0, 0, {0}, 1},                     // end 0: the due entries and no frame
        {5, 0, {0}, 1},                     // a recorded and a periodic digest at 0: one entry
        {5, 12, {0, 5, 10}, 2},             // recorded 10 first, the periodic one for 10 skipped
        {0, 15, {0, 10}, 2},                // the recorded digest of 20 lies beyond the end
    };
    for (const Case& c : cases) {
        auto report = run_game_headless_replay(app, game_screen_new(save), entries, c.every, c.end, kDt);
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(updates_of(report->digests), c.labels) << c.every << "/" << c.end;
        EXPECT_EQ(report->compared, c.compared) << c.every << "/" << c.end;
        EXPECT_FALSE(report->mismatch);
    }
    // End 0 runs no frame: its one digest is the save's own state.
    auto zero = run_game_headless_replay(app, game_screen_new(save), {}, 1, 0, kDt);
    auto digest_zero = run_game_headless_digest(app, game_screen_new(save), 0, kDt, 1);
    ASSERT_TRUE(zero && digest_zero);
    ASSERT_EQ(zero->digests.size(), 1u);
    EXPECT_EQ(zero->digests[0], (*digest_zero)[0]);
}

}  // namespace
}  // namespace hm::app::headless_tests

namespace hm::app::headless_tests {
namespace {

// The demo save's digest list after 600 updates at speed 3, one every 60,
// folded into one number: kept so that the release, sanitizer and no-FMA
// builds are compared with one value.
constexpr std::uint32_t kKeptDemoDigests = 0x25730d65;

TEST(DigestRun, TheDemoSavesDigestsAreTheKeptOnes) {
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    auto digests = run_game_headless_digest(app, game_screen_new(save), 600, kDt, 60);
    ASSERT_TRUE(digests) << digests.error();
    ASSERT_EQ(digests->size(), 11u);
    std::uint32_t folded = 0;
    for (const sim::Digest& d : *digests) folded = folded * 31u + d.crc + d.citizens + static_cast<std::uint32_t>(d.elapsed);
    EXPECT_EQ(folded, kKeptDemoDigests) << std::hex << folded;
}

}  // namespace
}  // namespace hm::app::headless_tests
