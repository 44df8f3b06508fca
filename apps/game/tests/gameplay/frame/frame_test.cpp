// The game frame: what holds the town, the speeds, the menu pause in the
// recording, saving with its snapshot handshake, autosaves, digests, the
// trade hold, held keys and the slow-down in lockstep.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "../../platform/test_support.hpp"
#include "../game_support.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/app/ui/save_dialog/save_dialog.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::frame_tests {
namespace {

using namespace game_support;
using testing::ScopedEnv;
using testing::TempDir;
// Runs whole game frames on the demo game and checks what they change: calendar time, update
// count, recorded entries, saves, held keys and state digests. Most tests build a screen with
// demo_game, set a few fields and call frame(), which hands game_frame_update a step of 1/60
// second and a file writer. Tests that read the recording attach a text with record_into before
// their first frame and parse it with entries_of. Tests that write saves point HOLLENMARK_USER_DIR
// at a temporary folder, so they share no files with each other.
constexpr float kDt = 1.0f / 60.0f;

// Each call builds a new LoopContext, so nothing set on a context carries over to the next frame.
// The writer can be replaced, which lets a test make a save fail without a real disk error.
Transition frame(GameScreen& screen, AppContext& app, const FileWriter& writer = atomic_file_writer()) {
    LoopContext ctx = loop_context(app);
    return game_frame_update(screen, ctx, kDt, writer);
}

// Binary mode keeps the bytes as they are on disk, which the exact comparisons with "\x01\x02\x03"
// need.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FrameNumbers, StepsPerSpeedAndElapsedMicroseconds) {
    EXPECT_EQ(steps_per_update(0), 1u);
    EXPECT_EQ(steps_per_update(1), 2u);
    EXPECT_EQ(steps_per_update(2), 5u);
    EXPECT_EQ(steps_per_update(3), 10u);
    // An index past the last speed counts as the last one: 9 gives the 10 steps of speed 3.
    EXPECT_EQ(steps_per_update(9), 10u);
    // Ten steps of 1/60 second are 166,666.67 microseconds, cut down to 166,666. NaN gives 0,
    // while infinity and products too large for the type stop at its maximum: 3e38 seconds times a
    // million steps is far beyond 64 bits, and converting such a float directly would be
    // undefined.
    const std::tuple<float, std::uint64_t, std::int64_t> cases[] = {
        {kDt, 10, 166'666},
        {kDt, 1, 16'666},
        {kDt, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 10, 0},
        {std::numeric_limits<float>::infinity(), 1, std::numeric_limits<std::int64_t>::max()},
        {3e38f, 1'000'000, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& [dt, steps, us] : cases) EXPECT_EQ(elapsed_us(dt, steps), us) << dt << " " << steps;
}

TEST(GameFrame, AGameMovedOutChangesNothing) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    screen->moved_out = true;
    const auto calendar = screen->sim.calendar;
    EXPECT_EQ(frame(*screen, app).kind, Transition::Kind::Stay);
    EXPECT_EQ(screen->update_count, 0u);
    EXPECT_EQ(screen->sim.calendar, calendar);
}

TEST(GameFrame, SpeedsRunTheirStepsAndPauseRunsNone) {
    AppContext app = demo_context();
    struct Case {
        std::uint8_t speed;
        bool paused;
        std::uint32_t steps;
    };
    // The last case pairs the fastest speed with a pause, to show that the pause wins: 0 steps
    // instead of 10.
    const Case cases[] = {{0, false, 1}, {1, false, 2}, {2, false, 5}, {3, false, 10}, {3, true, 0}};
    for (const Case& c : cases) {
        auto screen = demo_game(app);
        screen->speed_index = c.speed;
        screen->paused = c.paused;
        const std::int64_t before = screen->sim.calendar.time;
        (void)frame(*screen, app);
        // At speed 2 the calendar must move by exactly 5 times step_micros(kDt), so both a skipped
        // step and an extra one fail.
        EXPECT_EQ(screen->sim.calendar.time - before, c.steps * sim::step_micros(kDt)) << int(c.speed);
        // An update is counted once per frame whatever the number of steps, and also when the
        // pause runs none.
        EXPECT_EQ(screen->update_count, 1u);
    }
}

// The shown growth of the trees follows the steps the town runs, not the
// updates: a paused game, and one held for a lockstep turn, keep the town
// (and its digest) as it was, growing trees and all, so that peers that
// waited for each other do not part ways.
TEST(GameFrame, AnUpdateThatRunsNoStepsLeavesTheGrowingTownAsItWas) {
    AppContext app = demo_context();
    for (const bool lockstep : {false, true}) {
        SCOPED_TRACE(lockstep);
        auto screen = demo_game(app);
        // These frames bring some trees into the middle of a growth change; the count below makes
        // sure of it, since a town at rest would pass without proving anything.
        for (int i = 0; i < 300; ++i) (void)frame(*screen, app);
        ASSERT_TRUE(screen->sim.town);
        std::size_t moving = 0;
        for (const game::PlacedEntity& p : screen->sim.town->placed) moving += p.alive == 1 && p.growth.changed == 1;
        ASSERT_GT(moving, 0u) << "no tree's display is moving";
        // In the paused run the update count goes on rising between the two digests, so equal
        // checksums also mean that the update number is not part of the checksum.
        const auto before = game_state_digest(*screen, *app.resources, screen->update_count);
        ASSERT_TRUE(before) << before.error();
        if (lockstep)
            screen->lockstep = session::lockstep_new(0, 0, 2);  // the other player's turn never comes
        else
            screen->paused = true;
        for (int i = 0; i < 120; ++i) (void)frame(*screen, app);
        const auto after = game_state_digest(*screen, *app.resources, screen->update_count);
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(after->crc, before->crc);
    }
}

TEST(GameFrame, ALockstepTurnNotYetHereHoldsTheUpdate) {
    AppContext app = demo_context();
    for (const bool link : {false, true}) {
        auto screen = demo_game(app);
        screen->lockstep = session::lockstep_new(0, 0, 2);  // the other player's turn never comes
        if (link) screen->online = OnlineState{};
        auto text = std::make_shared<std::string>();
        // With a digest due at every update, a frame that was not held would add an entry at once.
        // The single entry expected below therefore shows that the hold comes before the digest.
        record_into(*screen, text, 1);
        const auto calendar = screen->sim.calendar;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(*screen, app).kind, Transition::Kind::Stay);
        EXPECT_EQ(screen->update_count, 0u) << link;
        EXPECT_EQ(screen->sim.calendar, calendar) << link;
        EXPECT_EQ(entries_of(*text).size(), 1u) << link;  // no digest
    }
}

TEST(GameFrame, TheMenuPauseIsRecordedOncePerChangeAndNeverInLockstep) {
    AppContext app = demo_context();
    for (const bool lockstep : {false, true}) {
        auto screen = demo_game(app);
        // Unlike the lockstep of two in the test above, this one has no turn to wait for, so the
        // frames really run and the calendar must move on despite the menu.
        if (lockstep) screen->lockstep = session::lockstep_new(0, 0, 1);
        auto text = std::make_shared<std::string>();
        record_into(*screen, text, 0);
        for (int i = 0; i < 3; ++i) (void)frame(*screen, app);
        // The menu is opened and closed between frames; the frame itself has to notice each change
        // and record it.
        screen->pause_menu = 1;
        const auto calendar = screen->sim.calendar;
        for (int i = 0; i < 3; ++i) (void)frame(*screen, app);
        EXPECT_EQ(screen->menu_paused, !lockstep);
        EXPECT_EQ(screen->sim.calendar == calendar, !lockstep);
        screen->pause_menu.reset();
        for (int i = 0; i < 2; ++i) (void)frame(*screen, app);
        std::vector<session::entry::MenuPause> pauses;
        for (const auto& e : entries_of(*text))
            if (const auto* p = std::get_if<session::entry::MenuPause>(&e)) pauses.push_back(*p);
        if (lockstep) {
            EXPECT_TRUE(pauses.empty());
        } else {
            // The first three frames are updates 0, 1 and 2, so the pause is seen at update 3. The
            // three paused frames still count as 3, 4 and 5, which puts the release at 6. Repeated
            // frames in the same state add no entry.
            EXPECT_EQ(pauses, (std::vector<session::entry::MenuPause>{{3, true}, {6, false}}));
        }
    }
}

TEST(GameFrame, DigestsAreTakenBeforeTheUpdateAdvances) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    auto text = std::make_shared<std::string>();
    record_into(*screen, text, 600);
    // The frames run as updates 0 to 1200, so the last digest needs the 1201st frame. A digest
    // taken after the count advances would not carry 0 as its first number.
    for (int i = 0; i < 1201; ++i) (void)frame(*screen, app);
    std::vector<std::uint32_t> at;
    for (const auto& e : entries_of(*text))
        if (const auto* d = std::get_if<session::entry::Digest>(&e)) at.push_back(d->digest.update);
    EXPECT_EQ(at, (std::vector<std::uint32_t>{0, 600, 1200}));
}

