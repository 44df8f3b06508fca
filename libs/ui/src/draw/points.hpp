// The points of a line, made only where they can be seen.
#pragma once

#include <algorithm>
#include <cstdint>

#include "hm/ui/tree/nodes.hpp"

namespace hm::ui::detail {

__extension__ using Wide = __int128;

// Calls f(x, y) for every k from 0 to last whose point (x0 + k × dx / n,
// y0 + k × dy / n), divisions truncating toward zero, lies inside bound, in k
// order. Each coordinate is monotonic in k, so the points inside are one run
// of k found by bisection, and the work is that run's length.
template <class F>
void for_line_points(std::int64_t x0, std::int64_t y0, std::int64_t dx, std::int64_t dy, std::int64_t n,
                     std::int64_t last, const Rect& bound, F&& f) {
    if (n <= 0 || last < 0) return;
    const auto at = [n](std::int64_t origin, std::int64_t d, std::int64_t k) {
        return origin + static_cast<std::int64_t>(static_cast<Wide>(k) * d / n);
    };
    const auto first_true = [last](auto&& pred) {
        std::int64_t lo = 0, hi = last + 1;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (pred(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    };
    // The run of k whose coordinate lies in [lo, hi).
    const auto run = [&](std::int64_t origin, std::int64_t d, std::int64_t lo, std::int64_t hi) {
        if (d >= 0) {
            return std::pair{first_true([&](std::int64_t k) { return at(origin, d, k) >= lo; }),
                             first_true([&](std::int64_t k) { return at(origin, d, k) >= hi; })};
        }
        return std::pair{first_true([&](std::int64_t k) { return at(origin, d, k) < hi; }),
                         first_true([&](std::int64_t k) { return at(origin, d, k) < lo; })};
    };
    const auto [ax, bx] = run(x0, dx, bound.left, bound.right);
    const auto [ay, by] = run(y0, dy, bound.top, bound.bottom);
    for (std::int64_t k = std::max(ax, ay); k < std::min(bx, by); ++k) f(at(x0, dx, k), at(y0, dy, k));
}

}  // namespace hm::ui::detail
