// The lockstep rig: players of the fixture town over the test network or a
// relay, and the reference run without a network.
#include "hm/testkit/lockstep_rig.hpp"
#include "hm/testkit/sim_town.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <thread>
#include <tuple>

#include "hm/core/overloaded.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/model/citizen_animations.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/map_regions.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::testkit {
namespace {

namespace pm = net::peer_message;
namespace cm = net::client_message;
namespace rm = net::relay_message;

// The length of one step as every game passes it.
const float kStep = std::bit_cast<float>(0x3C888723u);

// The fixture town steps without game data, so it gets one empty index, static because callers
// hold a reference.
const formats::ResourceIndex& no_resources() {
    static const formats::ResourceIndex resources;
    return resources;
}

// Queued on the town as applying the command does; the rest acts on tools
// and the screen, which the rig has none of.
void apply(sim::SimState& sim, const sim::PlayerCommand& command) {
    if (const auto* town = std::get_if<sim::player_command::Town>(&command)) {
        if (sim.town) sim.town->changes.commands.push_back(town->command);
    }
}

void step_update(RigPlayer& p, std::uint64_t update, const RigSettings& s) {
    // From here on this player's random state is no longer the one the others have, which later
    // digests can show.
    if (p.reseed_at == update) p.sim.rng = core::rand_seed(0xBADu);
    sim::simulation_step(p.sim, no_resources(), kStep);
    // The interval is tested for zero before the modulo; 0 turns digests off. With 10, digests
    // fall on updates 10, 20 and so on, never on 0. The fixture's digest is taken after the step,
    // that of a saved town before its steps.
    if (update > 0 && s.digest_every > 0 && update % s.digest_every == 0) {
        p.digests[update] = town_digest(*p.sim.town, p.sim.rng);
    }
}

// The file stays with the simulation built from it, since the player's record and the map for its
// digests are read from the file later.
struct LoadedTown {
    sim::SimState sim;
    sim::SaveFile file;
};

// A saved town built as a game of the room builds it: a game of several
// players tracks the data's achievements with none unlocked before it.
std::expected<LoadedTown, std::string> load_town(const session::WatchData& data, std::span<const std::uint8_t> bytes) {
    auto file = sim::parse_save_file(core::Bytes(bytes.data(), bytes.size()));
    if (!file) return std::unexpected(file.error().to_string());
    auto simulation = sim::simulation_from_save(data.resources, file->state, data.mods);
    if (!simulation) return std::unexpected(simulation.error().to_string());
    if (simulation->town) {
        // Installed only for a town that came without shared characters, so existing ones are
        // kept.
        if (simulation->town->shared_characters.empty()) sim::install_citizen_animations(*simulation->town);
        // Registration returns the region list that place_map_regions needs, so it comes first. A
        // save without continuity data keeps the regions as registered.
        const std::vector<std::uint64_t> regions =
            sim::register_town_regions(data.resources, simulation->scheduler, simulation->town->town_map.side(),
                                       sim::game_snapshot(file->state).start_condition);
        if (file->continuity) sim::place_map_regions(simulation->scheduler, regions, *file->continuity);
    }
    sim::achievements_start(*simulation, data.resources, false);
    // Works on the tracker and the definitions of the simulation just started, so it must follow
    // achievements_start.
    sim::achievements_restore(simulation->achievement_tracker, simulation->achievement_definitions, file->state);
    return LoadedTown{std::move(*simulation), std::move(*file)};
}

void install_town(RigPlayer& p, LoadedTown town) {
    // Read before the file is moved away two lines below.
    p.record = sim::game_snapshot(town.file.state);
    p.sim = std::move(town.sim);
    p.loaded = std::move(town.file);
}

// The speed and the pause a command sets; false for any other command.
bool apply_pace(RigPlayer& p, const sim::PlayerCommand& command) {
    namespace pc = sim::player_command;
    if (const auto* speed = std::get_if<pc::SetSpeed>(&command)) {
        // The speed indexes kRigSteps in saved_steps, so a larger value is cut: 7 becomes 3.
        p.speed = std::min<std::uint8_t>(speed->speed, 3);
        return true;
    }
    if (const auto* paused = std::get_if<pc::SetPaused>(&command)) {
        // The pause is kept apart from the speed, so a game that goes on again has the speed it
        // had before.
        p.paused = paused->paused;
        return true;
    }
    return false;
}

// What a player's game does with a command of the saved town; the rig's
// players start no tools, so town commands go to the simulation without one.
void apply_saved(RigPlayer& p, const sim::PlayerCommand& command) {
    // Pace and town name belong to the player's own state and are handled here; the remaining
    // commands go to the simulation.
    if (apply_pace(p, command)) return;
    if (const auto* rename = std::get_if<sim::player_command::RenameTown>(&command)) {
        // The record is part of the digest's input, so the rename has to reach it on every player
        // at the same update.
        p.record.town_name = rename->name;
    } else {
        (void)sim::apply_player_command(p.sim, p.saved->data->resources, command, nullptr);
    }
}

// The speed and pause of an update once its commands are applied, kept as
// long as the lockstep keeps its turns: a save holds neither, so a player
// that goes back to a town of an earlier update takes them from here.
void note_pace(RigPlayer& p, std::uint64_t update) {
    // After a return to an earlier update, the notes of later ones belong to turns that will be
    // taken again, so they are dropped.
    p.pace.erase(p.pace.upper_bound(update), p.pace.end());
    p.pace[update] = {p.speed, p.paused};
    // The test keeps the unsigned subtraction from wrapping, which would erase every note during
    // the first updates.
    if (update >= session::kHistorySpan)
        p.pace.erase(p.pace.begin(), p.pace.lower_bound(update - session::kHistorySpan));
}

void saved_steps(RigPlayer& p) {
    // A paused game still goes through the iteration, with 0 steps.
    const std::uint32_t steps = p.paused ? 0 : kRigSteps[p.speed];
    const auto result =
        sim::simulation_iterate(p.sim, p.saved->data->resources, *p.texts, p.record, steps, kStep, true);
    // This comes after note_pace, so the note holds the speed these steps ran with. go_on_from
    // starts from that note and runs the same steps again.
    if (result.alert) p.speed = 0;
}

// An update of the saved town: its commands, the digest of the town they
// left, then the steps.
void saved_update(RigPlayer& p, std::uint64_t update, const RigSettings& s,
                  const std::vector<const sim::PlayerCommand*>& commands) {
    for (const auto* command : commands) apply_saved(p, *command);
    // Noted after the commands and before the steps, the same point at which the relay's town is
    // taken.
    note_pace(p, update);
    if (update > 0 && s.digest_every > 0 && update % s.digest_every == 0) {
        // The digest of the room's games, the relay's own among them.
        sim::NewGameSaveInput input;
        if (p.loaded.state.map) input.map = *p.loaded.state.map;
        input.params = p.record;
        input.achievements = sim::achievement_records_of(p.sim);
        // On failure only the error is kept. No digest is stored for the update, so rig_round has
        // nothing to report.
        const auto digest = sim::town_digest(p.sim, p.saved->data->resources, *p.texts, input, update);
        if (digest)
            p.digests[update] = digest->crc;
        else
            p.errors.push_back(digest.error());
    }
    // After the digest, so the digest of this very update is not touched by the new seed; only
    // later ones can differ.
    if (p.reseed_at == update) p.sim.rng = core::rand_seed(0xBADu);
    saved_steps(p);
}

void take_update(RigPlayer& p, std::uint64_t update, const RigSettings& s,
                 const std::vector<const sim::PlayerCommand*>& commands) {
    if (p.saved) return saved_update(p, update, s, commands);
    for (const auto* command : commands) apply(p.sim, *command);
    step_update(p, update, s);
}

// Hands the script's commands given up to `update` to the lockstep state.
void schedule_given(RigPlayer& p, std::uint64_t update) {
    // The script must be sorted by update, because the loop stops at the first later command.
    // p.scheduled only moves forward, so a command is handed over once even when updates are taken
    // again.
    while (p.scheduled < p.script.size() && p.script[p.scheduled].update <= update) {
        const auto& c = p.script[p.scheduled++];
        session::lockstep_schedule_command(*p.lockstep, c.update, c.command);
    }
}

// The relay's town at `update` (its commands applied): loaded, the turns after
// it taken again in the next epoch, and the steps of the update run. The
// speed and pause are those of that update: a player behind it takes the
// commands up to it for them (their turns came before the town), a player
// ahead of it goes back to what it noted.
void go_on_from(RigPlayer& p, const net::peer_message::Resync& resync) {
    if (!p.saved || !p.lockstep) return;
    // Loaded before anything is changed: if the town cannot be read, the player keeps its own town
    // and its turns.
    auto town = load_town(*p.saved->data, resync.save);
    if (!town) {
        p.errors.push_back("the town of update " + std::to_string(resync.update) + ": " + town.error());
        return;
    }
    auto& ls = *p.lockstep;
    // Catches up to the relay's update. A player whose last turn is 7 takes 8, 9 and 10 for a town
    // of update 10; one that has taken no turn begins at 0. A player already at or past the update
    // skips the loop.
    while (!ls.last_taken || *ls.last_taken < resync.update) {
        const std::uint64_t next = ls.last_taken ? *ls.last_taken + 1 : 0;
        auto due = session::lockstep_take_due(ls, next);
        // A turn that is not there ends the catching up, and the restart below decides whether the
        // player can go on.
        if (!due) break;
        // Only the pace is applied. The loaded town already holds the effects of the other
        // commands, and its record replaces the player's.
        for (const auto& [player, command] : *due) (void)apply_pace(p, command);
        note_pace(p, next);
        // The script goes on as in rig_round, so commands that fall due during the catching up are
        // still sent.
        schedule_given(p, next + 1);
    }
    // Tried before the town is installed, so a refused restart leaves the player's town as it was.
    if (!session::lockstep_restart_at(ls, resync.update)) {
        p.errors.push_back("no restart at update " + std::to_string(resync.update));
        return;
    }
    // For a player ahead this is the older pace: at update 14 with a town of update 10, it takes
    // the note of 10 and not its present speed.
    if (const auto it = p.pace.find(resync.update); it != p.pace.end()) std::tie(p.speed, p.paused) = it->second;
    install_town(p, std::move(*town));
    p.resyncs.push_back(resync.update);
    // Same order as in saved_update, where the seed is set just before the steps.
    if (p.reseed_at == resync.update) p.sim.rng = core::rand_seed(0xBADu);
    // The town arrives with its commands applied but its steps not yet run. The next turn that
    // rig_round takes is the one after it, so the steps must run here.
    saved_steps(p);
}

void start_lockstep(RigPlayer& p, const pm::Start& start) {
    // The lockstep must exist before schedule_given, which hands it the commands of update 0 so
    // that they are ready before the first turn.
    p.lockstep = session::lockstep_from_start(start, p.slot);
    schedule_given(p, 0);
}

void feed(RigPlayer& p, std::vector<session::ReceivedPeerMessage> messages) {
    for (auto& [from, message] : messages) {
        // Without a Start there is no lockstep to take turns or digests, so other messages wait in
        // p.early in the order they came.
        if (!p.lockstep && !std::holds_alternative<pm::Start>(message)) {
            p.early.push_back({from, std::move(message)});
            continue;
        }
        std::visit(core::Overloaded{
                       [&](pm::Turn& m) { session::lockstep_receive_turn(*p.lockstep, std::move(m)); },
                       [&](pm::Digest& m) {
                           // Recording gives a verdict only for some digests; without one nothing
                           // is noted.
                           if (auto v = session::lockstep_record_digest(*p.lockstep, m.player, m.epoch, m.update,
                                                                        m.crc)) {
                               p.verdicts.emplace_back(m.update, *v);
                           }
                       },
                       [&](pm::DigestVerdict& m) { p.verdicts.emplace_back(m.update, m.agree); },
                       [&](pm::SendYourTown& m) { p.town_requests.push_back(m.update); },
                       [&](pm::Resync& m) {
                           // Only the relay may replace a town. A Resync sent by another player is
                           // ignored.
                           if (from == net::kRelayPlayer) go_on_from(p, m);
                       },
                       [&](pm::Start& m) {
                           // A second Start is ignored, since it would throw away the turns
                           // already taken.
                           if (p.lockstep) return;
                           start_lockstep(p, m);
                           // The exchange empties p.early before the nested call, and the lockstep
                           // is set by now, so the waiting messages are handled in order and none
                           // is put back.
                           feed(p, std::exchange(p.early, {}));
                       },
                       [&](auto&) {},
                   },
                   message);
    }
}

void send_outbox(RigPlayer& p) {
    for (const auto& m : session::lockstep_take_outbox(*p.lockstep)) p.link->link_send(std::nullopt, m);
}

// Offers the digest to the link first. If the link does not take it, the players compare among
// themselves: the others send theirs to player 0, who records its own directly. The epoch goes
// along, so a digest from before a restart can be told from one after it.
void report_digest(RigPlayer& p, std::uint64_t update) {
    auto& ls = *p.lockstep;
    const auto crc = rig_crc(p.digests.at(update));
    if (p.link->link_send_digest(ls.epoch, update, crc)) return;
    if (p.slot != 0) return p.link->link_send(0, pm::Digest{p.slot, ls.epoch, update, crc});
    if (auto v = session::lockstep_record_digest(ls, 0, ls.epoch, update, crc)) p.verdicts.emplace_back(update, *v);
}

pm::Start start_record(std::uint8_t players, const RigSettings& s) {
    pm::Start start;
    start.players = players;
    start.input_delay = s.input_delay;
    // The interval goes to all players in the same record, so they compute digests for the same
    // updates.
    start.digest_interval = s.digest_every;
    if (s.saved) {
        start.save = s.saved->save;
    } else {
        start.save = {'f', 'i', 'x', 't', 'u', 'r', 'e'};  // every player builds the fixture town itself
    }
    return start;
}

// Advances the state in place and returns it. The state must not be 0, because shifts and xors
// would keep it 0 forever.
std::uint64_t xorshift(std::uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

}  // namespace

// Builds a player without link, script or lockstep; the run functions add those. A saved town gets
// its own simulation and texts per player, while the saved data itself is shared through the
// settings.
std::unique_ptr<RigPlayer> rig_player(std::uint8_t slot, const RigSettings& settings) {
    if (settings.saved) {
        auto p = std::make_unique<RigPlayer>(RigPlayer{.slot = slot});
        p->saved = settings.saved;
        p->texts = std::make_unique<sim::SimStringTables>(settings.saved->data->resources);
        auto town = load_town(*settings.saved->data, settings.saved->save);
        if (!town) {
            std::fprintf(stderr, "the rig's saved town does not load: %s\n", town.error().c_str());
            // No run is possible without the town, so the process ends here instead of returning a
            // half-built player.
            std::abort();
        }
        install_town(*p, std::move(*town));
        return p;
    }
    auto p = std::make_unique<RigPlayer>(RigPlayer{.slot = slot, .kit = fixture_town(settings.citizens)});
    // Its buildings and citizens scheduled as the town model registers them.
    p->sim = sim_from_kit(p->kit);
    // The fixture's production limits: none.
    for (std::size_t c = 0; c < sim::kStockCategories; ++c) p->sim.stock.limit[c] = 1000;
    return p;
}

std::uint32_t rig_crc(std::uint64_t town_digest) {
    // Folds the upper half into the lower: 0x0000000100000003 becomes 2. A value below 2^32 comes
    // out unchanged.
    return static_cast<std::uint32_t>(town_digest ^ (town_digest >> 32));
}

// One turn of a player's loop: receive, take at most one update, then send. Returns whether an
// update was taken, which run_relay_rig uses to decide if it may sleep.
bool rig_round(RigPlayer& p, const RigSettings& s) {
    feed(p, p.link->link_poll());
    if (!p.lockstep) return false;
    // Bound after feed, which may create the lockstep or set it back to an earlier update; the
    // next update has to be worked out from that newer state.
    auto& ls = *p.lockstep;
    const std::uint64_t next = ls.last_taken ? *ls.last_taken + 1 : 0;
    bool took = false;
    if (next < s.updates) {
        // Without a result the update cannot be taken yet, and the same one is tried again in the
        // next round.
        if (auto due = session::lockstep_take_due(ls, next)) {
            // The pointers lead into due, which lives until the update has been taken.
            std::vector<const sim::PlayerCommand*> commands;
            for (const auto& [player, command] : *due) commands.push_back(&command);
            take_update(p, next, s, commands);
            if (p.digests.contains(next)) report_digest(p, next);
            // Commands given at the following update are handed over now, before the outbox goes
            // out below.
            schedule_given(p, next + 1);
            took = true;
        }
    }
    // Also when no update was taken: others may be waiting for what this player has to send.
    send_outbox(p);
    return took;
}

bool rig_done(const RigPlayer& p, const RigSettings& s) {
    // Updates count from 0, so with 100 updates a player is done once 99 is taken.
    return p.lockstep && p.lockstep->last_taken && *p.lockstep->last_taken + 1 >= s.updates;
}

// Plays the scripts on a single town, with no lockstep, link or reseeding, and returns the digests
// that synchronized players should reach.
std::map<std::uint64_t, std::uint64_t> rig_reference(const RigSettings& settings,
                                                     const std::vector<std::vector<RigCommand>>& scripts) {
    auto p = rig_player(0, settings);
    for (std::uint64_t u = 0; u < settings.updates; ++u) {
        std::vector<const sim::PlayerCommand*> commands;
        for (const auto& script : scripts) {
            for (const auto& c : script) {
                // A command acts input_delay updates after it was given: given at 5 with a delay
                // of 3, it is applied at 8. Within one update the commands go by player and then
                // by script order.
                if (c.update + settings.input_delay == u) commands.push_back(&c.command);
            }
        }
        take_update(*p, u, settings, commands);
    }
    return p->digests;
}

RigRun run_local_rig(const RigSettings& settings, const std::vector<std::vector<RigCommand>>& scripts,
                     const LocalRigOptions& options) {
    RigRun run;
    const auto count = static_cast<std::uint8_t>(scripts.size());
    auto net = session::local_net_new(options.jitter, options.seed);
    const auto start = start_record(count, settings);
    for (std::uint8_t i = 0; i < count; ++i) {
        auto p = rig_player(i, settings);
        p->link = std::make_shared<session::LocalNetEndpoint>(net, i, count);
        p->script = scripts[i];
        if (options.reseed && options.reseed->first == i) p->reseed_at = options.reseed->second;
        // Every player starts from the same record directly, so no Start has to cross the network.
        start_lockstep(*p, start);
        run.players.push_back(std::move(p));
    }
    // Always odd and therefore never 0, as xorshift needs. The same seed repeats the same stalls.
    std::uint64_t stalls = options.seed * 2 + 1;
    // A bound for runs that never finish: 100 updates with a jitter of 2 give 200 * 4 * 8 = 6400
    // rounds.
    const std::uint64_t max_rounds = (settings.updates + 100) * (options.jitter + 2) * 8;
    for (; run.rounds < max_rounds; ++run.rounds) {
        for (auto& p : run.players) {
            // A stalled player misses the whole round, receiving and sending included. With 25
            // this hits about a quarter of the rounds.
            if (options.stall_percent > 0 && xorshift(stalls) % 100 < options.stall_percent) continue;
            rig_round(*p, settings);
        }
        // The network moves on once per round, after all players had their chance, so delays are
        // counted in rounds and not in real time.
        session::local_net_tick(*net);
        const bool all_done = std::all_of(run.players.begin(), run.players.end(),
                                          [&](const auto& p) { return rig_done(*p, settings); });
        // Taking the last update is not enough, as the last digests may still be under way.
        if (all_done && net->in_flight.empty()) {
            run.finished = true;
            break;
        }
    }
    return run;
}

// The common case of the overload below: a player has heard enough once it holds the wanted number
// of verdicts.
RigRun run_relay_rig(const std::string& address, const RigSettings& settings,
                     const std::vector<std::vector<RigCommand>>& scripts,
                     std::optional<std::pair<std::uint8_t, std::uint64_t>> reseed, std::size_t verdicts,
                     std::chrono::steady_clock::time_point deadline) {
    return run_relay_rig(
        address, settings, scripts, reseed, [verdicts](const RigPlayer& p) { return p.verdicts.size() >= verdicts; },
        deadline);
}

RigRun run_relay_rig(const std::string& address, const RigSettings& settings,
                     const std::vector<std::vector<RigCommand>>& scripts,
                     std::optional<std::pair<std::uint8_t, std::uint64_t>> reseed,
                     const std::function<bool(const RigPlayer&)>& heard,
                     std::chrono::steady_clock::time_point deadline) {
    // Counts the rooms of this process, so that runs after one another on one relay get different
    // codes: RIG1, RIG2.
    static std::uint64_t rooms = 0;
    const auto code = "RIG" + std::to_string(++rooms);
    RigRun run;
    const auto count = static_cast<std::uint8_t>(scripts.size());
    const auto wait_for = [&](auto&& ready) {
        // The condition is tested before the deadline, so something already true counts even when
        // time is up.
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    // Polls the link for the dialog's relay events until one of the kind comes.
    const auto wait_event = [&](RigPlayer& p, auto is_it) {
        return wait_for([&] {
            feed(p, p.link->link_poll());
            for (const auto& e : p.relay->take_relay_events()) {
                if (is_it(e)) return true;
            }
            return false;
        });
    };
    // The next player connects only after this one is confirmed in the room, so players enter in
    // the order of their slots. If a confirmation does not come in time, the run is returned as it
    // stands, with finished not set.
    for (std::uint8_t i = 0; i < count; ++i) {
        auto p = rig_player(i, settings);
        p->relay = std::make_shared<session::RelayLink>(net::connect_relay(address));
        p->link = p->relay;
        p->script = scripts[i];
        if (reseed && reseed->first == i) p->reseed_at = reseed->second;
        if (settings.saved) {
            // The game's own data and no rule hooks: a relay with this game runs the room.
            p->relay->send_relay(cm::Hello{net::kProtocolVersion, "rig", settings.saved->data_fingerprint,
                                           settings.saved->mods_fingerprint, 0});
        } else {
            p->relay->send_relay(cm::Hello{net::kProtocolVersion, "rig", 1, 2, 3});
        }
        // The first player opens the room under the code and the rest join by it.
        if (i == 0) {
            p->relay->send_relay(cm::CreateRoom{code, std::nullopt});
            if (!wait_event(*p, [](const net::RelayMessage& e) { return std::holds_alternative<rm::Created>(e); }))
                return run;
        } else {
            p->relay->send_relay(cm::JoinRoom{code, std::nullopt});
            if (!wait_event(*p, [](const net::RelayMessage& e) { return std::holds_alternative<rm::Joined>(e); }))
                return run;
        }
        run.players.push_back(std::move(p));
    }
    // The scripts must name at least one player, since front() needs one.
    auto& host = *run.players.front();
    std::size_t joined = 0;
    if (!wait_for([&] {
            feed(host, host.link->link_poll());
            // Each call brings only the newly joined, so they are added up. The host does not
            // count itself: with 3 players it waits for two.
            joined += host.link->link_take_joined().size();
            return joined + 1 >= count;
        }))
        return run;
    const auto start = start_record(count, settings);
    // The host starts itself and sends the record to the others, who start when feed meets it. It
    // waited for them to join first, so that the Start finds them in the room.
    start_lockstep(host, start);
    host.link->link_send(std::nullopt, start);

    for (;;) {
        bool progress = false;
        // The call stands on the left of the or, so each player gets its round even when an
        // earlier one made progress.
        for (auto& p : run.players) progress = rig_round(*p, settings) || progress;
        ++run.rounds;
        // Verdicts can arrive after the last update, so the rounds go on until each player has
        // also heard what the caller asked for.
        const bool all_done = std::all_of(run.players.begin(), run.players.end(), [&](const auto& p) {
            return rig_done(*p, settings) && heard(*p);
        });
        if (all_done) {
            run.finished = true;
            break;
        }
        // Tested after completion, so a run that finishes in its last round still counts as
        // finished.
        if (std::chrono::steady_clock::now() > deadline) break;
        // Sleeps only when no player could take an update and the next move depends on messages
        // from the relay.
        if (!progress) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return run;
}

}  // namespace hm::testkit