TEST(GameFrame, ASaveWaitsForItsSnapshotAndLogsItsTarget) {
    TempDir home;
    ScopedEnv env{{"HOLLENMARK_USER_DIR", home.path().string()}};
    AppContext app = demo_context();
    auto screen = demo_game(app);
    // The last field is the snapshot; leaving it empty is what makes the request wait.
    screen->save_request = SaveRequest{SaveToStore{"Auto"}, "Autosave", std::nullopt};
    for (int i = 0; i < 5; ++i) (void)frame(*screen, app);
    EXPECT_TRUE(screen->wants_snapshot());
    const auto path = save_file_path("Auto");
    ASSERT_TRUE(path);
    EXPECT_FALSE(std::filesystem::exists(*path));
    // With the snapshot in place, the very next frame writes the file and clears the request,
    // where the five before it wrote nothing.
    screen->take_snapshot(std::vector<std::uint8_t>(172 * 128 * 4, 9), std::nullopt);
    testkit::LogCapture log(kSavingLog);
    (void)frame(*screen, app);
    EXPECT_NE(log.text().find("info saved Store(\"Auto\")"), std::string::npos) << log.text();
    EXPECT_FALSE(screen->save_request);
    ASSERT_TRUE(screen->last_save);
    EXPECT_FALSE(screen->last_save->error);
    // It loads back as the same town.
    auto bytes = read_save_file("Auto");
    ASSERT_TRUE(bytes) << bytes.error();
    auto file = sim::parse_save_file(*bytes);
    ASSERT_TRUE(file) << file.error().to_string();
    auto loaded = game_screen_new(std::make_shared<const sim::SaveFile>(std::move(*file)));
    LoopContext ctx = loop_context(app);
    // The saved town is only compared after load_world has run on the new screen, with a single
    // job thread.
    load_world(*loaded, ctx, JobThreads{1});
    ASSERT_NE(loaded->town(), nullptr);
    EXPECT_EQ(loaded->sim.town->placed.size(), screen->sim.town->placed.size());
    EXPECT_EQ(loaded->start.town_name, screen->start.town_name);
    EXPECT_EQ(loaded->sim.calendar.year, screen->sim.calendar.year);
}

