// A lockstep rig: several players, each a simulation of the fixture town with
// its own lockstep state, game link and command script, stepped round by
// round on one thread. Per round a player polls its link, feeds what came to
// its lockstep state, takes its next update when every turn is in, applies
// that update's commands, steps, digests every so many updates and sends what
// its lockstep state closed. The players meet over the in-process test
// network or over a relay; a run without any network applying the same
// commands is the reference they must equal.
//
// Town commands are queued on the town, as applying a player command does.
//
// In the saved-town mode every player loads one saved town on game data
// instead, as a game of the room does: the file's town with its achievements
// going on from the save; at each update the commands, then the state digest
// (every so many updates), then the steps of the speed table; and a town sent
// by the relay's game (`Resync` from player 255) is loaded and gone on from.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/session/link.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/session/watch.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::testkit {

// A command that a player gives at an update; it runs input delay updates later.
struct RigCommand {
    std::uint64_t update = 0;
    sim::PlayerCommand command;
};

// The town of the saved-town mode and the fingerprints of its data, which the
// players' `Hello` carries (a relay with the same game then runs the room).
struct RigSavedTown {
    std::shared_ptr<const session::WatchData> data;
    std::vector<std::uint8_t> save;
    std::uint32_t data_fingerprint = 0;
    std::uint32_t mods_fingerprint = 0;
};

struct RigSettings {
    std::uint64_t updates = 600;       // each player takes updates 0 .. updates - 1
    std::uint64_t digest_every = 60;   // digests after the steps of updates 60, 120, ... (saved town: before)
    std::uint64_t input_delay = 6;
    std::size_t citizens = 30;         // of the fixture town
    std::shared_ptr<const RigSavedTown> saved{};  // the saved-town mode; none: the fixture town
};

struct RigPlayer {
    std::uint8_t slot = 0;
    TownKit kit{};  // keeps what the town points at
    sim::SimState sim{};
    std::optional<session::Lockstep> lockstep{};  // none until the start record
    std::shared_ptr<session::GameLink> link{};
    std::shared_ptr<session::RelayLink> relay{};  // the same link, over a relay
    std::vector<RigCommand> script{};
    std::size_t scheduled = 0;  // script entries handed to the lockstep state
    // A fault: the generator is reseeded before the step of this update.
    std::optional<std::uint64_t> reseed_at{};
    std::map<std::uint64_t, std::uint64_t> digests{};  // update -> town digest after its step
    std::vector<std::pair<std::uint64_t, bool>> verdicts{};
    std::vector<std::uint64_t> town_requests{};
    std::vector<session::ReceivedPeerMessage> early{};  // what came before the start record

    // The saved-town mode only.
    std::shared_ptr<const RigSavedTown> saved{};
    std::unique_ptr<sim::SimStringTables> texts{};
    sim::SaveFile loaded{};        // the save the town was loaded from, the base of its digest
    sim::NewGameParams record{};   // with the town's current name
    std::uint8_t speed = 0;        // index into the speed table
    bool paused = false;
    std::map<std::uint64_t, std::pair<std::uint8_t, bool>> pace{};  // update -> speed and pause after its commands
    std::vector<std::uint64_t> resyncs{};  // the updates of the relay's towns gone on from
    std::vector<std::string> errors{};     // towns that could not be loaded or digested
};

// A player with the fixture town in its simulation, every citizen scheduled;
// in the saved-town mode with the saved town loaded (a town that cannot be
// loaded stops the test program: a broken fixture).
std::unique_ptr<RigPlayer> rig_player(std::uint8_t slot, const RigSettings& settings);

// The steps of one update at the speed table's speed 0 to 3 (saved-town mode).
inline constexpr std::uint32_t kRigSteps[4] = {1, 2, 5, 10};

// The digest of a town as the players exchange it (a state digest stays as it is).
std::uint32_t rig_crc(std::uint64_t town_digest);

// One round of one player; true when it took an update.
bool rig_round(RigPlayer& player, const RigSettings& settings);
bool rig_done(const RigPlayer& player, const RigSettings& settings);

// The commands of every player applied at update + input delay, player by
// player in slot order, without a network; the digests at the same updates.
std::map<std::uint64_t, std::uint64_t> rig_reference(const RigSettings& settings,
                                                     const std::vector<std::vector<RigCommand>>& scripts);

struct LocalRigOptions {
    std::uint64_t jitter = 8;
    std::uint64_t seed = 1;
    unsigned stall_percent = 0;  // the chance that a player sits a round out
    std::optional<std::pair<std::uint8_t, std::uint64_t>> reseed;  // player, update
};

struct RigRun {
    std::vector<std::unique_ptr<RigPlayer>> players;
    std::uint64_t rounds = 0;
    bool finished = false;  // every player took every update and every verdict came
};

// One player per script over the in-process test network, for a bounded
// number of rounds.
RigRun run_local_rig(const RigSettings& settings, const std::vector<std::vector<RigCommand>>& scripts,
                     const LocalRigOptions& options);

// One player per script over the relay at `address` ("ws://..."): the first
// creates the room, the others join, the first sends the start record; then
// rounds until every player took every update and heard `verdicts` digest
// verdicts, or the deadline passes.
RigRun run_relay_rig(const std::string& address, const RigSettings& settings,
                     const std::vector<std::vector<RigCommand>>& scripts,
                     std::optional<std::pair<std::uint8_t, std::uint64_t>> reseed, std::size_t verdicts,
                     std::chrono::steady_clock::time_point deadline);
// The same, until every player took every update and `heard` holds for it.
RigRun run_relay_rig(const std::string& address, const RigSettings& settings,
                     const std::vector<std::vector<RigCommand>>& scripts,
                     std::optional<std::pair<std::uint8_t, std::uint64_t>> reseed,
                     const std::function<bool(const RigPlayer&)>& heard,
                     std::chrono::steady_clock::time_point deadline);

}  // namespace hm::testkit
