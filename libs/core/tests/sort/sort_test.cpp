/*
 * Checks the sort from hm/core/sort.hpp, including where it leaves elements that compare equal,
 * which an ordinary sort test would ignore. Small inputs are compared with exact expected orders,
 * traced through ids that record input positions. Comparators are exercised too: a wrapping
 * subtraction, a three-way integer compare and a float compare that meets NaN. Large generated
 * inputs are checked only for sorted keys and for being a permutation of the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "hm/core/sort.hpp"

namespace hm::core {
namespace {

// The comparators look only at key, so id tells equal keys apart after sorting.
struct Item {
    int id;
    std::int32_t key;
};

// Returns, for each output place, the input index of the element that landed there. Descending
// swaps the comparator's arguments instead of reversing the result, so ties still compare as 0 and
// move as they would in an ascending sort.
std::vector<int> sorted_ids(const std::vector<std::int32_t>& keys, bool descending = false) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < keys.size(); ++i) items.push_back({static_cast<int>(i), keys[i]});
    if (descending) {
        qsort(items, [](const Item& a, const Item& b) { return qsort_wrapping_difference(b.key, a.key); });
    } else {
        qsort(items, [](const Item& a, const Item& b) { return qsort_wrapping_difference(a.key, b.key); });
    }
    std::vector<int> ids;
    for (const Item& it : items) ids.push_back(it.id);
    return ids;
}

// The order of equal keys is the behaviour the town depends on; these orders
// follow the runtime's steps (short ranges by selection, longer ones by
// partition around a median of three).
TEST(Qsort, OrderOfTiesAndPresortedInput) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> keys;
        bool descending;
        std::vector<int> ids;
    };
    // The three-equal row follows from swapping the first largest element into the last place and
    // shrinking the range: 0,1,2 becomes 2,1,0, then 1,2,0. The rows of eight and nine equal keys
    // pin the length at which selection gives way to partition, so moving that threshold changes
    // the expected ids.
    const std::vector<Case> cases = {
        {"empty", {}, false, {}},
        {"one", {4}, false, {0}},
        {"two equal, higher priority first", {5, 5}, true, {1, 0}},
        {"three equal", {5, 5, 5}, true, {1, 2, 0}},
        {"eight equal: selection only", {5, 5, 5, 5, 5, 5, 5, 5}, true, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"nine equal: partition keeps input order", std::vector<std::int32_t>(9, 5), true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"twenty equal", std::vector<std::int32_t>(20, 1), false,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"sorted distinct", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"reverse distinct", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, false, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"short sorted with ties", {1, 1, 2, 2, 3}, false, {1, 0, 3, 2, 4}},
        {"sorted with ties", {0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4}, false, {1, 0, 3, 4, 2, 5, 6, 8, 9, 7, 11, 10}},
        {"reverse with ties", {4, 4, 3, 3, 3, 2, 2, 1, 1, 1, 0, 0}, false, {10, 11, 8, 7, 9, 5, 6, 3, 2, 4, 0, 1}},
        {"sorted with ties, descending", {0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4}, true,
         {10, 11, 8, 7, 9, 5, 6, 3, 2, 4, 0, 1}},
        {"mixed with ties", {3, 1, 3, 0, 2, 3, 1, 0, 2, 3, 1}, false, {7, 3, 1, 6, 10, 4, 8, 2, 5, 9, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sorted_ids(c.keys, c.descending), c.ids) << c.name;
    }
}

TEST(Qsort, SmallRangesMakeNoComparison) {
    int calls = 0;
    // Counts through a reference, so the total holds even if the comparator is copied.
    auto counting = [&](const Item& a, const Item& b) {
        ++calls;
        return qsort_compare_i32(a.key, b.key);
    };
    std::vector<Item> none;
    qsort(none, counting);
    std::vector<Item> one = {{7, 3}};
    qsort(one, counting);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(one[0].id, 7);
}

TEST(Qsort, GoalPriorities) {
    std::vector<Item> goals = {{0, 2}, {1, 7}, {2, 6}, {3, 0}};
    qsort(goals, [](const Item& a, const Item& b) { return qsort_wrapping_difference(b.key, a.key); });
    std::vector<std::int32_t> keys;
    for (const Item& g : goals) keys.push_back(g.key);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{7, 6, 2, 0}));
}

TEST(Qsort, WrappingDifferenceDecidesBySign) {
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(sorted_ids({0, max}), (std::vector<int>{0, 1}));
    // -2 - max wraps to a positive number, so max sorts first.
    EXPECT_EQ(sorted_ids({-2, max}), (std::vector<int>{1, 0}));
    // The difference wraps to 2147483647 here, while the three-way compare still reports -2 as
    // smaller.
    EXPECT_EQ(qsort_compare_i32(-2, max), -1);
}

TEST(Qsort, NanComparesEqualToEverything) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto sort_floats = [](std::vector<float> v) {
        qsort(v, [](float a, float b) { return qsort_compare_f32(a, b); });
        return v;
    };
    // 2 is the largest found, since NaN ties with it, and swaps with 1 to give 1, NaN, 2. NaN then
    // ties with 1, so the first of the two moves back, giving NaN, 1, 2.
    auto a = sort_floats({2.0f, nan, 1.0f});
    EXPECT_TRUE(std::isnan(a[0]));
    EXPECT_EQ(a[1], 1.0f);
    EXPECT_EQ(a[2], 2.0f);
    // With NaN first nothing compares greater, so it is taken as the largest and goes last.
    auto b = sort_floats({nan, 2.0f, 1.0f});
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[1], 2.0f);
    EXPECT_TRUE(std::isnan(b[2]));
}

// Larger inputs take every path of the partition and the stack: the result
// is the input, reordered, with keys in order.
TEST(Qsort, SortsLargeInputsWithManyTies) {
    // The fixed seed makes every run sort the same inputs.
    std::mt19937 gen(7);
    for (int round = 0; round < 50; ++round) {
        const std::size_t n = 1 + gen() % 600;
        // Keys fall in 0 to spread - 1, at most 39, so long inputs must repeat keys; a spread of 1
        // makes them all equal.
        const std::int32_t spread = 1 + static_cast<std::int32_t>(gen() % 40);
        std::vector<Item> items(n);
        for (std::size_t i = 0; i < n; ++i) items[i] = {static_cast<int>(i), static_cast<std::int32_t>(gen() % spread)};
        auto sorted = items;
        qsort(sorted, [](const Item& a, const Item& b) { return qsort_compare_i32(a.key, b.key); });
        ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                   [](const Item& a, const Item& b) { return a.key < b.key; }));
        // Sorted keys alone would not reveal a lost or duplicated element, so each id must appear
        // once and still carry its input key.
        std::vector<int> seen(n, 0);
        for (const Item& it : sorted) {
            ASSERT_EQ(it.key, items[static_cast<std::size_t>(it.id)].key);
            ++seen[static_cast<std::size_t>(it.id)];
        }
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
    }
}

}  // namespace
}  // namespace hm::core
