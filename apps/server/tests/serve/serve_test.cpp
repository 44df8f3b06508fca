#include <gtest/gtest.h>

#include "hm/server/serve.hpp"

namespace hm::server {
namespace {

namespace rm = net::relay_message;

TEST(SendToRoom, QueuesInOrderAndDropsAPeerThatFallsBehind) {
    ServerLimits limits;
    limits.max_queue_messages = 3;
    limits.max_queue_bytes = 1000;
    ServerState state(net::make_rooms(100, nullptr), limits);
    auto q = std::make_shared<OutgoingQueue>();
    int wakes = 0;
    q->wake = [&] { ++wakes; };
    state.outgoing[1] = q;

    send_to_room(state, {{1, rm::Pong{1}}, {2, rm::Pong{2}}, {1, rm::Pong{3}}});
    ASSERT_EQ(q->messages.size(), 2u);
    EXPECT_EQ(q->messages[1], net::RelayMessage{rm::Pong{3}});
    EXPECT_EQ(wakes, 1);  // only the first message into an empty queue wakes its thread

    send_to_room(state, {{1, rm::Pong{4}}, {1, rm::Pong{5}}});
    EXPECT_TRUE(q->behind);
    EXPECT_TRUE(q->messages.empty());
    EXPECT_EQ(wakes, 2);
    send_to_room(state, {{1, rm::Pong{6}}});
    EXPECT_TRUE(q->messages.empty());
}

TEST(SendToRoom, BytesAreBoundedAndEndedConnectionsGetNothing) {
    ServerLimits limits;
    limits.max_queue_bytes = 1000;
    ServerState state(net::make_rooms(100, nullptr), limits);
    auto q = std::make_shared<OutgoingQueue>();
    state.outgoing[1] = q;
    send_to_room(state, {{1, rm::Message{0, net::ByteVec(900)}}});
    EXPECT_FALSE(q->behind);
    send_to_room(state, {{1, rm::Message{0, net::ByteVec(100)}}});
    EXPECT_TRUE(q->behind);

    auto ended = std::make_shared<OutgoingQueue>();
    ended->closed = true;
    state.outgoing[2] = ended;
    send_to_room(state, {{2, rm::Pong{1}}});
    EXPECT_TRUE(ended->messages.empty());
}

TEST(PeerText, BracketsForIpv6) {
    EXPECT_EQ(peer_text_of("127.0.0.1", 7780, false), "127.0.0.1:7780");
    EXPECT_EQ(peer_text_of("::1", 7780, true), "[::1]:7780");
}

}  // namespace
}  // namespace hm::server
