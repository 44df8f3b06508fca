// Room dispatch: what each game-to-relay message does to the table, and what
// goes out because of it.
#include "hm/net/rooms.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/core.h>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/overloaded.hpp"

namespace hm::net {
namespace {

namespace cm = client_message;
namespace rm = relay_message;

constexpr std::string_view kLogTarget = "hollenmark_net::rooms";
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ";

std::shared_ptr<spdlog::logger> rooms_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger(kLogTarget)};
    return log.value;
}

void reply_error(RoomReply& reply, std::uint64_t connection, std::string text) {
    reply.deliveries.push_back({connection, rm::Error{std::move(text)}});
}

HelloRecord hello_record(const cm::Hello& m) { return {m.version, m.data, m.mods, m.hooks, m.protocol}; }

std::optional<std::string> compatibility_text(const HelloRecord& host, const HelloRecord& joiner) {
    if (host.version != joiner.version) {
        return fmt::format("the host runs {}, and this game runs {}: use the same version", host.version,
                           joiner.version);
    }
    if (host.data != joiner.data) return "this game's data differs from the host's";
    if (host.mods != joiner.mods) return "this game's mods differ from the host's: enable the same ones";
    if (host.hooks != joiner.hooks) return "this game's rule hooks differ from the host's: use the same Hooks folder";
    return std::nullopt;
}

// A town is kept only for a room whose password ties it to the same players
// when they meet again; without one, anyone who learns the code could take it.
bool room_keeps_towns(const Rooms& rooms, std::string_view code, const Room& room) {
    return rooms.store && room.password.has_value() && is_keepable_room_code(code);
}

// Why the sender may not pass this payload on, or nothing when it may. Only
// the leading fields are read: a payload that cannot be read that far is
// refused by every game's own reader, so it is passed on unchanged.
std::optional<std::string> payload_refusal(const Room& room, std::uint8_t sender, Bytes payload) {
    WireReader r(payload);
    const auto index = r.read_variant_index(7);
    if (!index) return std::nullopt;
    switch (*index) {
        case 0:    // Turn
        case 1: {  // Digest
            const auto player = r.read_u8();
            if (player && *player != sender) return std::string(kOwnTurnsOnly);
            return std::nullopt;
        }
        case 2:  // SendYourTown
        case 3:  // DigestVerdict
            return std::string(kRelayOnly);
        case 4:  // Resync
            if (sender == 0 || room.town_asked == sender) return std::nullopt;
            return std::string(kResyncRefused);
        case 5:  // Start
            if (sender != 0) return std::string(kHostOnly);
            return std::nullopt;
        default: {  // PlayerStart
            if (sender != 0) return std::string(kHostOnly);
            const auto slot = r.read_u8();
            if (slot && (*slot == 0 || *slot >= room.slots.size())) {
                return fmt::format("no player {} joined this room", *slot);
            }
            return std::nullopt;
        }
    }
}

Deliveries add_verdicts(Rooms& rooms, const std::string& code, Room& room, const std::vector<Verdict>& verdicts) {
    Deliveries out;
    for (const auto& v : verdicts) {
        auto d = verdict_deliveries(room, code, v);
        std::move(d.deliveries.begin(), d.deliveries.end(), std::back_inserter(out));
        if (d.server_town_wanted) rooms.server_town_requests.push_back(code);
    }
    return out;
}

