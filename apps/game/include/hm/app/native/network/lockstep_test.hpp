// The in-process lockstep run: every player of one multiplayer game in this
// process, each a headless peer over the in-process test network, which
// delivers every message some ticks late, while a seeded draw makes players
// sit out whole ticks. A recording's commands, shared out among the players,
// are their input; the players' digests are compared with each other and,
// for one player without input delay, with the recording's.
//
// Each town keeps its own shared-animation registry, so players in one
// thread need no exchange of per-thread tables between their steps.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/gameplay/headless/headless_run.hpp"
#include "hm/app/gameplay/network/peer.hpp"
#include "hm/session/link.hpp"
#include "hm/session/recording.hpp"
#include "hm/sim/digest.hpp"

namespace hm::app {

struct AppContext;

inline constexpr std::string_view kNativeNetworkLog = "hollenmark::native::network";

// The seed that a corrupted player's generator is re-seeded from.
inline constexpr std::uint32_t kCorruptSeed = 0xBAD5EED;
// Ticks in a row without progress and without a message in flight after
// which a run is stuck.
inline constexpr std::uint64_t kStuckTicks = 1000;
// The most ticks a message may come late: no later than a run may go without
// progress. A run whose messages could come later would wait for them without
// end, since a message in flight keeps the run from being stuck.
inline constexpr std::uint64_t kMostJitter = kStuckTicks;

// One player's generator re-seeded at the first update at or after `update`
// that it runs. A player beyond the run's players corrupts nothing.
struct Corruption {
    std::uint8_t player = 0;
    std::uint64_t update = 0;
    friend bool operator==(const Corruption&, const Corruption&) = default;
};

// How a run goes, beside its players, network and recorded input.
struct LockstepTestSetup {
    // Player 0's digests are compared with the recording's (one player
    // without input delay; its game replays the recording's menu pauses).
    bool compare = false;
    // The chance in percent that a player sits out a tick; 100 or more: always.
    std::uint64_t stall = 20;
    // The run's own digest interval; 0: only at the recording's digests.
    std::uint64_t every = 60;
    std::optional<Corruption> corrupt{};
    // The run ends once every player has run this update.
    std::uint64_t last_update = 0;
    // Asked at the start of every tick with the lowest running update: true
    // ends the run there with what it has (no verdict on the players;
    // `stopped_at` says where the players stood).
    StopAsked stop{};
};

// The first digest of player 0 that another player took differently.
struct PlayerDisagreement {
    sim::Digest first;  // player 0's
    std::uint8_t player = 0;
    sim::Digest theirs;
    friend bool operator==(const PlayerDisagreement&, const PlayerDisagreement&) = default;
};

struct LockstepTestReport {
    std::optional<PlayerDisagreement> disagreement;
    // The recorded digest and player 0's of the first update whose crc differs.
    std::optional<std::pair<sim::Digest, sim::Digest>> recording_mismatch;
    std::vector<std::vector<sim::Digest>> digests;  // per player, in the order taken
    std::vector<std::uint64_t> desyncs;             // player 0's differing updates
    std::vector<std::uint64_t> resyncs;             // updates at which player 0 shared its town
    std::uint64_t compared = 0;                     // recorded digests compared
    std::uint64_t ticks = 0;
    // The largest distance between the highest and the lowest update of the
    // running players at the end of a tick.
    std::uint64_t spread = 0;
    // The lowest and the highest running update when `stop` ended the run.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> stopped_at;
};

// The players of a run over `net`: one peer per slot (0 and 1 both give one
// player), each started from one start record of `save` with the input delay
// and the digest interval `check`, in replay mode when `compare`.
std::expected<std::vector<Peer>, std::string> lockstep_test_players(AppContext& app, std::span<const std::uint8_t> save,
                                                                    std::uint8_t players, std::uint64_t delay,
                                                                    std::uint64_t check, bool compare,
                                                                    const std::shared_ptr<session::LocalNet>& net);

// Runs the players tick by tick until every player has passed the last
// update with nothing in flight and no town left to share, or until the run
// is stuck ("stuck at updates {}..{}", the lowest and the highest running
// update). A tick: every player handles what arrived; then each draws once
// from the network's generator and, unless it sits out, takes its recorded
// input, the due commands, its duties and digest, and one game frame; then
// the network's clock moves on. A player's error ends the run with its text.
std::expected<LockstepTestReport, std::string> lockstep_test_run(AppContext& app, std::vector<Peer>& players,
                                                                 const LockstepTestSetup& setup,
                                                                 session::LocalNet& net,
                                                                 session::RecordedInput& input);

// The first digest of player 0 after update `after` that another player
// took at the same update with any field different (of two digests of one
// update, a player's later one counts); players in slot order.
std::optional<PlayerDisagreement> first_player_disagreement(const std::vector<std::vector<sim::Digest>>& digests,
                                                            std::uint64_t after);

}  // namespace hm::app
