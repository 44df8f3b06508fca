#include <gtest/gtest.h>

#include "hm/server/serve.hpp"

namespace hm::server {
namespace {

namespace rm = net::relay_message;

struct Queues {
    ServerState state;
    std::map<std::uint64_t, std::shared_ptr<OutgoingQueue>> queues;
    std::map<std::uint64_t, int> wakes;
    explicit Queues(ServerLimits limits, std::uint64_t count = 1) : state(net::make_rooms(100, nullptr), limits) {
        for (std::uint64_t c = 1; c <= count; ++c) {
            auto q = std::make_shared<OutgoingQueue>();
            q->wake = [this, c] { ++wakes[c]; };
            state.outgoing[c] = q;
            queues[c] = q;
        }
    }
    OutgoingQueue& q(std::uint64_t c) { return *queues.at(c); }
    void drain(std::uint64_t c) {
        q(c).messages.clear();
        q(c).bytes = 0;
    }
};

net::SharedRelayMessage payload_of(std::size_t bytes) {
    return std::make_shared<const net::RelayMessage>(rm::Message{0, net::ByteVec(bytes, 7)});
}

TEST(SendToRoom, QueuesInOrderAndDropsAPeerThatFallsBehind) {
    ServerLimits limits;
    limits.max_queue_messages = 3;
    Queues qs(limits);
    auto& q = qs.q(1);
    send_to_room(qs.state, {{1, rm::Pong{1}}, {2, rm::Pong{2}}, {1, rm::Pong{3}}});
    ASSERT_EQ(q.messages.size(), 2u);
    EXPECT_EQ(*q.messages[1].message, net::RelayMessage{rm::Pong{3}});
    EXPECT_EQ(qs.wakes[1], 1);  // only the first message into an empty queue wakes its thread

    send_to_room(qs.state, {{1, rm::Pong{4}}, {1, rm::Pong{5}}});
    EXPECT_TRUE(q.behind);
    EXPECT_EQ(q.behind_reason, "too far behind, 3 messages waiting");
    EXPECT_TRUE(q.messages.empty());
    EXPECT_EQ(qs.wakes[1], 2);
    send_to_room(qs.state, {{1, rm::Pong{6}}});
    EXPECT_TRUE(q.messages.empty());
}

TEST(SendToRoom, BytesAreBoundedAndEndedConnectionsGetNothing) {
    ServerLimits limits;
    limits.max_queue_bytes = 2 * queued_size(*payload_of(900));
    Queues qs(limits, 2);
    send_to_room(qs.state, {{1, payload_of(900)}, {1, payload_of(900)}});
    EXPECT_FALSE(qs.q(1).behind);
    send_to_room(qs.state, {{1, payload_of(1)}});
    EXPECT_TRUE(qs.q(1).behind);

    qs.q(2).closed = true;
    send_to_room(qs.state, {{2, rm::Pong{1}}});
    EXPECT_TRUE(qs.q(2).messages.empty());
}

// A queue counts what a message really holds: a row of the room list is
// its code's bytes, not a fixed guess.
TEST(SendToRoom, AMessageCountsTheBytesItHolds) {
    rm::Rooms list;
    for (int i = 0; i < 40; ++i) list.rooms.push_back({std::string(1u << 20, 'A'), 1, false});
    EXPECT_GE(queued_size(list), 40u << 20);
    EXPECT_GE(queued_size(rm::Error{std::string(5000, 'e')}), 5000u);
    EXPECT_GE(queued_size(rm::KeptTown{1, net::ByteVec(70000)}), 70000u);
    EXPECT_LT(queued_size(rm::Pong{1}), 256u);
}

// A broadcast is held once, however many queues wait to send it, and the
// budget gets its bytes back when the last one has.
TEST(SendToRoom, ASharedMessageIsHeldAndCountedOnce) {
    Queues qs(ServerLimits{}, 5);
    const auto big = payload_of(1u << 20);
    const auto size = queued_size(*big);
    net::Deliveries deliveries;
    for (std::uint64_t c = 1; c <= 5; ++c) deliveries.emplace_back(c, big);
    send_to_room(qs.state, std::move(deliveries));
    EXPECT_EQ(qs.state.memory_used.load(), size);
    const auto* bytes = std::get<rm::Message>(*big).payload.data();
    for (std::uint64_t c = 1; c <= 5; ++c) {
        EXPECT_EQ(qs.q(c).bytes, size);
        EXPECT_EQ(std::get<rm::Message>(*qs.q(c).messages.front().message).payload.data(), bytes);
    }
    for (std::uint64_t c = 1; c <= 4; ++c) qs.drain(c);
    EXPECT_EQ(qs.state.memory_used.load(), size);
    qs.drain(5);
    EXPECT_EQ(qs.state.memory_used.load(), 0u);
}

// Past the relay's memory budget the peer farthest behind is dropped, with
// its reason, and the honest delivery goes through.
TEST(SendToRoom, PastTheBudgetTheFarthestBehindIsDropped) {
    const auto mib = queued_size(*payload_of(1u << 20));
    ServerLimits limits;
    limits.memory_budget = 4 * mib;
    Queues qs(limits, 3);
    send_to_room(qs.state, {{1, payload_of(1u << 20)}, {1, payload_of(1u << 20)}});
    send_to_room(qs.state, {{2, payload_of(1u << 20)}});
    send_to_room(qs.state, {{3, payload_of(1u << 20)}, {3, payload_of(1u << 20)}});
    EXPECT_TRUE(qs.q(1).behind);
    EXPECT_EQ(qs.q(1).behind_reason,
              fmt::format("the relay's memory is full: dropped as the farthest behind, {} bytes waiting", 2 * mib));
    EXPECT_FALSE(qs.q(2).behind);
    EXPECT_FALSE(qs.q(3).behind);
    EXPECT_EQ(qs.q(3).messages.size(), 2u);
    EXPECT_EQ(qs.state.memory_used.load(), 3 * mib);
}

// Messages being received take three quarters of the budget at most: the
// rest is the queues', so a room's next turn always has a place.
TEST(SendToRoom, AMessageBeingReceivedLeavesAQuarterToTheQueues) {
    const auto mib = queued_size(*payload_of(1u << 20));
    ServerLimits limits;
    limits.memory_budget = 4 * mib;
    Queues qs(limits, 1);
    EXPECT_FALSE(reserve_memory(qs.state, 3 * mib + 1));
    EXPECT_TRUE(reserve_memory(qs.state, 3 * mib));
    EXPECT_FALSE(reserve_memory(qs.state, 1));
    send_to_room(qs.state, {{1, payload_of(512 * 1024)}});
    EXPECT_FALSE(qs.q(1).behind);
    EXPECT_EQ(qs.q(1).messages.size(), 1u);
    release_memory(qs.state, 3 * mib);
    qs.drain(1);
    EXPECT_EQ(qs.state.memory_used.load(), 0u);
}

// A game a few turns behind is not what fills the relay: when the memory is
// held by messages being received, a further one is refused and the game
// keeps its turns.
TEST(SendToRoom, AGameAFewTurnsBehindIsNeverDroppedForTheBudget) {
    const auto mib = queued_size(*payload_of(1u << 20));
    ServerLimits limits;
    limits.memory_budget = 4 * mib;
    Queues qs(limits, 2);
    for (int i = 0; i < 10; ++i) send_to_room(qs.state, {{1, payload_of(40)}});
    ASSERT_TRUE(reserve_memory(qs.state, 3 * mib - qs.state.memory_used.load()));
    EXPECT_FALSE(reserve_memory(qs.state, mib / 2));
    EXPECT_FALSE(qs.q(1).behind);
    EXPECT_EQ(qs.q(1).messages.size(), 10u);
    // A turn for another game still has its place.
    send_to_room(qs.state, {{2, payload_of(40)}});
    EXPECT_FALSE(qs.q(2).behind);
    EXPECT_EQ(qs.q(2).messages.size(), 1u);
}

// A broadcast shared by games that never read comes free only with the last
// of them; the one a writer is sending, once its connection has ended. The
// farthest behind are dropped as many as it takes, nobody when even all of
// them cannot make the room, and what the dropped still send is counted as on
// its way out, so the next message does not drop anyone else.
TEST(SendToRoom, SharedBroadcastsComeFreeWithTheirLastHolder) {
    const auto mib = queued_size(*payload_of(1u << 20));
    for (const std::size_t reserve : {mib, 2 * mib, 3 * mib}) {
        const bool granted = reserve < 3 * mib;
        ServerLimits limits;
        limits.memory_budget = 4 * mib;
        Queues qs(limits, 4);
        for (const auto& broadcast : {payload_of(1u << 20), payload_of(1u << 20)}) {
            send_to_room(qs.state, {{1, broadcast}, {2, broadcast}, {3, broadcast}});
        }
        send_to_room(qs.state, {{4, payload_of(40)}});
        // The writer of game 1 is sending the first broadcast.
        qs.q(1).sending = std::move(qs.q(1).messages.front());
        qs.q(1).messages.pop_front();
        qs.q(1).bytes -= mib;
        const auto before = qs.state.memory_used.load();
        EXPECT_EQ(reserve_memory(qs.state, reserve), granted) << reserve;
        for (std::uint64_t sink = 1; sink <= 3; ++sink) EXPECT_EQ(qs.q(sink).behind, granted) << sink;
        EXPECT_FALSE(qs.q(4).behind);
        EXPECT_EQ(qs.q(4).messages.size(), 1u);
        if (!granted) {
            EXPECT_EQ(qs.state.memory_used.load(), before);
            continue;
        }
        EXPECT_EQ(qs.q(1).behind_reason,
                  fmt::format("the relay's memory is full: dropped as the farthest behind, {} bytes waiting", 2 * mib));
        EXPECT_EQ(qs.state.memory_used.load(), before - mib + reserve);
        EXPECT_TRUE(reserve_memory(qs.state, mib / 2));
        EXPECT_FALSE(qs.q(4).behind);
        qs.q(1).sending = {};  // its connection has ended
        EXPECT_EQ(qs.state.memory_used.load(), before - 2 * mib + reserve + mib / 2);
    }
}

TEST(PeerText, BracketsForIpv6) {
    EXPECT_EQ(peer_text_of("127.0.0.1", 7780, false), "127.0.0.1:7780");
    EXPECT_EQ(peer_text_of("::1", 7780, true), "[::1]:7780");
}

}  // namespace
}  // namespace hm::server
