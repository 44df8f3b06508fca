// The program's own port of the C runtime's quicksort. Sorts whose results
// decide what the town does go through it: it is not stable, and the order in
// which it leaves equal keys is part of the simulation's behaviour, so every
// step below is kept exactly (median of three, selection sort for short
// ranges, skipping of runs equal to the pivot, an explicit stack).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "hm/core/numeric.hpp"

namespace hm::core {

// Pending (lo, hi) ranges; allocates on the first push only.
class QsortStack {
public:
    void push(std::int64_t lo, std::int64_t hi);
    // False when empty.
    bool pop(std::int64_t& lo, std::int64_t& hi);

private:
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs_;
};

// Sorts items in place. cmp(a, b) returns a signed 32-bit result: above 0 when
// a belongs after b, 0 when equal, below 0 when a belongs before b. The pivot
// is never copied: every comparison reads the element now at its position.
template <class T, class Cmp>
void qsort(std::span<T> items, Cmp&& cmp) {
    const auto n = static_cast<std::int64_t>(items.size());
    if (n < 2) return;
    // Signed positions: the cursors may step one place past either end.
    auto c = [&](std::int64_t i, std::int64_t j) -> std::int32_t {
        return cmp(static_cast<const T&>(items[static_cast<std::size_t>(i)]),
                   static_cast<const T&>(items[static_cast<std::size_t>(j)]));
    };
    auto swap_at = [&](std::int64_t i, std::int64_t j) {
        if (i == j) return;
        using std::swap;
        swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
    };

    QsortStack stack;
    std::int64_t lo = 0;
    std::int64_t hi = n - 1;
    for (;;) {
        const std::int64_t size = hi - lo + 1;
        if (size <= 8) {
            // Strictly greater: among equal maxima the earliest goes to the end.
            while (hi > lo) {
                std::int64_t max = lo;
                for (std::int64_t p = lo + 1; p <= hi; ++p) {
                    if (c(p, max) > 0) max = p;
                }
                swap_at(max, hi);
                --hi;
            }
        } else {
            std::int64_t mid = lo + size / 2;
            if (c(lo, mid) > 0) swap_at(lo, mid);
            if (c(lo, hi) > 0) swap_at(lo, hi);
            if (c(mid, hi) > 0) swap_at(mid, hi);

            std::int64_t left = lo;
            std::int64_t right = hi;
            for (;;) {
                if (mid > left) {
                    do {
                        ++left;
                    } while (left < mid && c(left, mid) <= 0);
                }
                if (mid <= left) {
                    do {
                        ++left;
                    } while (left <= hi && c(left, mid) <= 0);
                }
                do {
                    --right;
                } while (right > mid && c(right, mid) > 0);
                if (right < left) break;
                swap_at(left, right);
                if (mid == right) mid = left;  // the pivot moved with the swap
            }

            // Step over the run equal to the pivot.
            ++right;
            if (mid < right) {
                do {
                    --right;
                } while (right > mid && c(right, mid) == 0);
            }
            if (mid >= right) {
                do {
                    --right;
                } while (right > lo && c(right, mid) == 0);
            }

            // Push the larger part, go on with the smaller.
            if (right - lo >= hi - left) {
                if (lo < right) stack.push(lo, right);
                if (left < hi) {
                    lo = left;
                    continue;
                }
            } else {
                if (left < hi) stack.push(left, hi);
                if (lo < right) {
                    hi = right;
                    continue;
                }
            }
        }
        if (!stack.pop(lo, hi)) return;
    }
}

template <class T, class Cmp>
void qsort(std::vector<T>& items, Cmp&& cmp) {
    qsort(std::span<T>(items), std::forward<Cmp>(cmp));
}

// The comparisons that the sorts use.

// Sign of the 32-bit difference a - b computed with wrap-around.
constexpr std::int32_t qsort_wrapping_difference(std::int32_t a, std::int32_t b) { return wrapping_sub(a, b); }

// -1, 0 or +1 by plain signed order.
constexpr std::int32_t qsort_compare_i32(std::int32_t a, std::int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// -1, 0 or +1; a NaN compares equal to everything.
constexpr std::int32_t qsort_compare_f32(float a, float b) { return a > b ? 1 : (a < b ? -1 : 0); }

}  // namespace hm::core