TEST(GameFrame, ASnapshotThatNeverComesIsServedAfterTheBound) {
    TempDir home;
    ScopedEnv env{{"HOLLENMARK_USER_DIR", home.path().string()}};
    AppContext app = demo_context();
    auto screen = demo_game(app);
    // The wait is counted in updates, not in steps, so a paused game must reach the bound as well.
    screen->paused = true;
    screen->save_request = SaveRequest{SaveToStore{"Auto"}, std::nullopt, std::nullopt};
    testkit::LogCapture log(kSavingLog);
    // Starting at 1 runs one frame fewer than the limit. With the 600 updates named in the log
    // line, 599 frames leave the request waiting and the 600th serves it.
    for (std::uint64_t i = 1; i < kSnapshotWaitLimit; ++i) (void)frame(*screen, app);
    EXPECT_TRUE(screen->save_request);
    (void)frame(*screen, app);
    EXPECT_FALSE(screen->save_request);
    EXPECT_NE(log.text().find("no preview came within 600 updates"), std::string::npos);
    // Giving up on the preview does not give up on the save: the file is written without one.
    EXPECT_TRUE(std::filesystem::exists(*save_file_path("Auto")));
}

TEST(GameFrame, AFailedSaveIsReportedAndNeverReplacesThePreviousFile) {
    TempDir home;
    AppContext app = demo_context();
    struct Case {
        const char* what;
        bool folder;
        std::string line;
    };
    const Case cases[] = {{"no save folder", false, "error save Store(\"Auto\"): no save folder"},
                          {"a killed write", true, "error save Store(\"Auto\"): "}};
    for (const Case& c : cases) {
        // The case without a folder gives the variable no value, so the save fails before there is
        // a path to write to.
        ScopedEnv env{{"HOLLENMARK_USER_DIR", c.folder ? std::optional(home.path().string()) : std::nullopt}};
        if (c.folder) {
            // These three bytes play the previous save, which must still be there, unchanged,
            // after the failed write.
            ASSERT_TRUE(write_save_file("Auto", std::vector<std::uint8_t>{1, 2, 3}));
        }
        auto screen = demo_game(app);
        // An empty snapshot is still a snapshot, so the request does not wait and the failure
        // comes in the first frame.
        screen->save_request = SaveRequest{SaveToStore{"Auto"}, std::nullopt, std::vector<std::uint8_t>{}};
        // The write dies after a part of the bytes went into the new file.
        const FileWriter killed = [](const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
            const auto tmp = path.string() + ".partial";
            // The stream is a temporary that closes at the end of this statement, before the
            // remove below; Windows would refuse to delete a file that is still open.
            std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size() / 2));
            std::filesystem::remove(tmp);
            // The target path itself is never opened here, and the error returned is the only sign
            // of failure that the frame gets.
            return std::expected<void, std::error_code>(std::unexpected(std::make_error_code(std::errc::io_error)));
        };
        testkit::LogCapture log(kSavingLog);
        (void)frame(*screen, app, killed);
        EXPECT_NE(log.text().find(c.line), std::string::npos) << c.what << ": " << log.text();
        ASSERT_TRUE(screen->last_save) << c.what;
        ASSERT_TRUE(screen->last_save->error) << c.what;
        if (c.folder) {
            EXPECT_EQ(file_text(*save_file_path("Auto")), std::string("\x01\x02\x03")) << c.what;
        }
    }
}

