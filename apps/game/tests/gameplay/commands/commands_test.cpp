// The game screen's one door: lockstep hand-off, recording first, the three
// screen commands, the town name check, and two screens fed the same
// commands staying equal (and a recording of one replaying alike).
#include <gtest/gtest.h>

#include "../game_support.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/session_commands/session_commands.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::command_tests {
namespace {

using namespace game_support;
namespace pc = sim::player_command;

// The screen has no town here, which these commands do not need: speed, pause and name belong to
// the screen itself.
TEST(SubmitCommand, SpeedIsClampedAndPauseAndNameChangeTheScreen) {
    AppContext app = demo_context();
    auto screen = game_screen_new(sim::new_game_params_default());
    const auto& resources = *app.resources;
    // The highest speed index is 3, and larger requests are brought down to it instead of being
    // refused, up to the largest byte.
    const std::pair<std::uint8_t, std::uint8_t> speeds[] = {{7, 3}, {0, 0}, {2, 2}, {3, 3}, {255, 3}};
    for (const auto& [asked, set] : speeds) {
        EXPECT_EQ(submit_player_command(*screen, resources, sim::PlayerCommand{pc::SetSpeed{asked}}),
                  CommandOutcome{sim::command_result::Nothing{}});
        EXPECT_EQ(screen->speed_index, set) << int(asked);
    }
    (void)submit_player_command(*screen, resources, sim::PlayerCommand{pc::SetPaused{true}});
    EXPECT_TRUE(screen->paused);
    (void)submit_player_command(*screen, resources, sim::PlayerCommand{pc::RenameTown{"Ashford"}});
    EXPECT_EQ(screen->start.town_name, "Ashford");
    // The optional form takes an empty value as nothing left to do and reports Queued, even though
    // this screen has no lockstep.
    EXPECT_EQ(submit_player_command(*screen, resources, std::optional<sim::PlayerCommand>{}),
              CommandOutcome{Queued{}});
}

TEST(SubmitCommand, ANameTooLongOrWithAControlCharacterIsRefusedAlike) {
    struct Case {
        std::string name;
        bool taken;
    };
    // The limit lies between 127 and 128 bytes. The explicit length of 5 keeps the zero byte
    // inside the name; built from the bare literal it would end at "Ash" and be accepted. 0x7f
    // counts as a control character, while the bytes above it that spell Å in UTF-8 must pass, so
    // a signed char must not be taken for something below a space.
    const Case cases[] = {{std::string(127, 'a'), true},   {std::string(128, 'a'), false}, {"Ash\nford", false},
                          {std::string("Ash\0f", 5), false}, {"Ash\x7f", false},             {"Åsby", true},
                          {"", true}};
    AppContext app = demo_context();
    for (const Case& c : cases) {
        auto screen = game_screen_new(sim::new_game_params_default());
        // The capture has to exist before the command is submitted, or the refusal line would go
        // by unseen.
        testkit::LogCapture log(kCommandsLog);
        const auto outcome = submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::RenameTown{c.name}});
        EXPECT_EQ(std::holds_alternative<sim::command_result::Refused>(outcome), !c.taken) << c.name;
        // A new screen per case starts with the default name, so a refusal is seen to leave it in
        // place.
        EXPECT_EQ(screen->start.town_name, c.taken ? c.name : "New Settlement");
        EXPECT_EQ(log.text().find("rename refused") != std::string::npos, !c.taken);
    }
}

TEST(SubmitCommand, InLockstepEveryCommandIsQueuedAndNothingChangesYet) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    screen->lockstep = session::lockstep_new(0, 0, 1);
    // The text is shared with the recorder, so the test can read what has been written while
    // recording goes on.
    auto text = std::make_shared<std::string>();
    record_into(*screen, text, 0);
    const std::size_t placed = screen->sim.town->placed.size();
    const sim::PlayerCommand commands[] = {sim::PlayerCommand{pc::SetPaused{true}},
                                           sim::PlayerCommand{pc::StartTool{datagen::kNewGameHouse}},
                                           sim::PlayerCommand{pc::SetSpeed{2}}};
    for (const auto& c : commands)
        EXPECT_EQ(submit_player_command(*screen, *app.resources, c), CommandOutcome{Queued{}});
    EXPECT_FALSE(screen->paused);
    EXPECT_EQ(screen->speed_index, 0);
    EXPECT_EQ(screen->sim.town->placed.size(), placed);
    // A queued command is not recorded at submission.
    EXPECT_EQ(entries_of(*text).size(), 1u);  // the start line only
    // The turn that holds them applies them: the pause takes effect then.
    for (std::uint64_t u = 0; u < 3 && !screen->paused; ++u) {
        screen->update_count = u;
        LoopContext ctx = loop_context(app);
        EXPECT_TRUE(apply_session_commands(*screen, ctx));
    }
    EXPECT_TRUE(screen->paused);
    // The speed was submitted last and the loop ended with the pause, so one call must have
    // applied the whole turn without stopping at its first command.
    EXPECT_EQ(screen->speed_index, 2);
}

