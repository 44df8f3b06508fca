/*
 * Tests the relay's room table by feeding it client messages and checking the deliveries, close
 * flags, store jobs and log lines that come back. Protocol rules are mostly written as scripts of
 * steps, which one parameterized test plays in order against a fresh table, so a step depends on
 * the state left by those before it. The later tests drive the same dispatch calls by hand where a
 * script cannot reach: a clock moved by the test, address limits, shared payload buffers and the
 * town store. A connection has to be registered and say Hello before its other messages count.
 * Kept towns need a further move, because dispatch hands back a job that the caller must run to
 * get the remaining deliveries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "hm/testkit/log_capture.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/net/rooms.hpp"

namespace hm::net {

// What a failed comparison of deliveries shows.
void PrintTo(const Delivery& d, std::ostream* os) {
    *os << "to " << d.connection << ": #" << d.message->index();
    // The variant index alone does not tell one refusal from another, so the text is printed as
    // well.
    if (const auto* e = std::get_if<relay_message::Error>(d.message.get())) *os << " \"" << e->text << "\"";
    // The player number is a single byte, and without the cast the stream would print it as a
    // character instead of a number.
    if (const auto* j = std::get_if<relay_message::Joined>(d.message.get())) *os << " " << j->room << "/" << int(j->you);
    if (const auto* p = std::get_if<relay_message::PlayerJoined>(d.message.get())) *os << " " << int(p->player);
    if (const auto* p = std::get_if<relay_message::PlayerLeft>(d.message.get())) *os << " " << int(p->player);
}

namespace {

namespace cm = client_message;
namespace rm = relay_message;
namespace pm = peer_message;

// One step of a script: a message from a connection (or its end), and what
// the room table must answer, in order.
struct Step {
    // Connection number, not player number: connection 1 usually hosts as player 0, so the two
    // differ by one in many scripts.
    std::uint64_t from = 0;
    std::optional<ClientMessage> message;  // absent: the connection ends
    // Compared as a whole list, so a missing, additional or reordered delivery fails the step. An
    // empty list demands silence.
    Deliveries out;
    // Whether the reply asks for the connection to be closed. It is checked for message steps
    // only, since an ended connection yields just deliveries.
    bool close = false;
};

// A named sequence played against one table. The name becomes part of the test's name, so it must
// be unique and made of letters, digits and underscores.
struct Script {
    const char* name;
    std::vector<Step> steps;
    // Rooms that may be open at once. The default is well above what the scripts open; server_full
    // sets it to 1 so that a second CreateRoom is refused.
    std::uint64_t room_limit = 100;
};

// The numbers are protocol 4, data 1, the mods value and rule hooks 3. Two connections can share a
// room only if version, mods and data agree, so a test passes another version or mods value to
// provoke that refusal.
cm::Hello hello(std::string version = "v1", std::uint32_t mods = 2) { return {4, std::move(version), 1, mods, 3}; }
// Encodes with the real peer encoder, so the relay inspects the same bytes that a game would send.
ByteVec payload(const PeerMessage& m) { return encode_peer_payload(m); }
// Builds an expected delivery with a message object of its own. Comparing it with a reply
// therefore has to go by the message's content, not by which object the pointer refers to.
Delivery to(std::uint64_t c, RelayMessage m) { return {c, std::move(m)}; }
rm::Error err(std::string_view text) { return {std::string(text)}; }

// Connections 1 and 2 said Hello; 1 opened room R, 2 joined it.
std::vector<Step> two_in_room() {
    // The order fixes the numbers the scripts rely on: the creator is player 0 and connection 2
    // becomes player 1. On a join the players already present are told first and the joiner gets
    // its answer last.
    return {{1, hello(), {to(1, rm::Welcome{4})}},
            {2, hello(), {to(2, rm::Welcome{4})}},
            {1, cm::CreateRoom{"R", std::nullopt}, {to(1, rm::Created{"R", false, std::nullopt})}},
            {2, cm::JoinRoom{"R", std::nullopt}, {to(1, rm::PlayerJoined{1}), to(2, rm::Joined{"R", 1})}}};
}

// Takes both lists by value, so a shared opening such as two_in_room can be extended without
// changing anything the caller holds. Step numbers in failures count from the start of the joined
// list, so the first step after two_in_room is step 4.
std::vector<Step> with(std::vector<Step> head, std::vector<Step> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Carries no state of its own; each script gets its own table inside the test body, so scripts
// cannot affect one another.
class Dispatch : public ::testing::TestWithParam<Script> {};

// Plays a script from first step to last. Expectations do not stop the run, so one wrong step may
// cause later ones to fail too: look at the lowest step number first.
TEST_P(Dispatch, MessagesInDeliveriesOut) {
    const auto& script = GetParam();
    // The null store means that no towns can be kept, which is why a room with a password still
    // reports false in its Created answer here.
    auto rooms = make_rooms(script.room_limit, nullptr);
    // Registers 1 to 5 up front, so scripts may use these numbers freely. Number 9 stays unknown,
    // which unregistered_connection relies on to show that its message gets no answer.
    for (std::uint64_t c = 1; c <= 5; ++c) register_connection(rooms, c);
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const auto& step = script.steps[i];
        if (step.message) {
            const auto reply = handle_client_message(rooms, step.from, *step.message);
            EXPECT_EQ(reply.deliveries, step.out) << "step " << i;
            EXPECT_EQ(reply.close, step.close) << "step " << i;
        } else {
            // Dropping a connection can produce more than PlayerLeft: if the others have already
            // sent their digests, the departure completes the round and the verdict follows in the
            // same list.
            EXPECT_EQ(drop_connection(rooms, step.from), step.out) << "step " << i;
        }
    }
}

// The leading number is the player the turn claims to come from. The relay compares it with the
// sender's slot, so kTurn0 passes from the host and is refused from player 1.
const ByteVec kTurn0 = payload(pm::Turn{0, 1000, {}});
const ByteVec kTurn1 = payload(pm::Turn{1, 1000, {}});

// Some rows are worth tracing. Slots: with connections 1, 2 and 3 in slots 0, 1 and 2, connection
// 2 leaves, 4 then gets slot 1 and the returning 2 gets slot 3; a broadcast follows slot order,
// hence 1, 4, 3. Digests: 0xA, 0xB, 0xB for 600 give a false verdict to the three players, and
// connection 2 alone is asked for its town, so its Resync passes and that of 3 is refused. Long
// texts: of 1000 bytes, 32 are shown and 968 reported as more.
INSTANTIATE_TEST_SUITE_P(
    Rooms, Dispatch,
    ::testing::Values(
        Script{"hello_first", {{1, cm::Ping{5}, {to(1, err("a game says Hello first"))}, true}}},
        Script{"other_protocol",
               {{1, cm::Hello{3, "v1", 1, 2, 3},
                 {to(1, err("this relay speaks protocol 4 and the game speaks 3: use a relay of the same "
                            "Hollen-Mark version"))},
                 true},
                {1, cm::Ping{1}, {to(1, err("a game says Hello first"))}, true}}},
        Script{"hello_twice",
               {{1, hello(), {to(1, rm::Welcome{4})}}, {1, hello(), {to(1, err("Hello was already said"))}}}},
        Script{"create_refusals",
               with(two_in_room(),
                    {{1, cm::CreateRoom{"S", std::nullopt}, {to(1, err("this game is in a room: leave it first"))}},
                     {3, hello(), {to(3, rm::Welcome{4})}},
                     {3, cm::CreateRoom{"R", std::nullopt}, {to(3, err("room R is in use"))}},
                     {3, cm::JoinRoom{"R", std::nullopt}, {to(1, rm::PlayerJoined{2}), to(2, rm::PlayerJoined{2}),
                                                           to(3, rm::Joined{"R", 2})}},
                     {3, cm::JoinRoom{"R", std::nullopt}, {to(3, err("this game is in a room: leave it first"))}}})},
        Script{"server_full",
               {{1, hello(), {to(1, rm::Welcome{4})}},
                {2, hello(), {to(2, rm::Welcome{4})}},
                {1, cm::CreateRoom{"R", std::nullopt}, {to(1, rm::Created{"R", false, std::nullopt})}},
                {2, cm::CreateRoom{"S", std::nullopt}, {to(2, err("the server is full: try again later"))}}},
               1},
        Script{"join_refusals",
               {{1, hello(), {to(1, rm::Welcome{4})}},
                {1, cm::CreateRoom{"P", "pw"}, {to(1, rm::Created{"P", false, std::nullopt})}},
                {2, hello(), {to(2, rm::Welcome{4})}},
                {2, cm::JoinRoom{"Q", std::nullopt}, {to(2, err("no room Q"))}},
                {2, cm::JoinRoom{"P", std::nullopt}, {to(2, err("the password for room P is not right"))}},
                {2, cm::JoinRoom{"P", "PW"}, {to(2, err("the password for room P is not right"))}},
                {3, hello("v2", 9), {to(3, rm::Welcome{4})}},
                {3, cm::JoinRoom{"P", "pw"}, {to(3, err("the host runs v1, and this game runs v2: use the same version"))}},
                {4, hello("v1", 9), {to(4, rm::Welcome{4})}},
                {4, cm::JoinRoom{"P", "pw"}, {to(4, err("this game's mods differ from the host's: enable the same ones"))}},
                {5, cm::Hello{4, "v1", 8, 2, 3}, {to(5, rm::Welcome{4})}},
                {5, cm::JoinRoom{"P", "pw"}, {to(5, err("this game's data differs from the host's"))}},
                {2, cm::JoinRoom{"P", "pw"}, {to(1, rm::PlayerJoined{1}), to(2, rm::Joined{"P", 1})}}}},
        Script{"password_given_to_open_room",
               with(two_in_room(), {{3, hello(), {to(3, rm::Welcome{4})}},
                                    {3, cm::JoinRoom{"R", "x"}, {to(1, rm::PlayerJoined{2}), to(2, rm::PlayerJoined{2}),
                                                                 to(3, rm::Joined{"R", 2})}}})},
        Script{"left_slots_go_to_the_next_joiner",
               with(two_in_room(),
                    {{3, hello(), {to(3, rm::Welcome{4})}},
                     {3, cm::JoinRoom{"R", std::nullopt},
                      {to(1, rm::PlayerJoined{2}), to(2, rm::PlayerJoined{2}), to(3, rm::Joined{"R", 2})}},
                     {2, cm::LeaveRoom{}, {to(1, rm::PlayerLeft{1}), to(3, rm::PlayerLeft{1})}},
                     {1, cm::ListRooms{}, {to(1, rm::Rooms{{{"R", 2, false}}})}},
                     {4, hello(), {to(4, rm::Welcome{4})}},
                     {4, cm::JoinRoom{"R", std::nullopt},
                      {to(1, rm::PlayerJoined{1}), to(3, rm::PlayerJoined{1}), to(4, rm::Joined{"R", 1})}},
                     {2, cm::JoinRoom{"R", std::nullopt},
                      {to(1, rm::PlayerJoined{3}), to(4, rm::PlayerJoined{3}), to(3, rm::PlayerJoined{3}),
                       to(2, rm::Joined{"R", 3})}}})},
        Script{"a_room_without_its_host_takes_no_one",
               with(two_in_room(),
                    {{1, cm::LeaveRoom{}, {to(2, rm::PlayerLeft{0})}},
                     {3, hello(), {to(3, rm::Welcome{4})}},
                     {3, cm::JoinRoom{"R", std::nullopt}, {to(3, err("room R has lost its host: it takes no new players"))}},
                     {1, cm::JoinRoom{"R", std::nullopt}, {to(1, err("room R has lost its host: it takes no new players"))}},
                     {2, cm::Send{std::nullopt, kTurn1}, {}}})},
        Script{"texts_have_a_form",
               {{1, cm::Hello{4, "v1\n", 1, 2, 3}, {to(1, err("a version text is 1 to 64 printable characters"))}, true},
                {1, cm::Hello{4, std::string(65, 'v'), 1, 2, 3},
                 {to(1, err("a version text is 1 to 64 printable characters"))}, true},
                {1, hello(), {to(1, rm::Welcome{4})}},
                {1, cm::CreateRoom{"A\nB", std::nullopt}, {to(1, err("a room code is 1 to 32 printable characters"))}},
                {1, cm::CreateRoom{"", std::nullopt}, {to(1, err("a room code is 1 to 32 printable characters"))}},
                {1, cm::CreateRoom{std::string(33, 'C'), std::nullopt},
                 {to(1, err("a room code is 1 to 32 printable characters"))}},
                {1, cm::CreateRoom{"A\xc2\x85" "B", std::nullopt},
                 {to(1, err("a room code is 1 to 32 printable characters"))}},
                {1, cm::CreateRoom{"R", std::string(65, 'p')}, {to(1, err("a password is at most 64 bytes"))}},
                {1, cm::JoinRoom{"A\x1b[31m\nroom", std::nullopt}, {to(1, err("no room A\\x1b[31m\\nroom"))}},
                {1, cm::JoinRoom{std::string(1000, 'D'), std::nullopt},
                 {to(1, err("no room " + std::string(32, 'D') + "...(968 more bytes)"))}},
                {1, cm::CreateRoom{"Zürich \xe2\x9c\x93", "pw"}, {to(1, rm::Created{"Zürich \xe2\x9c\x93", false, std::nullopt})}}}},
        Script{"send",
               with(two_in_room(),
                    {{1, cm::Send{std::nullopt, kTurn0}, {to(2, rm::Message{0, kTurn0})}},
                     {1, cm::Send{0, kTurn0}, {to(1, rm::Message{0, kTurn0})}},
                     {2, cm::Send{0, kTurn1}, {to(1, rm::Message{1, kTurn1})}},
                     {2, cm::Send{7, kTurn1}, {}},
                     {2, cm::Send{255, kTurn1}, {}},
                     {3, hello(), {to(3, rm::Welcome{4})}},
                     {3, cm::Send{std::nullopt, kTurn0}, {}},
                     {3, cm::Ping{4294967295u}, {to(3, rm::Pong{4294967295u})}}})},
        Script{"forged_payloads_refused",
               with(two_in_room(),
                    {{2, cm::Send{std::nullopt, kTurn0}, {to(2, err(kOwnTurnsOnly))}},
                     {2, cm::Send{0, payload(pm::Digest{0, 0, 600, 1})}, {to(2, err(kOwnTurnsOnly))}},
                     {2, cm::Send{std::nullopt, payload(pm::SendYourTown{600})}, {to(2, err(kRelayOnly))}},
                     {2, cm::Send{std::nullopt, payload(pm::DigestVerdict{600, true})}, {to(2, err(kRelayOnly))}},
                     {2, cm::Send{std::nullopt, payload(pm::Start{})}, {to(2, err(kHostOnly))}},
                     {2, cm::Send{std::nullopt, payload(pm::PlayerStart{1, 14})}, {to(2, err(kHostOnly))}},
                     {2, cm::Send{std::nullopt, payload(pm::Resync{600, {1}})}, {to(2, err(kResyncRefused))}},
                     {1, cm::Send{std::nullopt, payload(pm::PlayerStart{254, 14})},
                      {to(1, err("no player 254 joined this room"))}},
                     {1, cm::Send{std::nullopt, payload(pm::PlayerStart{0, 14})},
                      {to(1, err("no player 0 joined this room"))}},
                     {1, cm::Send{std::nullopt, payload(pm::PlayerStart{1, 14})},
                      {to(2, rm::Message{0, payload(pm::PlayerStart{1, 14})})}},
                     {1, cm::Send{std::nullopt, payload(pm::Start{})}, {to(2, rm::Message{0, payload(pm::Start{})})}},
                     {1, cm::Send{std::nullopt, payload(pm::Resync{6, {1}})},
                      {to(2, rm::Message{0, payload(pm::Resync{6, {1}})})}},
                     // Bytes that no game reads are passed on: each game's own reader drops them.
                     {2, cm::Send{std::nullopt, ByteVec{7}}, {to(1, rm::Message{1, ByteVec{7}})}},
                     {2, cm::Send{std::nullopt, ByteVec{0}}, {to(1, rm::Message{1, ByteVec{0}})}}})},
        Script{"resync_by_the_player_asked",
               with(two_in_room(),
                    {{3, hello(), {to(3, rm::Welcome{4})}},
                     {3, cm::JoinRoom{"R", std::nullopt},
                      {to(1, rm::PlayerJoined{2}), to(2, rm::PlayerJoined{2}), to(3, rm::Joined{"R", 2})}},
                     {1, cm::Digest{0, 600, 0xA}, {}},
                     {2, cm::Digest{0, 600, 0xB}, {}},
                     {3, cm::Digest{0, 600, 0xB},
                      {to(1, rm::DigestVerdict{600, false}), to(2, rm::DigestVerdict{600, false}),
                       to(3, rm::DigestVerdict{600, false}), to(2, rm::SendYourTown{600})}},
                     {3, cm::Send{std::nullopt, payload(pm::Resync{601, {1}})}, {to(3, err(kResyncRefused))}},
                     {2, cm::Send{std::nullopt, payload(pm::Resync{601, {1}})},
                      {to(1, rm::Message{1, payload(pm::Resync{601, {1}})}),
                       to(3, rm::Message{1, payload(pm::Resync{601, {1}})})}}})},
        Script{"digests_complete_when_a_player_leaves",
               with(two_in_room(),
                    {{3, hello(), {to(3, rm::Welcome{4})}},
                     {3, cm::JoinRoom{"R", std::nullopt},
                      {to(1, rm::PlayerJoined{2}), to(2, rm::PlayerJoined{2}), to(3, rm::Joined{"R", 2})}},
                     {1, cm::Digest{0, 1200, 5}, {}},
                     {2, cm::Digest{0, 1200, 5}, {}},
                     {3, std::nullopt,
                      {to(1, rm::PlayerLeft{2}), to(2, rm::PlayerLeft{2}), to(1, rm::DigestVerdict{1200, true}),
                       to(2, rm::DigestVerdict{1200, true})}},
                     {3, cm::Ping{1}, {}}})},
        Script{"kept_towns_without_store",
               with(two_in_room(), {{2, cm::KeepTown{5, {1, 2}}, {}},
                                    {1, cm::KeepTown{5, {1, 2}}, {}},
                                    {2, cm::FetchKeptTown{}, {to(2, err("this room has no kept town"))}}})},
        Script{"last_player_closes_the_room",
               with(two_in_room(), {{1, std::nullopt, {to(2, rm::PlayerLeft{0})}},
                                    {2, cm::Send{std::nullopt, kTurn1}, {}},
                                    {2, std::nullopt, {}},
                                    {3, hello(), {to(3, rm::Welcome{4})}},
                                    {3, cm::CreateRoom{"R", std::nullopt}, {to(3, rm::Created{"R", false, std::nullopt})}},
                                    {3, cm::ListRooms{}, {to(3, rm::Rooms{{{"R", 1, false}}})}}})},
        Script{"unregistered_connection", {{9, hello(), {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the complete captured text, so a new log line in this module, even at debug level, or a
// changed order makes the test fail.
TEST(Rooms, RoomLogLines) {
    testkit::LogCapture log("hollenmark_net::rooms");
    auto rooms = make_rooms(100, nullptr);
    register_connection(rooms, 1);
    handle_client_message(rooms, 1, hello());
    handle_client_message(rooms, 1, cm::CreateRoom{"R", std::nullopt});
    // The host is the only player, so its departure empties the room and has to produce the
    // closing line as well.
    drop_connection(rooms, 1);
    EXPECT_EQ(log.text(),
              "debug connection 1: hello from v1: data 00000001, mods 00000002, rule hooks 00000003\n"
              "info room R opened\ninfo room R closed\n");
    // Both maps must be empty again: an entry left behind would pile up with every visitor.
    EXPECT_TRUE(rooms.rooms.empty());
    EXPECT_TRUE(rooms.connections.empty());
}

// Player numbers are single bytes and 255 is the relay's own: the 256th
// player of a room is refused instead of being numbered 255 (or 0, the host).
TEST(Rooms, AJoinThatWouldNeedSlot255IsRefused) {
    auto rooms = make_rooms(100, nullptr);
    // Makes 257 connections, numbered from 0 so that connection and player number coincide: 0
    // hosts, 1 to 254 fill the remaining numbers, and 255 and 256 are left over.
    for (std::uint64_t c = 0; c <= 256; ++c) {
        register_connection(rooms, c);
        handle_client_message(rooms, c, hello());
    }
    handle_client_message(rooms, 0, cm::CreateRoom{"R", std::nullopt});
    for (std::uint64_t c = 1; c <= 254; ++c) {
        const auto reply = handle_client_message(rooms, c, cm::JoinRoom{"R", std::nullopt});
        // Stops at the first wrong number, because the later joins would then be off as well. The
        // joiner's own answer is the last delivery, after the notices to those present.
        ASSERT_EQ(reply.deliveries.back(), to(c, rm::Joined{"R", static_cast<std::uint8_t>(c)}));
    }
    // Two attempts are made so that a refusal is shown to leave the count alone: the second must
    // be refused too, not wrap round to number 0.
    for (std::uint64_t c = 255; c <= 256; ++c) {
        const auto reply = handle_client_message(rooms, c, cm::JoinRoom{"R", std::nullopt});
        EXPECT_EQ(reply.deliveries, Deliveries{to(c, err("room R is full"))});
    }
    // Numbers 0 to 254 make 255 slots; the refused joins added none.
    EXPECT_EQ(rooms.rooms.at("R").slots.size(), 255u);
    // A refused connection must not be marked as being in a room, or it would later be told to
    // leave one it never entered.
    EXPECT_FALSE(rooms.connections.at(256).room);
}

// Codes come from a state that each draw advances, so a fixed starting state gives fixed codes and
// a collision can be staged.
TEST(Rooms, GeneratedCodes) {
    // 1 through the three shifts is 0x40822041, which is 9 modulo 24: K.
    std::uint64_t state = 1;
    EXPECT_EQ(new_room_code(state, 1), "K");
    EXPECT_EQ(state, 0x40822041u);
    auto rooms = make_rooms(100, nullptr);
    // Gives the table the same starting state as the separate draw below, so the first code it
    // generates is one that is already taken.
    rooms.code_state = 1;
    std::uint64_t again = 1;
    const auto first = new_room_code(again, 6);
    // Inserted directly, without a CreateRoom, because only the key matters for the collision.
    rooms.rooms.emplace(first, Room{});
    const auto fresh = fresh_room_code(rooms);
    // Holds only if the generator looks at the open rooms and draws again after a hit.
    EXPECT_NE(fresh, first);
    for (const char ch : fresh) EXPECT_NE(std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ").find(ch), std::string_view::npos);
}

// With the simulation also run by the server, the server's digest takes part in the comparison,
// and its town is the one asked for after a mismatch.
TEST(Rooms, ServerDigestKeepsTheRelaysTown) {
    auto rooms = make_rooms(100, nullptr);
    for (std::uint64_t c : {1, 2}) register_connection(rooms, c), handle_client_message(rooms, c, hello());
    handle_client_message(rooms, 1, cm::CreateRoom{"R", std::nullopt});
    handle_client_message(rooms, 2, cm::JoinRoom{"R", std::nullopt});
    // Has to come before the digests. Without it the second player's digest would complete the
    // round and bring a verdict at once, as in the scripts.
    mark_server_runs(rooms, "R");
    EXPECT_TRUE(handle_client_message(rooms, 1, cm::Digest{0, 600, 1}).deliveries.empty());
    // Both players have reported for 600 and already differ, yet nothing is sent: the round still
    // waits for the server.
    EXPECT_TRUE(handle_client_message(rooms, 2, cm::Digest{0, 600, 2}).deliveries.empty());
    // The server's 2 agrees with player 1 but not with the host's 1, so the verdict is false for
    // both. No SendYourTown goes to a player.
    EXPECT_EQ(record_server_digest(rooms, "R", 0, 600, 2),
              (Deliveries{to(1, rm::DigestVerdict{600, false}), to(2, rm::DigestVerdict{600, false})}));
    // The request for a town is queued under the room's code instead, for the server to answer.
    EXPECT_EQ(rooms.server_town_requests, std::vector<std::string>{"R"});
    // An unknown code is tolerated and gives no deliveries, so a late digest for a closed room
    // does no harm.
    EXPECT_TRUE(record_server_digest(rooms, "NONE", 0, 600, 2).empty());
}

// Kept towns belong to the room's password: a room that reopens under the
// same code with the same password finds its town, a stranger's room with the
// code does not, and a room without a password keeps nothing.
TEST(Rooms, KeptTownsThroughTheStore) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("hm_rooms_store_{}", ::getpid());
    // Process ids are reused, so a folder left by an aborted run could otherwise supply a town
    // that this test did not store.
    std::filesystem::remove_all(folder);
    auto rooms = make_rooms(100, std::make_unique<FolderTownStore>(folder));
    for (std::uint64_t c = 1; c <= 3; ++c) register_connection(rooms, c), handle_client_message(rooms, c, hello());
    // The store's work runs at once here; the server runs it outside its lock.
    const auto send = [&](std::uint64_t c, ClientMessage m) {
        auto reply = handle_client_message(rooms, c, m);
        if (reply.store_job) {
            // The job's deliveries are appended after those of the dispatch, so the expectations
            // below see one combined list. The job is moved out because it may hold a whole town.
            for (auto& d : run_store_job(*rooms.store, std::move(*reply.store_job))) reply.deliveries.push_back(d);
        }
        return reply.deliveries;
    };

    // True says that the room can keep towns, which takes both a password and a store. The empty
    // last field says that none was found under this code and password yet.
    EXPECT_EQ(send(1, cm::CreateRoom{"KEPT", "pw"}), Deliveries{to(1, rm::Created{"KEPT", true, std::nullopt})});
    EXPECT_EQ(send(2, cm::JoinRoom{"KEPT", "pw"}), (Deliveries{to(1, rm::PlayerJoined{1}), to(2, rm::Joined{"KEPT", 1})}));
    // Player 1 is not the host, so its town is dropped without an error; the fetch that follows
    // proves that nothing was stored.
    EXPECT_EQ(send(2, cm::KeepTown{5, {5}}), Deliveries{});
    EXPECT_EQ(send(2, cm::FetchKeptTown{}), Deliveries{to(2, err("this room has no kept town"))});
    EXPECT_EQ(send(1, cm::KeepTown{600, {1, 2}}), Deliveries{});
    // Fetching is open to a player who is not the host, unlike keeping.
    EXPECT_EQ(send(2, cm::FetchKeptTown{}), Deliveries{to(2, rm::KeptTown{600, {1, 2}})});
    // Both have to go before the code is free again. The town must outlive the room, since it is
    // in the store and not in the table.
    drop_connection(rooms, 1);
    drop_connection(rooms, 2);

    // Without a password the room cannot keep towns, so the KeepTown below is ignored, even though
    // it comes from the host.
    EXPECT_EQ(send(3, cm::CreateRoom{"KEPT", std::nullopt}), Deliveries{to(3, rm::Created{"KEPT", false, std::nullopt})});
    EXPECT_EQ(send(3, cm::KeepTown{9, {9}}), Deliveries{});
    EXPECT_EQ(send(3, cm::FetchKeptTown{}), Deliveries{to(3, err("this room has no kept town"))});
    send(3, cm::LeaveRoom{});
    // The flag is true again because this room has a password, but the town kept under the first
    // password is neither announced nor fetched.
    EXPECT_EQ(send(3, cm::CreateRoom{"KEPT", "other"}), Deliveries{to(3, rm::Created{"KEPT", true, std::nullopt})});
    EXPECT_EQ(send(3, cm::FetchKeptTown{}), Deliveries{to(3, err("this room has no kept town"))});
    send(3, cm::LeaveRoom{});
    // The original password finds the town kept at 600. Neither the open room nor the one with the
    // other password has overwritten it.
    EXPECT_EQ(send(3, cm::CreateRoom{"KEPT", "pw"}), Deliveries{to(3, rm::Created{"KEPT", true, 600})});
    EXPECT_EQ(send(3, cm::FetchKeptTown{}), Deliveries{to(3, rm::KeptTown{600, {1, 2}})});
    std::filesystem::remove_all(folder);
}

// A clock the tests move by hand.
struct TestClock {
    // Shared, so that copies of the clock and the functions made from it read one counter. It
    // starts well above zero, leaving room for times in the past.
    std::shared_ptr<std::uint64_t> ms = std::make_shared<std::uint64_t>(1'000'000);
    void advance(std::uint64_t by) { *ms += by; }
    std::function<std::uint64_t()> fn() const {
        // Captures the shared pointer and not this object, so the function stays valid after the
        // clock is gone and still sees later advances.
        return [ms = ms] { return *ms; };
    }
};

// Connections 1 .. n with Hello said, from the addresses given (in turn).
Rooms lobby(std::uint64_t n, std::vector<std::string> addresses, const TestClock& clock, RoomLimits limits = {}) {
    auto rooms = make_rooms(limits, nullptr);
    // Set before the first registration, so that times recorded for connections and addresses come
    // from the test's clock and not from a real one.
    rooms.now_ms = clock.fn();
    for (std::uint64_t c = 1; c <= n; ++c) {
        // Registration returns a text only when it refuses, so false means accepted. Addresses are
        // dealt out in turn and the list must not be empty: with two addresses, connections 1 and
        // 3 get the first and 2 gets the second.
        EXPECT_FALSE(register_connection(rooms, c, addresses[(c - 1) % addresses.size()]));
        handle_client_message(rooms, c, hello());
    }
    return rooms;
}

// A broadcast is one message shared by its receivers, and its payload moves
// in without a copy.
TEST(Rooms, ABroadcastIsOneSharedMessage) {
    TestClock clock;
    auto rooms = lobby(6, {""}, clock);
    handle_client_message(rooms, 1, cm::CreateRoom{"R", std::nullopt});
    for (std::uint64_t c = 2; c <= 6; ++c) handle_client_message(rooms, c, cm::JoinRoom{"R", std::nullopt});
    // One mebibyte, the sort of size at which a copy per receiver would matter.
    ByteVec big(1 << 20, 0x42);
    big[0] = 4;  // a Resync from the host
    // Taken before the move. Moving a vector hands over its buffer, so the same address at the far
    // end proves that the bytes were not copied on the way.
    const auto* bytes = big.data();
    const auto reply = handle_client_message(rooms, 1, cm::Send{std::nullopt, std::move(big)});
    // Six players less the sender. This is an assertion because the loop below compares against
    // the first delivery.
    ASSERT_EQ(reply.deliveries.size(), 5u);
    for (const auto& d : reply.deliveries) {
        EXPECT_EQ(d.message.get(), reply.deliveries.front().message.get());
        EXPECT_EQ(std::get<rm::Message>(*d.message).payload.data(), bytes);
    }
}

// Players who join and leave again and again never use the slots up.
TEST(Rooms, JoiningAndLeavingNeverFillsARoom) {
    TestClock clock;
    RoomLimits limits;
    // An interval of 0 lifts the join limit, which would otherwise refuse connection 3 long before
    // the 300 rounds are over.
    limits.join_interval_ms = 0;
    auto rooms = lobby(3, {"192.0.2.1"}, clock, limits);
    handle_client_message(rooms, 1, cm::CreateRoom{"R", std::nullopt});
    handle_client_message(rooms, 2, cm::JoinRoom{"R", std::nullopt});
    // More rounds than a room has player numbers: if a departure did not free its slot, the joins
    // would run into the full room.
    for (int i = 0; i < 300; ++i) {
        const auto joined = handle_client_message(rooms, 3, cm::JoinRoom{"R", std::nullopt});
        ASSERT_EQ(joined.deliveries.back(), to(3, rm::Joined{"R", 2})) << i;
        handle_client_message(rooms, 3, cm::LeaveRoom{});
    }
    // The last round ended with a leave, so the third slot is vacant but still present, ready for
    // reuse.
    EXPECT_EQ(rooms.rooms.at("R").slots.size(), 3u);
}

// A connection may join join_burst times without a pause; after that, one more join becomes
// available per join_interval_ms.
TEST(Rooms, JoinsOfOneConnectionAreRateLimited) {
    TestClock clock;
    auto rooms = lobby(2, {"192.0.2.1"}, clock);
    handle_client_message(rooms, 1, cm::CreateRoom{"R", std::nullopt});
    const auto join = [&] { return handle_client_message(rooms, 2, cm::JoinRoom{"R", std::nullopt}).deliveries.back(); };
    // The clock stands still during the loop, so the burst is used up with nothing earned back.
    for (std::uint32_t i = 0; i < rooms.limits.join_burst; ++i) {
        ASSERT_EQ(join(), to(2, rm::Joined{"R", 1})) << i;
        // Leaving frees slot 1, so each round expects the same number. Without it, the next join
        // would be refused for being in a room already, not for its rate.
        handle_client_message(rooms, 2, cm::LeaveRoom{});
    }
    EXPECT_EQ(join(), to(2, err("too many joins: wait a moment")));
    // Exactly one interval must be enough for one join; this pins the boundary.
    clock.advance(rooms.limits.join_interval_ms);
    EXPECT_EQ(join(), to(2, rm::Joined{"R", 1}));
}

// Wrong passwords: a few are free, then each guess waits longer, a guess
// that does not wait counts as wrong as well, and the connection is closed
// in the end; the address's other connections wait too.
TEST(Rooms, PasswordGuessesBackOffAndEndInAClose) {
    testkit::LogCapture log("hollenmark_net::rooms");
    TestClock clock;
    RoomLimits limits;
    limits.join_interval_ms = 0;  // joins are not what this test counts
    auto rooms = lobby(3, {"198.51.100.7"}, clock, limits);
    handle_client_message(rooms, 1, cm::CreateRoom{"P", "right"});
    const auto guess = [&](std::uint64_t c, const char* password) {
        return handle_client_message(rooms, c, cm::JoinRoom{"P", std::string(password)});
    };
    const auto wrong = err("the password for room P is not right");
    // Four failures are answered alike. The last one sets a wait, but its own reply does not
    // mention it yet.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(guess(2, "wrong").deliveries.back(), to(2, wrong)) << i;
    // The fourth failure set a wait of one second; a guess before it is refused unchecked.
    EXPECT_EQ(guess(2, "right").deliveries.back(), to(2, err("too many wrong passwords: try again in 1 s")));
    // Two seconds cover the wait in force, so the next guess is really checked and fails as the
    // sixth.
    clock.advance(2000);
    EXPECT_EQ(guess(2, "wrong").deliveries.back(), to(2, wrong));
    // The right password is refused too, so that the reply cannot tell it from a wrong one. The
    // wait has grown from 1 s after the fourth failure to 4 s after the sixth.
    EXPECT_EQ(guess(2, "right").deliveries.back(), to(2, err("too many wrong passwords: try again in 4 s")));
    // The address has failed seven times: its other connection waits as well.
    EXPECT_EQ(guess(3, "right").deliveries.back(), to(3, err("too many wrong passwords: try again in 1 s")));
    RoomReply last;
    // The clock does not move here, so these guesses are refused unchecked, yet they still count
    // toward the close. The bound of 30 keeps the test from looping forever if no close comes.
    for (int i = 0; i < 30 && !last.close; ++i) last = guess(2, "wrong");
    EXPECT_TRUE(last.close);
    // The close comes exactly on reaching the limit, not one guess later.
    EXPECT_EQ(rooms.connections.at(2).password_failures, rooms.limits.password_close);
    // No wait is longer than this, so whatever the address has gathered is over, and its other
    // connection can join. It becomes player 1 because failed guesses take no slot.
    clock.advance(rooms.limits.password_longest_wait_ms);
    EXPECT_EQ(guess(3, "right").deliveries.back(), to(3, rm::Joined{"P", 1}));
    // The first and last occurrence are at the same place, so the line was not repeated for each
    // guess.
    EXPECT_EQ(log.text().find("198.51.100.7: wrong passwords"), log.text().rfind("198.51.100.7: wrong passwords"))
        << log.text();
}

// Whether a town is kept under a code tells a right password from a wrong
// one: a CreateRoom with a wrong one counts as a guess.
TEST(Rooms, ACreateRoomOnAKeptCodeCountsAsAGuess) {
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("hm_rooms_guess_{}", ::getpid());
    std::filesystem::remove_all(folder);
    TestClock clock;
    auto rooms = make_rooms(RoomLimits{}, std::make_unique<FolderTownStore>(folder));
    rooms.now_ms = clock.fn();
    // Put straight into the store, so a town exists at 60 without a room having been opened by the
    // host first.
    ASSERT_TRUE(rooms.store->keep("KEPT", "right", "", ByteVec{1}, 60));
    register_connection(rooms, 1, "198.51.100.7");
    handle_client_message(rooms, 1, hello());
    for (int i = 0; i < 4; ++i) {
        // True asks the caller to look up the store before dispatching. It is asked for again
        // before each guess because the answer depends on the failures so far.
        EXPECT_TRUE(wants_kept_hint(rooms, 1, cm::CreateRoom{"KEPT", "guess"}));
        // The wrong password still opens a room, as the code is not in use, but no town is
        // announced. That missing time is what would give the password away.
        EXPECT_EQ(handle_client_message(rooms, 1, cm::CreateRoom{"KEPT", "guess"}).deliveries.back(),
                  to(1, rm::Created{"KEPT", true, std::nullopt}));
        // Closes the room again, so the next round is not refused because the code is in use.
        handle_client_message(rooms, 1, cm::LeaveRoom{});
    }
    // During the wait no lookup is wanted, even for the right password: the request will be
    // refused whatever the store holds.
    EXPECT_FALSE(wants_kept_hint(rooms, 1, cm::CreateRoom{"KEPT", "right"}));
    EXPECT_EQ(handle_client_message(rooms, 1, cm::CreateRoom{"KEPT", "right"}).deliveries.back(),
              to(1, err("too many wrong passwords: try again in 1 s")));
    clock.advance(2000);
    // Once the wait is over the right password is checked again, and the 60 shows that the town
    // was found.
    EXPECT_EQ(handle_client_message(rooms, 1, cm::CreateRoom{"KEPT", "right"}).deliveries.back(),
              to(1, rm::Created{"KEPT", true, 60}));
    std::filesystem::remove_all(folder);
}

// One address has a share of rooms and of games outside a room; each kind
// of refusal is logged once a minute at most.
TEST(Rooms, OneAddressKeepsToItsShare) {
    testkit::LogCapture log("hollenmark_net::rooms");
    TestClock clock;
    RoomLimits limits;
    // Set low so that three connections are enough to reach both limits.
    limits.rooms_per_address = 2;
    limits.lobby_per_address = 3;
    // The three connections fill the address's share of games outside a room, so the next
    // registration from it has to fail.
    auto rooms = lobby(3, {"203.0.113.5"}, clock, limits);
    EXPECT_EQ(register_connection(rooms, 4, "203.0.113.5"),
              "3 games of this address wait outside a room: join a room or leave first");
    // The same connection number is accepted now, so the refusal above left no entry behind for
    // it.
    EXPECT_FALSE(register_connection(rooms, 4, "203.0.113.6"));  // another address
    // Without a code in the message the relay generates one, so these two rooms cannot clash with
    // each other.
    handle_client_message(rooms, 1, cm::CreateRoom{std::nullopt, std::nullopt});
    handle_client_message(rooms, 2, cm::CreateRoom{std::nullopt, std::nullopt});
    const auto third = handle_client_message(rooms, 3, cm::CreateRoom{std::nullopt, std::nullopt});
    EXPECT_EQ(third.deliveries, Deliveries{to(3, err("this address has 2 rooms open: close one first"))});
    handle_client_message(rooms, 4, hello());
    // The limit is counted per address: a room from elsewhere opens although the first address has
    // used up its share.
    EXPECT_EQ(handle_client_message(rooms, 4, cm::CreateRoom{"OTHER", std::nullopt}).deliveries,
              Deliveries{to(4, rm::Created{"OTHER", false, std::nullopt})});
    // Two of the games are in rooms now: there is room outside for two more.
    EXPECT_FALSE(register_connection(rooms, 5, "203.0.113.5"));
    // Connection 3 still waits outside, and 5 and 6 join it, which makes three again. That is why
    // 7 and 8 are refused.
    EXPECT_FALSE(register_connection(rooms, 6, "203.0.113.5"));
    EXPECT_TRUE(register_connection(rooms, 7, "203.0.113.5"));
    EXPECT_TRUE(register_connection(rooms, 8, "203.0.113.5"));
    handle_client_message(rooms, 3, cm::CreateRoom{std::nullopt, std::nullopt});
    // Three registrations have been refused by now, for 4, 7 and 8, but within the interval only
    // the first is logged.
    EXPECT_EQ(log.text().find("203.0.113.5: 3 games wait outside a room"),
              log.text().rfind("203.0.113.5: 3 games wait outside a room"));
    // The room refusal has its own line although a lobby refusal was logged just before: each kind
    // keeps its own interval.
    EXPECT_NE(log.text().find("203.0.113.5: 2 rooms open: no more (said once a minute at most)"), std::string::npos)
        << log.text();
    // After the interval the next refusal is logged again, so first and last occurrence now
    // differ.
    clock.advance(rooms.limits.refusal_log_interval_ms);
    register_connection(rooms, 9, "203.0.113.5");
    EXPECT_NE(log.text().find("203.0.113.5: 3 games wait outside a room"),
              log.text().rfind("203.0.113.5: 3 games wait outside a room"));
}

// Limits are counted per key, not per written address. An IPv4 address is its own key, also when
// mapped into IPv6, while IPv6 addresses are reduced to their /64 network, since one customer
// often holds a whole one.
TEST(Rooms, AddressKeys) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
        {"[::1]", "0:0:0:0::/64"},
        {"fe80::1%eth0", "fe80:0:0:0::/64"},
        {"", ""},
    };
    // Brackets, a zone such as %eth0 and the :: shorthand must not yield separate keys:
    // 2001:db8:1:2::9 and 2001:db8:1:2:3:4:5:6 both give 2001:db8:1:2::/64.
    for (const auto& [address, key] : cases) EXPECT_EQ(address_key(address), key) << address;
}

// The room table never touches the disk itself: keeping and fetching come
// back as jobs that the server runs after it let go of its lock, and the
// hint for a CreateRoom is looked up before.
TEST(Rooms, TheStoreIsOnlyAskedOutsideTheDispatch) {
    // Counts its calls whichever method is used and returns fixed answers, so that a store access
    // during dispatch shows up in the count.
    struct CountingStore final : TownStore {
        int calls = 0;
        KeptHint lookup(std::string_view, std::string_view) override { return ++calls, KeptHint{}; }
        std::optional<KeptTownData> fetch(std::string_view, std::string_view) override {
            return ++calls, KeptTownData{ByteVec{1}, 5};
        }
        bool keep(std::string_view, std::string_view, std::string_view, Bytes, std::uint64_t) override {
            return ++calls, true;
        }
    };
    auto owned = std::make_unique<CountingStore>();
    // Taken before ownership moves into the table. The object itself stays where it is, so the
    // reference is good for as long as the table keeps its store.
    auto& store = *owned;
    auto rooms = make_rooms(RoomLimits{}, std::move(owned));
    register_connection(rooms, 1, "192.0.2.1");
    handle_client_message(rooms, 1, hello());
    const ClientMessage create = cm::CreateRoom{"KEEP", "pw"};
    // Deciding whether a lookup is worthwhile must not touch the store either; the zero count
    // below covers this call too.
    EXPECT_TRUE(wants_kept_hint(rooms, 1, create));
    // The hint stands in for the lookup that the caller would have made beforehand, so dispatch
    // can answer without asking the store.
    handle_client_message(rooms, 1, create, DispatchHints{KeptHint{KeptHint::Kind::Found, 77}});
    ByteVec save(1 << 20, 3);
    const auto* bytes = save.data();
    auto keep = handle_client_message(rooms, 1, cm::KeepTown{99, std::move(save)});
    auto fetch = handle_client_message(rooms, 1, cm::FetchKeptTown{});
    // Creating, keeping and fetching are all dispatched by now, and not one of them has reached
    // the store.
    EXPECT_EQ(store.calls, 0);
    // An assertion, because the lines below dereference both jobs.
    ASSERT_TRUE(keep.store_job && fetch.store_job);
    EXPECT_EQ(keep.store_job->save.data(), bytes);  // moved, not copied
    // The job carries the address of the connection that keeps the town, so it can run later
    // without reading the table.
    EXPECT_EQ(keep.store_job->owner, "192.0.2.1");
    // A town kept successfully needs no answer, so the list is empty.
    EXPECT_TRUE(run_store_job(store, std::move(*keep.store_job)).empty());
    // The fetch job remembers who asked, which lets its answer be addressed to connection 1
    // without the table.
    EXPECT_EQ(run_store_job(store, std::move(*fetch.store_job)), Deliveries{to(1, rm::KeptTown{5, ByteVec{1}})});
    // One keep and one fetch, and no lookup, because the hint was supplied.
    EXPECT_EQ(store.calls, 2);
}

}  // namespace
}  // namespace hm::net