TEST(GameFrame, ADialogSaveOverAListedFileWritesThatFile) {
    TempDir home;
    ScopedEnv env{{"HOLLENMARK_USER_DIR", home.path().string()}};
    const std::filesystem::path folder = home.path() / "Save";
    // A name with no listed file, or one listed with exactly ".sav", goes to the store by its
    // name. Other spellings need the full path, because the store's own ending would name a second
    // file where letter case matters.
    const struct {
        save_outcome::Save save;
        SaveTarget want;
    } cases[] = {
        {{"Save0", std::nullopt}, SaveToStore{"Save0"}},
        {{"Farm", "Farm.sav"}, SaveToStore{"Farm"}},
        // Another letter case of ".sav" is that file, not a new "x.sav" beside it.
        {{"x", "x.SAV"}, SaveToFile{(folder / "x.SAV").string()}},
        {{"y", "y.Sav"}, SaveToFile{(folder / "y.Sav").string()}},
    };
    // Only the target is worked out here, so none of the listed files has to exist.
    for (const auto& c : cases) EXPECT_EQ(dialog_save_request(c.save).target, c.want) << c.save.name;
}

TEST(GameFrame, TheSaveDialogWaitsForItsWriteAndStaysOpenWhenItFails) {
    TempDir home;
    AppContext app = demo_context();
    ScopedEnv env{{"HOLLENMARK_USER_DIR", home.path().string()}};
    ASSERT_TRUE(write_save_file("Keep", std::vector<std::uint8_t>{1, 2, 3}));
    // This writer fails without touching the disk, so no part of a new file can be left in the
    // folder.
    const FileWriter full_disk = [](const std::filesystem::path&, std::span<const std::uint8_t>) {
        return std::expected<void, std::error_code>(std::unexpected(std::make_error_code(std::errc::no_space_on_device)));
    };
    // The failing pass has to come first. Both passes share one folder, and a written Save0.sav
    // would give the later pass three rows instead of two and make its check for a missing file
    // fail.
    for (const bool fails : {true, false}) {
        auto screen = demo_game(app);
        screen->dialog_stack = new_dialog_state(app.ui);
        screen->save_dialog = save_load_dialog(app.ui, *screen->dialog_stack, false, true);
        ASSERT_TRUE(screen->save_dialog);
        // The list arrives over several frames. The bound of 60 turns a list that never comes into
        // a failed check rather than an endless loop.
        for (int i = 0; i < 60 && screen->save_dialog->list_pending; ++i) (void)frame(*screen, app);
        ASSERT_EQ(screen->save_dialog->listed.size(), 2u);  // the new-save row and Keep
        // The new-save row: what the owner does with the dialog's Save.
        screen->save_dialog->selected = 0;
        const SaveDialogOutcome out = save_selected_slot(*screen->save_dialog, app.ui);
        ASSERT_TRUE(std::holds_alternative<save_outcome::Save>(out));
        screen->save_request = dialog_save_request(std::get<save_outcome::Save>(out));
        // The empty snapshot spares the request its wait, so the next frame already writes.
        screen->save_request->snapshot = std::vector<std::uint8_t>{};
        (void)frame(*screen, app, fails ? full_disk : atomic_file_writer());
        ASSERT_TRUE(screen->last_save);
        EXPECT_EQ(screen->last_save->error.has_value(), fails);
        // The dialog stays busy for some frames after the write. It may also close during the
        // loop, so its presence is tested before it is asked whether it is busy.
        for (int i = 0; i < 400 && screen->save_dialog && save_load_busy(*screen->save_dialog); ++i)
            (void)frame(*screen, app);
        EXPECT_EQ(std::filesystem::exists(home.path() / "Save" / "Save0.sav"), !fails);
        EXPECT_EQ(file_text(*save_file_path("Keep")), std::string("\x01\x02\x03"));
        if (!fails) {
            (void)frame(*screen, app);
            EXPECT_FALSE(screen->save_dialog) << "a written save closes the dialog";
            continue;
        }
        // The dialog said so and is back at its list, ready for another try.
        ASSERT_TRUE(screen->save_dialog);
        EXPECT_FALSE(save_load_busy(*screen->save_dialog));
        // The failed save must not leave a row of its own: the list still has the new-save row and
        // Keep.
        EXPECT_EQ(screen->save_dialog->listed.size(), 2u);
        const auto* saving = ui::node_as<ui::TextNode>(app.ui.nodes[*screen->save_dialog->textSaving]);
        ASSERT_TRUE(saving);
        EXPECT_NE(saving->text.text.find("Save failed: "), std::string::npos) << saving->text.text;
    }
}

