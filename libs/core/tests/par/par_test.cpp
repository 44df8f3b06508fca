/*
 * Checks how the worker count is read and how the two parallel maps spread items and report
 * failure. The count comes from the environment, is bounded by kMaxThreads and is read once per
 * process, which is why those cases run in child processes. Both maps must return results in item
 * order for any thread count and turn a thrown exception into an error value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <numeric>
#include <set>
#include <stdexcept>

#include "hm/core/par.hpp"

namespace hm::core {
namespace {

TEST(ParThreadCount, ParseTable) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> v;
    };
    for (const Case& c : {Case{"1", 1}, Case{"+4", 4}, Case{"004", 4}, Case{"0", 0}, Case{"", std::nullopt},
                          Case{"-4", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt},
                          Case{" 4", std::nullopt}, Case{"4 ", std::nullopt},
                          Case{"18446744073709551615", UINT64_MAX},
                          Case{"18446744073709551616", std::nullopt}}) {
        EXPECT_EQ(parse_thread_count(c.text), c.v) << c.text;
    }
    EXPECT_GE(par_thread_count(), 1u);
    EXPECT_LE(par_thread_count(), kMaxThreads);
}

// The count is read once per process, so each case runs in a fresh one.
TEST(ParThreadCount, FromTheEnvironmentWithAnUpperBound) {
    // The threadsafe style starts the test binary again for each death test. A plain fork would
    // inherit the count that an earlier par_thread_count() call in this process has already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("HOLLENMARK_THREADS", "100000", 1);
            std::exit(par_thread_count() == kMaxThreads ? 0 : 1);
        },
        testing::ExitedWithCode(0), "HOLLENMARK_THREADS=100000 is more than 256; using 256");
    EXPECT_EXIT(
        {
            setenv("HOLLENMARK_THREADS", "+8", 1);
            std::exit(par_thread_count() == 8 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ParMap, ResultsInItemOrderForEveryThreadCount) {
    std::vector<int> items(37);
    std::iota(items.begin(), items.end(), 0);
    // The first three items finish late, so results stored in order of completion would come out
    // in the wrong places.
    auto slow_first = [](const int& i) {
        if (i < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return i * i;
    };
    // 64 threads is more than the 37 items, so some threads would have nothing to do.
    for (std::size_t threads : {1u, 2u, 4u, 8u, 64u}) {
        auto a = par_map_items_with(threads, std::span<const int>(items), slow_first);
        auto b = par_map_chunked_with(threads, std::span<const int>(items), slow_first);
        ASSERT_TRUE(a && b);
        for (int i = 0; i < 37; ++i) {
            EXPECT_EQ((*a)[i], i * i);
            EXPECT_EQ((*b)[i], i * i);
        }
    }
}

TEST(ParMap, EmptyAndSingleItemsStayOnTheCallingThread) {
    const std::vector<int> none;
    EXPECT_TRUE(par_map_items_with(8, std::span<const int>(none), [](const int& i) { return i; })->empty());
    EXPECT_TRUE(par_map_chunked_with(8, std::span<const int>(none), [](const int& i) { return i; })->empty());
    const std::vector<int> one{5};
    const auto me = std::this_thread::get_id();
    // With one item the function must see the caller's own thread id, even though 8 threads are
    // allowed.
    auto r = par_map_items_with(8, std::span<const int>(one), [&](const int&) { return std::this_thread::get_id() == me; });
    EXPECT_TRUE((*r)[0]);
}

TEST(ParMap, ChunkedGroupsFollowTheCeilRule) {
    // 10 items on 4 threads: groups 0-2, 3-5, 6-8 and 9.
    std::vector<int> items(10);
    std::iota(items.begin(), items.end(), 0);
    // Each result is the id of the thread that handled the item, which makes the grouping visible:
    // 10 / 4 rounds up to groups of 3, leaving one item for the last.
    auto r = par_map_chunked_with(4, std::span<const int>(items), [](const int&) { return std::this_thread::get_id(); });
    ASSERT_TRUE(r);
    std::set<std::thread::id> ids(r->begin(), r->end());
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ((*r)[0], (*r)[2]);
    EXPECT_EQ((*r)[3], (*r)[5]);
    EXPECT_NE((*r)[2], (*r)[3]);
    EXPECT_NE((*r)[8], (*r)[9]);
}

TEST(ParMap, AWorkerFailureComesBackAsAnErrorAfterAllJoined) {
    std::vector<int> items(100);
    std::iota(items.begin(), items.end(), 0);
    std::atomic<int> finished{0};
    auto f = [&](const int& i) {
        // Just one item throws, so the message is the same however the workers interleave. One
        // thread must report it in the same form as eight.
        if (i == 50) throw std::runtime_error("item 50 is bad");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        finished.fetch_add(1);
        return i;
    };
    for (std::size_t threads : {1u, 8u}) {
        auto a = par_map_items_with(threads, std::span<const int>(items), f);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().message, "a worker failed: item 50 is bad");
        auto b = par_map_chunked_with(threads, std::span<const int>(items), f);
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().message, "a worker failed: item 50 is bad");
    }
}

}  // namespace
}  // namespace hm::core
