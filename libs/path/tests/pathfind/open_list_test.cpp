/*
 * Checks that the open list returns the lowest estimate first and, among equal estimates, the
 * highest order. One list serves three searches in a row for each jump size, so state that
 * survives clear() would show up as a mismatch with the freshly built model.
 */
#include "hm/path/pathfind/open_list.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

namespace hm::path {
namespace {

// Pushes and pops in the pattern of a search (estimates drifting upwards with
// occasional jumps), checked against an ordered set with the same order.
TEST(OpenList, TakesEntriesByEstimateThenNewestFirst) {
    std::mt19937 rng(1);
    for (const std::int32_t jump : {0, 40, 5000, 2'000'000'000}) {
        OpenList open;
        for (int search = 0; search < 3; ++search) {
            open.clear();
            // Negating the order makes the ascending set put the newest first: orders 4 and 7 at
            // one estimate sort as -7, -4. Orders are unique within a search, so the id never
            // decides.
            std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> model;  // (estimate, -order, id)
            std::int32_t order = 0;
            std::int64_t base = search == 1 ? -1'000'000 : 100;
            std::uniform_int_distribution<int> step(-3, 30), action(0, 9), far(0, 50);
            for (int k = 0; k < 3000; ++k) {
                if (action(rng) < 6 || model.empty()) {
                    std::int64_t e = base + step(rng);
                    if (far(rng) == 0) e += jump * (rng() % 2 == 0 ? 1 : -1);
                    // Once a popped jump has lifted base to about 2,000,000,000, another would
                    // reach 4,000,000,000, so the sum is formed in 64 bits and clamped.
                    const auto estimate = static_cast<std::int32_t>(std::clamp<std::int64_t>(e, INT32_MIN, INT32_MAX));
                    const auto id = static_cast<std::int32_t>(rng() % 1000);
                    open.push(estimate, order, id);
                    model.insert({estimate, -order, id});
                    ++order;
                } else {
                    OpenList::Entry got{};
                    ASSERT_TRUE(open.pop(got));
                    const auto [e, o, id] = *model.begin();
                    model.erase(model.begin());
                    ASSERT_EQ(got.estimate, e) << "jump " << jump << " step " << k;
                    ASSERT_EQ(got.order, -o);
                    ASSERT_EQ(got.id, id);
                    // Base only rises, while negative steps and jumps still push entries below
                    // those already popped.
                    base = std::max<std::int64_t>(base, e);
                }
            }
            // Leave some entries behind for the next clear() half of the time.
            if (search == 2) {
                while (!model.empty()) {
                    OpenList::Entry got{};
                    ASSERT_TRUE(open.pop(got));
                    ASSERT_EQ(got.order, -std::get<1>(*model.begin()));
                    model.erase(model.begin());
                }
                OpenList::Entry none{};
                EXPECT_FALSE(open.pop(none));
                EXPECT_TRUE(open.empty());
            }
        }
    }
}

}  // namespace
}  // namespace hm::path