TEST(GameFrame, TheAutosaveAsksOnceAndWaitsForItsSnapshot) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    app.options.game.autosave_interval = 0;
    screen->autosave = AutosaveTimer{};
    screen->autosave->enabled = true;
    screen->autosave->interval = 60.0f;
    // Two frames' worth of time is left and three frames run, so the autosave falls due within the
    // loop. The game is paused, which shows that the timer does not depend on the town's steps.
    screen->autosave->remaining = 2.0f * kDt;
    screen->paused = true;
    for (int i = 0; i < 3; ++i) (void)frame(*screen, app);
    ASSERT_TRUE(screen->save_request);
    EXPECT_TRUE(std::holds_alternative<SaveToStore>(screen->save_request->target));
    EXPECT_EQ(std::get<SaveToStore>(screen->save_request->target).name, "Auto");
    EXPECT_TRUE(screen->wants_snapshot());
    // No second request while the first waits, even when the next falls due.
    screen->autosave->remaining = kDt;
    screen->save_request->waited = 0;
    (void)frame(*screen, app);
    // Counted from 0, one frame must add exactly one wait, so the pending request goes on waiting
    // while the timer is due.
    EXPECT_EQ(screen->save_request->waited, 1u);
    // An online game never autosaves.
    auto online = demo_game(app);
    // The timer below is enabled and due in the first frame, so only the online state can keep the
    // request from being made.
    online->online = OnlineState{};
    online->autosave = AutosaveTimer{};
    online->autosave->enabled = true;
    online->autosave->remaining = kDt;
    (void)frame(*online, app);
    EXPECT_FALSE(online->save_request);
}