void handle_in_lobby(Rooms& rooms, std::uint64_t id, ConnectionState& conn, const ClientMessage& message,
                     RoomReply& reply) {
    std::visit(
        core::Overloaded{
            [&](const cm::Hello&) { reply_error(reply, id, "Hello was already said"); },
            [&](const cm::ListRooms&) {
                rm::Rooms list;
                for (const auto& [code, room] : rooms.rooms) {
                    const auto present = std::count_if(room.slots.begin(), room.slots.end(),
                                                       [](const PlayerSlot& s) { return s.present; });
                    list.rooms.push_back({code, static_cast<std::uint8_t>(present), room.password.has_value()});
                }
                reply.deliveries.push_back({id, std::move(list)});
            },
            [&](const cm::CreateRoom& m) {
                if (conn.room) return reply_error(reply, id, "this game is in a room: leave it first");
                if (rooms.rooms.size() >= rooms.room_limit) {
                    return reply_error(reply, id, "the server is full: try again later");
                }
                const std::string code = m.room ? *m.room : fresh_room_code(rooms);
                if (rooms.rooms.contains(code)) return reply_error(reply, id, fmt::format("room {} is in use", code));
                Room room;
                room.hello = *conn.hello;
                room.slots.push_back({true, id});
                room.password = m.password;
                auto& placed = rooms.rooms.emplace(code, std::move(room)).first->second;
                rooms_log()->info("room {} opened", code);
                rm::Created created{code, false, std::nullopt};
                if (room_keeps_towns(rooms, code, placed)) {
                    created.keeps_towns = true;
                    if (auto kept = rooms.store->fetch(code, *placed.password)) created.kept_update = kept->update;
                }
                reply.deliveries.push_back({id, std::move(created)});
                conn.room = code;
                conn.player = 0;
            },
            [&](const cm::JoinRoom& m) {
                if (conn.room) return reply_error(reply, id, "this game is in a room: leave it first");
                const auto it = rooms.rooms.find(m.room);
                if (it == rooms.rooms.end()) return reply_error(reply, id, fmt::format("no room {}", m.room));
                auto& room = it->second;
                if (room.password && (!m.password || *m.password != *room.password)) {
                    return reply_error(reply, id, fmt::format("the password for room {} is not right", m.room));
                }
                if (auto why = compatibility_text(room.hello, *conn.hello)) return reply_error(reply, id, *why);
                if (room.slots.size() >= kMaxSlotsPerRoom) {
                    return reply_error(reply, id, fmt::format("room {} is full", m.room));
                }
                const auto player = static_cast<std::uint8_t>(room.slots.size());
                for (const auto& slot : room.slots) {
                    if (slot.present) reply.deliveries.push_back({slot.connection, rm::PlayerJoined{player}});
                }
                room.slots.push_back({true, id});
                rooms_log()->info("room {}: player {} joined", m.room, player);
                reply.deliveries.push_back({id, rm::Joined{m.room, player}});
                conn.room = m.room;
                conn.player = player;
            },
            [&](const cm::LeaveRoom&) { reply.deliveries = leave_room(rooms, id); },
            [&](const cm::Send& m) {
                if (!conn.room) return;
                auto& room = rooms.rooms.at(*conn.room);
                if (auto why = payload_refusal(room, conn.player, m.payload)) return reply_error(reply, id, *why);
                for (std::size_t i = 0; i < room.slots.size(); ++i) {
                    const auto& slot = room.slots[i];
                    const bool to_it = m.to ? *m.to == i : i != conn.player;
                    if (slot.present && to_it) {
                        reply.deliveries.push_back({slot.connection, rm::Message{conn.player, m.payload}});
                    }
                }
            },
            [&](const cm::Ping& m) { reply.deliveries.push_back({id, rm::Pong{m.value}}); },
            [&](const cm::KeepTown& m) {
                if (!conn.room || conn.player != 0) return;
                const auto& room = rooms.rooms.at(*conn.room);
                if (!room_keeps_towns(rooms, *conn.room, room)) return;
                rooms.store->keep(*conn.room, *room.password, m.save, m.update);
                rooms_log()->info("room {}: kept the town at update {}", *conn.room, m.update);
            },
            [&](const cm::FetchKeptTown&) {
                if (conn.room) {
                    const auto& room = rooms.rooms.at(*conn.room);
                    if (room_keeps_towns(rooms, *conn.room, room)) {
                        if (auto kept = rooms.store->fetch(*conn.room, *room.password)) {
                            reply.deliveries.push_back({id, rm::KeptTown{kept->update, std::move(kept->save)}});
                            return;
                        }
                    }
                }
                reply_error(reply, id, "this room has no kept town");
            },
            [&](const cm::Digest& m) {
                if (!conn.room) return;
                const std::string code = *conn.room;
                auto& room = rooms.rooms.at(code);
                const auto expected = expected_reporters(room);
                if (auto v = record_digest(room.digests, conn.player, m.epoch, m.update, m.crc, expected)) {
                    reply.deliveries = add_verdicts(rooms, code, room, {*v});
                }
            },
        },
        message);
}

}  // namespace

std::uint64_t room_code_seed_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(since).count();
    if (ticks < 0) return 1;
    return static_cast<std::uint64_t>(ticks) * 100u + 1u;
}

Rooms make_rooms(std::uint64_t room_limit, std::unique_ptr<TownStore> store) {
    Rooms rooms;
    rooms.room_limit = room_limit;
    rooms.store = std::move(store);
    rooms.code_state = room_code_seed_now();
    return rooms;
}

std::string new_room_code(std::uint64_t& state, std::size_t count) {
    std::string code;
    code.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto x = state;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        state = x;
        code.push_back(kAlphabet[x % kAlphabet.size()]);
    }
    return code;
}

