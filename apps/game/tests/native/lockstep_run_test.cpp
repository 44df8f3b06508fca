// The in-process lockstep run on the demo town and a recording that a played
// game of it made: one player compared with the recording, the recording's
// own rules of comparison, a run that cannot move, a network without delays,
// a corrupted player healed from the host's town, and runs repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hm/session/command_json.hpp"
#include "network_runs.hpp"

namespace hm::app::lockstep_run_tests {
namespace {

using namespace network_runs;

// The recording's entries, changed by `edit`, written back as lines.
std::string edited(const std::function<void(std::vector<session::Entry>&)>& edit) {
    session::RecordingRead read = session::read_recording(played().recording);
    EXPECT_FALSE(read.error);
    edit(read.entries);
    std::string text;
    for (const session::Entry& e : read.entries) text += session::entry_json(e) + "\n";
    return text;
}

session::entry::Digest* digest_of(std::vector<session::Entry>& entries, std::uint32_t update) {
    for (session::Entry& e : entries)
        if (auto* d = std::get_if<session::entry::Digest>(&e); d && d->digest.update == update) return d;
    return nullptr;
}

struct Options {
    std::uint8_t players = 3;
    std::uint64_t delay = 6;
    std::uint64_t jitter = 8;
    std::uint64_t stall = 20;
    std::uint64_t seed = 1;
    std::uint64_t check = 600;
    std::optional<Corruption> corrupt{};
    std::string recording = played().recording;
};

// The run as the tool sets it up: compared with the recording for one
// player without input delay.
std::expected<LockstepTestReport, std::string> run(AppContext& app, const Options& o) {
    const bool compare = o.players <= 1 && o.delay == 0;
    auto input = session::read_recording_file(o.recording, std::max<std::uint8_t>(o.players, 1), o.delay, compare);
    if (!input) return std::unexpected(input.error());
    auto net = session::local_net_new(o.jitter, o.seed);
    auto players = lockstep_test_players(app, played().save, o.players, o.delay, o.check, compare, net);
    if (!players) return std::unexpected(players.error());
    LockstepTestSetup setup{.compare = compare, .stall = o.stall, .every = 60, .corrupt = o.corrupt,
                            .last_update = input->last_update};
    return lockstep_test_run(app, *players, setup, *net, *input);
}

std::vector<std::uint32_t> updates_of(const std::vector<sim::Digest>& digests) {
    std::vector<std::uint32_t> out;
    for (const sim::Digest& d : digests) out.push_back(d.update);
    return out;
}

// One player without input delay runs the recording again: every recorded
// digest (45, 90 ... as well as 60, 120 ...) compared and matched, and a run
// compared with a recording writes none of its own. Menu pauses added to the
// recording are replayed: the game stands while the recorded one ran on.
TEST(LockstepRun, OnePlayerWithoutDelayRunsTheRecordingAgain) {
    AppContext app = demo_app();
    (void)played();
    session::set_record_request(session::RecordRequest{"/nonexistent/never.rec", 45});
    for (const std::uint8_t players : {0, 1}) {
        auto report = run(app, Options{.players = players, .delay = 0});
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->compared, 7u) << int(players);  // 0, 45 ... 270
        EXPECT_FALSE(report->recording_mismatch) << int(players);
        EXPECT_FALSE(report->disagreement);
        ASSERT_EQ(report->digests.size(), 1u);
        EXPECT_EQ(updates_of(report->digests[0]),
                  (std::vector<std::uint32_t>{0, 45, 60, 90, 120, 135, 180, 225, 240, 270}));
    }
    EXPECT_TRUE(session::take_record_request());
    auto paused = run(app, Options{.players = 1, .delay = 0, .recording = edited([](auto& entries) {
                                       for (const session::Entry& pause :
                                            {session::Entry{session::entry::MenuPause{100, true}},
                                             session::Entry{session::entry::MenuPause{130, false}}}) {
                                           // In the file's order of updates.
                                           auto at = std::find_if(entries.begin() + 1, entries.end(), [&](auto& e) {
                                               return session::entry_update(e) > session::entry_update(pause);
                                           });
                                           entries.insert(at, pause);
                                       }
                                   })});
    ASSERT_TRUE(paused) << paused.error();
    ASSERT_TRUE(paused->recording_mismatch);
    EXPECT_EQ(paused->recording_mismatch->first.update, 135u);
}

// Only the crc is compared with the recording, and of two recorded digests
// of one update the later line counts.
TEST(LockstepRun, TheRecordingIsComparedByItsCrcAndItsLaterDigest) {
    AppContext app = demo_app();
    struct Case {
        const char* what;
        std::function<void(std::vector<session::Entry>&)> edit;
        std::optional<std::uint32_t> mismatch;
    };
    const Case cases[] = {
        {"another year, time and count", [](auto& e) {
             auto& d = digest_of(e, 90)->digest;
             d.year += 1;
             d.elapsed += 7;
             d.citizens += 1;
         }, std::nullopt},
        {"another crc", [](auto& e) { digest_of(e, 90)->digest.crc ^= 1; }, 90},
        {"a wrong digest followed by the right one", [](auto& e) {
             auto wrong = *digest_of(e, 90);
             wrong.digest.crc ^= 1;
             e.insert(e.begin() + 1, wrong);
         }, std::nullopt},
        {"the right digest followed by a wrong one", [](auto& e) {
             auto wrong = *digest_of(e, 90);
             wrong.digest.crc ^= 1;
             e.push_back(wrong);
         }, 90},
    };
    for (const Case& c : cases) {
        auto report = run(app, Options{.players = 1, .delay = 0, .recording = edited(c.edit)});
        ASSERT_TRUE(report) << c.what << ": " << report.error();
        ASSERT_EQ(report->recording_mismatch.has_value(), c.mismatch.has_value()) << c.what;
        if (c.mismatch) {
            EXPECT_EQ(report->recording_mismatch->first.update, *c.mismatch) << c.what;
            EXPECT_EQ(report->recording_mismatch->first.crc ^ 1, report->recording_mismatch->second.crc) << c.what;
        }
    }
}

// No player ever steps: after 1001 ticks without progress the run is stuck
// at the players' starting update. Players that all wait for a start record
// have no update at all: the run neither ends nor measures a spread.
TEST(LockstepRun, ARunThatCannotMoveIsStuck) {
    AppContext app = demo_app();
    auto stalled = run(app, Options{.stall = 100});
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), "stuck at updates 0..0");

    auto net = session::local_net_new(8, 1);
    std::vector<Peer> waiting(2);
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        waiting[slot].slot = slot;
        waiting[slot].link = std::make_unique<session::LocalNetEndpoint>(net, slot, 2);
    }
    session::RecordedInput input;
    input.queues.resize(2);
    auto none = lockstep_test_run(app, waiting, LockstepTestSetup{.stall = 0, .last_update = 10}, *net, input);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "stuck at updates 0..0");
}