TEST(GameFrame, ATradePageHoldsItsPostOnceAndLetsGoOnce) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    auto text = std::make_shared<std::string>();
    record_into(*screen, text, 0);
    // The whole recording is parsed anew on each call, so the expected lists grow from one check
    // to the next. std::get throws on a command that is not a town's trade hold, which makes any
    // other recorded command fail the test.
    auto held_commands = [&] {
        std::vector<std::pair<std::uint64_t, bool>> out;
        for (const auto& e : entries_of(*text)) {
            const auto* c = std::get_if<session::entry::Command>(&e);
            if (c == nullptr) continue;
            const auto& town = std::get<sim::player_command::Town>(c->command);
            const auto& trade = std::get<game::command::Trade>(town.command);
            out.emplace_back(trade.entity, std::get<game::trade_setting::Held>(trade.setting).value);
        }
        return out;
    };
    const auto window = [](EntityKey key, std::vector<EntityWindowPage> pages) {
        EntityWindow w;
        w.key = key;
        w.pages = std::move(pages);
        return w;
    };
    // Only the first window may give a hold. The second has a trade page but a key starting with 1
    // instead of 0, and the third has the right kind of key but no trade page. The trade page in
    // the first is its second page, so all pages must be searched.
    screen->entity_windows.windows = {window(EntityKey{0, 4}, {Empty{}, TradePage{}}),
                                      window(EntityKey{1, 5}, {TradePage{}}), window(EntityKey{0, 6}, {Empty{}})};
    for (int i = 0; i < 3; ++i) (void)frame(*screen, app);
    // Three frames with the page open give one command, not three.
    EXPECT_EQ(held_commands(), (std::vector<std::pair<std::uint64_t, bool>>{{4, true}}));
    // Closing the windows is the only sign that the page is gone; the frame has to compare with
    // trade_held_entities to find what to release.
    screen->entity_windows.windows.clear();
    for (int i = 0; i < 3; ++i) (void)frame(*screen, app);
    EXPECT_EQ(held_commands(), (std::vector<std::pair<std::uint64_t, bool>>{{4, true}, {4, false}}));
    EXPECT_TRUE(screen->trade_held_entities.empty());
}

TEST(GameFrame, WithoutFocusTheHeldKeysClear) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    screen->held[3] = true;
    screen->held[10] = true;
    (void)frame(*screen, app);
    // The frame with focus keeps the keys, so the clearing below can only come from the lost
    // focus.
    EXPECT_TRUE(screen->held[3]);
    LoopContext ctx = loop_context(app);
    // frame() makes its own context, so this test has to build one and call game_frame_update
    // directly.
    ctx.unfocused = true;
    (void)game_frame_update(*screen, ctx, kDt);
    EXPECT_FALSE(screen->held[3]);
    EXPECT_FALSE(screen->held[10]);
}

