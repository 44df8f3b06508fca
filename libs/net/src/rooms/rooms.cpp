// Room dispatch: what each game-to-relay message does to the table, and what
// goes out because of it; and the shares that keep one address from taking
// the relay from everyone else.
#include "hm/net/rooms.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/core.h>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/net/outside_text.hpp"

namespace hm::net {
namespace {

namespace cm = client_message;
namespace rm = relay_message;

// Answers game messages by changing the Rooms table and collecting the deliveries that follow from
// it; it sends nothing itself. A connection is registered first, must then say Hello, and from
// then on its messages are dispatched by type against its own state and the room it is in. Slot
// indexes are player numbers with the host at 0, and digests reported for the present slots become
// verdicts for the players. Refusals draw on records shared by all connections of one address.
// Keeping and fetching a town leaves here as a StoreJob, which run_store_job later carries out
// with the store alone, without the table.
constexpr std::string_view kLogTarget = "hollenmark_net::rooms";
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ";
// Address records beyond the addresses with connections are swept past this.
constexpr std::size_t kAddressRecordsBeforeSweep = 1024;

std::shared_ptr<spdlog::logger> rooms_log() {
    // A function-local static: the logger is looked up on the first call, under the language's
    // thread-safe initialization, and later calls reuse it.
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger(kLogTarget)};
    return log.value;
}

// Milliseconds from the table's own clock function when one is set, so waits can be driven without
// real time passing. The steady clock otherwise keeps a change of the system time from shortening
// or stretching a wait. The values have meaning just as differences.
std::uint64_t now(const Rooms& rooms) {
    if (rooms.now_ms) return rooms.now_ms();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Adds the refusal to the reply and leaves the connection open; a caller that wants it closed sets
// reply.close as well.
void reply_error(RoomReply& reply, std::uint64_t connection, std::string text) {
    reply.deliveries.emplace_back(connection, rm::Error{std::move(text)});
}

// Filled by position, so the order here must follow the order of the fields in HelloRecord.
HelloRecord hello_record(const cm::Hello& m) { return {m.version, m.data, m.mods, m.hooks, m.protocol}; }

// The first difference found is the one reported, version before data, mods and hooks; nothing
// means the two games may play together. The protocol is not compared, because
// handle_client_message stores a hello only when its protocol is the relay's own.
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
bool room_keeps_towns(const Rooms& rooms, std::string_view code, const std::optional<std::string>& password) {
    // Callers use rooms.store and the password without a further check once this is true, so both
    // tests must stay part of it. The code is tested too because the store builds file names from
    // it.
    return rooms.store && password.has_value() && is_keepable_room_code(code);
}

// Why the sender may not pass this payload on, or nothing when it may. Only
// the leading fields are read: a payload that cannot be read that far is
// refused by every game's own reader, so it is passed on unchanged.
std::optional<std::string> payload_refusal(const Room& room, std::uint8_t sender, Bytes payload) {
    WireReader r(payload);
    // The index is read against seven kinds of payload, 0 to 6, so the default branch below stands
    // for 6 alone. A new kind needs its own case here, or it would be held to the rules of
    // PlayerStart.
    const auto index = r.read_variant_index(7);
    if (!index) return std::nullopt;
    switch (*index) {
        case 0:    // Turn
        case 1: {  // Digest
            const auto player = r.read_u8();
            // A player may speak for its own slot and no other. When the byte is missing there is
            // nothing to compare, and the payload goes on.
            if (player && *player != sender) return std::string(kOwnTurnsOnly);
            return std::nullopt;
        }
        case 2:  // SendYourTown
        case 3:  // DigestVerdict
            return std::string(kRelayOnly);
        case 4:  // Resync
            // The host may resync at any time, another player only while it is the one that
            // verdict_deliveries last asked for its town. An empty town_asked equals no player
            // number, so before any request the host alone passes.
            if (sender == 0 || room.town_asked == sender) return std::nullopt;
            return std::string(kResyncRefused);
        case 5:  // Start
            if (sender != 0) return std::string(kHostOnly);
            return std::nullopt;
        default: {  // PlayerStart
            if (sender != 0) return std::string(kHostOnly);
            const auto slot = r.read_u8();
            // The host's own slot and numbers beyond the table are refused. With three slots, 1
            // and 2 pass, while 0 and 3 do not.
            if (slot && (*slot == 0 || *slot >= room.slots.size())) {
                return fmt::format("no player {} joined this room", *slot);
            }
            return std::nullopt;
        }
    }
}

// Turns verdicts into deliveries in the order given. A verdict that settles on the relay's own
// game cannot be answered by a message to a player, so the room's code is queued in
// server_town_requests instead.
Deliveries add_verdicts(Rooms& rooms, const std::string& code, Room& room, const std::vector<Verdict>& verdicts) {
    Deliveries out;
    for (const auto& v : verdicts) {
        auto d = verdict_deliveries(room, code, v);
        std::move(d.deliveries.begin(), d.deliveries.end(), std::back_inserter(out));
        if (d.server_town_wanted) rooms.server_town_requests.push_back(code);
    }
    return out;
}

// Counts the slots in use, not the length of the table: a player who leaves keeps its slot in
// place, marked as not present, so that the numbers of the others do not shift.
std::size_t present_players(const Room& room) {
    return static_cast<std::size_t>(
        std::count_if(room.slots.begin(), room.slots.end(), [](const PlayerSlot& s) { return s.present; }));
}

// --- shares of one address ------------------------------------------------------

// Takes one join from the connection's bucket; false when it is empty.
bool take_join(const Rooms& rooms, ConnectionState& conn) {
    // A token bucket that is refilled when it is looked at, so no timer is needed. Tokens are
    // fractions: time too short for a whole join still counts toward the next one.
    const auto& limits = rooms.limits;
    const auto t = now(rooms);
    if (limits.join_interval_ms > 0) {
        // With an interval of 1000 ms, 2500 ms since the last look add 2.5 tokens, and the line
        // below cuts the sum at join_burst. Taking the smaller of the two times gives 0 instead of
        // a huge unsigned number should the clock read earlier than the stored time.
        const auto refill = static_cast<double>(t - std::min(t, conn.join_filled_ms)) /
                            static_cast<double>(limits.join_interval_ms);
        conn.join_tokens = std::min<double>(limits.join_burst, conn.join_tokens + refill);
    } else {
        // An interval of 0 turns the pacing off: the bucket is full again at each join.
        conn.join_tokens = limits.join_burst;
    }
    // Set on a refusal too. The time up to now has already been added to the tokens, so leaving
    // the old time in place would count it twice.
    conn.join_filled_ms = t;
    if (conn.join_tokens < 1.0) return false;
    conn.join_tokens -= 1.0;
    return true;
}

// The wait for the failure that lies beyond_free places after the first one that costs a wait: 0
// gives password_wait_ms, 1 twice that, 3 eight times, up to password_longest_wait_ms.
std::uint64_t doubled_wait(const RoomLimits& limits, std::uint32_t beyond_free) {
    // The cap keeps the shift far below the 64 bits of the value, where a larger shift would be
    // undefined; long runs of failures stay at 65536 times the base wait or at the longest wait,
    // whichever is less.
    const auto shift = std::min<std::uint32_t>(beyond_free, 16);
    return std::min(limits.password_longest_wait_ms, limits.password_wait_ms << shift);
}

// How long (ms) the connection must still wait before its next guess; 0: none.
std::uint64_t password_wait(const Rooms& rooms, const ConnectionState& conn) {
    const auto t = now(rooms);
    std::uint64_t until = conn.password_wait_until_ms;
    // The later of the two ends counts, so opening a new connection does not shed the wait of its
    // address. Connections without a known address are held to their own wait, since they would
    // otherwise all share one record.
    if (const auto it = rooms.addresses.find(conn.address); !conn.address.empty() && it != rooms.addresses.end()) {
        until = std::max(until, it->second.password_wait_until_ms);
    }
    return until > t ? until - t : 0;
}

// A wrong password, or a guess while waiting: both count, for the
// connection and for its address. The connection closes once it has failed as
// often as the limit.
void password_failed(Rooms& rooms, ConnectionState& conn, RoomReply& reply) {
    const auto& limits = rooms.limits;
    const auto t = now(rooms);
    ++conn.password_failures;
    // With password_free at 3, failures 1 to 3 cost nothing, the fourth waits password_wait_ms and
    // the fifth twice that. The end is reckoned from now, so a guess made during a wait pushes the
    // end further out.
    if (conn.password_failures > limits.password_free) {
        conn.password_wait_until_ms = t + doubled_wait(limits, conn.password_failures - limits.password_free - 1);
        log_refusal(rooms, conn.address, "passwords", "wrong passwords: further guesses wait");
    }
    if (!conn.address.empty()) {
        auto& a = rooms.addresses[conn.address];
        // The address starts again from 0 after a quiet time longer than password_forget_ms. This
        // must come before the count and the time of this failure are stored, or the gap would be
        // lost.
        if (t - std::min(t, a.last_failure_ms) > limits.password_forget_ms) a.password_failures = 0;
        ++a.password_failures;
        a.last_failure_ms = t;
        // An address gets twice the free tries of one connection, as several players may share it.
        // With password_free at 3 its first wait comes with the seventh failure.
        const auto address_free = 2 * limits.password_free;
        if (a.password_failures > address_free) {
            a.password_wait_until_ms = t + doubled_wait(limits, a.password_failures - address_free - 1);
        }
    }
    // The reply that carries the refusal is still filled in by the caller; close only marks what
    // is to happen to the connection with it.
    if (conn.password_failures >= limits.password_close) reply.close = true;
}

// Rounds up to whole seconds, so that a game is not told 0 while it must still wait: 1 ms reads as
// 1 s, 1000 ms as 1 s and 1001 ms as 2 s.
std::string wait_text(std::uint64_t wait_ms) {
    return fmt::format("too many wrong passwords: try again in {} s", (wait_ms + 999) / 1000);
}

void sweep_addresses(Rooms& rooms) {
    // Below this size the records are left alone, so the walk over all connections and addresses
    // is not paid for at each registration.
    if (rooms.addresses.size() <= kAddressRecordsBeforeSweep) return;
    const auto t = now(rooms);
    std::vector<std::string> live;
    for (const auto& [id, c] : rooms.connections) live.push_back(c.address);
    // Sorted for the binary search in the loop below, which would give wrong answers on an
    // unsorted list.
    std::sort(live.begin(), live.end());
    for (auto it = rooms.addresses.begin(); it != rooms.addresses.end();) {
        const bool connected = std::binary_search(live.begin(), live.end(), it->first);
        const bool quiet = t - std::min(t, it->second.last_failure_ms) > rooms.limits.password_forget_ms;
        // A record goes when its address has no connection and its last failure is old enough to
        // be forgotten anyway. Erasing one sooner would let a guesser drop its wait by
        // disconnecting.
        it = !connected && quiet ? rooms.addresses.erase(it) : std::next(it);
    }
}

// --- dispatch ---------------------------------------------------------------------

void create_room(Rooms& rooms, std::uint64_t id, ConnectionState& conn, cm::CreateRoom& m,
                 const DispatchHints& hints, RoomReply& reply) {
    const auto& limits = rooms.limits;
    // The checks run before anything is stored, so a refused request leaves no room behind. A
    // connection is in one room at most, which is why conn.room and conn.player can be single
    // values.
    if (conn.room) return reply_error(reply, id, "this game is in a room: leave it first");
    if (rooms.rooms.size() >= limits.room_limit) return reply_error(reply, id, "the server is full: try again later");
    if (m.room && !is_printable_text(*m.room, limits.max_code_bytes)) {
        return reply_error(reply, id,
                           fmt::format("a room code is 1 to {} printable characters", limits.max_code_bytes));
    }
    if (m.password && m.password->size() > limits.max_password_bytes) {
        return reply_error(reply, id, fmt::format("a password is at most {} bytes", limits.max_password_bytes));
    }
    if (!conn.address.empty()) {
        // Counts rooms by who opened them, so a room still counts for its creator's address after
        // the creator has left it, until the last player goes and it closes.
        const auto mine = static_cast<std::size_t>(std::count_if(
            rooms.rooms.begin(), rooms.rooms.end(), [&](const auto& r) { return r.second.creator_address == conn.address; }));
        if (mine >= limits.rooms_per_address) {
            log_refusal(rooms, conn.address, "rooms", fmt::format("{} rooms open: no more", mine));
            return reply_error(reply, id, fmt::format("this address has {} rooms open: close one first", mine));
        }
    }
    // A generated code is already known to be unused; the test below is there for codes that the
    // game named itself.
    const std::string code = m.room ? *m.room : fresh_room_code(rooms);
    if (rooms.rooms.contains(code)) return reply_error(reply, id, fmt::format("room {} is in use", code));

    rm::Created created{code, false, std::nullopt};
    if (room_keeps_towns(rooms, code, m.password)) {
        // Whether a town is kept tells a right password from a wrong one:
        // such a guess waits and counts like one at a door.
        if (const auto wait = password_wait(rooms, conn); wait > 0) {
            password_failed(rooms, conn, reply);
            return reply_error(reply, id, wait_text(wait));
        }
        // The hint found beforehand is preferred, because a lookup reads files and hashes the
        // password many times over. Without one, the lookup happens here and the dispatch waits
        // for it.
        const auto hint = hints.kept ? *hints.kept : rooms.store->lookup(code, *m.password);
        created.keeps_towns = true;
        if (hint.kind == KeptHint::Kind::Found) created.kept_update = hint.update;
        // The room opens even so, but created.kept_update stays empty and the failure counts
        // toward the waits and the closing of the connection.
        if (hint.kind == KeptHint::Kind::WrongPassword) password_failed(rooms, conn, reply);
    }
    Room room;
    // The hello is set by now, since handle_client_message lets nothing else through before it. It
    // becomes the measure for all who join later.
    room.hello = *conn.hello;
    // The creator takes slot 0, which is what makes it the host in all the checks on player 0.
    room.slots.push_back({true, id});
    // Moved last, after room_keeps_towns and the lookup have read it.
    room.password = std::move(m.password);
    room.creator_address = conn.address;
    rooms.rooms.emplace(code, std::move(room));
    HM_LOG(rooms_log(), info, "room {} opened", shown_text(code));
    reply.deliveries.emplace_back(id, std::move(created));
    conn.room = code;
    conn.player = 0;
}

void join_room(Rooms& rooms, std::uint64_t id, ConnectionState& conn, const cm::JoinRoom& m, RoomReply& reply) {
    const auto& limits = rooms.limits;
    if (conn.room) return reply_error(reply, id, "this game is in a room: leave it first");
    // A code that is not printable is not searched for and ends in the same refusal as an unknown
    // one, where shown_text prepares it for display.
    const auto it = is_printable_text(m.room, limits.max_code_bytes) ? rooms.rooms.find(m.room) : rooms.rooms.end();
    if (it == rooms.rooms.end()) {
        return reply_error(reply, id, fmt::format("no room {}", shown_text(m.room, limits.max_code_bytes)));
    }
    auto& room = it->second;
    // A guess while the connection waits counts as wrong, without a look at
    // the password; so one that keeps guessing is closed in the end.
    if (room.password) {
        if (const auto wait = password_wait(rooms, conn); wait > 0) {
            password_failed(rooms, conn, reply);
            return reply_error(reply, id, wait_text(wait));
        }
    }
    // Taken before the password is compared, so wrong guesses use up joins as well, and after the
    // wait check, so a guess refused for waiting does not.
    if (!take_join(rooms, conn)) {
        log_refusal(rooms, conn.address, "joins", "joins too fast");
        return reply_error(reply, id, "too many joins: wait a moment");
    }
    // A missing password counts as a wrong one. For a room without a password, whatever the joiner
    // sent is ignored.
    if (room.password && (!m.password || *m.password != *room.password)) {
        password_failed(rooms, conn, reply);
        return reply_error(reply, id, fmt::format("the password for room {} is not right", m.room));
    }
    // The host's slot is never handed to a joiner, so once the host has left, the room can only
    // run out with the players it has.
    if (room.slots.empty() || !room.slots.front().present) {
        return reply_error(reply, id, fmt::format("room {} has lost its host: it takes no new players", m.room));
    }
    if (auto why = compatibility_text(room.hello, *conn.hello)) return reply_error(reply, id, *why);
    // A slot that a player left is given to the next joiner, so that players
    // who come and go never use the numbers up.
    std::size_t slot = 1;
    while (slot < room.slots.size() && room.slots[slot].present) ++slot;
    // The search starts at 1 and ends at the first free slot or one past the table. With slots 0,
    // 1 and 3 taken, the joiner becomes player 2; with 0 to 3 taken and room left, a slot 4 is
    // added.
    if (slot >= kMaxSlotsPerRoom) return reply_error(reply, id, fmt::format("room {} is full", m.room));
    const auto player = static_cast<std::uint8_t>(slot);
    // Built once and shared by the receivers. The loop runs before the new slot is filled, so the
    // joiner hears Joined and not PlayerJoined about itself.
    const auto joined = std::make_shared<const RelayMessage>(rm::PlayerJoined{player});
    for (const auto& s : room.slots) {
        if (s.present) reply.deliveries.emplace_back(s.connection, joined);
    }
    if (slot == room.slots.size()) room.slots.emplace_back();
    room.slots[slot] = {true, id};
    // A request for a town was made to the player who held this number before; without the reset
    // the newcomer would inherit the right to send a Resync.
    if (room.town_asked == player) room.town_asked.reset();
    HM_LOG(rooms_log(), info, "room {}: player {} joined", shown_text(m.room), player);
    reply.deliveries.emplace_back(id, rm::Joined{m.room, player});
    conn.room = m.room;
    conn.player = player;
}

void handle_in_lobby(Rooms& rooms, std::uint64_t id, ConnectionState& conn, ClientMessage& message,
                     const DispatchHints& hints, RoomReply& reply) {
    // One handler for each kind of client message; a new kind in the variant does not compile
    // until it has one. The handlers take the message by reference and may move its contents out,
    // so it is spent afterwards.
    std::visit(
        core::Overloaded{
            [&](cm::Hello&) { reply_error(reply, id, "Hello was already said"); },
            [&](cm::ListRooms&) {
                rm::Rooms list;
                list.rooms.reserve(rooms.rooms.size());
                for (const auto& [code, room] : rooms.rooms) {
                    list.rooms.push_back({code, static_cast<std::uint8_t>(present_players(room)),
                                          room.password.has_value()});
                }
                reply.deliveries.emplace_back(id, std::move(list));
            },
            [&](cm::CreateRoom& m) { create_room(rooms, id, conn, m, hints, reply); },
            [&](cm::JoinRoom& m) { join_room(rooms, id, conn, m, reply); },
            [&](cm::LeaveRoom&) { reply.deliveries = leave_room(rooms, id); },
            [&](cm::Send& m) {
                if (!conn.room) return;
                auto& room = rooms.rooms.at(*conn.room);
                // The check reads the payload and must come before the move below, which empties
                // it.
                if (auto why = payload_refusal(room, conn.player, m.payload)) return reply_error(reply, id, *why);
                // One message for every receiver; the payload moves, it is not copied.
                const auto message = std::make_shared<const RelayMessage>(rm::Message{conn.player, std::move(m.payload)});
                for (std::size_t i = 0; i < room.slots.size(); ++i) {
                    const auto& slot = room.slots[i];
                    // With a receiver named, that slot alone gets the message; without one, all
                    // present slots but the sender's do. A named receiver that is not present gets
                    // nothing, and the sender is not told.
                    const bool to_it = m.to ? *m.to == i : i != conn.player;
                    if (slot.present && to_it) reply.deliveries.emplace_back(slot.connection, message);
                }
                // The caller also learns of a message meant for the whole room, sharing the same
                // object that the players receive.
                if (!m.to) reply.broadcast = RoomReply::Broadcast{*conn.room, message};
            },
            [&](cm::Ping& m) { reply.deliveries.emplace_back(id, rm::Pong{m.value}); },
            [&](cm::KeepTown& m) {
                // Keeping is the host's business; a request from anyone else, or in a room that
                // keeps no towns, is dropped without an answer.
                if (!conn.room || conn.player != 0) return;
                const auto& room = rooms.rooms.at(*conn.room);
                if (!room_keeps_towns(rooms, *conn.room, room.password)) return;
                // The job holds copies of the code, password and address, so it stays valid if the
                // room closes before it is run.
                reply.store_job = StoreJob{StoreJob::Kind::Keep, id, *conn.room, *room.password, conn.address,
                                           std::move(m.save), m.update};
            },
            [&](cm::FetchKeptTown&) {
                if (conn.room) {
                    const auto& room = rooms.rooms.at(*conn.room);
                    if (room_keeps_towns(rooms, *conn.room, room.password)) {
                        // Any player in the room may fetch, not just the host. The save and update
                        // number are left empty, as they have no part in a fetch.
                        reply.store_job = StoreJob{StoreJob::Kind::Fetch, id, *conn.room, *room.password, conn.address,
                                                   {}, 0};
                        return;
                    }
                }
                reply_error(reply, id, "this room has no kept town");
            },
            [&](cm::Digest& m) {
                if (!conn.room) return;
                const std::string code = *conn.room;
                auto& room = rooms.rooms.at(code);
                // The reporters are worked out anew for each digest, because players come and go
                // between them.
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
    // Counts steps of 100 ns, which the return below turns into nanoseconds: 3 steps give 301. The
    // added 1 makes the seed odd and therefore not 0, a state that new_room_code could never
    // leave. A clock set before 1970 gives 1.
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(since).count();
    if (ticks < 0) return 1;
    return static_cast<std::uint64_t>(ticks) * 100u + 1u;
}

Rooms make_rooms(RoomLimits limits, std::unique_ptr<TownStore> store) {
    Rooms rooms;
    rooms.limits = limits;
    rooms.store = std::move(store);
    // Seeded once for the table; fresh_room_code then carries the state on from code to code.
    rooms.code_state = room_code_seed_now();
    return rooms;
}

Rooms make_rooms(std::uint64_t room_limit, std::unique_ptr<TownStore> store) {
    RoomLimits limits;
    limits.room_limit = room_limit;
    return make_rooms(limits, std::move(store));
}

// Brings an address into the one form under which connections, rooms and failures are counted.
// IPv6 is cut to its first 64 bits, since one subscriber usually holds that whole range and could
// otherwise change address at will.
std::string address_key(std::string_view address) {
    std::string text(address);
    // The size test keeps front() and back() off an empty text.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // The zone after the percent sign names a local interface, not the far side, and inet_pton
    // would not take it.
    if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    std::array<unsigned char, 16> v6{};
    // IPv4 text, and whatever does not parse as IPv6, is its own key.
    if (text.find(':') == std::string::npos || ::inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) return text;
    static constexpr std::array<unsigned char, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // An IPv4 address seen through an IPv6 socket starts with these twelve bytes. Written in
    // dotted form, it shares its key with the same address seen directly; cut to 64 bits, all of
    // them would fall together.
    if (std::equal(mapped.begin(), mapped.end(), v6.begin())) {
        return fmt::format("{}.{}.{}.{}", v6[12], v6[13], v6[14], v6[15]);
    }
    // Four groups of two bytes in hexadecimal without leading zeros: the bytes 0x20 and 0x01 print
    // as 2001, and 0x00 and 0x0a as a.
    return fmt::format("{:x}:{:x}:{:x}:{:x}::/64", (v6[0] << 8) | v6[1], (v6[2] << 8) | v6[3], (v6[4] << 8) | v6[5],
                       (v6[6] << 8) | v6[7]);
}

void log_refusal(Rooms& rooms, const std::string& address, std::string_view kind, std::string_view text) {
    const auto t = now(rooms);
    auto& record = rooms.addresses[address];
    const auto it = record.logged_ms.find(std::string(kind));
    // Held back for each address and kind on its own, so a flood of joins does not hide a warning
    // about passwords. The stored time is left alone when nothing is said; refusals that keep
    // coming are therefore logged again after the interval.
    if (it != record.logged_ms.end() && t - std::min(t, it->second) < rooms.limits.refusal_log_interval_ms) return;
    record.logged_ms[std::string(kind)] = t;
    HM_LOG(rooms_log(), warn, "{}: {} (said once a minute at most)",
           address.empty() ? "an unknown address" : address, text);
}

// An xorshift generator: three shifts mix the state, and each step gives one letter. The state
// must not be 0, which the shifts would leave at 0. It is handed back through the reference, so
// the next code goes on where this one ended.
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

std::optional<std::string> register_connection(Rooms& rooms, std::uint64_t connection, std::string address) {
    // A connection number that is used again starts without the state of the one before, which
    // also must not count as waiting below.
    rooms.connections.erase(connection);
    if (!address.empty()) {
        // Counts the connections of this address that are in no room, including those that have
        // not said Hello yet. Players inside a room are not counted, so a household can fill rooms
        // without running into this limit.
        const auto waiting = static_cast<std::size_t>(std::count_if(
            rooms.connections.begin(), rooms.connections.end(),
            [&](const auto& c) { return c.second.address == address && !c.second.room; }));
        if (waiting >= rooms.limits.lobby_per_address) {
            log_refusal(rooms, address, "lobby", fmt::format("{} games wait outside a room: no more", waiting));
            // A text returned means refused: the connection is then not in the table, and
            // handle_client_message answers its messages with an empty reply.
            return fmt::format("{} games of this address wait outside a room: join a room or leave first", waiting);
        }
    }
    ConnectionState state;
    state.address = std::move(address);
    // Starts with a full bucket, so a first burst of joins is not held up.
    state.join_tokens = rooms.limits.join_burst;
    state.join_filled_ms = now(rooms);
    rooms.connections[connection] = std::move(state);
    // Runs after the connection is stored, so that its own address counts as live and keeps its
    // record.
    sweep_addresses(rooms);
    return std::nullopt;
}

// Tells the caller whether create_room would look in the store for this message, so the slow
// lookup can be done beforehand and passed in as a hint. The conditions mirror those of
// create_room and should change with them. A request without a code gives false, as the code to
// look up does not exist yet.
bool wants_kept_hint(const Rooms& rooms, std::uint64_t connection, const ClientMessage& message) {
    const auto* create = std::get_if<cm::CreateRoom>(&message);
    if (!create || !create->room || !room_keeps_towns(rooms, *create->room, create->password)) return false;
    if (create->password->size() > rooms.limits.max_password_bytes) return false;
    const auto it = rooms.connections.find(connection);
    // While the connection waits, create_room refuses without a lookup, so a hint would be work
    // for nothing.
    return it != rooms.connections.end() && it->second.hello && !it->second.room &&
           password_wait(rooms, it->second) == 0;
}

RoomReply handle_client_message(Rooms& rooms, std::uint64_t connection, ClientMessage message,
                                const DispatchHints& hints) {
    RoomReply reply;
    const auto it = rooms.connections.find(connection);
    if (it == rooms.connections.end()) return reply;
    auto& conn = it->second;
    if (!conn.hello) {
        // Until a hello is accepted, each failed attempt closes the connection, so the game has to
        // connect anew to try again.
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
        } else if (!is_printable_text(hello->version, rooms.limits.max_version_bytes)) {
            reply_error(reply, connection,
                        fmt::format("a version text is 1 to {} printable characters", rooms.limits.max_version_bytes));
            reply.close = true;
        } else {
            // Stored after the checks have passed. Its presence is what opens the dispatch below
            // to later messages.
            conn.hello = hello_record(*hello);
            HM_LOG(rooms_log(), debug, "connection {}: hello from {}: data {:08x}, mods {:08x}, rule hooks {:08x}",
                   connection, shown_text(hello->version), hello->data, hello->mods, hello->hooks);
            reply.deliveries.emplace_back(connection, rm::Welcome{kProtocolVersion});
        }
        return reply;
    }
    handle_in_lobby(rooms, connection, conn, message, hints, reply);
    return reply;
}

// Used both for a LeaveRoom message and when a connection drops. Without a room it returns
// nothing, so calling it twice does no harm.
Deliveries leave_room(Rooms& rooms, std::uint64_t connection) {
    Deliveries out;
    const auto it = rooms.connections.find(connection);
    if (it == rooms.connections.end() || !it->second.room) return out;
    // Copied, because the reset two lines down destroys the text that the connection holds.
    const std::string code = *it->second.room;
    const auto player = it->second.player;
    it->second.room.reset();
    const auto room_it = rooms.rooms.find(code);
    if (room_it == rooms.rooms.end()) return out;
    auto& room = room_it->second;
    // Marked before the messages go out, so the one who left is not among the receivers and no
    // longer among the expected reporters.
    if (player < room.slots.size()) room.slots[player].present = false;
    const auto left = std::make_shared<const RelayMessage>(rm::PlayerLeft{player});
    for (const auto& slot : room.slots) {
        if (slot.present) out.emplace_back(slot.connection, left);
    }
    // The one who left may have been the last whose digest was missing; without this look the
    // others could wait for a verdict that no later report would bring about.
    auto verdicts = add_verdicts(rooms, code, room, evaluate_pending_digests(room.digests, expected_reporters(room)));
    std::move(verdicts.begin(), verdicts.end(), std::back_inserter(out));
    // Counts players alone, so a room does not stay open for the relay's own run of it. The erase
    // comes after the last use of room, which it destroys.
    if (present_players(room) == 0) {
        rooms.rooms.erase(room_it);
        HM_LOG(rooms_log(), info, "room {} closed", shown_text(code));
    }
    return out;
}

Deliveries drop_connection(Rooms& rooms, std::uint64_t connection) {
    // The order matters: leave_room finds the room through the connection's record, which must
    // still be there.
    auto out = leave_room(rooms, connection);
    rooms.connections.erase(connection);
    return out;
}

void mark_server_runs(Rooms& rooms, std::string_view code) {
    if (const auto it = rooms.rooms.find(std::string(code)); it != rooms.rooms.end()) it->second.server_runs = true;
}

Deliveries unmark_server_runs(Rooms& rooms, std::string_view code) {
    const auto it = rooms.rooms.find(std::string(code));
    if (it == rooms.rooms.end()) return {};
    auto& room = it->second;
    room.server_runs = false;
    room.server_gave_up = true;
    // The relay is no longer an expected reporter, so digests that were waiting for its report
    // alone can be settled now.
    return add_verdicts(rooms, it->first, room, evaluate_pending_digests(room.digests, expected_reporters(room)));
}

// Player numbers in rising order, with the relay's own number last while it runs the room.
// record_digest and evaluate_pending_digests are given this list to judge whose reports belong to
// an update.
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
    // The second field says that the players agree, the opposite of differ. It goes to all present
    // players, ahead of any request for a town.
    const auto message = std::make_shared<const RelayMessage>(rm::DigestVerdict{verdict.update, !verdict.differ});
    for (const auto& slot : room.slots) {
        if (slot.present) out.deliveries.emplace_back(slot.connection, message);
    }
    if (!verdict.differ) {
        HM_LOG(rooms_log(), info, "room {}: the players agree at update {}", shown_text(code), verdict.update);
        return out;
    }
    HM_LOG(rooms_log(), warn, "room {}: the players differ at update {}; player {}'s game is kept",
           shown_text(code), verdict.update, verdict.kept);
    // Tested before the number is used as an index, since kRelayPlayer stands for no slot.
    if (verdict.kept == kRelayPlayer) {
        out.server_town_wanted = true;
    } else if (verdict.kept < room.slots.size() && room.slots[verdict.kept].present) {
        // Asks the player whose game is kept and notes its number, which is what lets its Resync
        // through payload_refusal. If that player has left, nobody is asked and town_asked keeps
        // its value.
        out.deliveries.emplace_back(room.slots[verdict.kept].connection, rm::SendYourTown{verdict.update});
        room.town_asked = verdict.kept;
    }
    return out;
}

// The relay's counterpart of a player's Digest message: the same record, with kRelayPlayer as the
// reporter. A room that has closed meanwhile is passed over.
Deliveries record_server_digest(Rooms& rooms, std::string_view code, std::uint32_t epoch, std::uint64_t update,
                                std::uint32_t crc) {
    const auto it = rooms.rooms.find(std::string(code));
    if (it == rooms.rooms.end()) return {};
    HM_LOG(rooms_log(), debug, "room {}: the server's digest of update {} (epoch {}): {:08x}",
           shown_text(code), update, epoch, crc);
    auto& room = it->second;
    const auto v = record_digest(room.digests, kRelayPlayer, epoch, update, crc, expected_reporters(room));
    if (!v) return {};
    return add_verdicts(rooms, it->first, room, {*v});
}

// Works on the store and the job alone, so it can run apart from the dispatch. A keep sends
// nothing back, whether it worked or not; a fetch answers the connection that asked, with the town
// or with an error.
Deliveries run_store_job(TownStore& store, StoreJob job) {
    if (job.kind == StoreJob::Kind::Keep) {
        if (keep_room_town(store, job.room, job.password, job.owner, job.save, job.update))
            HM_LOG(rooms_log(), info, "room {}: kept the town at update {}", shown_text(job.room), job.update);
        return {};
    }
    Deliveries out;
    if (auto kept = fetch_room_town(store, job.room, job.password)) {
        out.emplace_back(job.connection, rm::KeptTown{kept->update, std::move(kept->save)});
    } else {
        out.emplace_back(job.connection, rm::Error{"this room has no kept town"});
    }
    return out;
}

}  // namespace hm::net