// Without stalls and delays every player steps in every tick: the players
// never drift apart, and the run takes one tick per update.
TEST(LockstepRun, WithoutStallsAndJitterEveryPlayerStepsEveryTick) {
    AppContext app = demo_app();
    auto report = run(app, Options{.jitter = 0, .stall = 0});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->spread, 0u);
    // Updates 0 .. 270 (the recording's last digest), and one tick for the
    // last turns in flight.
    EXPECT_EQ(report->ticks, 272u);
    EXPECT_FALSE(report->disagreement);
    EXPECT_EQ(report->compared, 0u);
}

// Player 1's generator re-seeded at update 100: the host's check of 120
// finds the players differ, shares its town, everyone goes on from it, and
// they agree after it. A player rewound by the reload keeps one digest per
// update. The same seed gives the same run; a player number beyond the
// players corrupts nothing.
TEST(LockstepRun, ACorruptedPlayerIsHealedFromTheHostsTown) {
    AppContext app = demo_app();
    const Options corrupt{.check = 60, .corrupt = Corruption{1, 100}};
    auto report = run(app, corrupt);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->desyncs, (std::vector<std::uint64_t>{120}));
    ASSERT_EQ(report->resyncs.size(), 1u);
    EXPECT_GT(report->resyncs[0], 120u);
    EXPECT_FALSE(report->disagreement);
    for (const auto& list : report->digests) {
        const auto updates = updates_of(list);
        EXPECT_TRUE(std::is_sorted(updates.begin(), updates.end()));
        EXPECT_EQ(std::adjacent_find(updates.begin(), updates.end()), updates.end());
        EXPECT_EQ(updates.back(), 270u);
    }
    // The players' digests after the reload are compared, and agree.
    EXPECT_EQ(report->digests[1].back(), report->digests[0].back());

    auto again = run(app, corrupt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->digests, report->digests);
    EXPECT_EQ(again->ticks, report->ticks);
    EXPECT_EQ(again->spread, report->spread);
    EXPECT_EQ(again->resyncs, report->resyncs);

    auto nobody = run(app, Options{.check = 60, .corrupt = Corruption{7, 100}});
    ASSERT_TRUE(nobody) << nobody.error();
    EXPECT_TRUE(nobody->desyncs.empty());
    EXPECT_TRUE(nobody->resyncs.empty());
    EXPECT_FALSE(nobody->disagreement);
}

TEST(LockstepRun, TheFirstDisagreementComesAfterTheLastResync) {
    const sim::Digest a{60, 0, 1, 10, 0xA}, b{120, 0, 2, 10, 0xB};
    sim::Digest b_other = b;
    b_other.citizens = 11;
    sim::Digest a_other = a;
    a_other.crc = 0xC;
    const std::vector<std::vector<sim::Digest>> lists = {{a, b}, {a, b}, {a_other, b_other, b}, {b_other}};
    // Player 2's later digest of 120 counts; player 3's differs.
    EXPECT_EQ(first_player_disagreement(lists, 60), (PlayerDisagreement{b, 3, b_other}));
    EXPECT_EQ(first_player_disagreement(lists, 0), (PlayerDisagreement{a, 2, a_other}));
    EXPECT_FALSE(first_player_disagreement(lists, 120));
    EXPECT_FALSE(first_player_disagreement({{a, b}}, 0));
}

}  // namespace
}  // namespace hm::app::lockstep_run_tests