TEST(GameFrame, ASlowDownRequestFollowsTheOptionAloneButAlwaysInLockstep) {
    AppContext app = demo_context();
    struct Case {
        bool option, lockstep;
        std::uint8_t speed;
    };
    // Only the option switched off outside lockstep keeps speed 2; in the other three cases the
    // request brings it down to 0.
    const Case cases[] = {{true, false, 0}, {false, false, 2}, {false, true, 0}, {true, true, 0}};
    for (const Case& c : cases) {
        auto screen = demo_game(app);
        // The options belong to the app, which all cases share, so each case has to set this
        // again.
        app.options.game.auto_slow = c.option;
        if (c.lockstep) screen->lockstep = session::lockstep_new(0, 0, 1);
        screen->speed_index = 2;
        screen->sim.event_log.alert = true;
        (void)frame(*screen, app);
        EXPECT_EQ(screen->speed_index, c.speed) << c.option << c.lockstep;
        // The request is used up even when the option ignores it; otherwise it would take effect
        // later, once the option was switched on.
        EXPECT_FALSE(screen->sim.event_log.alert);
    }
}

TEST(GameFrame, AnAchievementNameThatCannotBeASettingsKeyIsNotStored) {
    // A space inside a name is allowed, but not at either end, where trimming would change the
    // key. An equals sign or a line break would split the entry.
    const std::pair<std::string, bool> cases[] = {{"Founder", true},       {"Big Town", true}, {"a=b", false},
                                                  {"two\nlines", false}, {" padded", false}, {"padded ", false},
                                                  {"", false}};
    for (const auto& [name, stored] : cases) {
        Settings store;  // belongs to no file: nothing is written
        testkit::LogCapture log(kAchievementsLog);
        EXPECT_EQ(store_achievement_setting(store, name), stored) << name;
        // The value starts as false, so a name that was refused reads as not stored.
        bool value = false;
        settings_get_bool(store, "Achievement", name, value);
        EXPECT_EQ(value, stored) << name;
        // The log line must appear exactly when the name is refused, so an accepted name may not
        // leave one either.
        EXPECT_EQ(log.text().find("is not stored") != std::string::npos, !stored) << name;
    }
}

}  // namespace
}  // namespace hm::app::frame_tests

namespace hm::app::frame_tests {
namespace {

TEST(GameFrame, TheViewFollowsTheTownAndNeverReachesItsDigest) {
    // Two games start from the same demo and run the same frames, one with a view and one without.
    // Anything the view wrote back into the town would make their checksums differ.
    AppContext app = demo_context();
    auto shown = demo_game(app);
    auto headless = demo_game(app);
    ASSERT_TRUE(shown->sim.terrain);
    if (!shown->world_view) {
        // Data without a terrain material gives no view of its own: one over the town's heights.
        TerrainScene t;
        t.heights = shown->sim.terrain->heights;
        // The scene's size is one less than the terrain's, so the value cannot be copied over as
        // it is.
        t.size = shown->sim.terrain->size - 1;
        shown->world_view = world_view_new(std::move(t), OrbitCamera{}, Lighting{});
        shown->world_view->scene_geometry.emplace();
    }
    // Both views are removed, so that no part of the drawing side runs for this game.
    headless->world_view.reset();
    headless->town_view.reset();
    for (int i = 0; i < 20; ++i) {
        (void)frame(*shown, app);
        (void)frame(*headless, app);
    }
    const formats::ResourceIndex& resources = *app.resources;
    const auto a = game_state_digest(*shown, resources, shown->update_count);
    const auto b = game_state_digest(*headless, resources, headless->update_count);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->crc, b->crc);
    // The view was refreshed: its decals are keyed and its minimap made.
    EXPECT_TRUE(shown->decal_key);
    ASSERT_TRUE(shown->world_view->minimap_source);
    EXPECT_GE(shown->world_view->minimap_source->version, 1u);
    // The minimap is square with four bytes for each pixel, so a side of 64 would need 16,384
    // bytes.
    EXPECT_EQ(shown->world_view->minimap_source->pixels.size(),
              static_cast<std::size_t>(shown->world_view->minimap_source->size) * shown->world_view->minimap_source->size * 4);
    // The sounds gathered by the steps must be emptied within the frame, or they would pile up
    // from update to update.
    EXPECT_TRUE(shown->step_sounds.empty());
}

}  // namespace
}  // namespace hm::app::frame_tests
