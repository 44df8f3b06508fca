// The relay's runners: one thread per room whose game the relay runs, fed by
// the connection threads through a queue, stepping its own copy of the game
// and handing its digests and towns to the room.
#include "hm/server/watch.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/net/outside_text.hpp"
#include "hm/server/serve.hpp"
#include "hm/server/server.hpp"

namespace hm::server {
namespace {

namespace pm = net::peer_message;
namespace rm = net::relay_message;
namespace rn = runner_message;

// How long a runner waits for a message before it steps its game again.
constexpr std::chrono::milliseconds kRunnerWait{5};

std::shared_ptr<spdlog::logger> watch_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark_server::watch")};
    return log.value;
}

// The room is checked by its players alone again: its runner is dropped (it
// ends once it has seen the queue's end), and the checks that waited for the
// relay's digest are decided among the players. Called with the state lock held.
void give_up_room(ServerState& state, const std::string& room, std::string_view why) {
    state.runners.erase(room);
    HM_LOG(watch_log(), warn, "room {}: {}; the players check each other", net::shown_text(room), why);
    send_to_room(state, net::unmark_server_runs(state.rooms, room));
}

// Puts a message on the room's queue; a runner that has that many waiting has
// fallen too far behind its players, and its room is given up.
void feed(ServerState& state, const std::string& room, RunnerMessage message) {
    const auto it = state.runners.find(room);
    if (it == state.runners.end()) return;
    auto sent = it->second.send(std::move(message));
    if (!sent && sent.error().status == core::SendStatus::Full) {
        give_up_room(state, room,
                     fmt::format("the server's game fell {} messages behind", state.watch_limits.max_backlog));
    }
}

void handle_report(ServerState& state, const std::string& room, RoomGame& game, WatchReport report) {
    std::visit(core::Overloaded{
                   [&](const WatchDigest& d) {
                       send_to_room(state, net::record_server_digest(state.rooms, room, d.epoch, d.update, d.crc));
                       // Only this room's request: the others' stay for their runners.
                       auto& requests = state.rooms.server_town_requests;
                       const auto mine = std::remove(requests.begin(), requests.end(), room);
                       const bool asked = mine != requests.end();
                       requests.erase(mine, requests.end());
                       watch_send_town_requests(state);
                       if (asked && game.has_game()) game.request_town();
                   },
                   [&](WatchTown& t) {
                       HM_LOG(watch_log(), info, "room {}: the players go on from the server's game at update {}",
                              net::shown_text(room), t.update);
                       const auto it = state.rooms.rooms.find(room);
                       if (it == state.rooms.rooms.end()) return;
                       // One payload for every player.
                       const auto message = std::make_shared<const net::RelayMessage>(rm::Message{
                           net::kRelayPlayer, net::encode_peer_payload(pm::Resync{t.update, std::move(t.save)})});
                       net::Deliveries out;
                       for (const auto& slot : it->second.slots) {
                           if (slot.present) out.emplace_back(slot.connection, message);
                       }
                       send_to_room(state, std::move(out));
                   },
               },
               report);
}

void watch_room_loop(const std::string& room, std::unique_ptr<RoomGame> game, core::Receiver<RunnerMessage> queue,
                     std::shared_ptr<ServerState> state) {
    HM_LOG(watch_log(), info, "room {}: the server runs the game", net::shown_text(room));
    bool started = false;
    for (;;) {
        auto next = queue.receive_for(kRunnerWait);
        if (!next && next.error() == core::ReceiveStatus::Disconnected) break;
        while (next) {
            std::visit(core::Overloaded{
                           [&](rn::Peer& p) {
                               if (auto error = game->handle_message(p.message)) {
                                   HM_LOG(watch_log(), err, "room {}: the server's game: {}",
                                          net::shown_text(room), *error);
                               }
                           },
                           [&](rn::Left& l) {
                               if (game->has_game()) game->player_left(l.player);
                           },
                           [&](rn::TownRequest&) {
                               if (game->has_game()) game->request_town();
                           },
                       },
                       *next);
            // The first message of a runner is the start record: a game that
            // did not take it will never report, so the room's checks must
            // not wait for it.
            if (!started) {
                started = true;
                if (!game->has_game()) {
                    std::lock_guard guard(state->lock);
                    if (const auto it = state->runners.find(room); it != state->runners.end()) {
                        give_up_room(*state, room, "the server's game could not start");
                    }
                }
            }
            next = queue.try_receive();
        }
        auto reports = game->apply_turn();
        if (!reports) {
            HM_LOG(watch_log(), err, "room {}: the server's game: {}", net::shown_text(room), reports.error());
            continue;
        }
        for (auto& report : *reports) {
            std::lock_guard guard(state->lock);
            handle_report(*state, room, *game, std::move(report));
        }
    }
    HM_LOG(watch_log(), info, "room {}: the server stops running the game", net::shown_text(room));
}

// Starts a room's runner and returns the sending end of its queue; nothing
// when the thread could not start.
std::optional<core::Sender<RunnerMessage>> spawn_room_watch(const std::string& room, std::unique_ptr<RoomGame> game,
                                                            std::shared_ptr<ServerState> state) {
    auto channel = core::make_channel<RunnerMessage>({state->watch_limits.max_backlog});
    try {
        std::thread([room, game = std::move(game), queue = std::move(channel.receiver),
                     state = std::move(state)]() mutable {
            set_current_thread_name(fmt::format("watch {}", room));
            watch_room_loop(room, std::move(game), std::move(queue), std::move(state));
        }).detach();
    } catch (const std::system_error& e) {
        HM_LOG(watch_log(), err, "watching a room: {}", e.what());
        return std::nullopt;
    }
    return std::move(channel.sender);
}

std::size_t rooms_run(const ServerState& state) { return state.runners.size(); }

}  // namespace