std::string fresh_room_code(Rooms& rooms) {
    auto code = new_room_code(rooms.code_state, 6);
    while (rooms.rooms.contains(code)) code = new_room_code(rooms.code_state, 6);
    return code;
}

void register_connection(Rooms& rooms, std::uint64_t connection) { rooms.connections[connection] = {}; }

RoomReply handle_client_message(Rooms& rooms, std::uint64_t connection, const ClientMessage& message) {
    RoomReply reply;
    const auto it = rooms.connections.find(connection);
    if (it == rooms.connections.end()) return reply;
    auto& conn = it->second;
    if (!conn.hello) {
        const auto* hello = std::get_if<cm::Hello>(&message);
        if (!hello) {
            reply_error(reply, connection, "a game says Hello first");
            reply.close = true;
        } else if (hello->protocol != kProtocolVersion) {
            reply_error(reply, connection,
                        fmt::format("this relay speaks protocol {} and the game speaks {}: use a relay of the same "
                                    "Hollen-Mark version",
                                    kProtocolVersion, hello->protocol));
            reply.close = true;
        } else {
            conn.hello = hello_record(*hello);
            reply.deliveries.push_back({connection, rm::Welcome{kProtocolVersion}});
        }
        return reply;
    }
    handle_in_lobby(rooms, connection, conn, message, reply);
    return reply;
}

Deliveries leave_room(Rooms& rooms, std::uint64_t connection) {
    Deliveries out;
    const auto it = rooms.connections.find(connection);
    if (it == rooms.connections.end() || !it->second.room) return out;
    const std::string code = *it->second.room;
    const auto player = it->second.player;
    it->second.room.reset();
    const auto room_it = rooms.rooms.find(code);
    if (room_it == rooms.rooms.end()) return out;
    auto& room = room_it->second;
    if (player < room.slots.size()) room.slots[player].present = false;
    for (const auto& slot : room.slots) {
        if (slot.present) out.push_back({slot.connection, rm::PlayerLeft{player}});
    }
    auto verdicts = add_verdicts(rooms, code, room, evaluate_pending_digests(room.digests, expected_reporters(room)));
    std::move(verdicts.begin(), verdicts.end(), std::back_inserter(out));
    if (std::none_of(room.slots.begin(), room.slots.end(), [](const PlayerSlot& s) { return s.present; })) {
        rooms.rooms.erase(room_it);
        rooms_log()->info("room {} closed", code);
    }
    return out;
}

Deliveries drop_connection(Rooms& rooms, std::uint64_t connection) {
    auto out = leave_room(rooms, connection);
    rooms.connections.erase(connection);
    return out;
}

void mark_server_runs(Rooms& rooms, std::string_view code) {
    if (const auto it = rooms.rooms.find(std::string(code)); it != rooms.rooms.end()) it->second.server_runs = true;
}

std::vector<std::uint8_t> expected_reporters(const Room& room) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < room.slots.size(); ++i) {
        if (room.slots[i].present) out.push_back(static_cast<std::uint8_t>(i));
    }
    if (room.server_runs) out.push_back(kRelayPlayer);
    return out;
}

VerdictDeliveries verdict_deliveries(Room& room, std::string_view code, const Verdict& verdict) {
    VerdictDeliveries out;
    for (const auto& slot : room.slots) {
        if (slot.present) out.deliveries.push_back({slot.connection, rm::DigestVerdict{verdict.update, !verdict.differ}});
    }
    if (!verdict.differ) {
        rooms_log()->info("room {}: the players agree at update {}", code, verdict.update);
        return out;
    }
    rooms_log()->warn("room {}: the players differ at update {}; player {}'s game is kept", code, verdict.update,
                      verdict.kept);
    if (verdict.kept == kRelayPlayer) {
        out.server_town_wanted = true;
    } else if (verdict.kept < room.slots.size() && room.slots[verdict.kept].present) {
        out.deliveries.push_back({room.slots[verdict.kept].connection, rm::SendYourTown{verdict.update}});
        room.town_asked = verdict.kept;
    }
    return out;
}

Deliveries record_server_digest(Rooms& rooms, std::string_view code, std::uint32_t epoch, std::uint64_t update,
                                std::uint32_t crc) {
    const auto it = rooms.rooms.find(std::string(code));
    if (it == rooms.rooms.end()) return {};
    rooms_log()->debug("room {}: the server's digest of update {} (epoch {}): {:08x}", code, update, epoch, crc);
    auto& room = it->second;
    const auto v = record_digest(room.digests, kRelayPlayer, epoch, update, crc, expected_reporters(room));
    if (!v) return {};
    return add_verdicts(rooms, it->first, room, {*v});
}

}  // namespace hm::net