TEST(SubmitCommand, ARecordedSpeedNeverReachesTheTownAndAPlaceWithoutATownIsDone) {
    AppContext app = demo_context();
    auto screen = game_screen_new(sim::new_game_params_default());
    auto text = std::make_shared<std::string>();
    record_into(*screen, text, 0);
    // A count other than zero shows that the stamp is taken from the screen and is not just a
    // default.
    screen->update_count = 5;
    (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetSpeed{1}});
    const sim::Placement placement{};
    const auto outcome = submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::Place{placement}});
    EXPECT_EQ(outcome, CommandOutcome{sim::command_result::Nothing{}});
    const auto entries = entries_of(*text);
    // The start line, the speed and the placement. The placement is recorded although there is no
    // town to receive it, because recording comes before the command is carried out. This has to
    // be an ASSERT, since the lines below index the entries.
    ASSERT_EQ(entries.size(), 3u);
    const auto* speed = std::get_if<session::entry::Command>(&entries[1]);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->update, 5u);
    EXPECT_EQ(speed->command, sim::PlayerCommand{pc::SetSpeed{1}});
    EXPECT_NE(std::get_if<session::entry::Command>(&entries[2]), nullptr);
}

// Forty commands of every kind the screen or the town takes.
std::vector<std::pair<std::uint64_t, sim::PlayerCommand>> forty_commands() {
    std::vector<std::pair<std::uint64_t, sim::PlayerCommand>> out;
    for (std::uint64_t i = 0; i < 40; ++i) {
        // Two commands share each update, which spreads the forty over updates 0 to 19. The pairs
        // stay in rising order of update, and the feeding loop in the next test relies on that.
        const std::uint64_t at = i / 2;
        switch (i % 5) {
            case 0: out.emplace_back(at, pc::SetSpeed{static_cast<std::uint8_t>(i % 4)}); break;
            case 1: out.emplace_back(at, pc::RandomTownName{30}); break;
            case 2: out.emplace_back(at, pc::StartTool{datagen::kNewGameHouse}); break;
            case 3: out.emplace_back(at, pc::RenameTown{"Town " + std::to_string(i)}); break;
            default: out.emplace_back(at, pc::ApplyQueued{i % 2 == 0}); break;
        }
    }
    return out;
}

// Checks determinism twice: two screens run side by side, then a third is driven by the first
// one's recording. Each screen has its own context.
TEST(SubmitCommand, TwoScreensFedTheSameCommandsStayEqualAndTheRecordingReplaysAlike) {
    AppContext app_a = demo_context();
    AppContext app_b = demo_context();
    auto a = demo_game(app_a);
    auto b = demo_game(app_b);
    auto text = std::make_shared<std::string>();
    // With 1 as the last argument the recording holds a digest for each update, 24 in all; the
    // tests that pass 0 find no digests among their entries.
    record_into(*a, text, 1);
    const auto commands = forty_commands();
    std::vector<std::uint32_t> digests;
    std::size_t next = 0;
    for (std::uint64_t update = 0; update < 24; ++update) {
        // The commands go in before the frame update, and the replay below keeps the same order.
        // next is not reset, so each command is submitted once.
        for (; next < commands.size() && commands[next].first == update; ++next) {
            (void)submit_player_command(*a, *app_a.resources, commands[next].second);
            (void)submit_player_command(*b, *app_b.resources, commands[next].second);
        }
        LoopContext ca = loop_context(app_a);
        LoopContext cb = loop_context(app_b);
        (void)game_frame_update(*a, ca, 1.0f / 60.0f);
        (void)game_frame_update(*b, cb, 1.0f / 60.0f);
        const auto da = game_state_digest(*a, *app_a.resources, a->update_count);
        ASSERT_TRUE(da) << da.error();
        // An ASSERT ends the test at the first update that differs; later ones would most likely
        // differ too and hide where it began.
        ASSERT_EQ(*da, *game_state_digest(*b, *app_b.resources, b->update_count)) << "update " << update;
        digests.push_back(da->crc);
    }
    // Command 38 is the last rename and falls in update 19, after the last random name, command 36
    // in update 18.
    EXPECT_EQ(a->start.town_name, "Town 38");

    // The recording, fed back by its update stamps, gives the same digests.
    AppContext app_c = demo_context();
    auto c = demo_game(app_c);
    const auto entries = entries_of(*text);
    std::size_t i = 0;
    std::vector<sim::Digest> recorded;
    for (const auto& e : entries)
        if (const auto* d = std::get_if<session::entry::Digest>(&e)) recorded.push_back(d->digest);
    ASSERT_EQ(recorded.size(), 24u);
    for (std::uint64_t update = 0; update < 24; ++update) {
        // i keeps its place between updates. Start and digest entries are skipped, and the first
        // command with another stamp ends the loop and waits there for its own update. This needs
        // stamps that never go down: an earlier one would block all that follow.
        for (; i < entries.size(); ++i) {
            const auto* cmd = std::get_if<session::entry::Command>(&entries[i]);
            if (std::holds_alternative<session::entry::Digest>(entries[i]) ||
                std::holds_alternative<session::entry::Start>(entries[i]))
                continue;
            if (cmd == nullptr || cmd->update != update) break;
            (void)submit_player_command(*c, *app_c.resources, cmd->command);
        }
        // Compared after this update's commands but before its step, so recorded[update] has to
        // describe that very moment. Below the frame update the screen would already be one step
        // further on.
        EXPECT_EQ(*game_state_digest(*c, *app_c.resources, update), recorded[update]) << "update " << update;
        LoopContext cc = loop_context(app_c);
        (void)game_frame_update(*c, cc, 1.0f / 60.0f);
    }
}

}  // namespace
}  // namespace hm::app::command_tests