void watch_on_client_message(ServerState& state, const std::string& room, net::Bytes payload) {
    if (!state.server_game) return;
    auto message = net::decode_peer_payload(payload);
    if (!message) return;
    const auto* start = std::get_if<pm::Start>(&*message);
    if (start != nullptr && start->update == 0 && !state.runners.contains(room)) {
        const auto it = state.rooms.rooms.find(room);
        const auto& game = *state.server_game;
        if (it != state.rooms.rooms.end() && !it->second.server_gave_up && game.new_room_game) {
            const auto& hello = it->second.hello;
            if (hello.data != game.data || hello.mods != game.mods || hello.hooks != 0) {
                HM_LOG(watch_log(), info, "room {}: other game data, mods or rule hooks; the players check each other",
                       net::shown_text(room));
            } else if (rooms_run(state) >= state.watch_limits.max_rooms) {
                HM_LOG(watch_log(), info, "room {}: the server runs {} games already; the players check each other",
                       net::shown_text(room), rooms_run(state));
            } else if (auto runner = spawn_room_watch(room, game.new_room_game(), state.shared_from_this())) {
                state.runners.insert_or_assign(room, std::move(*runner));
                net::mark_server_runs(state.rooms, room);
            } else {
                // A room marked without a runner would wait for the relay's digest for ever.
                give_up_room(state, room, "the server's game could not start");
            }
        }
    }
    feed(state, room, rn::Peer{std::move(*message)});
}

void watch_on_player_left(ServerState& state, const std::string& room, std::uint8_t player) {
    const auto it = state.rooms.rooms.find(room);
    const bool anyone = it != state.rooms.rooms.end() &&
                        std::any_of(it->second.slots.begin(), it->second.slots.end(),
                                    [](const net::PlayerSlot& s) { return s.present; });
    if (anyone) return feed(state, room, rn::Left{player});
    state.runners.erase(room);
}

void watch_send_town_requests(ServerState& state) {
    for (const auto& room : std::exchange(state.rooms.server_town_requests, {})) {
        feed(state, room, rn::TownRequest{});
    }
}

}  // namespace hm::server
