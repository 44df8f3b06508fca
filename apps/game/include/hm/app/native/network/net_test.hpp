// The relay run: one player of a multiplayer game over a real relay, without
// a window. Several processes play it against one relay and room, one as host
// and the others joining; each feeds its share of a recording's commands into
// its game, prints a digest line every 60 updates, and leaves when the
// recording is used up, so that comparing the processes' lines shows whether
// the players stayed in step.
//
// Every wait is bounded: a relay event, the host's start record and the other
// players' turns are each waited for at most kNetTestWaitLimit. The clock and
// the sleep come through `WaitClock`, so that a test runs the waits without
// waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/gameplay/headless/headless_run.hpp"
#include "hm/app/gameplay/network/peer.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/session/link.hpp"
#include "hm/session/recording.hpp"

namespace hm::app {

struct AppContext;
struct LoopContext;

inline constexpr std::chrono::seconds kNetTestWaitLimit{120};
inline constexpr std::chrono::milliseconds kNetTestEventPoll{5};
inline constexpr std::chrono::milliseconds kNetTestStartPoll{2};
inline constexpr std::chrono::microseconds kNetTestTurnPoll{500};
inline constexpr std::chrono::milliseconds kNetTestLinger{1500};
// The digest lines' interval, whatever the session's digest interval.
inline constexpr std::uint64_t kNetTestDigestEvery = 60;
// The session's digest interval and the input delay when none is given.
inline constexpr std::uint64_t kNetTestDefaultCheck = 120;
inline constexpr std::uint64_t kNetTestDefaultDelay = 6;

// The time and the sleep of the waits.
class WaitClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WaitClock() = default;
    virtual TimePoint now() = 0;
    virtual void sleep(std::chrono::microseconds span) = 0;
};

// The steady clock and a real sleep.
WaitClock& system_wait_clock();

// Accepts one relay event (a player joined, the kept town ...): the wait ends there.
using RelayEventCondition = std::function<bool(const net::RelayMessage&)>;

// Polls the relay every 5 ms until `accept` takes one of its events (the
// events after it in the same batch are dropped). The peer messages that the
// polls decode are appended to `kept`, so that a start record arriving during
// a wait is not lost. "relay: {}" for a relay error event or a connection
// closed with its reason; "waited too long for {what}" after 120 s;
// "stopped" once `stop` (asked with update 0 at every poll) says so.
std::expected<void, std::string> net_test_wait_for(session::RelayLink& link, WaitClock& clock, std::string_view what,
                                                   const RelayEventCondition& accept,
                                                   std::vector<session::ReceivedPeerMessage>& kept,
                                                   const StopAsked& stop = {});

// Where a player stands once the relay has answered its room request.
struct NetTestRoom {
    std::uint8_t slot = 0;                   // the relay's slot for a joiner, 0 for the host
    std::optional<std::uint64_t> kept_update;  // the host's: the update of the town the relay keeps
    std::vector<session::ReceivedPeerMessage> early;  // peer messages that came meanwhile
};

// Sends the Hello, then creates (host) or joins the room `room` without a
// password, and waits ("the room") for the relay's `Created` or `Joined`.
std::expected<NetTestRoom, std::string> net_test_enter_room(session::RelayLink& link, WaitClock& clock,
                                                            const net::client_message::Hello& hello, bool host,
                                                            const std::string& room, const StopAsked& stop = {});

// The update past which a player stops: the recording's last update + the
// input delay + 1, saturating.
std::uint64_t net_test_last_update(std::uint64_t recording_last, std::uint64_t delay);

// Starts the game as host: the save offered to the relay for keeping (at
// update 0), a start record of the save, the players, the input delay and the
// digest interval sent to every other player, and the peer's own game started
// from the same record with what the peer kept. The start's error text.
std::expected<void, std::string> net_test_host_start(Peer& peer, LoopContext& ctx, std::span<const std::uint8_t> save,
                                                     std::uint8_t players, std::uint64_t delay, std::uint64_t check);

struct NetTestInputs {
    bool host = false;
    std::uint8_t players = 1;
    // The host's: the update of the town that the relay keeps for the room.
    std::optional<std::uint64_t> kept_update;
    // The host starts from the kept town when there is one.
    bool resume = false;
    std::filesystem::path save_path;
    std::uint64_t check = kNetTestDefaultCheck;
    std::uint64_t delay = kNetTestDefaultDelay;
    // The game's generator is re-seeded once, at the first update at or after this one.
    std::optional<std::uint64_t> corrupt;
    // net_test_last_update of the recording.
    std::uint64_t last_update = 0;
    // The recording shared out among the players, without menu pauses.
    session::RecordedInput recorded;
    std::uint8_t slot = 0;
    // The player leaves once its update reaches this one.
    std::optional<std::uint64_t> leave_at;
    // Peer messages that came before the play (NetTestRoom::early).
    std::vector<session::ReceivedPeerMessage> early;
    // Asked at every wait's poll (with update 0) and before every update of
    // the game (with its update): true ends the play there, without the
    // lingering.
    StopAsked stop{};
};

struct NetTestResult {
    std::vector<std::string> lines;       // the digest lines, in order
    std::vector<std::uint64_t> desyncs;   // the updates whose digests differed
    std::vector<std::uint64_t> resyncs;   // the updates at which this player shared its town
};

// Plays the game over the link until its update passes the last update (or
// reaches the leave-at update), then lingers 1.5 s answering the others
// without advancing. The host first waits for the players ("the players"),
// fetches the kept town when resuming one ("the kept town") or reads the save
// file, and starts the game. Every digest line also goes to `print` as it is
// taken. A joiner without a start record, or a game without progress, for
// 120 s ends with "waited too long for the start" or "... for the other
// players"; the save file's, the relay's and the game's errors end it too.
// Stopped before its game starts, the play ends with "stopped"; once the
// game runs, with the result so far.
std::expected<NetTestResult, std::string> net_test_play(AppContext& app, std::unique_ptr<session::RelayLink> link,
                                                        NetTestInputs inputs, WaitClock& clock,
                                                        const std::function<void(const std::string&)>& print);

}  // namespace hm::app
