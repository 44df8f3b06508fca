/*
 * Exercises the channel made by make_channel through its two ends, a sender that can be copied and
 * a single receiver. Values go in through send and come out through try_receive, receive or
 * receive_for, and failures arrive as status values that the tests compare. Queued values are read
 * before a disconnect is reported, so the order of sends, resets and reads matters in each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hm/core/channel.hpp"

namespace hm::core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, EmptyIsToldFromDisconnectedAndQueuedValuesOutliveTheSenders) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_EQ(rx.try_receive().error(), ReceiveStatus::Empty);
    ASSERT_TRUE(tx.send("a"));
    auto copy = tx;
    ASSERT_TRUE(copy.send("b"));
    tx.reset();
    EXPECT_EQ(rx.try_receive().value_or(""), "a");
    copy.reset();
    EXPECT_EQ(rx.try_receive().value_or(""), "b");
    EXPECT_EQ(rx.try_receive().error(), ReceiveStatus::Disconnected);
    EXPECT_EQ(rx.receive().error(), ReceiveStatus::Disconnected);
    // With no sender left this has to return at once; a wait that ignored the disconnect would
    // hang the test for an hour.
    EXPECT_EQ(rx.receive_for(1h).error(), ReceiveStatus::Disconnected);
}

TEST(Channel, ASendToAGoneReceiverComesBack) {
    auto [tx, rx] = make_channel<std::string>();
    ASSERT_TRUE(tx.send("kept"));
    rx.close();
    const auto refused = tx.send("late");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, SendStatus::Disconnected);
    EXPECT_EQ(refused.error().value, "late");
    // What was queued before the close can still be read.
    EXPECT_EQ(rx.try_receive().value_or(""), "kept");
}

TEST(Channel, BoundsRefuseAndHandBackUntilTheReceiverTakes) {
    auto [tx, rx] = make_channel<int>({.max_items = 3, .max_bytes = 100});
    EXPECT_TRUE(tx.send(1, 60));
    // 60 + 41 is 101 bytes, one over the bound. The 40 sent next lands exactly on 100 and is
    // accepted, so the limit is inclusive.
    const auto too_big = tx.send(2, 41);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().status, SendStatus::Full);
    EXPECT_EQ(too_big.error().value, 2);
    EXPECT_TRUE(tx.send(3, 40));
    EXPECT_TRUE(tx.send(4, 0));
    EXPECT_EQ(tx.send(5, 0).error().status, SendStatus::Full);  // three items
    EXPECT_TRUE(tx.send_unbounded(6));
    EXPECT_EQ(rx.size(), 4u);
    EXPECT_EQ(rx.bytes(), 100u);
    EXPECT_EQ(rx.try_receive().value_or(0), 1);
    EXPECT_EQ(rx.bytes(), 40u);
    // The value sent past the bounds still counts against them.
    EXPECT_EQ(tx.send(7, 60).error().status, SendStatus::Full);
    EXPECT_EQ(rx.try_receive().value_or(0), 3);
    // Only 4 and 6 are queued now, both of zero bytes, so this makes three items and 60 bytes.
    EXPECT_TRUE(tx.send(7, 60));
    std::vector<int> got;
    while (auto v = rx.try_receive()) got.push_back(*v);
    EXPECT_EQ(got, (std::vector<int>{4, 6, 7}));
    // A value larger than the whole bound never fits.
    EXPECT_EQ(tx.send(8, 101).error().status, SendStatus::Full);
}

TEST(Channel, TheWakerHearsEverySendAndTheLastSenderGoing) {
    auto [tx, rx] = make_channel<int>();
    int wakes = 0;
    rx.set_waker([&] { ++wakes; });
    tx.send(1);
    tx.send(2);
    auto copy = tx;
    tx.reset();
    EXPECT_EQ(wakes, 2);  // one sender is left
    copy.reset();
    EXPECT_EQ(wakes, 3);
    // The waker refers to wakes, which is destroyed before the channel's ends because it is
    // declared after them.
    rx.set_waker(nullptr);
}

TEST(Channel, AWaitEndsWithAValueFromAnotherThreadOrTimesOut) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.receive_for(1ms).error(), ReceiveStatus::TimedOut);
    // The thread takes the only sender with it, which is why the wait after the join ends in
    // Disconnected.
    std::thread t([tx = std::move(tx)]() mutable { tx.send(42); });
    EXPECT_EQ(rx.receive().value_or(0), 42);
    t.join();
    EXPECT_EQ(rx.receive_for(1h).error(), ReceiveStatus::Disconnected);
}

TEST(Channel, ManyProducersKeepEachOnesOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, tx]() mutable {
            for (int i = 0; i < kEach; ++i) tx.send({t, i});
        });
    }
    // The receive loop below ends only when no sender is left, so the test's own one must go too.
    tx.reset();
    std::vector<int> next(kThreads, 0);
    int total = 0;
    while (auto v = rx.receive()) {
        // Producers may interleave freely, but each one's numbers must run 0, 1, 2 without a gap.
        ASSERT_EQ(v->second, next[v->first]++);
        ++total;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(total, kThreads * kEach);
}

}  // namespace
}  // namespace hm::core
